// The end of a battle and the freeing of its record.

#include "battle/battle_end.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "battle/battle_fighter.h"
#include "battle/battle_guildmon.h"
#include "battle/battle_join.h"
#include "battle/battle_knockout.h"
#include "battle/battle_record.h"
#include "battle/battle_reward.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_fever.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "lua/lua_battle_events.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "platform/clock.h"

namespace {

constexpr int kMsgBadChainLink = 649;  // "err:战斗AD有异(%p)\n"
constexpr int kMsgUnlinkFailed = 651;  // "err:无法自战斗link脱离\n"
constexpr int kMsgBadIndex = 652;      // "err:战斗index(%d)error\n"

// Job classes whose fighters book the end-of-battle fame.
constexpr int kFameJobClassA = 100;
constexpr int kFameJobClassB = 110;
// Seconds one turn of a battle takes at the least; a faster battle was not played by hand.
constexpr double kTurnSeconds = 3.9;
// When the time left for the last turn is at or below this many seconds, one battle is enough for
// a block; between this and kTurnSeconds it only raises the connection's count.
constexpr double kBlockAtOnce = 3.5;
// The count has to exceed this, so the fourth quick battle on a connection is the first that
// blocks by count alone.
constexpr int kViolationsBeforeBlock = 3;
// Pets: the state in the low four bits of the departure slot.
constexpr int kPetStateMask = 0xF;
constexpr int kPetStateInBattle = 2;
// Loot places of one fighter and the first bag slot.
constexpr int kLootPlaces = 3;
constexpr int kFirstBagSlot = 8;
// Upper bound for every walk over lootList; lootCount is clamped to it before use, so a bad count
// cannot run past the list.
constexpr int kLootListSize = 40;
// The shuffle's minimal-standard generator.
constexpr int64_t kMinstdModulus = 2147483647;
constexpr int64_t kMinstdMultiplier = 48271;

using battle_fighter::isPlayer;
using battle_fighter::knockedOutChecked;
using battle_fighter::validChara;

// A record pointer of a watcher chain that points at a record of the table.
bool inTable(const BattleRecord* r) {
    // The range test alone is not enough: a pointer into the middle of a record would pass it. The
    // byte offset must also be a whole multiple of the record size before the chain code reads or
    // writes through the pointer.
    if (r == nullptr || BattleArray == nullptr) return false;
    if (r < BattleArray || r >= BattleArray + BattleNum) return false;
    const auto offset = reinterpret_cast<const char*>(r) - reinterpret_cast<const char*>(BattleArray);
    return offset % static_cast<std::ptrdiff_t>(sizeof(BattleRecord)) == 0;
}

// Reward sums are worked out in 64 bits and narrowed here, so a sum too large for an int sticks at
// the limit instead of wrapping to the other sign.
int clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The level rule of the reward pool: fighters far below the enemies, or above them, get less.
int applyLevelRule(int exp, int level, int enemyAverage) {
    // With exp 300 and an enemy average of 20, a level 10 fighter has a gap of 10, so d is 15 and
    // 150 remains; a level 26 fighter has d 6 and keeps 240. A fighter up to 5 levels below the
    // average keeps everything, but at 6 below d starts at 11, so the cut sets in with a jump. At
    // d of 30 or more the result is zero or negative, which withBaseRate then lifts to 1.
    const float e = static_cast<float>(exp);
    if (enemyAverage - level > 5) {
        const float d = static_cast<float>(enemyAverage - level + 5);
        return clampInt(static_cast<int64_t>(e - d * e / 30.0f));
    }
    if (level > enemyAverage) {
        const float d = static_cast<float>(level - enemyAverage);
        return clampInt(static_cast<int64_t>(e - d * e / 30.0f));
    }
    return exp;
}

int withBaseRate(int exp) {
    // The lower bound comes after the multiplication, so whatever the level rule or the rate
    // leaves, a paid fighter gets at least 1.
    return std::max(clampInt(static_cast<int64_t>(exp) * GameRules.baseexprate), 1);
}

// A character's slot 478 given back to the pool and cleared.
void takeBack(Chara* c, int64_t& pool) {
    // Only a positive amount leaves the pool. A zero or negative slot is cleared without making
    // the pool larger.
    if (c->data[CHAR_BATTLEEXP] > 0) pool -= c->data[CHAR_BATTLEEXP];
    c->data[CHAR_BATTLEEXP] = 0;
}

int petState(const Chara* pet) {
    return pet->data[CHAR_PET_DEPARTUREBATTLESTATUS] & kPetStateMask;
}

// Fighters of side 0 that share the reward and still stand.
bool standingEligible(int battle, Chara* c) {
    return BATTLE_isRewardEligible(battle, c) && !knockedOutChecked(c);
}

}  // namespace

