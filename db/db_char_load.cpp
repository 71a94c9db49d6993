// The character load of database command 3 (row, skills, address book, items, pets, pet items and the
// extension rows), the account locks it takes, and the unlock of logout and command 6.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "char/char_base.h"
#include "char/char_keys.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_char.h"
#include "db/db_char_columns.h"
#include "db/db_char_tables.h"
#include "ext/ext_data.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "db/db_session.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kSrc = "db.cpp";

// "select sKey, val, valType" of the character and pet extension reads.
enum ExtColumn : int { EXT_KEY, EXT_VAL, EXT_TYPE };
// "select slot, sKey, val, valType" of the item extension read.
enum ItemExtColumn : int { ITEMEXT_SLOT, ITEMEXT_KEY, ITEMEXT_VAL, ITEMEXT_TYPE };

// "SELECT <the table's columns> <rest>".
std::string selectSql(std::span<const std::string_view> columns, const char* rest) {
    return "SELECT " + DB_joinColumns(columns) + " " + rest;
}

// A catalogue line printed from a worker, formatted in its own buffer (the catalogue's shared ones
// belong to the main loop).
void workerMsg(int id, ...) {
    char line[512];
    va_list ap;
    va_start(ap, id);
    TRANSLATE_vformat(line, sizeof line, id, ap);
    va_end(ap);
    CONSOLE_write(line);
}

// A column's integer, or ifNull for NULL.
int32_t intOr(const SqlRow& r, int column, int32_t ifNull) {
    return r.isNull(column) ? ifNull : r.getInt(column);
}

// A pet's unique id: 32 hexadecimal digits from the calling thread's generator.
void makeUniqueId(char* out, size_t size) {
    thread_local std::mt19937_64 gen{std::random_device{}() ^
                                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&out))};
    std::snprintf(out, size, "%016llx%016llx", static_cast<unsigned long long>(gen()),
                  static_cast<unsigned long long>(gen()));
}

// Fills a fresh item entry from a tbl_item row; its index, or -1 when full.
int itemFromRow(const SqlRow& r) {
    const int index = ITEM_allocItemIndex();
    if (index < 0) return -1;
    ITEM_initItemDefault(index);
    ItemRecord& item = ITEM_itemArray[index];
    item.used = 1;
    item.part.lifeState = ITEM_LIFE_LOADED;
    for (int i = 0; i < DB_ITEMCOL_INTNUM; ++i) item.part.data[i] = intOr(r, DB_ITEMCOL_INTS + i, 0);
    for (int i = 0; i < DB_ITEMCOL_TEXTNUM; ++i) {
        if (r.isNull(DB_ITEMCOL_TEXTS + i))
            item.part.str[i][0] = '\0';
        else
            r.copyText(DB_ITEMCOL_TEXTS + i, item.part.str[i], ITEM_STRLEN);
    }
    item.part.data[ITEMSET_MONSTERATTRIB] = intOr(r, DB_ITEMCOL_MONSTERATTRIB, 0);
    item.part.data[ITEMSET_WEIGHT] = intOr(r, DB_ITEMCOL_WEIGHT, 0);
    ITEM_resolveHandlers(&item.part);
    return index;
}

// Fills a fresh pet record from a tbl_pet row.
void petFromRow(const SqlRow& r, Chara* pet) {
    for (int i = 0; i < DB_PETCOL_INTNUM; ++i)
        pet->data[CHAR_COMMON_FIRST + i] = intOr(r, DB_PETCOL_INTS + i, 0);
    CharaPetSkills* sk = CHAR_getPetSkills(pet);
    for (int i = 0; i < DB_PETCOL_TECHNUM; ++i) {
        sk->techId[i] = intOr(r, DB_PETCOL_TECHIDS + i, -1);
        sk->techSeqNo[i] = intOr(r, DB_PETCOL_TECHSEQS + i, -1);
    }
    for (int s = 0; s < DB_PETCOL_TEXTNUM; ++s) r.copyText(DB_PETCOL_TEXTS + s, CHAR_getChar(pet, s), 32);
    pet->data[CHAR_FLG] = r.getInt(DB_PETCOL_FLG);
    pet->data[CHAR_PET_MAXWEIGHT] = r.getInt(DB_PETCOL_MAXWEIGHT);
    r.copyText(DB_PETCOL_UUID, sk->uuid, sizeof sk->uuid);
    for (int a = 0; a < DB_PETCOL_ALLOCNUM; ++a)
        pet->data[CHAR_PET_ALLOC + a] = intOr(r, DB_PETCOL_ALLOC + a, -1);
}

