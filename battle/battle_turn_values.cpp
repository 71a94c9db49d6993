// Values the turn computes for each action: the action-order value and its comparator, the rate
// options of a technique, a random portion of an amount, the pools a ridden pet shares with its
// rider, the side levels and the guild-monster gauges.

#include "battle/battle_turn_values.h"

#include <cstdio>
#include <cstring>

#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "lua/lua_item_events.h"
#include "skill/tech.h"

namespace {

constexpr int kMsgActionOrder = 744;  // "行动顺序: %s"

constexpr int kKindDelayAttack = 2500;
constexpr int kKindContinuationAttack = 16;
constexpr int kKindItem = 9;

// Guild monster k (0-2) of the guild: in use (1 living), its readiness (the enemy it fights as, -1
// keeps it out of battles) and its kind (the room it lives in, 1-3).
void guildMonsterFields(GuildRecord* guild, int k, int* used, int* readiness, int* kind) {
    const GuildMonsterRecord& m = guild->monsters[k];
    *used = m.isUse;
    *readiness = m.enemyNo;
    *kind = m.roomID;
}

using battle_fighter::validChara;

// The number behind `key` in an option text, when the key is there.
bool optionNumber(const char* option, const char* key, int* value) {
    // A null option text counts as a text without the key. The search takes the first place where
    // the key's characters occur, wherever that is in the text.
    const char* p = option ? std::strstr(option, key) : nullptr;
    if (!p) return false;
    int v = 0;
    // A key with no readable number behind it still counts as present, with the value 0. A caller
    // therefore applies the option as 0 instead of keeping its default.
    if (std::sscanf(p + std::strlen(key), "%d", &v) != 1) v = 0;
    *value = v;
    return true;
}

// An option of the technique row through TechOptionEvent; false when the key is absent.
bool techOption(Chara* chara, int techIndex, const char* key, int* value) {
    // When the key is absent, *value is left as the caller set it and the Lua callback is not
    // asked. BATTLE_applyTechRateOptions relies on this for its defaults of 1.
    if (!optionNumber(TECH_getOptionString(techIndex), key, value)) return false;
    *value = NPC_Lua_NL_TechOptionCallBack(chara, techIndex, key, *value);
    return true;
}

// The action-speed bonus of the command: 50 to flee or use an item, -50 to change equipment, the
// technique's "AS:" option for a technique.
int abilitySpeed(Chara* chara, int second) {
    // The kind is read from CHAR_BATTLECOM1 for both commands; `second` only chooses which slot
    // the technique id comes from.
    const int kind = chara->data[CHAR_BATTLECOM1];
    if (kind == 6 || kind == kKindItem) return 50;
    if (kind == 3) return -50;
    if (kind == 4) return 0;
    const int techId = chara->data[second ? CHAR_BATTLECOM6 : CHAR_BATTLECOM3];
    const int techIndex = TECH_getTechIndex(techId);
    if (techIndex < 0) return 0;
    int as = 0;
    return techOption(chara, techIndex, "AS:", &as) ? as : 0;
}

}  // namespace