// The Lua event and the plain callback are independent, and both can run for the same battle. The
// PVE event and the callback need a win of side 0 in a normal battle, while the PVP event runs
// whichever side won, so its script has to find out the winner itself.
void BATTLE_runWinCallbacks(int battle) {
    BattleRecord& r = BattleArray[battle];
    if (r.winEventSet == 1) {
        if (r.type == BATTLE_TYPE_NORMAL && r.winSide == 0 && validChara(r.winArg)) {
            NPC_Lua_PVEWinCallBack(r.winEvent, battle, r.winArg->data[CHAR_INDEX]);
        } else if (r.type == BATTLE_TYPE_P_vs_P) {
            NPC_Lua_PVPWinCallBack(r.winEvent, battle);
        }
    }
    if (r.type == BATTLE_TYPE_NORMAL && r.winSide == 0 && r.winCallback != nullptr)
        r.winCallback(battle, r.winArg);
}

void BATTLE_checkBattleSpeed(int battle) {
    BattleRecord& r = BattleArray[battle];
    if (!GameRules.anitcheatingflg || r.surpriseHandled != 0) return;
    int32_t sec = 0, usec = 0;
    PLATFORM_realTime(&sec, &usec);
    // The microsecond difference may be negative; adding it to the whole seconds still gives the
    // right span. From 10.9 s to 12.1 s it is 2 - 0.8 = 1.2.
    const double elapsed =
        static_cast<double>(sec - r.startSec) + static_cast<double>(usec - r.startUsec) / 1000000.0;
    // What remains for the last turn once each earlier turn is charged its least time. A battle of
    // 3 turns that took 11.5 s leaves 11.5 - 7.8 = 3.7, which is a counted violation; at 11.0 s it
    // leaves 3.2, which is enough for a block at once.
    const double x = elapsed - static_cast<double>(r.turn - 1) * kTurnSeconds;
    for (int pos = 0; pos < 5; ++pos) {
        Chara* c = BATTLE_getEntryChara(&r.side[0].entry[pos]);
        if (!validChara(c)) continue;
        const int fd = CONNECT_getFdFromChar(c);
        if (fd < 0) continue;
        if (x > kTurnSeconds) continue;
        Connect& conn = ConnectTable[fd];
        // The count belongs to the connection and is not reset here, so it adds up over several
        // battles. It rises even when highspeedblock is off, where nothing else happens.
        ++conn.quickBattleCount;
        if ((conn.quickBattleCount > kViolationsBeforeBlock || x <= kBlockAtOnce) &&
            GameRules.highspeedblock == 1) {
            conn.closed = 1;
            DB_disableAccount(c);
            UTIL_setConsoleYellow();
            CONSOLE_printf("Player(%s) over speed,block! \n", CHAR_getChar(c, CHAR_NAME));
            UTIL_resetConsoleColor();
        }
    }
}

