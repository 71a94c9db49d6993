// The character save: the tbl_character row, skills, address book, items (with the placement codes),
// pets, pet items and the extension rows of the character, its items and its pets, in one transaction.

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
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
#include "db/db_char_tables.h"
#include "ext/ext_data.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "db/db_session.h"
#include "orm/sql_conn.h"

namespace {

// Stores one player's state by first testing the name and place, then rewriting the tables in a
// fixed order, and committing only if no step failed. Child tables are saved by deleting the old
// rows of the CdKey and registration number and inserting the current ones, so things dropped in
// memory also vanish from the database. A SaveContext passes the connection, the key and the
// shared item writer from step to step. The row loops bind one statement to buffers once, then
// refill those buffers before each execution. A step reports failure by returning false, and
// DB_saveCharacterWith then returns 0 before the commit.
constexpr const char* kSrc = "db.cpp";

// "SELECT DataPlaceNumber,Name" of the name and place test.
enum NameTestColumn : int { NAMETEST_PLACE, NAMETEST_NAME };

// Stores the address and not the value, so the variable must outlive the statement; the loops
// below rely on this by changing it between executions. The const_cast is there because SqlBind
// holds a plain pointer.
SqlBind inInt(const int32_t* v) {
    return {SqlBindKind::Int32, false, const_cast<int32_t*>(v), 0};
}
// cap is the size of the whole array, not the text length. The callers put a zero in the last byte
// of their buffers before executing.
SqlBind inText(const char* v, size_t cap) {
    return {SqlBindKind::CharArray, false, const_cast<char*>(v), cap};
}
SqlBind inString(const std::string* v) {
    return {SqlBindKind::String, false, const_cast<std::string*>(v), 0};
}

// One binding per column of a row, each set by its column's position.
std::vector<SqlBind> columnBinds(size_t columns) {
    return std::vector<SqlBind>(columns, SqlBind{SqlBindKind::Null, false, nullptr, 0});
}

// "INSERT INTO <table> (<the table's columns>) VALUES (?,...)".
std::string insertSql(const char* table, std::span<const std::string_view> columns) {
    return std::string("INSERT INTO ") + table + " (" + DB_joinColumns(columns) + ") VALUES (" +
           DB_placeholders(columns.size()) + ")";
}

// One tbl_item row: the int fields, the texts, the placement and the two late int fields.
struct ItemRowBuffer {
    int32_t data[DB_ITEMCOL_INTNUM];
    char str[ITEM_DATACHARNUM][ITEM_STRLEN];
    int32_t group;
    char cdkey[32];
    int32_t regNo;
    int32_t place;
    int32_t monsterAttrib;
    int32_t weight;
};

// Inserts tbl_item rows with one prepared statement, used for both the character's own items and
// the pets' items. The account key and number are fixed by the constructor, and the other fields
// are refilled for each row. The statement points into row_, so a writer must stay where it was
// built and must not be moved.
class ItemRowWriter {
  public:
    ItemRowWriter(SqlConn& conn, const char* cdkey, int32_t regNo) : conn_(conn) {
        std::memset(&row_, 0, sizeof row_);
        // Copies the full 32 bytes whatever the text length, so the caller must pass a buffer of
        // at least that size.
        std::memcpy(row_.cdkey, cdkey, sizeof row_.cdkey);
        row_.regNo = regNo;
        std::vector<SqlBind> binds = columnBinds(DB_ITEM_COLUMNS);
        for (int i = 0; i < DB_ITEMCOL_INTNUM; ++i) binds[DB_ITEMCOL_INTS + i] = inInt(&row_.data[i]);
        for (int i = 0; i < DB_ITEMCOL_TEXTNUM; ++i)
            binds[DB_ITEMCOL_TEXTS + i] = inText(row_.str[i], ITEM_STRLEN);
        binds[DB_ITEMCOL_GROUP] = inInt(&row_.group);
        binds[DB_ITEMCOL_CDKEY] = inText(row_.cdkey, sizeof row_.cdkey);
        binds[DB_ITEMCOL_REGNO] = inInt(&row_.regNo);
        binds[DB_ITEMCOL_PLACE] = inInt(&row_.place);
        binds[DB_ITEMCOL_MONSTERATTRIB] = inInt(&row_.monsterAttrib);
        binds[DB_ITEMCOL_WEIGHT] = inInt(&row_.weight);
        // Built on first use and shared by later writers, which works because the table and its
        // columns are the same for all of them.
        static const std::string sql = insertSql("tbl_item", DB_itemColumns);
        stmt_ = std::make_unique<SqlStatement>(conn, sql.c_str(), std::as_const(binds));
    }

