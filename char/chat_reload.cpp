// The reload commands of game masters: re-reading single data tables while the server runs, running
// one more script file from the script folder in the live script state, and replacing the NPC in
// front by a fresh copy from its creation entry.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_walk.h"
#include "char/chat_magic.h"
#include "core/explist.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_services.h"
#include "lua/npc_lua.h"
#include "map/map_object.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"

namespace {

constexpr int kWhite = 0;
constexpr int kYellow = 4;
constexpr int kRed = 6;

constexpr int kMsgScriptFailed = 1565;
constexpr int kMsgScriptDone = 1566;
constexpr char kOutsideRoot[] = "path outside the script root";
constexpr char kScriptSuffix[] = ".lua";

// Every reader below but the gathering areas' builds its table aside and puts it in place only when the
// read succeeded, so a failed reload says so and the game goes on with the table it had; the gathering
// areas start again from an empty table, so a failed reload leaves none.
struct TableReload {
    int (*read)();
    const char* ok;
    const char* error;
};

void runReload(Chara* gm, const TableReload& reload) {
    CHAR_talkToCliNoSpeaker(gm, reload.read() ? reload.ok : reload.error, kWhite);
}

int readTechAreas() {
    return TECH_AREA_readFile(SetupConfig.techareafile);
}

// ---- doluafile ------------------------------------------------------------------------------------

// The directory of the main script file, resolved; empty when it does not resolve.
std::string scriptRoot() {
    std::string dir = GameRules.luafile;
    const size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash == 0 ? 1 : slash);
    char resolved[PATH_MAX];
    if (!realpath(dir.c_str(), resolved)) return {};
    return resolved;
}

// True when a component of the path is "..".
bool climbsUp(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

enum class ScriptPath { RUNNABLE, OUTSIDE, UNREADABLE };

// A script a game master may run is a relative path without "..", below the script root both as
// written and with symbolic links followed, naming a regular ".lua" file; `resolved` is then the
// file's real path. A path inside the root that does not resolve leaves the reason in `error`,
// worded as the loader words a file it cannot open.
ScriptPath checkScriptPath(const char* path, std::string& resolved, std::string& error) {
    const std::string given = path;
    if (given.empty() || given[0] == '/' || climbsUp(given)) return ScriptPath::OUTSIDE;
    const std::string root = scriptRoot();
    if (root.empty()) return ScriptPath::OUTSIDE;
    const std::string prefix = root == "/" ? root : root + "/";
    // Where the path points before links are followed: a path outside the root is refused before
    // anything is said about whether it exists.
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return ScriptPath::OUTSIDE;
    const std::string lexical = (std::filesystem::path(cwd) / given).lexically_normal().string();
    if (lexical.compare(0, prefix.size(), prefix) != 0 || lexical.size() == prefix.size())
        return ScriptPath::OUTSIDE;
    char real[PATH_MAX];
    if (!realpath(path, real)) {
        error = "cannot open " + given + ": " + std::strerror(errno);
        return ScriptPath::UNREADABLE;
    }
    resolved = real;
    if (resolved.compare(0, prefix.size(), prefix) != 0 || resolved.size() == prefix.size())
        return ScriptPath::OUTSIDE;
    struct stat st {};
    if (stat(real, &st) != 0 || !S_ISREG(st.st_mode) || !endsWith(resolved, kScriptSuffix))
        return ScriptPath::OUTSIDE;
    return ScriptPath::RUNNABLE;
}

void sayScriptFailed(Chara* gm, const char* why) {
    CHAR_talkToCliNoSpeaker(gm, TRANSLATE_format(nullptr, 0, kMsgScriptFailed), kRed);
    if (why && *why) CHAR_talkToCliNoSpeaker(gm, why, kRed);
}

// ---- resetnpc -------------------------------------------------------------------------------------

// The first NPC (a live character of a kind above pet) of the cell in front of the character, in the
// order of the cell's object list; null when there is none.
Chara* npcInFront(Chara* chara) {
    const CharDirectionStep step = CHAR_directionTable[chara->data[CHAR_DIR] & 7];
    const int64_t x = int64_t{chara->data[CHAR_X]} + step.dx;
    const int64_t y = int64_t{chara->data[CHAR_Y]} + step.dy;
    if (x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) return nullptr;
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, chara->data[CHAR_MAPID], chara->data[CHAR_FLOOR],
                                         static_cast<int>(x), static_cast<int>(y));
         o; o = o->next) {
        if (o->type != OBJTYPE_CHARA) continue;
        Chara* c = CHAR_getCharPointer(o->index);
        if (c && c->data[CHAR_WHICHTYPE] > CHAR_TYPEPET) return c;
    }
    return nullptr;
}

