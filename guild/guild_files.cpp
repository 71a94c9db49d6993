// The guild state files of the state directory written: "breedingRoom.txt" (every guild monster) and
// "guildItemBox.txt" (the items of this server's breeding-room boxes) at their intervals and at
// shutdown, "guildTitleList.txt" (the members' titles) at shutdown. Each goes to "<file>.tmp" first and
// is renamed over the old file only when complete.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "core/file_replace.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "guild/guild_box_save.h"
#include "guild/guild_files.h"
#include "guild/guild_services.h"
#include "item/item.h"

int GUILD_itemBoxRestored = 0;

namespace {

constexpr int kMsgBreedingRoomWritten = 426;  // "[核心]备份家族宠物数据到数据库\n"
constexpr int kMsgItemBoxWritten = 433;       // "[核心]更新guildItemBox数据到guildItemBox.txt\n"
constexpr int kMsgBreedingRoomNotOpen = 434;  // "GuildMonsterBackupFileNotOpen\n"
constexpr int kMsgItemBoxNotOpen = 435;       // "guildItemBoxBackupFileNotOpen\n"
constexpr int kMsgTitleListNotOpen = 436;     // "GuildTitleListBackupFileNotOpen\n"
constexpr int kNameField = 64;                // an escaped text field of the files

bool busy() {
    return GUILD_busyFlag1.load() || GUILD_busyFlag2.load();
}

int32_t now() {
    return static_cast<int32_t>(NowTime.sec);
}

std::string escaped(const char* text) {
    char out[kNameField];
    UTIL_escapeField(text ? text : "", out, sizeof out);
    return out;
}

// Writes the whole file, replaced through "<file>.tmp": each guild of the list (walk may stop it early,
// which abandons the write and keeps the old file whole). True when the new file is in place.
template <typename Fn>
bool writeStateFile(const char* name, int notOpenMsg, bool stopsWhenBusy, Fn writeGuild) {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    bool abandoned = false;
    for (GuildRecord* g = GUILD_list; f && g; g = g->next) {
        if (stopsWhenBusy && busy()) {
            abandoned = true;
            break;
        }
        writeGuild(g, f);
    }
    const bool rendered = f && std::fclose(f) == 0;
    const bool ok = !abandoned && rendered && UTIL_replaceFile(GUILD_statePath(name).c_str(), data, size);
    std::free(data);
    if (!ok && !abandoned) {
        CONSOLE_warnTag();
        CONSOLE_msg(notOpenMsg);
    }
    return ok;
}

bool due(int force, uint32_t last, int interval) {
    return force != 0 || static_cast<uint32_t>(NowTime.sec) - last >= static_cast<uint32_t>(interval);
}

int32_t goldField(int64_t gold) {
    return gold > INT32_MAX ? INT32_MAX : gold < INT32_MIN ? INT32_MIN : static_cast<int32_t>(gold);
}

void writeItemLine(FILE* f, const GuildRecord* g, int k, int place, int kind, int index) {
    std::fprintf(f, "%d,%d,%s,%d,%d,%d,%d,", g->guildID, k, escaped(g->CdKey).c_str(), g->RegistNumber, place,
                 kind, now());
    const ItemPart& part = ITEM_itemArray[index].part;
    for (int i = 0; i < ITEM_DATAINTNUM; ++i) std::fprintf(f, "%d,", part.data[i]);
    for (int s = 0; s < ITEM_DATACHARNUM; ++s) std::fprintf(f, "%s,", escaped(part.str[s]).c_str());
    std::fprintf(f, "\n");
}

// One box of a living slot: its item lines, or the marker line of an empty box.
void writeBox(FILE* f, GuildRecord* g, int slot, int k, int kind) {
    int32_t* places = GUILD_boxPlaces(g, slot, kind);
    bool any = false;
    for (int p = 0; p < GUILD_MONSTER_BOX; ++p) {
        const int index = places[p];
        if (index == -1) continue;
        if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray[index].used) {
            CONSOLE_printf("%s:%d err %s:%d \n", __FILE__, __LINE__, __FILE__, index);
            continue;
        }
        writeItemLine(f, g, k, p, kind, index);
        any = true;
    }
    if (!any)
        std::fprintf(f, "%d,%d,%s,%d,%d,%d,%d,\n", g->guildID, k, escaped(g->CdKey).c_str(), g->RegistNumber,
                     -1, kind, now());
}

}  // namespace

std::string GUILD_statePath(const char* name) {
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", SetupConfig.storedir, name);
    return path;
}

int32_t* GUILD_monsterFileValue(GuildMonsterRecord& m, int k) {
    int32_t* const plain[] = {&m.monsterID, &m.metamorph, &m.imageNumber,    &m.eggImage,
                              &m.totalAge,  &m.year,      &m.yearCount,      &m.maxIntake,
                              &m.hunger,    &m.escapeCnt, &m.mostFavoriteCnt};
    if (k < 11) return plain[k];
    if ((k -= 11) < 4) return &m.elements[k];
    if ((k -= 4) < 8) return &m.personality[k];
    if ((k -= 8) < 5) return &m.favorite[k];
    if ((k -= 5) == 0) return &m.mostFavoriteNum;
    return &m.mostFavorite[k - 1];
}
const int32_t* GUILD_monsterFileValue(const GuildMonsterRecord& m, int k) {
    return GUILD_monsterFileValue(const_cast<GuildMonsterRecord&>(m), k);
}

