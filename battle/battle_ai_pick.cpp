// The enemy AI's counting and picking routines: how many fighters of a side meet a test, and which
// opposing or allied fighter a tactics line aims at. None of them changes the battle.

#include "battle/battle_ai.h"
#include "battle/battle_ai_side.h"
#include "battle/battle_target.h"
#include "core/random.h"

namespace {

using battle_ai::record;
using battle_ai::shareOf;
using battle_ai::standingChara;

using battle_ai::Candidates;

// Adapts a test on the character alone to battle_ai::gatherLiving, which also passes the position.
// The call inside must stay qualified, since the plain name is this wrapper.
template <class Test>
Candidates gatherLiving(const BattleSide& side, Test test) {
    return battle_ai::gatherLiving(side, [&test](Chara* c, const BattleEntry&) { return test(c); });
}

// Reads count rather than number(), so an empty side gives 0 and two empty sides still compare as
// equal.
int countLiving(const BattleSide& side) {
    return gatherLiving(side, [](Chara*) { return true; }).count;
}

// Base image groups of the image picker: {first, last} ranges, a {0, 0} pair ends a group.
constexpr int kImageGroups[2][5][2] = {
    {{100000, 100173}, {100425, 100455}, {100525, 100630}, {100800, 100805}, {0, 0}},
    {{100250, 100423}, {100475, 100505}, {100650, 100755}, {0, 0}, {0, 0}},
};

// Both ends of a range belong to it: 100173 lies in group 0, 100174 does not. The group indexes
// the table unchecked, so the caller must have limited it to 0 or 1.
bool inImageGroup(int image, int group) {
    for (const auto& range : kImageGroups[group]) {
        // Without this stop an image number of 0 would match the {0, 0} filler pair.
        if (range[0] == 0) break;
        if (image >= range[0] && image <= range[1]) return true;
    }
    return false;
}

// The best HP of a side's living fighters, ties drawn at random: `lower` the lowest (never above
// the ceiling), else the highest (at least 1).
int pickByHp(int battle, int ownSide, bool lower) {
    const BattleRecord* r = record(battle);
    if (!r) return -1;
    const BattleSide& side = r->side[ownSide == 1 ? battle_ai::ownSide(*r) : battle_ai::targetSide(*r)];
    constexpr int kLowestCeiling = 1000000;
    // The start of 1 for the highest search lets a fighter with exactly 1 HP enter through the tie
    // branch below.
    int best = lower ? kLowestCeiling : 1;
    Candidates tied;
    for (const BattleEntry& e : side.entry) {
        Chara* c = standingChara(e);
        if (!c) continue;
        const int hp = CHAR_getInt(c, CHAR_HP);
        if (hp <= 0) continue;
        // A strictly better HP empties the list before adding. HP values of 300, 120, 120 and 500
        // in a lowest search leave the two fighters with 120 tied for the draw.
        if (lower ? hp < best : hp > best) {
            best = hp;
            tied.count = 0;
            tied.add(e);
        } else if (hp == best) {
            tied.add(e);
        }
    }
    return tied.pickOne();
}

}  // namespace

int BATTLE_AI_countOwnBelowHp(int battle, int percent) {
    const BattleRecord* r = record(battle);
    if (!r) return -1;
    return gatherLiving(r->side[battle_ai::ownSide(*r)],
                        [percent](Chara* c) {
                            // The comparison is strict: with a maximum of 200 and 50 percent, 99
                            // HP counts and 100 does not.
                            return shareOf(CHAR_getInt(c, CHAR_MAXHP), percent) >
                                   static_cast<float>(CHAR_getInt(c, CHAR_HP));
                        })
        .number();
}

int BATTLE_AI_compareSides(int battle, int ownOnly) {
    const BattleRecord* r = record(battle);
    if (!r) return -1;
    const int own = countLiving(r->side[battle_ai::ownSide(*r)]);
    // The own count is returned as it is, so 1 and 2 are numbers of fighters here, not the
    // comparison codes given below.
    if (ownOnly == 1) return own;
    const int target = countLiving(r->side[battle_ai::targetSide(*r)]);
    if (own == target) return 0;
    return target < own ? 1 : 2;
}