    // DB_saveItemRow: 0 when the index is refused or the insert fails.
    int write(int itemIndex, int place, int group) {
        if (!ITEM_CHECKINDEX(kSrc, __LINE__, itemIndex)) return 0;
        const ItemPart& p = ITEM_itemArray[itemIndex].part;
        // Takes the leading DB_ITEMCOL_INTNUM ints as one block, so the int columns must follow
        // the order of the item's data array.
        std::memcpy(row_.data, p.data, sizeof row_.data);
        for (int i = 0; i < ITEM_DATACHARNUM; ++i) {
            std::memcpy(row_.str[i], p.str[i], ITEM_STRLEN);
            // Cuts a text that fills its array to ITEM_STRLEN - 1 bytes, so the bound buffer
            // always has an end.
            row_.str[i][ITEM_STRLEN - 1] = '\0';
        }
        row_.group = group;
        row_.place = place;
        // These two values have columns of their own after the placement, so they are picked by
        // index and not left to the block copy.
        row_.monsterAttrib = p.data[ITEMSET_MONSTERATTRIB];
        row_.weight = p.data[ITEMSET_WEIGHT];
        // The constructor does not test the statement, so a bad one shows up here at the first
        // row. A save with no items to write does not fail on it.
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
    // The binds are pushed in the order of the question marks in sql, so withSlot must agree with
    // that text: without a slot there are five values (cdKey, regNo, sKey, val, valType), with it
    // six, the slot coming third.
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
        // A missing or empty store counts as success and writes nothing; the callers have already
        // deleted the old rows where they are to be replaced.
        if (!store || store->map.empty()) return true;
        slot_ = slot;
        for (const auto& [key, value] : store->map) {
            // Key and value are copied into the members because the statement is bound to those,
            // not to the map entries.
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

// One tbl_pet row.
struct PetRowBuffer {
    int32_t ints[DB_PETCOL_INTNUM];  // slots 3-75
    int32_t techIds[DB_PETCOL_TECHNUM];
    int32_t techSeqs[DB_PETCOL_TECHNUM];
    char str[DB_PETCOL_TEXTNUM][32];
    int32_t group;
    char cdkey[32];
    int32_t regNo;
    int32_t place;
    int32_t flags;
    int32_t maxWeight;
    char uuid[64];
    int32_t alloc[DB_PETCOL_ALLOCNUM];
};

// State handed through the save steps. regNo is a copy, so the context must be built after a new
// character has got its number. items stays null until the old item rows are deleted, and must be
// set before saveOwnItems or savePetItems runs.
struct SaveContext {
    SqlConn& conn;
    Chara* chara;
    char cdkey[32];
    int32_t regNo;
    ItemRowWriter* items;
};

// The character's own item lists with their item group and their first hook_itemExt slot.
struct OwnItemList {
    int32_t* indexes;
    int count;
    int group;
    int extSlotBase;
};
// Reads the player extension without a test; DB_saveCharacterWith has refused characters that have
// none. Both the item rows and the item extension rows walk these lists, so a new list added here
// is stored by both.
std::array<OwnItemList, 3> ownItemLists(Chara* chara) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    return {{{CHAR_itemIndexes(chara), CHAR_itemSlotNum(), DB_ITEMGROUP_BAG, 0},
             {ext->poolItems, CHAR_poolItemNum(), DB_ITEMGROUP_POOL, DB_ITEMEXT_POOL_BASE},
             {ext->houseItems, CHAR_MAXHOUSEITEMHAVE, DB_ITEMGROUP_HOUSE, DB_ITEMEXT_HOUSE_BASE}}};
}

// Reads the item array directly, so the index must have passed ITEM_CHECKINDEX first.
void leakLine(int itemIndex, const char* ownerName, const char* name, int regNo, const char* cdkey) {
    CONSOLE_yellow("%s:%d leak item!! %d %s src: %s, now %s %d %s\n", kSrc, __LINE__,
                   ITEM_itemArray[itemIndex].part.data[ITEMSET_ID],
                   ITEM_itemArray[itemIndex].part.str[ITEMSET_TRUENAME], ownerName, name, regNo, cdkey);
}

// Name and place test, before anything is written: exists tells whether the character has its row
// already. False after the console line when the test fails or another character has the name.
bool checkNameAndPlace(SqlConn& conn, const Chara* chara, const char* cdkey, const char* name, bool& exists) {
    exists = false;
    SqlRows rows = ORM_selectRows(conn, "SELECT DataPlaceNumber,Name from tbl_character WHERE CdKey=?",
                                  conn.lastError, cdkey);
    if (!rows) {
        CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    while (rows.next()) {
        const SqlRow& r = rows.row();
        // A null place is read as 0, so such a row stands for the character at place 0.
        const int place = r.isNull(NAMETEST_PLACE) ? 0 : r.getInt(NAMETEST_PLACE);
        if (place == chara->data[CHAR_DATAPLACENUMBER]) {
            exists = true;
            // The scan goes on after the own row is found, since a later row may still carry the
            // same name.
            continue;
        }
        if (r.getText(NAMETEST_NAME) == name) {
            CONSOLE_yellow("%s:%d duplicate char name\n", kSrc, __LINE__);
            return false;
        }
    }
    // The loop also ends when fetching fails, so the error has to be tested before the result
    // counts as complete.
    if (!rows.error().empty()) {
        CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, rows.error().c_str());
        return false;
    }
    return true;
}

// A new character's registration number: the account's counter plus one, raised in tbl_user.
bool takeRegistNumber(SqlConn& conn, Chara* chara, const char* cdkey) {
    int32_t sequence = 0;
    if (!conn.exec("SELECT SequenceNumber FROM tbl_user WHERE CdKey=?", cdkey, sqlInto(sequence))) {
        CONSOLE_yellow("%s:%d err: getchar query %s\n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    // The query can succeed without finding a row. Without this test the sequence would stay 0 and
    // an account missing from tbl_user would be given number 1.
    if (!conn.gotData()) {
        CONSOLE_yellow("%s:%d err: getchar query \n", kSrc, __LINE__);
        return false;
    }
    const int32_t regNo = sequence + 1;
    chara->data[CHAR_REGISTNUMBER] = regNo;
    if (!conn.exec("UPDATE tbl_user SET SequenceNumber=? Where CdKey=?", regNo, cdkey)) {
        CONSOLE_yellow("%s:%d query err (%s)\n", kSrc, __LINE__, conn.lastError.c_str());
        CONSOLE_yellow("%s:%d err:update character \n", kSrc, __LINE__);
        return false;
    }
    return true;
}

// Builds the statement once. Columns that DB_isUnusedTitleColumn picks get a literal -1 and take
// no bind, so DB_characterRowBinds must supply values for the other columns only, in column order.
// Three columns a, b, c with b unused give "a, b, c" and "?,-1,?", hence two binds.
const std::string& replaceSql() {
    static const std::string sql = [] {
        std::string s = "REPLACE INTO tbl_character ( ";
        std::string values;
        const auto& columns = DB_characterColumns();
        for (size_t i = 0; i < columns.size(); ++i) {
            const std::string& c = columns[i];
            // SavePoint is also an SQL keyword, so it is quoted to be read as a column name.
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

// The tbl_character row.
bool saveCharacterRow(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    DbCharacterRow row;
    DB_characterRowFromChara(ctx.chara, row);
    std::vector<SqlBind> binds;
    DB_characterRowBinds(row, binds);
    if (!conn.execBinds(replaceSql().c_str(), binds.data(), binds.size())) {
        CONSOLE_yellow("%s:%d query err (%s)\n", kSrc, __LINE__, conn.lastError.c_str());
        CONSOLE_yellow("%s:%d err:update character \n", kSrc, __LINE__);
        return false;
    }
    // REPLACE counts the removed row as well as the inserted one, giving 1 for a new character and
    // 2 for an existing one, so the test is for less than 1 and not for exactly 1.
    if (conn.affectedRows < 1) {
        CONSOLE_yellow("%s:%d err:update character %s %lld %s\n", kSrc, __LINE__,
                       "REPLACE INTO tbl_character", static_cast<long long>(conn.affectedRows),
                       conn.lastError.c_str());
        return false;
    }
    return true;
}

// Empty slots get no row, and the slot number is stored with each skill. Skills in slots 0 and 2
// give two rows with slots 0 and 2, so the gap survives.
bool saveSkills(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    if (!conn.exec("DELETE FROM tbl_skill WHERE CdKey=? and RegistNumber=?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d err:delete skill(%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    const CharaPlayerExt* ext = CHAR_getPlayerExt(ctx.chara);
    int32_t slot = 0, id = 0, level = 0, exp = 0, seq = 0;
    std::vector<SqlBind> binds = columnBinds(DB_SKILL_COLUMNS);
    binds[DB_SKILLCOL_CDKEY] = inText(ctx.cdkey, sizeof ctx.cdkey);
    binds[DB_SKILLCOL_REGNO] = inInt(&ctx.regNo);
    binds[DB_SKILLCOL_SLOT] = inInt(&slot);
    binds[DB_SKILLCOL_ID] = inInt(&id);
    binds[DB_SKILLCOL_LEVEL] = inInt(&level);
    binds[DB_SKILLCOL_EXP] = inInt(&exp);
    binds[DB_SKILLCOL_SEQNO] = inInt(&seq);
    static const std::string sql = insertSql("tbl_skill", DB_skillColumns);
    SqlStatement stmt(conn, sql.c_str(), std::as_const(binds));
    const int n = CHAR_skillSlotNum();
    // The loop counter is itself the bound slot column. A separate loop variable would store the
    // same slot in each row.
    for (slot = 0; slot < n; ++slot) {
        const int32_t* s = ext->skills[slot];
        // An id of -1 marks an empty slot.
        if (s[0] == -1) continue;
        id = s[0];
        level = s[1];
        exp = s[2];
        // The sequence number is element 5; elements 3 and 4 are not written to this table.
        seq = s[5];
        if (!stmt.ok() || !conn.execStatement(stmt, false)) {
            CONSOLE_yellow("%s:%d err:INSERT INTO tbl_skill %d %s\n", kSrc, __LINE__, slot,
                           conn.lastError.c_str());
            return false;
        }
    }
    return true;
}

// Works like saveSkills: the old cards are deleted, then each card in use is inserted with its
// position, so unused positions leave gaps in the numbering.
bool saveAddressBook(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    if (!conn.exec("DELETE FROM tbl_addressbook WHERE CdKey=? and RegistNumber=?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d err:delete addressbook(%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    const CharaPlayerExt* ext = CHAR_getPlayerExt(ctx.chara);
    int32_t place = 0, level = 0, graphic = 0, seq = 0, toReg = 0, guild = 0, title = 0;
    char toCdkey[32] = {}, name[32] = {}, ownTitle[32] = {};
    std::vector<SqlBind> binds = columnBinds(DB_ADDRESSBOOK_COLUMNS);
    binds[DB_CARDCOL_CDKEY] = inText(ctx.cdkey, sizeof ctx.cdkey);
    binds[DB_CARDCOL_REGNO] = inInt(&ctx.regNo);
    binds[DB_CARDCOL_CARD] = inInt(&place);
    binds[DB_CARDCOL_LEVEL] = inInt(&level);
    binds[DB_CARDCOL_GRAPHIC] = inInt(&graphic);
    binds[DB_CARDCOL_REGISTSEQ] = inInt(&seq);
    binds[DB_CARDCOL_TOREGNO] = inInt(&toReg);
    binds[DB_CARDCOL_TOCDKEY] = inText(toCdkey, sizeof toCdkey);
    binds[DB_CARDCOL_CHARNAME] = inText(name, sizeof name);
    binds[DB_CARDCOL_OWNTITLE] = inText(ownTitle, sizeof ownTitle);
    binds[DB_CARDCOL_GUILD] = inInt(&guild);
    binds[DB_CARDCOL_GUILDTITLE] = inInt(&title);
    static const std::string sql = insertSql("tbl_addressbook", DB_addressBookColumns);
    SqlStatement stmt(conn, sql.c_str(), std::as_const(binds));
    // place is both loop counter and bound column, so it has to remain the variable that inInt was
    // given.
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
        // The three copies take all 32 bytes, so the last one is forced to zero and a text keeps
        // at most 31.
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

// Clears the character's own items and the pets' items together, as both live in tbl_item. It must
// run once, before either is written; run between the two, it would delete the own items just
// inserted.
bool deleteItemRows(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    if (!conn.exec("DELETE FROM tbl_item WHERE CdKey=? and RegistNumber=?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d err:delete item(%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    return true;
}

// The rows of one list of the character's own items. House items are written whoever owns them.
bool saveOwnItemList(SaveContext& ctx, const OwnItemList& list) {
    const bool house = list.group == DB_ITEMGROUP_HOUSE;
    for (int i = 0; i < list.count; ++i) {
        const int index = list.indexes[i];
        if (index < 0) continue;
        if (!ITEM_CHECKINDEX(kSrc, __LINE__, index)) {
            CONSOLE_yellow("%s:%d itemindex = %d\n", kSrc, __LINE__, index);
            continue;
        }
        const Chara* owner = ITEM_itemArray[index].part.owner;
        const char* name = CHAR_getChar(ctx.chara, CHAR_NAME);
        if (!house) {
            // A bag or pool item without an owner, or with another record as owner, is logged and
            // gets no row. The old rows are already deleted, so the item is then no longer stored
            // for this character.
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
        if (!ctx.items->write(index, i, list.group)) return false;
    }
    return true;
}

// The rows of the character's own items: bag, pool and house.
bool saveOwnItems(SaveContext& ctx) {
    for (const OwnItemList& list : ownItemLists(ctx.chara))
        if (!saveOwnItemList(ctx, list)) return false;
    return true;
}

// The tbl_pet rows of the three pet groups.
bool savePets(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    if (!conn.exec("DELETE FROM tbl_pet WHERE CdKey=? and RegistNumber=?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d err:delete pet(%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    PetRowBuffer row{};
    std::memcpy(row.cdkey, ctx.cdkey, sizeof row.cdkey);
    row.regNo = ctx.regNo;
    std::vector<SqlBind> binds = columnBinds(DB_PET_COLUMNS);
    for (int i = 0; i < DB_PETCOL_INTNUM; ++i) binds[DB_PETCOL_INTS + i] = inInt(&row.ints[i]);
    for (int i = 0; i < DB_PETCOL_TECHNUM; ++i) {
        binds[DB_PETCOL_TECHIDS + i] = inInt(&row.techIds[i]);
        binds[DB_PETCOL_TECHSEQS + i] = inInt(&row.techSeqs[i]);
    }
    for (int s = 0; s < DB_PETCOL_TEXTNUM; ++s) binds[DB_PETCOL_TEXTS + s] = inText(row.str[s], 32);
    binds[DB_PETCOL_GROUP] = inInt(&row.group);
    binds[DB_PETCOL_CDKEY] = inText(row.cdkey, 32);
    binds[DB_PETCOL_REGNO] = inInt(&row.regNo);
    binds[DB_PETCOL_PLACE] = inInt(&row.place);
    binds[DB_PETCOL_FLG] = inInt(&row.flags);
    binds[DB_PETCOL_MAXWEIGHT] = inInt(&row.maxWeight);
    binds[DB_PETCOL_UUID] = inText(row.uuid, 64);
    for (int a = 0; a < DB_PETCOL_ALLOCNUM; ++a) binds[DB_PETCOL_ALLOC + a] = inInt(&row.alloc[a]);
    static const std::string sql = insertSql("tbl_pet", DB_petColumns);
    SqlStatement stmt(conn, sql.c_str(), std::as_const(binds));
    for (const DbPetGroup& g : DB_petGroups(CHAR_getPlayerExt(ctx.chara))) {
        for (int k = 0; k < g.count; ++k) {
            const Chara* pet = g.pets[k];
            if (!pet) continue;
            // Copies a run of consecutive data slots starting at CHAR_COMMON_FIRST, so the order
            // of the int columns is tied to the order of those slots.
            std::memcpy(row.ints, &pet->data[CHAR_COMMON_FIRST], sizeof row.ints);
            const CharaPetSkills* sk = CHAR_getPetSkills(pet);
            if (sk) {
                // The copy size is taken from the source array, so the tech arrays in
                // CharaPetSkills must not be larger than those of the row buffer.
                std::memcpy(row.techIds, sk->techId, sizeof sk->techId);
                std::memcpy(row.techSeqs, sk->techSeqNo, sizeof sk->techSeqNo);
                std::memcpy(row.uuid, sk->uuid, sizeof row.uuid);
            } else {
                // A pet without skill data gets -1 in the tech columns and an empty uuid, which
                // also clears what the previous pet left in the buffer.
                for (int32_t& v : row.techIds) v = -1;
                for (int32_t& v : row.techSeqs) v = -1;
                row.uuid[0] = '\0';
            }
            row.uuid[63] = '\0';
            for (int s = 0; s < DB_PETCOL_TEXTNUM; ++s) {
                // s is both the text column and the index given to CHAR_getChar, so the text
                // columns must match the character's first texts in order.
                std::memcpy(row.str[s], CHAR_getChar(pet, s), 32);
                row.str[s][31] = '\0';
            }
            row.group = g.group;
            // The position in the group is stored, not a running count, so an empty position
            // before a pet does not shift its place.
            row.place = k;
            row.flags = pet->data[CHAR_FLG];
            row.maxWeight = pet->data[CHAR_PET_MAXWEIGHT];
            for (int a = 0; a < DB_PETCOL_ALLOCNUM; ++a) row.alloc[a] = pet->data[CHAR_PET_ALLOC + a];
            if (!stmt.ok() || !conn.execStatement(stmt, false)) {
                CONSOLE_yellow("%s:%d err:insert pet (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
                return false;
            }
        }
    }
    return true;
}

// The items of one pet group with the pet-item checks.
bool savePetItemList(SaveContext& ctx, const DbPetGroup& g) {
    for (int k = 0; k < g.count; ++k) {
        Chara* pet = g.pets[k];
        if (!pet) continue;
        for (int i = 0; i < DB_PETITEM_SLOTS; ++i) {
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
            // Packs group, pet and slot into one number. If the stride were 20, slot 3 of pet 2
            // would get itemBase + 43. The stride must not be smaller than DB_PETITEM_SLOTS, or
            // places of neighbouring pets would overlap.
            const int place = g.itemBase + DB_PETITEM_STRIDE * k + i;
            if (!ctx.items->write(index, place, DB_petItemGroup(g.itemBase))) return false;
        }
    }
    return true;
}

// The item rows of the items the pets hold: carried, pool and house pets.
bool savePetItems(SaveContext& ctx) {
    for (const DbPetGroup& g : DB_petGroups(CHAR_getPlayerExt(ctx.chara)))
        if (!savePetItemList(ctx, g)) return false;
    return true;
}

// CHARA_saveCharaExt: the hook_charaExt rows, after both the character's and its pets' old extension
// rows are gone. A dummy character keeps its old rows.
bool saveCharaExt(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    // Leaves before the deletes, which is what keeps a dummy character's stored rows.
    if (CHAR_getPlayerExt(ctx.chara)->dummy) return true;
    if (!conn.exec("delete from hook_charaExt where cdkey = ? and regNo = ?", ctx.cdkey, ctx.regNo) ||
        !conn.exec("delete from hook_petExt where cdkey = ? and regNo = ?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                       conn.lastError.c_str());
        return false;
    }
    ExtRowWriter charaExt(conn,
                          "insert into hook_charaExt (cdKey, regNo, sKey, val, valType) values (?,?,?,?,?);",
                          ctx.cdkey, ctx.regNo, false);
    if (!charaExt.write(CHAR_getExtData(ctx.chara), 0)) {
        CONSOLE_yellow("%s:%d [DB] save CharaExt failed. %s", kSrc, __LINE__,
                       conn.lastError.empty() ? "unkown exception" : conn.lastError.c_str());
        return false;
    }
    return true;
}

// The extension rows of the items of one list; entry n gets slot base + n.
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

// CHARA_saveAllItemExt: the hook_itemExt rows of the character's own items and of its pets' items.
bool saveItemExt(SaveContext& ctx) {
    SqlConn& conn = ctx.conn;
    if (!conn.exec("delete from hook_itemExt where cdKey = ? and regNo = ?", ctx.cdkey, ctx.regNo)) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                       conn.lastError.c_str());
        return false;
    }
    ExtRowWriter itemExt(
        conn, "insert into hook_itemExt (cdKey, regNo, slot, sKey, val, valType) values (?,?,?,?,?,?)",
        ctx.cdkey, ctx.regNo, true);
    bool ok = true;
    // Once ok is false, the test keeps the remaining lists from being written, so the first
    // failure stops the inserts.
    for (const OwnItemList& list : ownItemLists(ctx.chara))
        ok = ok && saveItemExtList(itemExt, list.indexes, list.count, list.extSlotBase);
    for (const DbPetGroup& g : DB_petGroups(CHAR_getPlayerExt(ctx.chara)))
        for (int k = 0; ok && k < g.count; ++k)
            if (g.pets[k])
                ok = saveItemExtList(itemExt, &g.pets[k]->data[CHAR_ITEMINDEX], DB_PETITEM_SLOTS,
                                     g.itemBase + DB_PETITEM_STRIDE * k);
    if (!ok) {
        CONSOLE_yellow("%s:%d query error: %s %s\n", kSrc, __LINE__, conn.lastError.c_str(),
                       conn.lastError.c_str());
        return false;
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

// The hook_petExt rows of every pet. A house pet names no owner, so it is given the character for
// the call.
bool savePetExtRows(SaveContext& ctx) {
    ExtRowWriter petExt(
        ctx.conn, "insert into hook_petExt (cdKey, regNo, slot, sKey, val, valType) values (?,?,?,?,?,?);",
        ctx.cdkey, ctx.regNo, true);
    for (const DbPetGroup& g : DB_petGroups(CHAR_getPlayerExt(ctx.chara))) {
        for (int k = 0; k < g.count; ++k) {
            Chara* pet = g.pets[k];
            const int slot = g.extSlotBase + k;
            if (g.group != DB_PETGROUP_HOUSE) {
                if (!savePetExt(petExt, pet, slot)) return false;
                continue;
            }
            if (!pet) continue;
            // Lets savePetExt find the dummy flag of the character. Without an owner that test
            // would be passed over, and a dummy's house pets would be inserted again beside the
            // old rows that saveCharaExt kept.
            CHAR_setPtr(pet, CHAR_PET_OWNER_PTR, ctx.chara);
            const bool ok = savePetExt(petExt, pet, slot);
            // Cleared before the result is tested, so a failed write does not leave the house pet
            // pointing at the character.
            CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, nullptr);
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

// Wraps DB_saveCharacterWith for callers that have no guild copy of their own. The copy is
// released whether or not the save succeeded.
int DB_saveCharacter(Chara* chara) {
    // Called on the main loop (shutdown): the guild copy is taken here.
    GuildSaveCopy* guildCopy = GUILD_DB_makeSaveCopy(chara);
    const int saved = DB_saveCharacterWith(chara, guildCopy);
    GUILD_DB_freeSaveCopy(guildCopy);
    return saved;
}

// Returns 1 only after the commit went through, and 0 for a character without its player parts, a
// missing session or a failed step. Returns between opening the transaction and the commit give up
// what was written.
int DB_saveCharacterWith(Chara* chara, const GuildSaveCopy* guildCopy) {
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
    bool exists = false;
    // Done before the transaction is opened, so a refused name ends the save without one.
    if (!checkNameAndPlace(conn, chara, cdkey, name, exists)) return 0;
    SqlTransaction trans(conn);
    if (!exists && !takeRegistNumber(conn, chara, cdkey)) return 0;
    // Set before saveCharacterRow builds its row from the character, so the stored row can carry
    // the time of this save.
    chara->data[CHAR_LASTSAVETIME] = static_cast<int32_t>(NowTime.sec);

    // Reads the number after takeRegistNumber has put it into the character; built earlier, the
    // context would key a new character's rows with the old value.
    SaveContext ctx{conn, chara, {}, chara->data[CHAR_REGISTNUMBER], nullptr};
    std::memcpy(ctx.cdkey, cdkey, sizeof cdkey);
    if (!saveCharacterRow(ctx) || !GUILD_DB_saveForCharacter(guildCopy) || !saveSkills(ctx) ||
        !saveAddressBook(ctx))
        return 0;
    if (!deleteItemRows(ctx)) return 0;
    // Lives until the function returns, which covers both users of ctx.items.
    ItemRowWriter items(conn, cdkey, ctx.regNo);
    ctx.items = &items;
    if (!saveOwnItems(ctx) || !savePets(ctx) || !savePetItems(ctx)) return 0;
    // Everything written so far is rolled back for a record that is no player.
    if (chara->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    if (!saveCharaExt(ctx) || !saveItemExt(ctx) || !savePetExtRows(ctx)) return 0;
    if (!trans.commit()) return 0;
    // Joined to an outer transaction, the save is written only when that one commits.
    if (trans.owner()) GUILD_DB_boxSaveCommitted(guildCopy);
    return 1;
}
