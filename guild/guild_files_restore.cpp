// The guild state files read back at start-up, after the guilds came from the database: a line is
// applied only where the database state of its monster slot is older than the line.

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "guild/guild_box_save.h"
#include "guild/guild_files.h"
#include "guild/guild_monster.h"
#include "guild/guild_services.h"
#include "item/item.h"

namespace {

constexpr int kMsgBreedingRoomRead = 427;     // "[核心]从breedingRoom.txt恢复家族宠物数据\n"
constexpr int kMsgItemBoxRead = 428;          // "[核心]从guildItemBox.txt恢复guildItemBox数据\n"
constexpr int kMsgTitleListReading = 431;     // "[核心]读取guildTitleList.txt\n"
constexpr int kMsgTitleListRead = 432;        // "[核心]guildTitleList.txt读取完成\n"
constexpr int kMsgBreedingRoomNotOpen = 434;  // "GuildMonsterBackupFileNotOpen\n"
constexpr int kMsgItemBoxNotOpen = 435;       // "guildItemBoxBackupFileNotOpen\n"
constexpr int kMsgTitleListNotOpen = 436;     // "GuildTitleListBackupFileNotOpen\n"
constexpr int kLineMax = 8192;

FILE* openStateFile(const char* name, const char* mode, int notOpenMsg) {
    FILE* f = std::fopen(GUILD_statePath(name).c_str(), mode);
    if (!f) {
        CONSOLE_warnTag();
        CONSOLE_msg(notOpenMsg);
    }
    return f;
}

// The next line of the file into line; a line longer than the buffer is passed over whole, so its
// remainder is never read as a line of its own. False at the end of the file.
bool nextLine(FILE* file, char* line, int size) {
    while (std::fgets(line, size, file)) {
        if (std::strchr(line, '\n') || std::feof(file)) return true;
        int c;
        while ((c = std::fgetc(file)) != EOF && c != '\n') {
        }
    }
    return false;
}

// The line cut at its first line end and split at every ",", empty fields kept (field 1 is [0]).
std::vector<std::string> fieldsOf(char* line) {
    line[std::strcspn(line, "\r\n")] = '\0';
    std::vector<std::string> out;
    const char* p = line;
    while (true) {
        const char* comma = std::strchr(p, ',');
        if (!comma) {
            if (*p) out.emplace_back(p);
            break;
        }
        out.emplace_back(p, static_cast<size_t>(comma - p));
        p = comma + 1;
    }
    return out;
}

int num(const std::vector<std::string>& f, size_t i) {
    return i < f.size() ? UTIL_atoiClamped(f[i].c_str()) : 0;
}

std::string unescaped(const std::string& field) {
    std::vector<char> buf(field.begin(), field.end());
    buf.push_back('\0');
    UTIL_unescapeField(buf.data());
    return buf.data();
}

void dropItem(int32_t& at) {
    if (ITEM_isLive(at)) {
        ITEM_itemArray[at].part.owner = nullptr;
        ITEM_deleteItem(at, __FILE__, __LINE__);
    }
    at = -1;
}

// ---- breedingRoom.txt ------------------------------------------------------------------------------

// breedingRoom.txt fields, counted from 0.
enum : size_t {
    BR_GUILD = 0,
    BR_ORDINAL = 1,
    BR_TIME = 4,
    BR_ROOMID = 5,
    BR_ISUSE = 6,
    BR_NAME = 7,
    BR_VALUES = 8
};

// The slots the lines of the guild being read have named so far. A home guild's lines carry the
// ordinal among its living monsters, and 2 for every slot without one; such a line takes the highest
// slot not named yet, so a slot emptied since the database save (its monster gone, the ones after it
// moved up) is emptied again rather than keep the moved monster and its gold a second time.
struct GuildLines {
    int guildId = -1;
    bool named[GUILD_MONSTER_MAX] = {};
};

int homeSlot(GuildLines& seen, int id, int ordinal, bool alive) {
    if (id != seen.guildId) seen = GuildLines{id, {}};
    int slot = ordinal;
    if (!alive && slot >= 0 && slot < GUILD_MONSTER_MAX && seen.named[slot])
        for (slot = GUILD_MONSTER_MAX - 1; slot >= 0 && seen.named[slot]; --slot) {
        }
    if (slot >= 0 && slot < GUILD_MONSTER_MAX) seen.named[slot] = true;
    return slot;
}

void applyBreedingRoomLine(const std::vector<std::string>& f, GuildLines& seen) {
    const int id = num(f, BR_GUILD);
    GuildRecord* g = id < 0 ? nullptr : GUILD_getGuild(id);
    if (!g) {
        CONSOLE_printf("guildID %d not found\n", id);
        return;
    }
    const int ordinal = num(f, BR_ORDINAL);
    const int roomId = num(f, BR_ROOMID);
    const bool home = g->serverNumber == SetupConfig.servernumber;
    const int slot = home ? homeSlot(seen, id, ordinal, num(f, BR_ISUSE) == 1) : roomId - 1;
    if (slot < 0 || slot >= GUILD_MONSTER_MAX) return;
    // A slot is empty, living or escaped: any other state would leave it neither used nor ever freed.
    const int isUse = num(f, BR_ISUSE);
    if (isUse < 0 || isUse > 2) {
        CONSOLE_printf("breedingRoom guildID %d slot %d : isUse(%d) Error\n", id, slot, isUse);
        return;
    }
    GuildMonsterRecord& m = g->monsters[slot];
    m.roomID = roomId;
    m.slotIndex = home ? slot : ordinal;
    // The database is newer than the line. A save writes all three slots at once and renumbers them
    // (the living first), so a slot the save left without a row is judged by the guild's newest one:
    // an older line there would bring back a monster the save moved to another slot, with its boxes.
    // A line of the save's own second may be from before it: the database wins the tie.
    int32_t saved = 0;
    for (const GuildMonsterRecord& other : g->monsters) saved = std::max(saved, other.updateTime);
    if (saved >= num(f, BR_TIME)) return;
    m.isUse = isUse;
    if (m.isUse == 0) {
        // An empty slot keeps nothing, its room's box neither.
        for (int kind : {GUILD_BOXKIND_ITEM, GUILD_BOXKIND_FOOD})
            for (int p = 0; p < GUILD_MONSTER_BOX; ++p) dropItem(GUILD_boxPlaces(g, slot, kind)[p]);
        GUILD_clearMonsterSlot(g, slot);
        return;
    }
    const std::string name = BR_NAME < f.size() ? unescaped(f[BR_NAME]) : "";
    char cut[GUILD_MONSTER_NAME_SIZE];
    UTIL_strncpyDbcs(cut, name.c_str(), sizeof cut, 1);
    std::memcpy(m.monsterName, cut, sizeof m.monsterName);
    for (int k = 0; k < GUILD_MONSTER_FILE_VALUES; ++k) *GUILD_monsterFileValue(m, k) = num(f, BR_VALUES + k);
    g->itemBox[slot].gold = num(f, BR_VALUES + GUILD_MONSTER_FILE_VALUES);
}

// ---- guildItemBox.txt ------------------------------------------------------------------------------

enum : size_t {
    IB_GUILD = 0,
    IB_SLOT = 1,
    IB_PLACE = 4,
    IB_KIND = 5,
    IB_TIME = 6,
    IB_INTS = 7,
    IB_STRS = 7 + ITEM_DATAINTNUM
};

// The guild whose item lines are being read: what its living slots' boxes held before them, and which
// places its lines named.
struct CurrentGuild {
    GuildRecord* guild = nullptr;
    int32_t refTime = 0;
    bool held[GUILD_MONSTER_MAX][2][GUILD_MONSTER_BOX] = {};
    bool named[GUILD_MONSTER_MAX][2][GUILD_MONSTER_BOX] = {};
};

bool living(const GuildRecord* g, int slot) {
    return slot >= 0 && slot < GUILD_MONSTER_MAX && g->monsters[slot].isUse == 1;
}

void begin(CurrentGuild& cur, GuildRecord* g, int32_t time) {
    cur = CurrentGuild{};
    cur.guild = g;
    cur.refTime = time;
    for (int s = 0; s < GUILD_MONSTER_MAX; ++s) {
        if (!living(g, s)) continue;
        for (int kind : {GUILD_BOXKIND_ITEM, GUILD_BOXKIND_FOOD})
            for (int p = 0; p < GUILD_MONSTER_BOX; ++p)
                cur.held[s][kind][p] = ITEM_isLive(GUILD_boxPlaces(g, s, kind)[p]);
    }
}

// The guild's lines ended: an item the newer file no longer lists is gone.
void complete(CurrentGuild& cur) {
    GuildRecord* g = cur.guild;
    if (!g) return;
    for (int s = 0; s < GUILD_MONSTER_MAX; ++s) {
        if (!living(g, s) || g->monsters[s].updateTime >= cur.refTime) continue;
        for (int kind : {GUILD_BOXKIND_ITEM, GUILD_BOXKIND_FOOD})
            for (int p = 0; p < GUILD_MONSTER_BOX; ++p)
                if (cur.held[s][kind][p] && !cur.named[s][kind][p]) dropItem(GUILD_boxPlaces(g, s, kind)[p]);
    }
    cur.guild = nullptr;
}

void fillItem(int index, const std::vector<std::string>& f) {
    ItemPart& part = ITEM_itemArray[index].part;
    for (int i = 0; i < ITEM_DATAINTNUM; ++i) part.data[i] = num(f, IB_INTS + i);
    for (int s = 0; s < ITEM_DATACHARNUM; ++s) {
        const size_t at = IB_STRS + s;
        const std::string text = at < f.size() && f[at] != "^$" ? unescaped(f[at]) : "";
        STRCPYSAFE(part.str[s], ITEM_STRLEN, text.c_str());
    }
    ITEM_resolveHandlers(&part);
}

void applyItemLine(CurrentGuild& cur, GuildRecord* g, int slot, int kind, int place, int32_t time,
                   const std::vector<std::string>& f) {
    if (g != cur.guild) {
        complete(cur);
        begin(cur, g, time);
    }
    if (!living(g, slot) || g->monsters[slot].updateTime >= time) return;
    if (place < 0 || place >= GUILD_MONSTER_BOX) return;
    cur.named[slot][kind][place] = true;
    int32_t& at = GUILD_boxPlaces(g, slot, kind)[place];
    int index = at;
    if (ITEM_isLive(index)) {
        ITEM_initItemDefault(index);
    } else {
        index = ITEM_allocItemIndex();
        if (index <= 0) {
            CONSOLE_printf("%s:%d err: item full \n", __FILE__, __LINE__);
            return;
        }
        ITEM_initItemDefault(index);
        ITEM_itemArray[index].used = 1;
    }
    ITEM_itemArray[index].part.lifeState = ITEM_LIFE_LOADED;
    fillItem(index, f);
    at = index;
    if (!ITEM_initItem(index)) {
        CONSOLE_printf(
            "%s:%d restoreguildItemBoxData : Func Entry Error : "
            "guildID(%d),Room(%d),SelectItem(%d),Itempos(%d) \n",
            __FILE__, __LINE__, g->guildID, slot, kind, place);
        dropItem(at);
    }
}

void applyMarker(GuildRecord* g, int slot, int kind, int32_t time) {
    if (!living(g, slot) || g->monsters[slot].updateTime >= time) return;
    for (int p = 0; p < GUILD_MONSTER_BOX; ++p) dropItem(GUILD_boxPlaces(g, slot, kind)[p]);
}

// ---- guildTitleList.txt ----------------------------------------------------------------------------

void applyTitleLine(const std::vector<std::string>& f, GuildRecord*& last, int& lastId) {
    if (f.size() < 5) return;
    const int id = num(f, 0);
    const std::string cdkey = unescaped(f[1]);
    const int reg = num(f, 2);
    int title = num(f, 3);
    if (title < -1 || title > GUILD_TITLE_MAX - 1) {
        CONSOLE_yellow("%s:%d guildTitleError : guildID : %d CdKey : %s registNumber : %d titleID : %d\n",
                       __FILE__, __LINE__, id, cdkey.c_str(), reg, title);
        title = GUILD_TITLE_NONE;
    }
    GuildRecord* g = last && id == lastId ? last : GUILD_getGuild(id);
    last = g;
    lastId = id;
    if (!g) {
        CONSOLE_printf("guildID %d not found\n", id);
        return;
    }
    for (int i = 0; g->members && i < GUILD_MEMBER_MAX; ++i) {
        GuildMember& m = g->members[i];
        if (!m.use || m.registNumber != reg || cdkey != m.cdkey) continue;
        m.guildTitleId = m.memberTitle = title;
        if (title == GUILD_TITLE_GOTOUT) --g->memberCount;
        return;
    }
    CONSOLE_printf("characterDataNotFound %s : %d\n", cdkey.c_str(), reg);
}

}  // namespace

