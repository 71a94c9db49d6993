// The character save: the tbl_character row, skills, address book, items (with the placement codes),
// pets, pet items and the extension rows of the character, its items and its pets, in one transaction.

#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <utility>
#include <vector>

#include "char/char_base.h"
#include "char/char_keys.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "db/db_char.h"
#include "db/db_char_columns.h"
#include "ext/ext_data.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "db/db_session.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kSrc = "db.cpp";

SqlBind inInt(const int32_t* v) {
    return {SqlBindKind::Int32, false, const_cast<int32_t*>(v), 0};
}
SqlBind inText(const char* v, size_t cap) {
    return {SqlBindKind::CharArray, false, const_cast<char*>(v), cap};
}
SqlBind inString(const std::string* v) {
    return {SqlBindKind::String, false, const_cast<std::string*>(v), 0};
}

// One tbl_item row by position: ints 0-76, the 13 strings, pool flag, account, registration number,
// place, ints 77 and 78.
struct ItemRowBuffer {
    int32_t data[ITEMSET_MONSTERATTRIB];
    char str[ITEM_DATACHARNUM][ITEM_STRLEN];
    int32_t pool;
    char cdkey[32];
    int32_t regNo;
    int32_t place;
    int32_t monsterAttrib;
    int32_t weight;
};

class ItemRowWriter {
  public:
    ItemRowWriter(SqlConn& conn, const char* cdkey, int32_t regNo) : conn_(conn) {
        std::memset(&row_, 0, sizeof row_);
        std::memcpy(row_.cdkey, cdkey, sizeof row_.cdkey);
        row_.regNo = regNo;
        std::vector<SqlBind> binds;
        for (int32_t& v : row_.data) binds.push_back(inInt(&v));
        for (auto& s : row_.str) binds.push_back(inText(s, ITEM_STRLEN));
        binds.push_back(inInt(&row_.pool));
        binds.push_back(inText(row_.cdkey, sizeof row_.cdkey));
        binds.push_back(inInt(&row_.regNo));
        binds.push_back(inInt(&row_.place));
        binds.push_back(inInt(&row_.monsterAttrib));
        binds.push_back(inInt(&row_.weight));
        std::string sql = "INSERT INTO tbl_item VALUES (";
        for (int i = 0; i < 95; ++i) sql += "?, ";
        sql += "?) ";
        stmt_ = std::make_unique<SqlStatement>(conn, sql.c_str(), std::as_const(binds));
    }

    // DB_saveItemRow: 0 when the index is refused or the insert fails.
    int write(int itemIndex, int place, int pool) {
        if (!ITEM_CHECKINDEX(kSrc, __LINE__, itemIndex)) return 0;
        const ItemPart& p = ITEM_itemArray[itemIndex].part;
        std::memcpy(row_.data, p.data, sizeof row_.data);
        for (int i = 0; i < ITEM_DATACHARNUM; ++i) {
            std::memcpy(row_.str[i], p.str[i], ITEM_STRLEN);
            row_.str[i][ITEM_STRLEN - 1] = '\0';
        }
        row_.pool = pool;
        row_.place = place;
        row_.monsterAttrib = p.data[ITEMSET_MONSTERATTRIB];
        row_.weight = p.data[ITEMSET_WEIGHT];
        if (!stmt_->ok() || !conn_.execStatement(*stmt_, false)) {
            CONSOLE_yellow("%s:%d err:insert item (%s) \n", kSrc, __LINE__, conn_.lastError.c_str());
            return 0;
        }
        return 1;
    }

  private:
    SqlConn& conn_;
    ItemRowBuffer row_;
    std::unique_ptr<SqlStatement> stmt_;
};