void deleteLoadedItem(int index) {
    ITEM_itemArray[index].part.owner = nullptr;
    ITEM_deleteItem(index, kSrc, __LINE__);
}

// CHARA_loadItems: the items of one pet group, each onto the pet and item slot its place names.
void loadPetItems(Chara* chara, SqlConn& conn, const DbPetGroup& g) {
    const int base = g.itemBase;
    const int32_t group = DB_petItemGroup(base);
    const int32_t regNo = chara->data[CHAR_REGISTNUMBER];
    char cdkey[32];
    std::memcpy(cdkey, CHAR_getChar(chara, CHAR_CDKEY), 32);
    cdkey[31] = '\0';
    static const std::string sql =
        selectSql(DB_itemColumns, "from tbl_item WHERE CdKey=? and RegistNumber=? and IsPoolItem = ?");
    SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, cdkey, regNo, group);
    if (!rows) return;
    while (rows.next()) {
        const SqlRow& r = rows.row();
        if (r.size() != DB_ITEM_COLUMNS) {
            CONSOLE_yellow("%s:%d err item: invalid field num\n", kSrc, __LINE__);
            continue;
        }
        const int index = itemFromRow(r);
        if (index < 0) {
            CONSOLE_yellow("%s:%d err: item full \n", kSrc, __LINE__);
            continue;
        }
        const int place = intOr(r, DB_ITEMCOL_PLACE, -1);
        const int d = place - base;
        const int q = d / DB_PETITEM_STRIDE;
        const int slot = d - DB_PETITEM_STRIDE * q;
        if (q >= g.count || d < -9 || q < 0 || !g.pets[q]) {
            CONSOLE_yellow("%s:%d Invalid Pet pointer %d,%d  %d", kSrc, __LINE__, place, base, index);
            deleteLoadedItem(index);
            continue;
        }
        if (static_cast<unsigned>(slot) >= static_cast<unsigned>(DB_PETITEM_SLOTS)) {
            CONSOLE_yellow("%s:%d Invalid Pet item equip %d,%d  %d", kSrc, __LINE__, place, base, index);
            deleteLoadedItem(index);
            continue;
        }
        Chara* pet = g.pets[q];
        if (pet->data[CHAR_ITEMINDEX + slot] > 0) {  // a second row for one pet slot must not leak the first
            deleteLoadedItem(index);
            continue;
        }
        pet->data[CHAR_ITEMINDEX + slot] = index;
        pet->data[CHAR_PET_WEIGHT] += ITEM_itemArray[index].part.data[ITEMSET_WEIGHT];
        ITEM_itemArray[index].part.owner = pet;
    }
}

// The item index a hook_itemExt slot names, or -1.
int itemOfExtSlot(Chara* chara, int slot) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    const auto groups = DB_petGroups(ext);
    auto petItem = [&](const DbPetGroup& g) {
        const int k = (slot - g.itemBase) / DB_PETITEM_STRIDE;
        const int i = (slot - g.itemBase) % DB_PETITEM_STRIDE;
        if (k < 0 || k >= g.count || !g.pets[k] || i >= DB_PETITEM_SLOTS) return -1;
        return g.pets[k]->data[CHAR_ITEMINDEX + i];
    };
    if (slot < 0) return -1;
    if (slot < DB_ITEMEXT_POOL_BASE)
        return slot < CHAR_itemSlotNum() ? chara->data[CHAR_ITEMINDEX + slot] : -1;
    if (slot < DB_ITEMEXT_HOUSE_BASE) {
        const int i = slot - DB_ITEMEXT_POOL_BASE;
        return i < CHAR_poolItemNum() ? ext->poolItems[i] : -1;
    }
    if (slot < DB_PETITEM_CARRIED_BASE) {
        const int i = slot - DB_ITEMEXT_HOUSE_BASE;
        return i < CHAR_MAXHOUSEITEMHAVE ? ext->houseItems[i] : -1;
    }
    if (slot < DB_PETITEM_POOL_BASE) return petItem(groups[0]);
    if (slot < DB_PETITEM_HOUSE_BASE) return petItem(groups[1]);
    return petItem(groups[2]);
}

