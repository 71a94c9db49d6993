// Reflection, absorption and nullification barriers, and the recovery over several turns: the
// technique writes the barrier's turns and strength (or the recovery's amount and turns) into each
// target's entry; the damage code reads them and counts them down.

#include <iterator>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_knockout.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "battle/battle_status.h"
#include "battle/battle_techfp.h"
#include "battle/battle_techopt.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/console.h"
#include "core/random.h"
#include "lua/lua_battle_events.h"
#include "lua/lua_item_events.h"
#include "skill/skill_services.h"
#include "skill/tech.h"

namespace {

using battle_fighter::slot;
using battle_fighter::validChara;

constexpr int kRebirthImmune = 2;          // rebirth state that nothing can be applied to
constexpr int kSupportFameJobClass = 130;  // the job class whose barriers earn fame
constexpr int kTechLevelDigits = 10;       // the technique level is the id's last decimal digit
constexpr int kRecoveryLevelUnit = 10000;  // the recovery int holds the level in ten-thousands
constexpr int kTargetListSize = BATTLE_ACTION_TARGETMAX + 1;

// The entry int each barrier kind writes its turns into, and whether its strength is a rate ("RS:",
// "RE:") or a count of hits ("CH:").
struct BarrierKind {
    int kind;
    int turnsInt;
    bool countsHits;
};
constexpr BarrierKind kBarriers[] = {
    {BATTLE_COM_REFLECTION_PHYSICS, BATTLE_ENTRY_ATKREFLECT, false},
    {BATTLE_COM_ABSORB_PHYSICS, BATTLE_ENTRY_ATKABSORB, false},
    {BATTLE_COM_INEFFECTIVE_PHYSICS, BATTLE_ENTRY_ATKNULLIFY, true},
    {BATTLE_COM_ABSORB_MAGIC, BATTLE_ENTRY_MAGABSORB, false},
    {BATTLE_COM_REFLECTION_MAGIC, BATTLE_ENTRY_MAGREFLECT, false},
    {BATTLE_COM_INEFFECTIVE_MAGIC, BATTLE_ENTRY_MAGNULLIFY, true},
};

const BarrierKind* barrierOf(int kind) {
    for (const BarrierKind& b : kBarriers)
        if (b.kind == kind) return &b;
    return nullptr;
}

// The option text of the technique with its keys read through the option hook; a missing text holds
// no keys.
struct Options {
    Chara* actor;
    int row;
    // True when `key` stands in the text; its number (0 when none can be read) into `value`.
    bool read(const char* key, int* value) const {
        bool found = false;
        const int v = BATTLE_techRowOption(actor, row, key, 0, &found);
        if (found) *value = v;
        return found;
    }
};

bool rebirthImmune(const Chara* c) {
    return slot(c, CHAR_REBIRTHFLAG) == kRebirthImmune;
}

bool hasBarrier(const BattleEntry* e) {
    for (int i = BATTLE_ENTRY_ATKABSORB; i <= BATTLE_ENTRY_MAGNULLIFY; ++i)
        if (e->data[i] > 0) return true;
    return false;
}

void raiseBarriers(int battle, const BarrierKind& b, const Options& o, const int* list) {
    int turns = 1;
    int rate = 1;
    for (int i = 0; list[i] >= 0; ++i) {
        Chara* T = BATTLE_getEntryChara(battle, list[i]);
        BattleEntry* e = validChara(T) ? BATTLE_getCharaEntry(T) : nullptr;
        if (!e) {
            CONSOLE_yellow("%s:%d Invalid BattleEntry\n", __FILE__, __LINE__);
            continue;
        }
        if (rebirthImmune(T)) {
            BATTLE_writeTechFlagRecord(list[i], BATTLE_HITFLG_REBIRTH2);
            continue;
        }
        BATTLE_writeTechFlagRecord(list[i], 0);
        if (hasBarrier(e)) continue;
        int v = 0;
        if (o.read("D1:", &v)) turns = v;
        if (o.read("D2:", &v)) turns = UTIL_random(turns, v);
        e->data[b.turnsInt] = turns;
        if (b.countsHits) {
            if (o.read("CH:", &v)) rate = v;
        } else {
            if (o.read("RS:", &v)) rate = v;
            if (o.read("RE:", &v)) rate = UTIL_random(rate, v);
        }
        e->data[BATTLE_ENTRY_MAGICDAMAGE] = rate;
    }
}

// The entry the target's position names holds the target, or its rider for a ridden pet.
bool standsInItsEntry(int battle, int entryNo, Chara* T) {
    const BattleEntry* slotEntry = BATTLE_getEntryByNo(battle, entryNo);
    Chara* held = slotEntry ? BATTLE_getEntryChara(slotEntry) : nullptr;
    if (!held) return false;
    if (held == T) return true;
    return battle_fighter::isPet(T) && CHAR_getPtr<Chara>(T, CHAR_PET_RIDER_PTR) == held;
}

void startRecovery(int battle, Chara* actor, const Options& o, const int* list) {
    const int level = slot(actor, CHAR_BATTLECOM3) % kTechLevelDigits;
    int amount = 1;
    for (int i = 0; list[i] >= 0; ++i) {
        Chara* T = BATTLE_getEntryChara(battle, list[i]);
        if (!validChara(T) || !standsInItsEntry(battle, list[i], T)) break;
        BattleEntry* e = BATTLE_getCharaEntry(T);
        if (!e) continue;
        const uint32_t flag = e->data[BATTLE_ENTRY_RECOVERYTURN] <= 0 ? BATTLE_HITFLG_EFFECT : 0u;
        if (rebirthImmune(T)) {
            BATTLE_writeTechFlagRecord(list[i], BATTLE_HITFLG_REBIRTH2);
            continue;
        }
        BATTLE_writeTechFlagRecord(list[i], flag);
        if (flag == 0) continue;
        int v = 0;
        if (o.read("RR:", &v)) amount = v;
        e->data[BATTLE_ENTRY_RECOVERY] = level * kRecoveryLevelUnit + amount;
        if (o.read("CH:", &v)) amount = v;
        e->data[BATTLE_ENTRY_RECOVERYTURN] = amount;
    }
}

}  // namespace

