// The character load of database command 3 (row, skills, address book, items, pets, pet items and the
// extension rows), the account locks it takes, and the unlock of logout and command 6.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_keys.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_char.h"
#include "db/db_char_columns.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "net/connect.h"
#include "db/db_session.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kSrc = "db.cpp";

// A pet's unique id: 32 hexadecimal digits from the calling thread's generator.
void makeUniqueId(char* out, size_t size) {
    thread_local std::mt19937_64 gen{std::random_device{}() ^
                                     static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&out))};
    std::snprintf(out, size, "%016llx%016llx", static_cast<unsigned long long>(gen()),
                  static_cast<unsigned long long>(gen()));
}

// Fills a fresh item entry from a tbl_item row (columns by position); its index, or -1 when full.
int itemFromRow(const SqlRow& r) {
    const int index = ITEM_allocItemIndex();
    if (index < 0) return -1;
    ITEM_initItemDefault(index);
    ItemRecord& item = ITEM_itemArray[index];
    item.used = 1;
    item.part.lifeState = ITEM_LIFE_LOADED;
    for (int i = 0; i < ITEMSET_MONSTERATTRIB; ++i) item.part.data[i] = r.isNull(i) ? 0 : r.getInt(i);
    for (int i = 0; i < ITEM_DATACHARNUM; ++i) {
        if (r.isNull(77 + i))
            item.part.str[i][0] = '\0';
        else
            r.copyText(77 + i, item.part.str[i], ITEM_STRLEN);
    }
    item.part.data[ITEMSET_MONSTERATTRIB] = r.isNull(94) ? 0 : r.getInt(94);
    item.part.data[ITEMSET_WEIGHT] = r.isNull(95) ? 0 : r.getInt(95);
    ITEM_resolveHandlers(&item.part);
    return index;
}

void deleteLoadedItem(int index) {
    ITEM_itemArray[index].part.owner = nullptr;
    ITEM_deleteItem(index, kSrc, __LINE__);
}

// CHARA_loadItems: the items of one group of pets (place base 2000, 2500 or 4000).
void loadPetItems(Chara* chara, SqlConn& conn, int petCount, Chara* const* pets, int base) {
    const int32_t group = base / 100;
    const int32_t regNo = chara->data[CHAR_REGISTNUMBER];
    char cdkey[32];
    std::memcpy(cdkey, CHAR_getChar(chara, CHAR_CDKEY), 32);
    cdkey[31] = '\0';
    SqlRows rows =
        ORM_selectRows(conn, "SELECT * from tbl_item WHERE CdKey=? and RegistNumber=? and IsPoolItem = ?",
                       conn.lastError, cdkey, regNo, group);
    if (!rows) return;
    while (rows.next()) {
        const SqlRow& r = rows.row();
        if (r.size() != 96) {
            CONSOLE_yellow("%s:%d err item: invalid field num\n", kSrc, __LINE__);
            continue;
        }
        const int index = itemFromRow(r);
        if (index < 0) {
            CONSOLE_yellow("%s:%d err: item full \n", kSrc, __LINE__);
            continue;
        }
        const int place = r.isNull(93) ? -1 : r.getInt(93);
        const int d = place - base;
        const int q = d / 10;
        const int slot = d - 10 * q;
        if (q >= petCount || d < -9 || q < 0 || !pets[q]) {
            CONSOLE_yellow("%s:%d Invalid Pet pointer %d,%d  %d", kSrc, __LINE__, place, base, index);
            deleteLoadedItem(index);
            continue;
        }
        if (static_cast<unsigned>(slot) > 4) {
            CONSOLE_yellow("%s:%d Invalid Pet item equip %d,%d  %d", kSrc, __LINE__, place, base, index);
            deleteLoadedItem(index);
            continue;
        }
        Chara* pet = pets[q];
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
    auto petItem = [&](Chara* const* pets, int count, int base) {
        const int k = (slot - base) / 10;
        const int i = (slot - base) % 10;
        if (k < 0 || k >= count || !pets[k] || i > 4) return -1;
        return pets[k]->data[CHAR_ITEMINDEX + i];
    };
    if (slot < 0) return -1;
    if (slot < 200) return slot < CHAR_itemSlotNum() ? chara->data[CHAR_ITEMINDEX + slot] : -1;
    if (slot < 1000) return slot - 200 < CHAR_poolItemNum() ? ext->poolItems[slot - 200] : -1;
    if (slot < 2000) return slot - 1000 < CHAR_MAXHOUSEITEMHAVE ? ext->houseItems[slot - 1000] : -1;
    if (slot < 2500) return petItem(ext->pets, CHAR_MAXPETHAVE, 2000);
    if (slot < 4000) return petItem(ext->poolPets, CHAR_poolPetNum(), 2500);
    return petItem(ext->housePets, CHAR_MAXHOUSEPETHAVE, 4000);
}

bool loadItemExt(Chara* chara) {
    SqlConn conn;
    if (!conn.ok()) return false;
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
        const int index = itemOfExtSlot(chara, r.getInt(0));
        if (index <= 0 || index >= ITEM_itemNum || !ITEM_itemArray[index].extData) continue;
        ExtData_setFromDb(ITEM_itemArray[index].extData, r.getText(1).c_str(), r.getText(2).c_str(),
                          r.getInt(3));
    }
    if (!rows.error().empty()) {
        CONSOLE_yellow("%s:%d query error: %s\n", kSrc, __LINE__, rows.error().c_str());
        return false;
    }
    return true;
}