// Only modes below 2 use the character's values; the other modes draw at random. With agility 100,
// luck 3, no speed bonus and full health the base is 50 + 50 + 15 - 50 = 65, and with the bonus of
// 1000 the order is 1065. As a second command it is 465.
int BATTLE_calcActionOrder(Chara* chara, int second, int mode) {
    if (!validChara(chara)) return 0;
    const int abSp = abilitySpeed(chara, second);

    float agl = static_cast<float>(chara->data[CHAR_AGILITY]);
    if (const BattleEntry* e = BATTLE_getCharaEntry(chara)) {
        const int up = e->data[BATTLE_ENTRY_AGLUP];
        // The entry's modifier is a percentage: 20 turns agility 100 into 120. One below -100
        // would make it negative, which the next check raises to 0.
        if (up != 0) agl = agl + agl * static_cast<float>(up) * 0.01f;
    }
    if (agl < 0.0f) agl = 0.0f;
    const float cap = static_cast<float>(GameRules.cap241);
    // Above the cap only the excess is scaled: with a cap of 300, an agility of 400 becomes 300
    // plus 100 times the rate.
    if (agl > cap) agl = (agl - cap) * static_cast<float>(GameRules.cap241rate) + cap;

    const int luck = chara->data[CHAR_CURRENTLUCK];
    const int hp = chara->data[CHAR_HP];
    const int fp = chara->data[CHAR_FP];
    const int maxHp = chara->data[CHAR_MAXHP];
    const int maxFp = chara->data[CHAR_MAXFP];
    int bonus = 1000;
    const int kind1 = chara->data[CHAR_BATTLECOM1];
    const int kind2 = chara->data[CHAR_BATTLECOM4];
    // A delay attack loses the 1000 that other commands get, which puts it behind them in modes
    // below 2. The second command's kind is looked at only when ordering the second command.
    if (kind1 == kKindDelayAttack || (second && kind2 == kKindDelayAttack)) bonus = 0;
    const int secondPenalty = second ? -600 : 0;

    int value;
    int n2 = bonus;
    int n3 = secondPenalty;
    if (mode == 5) {
        value = UTIL_random(0, 500);
        // In the random modes n2 and n3 are not added to the value; they only appear in the debug
        // line.
        n2 = 1000;
        n3 = 150;
    } else if (mode < 2) {
        // A character without any maximum HP or FP has no health share: it counts as healthy.
        const int maxSum = maxHp + maxFp;
        // The factor 2 - health is 1 at full HP and FP and grows to 2 when both are empty, so a
        // weakened character with a positive base acts earlier. At half health the base of 65
        // becomes 97.5 and the order 1097.
        const float health = maxSum != 0 ? static_cast<float>(hp + fp) / static_cast<float>(maxSum) : 1.0f;
        const float base =
            (agl * 0.5f + 50.0f + static_cast<float>(luck) * 5.0f + static_cast<float>(abSp) - 50.0f) *
            (2.0f - health);
        value = static_cast<int>(base + static_cast<float>(bonus) + static_cast<float>(secondPenalty));
    } else {
        value = UTIL_random(501, 1000);
        n2 = 1000;
        n3 = 150;
    }

    if (CHAR_getFlg(__FILE__, __LINE__, chara, CHAR_FLG_BATTLEINFO) && SetupConfig.battledebugmsg != 0) {
        char values[512];
        std::snprintf(
            values, sizeof values,
            "%s DEX=%d :AGL=%d N1=%d Luck=%d AbSp=%d R=%d Lp=%d MaxLp=%d Fp=%d MaxFp=%d N2=%d N3=%d ",
            CHAR_getChar(chara, CHAR_NAME), value, static_cast<int>(agl), 50, luck, abSp, -50, hp, maxHp, fp,
            maxFp, n2, n3);
        char line[640];
        TRANSLATE_format(line, sizeof line, kMsgActionOrder, values);
        CHAR_sendSystemMessage(chara, line);
    }
    return value;
}

int BATTLE_compareActionOrder(const void* a, const void* b) {
    const auto* x = static_cast<const BattleActionOrderHead*>(a);
    const auto* y = static_cast<const BattleActionOrderHead*>(b);
    // Orders of 1065 for a and 465 for b give -600, so a is sorted first. Equal orders give 0, and
    // qsort does not promise which of them comes first.
    return y->order - x->order;
}