// CHARA_loadItemExt: the extension rows of the items already placed.
bool loadItemExt(SqlConn& conn, Chara* chara) {
    char cdkey[32];
    std::memcpy(cdkey, CHAR_getChar(chara, CHAR_CDKEY), 32);
    cdkey[31] = '\0';
    const int32_t regNo = chara->data[CHAR_REGISTNUMBER];
    SqlRows rows = ORM_selectRows(
        conn, "select slot, sKey, val, valType from hook_itemExt where cdKey = ? and regNo = ?",
        conn.lastError, cdkey, regNo);
    if (!rows) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                       conn.lastError.c_str());
        return false;
    }
    while (rows.next()) {
        const SqlRow& r = rows.row();
        const int index = itemOfExtSlot(chara, r.getInt(ITEMEXT_SLOT));
        if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray[index].extData) continue;
        ExtData_setFromDb(ITEM_itemArray[index].extData, r.getText(ITEMEXT_KEY).c_str(),
                          r.getText(ITEMEXT_VAL).c_str(), r.getInt(ITEMEXT_TYPE));
    }
    if (!rows.error().empty()) {
        CONSOLE_yellow("%s:%d query error: %s\n", kSrc, __LINE__, rows.error().c_str());
        return false;
    }
    return true;
}

// CHARA_loadPetExt: one pet's extension rows, with its unique id and growth values under their
// reserved keys.
void loadPetExt(SqlConn& conn, Chara* owner, Chara* pet, int32_t slot) {
    if (!pet || pet->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) return;
    char cdkey[32];
    std::memcpy(cdkey, CHAR_getChar(owner, CHAR_CDKEY), 32);
    cdkey[31] = '\0';
    const int32_t regNo = owner->data[CHAR_REGISTNUMBER];
    CharaPetSkills* sk = CHAR_getPetSkills(pet);
    if (sk && !sk->uuid[0]) {
        for (int a = 0; a < 5; ++a) pet->data[CHAR_PET_ALLOC + a] = -1;
        makeUniqueId(sk->uuid, sizeof sk->uuid);
    }
    SqlRows rows = ORM_selectRows(
        conn, "select sKey, val, valType from hook_petExt where regNo = ? and cdkey = ? and slot = ?",
        conn.lastError, regNo, cdkey, slot);
    if (!rows) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                       conn.lastError.c_str());
        return;
    }
    while (rows.next()) {
        const SqlRow& r = rows.row();
        const std::string key = r.getText(EXT_KEY);
        const std::string val = r.getText(EXT_VAL);
        const int lead = std::atoi(key.c_str());
        if (key == "-1") {
            if (val.size() > 9 && sk) {
                std::memset(sk->uuid, 0, sizeof sk->uuid);
                std::memcpy(sk->uuid, val.data(), val.size() < 63 ? val.size() : 63);
            } else {
                CONSOLE_printf("[ERROR] Pet uuid is ERROR: %s \n", val.c_str());
            }
        } else if (lead <= -2 && lead >= -6) {
            int v = std::atoi(val.c_str());
            if (v > GameRules.maxallocpoint) v = GameRules.maxallocpoint;
            pet->data[CHAR_PET_ALLOC + (-2 - lead)] = v;
        } else {
            ExtData_setFromDb(CHAR_getExtData(pet), key.c_str(), val.c_str(), r.getInt(EXT_TYPE));
        }
    }
    if (!rows.error().empty()) {
        CONSOLE_yellow("%s:%d query error: %s\n", kSrc, __LINE__, rows.error().c_str());
        return;
    }
    const int alloc = pet->data[CHAR_ALLOCPOINT];
    const int shifts[5] = {24, 18, 12, 6, 0};
    for (int a = 0; a < 5; ++a)
        if (pet->data[CHAR_PET_ALLOC + a] < 0) pet->data[CHAR_PET_ALLOC + a] = (alloc >> shifts[a]) & 63;
}

}  // namespace