// Books the duel result in CHAR_BATTLEEXP, the slot that holds experience after other battles: a
// loss as a negative amount, a win as a positive one. CHAR_DUELPOINT itself is only read here.
// Without a winning side nothing is booked.
void BATTLE_shareDuelPoints(int battle) {
    BattleRecord& r = BattleArray[battle];
    const int winner = r.winSide;
    if (winner != 0 && winner != 1) return;
    const int loser = 1 - winner;
    int64_t pot = 0;
    for (int pos = 0; pos < BATTLE_ENTRY_MAX; ++pos) {
        Chara* c = BATTLE_getEntryChara(&r.side[loser].entry[pos]);
        if (!validChara(c) || !isPlayer(c)) continue;
        // Each losing player stakes a tenth of its points, rounded down. Losers with 1005 and 500
        // points lose 100 and 50, so the pot is 150 before the winners' own pool is added.
        const int loss = static_cast<int>(std::floor(c->data[CHAR_DUELPOINT] * 0.1));
        c->data[CHAR_BATTLEEXP] = clampInt(static_cast<int64_t>(c->data[CHAR_BATTLEEXP]) - loss);
        pot += loss;
    }
    pot += r.side[winner].duelPointPool;
    std::vector<Chara*> winners;
    for (int pos = 0; pos < BATTLE_ENTRY_MAX; ++pos) {
        Chara* c = BATTLE_getEntryChara(&r.side[winner].entry[pos]);
        if (validChara(c) && isPlayer(c)) winners.push_back(c);
    }
    // Also keeps the division below from dividing by zero.
    if (winners.empty()) return;
    // The division drops the remainder: a pot of 150 gives two winners 75 each, four winners 37
    // each. Even an empty pot gives 1.
    const int64_t share = std::max<int64_t>(pot / static_cast<int64_t>(winners.size()), 1);
    for (Chara* c : winners) {
        c->data[CHAR_BATTLEEXP] = clampInt(c->data[CHAR_BATTLEEXP] + share);
        // A duel decided at once is worth nothing beyond the least share.
        if (r.turn == 1 && c->data[CHAR_BATTLEEXP] <= 1) c->data[CHAR_BATTLEEXP] = 0;
    }
}