int BATTLE_AI_countTargetsByHp(int battle, int percent, int below) {
    const BattleRecord* r = record(battle);
    if (!r) return -1;
    return gatherLiving(r->side[battle_ai::targetSide(*r)],
                        [percent, below](Chara* c) {
                            const float share = shareOf(CHAR_getInt(c, CHAR_MAXHP), percent);
                            const float hp = static_cast<float>(CHAR_getInt(c, CHAR_HP));
                            // The two forms split the side without overlap: a fighter exactly at
                            // the share belongs to the upper part.
                            return below == 1 ? share > hp : hp >= share;
                        })
        .number();
}

int BATTLE_AI_countTargetPlayers(int battle) {
    const BattleRecord* r = record(battle);
    if (!r) return -1;
    return gatherLiving(r->side[battle_ai::targetSide(*r)], battle_fighter::isPlayer).count;
}

int BATTLE_AI_pickByRange(int battle, int closeRange, int pick) {
    const BattleRecord* r = record(battle);
    if (!r) return -1;
    // Turns the close-range switch into the long-range answer to look for: 0 becomes 1, anything
    // else becomes 0.
    const int wanted = closeRange == 0 ? 1 : 0;
    const Candidates found = gatherLiving(r->side[battle_ai::targetSide(*r)], [wanted](Chara* c) {
        return BATTLE_isLongRangeAttack(c) == wanted;
    });
    return pick == 0 ? found.number() : found.pickOne();
}

int BATTLE_AI_pickByKind(int battle, int pick, int pets) {
    const BattleRecord* r = record(battle);
    if (!r) return -1;
    const int kind = pets == 1 ? CHAR_TYPEPET : CHAR_TYPEPLAYER;
    const Candidates found = gatherLiving(r->side[battle_ai::targetSide(*r)],
                                          [kind](Chara* c) { return battle_fighter::kindOf(c) == kind; });
    return pick == 0 ? found.number() : found.pickOne();
}

int BATTLE_AI_pickByImage(int battle, int group) {
    const BattleRecord* r = record(battle);
    if (!r || group < 0 || group > 1) return -1;
    return gatherLiving(
               r->side[battle_ai::targetSide(*r)],
               [group](Chara* c) { return inImageGroup(CHAR_getInt(c, CHAR_BASEBASEIMAGENUMBER), group); })
        .pickOne();
}

int BATTLE_AI_pickLowestHp(int battle, int ownSide) {
    return pickByHp(battle, ownSide, true);
}

int BATTLE_AI_pickHighestHp(int battle, int ownSide) {
    return pickByHp(battle, ownSide, false);
}

int BATTLE_AI_pickRandomTarget(int battle) {
    const BattleRecord* r = record(battle);
    if (!r) return -1;
    const BattleSide& side = r->side[battle_ai::targetSide(*r)];
    bool anyone = false;
    // Only a side with nobody standing is ruled out here; one whose standing fighters all joined
    // this turn still passes and ends in the -1 after the walk.
    for (const BattleEntry& e : side.entry) anyone = anyone || standingChara(e) != nullptr;
    if (!anyone) return -1;
    // Those who joined during the turn are stepped over, so the walk may find nobody.
    constexpr int kMaxSteps = 200;
    // Counts eligible fighters, not slots, and the walk wraps round the side until it runs out.
    // With two eligible fighters a draw of 11 lands on the first and 12 on the second.
    int n = UTIL_random(10, 20);
    for (int step = 0; step < kMaxSteps; ++step) {
        const BattleEntry& e = side.entry[step % BATTLE_ENTRY_MAX];
        Chara* c = standingChara(e);
        if (!c || CHAR_getInt(c, CHAR_BATTLEMODE) == BATTLE_CHARMODE_RESCUE) continue;
        if (--n == 0) return battle_ai::entryNumber(e);
    }
    return -1;
}
