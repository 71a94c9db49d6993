// Technique options in battle: the numbers of the technique a fighter's command names, read from
// the technique's option text, passed through the option hook (passive bonuses and TechOptionEvent)
// and defaulted where the action code needs a neutral value; and the side barrier's scope.

#include "battle/battle_techopt.h"

#include <cstring>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_record.h"
#include "battle/battle_roll.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "core/random.h"
#include "lua/lua_item_events.h"
#include "skill/tech.h"

namespace {

using battle_fighter::kindOf;
using battle_fighter::validChara;

constexpr int kKeyLength = 3;  // two capital letters and a colon
constexpr int kKindGuildMonster = 70;

// The technique row of the fighter's command, -1 when it names none.
int techRowOf(const Chara* c) {
    const int id = CHAR_getInt(c, CHAR_BATTLECOM3);
    if (id < 0) return -1;
    return TECH_getTechIndex(id);
}

const char* optionText(int row) {
    if (row < 0) return "";
    const char* text = TECH_getOptionString(row);
    return text ? text : "";
}

int scaled(Chara* c, int row, const char* key, int value) {
    return NPC_Lua_NL_TechOptionCallBack(c, row, key, value);
}

// The plain getters: the scaled number, or 1 for everything that gives none.
int plainOption(Chara* c, const char* key) {
    if (!validChara(c)) return 1;
    const int row = techRowOf(c);
    if (row < 0) return 1;
    int value = 0;
    if (BATTLE_readTechOption(optionText(row), key, &value) != TechOptionRead::Number) return 1;
    return scaled(c, row, key, value);
}

bool isBlocked0(int skillId) {
    return skillId == 4 || (skillId >= 23 && skillId <= 30) || skillId == 95 || skillId == 1011;
}

Chara* riderOf(const Chara* pet) {
    Chara* rider = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    return validChara(rider) ? rider : nullptr;
}

}  // namespace

TechOptionRead BATTLE_readTechOption(const char* text, const char* key, int* value) {
    if (!text || !key || key[0] == '\0') return TechOptionRead::Absent;
    const char* at = std::strstr(text, key);
    if (!at) return TechOptionRead::Absent;
    // The number sits right after a two-letter key and its colon, whatever the caller passed; a match
    // at the text's very end has nothing after it.
    const char* p = at;
    for (int i = 0; i < kKeyLength && *p; ++i) ++p;
    const char* start = p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return TechOptionRead::NoNumber;
    *value = TECH_toInt32(start);
    return TechOptionRead::Number;
}

int BATTLE_techRowOption(Chara* chara, int row, const char* key, int absent, bool* found, int unreadable) {
    int value = 0;
    const TechOptionRead r = BATTLE_readTechOption(optionText(row), key, &value);
    if (found) *found = r != TechOptionRead::Absent;
    if (r == TechOptionRead::Absent) return absent;
    if (r == TechOptionRead::NoNumber) value = unreadable;
    return NPC_Lua_NL_TechOptionCallBack(chara, row, key, value);
}

int BATTLE_getTechOptionInt(Chara* chara, const char* key) {
    return plainOption(chara, key);
}

int BATTLE_getTechOptionSR(Chara* chara) {
    return plainOption(chara, "SR:");
}

int BATTLE_getTechOptionDD(Chara* chara) {
    if (!validChara(chara)) return -1;
    if (CHAR_getInt(chara, CHAR_BATTLECOM1) == BATTLE_COM_ITEM || CHAR_getInt(chara, CHAR_BATTLECOM3) < 0)
        return -1;
    const int row = techRowOf(chara);
    if (row < 0) return 0;
    int value = 0;
    if (BATTLE_readTechOption(optionText(row), "DD:", &value) != TechOptionRead::Number) return 0;
    return scaled(chara, row, "DD:", value);
}

int BATTLE_getTechOptionRSRE(Chara* chara) {
    if (!validChara(chara)) return -1;
    if (CHAR_getInt(chara, CHAR_BATTLECOM1) == BATTLE_COM_ITEM || CHAR_getInt(chara, CHAR_BATTLECOM3) < 0)
        return -1;
    const int row = techRowOf(chara);
    if (row < 0) return 0;
    const char* text = optionText(row);
    int rs = 0;
    int value = 0;
    const TechOptionRead s = BATTLE_readTechOption(text, "RS:", &value);
    if (s != TechOptionRead::Absent) rs = scaled(chara, row, "RS:", s == TechOptionRead::Number ? value : 0);
    const TechOptionRead e = BATTLE_readTechOption(text, "RE:", &value);
    if (e == TechOptionRead::Absent) return rs;
    const int re = scaled(chara, row, "RE:", e == TechOptionRead::Number ? value : rs);
    return UTIL_random(rs, re);
}

int BATTLE_getTechOptionAM(Chara* chara) {
    if (!validChara(chara)) return 1;
    const int row = techRowOf(chara);
    if (row < 0) return 1;
    const char* text = optionText(row);
    int value = 0;
    int low = 1;
    int fallback = 0;  // what "AM:" without a number stands for
    const TechOptionRead n = BATTLE_readTechOption(text, "AN:", &value);
    if (n != TechOptionRead::Absent) {
        low = scaled(chara, row, "AN:", n == TechOptionRead::Number ? value : 0);
        fallback = low;
    }
    const TechOptionRead m = BATTLE_readTechOption(text, "AM:", &value);
    if (m == TechOptionRead::Absent) return low;
    const int high = scaled(chara, row, "AM:", m == TechOptionRead::Number ? value : fallback);
    return UTIL_random(low, high);
}

int BATTLE_sideTechApplies(int battle, int actorEntry, int targetEntry) {
    Chara* actor = BATTLE_getEntryChara(battle, actorEntry);
    if (!validChara(actor) || kindOf(actor) == CHAR_TYPEENEMY) return 0;
    Chara* target = BATTLE_getEntryChara(battle, targetEntry);
    if (!validChara(target)) return 0;
    const int side = CHAR_getInt(target, CHAR_BATTLESIDE);
    if (side != 0 && side != 1) return 0;
    BattleRecord* record = BATTLE_getRecord(battle);
    if (!record) return 0;
    BattleSide& s = record->side[side];
    if (s.sideTechId == 0) return 0;
    if (s.sideTechTurns <= 0) {
        // A barrier that ran out is gone the first time anyone asks, countdown or not.
        s.sideTechId = 0;
        return 0;
    }
    int scope = 0;
    const TechOptionRead r =
        BATTLE_readTechOption(optionText(TECH_getTechIndex(s.sideTechId)), "AR:", &scope);
    if (r == TechOptionRead::Absent) return 0;
    if (r == TechOptionRead::NoNumber) scope = 0;
    switch (scope) {
        case 0:
            return isBlocked0(TECH_getInt(techRowOf(actor), TECH_SKILLID)) ? 1 : 0;
        case 1:
            return kindOf(actor) != CHAR_TYPEPLAYER || CHAR_getInt(actor, CHAR_REBIRTHFLAG) == 0 ? 1 : 0;
        case 2:
            return kindOf(actor) == CHAR_TYPEPET && riderOf(actor) ? 0 : 1;
        case 3:
            return kindOf(actor) == kKindGuildMonster ? 0 : 1;
        default:
            return 0;
    }
}
