// The flags and counters event scripts keep for a player: clearing global flags, the T global flags,
// the local flags and the local counters, each in the player block up to its limit and in one of the
// character's two extension stores beyond it.

#include <cstdint>
#include <cstdio>

#include "char/char_base.h"
#include "ext/ext_data.h"
#include "npc/npc_event.h"

namespace {

enum FamilyId { GLOBAL, GLOBAL_T, LOCAL };

int32_t* familyWords(CharaPlayerExt* ext, FamilyId id) {
    switch (id) {
        case GLOBAL:
            return ext->globalFlags;
        case GLOBAL_T:
            return ext->globalFlagsT;
        case LOCAL:
            return ext->localFlags;
    }
    return nullptr;
}

// The last number of a family kept in the player block, and the key of the store words beyond it in
// the saved store or the unsaved one.
struct FamilyRule {
    int recordMax;
    const char* key;
    bool saved;
};
constexpr FamilyRule kFamilies[] = {
    {EVENT_GLOBALFLAG_RECORD_MAX, "GlobalFlag%u", true},
    {EVENT_GLOBALFLAGT_RECORD_MAX, "GlobalFlagT%u", true},
    {EVENT_LOCALFLAG_RECORD_MAX, "LocalFlag%u", false},
};
static_assert(sizeof(CharaPlayerExt::globalFlags) * 8 > EVENT_GLOBALFLAG_RECORD_MAX);
static_assert(sizeof(CharaPlayerExt::globalFlagsT) * 8 > EVENT_GLOBALFLAGT_RECORD_MAX);
static_assert(sizeof(CharaPlayerExt::localFlags) * 8 > EVENT_LOCALFLAG_RECORD_MAX);
static_assert(sizeof(CharaPlayerExt::localCounters) / sizeof(int32_t) == EVENT_LOCALCOUNTER_RECORD_NUM);

ExtData* store(Chara* chara, bool saved) {
    return saved ? CHAR_getExtData(chara) : CHAR_getWorkStore(chara);
}

enum class Op { SET, CLEAR, TEST };

// One word operation on flag n of a family; the bit's value for TEST, else 0.
int flagOp(Chara* chara, FamilyId id, int n, Op op) {
    if (!chara || n < 0) return 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext) return 0;
    const FamilyRule& rule = kFamilies[id];
    const uint32_t bit = 1u << (n % 32);
    if (n <= rule.recordMax) {
        int32_t& word = familyWords(ext, id)[n / 32];
        const uint32_t w = static_cast<uint32_t>(word);
        if (op == Op::TEST) return static_cast<int>(w & bit);
        word = static_cast<int32_t>(op == Op::SET ? w | bit : w & ~bit);
        return 0;
    }
    ExtData* data = store(chara, rule.saved);
    if (!data) return 0;
    char key[32];
    std::snprintf(key, sizeof key, rule.key, static_cast<unsigned>(n / 32));
    const uint32_t w = static_cast<uint32_t>(ExtData_getInt(data, key));
    if (op == Op::TEST) return static_cast<int>(w & bit);
    ExtData_setInt(data, key, static_cast<int32_t>(op == Op::SET ? w | bit : w & ~bit));
    return 0;
}

}  // namespace

void NPC_clearGlobalFlag(Chara* chara, int n) {
    flagOp(chara, GLOBAL, n, Op::CLEAR);
}
void NPC_setGlobalFlagT(Chara* chara, int n) {
    flagOp(chara, GLOBAL_T, n, Op::SET);
}
int NPC_getGlobalFlagT(Chara* chara, int n) {
    return flagOp(chara, GLOBAL_T, n, Op::TEST);
}
void NPC_clearGlobalFlagT(Chara* chara, int n) {
    flagOp(chara, GLOBAL_T, n, Op::CLEAR);
}
void NPC_setLocalFlag(Chara* chara, int n) {
    flagOp(chara, LOCAL, n, Op::SET);
}
int NPC_getLocalFlag(Chara* chara, int n) {
    return flagOp(chara, LOCAL, n, Op::TEST);
}
void NPC_clearLocalFlag(Chara* chara, int n) {
    flagOp(chara, LOCAL, n, Op::CLEAR);
}

int NPC_getLocalCounter(Chara* chara, int n) {
    if (!chara || n < 0) return 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext) return 0;
    // A counter of the block is one byte: what it holds reads as -128..127.
    if (n < EVENT_LOCALCOUNTER_RECORD_NUM) return static_cast<int8_t>(ext->localCounters[n] & 0xff);
    ExtData* data = CHAR_getWorkStore(chara);
    if (!data) return 0;
    char key[32];
    std::snprintf(key, sizeof key, "LocalCounter%u", static_cast<unsigned>(n));
    return ExtData_getInt(data, key);
}

void NPC_setLocalCounter(Chara* chara, int n, int value) {
    if (!chara || n < 0) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext) return;
    if (n < EVENT_LOCALCOUNTER_RECORD_NUM) {
        ext->localCounters[n] = static_cast<int8_t>(static_cast<uint32_t>(value) & 0xffu);
        return;
    }
    ExtData* data = CHAR_getWorkStore(chara);
    if (!data) return;
    char key[32];
    std::snprintf(key, sizeof key, "LocalCounter%u", static_cast<unsigned>(n));
    if (value == 0)
        ExtData_erase(data, key);
    else
        ExtData_setInt(data, key, value);
}
