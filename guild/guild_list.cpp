// The guild list with its lock and busy flags, the guild id slots, and the lookups of guilds and
// member entries.

#include <cstring>
#include <new>

#include "char/char_base.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "guild/guild.h"
#include "guild/guild_monster.h"

// Keeps the guild records in a doubly linked list and answers which guild or member entry belongs
// to an id, a number or a character. A record from GUILD_allocGuild stands outside the list until
// GUILD_linkGuild appends it, and GUILD_freeGuild takes it out again and releases it. Lookups by
// id walk the list from its head, and member lookups then scan that guild's fixed member array.
// Linking and unlinking hold GUILD_listLock, while the id slots have a lock of their own.
GuildRecord* GUILD_list = nullptr;
GuildRecord* GUILD_listTail = nullptr;
std::mutex GUILD_listLock;
// Flag 1 is up while a record is being linked, flag 2 while one is being unlinked; both change
// under GUILD_listLock here.
std::atomic<int> GUILD_busyFlag1{0};
std::atomic<int> GUILD_busyFlag2{0};
uint32_t GUILD_lastBreedingRoomSave = 0;
uint32_t GUILD_lastItemBoxSave = 0;
int32_t* GUILD_idSlots = nullptr;
int GUILD_idSlotNum = 0;
std::mutex GUILD_idSlotLock;

namespace {

// Called with GUILD_listLock held, so both stamps restart together with the change of the list.
void resetSaveStamps() {
    GUILD_lastBreedingRoomSave = static_cast<uint32_t>(NowTime.sec);
    GUILD_lastItemBoxSave = static_cast<uint32_t>(NowTime.sec);
}

}  // namespace

// The caller owns the returned record and passes it on to GUILD_linkGuild or GUILD_freeGuild. Null
// means that one of the two allocations failed and nothing is left behind.
GuildRecord* GUILD_allocGuild() {
    auto* g = new (std::nothrow) GuildRecord{};
    if (!g) return nullptr;
    g->members = new (std::nothrow) GuildMember[GUILD_MEMBER_MAX]{};
    if (!g->members) {
        delete g;
        return nullptr;
    }
    // Zero would pass as a real id in GUILD_getGuild, so a record without an id must hold -1.
    g->guildID = -1;
    g->floorID = -1;
    // Empty monster slots and boxes hold -1 in every item and favourite place, not item index 0.
    for (int k = 0; k < GUILD_MONSTER_MAX; ++k) GUILD_clearMonsterSlot(g, k);
    return g;
}

void GUILD_linkGuild(GuildRecord* guild) {
    if (!guild) return;
    std::lock_guard<std::mutex> lock(GUILD_listLock);
    GUILD_busyFlag1.store(1);
    resetSaveStamps();
    // Appending at the tail keeps the list in link order; with an empty list the record becomes
    // head and tail at once.
    guild->next = nullptr;
    guild->prev = GUILD_listTail;
    if (GUILD_listTail)
        GUILD_listTail->next = guild;
    else
        GUILD_list = guild;
    GUILD_listTail = guild;
    GUILD_busyFlag1.store(0);
}

void GUILD_freeGuild(GuildRecord* guild) {
    if (!guild) return;
    {
        std::lock_guard<std::mutex> lock(GUILD_listLock);
        GUILD_busyFlag2.store(1);
        resetSaveStamps();
        // Only a record that is in the list is unlinked: a record the load built for itself is not.
        bool linked = false;
        for (GuildRecord* g = GUILD_list; g && !linked; g = g->next) linked = g == guild;
        // Without this test a record outside the list, with prev and next both null, would look
        // like the sole entry, and head and tail would be set to null, losing the whole list.
        if (linked) {
            if (guild->prev)
                guild->prev->next = guild->next;
            else
                GUILD_list = guild->next;
            if (guild->next)
                guild->next->prev = guild->prev;
            else
                GUILD_listTail = guild->prev;
        }
        GUILD_busyFlag2.store(0);
    }
    delete[] guild->members;
    delete guild;
}

// Takes the lowest free slot and adds the server's block of 10000: slot 7 on server 3 gives id
// 30007. The first and last slots are not handed out; -1 means none is free.
int GUILD_takeIdSlot() {
    std::lock_guard<std::mutex> lock(GUILD_idSlotLock);
    if (!GUILD_idSlots) return -1;
    for (int slot = 1; slot < GUILD_idSlotNum - 1; ++slot) {
        if (GUILD_idSlots[slot]) continue;
        GUILD_idSlots[slot] = 1;
        return slot + SetupConfig.servernumber * 10000;
    }
    return -1;
}