int DB_checkLoginLock(DbJob* job, char* serverName) {
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return 255;  // a check that cannot reach the database must not let the login through
    }
    if (serverName) serverName[0] = '\0';
    int value = 0;
    {
        SqlRows rows =
            ORM_selectRows(conn, "SELECT ServerName from tbl_lock WHERE CdKey=?", conn.lastError, job->cdkey);
        if (!rows) {
            CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
            return 255;
        }
        int count = 0;
        std::string name;
        while (count < 2 && rows.next()) {
            if (count == 0) name = rows.row().getText(0);
            ++count;
        }
        if (count >= 2) {
            value = -1;
        } else if (count == 1) {
            if (serverName) {
                std::strncpy(serverName, name.c_str(), 255);
                serverName[255] = '\0';
            }
            CONSOLE_printf("locked: cdkey [%s]\n", job->cdkey);
            value = 1;
        }
    }
    if (GameRules.loginnum > 0) {
        char ip[32];
        std::snprintf(ip, sizeof ip, "%s", job->peerText);
        int32_t count = 0;
        if (!conn.exec("SELECT count(1) from tbl_lock2  Where IP=?", ip, sqlInto(count))) {
            CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
            value = 255;
        } else if (count >= GameRules.loginnum) {
            CONSOLE_printf("IP exceeds login limit: cdkey [%s]\n", job->cdkey);
            value = 1;
        }
    }
    return value;
}