// Splits the pool of side 0 in several passes over the entries. The first settles who counts and
// stores the sharing pet in BATTLE_ENTRY_GETPET; the later passes read that place, so it has to
// run before them. The last pass overwrites the amounts collected in CHAR_BATTLEEXP during the
// battle with the final share.
void BATTLE_shareExperiencePool(int battle) {
    BattleRecord& r = BattleArray[battle];
    BattleSide& side = r.side[0];
    int64_t pool = r.expPool;
    int eligible = 0;

    // 1-2: who shares, and which pet of each player shares its player's part.
    for (int pos = 0; pos < BATTLE_ENTRY_MAX; ++pos) {
        BattleEntry& e = side.entry[pos];
        Chara* c = BATTLE_getEntryChara(&e);
        if (!validChara(c)) continue;
        const bool charaEligible = BATTLE_isRewardEligible(battle, c) != 0;
        if (!charaEligible)
            takeBack(c, pool);
        else
            ++eligible;
        if (!CHAR_CheckPlayerPointer(c)) continue;
        // A player and its sharing pet count as one sharer. The flag stops the pet from raising
        // the divisor again when its player was counted, and lets the pet stand in when the player
        // is not eligible.
        bool counted = charaEligible;
        int sharing = -1;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
            Chara* pet = CHAR_getPet(c, i);
            if (!validChara(pet) || petState(pet) == 0) continue;
            // A pet must have been given more than one command, or exactly one if it is still the
            // pet in battle.
            const int commands = pet->data[CHAR_PET_COMMANDCOUNT];
            if (BATTLE_isRewardEligible(battle, pet) &&
                (commands > 1 || (commands == 1 && petState(pet) == kPetStateInBattle))) {
                // Only one pet per player shares. When a later one qualifies too, the earlier
                // choice gives its amount back to the pool, so the last qualifying pet wins.
                if (sharing >= 0) takeBack(CHAR_getPet(c, sharing), pool);
                sharing = i;
                if (!counted) {
                    ++eligible;
                    counted = true;
                }
            } else {
                takeBack(pet, pool);
            }
        }
        // Stays -1 when no pet qualified, which the later passes take as "no pet".
        e.data[BATTLE_ENTRY_GETPET] = sharing;
    }

    // 3: the level sum of the fighters still standing.
    for (int pos = 0; pos < BATTLE_ENTRY_MAX; ++pos) {
        BattleEntry& e = side.entry[pos];
        Chara* c = BATTLE_getEntryChara(&e);
        if (!validChara(c) || knockedOutChecked(c) || c->data[CHAR_HP] <= 0) continue;
        const bool charaEligible = BATTLE_isRewardEligible(battle, c) != 0;
        Chara* pet = nullptr;
        if (e.data[BATTLE_ENTRY_GETPET] >= 0 && CHAR_CheckPlayerPointer(c)) {
            pet = CHAR_getPet(c, e.data[BATTLE_ENTRY_GETPET]);
            // Here a lost pet is logged and the player counts as if alone; the payout pass is
            // stricter and gives such a player nothing.
            if (!validChara(pet)) {
                CONSOLE_printf("%s:%d Error %s:%d from %s:%d \n", __FILE__, __LINE__, __FILE__, __LINE__,
                               __FILE__, __LINE__);
                pet = nullptr;
            }
        }
        if (pet != nullptr && !knockedOutChecked(pet) && pet->data[CHAR_HP] > 0) {
            // A pair adds one level, not two: a player of level 40 with a pet of level 55 adds 55.
            // If the player is not eligible, the pet's level alone counts.
            r.side0LevelSum +=
                charaEligible ? std::max(c->data[CHAR_LV], pet->data[CHAR_LV]) : pet->data[CHAR_LV];
        } else if (pet == nullptr && charaEligible) {
            r.side0LevelSum += c->data[CHAR_LV];
        }
    }

    // 4-5: the party rate and the share.
    int standing = 0;
    for (int pos = 0; pos < BATTLE_ENTRY_MAX; ++pos) {
        Chara* c = BATTLE_getEntryChara(&side.entry[pos]);
        if (validChara(c) && standingEligible(battle, c)) ++standing;
    }
    // Three standing fighters use index 2. Counts outside one to five fall back to index 0, which
    // keeps the access inside the first five rates.
    const int partyIndex = (standing - 1 >= 0 && standing - 1 <= 4) ? standing - 1 : 0;
    const int partyRate = GameRules.partyexprate[partyIndex];
    // Taking amounts back can push the pool below zero; the shares then start from zero rather
    // than from a negative amount.
    const int64_t positive = std::max<int64_t>(pool, 0);
    const int64_t share = eligible > 0 ? positive / eligible : positive;

    // 6: the players of the front five places and their sharing pets.
    for (int pos = 0; pos < 5; ++pos) {
        BattleEntry& e = side.entry[pos];
        Chara* p = BATTLE_getEntryChara(&e);
        if (!validChara(p) || !CHAR_CheckPlayerPointer(p) || knockedOutChecked(p)) continue;
        const float rate = static_cast<float>(partyRate * 0.01);
        // The party rate is a percentage. A pool of 1000 with 4 sharers gives a share of 250, and
        // a rate of 120 makes that a base of 300.
        const int base = clampInt(static_cast<int64_t>(rate * static_cast<float>(share)));
        Chara* pet = nullptr;
        if (e.data[BATTLE_ENTRY_GETPET] >= 0) {
            pet = CHAR_getPet(p, e.data[BATTLE_ENTRY_GETPET]);
            if (!validChara(pet)) {
                // A sharing place that names no pet: neither gets anything.
                p->data[CHAR_BATTLEEXP] = 0;
                continue;
            }
        }
        const bool eligibleP = BATTLE_isRewardEligible(battle, p) != 0;
        const bool fever = CHAR_isFeverTime(p) != 0;
        if (eligibleP) {
            int exp = base;
            if (fever) exp = clampInt(static_cast<int64_t>(exp) * 2);
            // A player without a sharing pet gets a fifth more, so 300 becomes 360. The steps run
            // in a fixed order (fever, this bonus, level rule, base rate), and each truncates to a
            // whole number, so reordering them can change results.
            if (pet == nullptr) exp = clampInt(static_cast<int64_t>(static_cast<double>(exp) * 1.2));
            exp = applyLevelRule(exp, p->data[CHAR_LV], r.side1AvgLevel);
            p->data[CHAR_BATTLEEXP] = withBaseRate(exp);
        }
        if (pet != nullptr) {
            pet->data[CHAR_BATTLEEXP] = 0;
            // The pet starts from the full base again, not from half of it: the pair was counted
            // once in the divisor, yet each of the two is paid. The bonus for being alone goes to
            // the pet when its player is not eligible.
            int exp = base;
            if (fever) exp = clampInt(static_cast<int64_t>(exp) * 2);
            if (!eligibleP) exp = clampInt(static_cast<int64_t>(static_cast<double>(exp) * 1.2));
            exp = applyLevelRule(exp, pet->data[CHAR_LV], r.side1AvgLevel);
            pet->data[CHAR_BATTLEEXP] = withBaseRate(exp);
        }
    }
}