// Spirit, agility and recovery are raised in place, so a second call without resetting them would
// build on the already raised values. The defence and attack options only fill their own technique
// slots.
int BATTLE_applyTechRateOptions(Chara* chara) {
    if (!validChara(chara)) return 1;
    const int kind = chara->data[CHAR_BATTLECOM1];
    const int techId = chara->data[CHAR_BATTLECOM3];
    if (kind == kKindItem || techId < 0) return 1;
    const int techIndex = TECH_getTechIndex(techId);
    if (techIndex < 0) return 1;

    int v = 0;
    if (techOption(chara, techIndex, "DR:", &v))
        chara->data[CHAR_TECHDEFENCE] =
            static_cast<int>(static_cast<int64_t>(chara->data[CHAR_DEFENCE]) * v * 0.01);
    if (techOption(chara, techIndex, "MR:", &v)) {
        // The share is worked out before the spirit changes, so the slot holds just the added
        // part: spirit 150 with "MR:20" stores 30 and becomes 180.
        const int e = static_cast<int>(v * 0.01 * chara->data[CHAR_SPIRIT]);
        chara->data[CHAR_TECHSPIRIT] = e;
        chara->data[CHAR_SPIRIT] += e;
    }
    if (techOption(chara, techIndex, "TR:", &v))
        chara->data[CHAR_TECHATTACK] =
            static_cast<int>(static_cast<int64_t>(chara->data[CHAR_ATTACK]) * v * 0.01);
    if (techOption(chara, techIndex, "QR:", &v)) {
        const int e = static_cast<int>(v * 0.01 * chara->data[CHAR_AGILITY]);
        chara->data[CHAR_TECHAGILITY] = e;
        chara->data[CHAR_AGILITY] += e;
    }
    if (techOption(chara, techIndex, "RR:", &v)) {
        const int skillId = TECH_getInt(techIndex, TECH_SKILLID);
        // Techniques of these three skills leave the recovery as it is, even when their row has
        // "RR:".
        if (skillId != 64 && skillId != 65 && skillId != 66)
            chara->data[CHAR_RECOVERY] += static_cast<int>(v * 0.01 * chara->data[CHAR_RECOVERY]);
    }
    if (techOption(chara, techIndex, "CO:", &v)) {
        // Only a negative counter is changed here, to 0; a positive one is kept.
        if (chara->data[CHAR_CURRENTCOUNTER] < 1) chara->data[CHAR_CURRENTCOUNTER] = 0;
        int cm = 0;
        // "CM:" is looked up only when "CO:" is there. With both, the counter is drawn between
        // them; with "CO:" alone it is that number.
        chara->data[CHAR_BUFFCOUNTER] = techOption(chara, techIndex, "CM:", &cm) ? UTIL_random(v, cm) : v;
    }
    if (techOption(chara, techIndex, "HR:", &v)) chara->data[CHAR_BUFFHITRATE] = v;
    if (techOption(chara, techIndex, "CR:", &v)) chara->data[CHAR_BUFFCRITICAL] = v;
    if (techOption(chara, techIndex, "AV:", &v)) chara->data[CHAR_BUFFAVOID] = v;

    int an = 1;
    int am = 1;
    techOption(chara, techIndex, "AN:", &an);
    const bool hasAm = techOption(chara, techIndex, "AM:", &am);
    int count;
    if (kind == kKindContinuationAttack) {
        const int level = TECH_getInt(techIndex, TECH_NECESSARYLV);
        if (level >= 5 && level <= 10) {
            count = UTIL_random(an, am);
        } else {
            // Outside levels 5 to 10 the draw covers twice the range and is halved, which favours
            // high counts. With AN 1 and AM 3, the draws 1 to 6 give 3, 1, 2, 2, 3, 3: a draw
            // equal to AN is turned into AM.
            const int e = UTIL_random(an, 2 * am);
            count = e != an ? (e + 1) / 2 : am;
        }
    } else {
        // Without "AM:" the count is fixed at AN, which is 1 when that is absent too.
        count = hasAm ? UTIL_random(an, am) : an;
    }
    return count < 40 ? count : 40;
}

int BATTLE_randomPortion(Chara* chara, int value) {
    // One roll is compared with rising limits, so each tier's chance is the gap between two
    // limits. For 1000, a player without a battle pet gets 1, 200, 300, 400 or 500 with chances of
    // 5, 15, 20, 30 and 30 percent.
    const int r = UTIL_random(1, 100);
    const bool lonePlayer = validChara(chara) && chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
                            chara->data[CHAR_DEFAULTPET] == -1;
    if (lonePlayer) {
        if (r <= 5) return 1;
        if (r <= 20) return value / 5;
        if (r <= 40) return static_cast<int>(value * 0.3);
        if (r <= 70) return static_cast<int>(value * 0.4);
        return value / 2;
    }
    // An invalid character also ends here. The tiers are 1, a tenth, a fifth, 30 percent, 40
    // percent and half, with chances of 25, 25, 20, 15, 10 and 5 percent.
    if (r <= 25) return 1;
    if (r <= 50) return value / 10;
    if (r <= 70) return value / 5;
    if (r <= 85) return static_cast<int>(value * 0.3);
    if (r <= 95) return static_cast<int>(value * 0.4);
    return value / 2;
}