bool DB_lockAccount(DbJob* job) {
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return false;
    }
    const int32_t regNo = job->arg;
    const int32_t now = static_cast<int32_t>(NowTime.sec);
    if (!conn.exec("INSERT INTO tbl_lock (CdKey,ServerName,RegistNumber,LoginTime) VALUES (?,?,?,?)",
                   job->cdkey, SetupConfig.gameservname, regNo, now)) {
        CONSOLE_yellow("%s:%d err:INSERT INTO tbl_lock %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    char ip[32];
    std::snprintf(ip, sizeof ip, "%s", job->peerText);
    if (!conn.exec("INSERT INTO tbl_lock2 (CdKey, IP)VALUES (?, ?)", job->cdkey, ip)) {
        CONSOLE_yellow("%s:%d err:INSERT INTO tbl_lock2 %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    return true;
}

int DB_unlockAccount(const char* cdkey) {
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return 0;
    }
    char key[32];
    std::snprintf(key, sizeof key, "%s", cdkey ? cdkey : "");
    if (!conn.exec("DELETE FROM tbl_lock WHERE CdKey=?", key)) {
        CONSOLE_yellow("%s:%d query err (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        CONSOLE_yellow("%s:%d err:delete tbl_lock \n", kSrc, __LINE__);
        return 0;
    }
    if (!conn.exec("DELETE FROM tbl_lock2 WHERE CdKey=?", key)) {
        CONSOLE_yellow("%s:%d query err (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        CONSOLE_yellow("%s:%d err:delete tbl_lock2 \n", kSrc, __LINE__);
        return 0;
    }
    return 1;
}

int DB_unlockJob(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    const int ok = DB_unlockAccount(job->cdkey);
    if (ok) job->result = 1;
    return ok;
}

void DB_freeCharaBelongings(Chara* chara) {
    if (!chara) return;
    // A guild record the load read for this character alone (the guild list does not hold it) goes with
    // the character.
    if (GuildRecord* guild = CHAR_listOf(chara) == 0 ? CHAR_getGuild(chara) : nullptr) {
        const CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
        if (!aux || GUILD_getGuild(aux->data[CHAR_AUX_GUILDID]) != guild) GUILD_freeGuild(guild);
        CHAR_setPtr<GuildRecord>(chara, CHAR_GUILD_PTR, nullptr);
    }
    auto dropItem = [](int32_t& slot) {
        const int index = slot;
        slot = -1;
        if (ITEM_isLive(index)) {
            ITEM_itemArray[index].part.owner = nullptr;
            ITEM_deleteItem(index, kSrc, __LINE__);
        }
    };
    const int slots = CHAR_itemSlotNum();
    for (int i = 0; i < slots; ++i) dropItem(chara->data[CHAR_ITEMINDEX + i]);
    CharaPlayerExt* ext = CHAR_listOf(chara) == 0 ? CHAR_getPlayerExt(chara) : nullptr;
    if (!ext) return;
    for (int i = 0; i < CHAR_MAXPOOLITEMHAVE; ++i) dropItem(ext->poolItems[i]);
    for (int i = 0; i < CHAR_MAXHOUSEITEMHAVE; ++i) dropItem(ext->houseItems[i]);
    auto dropPet = [&](Chara*& pet) {
        if (!pet) return;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) dropItem(pet->data[CHAR_ITEMINDEX + i]);
        CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, nullptr);
        CHAR_freeChara(pet);
        pet = nullptr;
    };
    for (Chara*& pet : ext->pets) dropPet(pet);
    for (Chara*& pet : ext->poolPets) dropPet(pet);
    for (Chara*& pet : ext->housePets) dropPet(pet);
}

namespace {

// The slot of the player's pet lists that a tbl_pet row names, or null (after its console line) when
// the row names no slot or a taken one.
Chara** petSlotOfRow(const DbJob* job, Chara* chara, int group, int place) {
    const char* charName = CHAR_getChar(chara, CHAR_NAME);
    for (const DbPetGroup& g : DB_petGroups(CHAR_getPlayerExt(chara))) {
        if (g.group != group || place < 0 || place >= g.count) continue;
        if (g.pets[place]) {
            CONSOLE_yellow(group == DB_PETGROUP_CARRIED
                               ? "%s:%d err: invalid petdataplace cdkey[%s] charaname[%s]\n"
                               : "%s:%d err: invalid poolpetdataplace cdkey[%s] charaname[%s]\n",
                           kSrc, __LINE__, job->cdkey, charName);
            return nullptr;
        }
        return &g.pets[place];
    }
    if (place != -1) CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
    return nullptr;
}

// The pets of every group (carried, pool, house) with their techniques, in the load's session.
bool loadPets(SqlConn& conn, const DbJob* job, Chara* chara) {
    const int32_t regNo = chara->data[CHAR_REGISTNUMBER];
    static const std::string sql = selectSql(DB_petColumns, "from tbl_pet WHERE CdKey=? and RegistNumber=?");
    SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, job->cdkey, regNo);
    if (!rows) {
        CONSOLE_yellow("%s:%d err: getitem query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    while (rows.next()) {
        const SqlRow& r = rows.row();
        if (r.size() != DB_PET_COLUMNS) {
            CONSOLE_yellow("%s:%d err pet: invalid field num\n", kSrc, __LINE__);
            return false;
        }
        const int group = intOr(r, DB_PETCOL_GROUP, 0);
        Chara** target = petSlotOfRow(job, chara, group, intOr(r, DB_PETCOL_PLACE, 0));
        if (!target) continue;
        Chara* pet = CHAR_takeFreeEntry(1);
        if (!pet) {
            CONSOLE_yellow("%s:%d err pet full:\n", kSrc, __LINE__);
            return false;
        }
        CHAR_clearChara(pet);
        CHAR_initChara(pet, CHAR_TYPEPET);
        pet->data[CHAR_USE] = 1;
        pet->data[CHAR_ACTIVE] = 2;
        pet->data[CHAR_BATTLEINDEX] = -1;
        petFromRow(r, pet);
        // Pets of the player list their owner; the live owner link is set when the pet is placed.
        *target = pet;
        if (group == DB_PETGROUP_CARRIED) CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, chara);
    }
    return rows.error().empty();
}

// The tbl_character row as a fresh player entry, or null (after its console line) when the row cannot
// be read or no entry is free.
Chara* loadCharacterRow(SqlConn& conn, const DbJob* job) {
    const int32_t regNo = job->arg;
    static const std::string sql =
        "SELECT " + DB_characterSelectList() + " from tbl_character WHERE CdKey=? and RegistNumber=?";
    SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, job->cdkey, regNo);
    if (!rows) {
        CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return nullptr;
    }
    if (!rows.next()) {
        CONSOLE_yellow("%s:%d err CdKey=%s Registnumber = %d\n", kSrc, __LINE__, job->cdkey, regNo);
        return nullptr;
    }
    const SqlRow& row = rows.row();
    workerMsg(249, static_cast<int>(row.size()));
    workerMsg(250, DB_COL_UNUSED);
    workerMsg(251, DB_CHARACTER_COLUMNS);
    workerMsg(252, "tbl_character");
    if (row.size() != DB_CHARACTER_COLUMNS) {
        CONSOLE_yellow("%s:%d err chara: invalid field num\n", kSrc, __LINE__);
        return nullptr;
    }
    Chara* chara = CHAR_takeFreeEntry(0);
    if (!chara) {
        CONSOLE_yellow("%s:%d err: getlinkchar\n", kSrc, __LINE__);
        return nullptr;
    }
    CHAR_clearChara(chara);
    CHAR_initChara(chara, CHAR_TYPEPLAYER);
    DB_characterRowToChara(row, chara);
    return chara;
}

// The skill slots; a query error loads the character without them.
void loadSkills(SqlConn& conn, const DbJob* job, Chara* chara) {
    const int32_t regNo = job->arg;
    static const std::string sql =
        selectSql(DB_skillColumns, "FROM tbl_skill WHERE CdKey=? and RegistNumber=?");
    SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, job->cdkey, regNo);
    if (!rows) CONSOLE_yellow("%s:%d err: getskill query %s\n", kSrc, __LINE__, conn.lastError.c_str());
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    while (rows && rows.next()) {
        const SqlRow& r = rows.row();
        const int slot = r.getInt(DB_SKILLCOL_SLOT);
        if (slot < 0 || slot >= CHAR_skillSlotNum()) continue;
        ext->skills[slot][0] = r.getInt(DB_SKILLCOL_ID);
        ext->skills[slot][1] = r.getInt(DB_SKILLCOL_LEVEL);
        ext->skills[slot][2] = r.getInt(DB_SKILLCOL_EXP);
        ext->skills[slot][5] = r.getInt(DB_SKILLCOL_SEQNO);
    }
}