void GUILD_markIdSlot(int guildId) {
    if (guildId < 0) return;
    std::lock_guard<std::mutex> lock(GUILD_idSlotLock);
    // Undoes the server offset, so 30007 marks slot 7. Negative ids were turned away above because
    // their remainder would be a negative index.
    const int slot = guildId % 10000;
    if (GUILD_idSlots && slot < GUILD_idSlotNum) GUILD_idSlots[slot] = 1;
}

GuildRecord* GUILD_getGuild(int guildId) {
    // Records still waiting for an id hold -1, and a search for -1 would otherwise return one of
    // them.
    if (guildId < 0) return nullptr;
    for (GuildRecord* g = GUILD_list; g; g = g->next)
        if (g->guildID == guildId) return g;
    return nullptr;
}

GuildMember* GUILD_getMemberByNumber(int guildId, int memberNumber) {
    GuildRecord* g = GUILD_getGuild(guildId);
    if (!g || !g->members) return nullptr;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i)
        if (g->members[i].use && g->members[i].registSeq == memberNumber) return &g->members[i];
    return nullptr;
}

GuildMember* GUILD_getCharGuildMember(Chara* chara, int memberNumber) {
    if (!CHAR_CheckCharPointer(chara)) return nullptr;
    const CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    return aux ? GUILD_getMemberByNumber(aux->data[CHAR_AUX_GUILDID], memberNumber) : nullptr;
}

GuildMember* GUILD_findMember(GuildRecord* guild, const char* cdKey, int registNumber) {
    if (!guild || !guild->members || !cdKey) return nullptr;
    for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
        GuildMember& m = guild->members[i];
        if (m.use && m.registNumber == registNumber && std::strncmp(m.cdkey, cdKey, sizeof m.cdkey) == 0)
            return &m;
    }
    return nullptr;
}

GuildRecord* GUILD_charGuild(const Chara* chara) {
    const CharaPlayerAux* aux = chara ? CHAR_getPlayerAux(chara) : nullptr;
    GuildRecord* guild = aux ? CHAR_getGuild(chara) : nullptr;
    return guild && aux->data[CHAR_AUX_GUILDID] != -1 ? guild : nullptr;
}

// Compares with the founder's key and register number kept in the record; the title a member holds
// plays no part.
bool GUILD_isMaster(const GuildRecord* guild, const Chara* chara) {
    return guild && chara && chara->data[CHAR_REGISTNUMBER] == guild->RegistNumber &&
           std::strcmp(CHAR_getChar(chara, CHAR_CDKEY), guild->CdKey) == 0;
}

GuildMember* GUILD_getMyMemberEntry(Chara* chara) {
    GuildRecord* guild = chara ? CHAR_getGuild(chara) : nullptr;
    if (!guild || guild->guildID == -1) return nullptr;
    return GUILD_findMember(guild, CHAR_getChar(chara, CHAR_CDKEY), chara->data[CHAR_REGISTNUMBER]);
}

void GUILD_clearCharGuild(Chara* chara) {
    if (!chara) return;
    if (CharaPlayerAux* aux = CHAR_getPlayerAux(chara)) {
        aux->data[CHAR_AUX_GUILDID] = -1;
        aux->data[CHAR_AUX_TITLEID] = -1;
        aux->data[CHAR_AUX_SEQUENCE] = -1;
        for (int k = 0; k < 3; ++k) aux->data[CHAR_AUX_CLOSENESS + k] = 0;
        aux->data[CHAR_AUX_SORTTYPE] = 0;
    }
    // The member pointer is read only while the guild pointer is set, so it is left as it is.
    CHAR_setPtr<GuildRecord>(chara, CHAR_GUILD_PTR, nullptr);
}

int GUILD_getTitleRights(const GuildRecord* guild, int title) {
    // A title outside the table, such as the -1 of a character without a guild, yields no rights
    // instead of reading past the array.
    if (!guild || title < 0 || title >= GUILD_TITLE_MAX) return 0;
    return guild->commition[title];
}

int GUILD_getCharRights(Chara* chara) {
    const CharaPlayerAux* aux = chara ? CHAR_getPlayerAux(chara) : nullptr;
    return aux ? GUILD_getTitleRights(CHAR_getGuild(chara), aux->data[CHAR_AUX_TITLEID]) : 0;
}