void loadPetExt(Chara* owner, Chara* pet, int32_t slot) {
    if (!pet || pet->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) return;
    SqlConn conn;
    if (!conn.ok()) return;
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
        const std::string key = r.getText(0);
        const std::string val = r.getText(1);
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
            ExtData_setFromDb(CHAR_getExtData(pet), key.c_str(), val.c_str(), r.getInt(2));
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

const char* DB_jobPeerAddress(const DbJob* job) {
    if (!job || !ConnectTable || job->fd < 0 || job->fd >= ConnectTableSize) return "";
    return ConnectTable[job->fd].peerText;
}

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
        std::snprintf(ip, sizeof ip, "%s", DB_jobPeerAddress(job));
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
    std::snprintf(ip, sizeof ip, "%s", DB_jobPeerAddress(job));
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
    auto dropItem = [](int32_t& slot) {
        const int index = slot;
        slot = -1;
        if (index > 0 && index < ITEM_itemNum && ITEM_itemArray[index].used) {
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

bool DB_loadPets(DbJob* job, Chara* chara) {
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return false;
    }
    const int32_t regNo = chara->data[CHAR_REGISTNUMBER];
    SqlRows rows = ORM_selectRows(conn, "SELECT * from tbl_pet WHERE CdKey=? and RegistNumber=?",
                                  conn.lastError, job->cdkey, regNo);
    if (!rows) {
        CONSOLE_yellow("%s:%d err: getitem query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    const char* charName = CHAR_getChar(chara, CHAR_NAME);
    while (rows.next()) {
        const SqlRow& r = rows.row();
        if (r.size() != 110) {
            CONSOLE_yellow("%s:%d err pet: invalid field num\n", kSrc, __LINE__);
            return false;
        }
        const int place = r.isNull(101) ? 0 : r.getInt(101);
        const int group = r.isNull(98) ? 0 : r.getInt(98);
        Chara** target = nullptr;
        if (group == 0 || group == 2) {
            Chara** slots = group == 0 ? ext->pets : ext->housePets;
            if (place >= 0 && place < 5) {
                if (slots[place]) {
                    CONSOLE_yellow(group == 0
                                       ? "%s:%d err: invalid petdataplace cdkey[%s] charaname[%s]\n"
                                       : "%s:%d err: invalid poolpetdataplace cdkey[%s] charaname[%s]\n",
                                   kSrc, __LINE__, job->cdkey, charName);
                    continue;
                }
                target = &slots[place];
            }
        } else if (group == 1) {
            if (place >= 0 && place < CHAR_poolPetNum()) {
                if (ext->poolPets[place]) {
                    CONSOLE_yellow("%s:%d err: invalid poolpetdataplace cdkey[%s] charaname[%s]\n", kSrc,
                                   __LINE__, job->cdkey, charName);
                    continue;
                }
                target = &ext->poolPets[place];
            }
        }
        if (!target) {
            if (place != -1) CONSOLE_printf("err %s:%d \n", kSrc, __LINE__);
            continue;
        }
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
        for (int i = 0; i < CHAR_COMMON_NUM + CHAR_PET_NUM; ++i)
            pet->data[CHAR_COMMON_FIRST + i] = r.isNull(i) ? 0 : r.getInt(i);
        CharaPetSkills* sk = CHAR_getPetSkills(pet);
        for (int i = 0; i < 10; ++i) {
            sk->techId[i] = r.isNull(73 + i) ? -1 : r.getInt(73 + i);
            sk->techSeqNo[i] = r.isNull(83 + i) ? -1 : r.getInt(83 + i);
        }
        for (int s = 0; s < 5; ++s) r.copyText(93 + s, CHAR_getChar(pet, s), 32);
        pet->data[CHAR_FLG] = r.getInt(102);
        pet->data[CHAR_PET_MAXWEIGHT] = r.getInt(103);
        r.copyText(104, sk->uuid, sizeof sk->uuid);
        for (int a = 0; a < 5; ++a)
            pet->data[CHAR_PET_ALLOC + a] = r.isNull(105 + a) ? -1 : r.getInt(105 + a);
        // Pets of the player list their owner; the live owner link is set when the pet is placed.
        *target = pet;
        if (group == 0) CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, chara);
    }
    return rows.error().empty();
}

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
    auto loadFailed = [&]() {
        DB_unlockAccount(job->cdkey);
        DB_setText(job, "load failed");
        return 0;
    };
    const int32_t regNo = job->arg;
    const std::string sql =
        "SELECT " + DB_characterSelectList() + " from tbl_character WHERE CdKey=? and RegistNumber=?";
    Chara* chara = nullptr;
    {
        SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, job->cdkey, regNo);
        if (!rows) {
            CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
            return loadFailed();
        }
        if (!rows.next()) {
            CONSOLE_yellow("%s:%d err CdKey=%s Registnumber = %d\n", kSrc, __LINE__, job->cdkey, regNo);
            return loadFailed();
        }
        const SqlRow& row = rows.row();
        if (row.size() != DB_CHARACTER_COLUMNS) {
            CONSOLE_yellow("%s:%d err chara: invalid field num\n", kSrc, __LINE__);
            return loadFailed();
        }
        chara = CHAR_takeFreeEntry(0);
        if (!chara) {
            CONSOLE_yellow("%s:%d err: getlinkchar\n", kSrc, __LINE__);
            return loadFailed();
        }
        CHAR_clearChara(chara);
        CHAR_initChara(chara, CHAR_TYPEPLAYER);
        DB_characterRowToChara(row, chara);
    }
    const int32_t* login = static_cast<const int32_t*>(job->payload2);
    if (login) chara->data[CHAR_RENEWALFLG] = login[0];
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    char cdkey[32];
    std::memcpy(cdkey, CHAR_getChar(chara, CHAR_CDKEY), 32);
    cdkey[31] = '\0';
    {  // skills: a query error loads the character without them
        SqlRows rows = ORM_selectRows(conn,
                                      "SELECT SkillNum,SkillID,SkillLevel,SkillExp,SeqNo FROM tbl_skill "
                                      "WHERE CdKey=? and RegistNumber=?",
                                      conn.lastError, job->cdkey, regNo);
        if (!rows) CONSOLE_yellow("%s:%d err: getskill query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        while (rows && rows.next()) {
            const SqlRow& r = rows.row();
            const int slot = r.getInt(0);
            if (slot < 0 || slot >= CHAR_skillSlotNum()) continue;
            ext->skills[slot][0] = r.getInt(1);
            ext->skills[slot][1] = r.getInt(2);
            ext->skills[slot][2] = r.getInt(3);
            ext->skills[slot][5] = r.getInt(4);
        }
    }
    {  // address book
        SqlRows rows =
            ORM_selectRows(conn,
                           "SELECT CdKey, RegistNumber, DataPlaceNumber, Level, GraphicNo, RegistSeqNumber, "
                           "ToRegistNumber, ToCdKey, CharName, OwnTitle, ToGuildID, ToGuildTitleID FROM "
                           "tbl_addressbook WHERE CdKey=? and RegistNumber=?",
                           conn.lastError, job->cdkey, regNo);
        if (!rows)
            CONSOLE_yellow("%s:%d err: getaddressbook query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        while (rows && rows.next()) {
            const SqlRow& r = rows.row();
            if (r.size() != 12) {
                CONSOLE_yellow("%s:%d err addressbook: invalid field num\n", kSrc, __LINE__);
                continue;
            }
            const int card = r.getInt(2);
            if (card < 0 || card > 59) continue;
            AddressBookEntry& e = ext->addressBook[card];
            e.use = 1;
            e.level = r.getInt(3);
            e.graphicNo = r.getInt(4);
            e.registSeq = r.getInt(5);
            e.registNumber = r.getInt(6);
            r.copyText(7, e.cdkey, sizeof e.cdkey);
            r.copyText(8, e.charName, sizeof e.charName);
            r.copyText(9, e.ownTitle, sizeof e.ownTitle);
            e.guildId = r.getInt(10);
            e.guildTitleId = r.getInt(11);
        }
    }
    chara->data[CHAR_USE] = 1;
    chara->data[CHAR_ACTIVE] = 2;

    bool failed = false;
    {  // the character's own items: bag (0), pool (1) and house (2)
        const int32_t maxGroup = 2;
        SqlRows rows = ORM_selectRows(
            conn, "SELECT * from tbl_item WHERE CdKey=? and RegistNumber=? and IsPoolItem <= ?",
            conn.lastError, job->cdkey, regNo, maxGroup);
        if (!rows) {
            CONSOLE_yellow("%s:%d err: getitem query %s\n", kSrc, __LINE__, conn.lastError.c_str());
            failed = true;
        }
        const int bagLimit = std::min(chara->data[CHAR_ITEMLIMIT], CHAR_itemSlotNum());
        const int poolLimit = std::min(chara->data[CHAR_MAXPOOLITEMHAVELIMIT], CHAR_poolItemNum());
        while (!failed && rows.next()) {
            const SqlRow& r = rows.row();
            if (r.size() != 96) {
                CONSOLE_yellow("%s:%d err item: invalid field num\n", kSrc, __LINE__);
                failed = true;
                break;
            }
            const int place = r.isNull(93) ? 0 : r.getInt(93);
            const int group = r.isNull(90) ? 0 : r.getInt(90);
            int32_t* target = nullptr;
            if (group == 0 && place >= 0 && place < bagLimit) target = &chara->data[CHAR_ITEMINDEX + place];
            if (group == 1 && place >= 0 && place < poolLimit) target = &ext->poolItems[place];
            if (group == 2 && place >= 0 && place < CHAR_MAXHOUSEITEMHAVE) target = &ext->houseItems[place];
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
                failed = true;  // the remaining rows are still read
                continue;
            }
            *target = index;
            ITEM_itemArray[index].part.owner = chara;
        }
        if (rows && !rows.error().empty()) failed = true;
    }
    if (!failed && !DB_loadPets(job, chara)) failed = true;
    if (!failed) {
        loadPetItems(chara, conn, CHAR_MAXPETHAVE, ext->pets, 2000);
        loadPetItems(chara, conn, CHAR_poolPetNum(), ext->poolPets, 2500);
        loadPetItems(chara, conn, CHAR_MAXHOUSEPETHAVE, ext->housePets, 4000);
    }
    if (!failed && chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) failed = true;
    if (!failed) {
        std::snprintf(ext->dbKey, sizeof ext->dbKey, "%s:%d", job->cdkey, regNo);
        SqlRows rows =
            ORM_selectRows(conn, "select sKey, val, valType from hook_charaExt where regNo = ? and cdkey = ?",
                           conn.lastError, regNo, job->cdkey);
        if (!rows) {
            CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                           conn.lastError.c_str());
            failed = true;
        }
        while (!failed && rows.next()) {
            const SqlRow& r = rows.row();
            ExtData_setFromDb(CHAR_getExtData(chara), r.getText(0).c_str(), r.getText(1).c_str(),
                              r.getInt(2));
        }
        if (rows && !rows.error().empty()) failed = true;
    }
    if (!failed && !loadItemExt(chara)) failed = true;
    if (!failed) {
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k) loadPetExt(chara, ext->pets[k], k);
        const int poolPets = CHAR_poolPetNum();
        for (int k = 0; k < poolPets; ++k) loadPetExt(chara, ext->poolPets[k], 100 + k);
        for (int k = 0; k < CHAR_MAXHOUSEPETHAVE; ++k) loadPetExt(chara, ext->housePets[k], 200 + k);
    }
    if (failed) {
        DB_freeCharaBelongings(chara);
        CHAR_freeChara(chara);
        DB_unlockAccount(job->cdkey);
        DB_setText(job, "empty resource");
        job->result = 0;
        return 0;
    }
    if (login && login[1] != 0) chara->data[CHAR_FACEIMAGENUMBER] = login[1];
    DB_setText(job, "");
    job->payload1 = chara;
    job->result = 1;
    return 1;
}