// The address-book cards; a query error loads the character without them.
void loadAddressBook(SqlConn& conn, const DbJob* job, Chara* chara) {
    const int32_t regNo = job->arg;
    static const std::string sql =
        selectSql(DB_addressBookColumns, "FROM tbl_addressbook WHERE CdKey=? and RegistNumber=?");
    SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, job->cdkey, regNo);
    if (!rows) CONSOLE_yellow("%s:%d err: getaddressbook query %s\n", kSrc, __LINE__, conn.lastError.c_str());
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    while (rows && rows.next()) {
        const SqlRow& r = rows.row();
        if (r.size() != DB_ADDRESSBOOK_COLUMNS) {
            CONSOLE_yellow("%s:%d err addressbook: invalid field num\n", kSrc, __LINE__);
            continue;
        }
        const int card = r.getInt(DB_CARDCOL_CARD);
        if (card < 0 || card >= ADDRESSBOOK_MAX) continue;
        AddressBookEntry& e = ext->addressBook[card];
        e.use = 1;
        e.level = r.getInt(DB_CARDCOL_LEVEL);
        e.graphicNo = r.getInt(DB_CARDCOL_GRAPHIC);
        e.registSeq = r.getInt(DB_CARDCOL_REGISTSEQ);
        e.registNumber = r.getInt(DB_CARDCOL_TOREGNO);
        r.copyText(DB_CARDCOL_TOCDKEY, e.cdkey, sizeof e.cdkey);
        r.copyText(DB_CARDCOL_CHARNAME, e.charName, sizeof e.charName);
        r.copyText(DB_CARDCOL_OWNTITLE, e.ownTitle, sizeof e.ownTitle);
        e.guildId = r.getInt(DB_CARDCOL_GUILD);
        e.guildTitleId = r.getInt(DB_CARDCOL_GUILDTITLE);
    }
}