void GUILD_loadBreedingRoom() {
    FILE* file = openStateFile("breedingRoom.txt", "r", kMsgBreedingRoomNotOpen);
    if (!file) return;
    GuildLines seen;
    char line[kLineMax];
    while (nextLine(file, line, sizeof line)) {
        const std::vector<std::string> f = fieldsOf(line);
        if (f.size() <= BR_ISUSE) continue;
        applyBreedingRoomLine(f, seen);
    }
    std::fclose(file);
    CONSOLE_msg(kMsgBreedingRoomRead);
}

void GUILD_loadItemBoxFile() {
    FILE* file = openStateFile("guildItemBox.txt", "rb", kMsgItemBoxNotOpen);
    if (!file) {
        GUILD_itemBoxRestored = 1;
        return;
    }
    CurrentGuild cur;
    int missing = -1;
    char line[kLineMax];
    while (nextLine(file, line, sizeof line)) {
        const std::vector<std::string> f = fieldsOf(line);
        if (f.size() <= IB_TIME) continue;
        const int id = num(f, IB_GUILD);
        GuildRecord* g = id < 0 ? nullptr : GUILD_getGuild(id);
        if (!g) {
            if (id != missing) CONSOLE_printf("guildItemBox retore guildID %d Not Guild\n", id);
            missing = id;
            continue;
        }
        missing = -1;
        const int slot = num(f, IB_SLOT);
        if (slot < 0 || slot > GUILD_MONSTER_MAX - 1) {
            CONSOLE_printf("%s:%d restoreguildItemBoxData : roomNo(%d) Error : guildID(%d),\n", __FILE__,
                           __LINE__, slot, id);
            continue;
        }
        const int kind = num(f, IB_KIND);
        if (kind != GUILD_BOXKIND_ITEM && kind != GUILD_BOXKIND_FOOD) continue;
        const int place = num(f, IB_PLACE);
        const int32_t time = num(f, IB_TIME);
        if (place == -1)
            applyMarker(g, slot, kind, time);
        else
            applyItemLine(cur, g, slot, kind, place, time, f);
    }
    complete(cur);
    std::fclose(file);
    GUILD_itemBoxRestored = 1;
    CONSOLE_msg(kMsgItemBoxRead);
}

void GUILD_readTitleList() {
    CONSOLE_msg(kMsgTitleListReading);
    FILE* file = openStateFile("guildTitleList.txt", "r", kMsgTitleListNotOpen);
    if (!file) return;
    GuildRecord* last = nullptr;
    int lastId = -1;
    char line[kLineMax];
    while (nextLine(file, line, sizeof line)) applyTitleLine(fieldsOf(line), last, lastId);
    std::fclose(file);
    CONSOLE_msg(kMsgTitleListRead);
}