namespace {

// The rider of a ridden pet, or null.
Chara* riderOf(Chara* pet) {
    if (!validChara(pet) || pet->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) return nullptr;
    Chara* rider = CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR);
    return validChara(rider) ? rider : nullptr;
}

// Halves of a change: a = L / 2 rounded down, b = L - a.
void halves(int l, int* a, int* b) {
    *a = l / 2;
    *b = l - *a;
}

// The shared pool of a ridden pet: `poolSlot` (HP or FP), the pet's own share, its largest share,
// the rider's maximum; `hpRule` for HP (the rider keeps at least 1), else FP (at least 0).
void syncPool(Chara* pet, int poolSlot, int maxSlot, int shareSlot, int shareMaxSlot, bool hpRule) {
    Chara* rider = riderOf(pet);
    if (!rider) return;
    const int p = pet->data[poolSlot];
    int s = pet->data[shareSlot];
    int r = rider->data[poolSlot];
    // The pet's slot must already hold the new total p, while its share and the rider's pool still
    // hold the old split. Their sum d is the old total, and the difference is what gets divided.
    const int d = s + r;
    // An empty pool empties both sides; the rider's minimum of 1 HP does not apply here.
    if (p < 1) {
        rider->data[poolSlot] = 0;
        pet->data[shareSlot] = 0;
        return;
    }
    // A full pool sets both sides to their maxima directly, whatever the split was before.
    if (p >= pet->data[maxSlot]) {
        rider->data[poolSlot] = rider->data[maxSlot];
        pet->data[shareSlot] = pet->data[shareMaxSlot];
        return;
    }
    if (p < d) {
        int a, b;
        halves(d - p, &a, &b);
        // The odd point of a loss goes to whoever holds more, and to the pet on a tie. With share
        // 20, rider 50 and a new total of 63, the loss of 7 leaves the rider 46 and the pet 17.
        if (a != b && s < r) {
            const int t = a;
            a = b;
            b = t;
        }
        r -= a;
        s -= b;
        if (hpRule) {
            // Whatever the rider cannot lose is taken from the pet's share, so the two still add
            // up to p. Share 30, rider 3 and a total of 13 would give the rider -7; it keeps 1 and
            // the pet 12.
            if (r < 1) {
                r = 1;
                s = p - 1;
            }
        } else if (r < 0) {
            r = 0;
            s = p;
        }
        // A share that would fall below 0 leaves the whole total with the rider. As p is at least
        // 1 here, the rider's HP minimum still holds.
        if (s < 0) {
            r = p;
            s = 0;
        }
    } else if (p > d) {
        int a, b;
        halves(p - d, &a, &b);
        // For a gain the odd point goes to the side that holds less, and to the pet on a tie.
        if (a != b && r < s) {
            const int t = a;
            a = b;
            b = t;
        }
        r += a;
        s += b;
        // What exceeds the rider's maximum passes to the pet: rider 45 of 50, share 10 and a total
        // of 75 give 50 and 25. The next check passes an excess of the pet's share back to the
        // rider.
        if (r > rider->data[maxSlot]) {
            r = rider->data[maxSlot];
            s = p - r;
        }
        if (s > pet->data[shareMaxSlot]) {
            s = pet->data[shareMaxSlot];
            r = p - s;
        }
    } else {
        return;
    }
    rider->data[poolSlot] = r;
    pet->data[shareSlot] = s;
}

}  // namespace

void BATTLE_syncRideHp(Chara* pet) {
    syncPool(pet, CHAR_HP, CHAR_MAXHP, CHAR_PET_RIDEHP, CHAR_PET_RIDEHPMAX, true);
}

void BATTLE_syncRideFp(Chara* pet) {
    syncPool(pet, CHAR_FP, CHAR_MAXFP, CHAR_PET_RIDEFP, CHAR_PET_RIDEFPMAX, false);
}