// The character's own items: bag, pool and house. False (the load fails) on a query error, a row of
// the wrong width or when no item entry was free for a row; the rows after a full table are still read
// and reported, so the operator sees every item the character could not get.
bool loadOwnItems(SqlConn& conn, const DbJob* job, Chara* chara) {
    const int32_t regNo = job->arg;
    const int32_t lastGroup = DB_ITEMGROUP_HOUSE;
    static const std::string sql =
        selectSql(DB_itemColumns, "from tbl_item WHERE CdKey=? and RegistNumber=? and IsPoolItem <= ?");
    SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, job->cdkey, regNo, lastGroup);
    if (!rows) {
        CONSOLE_yellow("%s:%d err: getitem query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    struct OwnList {
        int32_t* slots;
        int limit;
    };
    // The lists by item group, each with the places it takes.
    static_assert(DB_ITEMGROUP_BAG == 0 && DB_ITEMGROUP_POOL == 1 && DB_ITEMGROUP_HOUSE == 2);
    // Only a player keeps pool and house items.
    const int lastOwnGroup =
        chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER ? DB_ITEMGROUP_HOUSE : DB_ITEMGROUP_BAG;
    bool full = false;
    const OwnList lists[] = {
        {&chara->data[CHAR_ITEMINDEX], std::min(chara->data[CHAR_ITEMLIMIT], CHAR_itemSlotNum())},
        {ext->poolItems, std::min(chara->data[CHAR_MAXPOOLITEMHAVELIMIT], CHAR_poolItemNum())},
        {ext->houseItems, CHAR_MAXHOUSEITEMHAVE}};
    while (rows.next()) {
        const SqlRow& r = rows.row();
        if (r.size() != DB_ITEM_COLUMNS) {
            CONSOLE_yellow("%s:%d err item: invalid field num\n", kSrc, __LINE__);
            return false;
        }
        const int place = intOr(r, DB_ITEMCOL_PLACE, 0);
        const int group = intOr(r, DB_ITEMCOL_GROUP, 0);
        int32_t* target = nullptr;
        if (group >= DB_ITEMGROUP_BAG && group <= lastOwnGroup && place >= 0 && place < lists[group].limit)
            target = &lists[group].slots[place];
        if (!target) {
            if (place != -1) CONSOLE_yellow("%s:%d err %s:%d \n", kSrc, __LINE__, kSrc, __LINE__);
            continue;
        }
        if (*target > 0 && *target < ITEM_itemNum && ITEM_itemArray[*target].used) {
            CONSOLE_yellow("%s:%d err: invalid itemdataplace cdkey[%s] charaname[%s]\n", kSrc, __LINE__,
                           job->cdkey, CHAR_getChar(chara, CHAR_NAME));
            continue;
        }
        const int index = itemFromRow(r);
        if (index < 0) {
            CONSOLE_yellow("%s:%d err: item full \n", kSrc, __LINE__);
            full = true;
            continue;
        }
        *target = index;
        ITEM_itemArray[index].part.owner = chara;
    }
    if (!rows.error().empty()) {
        CONSOLE_yellow("%s:%d err: getitem query %s\n", kSrc, __LINE__, rows.error().c_str());
        return false;
    }
    return !full;
}

// The character's key text and its hook_charaExt rows. False (the load fails) on a database error.
bool loadCharaExt(SqlConn& conn, const DbJob* job, Chara* chara) {
    const int32_t regNo = job->arg;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    std::snprintf(ext->dbKey, sizeof ext->dbKey, "%s:%d", job->cdkey, regNo);
    SqlRows rows =
        ORM_selectRows(conn, "select sKey, val, valType from hook_charaExt where regNo = ? and cdkey = ?",
                       conn.lastError, regNo, job->cdkey);
    if (!rows) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                       conn.lastError.c_str());
        return false;
    }
    while (rows.next()) {
        const SqlRow& r = rows.row();
        ExtData_setFromDb(CHAR_getExtData(chara), r.getText(EXT_KEY).c_str(), r.getText(EXT_VAL).c_str(),
                          r.getInt(EXT_TYPE));
    }
    return rows.error().empty();
}

// Everything the character holds, after its row, skills and address book: items, pets, the items of
// its pets, then the extension rows of the character, its items and its pets. False when the load
// fails; the caller then frees what was taken.
bool loadBelongings(SqlConn& conn, DbJob* job, Chara* chara) {
    if (!loadOwnItems(conn, job, chara) || !loadPets(conn, job, chara)) return false;
    const auto groups = DB_petGroups(CHAR_getPlayerExt(chara));
    for (const DbPetGroup& g : groups) loadPetItems(chara, conn, g);
    if (chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return false;
    if (!loadCharaExt(conn, job, chara) || !loadItemExt(conn, chara)) return false;
    for (const DbPetGroup& g : groups)
        for (int k = 0; k < g.count; ++k) loadPetExt(conn, chara, g.pets[k], g.extSlotBase + k);
    return true;
}

// The server of the character's guild (this server's when the guild row is gone or cannot be read).
// The guild list belongs to the main loop: the login completion finds the character's record there.
void loadGuildServer(SqlConn& conn, Chara* chara) {
    const int32_t guildId = CHAR_getPlayerAux(chara)->data[CHAR_AUX_GUILDID];
    if (guildId == -1) return;
    int32_t server = 0;
    if (!conn.exec("SELECT serverNumber FROM tbl_guild WHERE guildID=?", guildId, sqlInto(server)) ||
        !conn.gotData())
        server = SetupConfig.servernumber;
    chara->data[CHAR_GUILD_SERVERNUMBER] = server;
}

}  // namespace

