// The Char functions of skills, experience and fever time: giving, taking and tuning a character's
// skill slots, the experience a level needs, and switching the stored fever time on and off.

#include "lua/lua_char_skills.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_skill_send.h"
#include "char/char_tech.h"
#include "lua/lua_char_api.h"
#include "lua/lua_guard.h"
#include "skill/skill_services.h"

namespace {

constexpr int kWrongType = -2;
constexpr int kNoCharacter = -3;
constexpr int kOutside = -4;  // a slot off range or an unknown skill id
constexpr int kNotPositive = -5;
constexpr int kNone = -1;
// Technique cells of a pet or an enemy.
constexpr int kPetSkillSlots = 10;
// The first technique entry of a player's skill slot (after id, level, experience, two work values and
// the sequence number).
constexpr int kFirstTechEntry = 6;

// The optional `send` argument: 1 when absent or not a number.
int sendArg(lua_State* L, int arg) {
    if (lua_gettop(L) < arg || lua_isnil(L, arg)) return 1;
    return LUA_int32ArgOr(L, arg, 1);
}

bool inSkillRange(const Chara* c, int slot) {
    return slot >= 0 && slot < c->data[CHAR_HAVESKILLLIMIT];
}

// The slots that hold skills: those the character may use that its record also has (a player's skill
// slots, the technique cells of a pet or an enemy); none for other kinds, whose records hold no skills.
// `toWrite`: only slots a skill can be written into, which leaves out an enemy's cells.
int usableSkillSlots(Chara* c, bool toWrite) {
    const int limit = c->data[CHAR_HAVESKILLLIMIT];
    const int kind = c->data[CHAR_WHICHTYPE];
    if (kind == CHAR_TYPEPLAYER && CHAR_getPlayerExt(c)) return std::min(limit, CHAR_skillSlotNum());
    const bool cells = kind == CHAR_TYPEPET || (!toWrite && kind == CHAR_TYPEENEMY);
    if (cells && CHAR_getPetSkills(c)) return std::min(limit, kPetSkillSlots);
    return 0;
}

// The first slot holding the skill id (-1 for an empty one), or -1.
int findSkill(Chara* c, int skillId, bool toWrite) {
    const int n = usableSkillSlots(c, toWrite);
    for (int s = 0; s < n; ++s)
        if (CHAR_getSkillId(__FILE__, __LINE__, c, s) == skillId) return s;
    return -1;
}

// Tells the client the slot and derives the techniques again.
void refreshSkill(Chara* c, int slot, int send) {
    CHAR_sendSkillDataOne(c, slot);
    CHAR_renewTech3(c, send);
}

using SkillGetter = int (*)(const char*, int, Chara*, int);

// (index, slot) -> the slot's value; -1 for a slot whose id is no known skill when `knownOnly`.
int readSlot(lua_State* L, SkillGetter get, bool knownOnly) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, kWrongType, kNoCharacter, LUA_checkInt32Arg);
    if (!c) return 1;
    const int slot = v[1];
    if (!inSkillRange(c, slot)) return LUA_pushCode(L, kOutside);
    if (knownOnly && SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, c, slot)) < 0)
        return LUA_pushCode(L, kNone);
    return LUA_pushDone(L, get(__FILE__, __LINE__, c, slot));
}

// How one of the slot setters writes.
struct SlotSetter {
    int (*set)(const char*, int, Chara*, int, int);
    bool positiveOnly;  // a value of 0 or below is refused with -5
    bool petsToo;       // a pet's technique cells take it as well
};

constexpr SlotSetter kSetLevel = {CHAR_setSkillLevel, true, false};
constexpr SlotSetter kSetExp = {CHAR_setSkillExp, true, false};
constexpr SlotSetter kSetSeqNo = {CHAR_setSkillSeqNo, false, true};

// Whether the setter will write the slot: an occupied slot of a kind whose record it writes.
bool setterWrites(Chara* c, int slot, const SlotSetter& how) {
    const int kind = c->data[CHAR_WHICHTYPE];
    if (kind != CHAR_TYPEPLAYER && !(how.petsToo && kind == CHAR_TYPEPET)) return false;
    return CHAR_getSkillId(__FILE__, __LINE__, c, slot) != -1;
}

// (index, slot, value[, send]) -> the value when it was written (the slot sent), -1 when nothing was.
int writeSlot(lua_State* L, const SlotSetter& how) {
    int32_t v[3];
    Chara* c = LUA_CHAR_CALL(L, 3, 4, 3, v, kWrongType, kNoCharacter, LUA_checkInt32Arg);
    if (!c) return 1;
    const int slot = v[1];
    const int value = v[2];
    if (!inSkillRange(c, slot)) return LUA_pushCode(L, kOutside);
    if (how.positiveOnly && value <= 0) return LUA_pushCode(L, kNotPositive);
    if (!setterWrites(c, slot, how)) return LUA_pushCode(L, kNone);
    how.set(__FILE__, __LINE__, c, slot, value);
    refreshSkill(c, slot, sendArg(L, 4));
    return LUA_pushDone(L, value);
}

// A player's skill slot made empty: no skill, level and experience 0, no techniques. The work values
// and the sequence number stay.
void emptySkillSlot(Chara* c, int slot) {
    int32_t* s = CHAR_getPlayerExt(c)->skills[slot];
    s[1] = 0;
    s[2] = 0;
    std::fill(s + kFirstTechEntry, s + CHAR_SKILLSLOTINTS, -1);
    CHAR_setSkillId(__FILE__, __LINE__, c, slot, -1);
}