// Moves items from the shared list into the loot places of the side 0 players still standing in
// this battle. Each item goes to a randomly picked candidate, who drops out after three items or
// when bag slots or loot places run out. Items nobody can take stay in the list and are deleted by
// BATTLE_clearBattle.
void BATTLE_distributeLoot(int battle) {
    BattleRecord& r = BattleArray[battle];
    if (r.lootList == nullptr) return;
    struct Candidate {
        BattleEntry* entry;
        int received;
        int freeSlots;
        int freePlaces;  // loot places still empty: spoils of shared kills may have filled some
    };
    std::vector<Candidate> candidates;
    // With one extra page this gives 48, so slots 8 to 47 are searched, unless CHAR_ITEMSLOT_MAX
    // or the character's own CHAR_ITEMLIMIT ends the bag earlier.
    const int bagEnd = std::min(28 + 20 * GameRules.extbagpage, CHAR_ITEMSLOT_MAX);
    for (int pos = 0; pos < BATTLE_ENTRY_MAX; ++pos) {
        BattleEntry& e = r.side[0].entry[pos];
        Chara* c = BATTLE_getEntryChara(&e);
        if (!validChara(c) || !CHAR_CheckPlayerPointer(c) || knockedOutChecked(c)) continue;
        if (c->data[CHAR_BATTLEINDEX] != battle) continue;
        const int end = std::min(c->data[CHAR_ITEMLIMIT], bagEnd);
        int freeSlots = 0;
        for (int s = kFirstBagSlot; s < end; ++s)
            if (CHAR_getItemIndex(__FILE__, __LINE__, c, s) < 0) ++freeSlots;
        int freePlaces = 0;
        for (int place = BATTLE_ENTRY_GETITEM1; place <= BATTLE_ENTRY_GETITEM3; ++place)
            if (e.data[place] == -1) ++freePlaces;
        // A fighter without an empty loot place could not hold the item: it would be lost.
        if (freeSlots > 0 && freePlaces > 0) candidates.push_back({&e, 0, freeSlots, freePlaces});
    }
    const int count = std::clamp(r.lootCount, 0, kLootListSize);
    // Shuffling matters only when some items must be left over. With 2 candidates and 7 items one
    // stays behind, and without the shuffle it would tend to come from the end of the list.
    if (count > kLootPlaces * static_cast<int>(candidates.size())) {
        int64_t state = static_cast<int64_t>(static_cast<uint32_t>(r.startSec)) % kMinstdModulus;
        // A zero state would stay zero under multiplication and the generator would return nothing
        // else. The seed is the start second, so the same start and count give the same order.
        if (state == 0) state = 1;
        for (int i = count - 1; i > 0; --i) {
            state = state * kMinstdMultiplier % kMinstdModulus;
            // Swaps each place, from the last down, with a random one at or before it, so every
            // item stays in the list exactly once.
            const int j = static_cast<int>(state % (i + 1));
            std::swap(r.lootList[i], r.lootList[j]);
        }
    }
    for (int k = 0; k < count && !candidates.empty(); ++k) {
        if (r.lootList[k] == -1) continue;
        const int pick = UTIL_randomTo(static_cast<int>(candidates.size()) - 1);
        Candidate& cand = candidates[static_cast<size_t>(pick)];
        for (int place = BATTLE_ENTRY_GETITEM1; place <= BATTLE_ENTRY_GETITEM3; ++place) {
            if (cand.entry->data[place] != -1) continue;
            cand.entry->data[place] = r.lootList[k];
            break;
        }
        // The item now belongs to the entry. Left in the list it would be deleted by
        // BATTLE_clearBattle although a fighter holds it.
        r.lootList[k] = -1;
        ++cand.received;
        --cand.freeSlots;
        --cand.freePlaces;
        // The erase has to come last, because cand refers into the vector and is no longer valid
        // after it.
        if (cand.received >= kLootPlaces || cand.freeSlots <= 0 || cand.freePlaces <= 0)
            candidates.erase(candidates.begin() + pick);
    }
}

