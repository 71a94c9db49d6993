// Fuzzes the event-script reader and the condition lists with arbitrary script files: every line the
// reader gives must fit its buffer, and evaluating it as a block or window section line for a player
// with items and a pet must never read or write outside the line or the records.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_event.h"

namespace {

Chara* g_talker = nullptr;
Chara* g_npc = nullptr;

Chara* makeChara(int list, int kind) {
    Chara* c = CHAR_takeFreeEntry(list);
    if (!c) std::abort();
    CHAR_initChara(c, kind);
    c->data[CHAR_USE] = 1;
    return c;
}

void carry(Chara* c, int slot, int id, int remain, int type) {
    const int index = ITEM_allocItemIndex();
    if (index <= 0) std::abort();
    ITEM_initItemDefault(index);
    ItemRecord& r = ITEM_itemArray[index];
    r.used = 1;
    r.part.data[ITEMSET_ID] = id;
    r.part.data[ITEMSET_REMAIN] = remain;
    r.part.data[ITEMSET_MAXREMAIN] = 10;
    r.part.data[ITEMSET_TYPE] = type;
    r.part.data[ITEMSET_LEAKLEVEL] = 1;
    r.part.data[ITEMSET_DURABILITY] = 30;
    r.part.data[ITEMSET_MAXDURABILITY] = 60;
    r.part.owner = c;
    c->data[CHAR_ITEMINDEX + slot] = index;
}

// One player with a weapon, a few bag items and a pet, and the event NPC it talks to; no connection,
// so what would go to its client goes nowhere.
void makeWorld() {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // script errors, by the thousand
    TRANSLATE_load("/nonexistent/msg.yml");
    SetupConfig = SetupConfigRecord{};
    GameRules.extbagpage = 1;
    NowTime = ServerTime{1000000, 0};
    if (CHAR_initCharArray(4, 4, 4) != 1 || ITEM_initItemArray(32) != 1) std::abort();
    g_talker = makeChara(0, CHAR_TYPEPLAYER);
    g_talker->data[CHAR_LV] = 10;
    g_talker->data[CHAR_GOLD] = 1000;
    g_talker->data[CHAR_HP] = 50;
    g_talker->data[CHAR_MAXHP] = 80;
    g_talker->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    g_talker->data[CHAR_BASEBASEIMAGENUMBER] = 100010;
    carry(g_talker, 2, 500, 1, 0);
    carry(g_talker, CHAR_EQUIPPLACENUM, 1234, 3, 26);
    carry(g_talker, CHAR_EQUIPPLACENUM + 1, 1234, 5, 26);
    carry(g_talker, CHAR_EQUIPPLACENUM + 2, 7005, 1, 48);
    Chara* pet = makeChara(1, CHAR_TYPEPET);
    pet->data[CHAR_LV] = 20;
    pet->data[CHAR_PET_ID] = 101;
    CHAR_setPet(g_talker, 0, pet);
    g_npc = makeChara(2, CHAR_TYPENPC);
    std::snprintf(EventScriptPath, sizeof EventScriptPath, "data/npc/fuzz.txt");
}

// What the player said, picked by the input's first byte.
constexpr const char* kTalk[] = {"", "hello", "r", "\xb0\xa1\xb0"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_talker) makeWorld();
    if (size < 2) return 0;
    const int section = 1 + data[0] % 3;  // the window section a reply would look for
    const char* talk = kTalk[(data[0] >> 2) & 3];
    std::vector<char> bytes(data + 1, data + size);
    FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return 0;
    EventScriptLineNo = 0;
    EventScriptLinePos = 0;
    char line[EVENT_LINE_SIZE + 16];
    constexpr char kGuard = '\x5a';
    for (int lines = 0; lines < 512; ++lines) {
        std::memset(line, kGuard, sizeof line);
        const int length = EventScriptReadLine(file, line);
        if (length <= 0) break;
        // The reader stores at most 1,023 bytes and the NUL, and nothing past them (a line of a lone lead
        // byte stores only the NUL and still counts 1).
        const bool empty = length == 1 && line[0] == '\0';
        if (length >= EVENT_LINE_SIZE || (!empty && line[length] != '\0')) std::abort();
        for (size_t i = static_cast<size_t>(length) + 1; i < sizeof line; ++i)
            if (line[i] != kGuard) std::abort();
        // Exact-size copies, so a read past the line's end is caught; each evaluation may write its own.
        const size_t text = std::strlen(line) + 1;
        for (int mode : {0, section}) {
            std::vector<char> copy(line, line + text);
            (void)NPC_EventCheckBlockLine(g_npc, g_talker, copy.data(), talk, mode);
        }
        // PENDING(npc): the block's command lines go through NPC_EventRunCommand once it runs commands.
    }
    std::fclose(file);
    return 0;
}