int BATTLE_updateSideLevels(int battle) {
    if (battle < 0 || battle >= BattleNum) return 0;
    BattleRecord& b = BattleArray[battle];
    int count[2] = {0, 0};
    int sum[2] = {0, 0};
    int levelOneCount = 0;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            const BattleEntry& e = b.side[s].entry[i];
            Chara* c = BATTLE_getEntryChara(&e);
            if (!validChara(c) || CHAR_getFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED) || c->data[CHAR_HP] <= 0)
                continue;
            ++count[s];
            sum[s] += c->data[CHAR_LV];
            if (s == 1) {
                // Updating the levels also triggers the talk event for every living member of side
                // 1, so a call does more than compute averages.
                BATTLE_EnemyTalk(battle, 26, 10 + e.data[BATTLE_ENTRY_BID]);
                if (c->data[CHAR_LV] == 1) ++levelOneCount;
            }
        }
    }
    int side1Count = count[1];
    int side1Sum = sum[1];
    // Level-one members are left out of side 1's average when the others average above 16. Levels
    // 1, 1, 20 and 30 give 50 / 2 = 25 instead of 52 / 4 = 13. Subtracting the count from the sum
    // works because each of them adds exactly 1.
    if (GameRules.avglvmode == 1 && levelOneCount < count[1]) {
        const int others = count[1] - levelOneCount;
        const int othersSum = sum[1] - levelOneCount;
        if (othersSum > 16 * others) {
            side1Count = others;
            side1Sum = othersSum;
        }
    }
    // A side with nobody standing divides by 1 and gets the average 0.
    b.side1AvgLevel = side1Sum / (side1Count ? side1Count : 1);
    b.side0AvgLevel = sum[0] / (count[0] ? count[0] : 1);
    return b.side0AvgLevel;
}

void BATTLE_updateGuildMonsterGauge(Chara* chara, int battle, int side, int column) {
    if (battle < 0 || battle >= BattleNum || side < 0 || side > 1 || column < 0 || column >= 5) return;
    BattleRecord& b = BattleArray[battle];
    BattleGuildMonsterColumn& col = b.side[side].guildColumn[column];
    // In a battle without guild monsters every gauge and `early` are set to -1, and the column's
    // guild pointer is not touched.
    if (!(b.flags & BATTLE_FLG_GUILDMONSTER)) {
        for (int k = 0; k < 3; ++k) col.gauge[k] = -1;
        col.early = -1;
        return;
    }
    GuildRecord* guild = validChara(chara) ? CHAR_getGuild(chara) : nullptr;
    col.guild = guild;
    if (!guild) {
        for (int k = 0; k < 3; ++k) col.gauge[k] = -1;
    } else {
        const int other = 1 - side;
        bool levelOneOpponent = false;
        for (int i = 0; i < BATTLE_ENTRY_MAX; ++i) {
            Chara* c = BATTLE_getEntryChara(&b.side[other].entry[i]);
            // HP is not looked at, so a fallen level-one opponent still in its entry counts as
            // well.
            if (validChara(c) && c->data[CHAR_LV] == 1) levelOneOpponent = true;
        }
        for (int k = 0; k < 3; ++k) {
            int used = 0;
            int readiness = 0;
            int kind = 0;
            guildMonsterFields(guild, k, &used, &readiness, &kind);
            if (used != 1 || readiness == -1) {
                col.gauge[k] = -1;
            } else if (b.turn < 2) {
                // Before turn 2 each usable monster's gauge starts at 0. Later a gauge of -1 stays
                // -1, even if the monster becomes usable meanwhile.
                col.gauge[k] = 0;
            } else if (b.type == BATTLE_TYPE_P_vs_P || b.side[other].enemySide != 1 || levelOneOpponent ||
                       col.gauge[k] == -1) {
                // the gauge stands
            } else {
                const CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
                // Kinds 1 to 3 read the player's auxiliary slots 3 to 5; missing data or a slot
                // out of range counts as 0.
                const int slot = kind + 2;
                const int v = aux && slot >= 0 && slot < CHAR_AUX_NUM ? aux->data[slot] : 0;
                int g = col.gauge[k];
                if (CHAR_getWorkFlg(__FILE__, __LINE__, chara, CHAR_WORKFLG_DEBUGMODE)) {
                    if (g < 12800) g = 12800;
                } else {
                    // The gauge is only ever raised towards a hundredth of the stored value: 2550
                    // lifts a gauge of 10 to 25 but leaves one of 40 alone.
                    if (g < v / 100) g = v / 100;
                    if (g < 0) g = 0;
                }
                col.gauge[k] = g;
            }
        }
    }
    // This also runs for a character without a guild; from turn 2 on, `early` keeps its value.
    if (b.turn < 2) col.early = 0;
}
