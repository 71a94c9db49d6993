// The tbl_character column order and the mapping of each column to its character field.

#include "db/db_char_columns.h"

#include <cstring>

#include "char/char_base.h"
#include "char/char_keys.h"
#include "orm/sql_conn.h"

// The integer columns are the common slots and then the player slots.
static_assert(DB_COL_NAME == CHAR_COMMON_NUM + CHAR_PLAYER_NUM, "one integer column per saved slot");

// Fixes one order for the 431 tbl_character columns and moves a player's fields to and from that
// order. On a save, the character is copied into a flat row, and bind entries then point into that
// row. On a load, the select list asks for the columns in the same order and the result row is
// unpacked by position. Names and DB_COL_ positions are kept separately, so a column added,
// dropped or moved must change in the name list, the constants and both copy directions together.
const std::vector<std::string>& DB_characterColumns() {
    // Built once on first use; C++ makes this initialisation thread-safe, so database threads can
    // share the list.
    static const std::vector<std::string> columns = [] {
        std::vector<std::string> c;
        for (const CharSaveKey& k : CHAR_commonSaveKeys) c.emplace_back(k.column);
        for (const CharSaveKey& k : CHAR_playerSaveKeys) c.emplace_back(k.column);
        c.emplace_back("Name");
        c.emplace_back("OwnTitle");
        c.emplace_back("CdKey");
        c.emplace_back("DataFlg1");
        for (int i = 1; i <= 5; ++i) c.push_back("PetSeqNo" + std::to_string(i));
        // Id and maker alternate: Title1 is column 272, TitleMakeId1 is 273, and TitleMakeId24
        // ends the run at 319.
        for (int i = 1; i <= 24; ++i) {
            c.push_back("Title" + std::to_string(i));
            c.push_back("TitleMakeId" + std::to_string(i));
        }
        for (const char* n : {"guildID", "titleID", "sequence", "closenessMonster0", "closenessMonster1",
                              "closenessMonster2", "sortType"})
            c.emplace_back(n);
        for (int i = 1; i <= 16; ++i) c.push_back("globalFlag" + std::to_string(i));
        // These 40 pairs fill 343 to 422. Titles 25 to 48 end at 390; the rest are the unused
        // columns, named here so that globalFlagT1 lands on 423.
        for (int i = 25; i <= 64; ++i) {
            c.push_back("Title" + std::to_string(i));
            c.push_back("TitleMakeId" + std::to_string(i));
        }
        for (int i = 1; i <= 8; ++i) c.push_back("globalFlagT" + std::to_string(i));
        return c;
    }();
    return columns;
}

// True for 391 to 422, the 32 columns of titles 49 to 64.
bool DB_isUnusedTitleColumn(int column) {
    return column >= DB_COL_UNUSED && column < DB_COL_GFLAGST;
}

// The unused title columns stay in the list, because the unpacking reads by position and leaving
// them out would shift globalFlagT1 to 391.
const std::string& DB_characterSelectList() {
    static const std::string list = [] {
        std::string s;
        const auto& c = DB_characterColumns();
        for (size_t i = 0; i < c.size(); ++i) {
            s += c[i] == "SavePoint" ? "`SavePoint`" : c[i];
            if (i + 1 < c.size()) s += ",";
        }
        return s;
    }();
    return list;
}

