// Fuzzes a whole event script against a small in-process world: the bytes are an Event NPC's script
// file, which a talker runs (the block choice through the condition evaluator, the block's lines through
// the command dispatcher), then answers with every button, and whose lines also go one by one through
// the condition evaluator in each mode and through the dispatcher over the open file. Only crashes,
// sanitizer reports and reads outside a buffer count: what the script prints is the script's business.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "char/char_base.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "npc/npc_event.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "tools/fuzz/fuzz_world.h"

namespace {

using fuzzworld::kFloor;
using fuzzworld::writeFile;
constexpr int kFd = 1;
constexpr const char* kScript = "fz.txt";

Chara* g_talker = nullptr;
Chara* g_npc = nullptr;
int32_t g_talkerSaved[CHAR_DATACHARNUM];
int32_t g_npcSaved[CHAR_DATACHARNUM];
NpcCreateEntry g_entry{};
char g_arg[] = "fz.txt";
// The world's folder: scripts open below it, so each run works there and goes back to where the fuzzer
// keeps its corpus.
const char* g_world = nullptr;

// One walkable floor, the talker on it facing an Event NPC two cells north.
bool setUpWorld() {
    static char dir[] = "/tmp/fuzz_event.XXXXXX";
    if (!fuzzworld::enterFloorFolder(dir)) return false;
    g_world = dir;
    std::error_code error;
    std::filesystem::create_directories("data/npc", error);
    if (error) return false;
    GameRules.maxgoldhave = 1;
    if (!fuzzworld::initTables()) return false;

    g_entry.use = 1;
    g_entry.anyTime = 1;
    g_entry.nearPlayers = 1;
    g_entry.mapId = MAPSET_NORMAL;
    g_entry.floor = kFloor;
    g_entry.x1 = g_entry.x2 = 10;
    g_entry.y1 = g_entry.y2 = 8;
    g_entry.dir = 4;
    g_entry.image = 100300;
    g_entry.maxCount = 1;
    g_entry.loopIntervalMs = 1000;
    std::snprintf(g_entry.name, sizeof g_entry.name, "elder");
    g_entry.arg = g_arg;
    g_entry.type = NPC_findTypeByName("Event");
    g_entry.handlers = NpcTypeTable[g_entry.type].handlers;
    NpcCreateTable = &g_entry;
    NpcCreateNum = 1;
    if (!NPC_generateFromCreate(0)) return false;
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, kFloor, 10, 8); o; o = o->next)
        if (o->type == OBJTYPE_CHARA) g_npc = CHAR_getCharPointer(o->index);
    if (!g_npc) return false;

    Chara* c = fuzzworld::place(0, CHAR_TYPEPLAYER, 10, 10, kFd, "ann");
    if (!c) return false;
    c->data[CHAR_DIR] = 0;
    c->data[CHAR_WALKSPEED] = 100;
    c->data[CHAR_LV] = 10;
    c->data[CHAR_GOLD] = 1000;
    g_talker = c;
    std::memcpy(g_talkerSaved, g_talker->data, sizeof g_talkerSaved);
    std::memcpy(g_npcSaved, g_npc->data, sizeof g_npcSaved);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char home[4096];
    if (!getcwd(home, sizeof home)) std::abort();
    static const bool ready = setUpWorld();
    if (!ready || chdir(g_world) != 0) std::abort();
    // Every input starts from the same two characters.
    std::memcpy(g_talker->data, g_talkerSaved, sizeof g_talkerSaved);
    std::memcpy(g_npc->data, g_npcSaved, sizeof g_npcSaved);
    const std::string path = std::string(EVENT_SCRIPT_DIR) + kScript;
    if (!writeFile(path, std::string(reinterpret_cast<const char*>(data), size))) std::abort();

    // A talk, then an answer with each button (the window the script left open, if any).
    NPC_EventTalked(g_npc, g_talker, "hello", 0, 0);
    for (int button : {NPC_BUTTON_OK, NPC_BUTTON_YES, NPC_BUTTON_NO, NPC_BUTTON_NEXT, NPC_BUTTON_PREV}) {
        g_talker->data[CHAR_TALKTARGET] = g_npc->data[CHAR_INDEX];
        NPC_EventWindowTalked(g_npc, g_talker, EVENT_WINDOW_NUMBER, button, "reply");
    }

    // Each line on its own: the evaluator in every mode, then the dispatcher over the open file.
    FILE* file = NPC_EventOpenScript(kScript);
    if (!file) std::abort();
    char line[EVENT_LINE_SIZE];
    char copy[EVENT_LINE_SIZE];
    char watch[EVENT_LINE_SIZE] = "1|10|10";
    for (int n = 0; n < 64 && EventScriptReadLine(file, line) > 0; ++n) {
        for (int mode = EVENT_SECTION_NONE; mode <= EVENT_SECTION_NO; ++mode) {
            std::memcpy(copy, line, sizeof copy);
            NPC_EventCheckBlockLine(g_npc, g_talker, copy, "hello", mode);
        }
        std::memcpy(copy, line, sizeof copy);
        NPC_EventRunCommand(g_talker, g_npc, copy, "hello", file, watch);
    }
    std::fclose(file);
    if (chdir(home) != 0) std::abort();
    return 0;
}