void DB_detachGuild(Chara* chara) {
    CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    for (int32_t& v : aux->data) v = 0;
    aux->data[CHAR_AUX_GUILDID] = -1;
    aux->data[CHAR_AUX_TITLEID] = -1;
    aux->data[CHAR_AUX_SEQUENCE] = -1;
    CHAR_setPtr<GuildRecord>(chara, CHAR_GUILD_PTR, nullptr);
}

namespace {

// The character's guild is read from its row for this character alone; a guild whose row is gone is
// noted for the completion, which lets the character go. Only rows are read here: the login completion keeps
// the guild list's record when the list has one and links this one otherwise.
void loadGuild(DbJob* job, Chara* chara) {
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        CONSOLE_yellow("%s:%d err GUILD cannot get sql conn\n", kSrc, __LINE__);
        return;
    }
    const int32_t guildId = CHAR_getPlayerAux(chara)->data[CHAR_AUX_GUILDID];
    if (guildId != -1 && !CHAR_getGuild(chara)) {
        GuildRecord* guild = GUILD_allocGuild();
        if (!guild) return;
        SqlRows rows =
            ORM_selectRows(conn, "SELECT * FROM tbl_guild WHERE guildID=?", conn.lastError, guildId);
        if (!rows) {
            // A guild that cannot be read now keeps its member: detaching would be saved for good.
            CONSOLE_yellow("%s:%d err: getguild query %s\n", kSrc, __LINE__, conn.lastError.c_str());
            GUILD_freeGuild(guild);
            return;
        }
        if (!rows.next()) {
            job->guildRowGone = 1;
            GUILD_freeGuild(guild);
        } else if (!GUILD_DB_rowToGuild(rows.row(), guild)) {
            GUILD_clearCharGuild(chara);
            GUILD_freeGuild(guild);
        } else {
            // The guild comes with all its members, as the start-up load gives them: a guild linked
            // with the one entry of this character would lose the others from its list.
            // Its own connection: the guild row's result is still open on this one.
            SqlConn members;
            if (!members.ok() || !GUILD_DB_readMembers(members, guild))
                CONSOLE_yellow("%s:%d err: guild members query %s\n", kSrc, __LINE__,
                               members.lastError.c_str());
            CHAR_setPtr(chara, CHAR_GUILD_PTR, guild);  // freed with the character until guilds load
        }
    }
    // A missing entry is made by the login completion on the main loop, which owns the guild list.
}

}  // namespace

int DB_loadCharacter(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        DB_setText(job, "");
        return 0;
    }
    char serverName[256];
    if (DB_checkLoginLock(job, serverName) != 0) {
        char text[300];
        std::snprintf(text, sizeof text, "locked:%s", serverName);
        DB_setText(job, text);
        CONSOLE_yellow("%s:%d warning:locked cdkey[%s]\n", kSrc, __LINE__, job->cdkey);
        return 0;
    }
    if (!DB_lockAccount(job)) {
        DB_setText(job, "locked");
        CONSOLE_yellow("%s:%d warning:locked cdkey[%s]\n", kSrc, __LINE__, job->cdkey);
        return 0;
    }
    Chara* chara = loadCharacterRow(conn, job);
    if (!chara) {
        DB_unlockAccount(job->cdkey);
        DB_setText(job, "load failed");
        return 0;
    }
    loadGuildServer(conn, chara);
    const int32_t* login = static_cast<const int32_t*>(job->payload2);
    if (login) chara->data[CHAR_RENEWALFLG] = login[0];
    loadSkills(conn, job, chara);
    loadAddressBook(conn, job, chara);
    chara->data[CHAR_USE] = 1;
    chara->data[CHAR_ACTIVE] = 2;
    if (!loadBelongings(conn, job, chara)) {
        DB_freeCharaBelongings(chara);
        CHAR_freeChara(chara);
        DB_unlockAccount(job->cdkey);
        DB_setText(job, "empty resource");
        job->result = 0;
        return 0;
    }
    if (login && login[1] != 0) chara->data[CHAR_FACEIMAGENUMBER] = login[1];
    loadGuild(job, chara);
    DB_setText(job, "");
    job->payload1 = chara;
    job->result = 1;
    return 1;
}