void DB_characterRowFromChara(const Chara* chara, DbCharacterRow& row) {
    std::memset(&row, 0, sizeof row);
    // One block copy of 263 integers, which relies on the common and player slots lying next to
    // each other in data, in save key order.
    std::memcpy(row.v, &chara->data[CHAR_COMMON_FIRST], sizeof(int32_t) * DB_COL_NAME);
    std::memcpy(row.name, CHAR_getChar(chara, CHAR_NAME), 32);
    std::memcpy(row.ownTitle, CHAR_getChar(chara, CHAR_OWNTITLE), 32);
    std::memcpy(row.cdkey, CHAR_getChar(chara, CHAR_CDKEY), 32);
    // Ends each text at byte 31, so a field that fills all 32 bytes loses its last one.
    row.name[31] = row.ownTitle[31] = row.cdkey[31] = '\0';
    row.v[DB_COL_DATAFLG1] = chara->data[CHAR_FLG];
    const CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    const CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    for (int i = 0; i < 5; ++i) row.v[DB_COL_PETSEQ + i] = ext->petSeqNo[i];
    for (int i = 0; i < 24; ++i) {
        row.v[DB_COL_TITLES1 + 2 * i] = ext->titles[i];
        row.v[DB_COL_TITLES1 + 2 * i + 1] = ext->titleMakers[i];
        // Second half of the titles: index 24 goes to columns 343 and 344, index 47 to 389 and
        // 390.
        row.v[DB_COL_TITLES25 + 2 * i] = ext->titles[24 + i];
        row.v[DB_COL_TITLES25 + 2 * i + 1] = ext->titleMakers[24 + i];
    }
    for (int i = 0; i < CHAR_AUX_NUM; ++i) row.v[DB_COL_AUX + i] = aux->data[i];
    for (int i = 0; i < 16; ++i) row.v[DB_COL_GFLAGS + i] = ext->globalFlags[i];
    for (int i = DB_COL_UNUSED; i < DB_COL_GFLAGST; ++i) row.v[i] = -1;
    for (int i = 0; i < 8; ++i) row.v[DB_COL_GFLAGST + i] = ext->globalFlagsT[i];
}

// Gives 431 - 32 = 399 entries that hold pointers into row, not copies, so row must stay alive and
// unmoved while they are in use.
void DB_characterRowBinds(DbCharacterRow& row, std::vector<SqlBind>& binds) {
    binds.clear();
    binds.reserve(DB_CHARACTER_COLUMNS);
    for (int i = 0; i < DB_CHARACTER_COLUMNS; ++i) {
        // Skipped columns get no entry, so the statement must have no placeholder for them; one
        // extra or missing would shift the later values.
        if (DB_isUnusedTitleColumn(i)) continue;
        if (i == DB_COL_NAME)
            binds.push_back({SqlBindKind::CharArray, false, row.name, sizeof row.name});
        else if (i == DB_COL_OWNTITLE)
            binds.push_back({SqlBindKind::CharArray, false, row.ownTitle, sizeof row.ownTitle});
        else if (i == DB_COL_CDKEY)
            binds.push_back({SqlBindKind::CharArray, false, row.cdkey, sizeof row.cdkey});
        else
            binds.push_back({SqlBindKind::Int32, false, &row.v[i], 0});
    }
}

// The row width is not checked here: the caller compares it with 431 first. The character must
// already be initialised as a player, since some fields keep their defaults.
void DB_characterRowToChara(const SqlRow& row, Chara* chara) {
    for (int i = 0; i < DB_COL_NAME; ++i)
        chara->data[CHAR_COMMON_FIRST + i] = row.isNull(i) ? 0 : row.getInt(i);
    row.copyText(DB_COL_NAME, CHAR_getChar(chara, CHAR_NAME), 32);
    row.copyText(DB_COL_OWNTITLE, CHAR_getChar(chara, CHAR_OWNTITLE), 32);
    row.copyText(DB_COL_CDKEY, CHAR_getChar(chara, CHAR_CDKEY), 32);
    chara->data[CHAR_FLG] = row.getInt(DB_COL_DATAFLG1);
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    for (int i = 0; i < 5; ++i) {
        if (row.isNull(DB_COL_PETSEQ + i)) continue;
        const int v = row.getInt(DB_COL_PETSEQ + i);
        // -1 marks an unset order and leaves the default, as NULL does above.
        if (v != -1) ext->petSeqNo[i] = v;
    }
    // Takes the column of the id and reads the maker from the next one; an id of -1 leaves both
    // fields untouched.
    auto title = [&](int column, int index) {
        const int id = row.getInt(column);
        if (id == -1) return;
        ext->titles[index] = id;
        ext->titleMakers[index] = row.getInt(column + 1);
    };
    for (int i = 0; i < 24; ++i) {
        title(DB_COL_TITLES1 + 2 * i, i);
        title(DB_COL_TITLES25 + 2 * i, 24 + i);
    }
    for (int i = 0; i < CHAR_AUX_NUM; ++i) aux->data[i] = row.getInt(DB_COL_AUX + i);
    for (int i = 0; i < 16; ++i) ext->globalFlags[i] = row.getInt(DB_COL_GFLAGS + i);
    // Starts at 423, passing over the unused title columns, which are selected but not read back.
    for (int i = 0; i < 8; ++i) ext->globalFlagsT[i] = row.getInt(DB_COL_GFLAGST + i);
}