// Runs the whole end of a battle in order: events and the speed check while the fighters are still
// in their entries, then the sharing into their slots, then payout and exit for each fighter, then
// the watch battles, and last the record itself. The sharing must precede the payout, and the
// exits must precede the clearing, which empties the entries.
void BATTLE_FinishBattle(int battle) {
    if (battle < 0 || battle >= BattleNum) return;
    BattleRecord& r = BattleArray[battle];

    NPC_Lua_FireBattleOverEvent(battle);
    BATTLE_runWinCallbacks(battle);
    BATTLE_checkBattleSpeed(battle);

    // A duel without a winning side goes to the experience branch, as do all battles that are
    // neither duels nor in gain mode 1.
    if ((r.type == BATTLE_TYPE_P_vs_P || r.gainMode == 1) && (r.winSide == 0 || r.winSide == 1)) {
        BATTLE_shareDuelPoints(battle);
    } else {
        BATTLE_shareExperiencePool(battle);
        if (GameRules.lootmode == 1) {
            bool anyStanding = false;
            for (int pos = 0; pos < BATTLE_ENTRY_MAX && !anyStanding; ++pos) {
                Chara* c = BATTLE_getEntryChara(&r.side[0].entry[pos]);
                anyStanding = validChara(c) && standingEligible(battle, c);
            }
            if (anyStanding) BATTLE_distributeLoot(battle);
        }
    }

    // Every fighter is rewarded and leaves.
    for (int s = 0; s < 2; ++s) {
        for (int pos = BATTLE_ENTRY_MAX - 1; pos >= 0; --pos) {
            Chara* c = BATTLE_getEntryChara(&r.side[s].entry[pos]);
            if (!validChara(c)) continue;
            if (isPlayer(c) && (c->data[CHAR_JOBANCESTRY] == kFameJobClassA ||
                                c->data[CHAR_JOBANCESTRY] == kFameJobClassB)) {
                // The entry number is looked up before BATTLE_ExitChara takes the fighter out of
                // the battle.
                const int own = BATTLE_getCharaEntryNo(battle, c);
                BATTLE_addFame(battle, own, own, BATTLE_FAME_BATTLEEND);
            }
            if (r.gainMode == 1)
                CHAR_sendDuelPoint(battle, s, pos);
            else
                BATTLE_GiveRewards(battle, s, pos);
            BATTLE_ExitChara(c, battle);
            // An enemy's record is freed by its exit.
            if (validChara(c)) c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL;
        }
    }

    // The viewers of the watch battles on this one leave them.
    if (r.type != BATTLE_TYPE_WATCH) {
        // This pass only sends the viewers away and leaves the links alone, so the chain can be
        // walked plainly. A link that fails the table test ends the walk, since its own next
        // pointer cannot be relied on.
        for (BattleRecord* w = r.watcherNext; w != nullptr; w = w->watcherNext) {
            if (!inTable(w)) {
                CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadChainLink, static_cast<void*>(w)));
                break;
            }
            for (int pos = BATTLE_ENTRY_MAX - 1; pos >= 0; --pos) {
                Chara* c = BATTLE_getEntryChara(&w->side[0].entry[pos]);
                if (!validChara(c)) continue;
                BATTLE_ExitChara(c, w->index);
                c->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_FINAL;
            }
        }
    }

    // The watch battles themselves.
    while (r.watcherNext != nullptr) {
        BattleRecord* w = r.watcherNext;
        if (!inTable(w)) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadChainLink, static_cast<void*>(w)));
            break;
        }
        if (w->index < 0 || w->index >= BattleNum) {
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadIndex, w->index));
            break;
        }
        // Read beforehand, because BATTLE_clearBattle sets the link to null. Normally that call
        // also moves r.watcherNext on to the following watch battle, so the loop always looks at
        // the head of the chain.
        BattleRecord* after = w->watcherNext;
        BATTLE_clearBattle(w->index);
        // A record whose back link was lost does not unlink this one: step past it all the same.
        if (r.watcherNext == w) r.watcherNext = after;
    }

    BATTLE_DeleteBattle(battle);
}

void BATTLE_DeleteBattle(int battle) {
    if (battle < 0 || battle >= BattleNum) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadIndex, battle));
        return;
    }
    BATTLE_clearBattle(battle);
}