// The extension rows of one family: cdKey, regNo, [slot,] sKey, val, valType.
class ExtRowWriter {
  public:
    ExtRowWriter(SqlConn& conn, const char* sql, const char* cdkey, int32_t regNo, bool withSlot)
        : conn_(conn) {
        std::memcpy(cdkey_, cdkey, sizeof cdkey_);
        regNo_ = regNo;
        std::vector<SqlBind> binds = {inText(cdkey_, sizeof cdkey_), inInt(&regNo_)};
        if (withSlot) binds.push_back(inInt(&slot_));
        binds.push_back(inString(&key_));
        binds.push_back(inString(&val_));
        binds.push_back(inInt(&type_));
        stmt_ = std::make_unique<SqlStatement>(conn, sql, std::as_const(binds));
    }
    // Writes every entry of the store in its iteration order; false at the first failure.
    bool write(const ExtData* store, int slot) {
        if (!store || store->map.empty()) return true;
        slot_ = slot;
        for (const auto& [key, value] : store->map) {
            key_ = key;
            val_ = ExtData_dbText(value);
            type_ = ExtData_dbType(value);
            if (!stmt_->ok() || !conn_.execStatement(*stmt_, false)) return false;
        }
        return true;
    }

  private:
    SqlConn& conn_;
    char cdkey_[32];
    int32_t regNo_ = 0;
    int32_t slot_ = 0;
    std::string key_;
    std::string val_;
    int32_t type_ = 0;
    std::unique_ptr<SqlStatement> stmt_;
};

// One tbl_pet row by position (110 values).
struct PetRowBuffer {
    int32_t ints[CHAR_COMMON_NUM + CHAR_PET_NUM];  // slots 3-75
    int32_t skills[20];
    char str[5][32];
    int32_t group;
    char cdkey[32];
    int32_t regNo;
    int32_t place;
    int32_t flags;
    int32_t maxWeight;
    char uuid[64];
    int32_t alloc[5];
};

struct SaveContext {
    SqlConn& conn;
    Chara* chara;
    char cdkey[32];
    int32_t regNo;
    ItemRowWriter* items;
};

void leakLine(int itemIndex, const char* ownerName, const char* name, int regNo, const char* cdkey) {
    CONSOLE_yellow("%s:%d leak item!! %d %s src: %s, now %s %d %s\n", kSrc, __LINE__,
                   ITEM_itemArray[itemIndex].part.data[ITEMSET_ID],
                   ITEM_itemArray[itemIndex].part.str[ITEMSET_TRUENAME], ownerName, name, regNo, cdkey);
}

// Step 10 for one list of the character's own items.
bool saveOwnItems(SaveContext& ctx, const int32_t* indexes, int count, int pool, bool house) {
    for (int i = 0; i < count; ++i) {
        const int index = indexes[i];
        if (index < 0) continue;
        if (!ITEM_CHECKINDEX(kSrc, __LINE__, index)) {
            CONSOLE_yellow("%s:%d itemindex = %d\n", kSrc, __LINE__, index);
            continue;
        }
        const Chara* owner = ITEM_itemArray[index].part.owner;
        const char* name = CHAR_getChar(ctx.chara, CHAR_NAME);
        if (!house) {
            if (!owner) {
                leakLine(index, "", name, ctx.regNo, ctx.cdkey);
                continue;
            }
            // Ownership by own index (slot 1): a save copy's items name the copied record.
            if (owner->data[CHAR_INDEX] != ctx.chara->data[CHAR_INDEX]) {
                leakLine(index, CHAR_getChar(owner, CHAR_NAME), name, ctx.regNo, ctx.cdkey);
                continue;
            }
        }
        if (!ctx.items->write(index, i, pool)) return false;
    }
    return true;
}

// The items of five pets (or of one pool pet) with the pet-item checks.
bool savePetItemList(SaveContext& ctx, Chara* const* pets, int count, int firstPet, int base) {
    for (int k = 0; k < count; ++k) {
        Chara* pet = pets[k];
        if (!pet) continue;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
            const int index = pet->data[CHAR_ITEMINDEX + i];
            if (index < 0) continue;
            if (index == 0 || index >= ITEM_itemNum || !ITEM_itemArray[index].used) {
                if (index == 0 || index >= ITEM_itemNum)
                    CONSOLE_yellow("%s:%d err %s:%d \n", kSrc, __LINE__, kSrc, __LINE__);
                CONSOLE_yellow("%s:%d itemindex = %d\n", kSrc, __LINE__, index);
                continue;
            }
            const Chara* owner = ITEM_itemArray[index].part.owner;
            if (!owner || owner->data[CHAR_INDEX] != pet->data[CHAR_INDEX]) {
                CONSOLE_yellow("%s:%d leak item!! %d %s src: %s, now %s %s %s\n", kSrc, __LINE__,
                               ITEM_itemArray[index].part.data[ITEMSET_ID],
                               ITEM_itemArray[index].part.str[ITEMSET_TRUENAME],
                               owner ? CHAR_getChar(owner, CHAR_NAME) : "", CHAR_getChar(pet, CHAR_NAME),
                               CHAR_getChar(pet, CHAR_OWNERCDKEY), CHAR_getChar(pet, CHAR_OWNERCHARANAME));
                continue;
            }
            if (!ctx.items->write(index, base + 10 * (firstPet + k) + i, base / 100)) return false;
        }
    }
    return true;
}