void GUILD_writeBreedingRoomLine(GuildRecord* g, FILE* f) {
    if (!g || !f) return;
    int living = 0;
    for (int slot = 0; slot < GUILD_MONSTER_MAX; ++slot) {
        GuildMonsterRecord& m = g->monsters[slot];
        const int ordinal = m.isUse == 1 ? living++ : 2;
        std::fprintf(f, "%d,%d,%s,", g->guildID, ordinal, escaped(g->CdKey).c_str());
        std::fprintf(f, "%d,%d,%d,%d,", g->RegistNumber, now(), m.roomID, m.isUse);
        // A name holding "," must not shift the fields after it.
        std::fprintf(f, "%s,", escaped(m.monsterName).c_str());
        for (int k = 0; k < GUILD_MONSTER_FILE_VALUES; ++k)
            std::fprintf(f, "%d,", *GUILD_monsterFileValue(m, k));
        std::fprintf(f, "%d,", goldField(g->itemBox[slot].gold));
        for (int p = 0; p < GUILD_MONSTER_BOX; ++p) std::fprintf(f, "%d,", g->itemBox[slot].items[p]);
        for (int p = 0; p < GUILD_MONSTER_BOX; ++p)
            std::fprintf(f, p + 1 < GUILD_MONSTER_BOX ? "%d," : "%d\n", m.foodBox[p]);
    }
}

void GUILD_writeItemBoxBackup(GuildRecord* g, FILE* f) {
    if (!g || !f) return;
    int k = 0;
    for (int slot = 0; slot < GUILD_MONSTER_MAX; ++slot) {
        const GuildMonsterRecord& m = g->monsters[slot];
        if (m.isUse == 2)
            CONSOLE_printf("guildItemBoxBackup : GuilMon Escape : guildID(%d),Room(%d) \n", g->guildID, slot);
        if (m.isUse != 1) continue;
        writeBox(f, g, slot, k, GUILD_BOXKIND_ITEM);
        writeBox(f, g, slot, k, GUILD_BOXKIND_FOOD);
        ++k;
    }
}

void GUILD_saveBreedingRoom(int force) {
    if (!due(force, GUILD_lastBreedingRoomSave, SetupConfig.breedingRoomSaveInterval)) return;
    const bool written =
        writeStateFile("breedingRoom.txt", kMsgBreedingRoomNotOpen, true, [](GuildRecord* g, FILE* f) {
            // The box gold of a move not yet saved stays out, as the
            // box items do.
            if (g->guildID != -1 && !GUILD_boxSavePending(g)) GUILD_writeBreedingRoomLine(g, f);
        });
    if (!written) return;
    CONSOLE_msg(kMsgBreedingRoomWritten);
    GUILD_lastBreedingRoomSave = static_cast<uint32_t>(NowTime.sec);
}

void GUILD_saveItemBoxFile(int force) {
    if (!GUILD_itemBoxRestored) return;
    if (!due(force, GUILD_lastItemBoxSave, SetupConfig.guildItemBoxSaveInterval)) return;
    const bool written =
        writeStateFile("guildItemBox.txt", kMsgItemBoxNotOpen, true, [](GuildRecord* g, FILE* f) {
            // A box ahead of the mover's saved bag would be restored after a crash beside the bag.
            if (g->guildID != -1 && g->serverNumber == SetupConfig.servernumber && !GUILD_boxSavePending(g))
                GUILD_writeItemBoxBackup(g, f);
        });
    if (!written) return;
    CONSOLE_msg(kMsgItemBoxWritten);
    GUILD_lastItemBoxSave = static_cast<uint32_t>(NowTime.sec);
}

void GUILD_writeTitleList() {
    writeStateFile("guildTitleList.txt", kMsgTitleListNotOpen, false, [](GuildRecord* g, FILE* f) {
        if (!g->members) return;
        for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
            GuildMember& m = g->members[i];
            if (!m.use) continue;
            if (m.guildTitleId < -1 || m.guildTitleId > GUILD_TITLE_MAX - 1) {
                CONSOLE_yellow(
                    "%s:%d guildTitleError : guildID : %d CdKey : %s registNumber : %d titleID : %d\n",
                    __FILE__, __LINE__, g->guildID, m.cdkey, m.registNumber, m.guildTitleId);
                m.guildTitleId = GUILD_TITLE_NONE;
            }
            std::fprintf(f, "%d,%s,%d,%d,%d\n", g->guildID, escaped(m.cdkey).c_str(), m.registNumber,
                         m.guildTitleId, m.serverNumber == -1 ? -1 : 0);
        }
    });
}

void GUILD_breedingRoomFileStep() {
    GUILD_saveBreedingRoom(0);
}

void GUILD_itemBoxFileStep() {
    GUILD_saveItemBoxFile(0);
}