// Takes the record out of the watcher chain, marks it unused, deletes the items it still holds and
// resets its entries. The record stays in BattleArray for another battle. Fighters are only
// detached from their entries here, not sent out, so BATTLE_FinishBattle makes them leave first.
void BATTLE_clearBattle(int battle) {
    if (battle < 0 || battle >= BattleNum) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadIndex, battle));
        CONSOLE_printf("%s", TRANSLATE_getText(kMsgUnlinkFailed));
        return;
    }
    BattleRecord& r = BattleArray[battle];

    BattleRecord* prev = r.watcherPrev;
    BattleRecord* next = r.watcherNext;
    // Joins the two neighbours to each other before the own links are dropped. A neighbour outside
    // the table is logged and not written to, while the other one is still updated.
    if (prev != nullptr) {
        if (inTable(prev))
            prev->watcherNext = next;
        else
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadChainLink, static_cast<void*>(prev)));
    }
    if (next != nullptr) {
        if (inTable(next))
            next->watcherPrev = prev;
        else
            CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgBadChainLink, static_cast<void*>(next)));
    }
    r.watcherPrev = nullptr;
    r.watcherNext = nullptr;

    r.use = 0;
    r.state = BATTLE_STATE_NONE;

    if (GameRules.lootmode == 1 && r.lootList != nullptr) {
        // What BATTLE_distributeLoot left over is deleted here; places marked -1 were handed out
        // or are empty.
        const int count = std::clamp(r.lootCount, 0, kLootListSize);
        for (int k = 0; k < count; ++k) {
            if (r.lootList[k] == -1) continue;
            if (ITEM_CHECKINDEX(__FILE__, __LINE__, r.lootList[k]))
                ITEM_deleteItem(r.lootList[k], __FILE__, __LINE__);
            r.lootList[k] = -1;
        }
    }

    auto clearEntry = [](BattleEntry& e) {
        for (int place = BATTLE_ENTRY_GETITEM1; place <= BATTLE_ENTRY_GETITEM3; ++place) {
            // An item still in a loot place at this point was not passed on by the rewards. It is
            // reported and deleted, because clearing the place would otherwise lose the only
            // reference the entry has to it.
            const int item = e.data[place];
            if (item == -1) continue;
            UTIL_setConsoleYellow();
            CONSOLE_printf("%s:%d err: // itemIndex leak from delete battle(%d), (%s) \n", __FILE__, __LINE__,
                           item, ITEM_getTrueName(item));
            UTIL_resetConsoleColor();
            if (ITEM_CHECKINDEX(__FILE__, __LINE__, item)) ITEM_deleteItem(item, __FILE__, __LINE__);
            e.data[place] = -1;
        }
        BATTLE_setEntryChara(&e, nullptr);
        // Starts at 2, so the first two places are not touched by this reset.
        for (int i = 2; i < BATTLE_ENTRY_DATANUM; ++i) {
            switch (i) {
                case BATTLE_ENTRY_BID:
                case BATTLE_ENTRY_SIDE:
                case BATTLE_ENTRY_GETPET:
                case BATTLE_ENTRY_PARAMETERUPDOWN1:
                case BATTLE_ENTRY_PARAMETERUPDOWN2:
                case BATTLE_ENTRY_GETITEM1:
                case BATTLE_ENTRY_GETITEM2:
                case BATTLE_ENTRY_GETITEM3:
                    // For these places -1 means empty. A loot place reset to 0 would look filled
                    // to BATTLE_distributeLoot, which counts only -1 as free.
                    e.data[i] = -1;
                    break;
                case BATTLE_ENTRY_POSITION:
                case BATTLE_ENTRY_RECOVERY:
                case BATTLE_ENTRY_AMNESIA:
                case BATTLE_ENTRY_GUARDIAN:
                case BATTLE_ENTRY_DUELPOINT:
                case BATTLE_ENTRY_SKILLEXP1:
                    break;  // kept as they are
                default:
                    e.data[i] = 0;
                    break;
            }
        }
    };
    for (BattleSide& side : r.side) {
        // Fighter entries and the extra entry get the same reset, but the guild monster must be
        // freed before its entry is cleared, as clearEntry removes the entry's link to the
        // character.
        for (BattleEntry& e : side.entry) clearEntry(e);
        // A guild monster is a battle-only character: one the battle still holds leaves with it.
        BATTLE_freeGuildMonster(&side.extra);
        clearEntry(side.extra);
    }

    if (r.extData != nullptr) ExtData_clear(r.extData);
}
