// Fuzzes one chat line of a player in a small in-process world: the first bytes choose the colour,
// area and size (out-of-range values included) and the speaker's switches (microphone, game-master
// mode, party chat, the channels, gold, the newbie flag), the rest is the received text. A listener,
// a party member and a listening NPC stand around; the packet log's mask runs over the same line.
// Only crashes, sanitizer reports and reads outside a buffer count.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "tools/fuzz/fuzz_world.h"

namespace {

constexpr int kSpeakerFd = 1;
constexpr int kListenerFd = 2;
constexpr int kMemberFd = 3;
constexpr size_t kControlBytes = 4;

Chara* g_speaker = nullptr;
Chara* g_listener = nullptr;
Chara* g_member = nullptr;
Chara* g_npc = nullptr;
int32_t g_saved[4][CHAR_DATACHARNUM];

void npcTalked(Chara*, Chara*, const char*, int, int) {}

// One walkable floor: the speaker, a listener next to it, a party member further off and a
// listening NPC in front of it.
bool setUpWorld() {
    static char dir[] = "/tmp/fuzz_chat.XXXXXX";
    if (!fuzzworld::enterFloorFolder(dir)) return false;
    SetupConfig.servernumber = 1;
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "pw");
    std::snprintf(LogTypeTable[LOG_TALK].path, sizeof LogTypeTable[LOG_TALK].path, "talk.log");
    LogTypeTable[LOG_TALK].file = std::fopen("/dev/null", "w");
    if (!fuzzworld::initTables()) return false;
    CHAT_initChannelTables();
    g_speaker = fuzzworld::place(0, CHAR_TYPEPLAYER, 10, 10, kSpeakerFd, "ann");
    g_listener = fuzzworld::place(0, CHAR_TYPEPLAYER, 11, 10, kListenerFd, "bob");
    g_member = fuzzworld::place(0, CHAR_TYPEPLAYER, 2, 2, kMemberFd, "cid");
    g_npc = fuzzworld::place(2, CHAR_TYPENPC, 10, 8, -1, "elder");
    if (!g_speaker || !g_listener || !g_member || !g_npc) return false;
    CHAR_setCallback<CharTalkedFunc>(g_npc, CHAR_TALKEDFUNC_PTR, &npcTalked);
    CHAT_newbieChannel[0] = kListenerFd;
    CHAT_jobChannel[0][0] = kListenerFd;
    CHAT_jobChannel[0][1] = 7;  // a stale place
    Chara* all[4] = {g_speaker, g_listener, g_member, g_npc};
    for (int i = 0; i < 4; ++i) std::memcpy(g_saved[i], all[i]->data, sizeof g_saved[i]);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUpWorld();
    if (!ready) std::abort();
    if (size < kControlBytes) return 0;
    Chara* all[4] = {g_speaker, g_listener, g_member, g_npc};
    for (int i = 0; i < 4; ++i) std::memcpy(all[i]->data, g_saved[i], sizeof g_saved[i]);
    CHAT_jobChannel[0][1] = 7;

    // Colour, area and size a little outside their ranges too; the switches from the fourth byte.
    const int color = static_cast<int>(data[0] % 13) - 1;
    const int area = static_cast<int>(data[1] % 8) - 1;
    const int size3 = static_cast<int>(data[2] % 5) - 1;
    const uint8_t flags = data[3];
    GameRules.usechannel = flags & 1;
    CHAR_setWorkFlg(__FILE__, __LINE__, g_speaker, CHAR_WORKFLG_MIC, (flags >> 1) & 1);
    CHAR_setWorkFlg(__FILE__, __LINE__, g_speaker, CHAR_WORKFLG_DEBUGMODE, (flags >> 2) & 1);
    if (flags & 8) CHAR_onFlg(__FILE__, __LINE__, g_speaker, CHAR_FLG_PARTYCHAT);
    g_speaker->data[CHAR_GOLD] = (flags & 16) ? 10 : 0;
    g_speaker->data[CHAR_JOBCHANNEL] = (flags >> 5) & 7;
    g_speaker->data[CHAR_NEWBIE] = (flags >> 4) & 1;
    g_speaker->data[CHAR_DIR] = flags & 7;
    g_speaker->data[CHAR_SICKLEVEL] = (flags & 64) ? 100 : 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(g_speaker);
    CharaPlayerExt* memberExt = CHAR_getPlayerExt(g_member);
    const bool party = (flags & 128) != 0;
    g_speaker->data[CHAR_PARTYMODE] = party ? CHAR_PARTY_LEADER : CHAR_PARTY_NONE;
    g_member->data[CHAR_PARTYMODE] = party ? CHAR_PARTY_CLIENT : CHAR_PARTY_NONE;
    for (Chara*& p : ext->party) p = nullptr;
    for (Chara*& p : memberExt->party) p = nullptr;
    if (party) {
        ext->party[0] = g_speaker;
        ext->party[1] = g_member;
        memberExt->party[0] = g_speaker;
    }

    const std::string text(reinterpret_cast<const char*>(data + kControlBytes), size - kControlBytes);
    CHAR_talk(g_speaker, text.c_str(), color, area, size3);

    std::string escaped(text.size() * 2 + 1, '\0');
    escaped.resize(kwelproto_escapeTo(text.c_str(), escaped.data(), escaped.size()));
    const std::string line = "uSr 10 10 " + escaped + " 0 1 0";
    char out[4096];
    kwelproto_maskForLog(line.c_str(), out, sizeof out);
    kwelproto_maskForLog(text.c_str(), out, sizeof out);
    return 0;
}