bool saveSkills(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    if (!conn.exec("DELETE FROM tbl_skill WHERE CdKey=? and RegistNumber=?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d err:delete skill(%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    const CharaPlayerExt* ext = CHAR_getPlayerExt(ctx.chara);
    int32_t slot = 0, id = 0, level = 0, exp = 0, seq = 0;
    SqlStatement stmt(conn, "INSERT INTO tbl_skill VALUES (?,?,?,?,?,?,?)", ctx.cdkey, ctx.regNo, slot, id,
                      level, exp, seq);
    const int n = CHAR_skillSlotNum();
    for (slot = 0; slot < n; ++slot) {
        const int32_t* s = ext->skills[slot];
        if (s[0] == -1) continue;
        id = s[0];
        level = s[1];
        exp = s[2];
        seq = s[5];
        if (!stmt.ok() || !conn.execStatement(stmt, false)) {
            CONSOLE_yellow("%s:%d err:INSERT INTO tbl_skill %d %s\n", kSrc, __LINE__, slot,
                           conn.lastError.c_str());
            return false;
        }
    }
    return true;
}

bool saveAddressBook(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    if (!conn.exec("DELETE FROM tbl_addressbook WHERE CdKey=? and RegistNumber=?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d err:delete addressbook(%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    const CharaPlayerExt* ext = CHAR_getPlayerExt(ctx.chara);
    int32_t place = 0, level = 0, graphic = 0, seq = 0, toReg = 0, guild = 0, title = 0;
    char toCdkey[32] = {}, name[32] = {}, ownTitle[32] = {};
    SqlStatement stmt(conn, "INSERT INTO tbl_addressbook VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", ctx.cdkey,
                      ctx.regNo, place, level, graphic, seq, toReg, toCdkey, name, ownTitle, guild, title);
    for (place = 0; place < ADDRESSBOOK_MAX; ++place) {
        const AddressBookEntry& card = ext->addressBook[place];
        if (card.use != 1) continue;
        level = card.level;
        graphic = card.graphicNo;
        seq = card.registSeq;
        toReg = card.registNumber;
        std::memcpy(toCdkey, card.cdkey, 32);
        std::memcpy(name, card.charName, 32);
        std::memcpy(ownTitle, card.ownTitle, 32);
        toCdkey[31] = name[31] = ownTitle[31] = '\0';
        guild = card.guildId;
        title = card.guildTitleId;
        if (!stmt.ok() || !conn.execStatement(stmt, false)) {
            CONSOLE_yellow("%s:%d err:insert addressbook %d %s\n", kSrc, __LINE__, place,
                           conn.lastError.c_str());
            return false;
        }
    }
    return true;
}

bool savePets(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    if (!conn.exec("DELETE FROM tbl_pet WHERE CdKey=? and RegistNumber=?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d err:delete pet(%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    PetRowBuffer row{};
    std::memcpy(row.cdkey, ctx.cdkey, sizeof row.cdkey);
    row.regNo = ctx.regNo;
    std::vector<SqlBind> binds;
    for (int32_t& v : row.ints) binds.push_back(inInt(&v));
    for (int32_t& v : row.skills) binds.push_back(inInt(&v));
    for (auto& s : row.str) binds.push_back(inText(s, 32));
    binds.push_back(inInt(&row.group));
    binds.push_back(inText(row.cdkey, 32));
    binds.push_back(inInt(&row.regNo));
    binds.push_back(inInt(&row.place));
    binds.push_back(inInt(&row.flags));
    binds.push_back(inInt(&row.maxWeight));
    binds.push_back(inText(row.uuid, 64));
    for (int32_t& v : row.alloc) binds.push_back(inInt(&v));
    std::string sql = "INSERT INTO tbl_pet VALUES(";
    for (int i = 0; i < 109; ++i) sql += "?,";
    sql += "?)";
    SqlStatement stmt(conn, sql.c_str(), std::as_const(binds));
    const CharaPlayerExt* ext = CHAR_getPlayerExt(ctx.chara);
    struct Group {
        Chara* const* pets;
        int count;
    } groups[3] = {{ext->pets, CHAR_MAXPETHAVE},
                   {ext->poolPets, CHAR_poolPetNum()},
                   {ext->housePets, CHAR_MAXHOUSEPETHAVE}};
    for (int g = 0; g < 3; ++g) {
        for (int k = 0; k < groups[g].count; ++k) {
            const Chara* pet = groups[g].pets[k];
            if (!pet) continue;
            std::memcpy(row.ints, &pet->data[CHAR_COMMON_FIRST], sizeof row.ints);
            const CharaPetSkills* sk = CHAR_getPetSkills(pet);
            if (sk) {
                std::memcpy(row.skills, sk->techId, sizeof sk->techId);
                std::memcpy(row.skills + 10, sk->techSeqNo, sizeof sk->techSeqNo);
                std::memcpy(row.uuid, sk->uuid, sizeof row.uuid);
            } else {
                for (int32_t& v : row.skills) v = -1;
                row.uuid[0] = '\0';
            }
            row.uuid[63] = '\0';
            for (int s = 0; s < 5; ++s) {
                std::memcpy(row.str[s], CHAR_getChar(pet, s), 32);
                row.str[s][31] = '\0';
            }
            row.group = g;
            row.place = k;
            row.flags = pet->data[CHAR_FLG];
            row.maxWeight = pet->data[CHAR_PET_MAXWEIGHT];
            for (int a = 0; a < 5; ++a) row.alloc[a] = pet->data[CHAR_PET_ALLOC + a];
            if (!stmt.ok() || !conn.execStatement(stmt, false)) {
                CONSOLE_yellow("%s:%d err:insert pet (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
                return false;
            }
        }
    }
    return true;
}

// CHARA_savePetExt: nothing for a non-pet, a dummy owner or an empty store.
bool savePetExt(ExtRowWriter& writer, Chara* pet, int slot) {
    if (!pet || pet->data[CHAR_WHICHTYPE] != CHAR_TYPEPET || slot < 0) return true;
    const Chara* owner = CHAR_getPetOwner(pet);
    const CharaPlayerExt* ownerExt = owner ? CHAR_getPlayerExt(owner) : nullptr;
    if (ownerExt && ownerExt->dummy) return true;
    return writer.write(CHAR_getExtData(pet), slot);
}

bool saveItemExtList(ExtRowWriter& writer, const int32_t* indexes, int count, int base) {
    for (int n = 0; n < count; ++n) {
        const int index = indexes[n];
        if (index < 0) continue;
        if (index == 0 || index >= ITEM_itemNum) {
            CONSOLE_yellow("%s:%d err %s:%d \n", kSrc, __LINE__, kSrc, __LINE__);
            continue;
        }
        if (!ITEM_itemArray[index].used) continue;
        if (!writer.write(ITEM_itemArray[index].extData, base + n)) return false;
    }
    return true;
}

const std::string& replaceSql() {
    static const std::string sql = [] {
        std::string s = "REPLACE INTO tbl_character ( ";
        std::string values;
        const auto& columns = DB_characterColumns();
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string& c = columns[i];
            s += c == "SavePoint" ? "`SavePoint`" : c;
            if (i + 1 < columns.size()) s += ", ";
            const bool literal = DB_isUnusedTitleColumn(static_cast<int>(i));
            values += literal ? "-1" : "?";
            if (i + 1 < columns.size()) values += ",";
        }
        s += " ) VALUES(" + values + ")";
        return s;
    }();
    return sql;
}

}  // namespace

int DB_saveCharacter(Chara* chara) {
    if (!chara || !CHAR_getPlayerExt(chara) || !CHAR_getPlayerAux(chara)) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn)) {
        return 0;
    }
    char cdkey[32];
    std::memcpy(cdkey, CHAR_getChar(chara, CHAR_CDKEY), sizeof cdkey);
    cdkey[31] = '\0';
    char name[32];
    std::memcpy(name, CHAR_getChar(chara, CHAR_NAME), sizeof name);
    name[31] = '\0';
    // Name and place test, before anything is written.
    bool exists = false;
    {
        SqlRows rows = ORM_selectRows(conn, "SELECT DataPlaceNumber,Name from tbl_character WHERE CdKey=?",
                                      conn.lastError, cdkey);
        if (!rows) {
            CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
            return 0;
        }
        while (rows.next()) {
            const SqlRow& r = rows.row();
            const int place = r.isNull(0) ? 0 : r.getInt(0);
            if (place == chara->data[CHAR_DATAPLACENUMBER]) {
                exists = true;
                continue;
            }
            if (r.getText(1) == name) {
                CONSOLE_yellow("%s:%d duplicate char name\n", kSrc, __LINE__);
                return 0;
            }
        }
        if (!rows.error().empty()) {
            CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, rows.error().c_str());
            return 0;
        }
    }
    SqlTransaction trans(conn);
    if (!exists) {
        int32_t sequence = 0;
        if (!conn.exec("SELECT SequenceNumber FROM tbl_user WHERE CdKey=?", cdkey, sqlInto(sequence))) {
            CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
            return 0;
        }
        if (!conn.gotData()) {
            CONSOLE_yellow("%s:%d err: getchar query \n", kSrc, __LINE__);
            return 0;
        }
        const int32_t regNo = sequence + 1;
        chara->data[CHAR_REGISTNUMBER] = regNo;
        if (!conn.exec("UPDATE tbl_user SET SequenceNumber=? Where CdKey=?", regNo, cdkey)) {
            CONSOLE_yellow("%s:%d query err (%s)\n", kSrc, __LINE__, conn.lastError.c_str());
            CONSOLE_yellow("%s:%d err:update character \n", kSrc, __LINE__);
            return 0;
        }
    }
    chara->data[CHAR_LASTSAVETIME] = static_cast<int32_t>(NowTime.sec);
    const int32_t regNo = chara->data[CHAR_REGISTNUMBER];

    // The tbl_character row.
    {
        DbCharacterRow row;
        DB_characterRowFromChara(chara, row);
        std::vector<SqlBind> binds;
        DB_characterRowBinds(row, binds);
        if (!conn.execBinds(replaceSql().c_str(), binds.data(), binds.size())) {
            CONSOLE_yellow("%s:%d query err (%s)\n", kSrc, __LINE__, conn.lastError.c_str());
            CONSOLE_yellow("%s:%d err:update character \n", kSrc, __LINE__);
            return 0;
        }
        if (conn.affectedRows < 1) {
            CONSOLE_yellow("%s:%d err:update character %s %lld %s\n", kSrc, __LINE__,
                           "REPLACE INTO tbl_character", static_cast<long long>(conn.affectedRows),
                           conn.lastError.c_str());
            return 0;
        }
    }

    // Guild rows, when this server holds the guild.
    if (GuildRecord* guild = CHAR_getGuild(chara)) {
        if (guild->serverNumber == SetupConfig.servernumber) {
            bool skip = false;
            if (guild->state != 2) {
                if (!GUILD_DB_saveGuild(guild)) return 0;
                skip = guild->serverNumber != SetupConfig.servernumber;
            }
            if (!skip && (!GUILD_DB_saveMonsters(guild) || !GUILD_DB_saveItemBox(guild))) return 0;
        }
    }

    SaveContext ctx{conn, chara, {}, regNo, nullptr};
    std::memcpy(ctx.cdkey, cdkey, sizeof cdkey);
    if (!saveSkills(ctx) || !saveAddressBook(ctx)) return 0;

    if (!conn.exec("DELETE FROM tbl_item WHERE CdKey=? and RegistNumber=?", cdkey, regNo)) {
        CONSOLE_yellow("%s:%d err:delete item(%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return 0;
    }
    ItemRowWriter items(conn, cdkey, regNo);
    ctx.items = &items;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!saveOwnItems(ctx, CHAR_itemIndexes(chara), CHAR_itemSlotNum(), 0, false)) return 0;
    if (!saveOwnItems(ctx, ext->poolItems, CHAR_poolItemNum(), 1, false)) return 0;
    if (!saveOwnItems(ctx, ext->houseItems, CHAR_MAXHOUSEITEMHAVE, 2, true)) return 0;

    if (!savePets(ctx)) return 0;
    if (!savePetItemList(ctx, ext->pets, CHAR_MAXPETHAVE, 0, 2000)) return 0;
    if (!savePetItemList(ctx, ext->poolPets, CHAR_poolPetNum(), 0, 2500)) return 0;
    if (!savePetItemList(ctx, ext->housePets, CHAR_MAXHOUSEPETHAVE, 0, 4000)) return 0;

    if (chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;

    if (!ext->dummy) {
        if (!conn.exec("delete from hook_charaExt where cdkey = ? and regNo = ?", cdkey, regNo) ||
            !conn.exec("delete from hook_petExt where cdkey = ? and regNo = ?", cdkey, regNo)) {
            CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                           conn.lastError.c_str());
            return 0;
        }
        ExtRowWriter charaExt(
            conn, "insert into hook_charaExt (cdKey, regNo, sKey, val, valType) values (?,?,?,?,?);", cdkey,
            regNo, false);
        if (!charaExt.write(CHAR_getExtData(chara), 0)) {
            CONSOLE_yellow("%s:%d [DB] save CharaExt failed. %s", kSrc, __LINE__,
                           conn.lastError.empty() ? "unkown exception" : conn.lastError.c_str());
            return 0;
        }
    }

    if (!conn.exec("delete from hook_itemExt where cdKey = ? and regNo = ?", cdkey, regNo)) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                       conn.lastError.c_str());
        return 0;
    }
    {
        ExtRowWriter itemExt(
            conn, "insert into hook_itemExt (cdKey, regNo, slot, sKey, val, valType) values (?,?,?,?,?,?)",
            cdkey, regNo, true);
        bool ok = saveItemExtList(itemExt, CHAR_itemIndexes(chara), CHAR_itemSlotNum(), 0) &&
                  saveItemExtList(itemExt, ext->poolItems, CHAR_poolItemNum(), 200) &&
                  saveItemExtList(itemExt, ext->houseItems, CHAR_MAXHOUSEITEMHAVE, 1000);
        struct Group {
            Chara* const* pets;
            int count;
            int base;
        } groups[3] = {{ext->pets, CHAR_MAXPETHAVE, 2000},
                       {ext->poolPets, CHAR_poolPetNum(), 2500},
                       {ext->housePets, CHAR_MAXHOUSEPETHAVE, 4000}};
        for (const Group& g : groups)
            for (int k = 0; ok && k < g.count; ++k)
                if (g.pets[k])
                    ok = saveItemExtList(itemExt, &g.pets[k]->data[CHAR_ITEMINDEX], 5, g.base + 10 * k);
        if (!ok) {
            CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                           conn.lastError.c_str());
            return 0;
        }
    }
    {
        ExtRowWriter petExt(
            conn, "insert into hook_petExt (cdKey, regNo, slot, sKey, val, valType) values (?,?,?,?,?,?);",
            cdkey, regNo, true);
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k)
            if (!savePetExt(petExt, ext->pets[k], k)) return 0;
        const int poolPets = CHAR_poolPetNum();
        for (int k = 0; k < poolPets; ++k)
            if (!savePetExt(petExt, ext->poolPets[k], 100 + k)) return 0;
        for (int k = 0; k < CHAR_MAXHOUSEPETHAVE; ++k) {
            Chara* pet = ext->housePets[k];
            if (!pet) continue;
            CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, chara);
            const bool ok = savePetExt(petExt, pet, 200 + k);
            CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, nullptr);
            if (!ok) return 0;
        }
    }
    return trans.commit() ? 1 : 0;
}