void BATTLE_ReflectionBarrier(int battle, int entryNo) {
    Chara* actor = BATTLE_getEntryChara(battle, entryNo);
    if (!validChara(actor)) return;
    const int fp = TECH_getFpConsume(actor);
    if (slot(actor, CHAR_FP) < fp) return;
    BATTLE_consumeTechFp(battle, actor);

    const int kind = slot(actor, CHAR_BATTLECOM1);
    const BarrierKind* barrier = barrierOf(kind);
    int list[kTargetListSize];
    BATTLE_resetTargetList(list);
    BATTLE_expandTargetCode(battle, entryNo, slot(actor, CHAR_BATTLECOM2), list, barrier ? 1 : 0);
    NPC_Lua_NL_BattleActionTargetCallBack(actor, list);
    list[BATTLE_ACTION_TARGETMAX] = -1;
    if (list[0] < 0) return;

    const int techId = slot(actor, CHAR_BATTLECOM3);
    BATTLE_writeSkillLead(techId, fp, BATTLE_actionWeaponMotion, entryNo);
    if (BATTLE_checkFieldMagicBlock(battle, entryNo) == 0) return;
    if (battle_fighter::isPlayer(actor) && slot(actor, CHAR_JOBANCESTRY) == kSupportFameJobClass)
        BATTLE_addFame(battle, entryNo, entryNo, BATTLE_FAME_SUPPORT);

    const int row = TECH_getTechIndex(techId);
    const char* text = row >= 0 ? TECH_getOptionString(row) : nullptr;
    if (!text) {
        if (barrier)
            CONSOLE_yellow("%s:%d MagicEngo: OptionError\n", __FILE__, __LINE__);
        else
            CONSOLE_yellow("%s:%d Battle OptionError\n", __FILE__, __LINE__);
    }
    const Options options{actor, row};
    if (barrier)
        raiseBarriers(battle, *barrier, options, list);
    else if (kind == BATTLE_COM_LPRECOVERY)
        startRecovery(battle, actor, options, list);
    BATTLE_writeEndList();
}