// Deletes the items the NPC holds, so none outlives it in the item table.
void deleteHeldItems(Chara* npc) {
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < slots; ++i) {
        const int index = npc->data[CHAR_ITEMINDEX + i];
        if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray[index].used) continue;
        CHAR_unsetItem(__FILE__, __LINE__, npc, i);
        ITEM_deleteItem(index, __FILE__, __LINE__);
    }
}

}  // namespace

void CHAR_CHAT_DEBUG_resetmsg(Chara* gm, const char*) {
    runReload(gm, {MSG_reloadMsgTxtFile, "reset msg OK", "reset msg error"});
}

void CHAR_CHAT_DEBUG_resetbadmsg(Chara* gm, const char*) {
    runReload(gm, {MSG_reloadBadMsgTxtFile, "reset badmsg OK", "reset badmsg error"});
}

void CHAR_CHAT_DEBUG_resettecharea(Chara* gm, const char*) {
    runReload(gm, {readTechAreas, "reset techarea OK", "reset techarea error"});
}

void CHAR_CHAT_DEBUG_resetrss(Chara* gm, const char*) {
    runReload(gm, {BATTLE_ReadRssFile, "reset rss OK", "reset rss error"});
}

void CHAR_CHAT_DEBUG_resetexp(Chara* gm, const char*) {
    runReload(gm, {CONFIG_readExpList, "reset Exp OK \n", "reset Exp error \n"});
}

void CHAR_CHAT_DEBUG_resetenemyexp(Chara* gm, const char*) {
    runReload(gm, {CONFIG_readEnemyExpList, "reset EnemyExp OK \n", "reset EnemyExp error \n"});
}

void CHAR_CHAT_DEBUG_resetpartyexp(Chara* gm, const char*) {
    runReload(gm, {CONFIG_readPartyExpList, "reset PartyExp OK \n", "reset PartyExp error \n"});
}

void CHAR_CHAT_DEBUG_resetheadcover(Chara* gm, const char*) {
    runReload(gm, {CONFIG_readHeadCoverList, "reset HeadCover OK \n", "reset HeadCover error \n"});
}

// The rows of the new rate table in their sorted order, each "Rate <threshold>   Wait <seconds>".
void CHAR_CHAT_DEBUG_resetgenebox(Chara* gm, const char*) {
    if (!ITEMBOX_readGeneBoxRateFile()) {
        CHAR_talkToCliNoSpeaker(gm, "resetgenebox error", kWhite);
        return;
    }
    char line[64];
    for (int i = 0; i < ITEMBOX_geneBoxRateNum; ++i) {
        std::snprintf(line, sizeof line, "Rate %d   Wait %d", ITEMBOX_geneBoxRateTable[i].threshold,
                      ITEMBOX_geneBoxRateTable[i].seconds);
        CHAR_talkToCliNoSpeaker(gm, line, kYellow);
    }
    CHAR_talkToCliNoSpeaker(gm, "resetgenebox OK", kWhite);
}

// The NPC in front goes, its items with it, and its creation entry may make it again once the
// entry's interval has passed.
void CHAR_CHAT_DEBUG_resetnpc(Chara* gm, const char*) {
    if (!CHAR_CheckCharPointer(gm)) return;
    Chara* npc = npcInFront(gm);
    if (!npc) {
        CHAR_talkToCliNoSpeaker(gm, "reset Npc not found", kWhite);
        return;
    }
    deleteHeldItems(npc);
    NPC_decCreateCount(npc->data[CHAR_NPC_CREATEINDEX]);
    char line[128];
    std::snprintf(line, sizeof line, "reset Npc (%s)", CHAR_getChar(npc, CHAR_NAME));
    CHAR_talkToCliNoSpeaker(gm, line, kWhite);
    CHAR_deleteChara(npc);
}

// The argument text is the path of the script file, relative to the server's folder.
void CHAR_CHAT_DEBUG_doluafile(Chara* gm, const char* args) {
    if (!args || !*args) return;
    std::string resolved;
    std::string error;
    switch (checkScriptPath(args, resolved, error)) {
        case ScriptPath::OUTSIDE:
            sayScriptFailed(gm, kOutsideRoot);
            return;
        case ScriptPath::UNREADABLE:
            sayScriptFailed(gm, error.c_str());
            return;
        case ScriptPath::RUNNABLE:
            break;
    }
    // The path as typed is what the script state remembers as its last file, as for any other load.
    if (NPC_Lua_DoFile(args) == 0) {
        CHAR_talkToCliNoSpeaker(gm, TRANSLATE_format(nullptr, 0, kMsgScriptDone), kRed);
        return;
    }
    sayScriptFailed(gm, NPC_Lua_DoFileError());
}

bool CHATMAGIC_isRunnableScript(const char* path) {
    std::string resolved;
    std::string error;
    return path && checkScriptPath(path, resolved, error) == ScriptPath::RUNNABLE;
}
