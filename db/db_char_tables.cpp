// Column lists and placeholder lists of the character's side tables, joined into statement text.

#include "db/db_char_tables.h"

#include "char/char_base.h"
#include "char/char_keys.h"
#include "item/item.h"

// The load and the save move these record fields to and from the columns in list order.
static_assert(DB_PETCOL_INTNUM == CHAR_COMMON_NUM + CHAR_PET_NUM);
static_assert(DB_ITEMCOL_INTNUM == ITEMSET_MONSTERATTRIB && DB_ITEMCOL_TEXTNUM == ITEM_DATACHARNUM);
static_assert(DB_PETCOL_TECHNUM == sizeof(CharaPetSkills::techId) / sizeof(int32_t));

std::string DB_joinColumns(std::span<const std::string_view> columns) {
    std::string text;
    for (const std::string_view column : columns) {
        if (!text.empty()) text += ',';
        text += column;
    }
    return text;
}

std::string DB_placeholders(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
    return text;
}

std::array<DbPetGroup, 3> DB_petGroups(CharaPlayerExt* ext) {
    return {{{ext->pets, CHAR_MAXPETHAVE, DB_PETGROUP_CARRIED, DB_PETITEM_CARRIED_BASE, 0},
             {ext->poolPets, CHAR_poolPetNum(), DB_PETGROUP_POOL, DB_PETITEM_POOL_BASE, DB_PETEXT_POOL_BASE},
             {ext->housePets, CHAR_MAXHOUSEPETHAVE, DB_PETGROUP_HOUSE, DB_PETITEM_HOUSE_BASE,
              DB_PETEXT_HOUSE_BASE}}};
}