using FeverAction = int (*)(Chara*);

// (index) -> the fever action's answer.
int feverCall(lua_State* L, FeverAction act) {
    int32_t v[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, v, kWrongType, kNoCharacter, LUA_checkInt32Arg);
    if (!c) return 1;
    return LUA_pushDone(L, act(c));
}

}  // namespace

// (level) -> the experience that level needs
int LUA_charGetLevelExp(lua_State* L) {
    LUA_checkArgCount(L, 1);
    int32_t level = 0;
    if (!LUA_checkInt32Arg(L, 1, &level)) return LUA_pushCode(L, kWrongType);
    if (level <= 0) return LUA_pushCode(L, kNone);
    return LUA_pushDone(L, CHAR_getLevelExp(level));
}

// (index) -> the experience the character's next level needs
int LUA_charLevelExp(lua_State* L) {
    int32_t v[1];
    Chara* c = LUA_CHAR_CALL(L, 1, 1, 1, v, kWrongType, kNoCharacter, LUA_checkInt32Arg);
    if (!c) return 1;
    const int level = c->data[CHAR_LV];
    if (level == -1) return LUA_pushCode(L, kNone);
    // The level above the highest int is as far out of reach as the highest int itself.
    const int next = static_cast<int>(std::min<int64_t>(int64_t{level} + 1, INT_MAX));
    return LUA_pushDone(L, CHAR_getLevelExp(next));
}

// (index, skillId[, exp[, send]]) -> the slot that received the skill
int LUA_charAddSkill(lua_State* L) {
    const int count = lua_gettop(L);
    int32_t v[3];
    // The experience is tested (and written) only when it is the last argument.
    Chara* c = LUA_CHAR_CALL(L, 2, 4, count == 3 ? 3 : 2, v, kWrongType, kNoCharacter, LUA_checkInt32Arg);
    if (!c) return 1;
    const int skillId = v[1];
    if (SKILL_getSkillIndex(skillId) < 0) return LUA_pushCode(L, kOutside);
    const int slot = findSkill(c, -1, true);
    if (slot < 0) return LUA_pushCode(L, kNone);
    CHAR_setSkillId(__FILE__, __LINE__, c, slot, skillId);
    CHAR_addSkill(__FILE__, __LINE__, c, slot);
    if (count == 3) CHAR_setSkillExp(__FILE__, __LINE__, c, slot, v[2]);
    refreshSkill(c, slot, sendArg(L, 4));
    return LUA_pushDone(L, slot);
}

// (index, skillId[, send]) -> the slot that held the skill
int LUA_charDelSkill(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 3, 2, v, kWrongType, kNoCharacter, LUA_checkInt32Arg);
    if (!c) return 1;
    // Only a player's skill slots hold skills by their ids.
    if (c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || !CHAR_getPlayerExt(c))
        return LUA_pushCode(L, kNoCharacter);
    const int skillId = v[1];
    if (SKILL_getSkillIndex(skillId) < 0) return LUA_pushCode(L, kOutside);
    const int slot = findSkill(c, skillId, true);
    if (slot < 0) return LUA_pushCode(L, kNone);
    emptySkillSlot(c, slot);
    refreshSkill(c, slot, sendArg(L, 3));
    return LUA_pushDone(L, slot);
}

// (index, slot) -> the slot's level
int LUA_charGetSkillLevel(lua_State* L) {
    return readSlot(L, CHAR_getSkillLevel, true);
}

// (index, skillId) -> the first slot holding the skill
int LUA_charHaveSkill(lua_State* L) {
    int32_t v[2];
    Chara* c = LUA_CHAR_CALL(L, 2, 2, 2, v, kWrongType, kNoCharacter, LUA_checkInt32Arg);
    if (!c) return 1;
    if (SKILL_getSkillIndex(v[1]) < 0) return LUA_pushCode(L, kOutside);
    const int slot = findSkill(c, v[1], false);
    if (slot < 0) return LUA_pushCode(L, kNone);
    return LUA_pushDone(L, slot);
}

// (index, slot) -> the skill id in the slot, -1 for an empty one
int LUA_charGetSkillID(lua_State* L) {
    return readSlot(L, CHAR_getSkillId, false);
}

// (index, slot) -> the slot's experience
int LUA_charGetSkillExp(lua_State* L) {
    return readSlot(L, CHAR_getSkillExp, true);
}

// (index, slot, level[, send]) -> the level given
int LUA_charSetSkillLevel(lua_State* L) {
    return writeSlot(L, kSetLevel);
}

// (index, slot, exp[, send]) -> the experience given
int LUA_charSetSkillExp(lua_State* L) {
    return writeSlot(L, kSetExp);
}

// (index) -> 1 while a fever runs
int LUA_charIsFeverTime(lua_State* L) {
    return feverCall(L, CHAR_isFeverTime);
}

// (index) -> 1 when a fever was started
int LUA_charFeverStart(lua_State* L) {
    return feverCall(L, CHAR_feverStart);
}

// (index) -> 1 when a running fever was stopped
int LUA_charFeverStop(lua_State* L) {
    return feverCall(L, CHAR_feverStop);
}

// (index, slot) -> the slot's sequence number
int LUA_charGetSkillSeqNo(lua_State* L) {
    return readSlot(L, CHAR_getSkillSeqNo, true);
}

// (index, slot, seqNo[, send]) -> the number given
int LUA_charSetSkillSeqNo(lua_State* L) {
    return writeSlot(L, kSetSeqNo);
}
