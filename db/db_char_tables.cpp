// Column lists and placeholder lists of the character's side tables, joined into statement text.

#include "db/db_char_tables.h"

#include "char/char_base.h"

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
