// The gathering techniques (lumbering, hunting, mining, cutting): where the gatherer stands picks the
// technique areas of its skill, a weighted draw over their items (or a script) gives the item, which
// goes into the bag and onto the stacks already there, for 1 FP, some skill experience and a little fame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/pet.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "db/db_services.h"
#include "item/item.h"
#include "item/item_use.h"
#include "lua/lua_typed_events.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "skill/tech_pethelp.h"

namespace {

constexpr int kMsgNoFp = 775;        // "魔力不够。"
constexpr int kMsgNoFever = 779;     // "打卡时间不足。"
constexpr int kMsgBagFull = 811;     // "道具栏已无空间"
constexpr int kMsgInjured = 821;     // "%s在工作时不小心受伤了。"
constexpr int kMsgProtected = 824;   // "%s差一点就受伤了，不过被%s的力量保护住了。"
constexpr int kMsgBroken = 825;      // "%s坏掉了"
constexpr int kMsgFpRestored = 827;  // "使用了 %s ，魔力回复了 %d 点。"
constexpr int kMsgExtraUnit = 2251;  // "(%s)增加1个 \n"

constexpr int kKindLumber = 0;  // the one kind whose failure falls with stamina instead of dexterity
constexpr int kMaxAreas = 16;
constexpr int kMaxCandidates = 32;

constexpr int kBaseCost = 1;
// The rebirth values of gathering: kind 4, the FP percentage and the fever seconds.
constexpr int kRebirthKind = 4;
constexpr int kRebirthFpColumn = 4;
constexpr int kRebirthFeverColumn = 2;

constexpr int kStatMiddle = 50;  // stamina and dexterity above it may add a unit, below it lose one
constexpr int kUnitChanceOutOf = 10000;
constexpr int kInjuryChanceOutOf = 100000;
constexpr int kInjuryMax = 100;
constexpr int kInjuryStepPerLevel = 5;
constexpr int kInjuryStepMax = 50;

constexpr int kPetFpPerLevel = 2;      // a helping pet pays twice the item's level
constexpr int kCrystalWearOutOf = 20;  // the crystal wears with chance 1 in 20
constexpr int kIsSyMaskFp = 32;

constexpr int kFameGain = 2;
constexpr int kPlainJob = 1;  // the job without a class: no fame
constexpr int kTitleCheckMode = 2;
constexpr int kFpRestoreEffect = 18;  // the special effect of items that give back force points

constexpr int kStatusMaskFp = 0x8;
constexpr int kStatusMaskStamina = 0x400;
constexpr int kStatusMaskDex = 0x800;
constexpr int kStatusMaskIntelligence = 0x1000;
constexpr int kStatus2MaskInjury = 0x1000;
constexpr int kStatusAll = -1;

// A use sooner than this after the connection's last gathering comes from a cheating client.
constexpr double kAntiCheatSeconds = 3.0;

constexpr size_t kReplyNameSize = 129;  // the escaped name, at most 128 bytes
constexpr int kNoImage = -1;

struct Candidate {
    int itemId;
    int weight;
    int64_t cumulative;
};

// One use of a gathering technique, from the checks to the reply.
struct Gathering {
    Chara* c = nullptr;
    int fd = -1;
    int skillSlot = 0;
    int kind = 0;
    int row = -1;
    int skillId = -1;
    int level = 0;
    int u = 0;
    int operation = 0;
    int cost = kBaseCost;
    bool rebirth = false;
    Chara* pet = nullptr;
    int petHelped = 0;
};

// JgO <gathered:i> <operation + 1:i> <text:s>
void reply(const Gathering& g, int gathered, const char* text) {
    if (g.fd >= 0) kwelproto_JgO_send(g.fd, gathered, g.operation + 1, text);
}

// The failure reply: nothing was gathered and nothing was spent.
int refuse(const Gathering& g) {
    reply(g, 0, "0|0|0|0|0|0|-1|0");
    return 0;
}

void tell(Chara* c, int msg) {
    CHAR_sendSystemMessage(c, TRANSLATE_getText(msg));
}

// Between two corners given in either order, edges included.
bool between(int v, int32_t a, int32_t b) {
    return v >= std::min(a, b) && v <= std::max(a, b);
}
bool containsCell(const TechAreaRecord& a, int x, int y) {
    return between(x, a.data[TECH_AREA_FROMX], a.data[TECH_AREA_TOX]) &&
           between(y, a.data[TECH_AREA_FROMY], a.data[TECH_AREA_TOY]);
}

// Copies the areas of the skill around the character, in table order. The copies leave the lock free
// for the scripts the draw calls, which may change the table.
int collectAreas(const Gathering& g, TechAreaRecord* out) {
    const int32_t* d = g.c->data;
    std::lock_guard<PlatformMutex> lock(TechAreaLock);
    int n = 0;
    for (int i = 0; i < TechAreaNum && n < kMaxAreas; ++i) {
        const TechAreaRecord& a = TechAreaTable[i];
        if (!a.data[TECH_AREA_USE] || a.data[TECH_AREA_SKILLID] != g.skillId ||
            a.data[TECH_AREA_MAPID] != d[CHAR_MAPID] || a.data[TECH_AREA_FLOOR] != d[CHAR_FLOOR] ||
            a.data[TECH_AREA_ZORDER] < 0 || !containsCell(a, d[CHAR_X], d[CHAR_Y]))
            continue;
        out[n++] = a;
    }
    return n;
}

// The collected area with the smallest Z-order, the first of equal ones.
const TechAreaRecord& baseArea(const TechAreaRecord* areas, int n) {
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (areas[i].data[TECH_AREA_ZORDER] < areas[best].data[TECH_AREA_ZORDER]) best = i;
    return areas[best];
}

// Whether any item slot, equipment included, holds an item of the id.
bool holdsItemId(Chara* c, int itemId) {
    const int slots = CHAR_itemSlotNum();
    for (int s = 0; s < slots; ++s) {
        const int item = c->data[CHAR_ITEMINDEX + s];
        if (item > 0 && ITEM_CHECKINDEX(__FILE__, __LINE__, item) && ITEM_getInt(item, ITEMSET_ID) == itemId)
            return true;
    }
    return false;
}

// The items the areas offer at the gatherer's level, each with the running total of the weights.
int collectCandidates(const Gathering& g, const TechAreaRecord* areas, int n, Candidate* out) {
    int count = 0;
    int64_t total = 0;
    for (int a = 0; a < n && count < kMaxCandidates; ++a) {
        const int32_t* d = areas[a].data;
        if (d[TECH_AREA_NEED_ITEM] > 0 && !holdsItemId(g.c, d[TECH_AREA_NEED_ITEM])) continue;
        for (int k = 0; k < TECH_AREA_ITEMNUM && count < kMaxCandidates; ++k) {
            const int id = d[TECH_AREA_ITEMID1 + k];
            if (id == -1 || !ITEM_isValidItemId(id)) continue;
            const int level = ITEM_getLevelById(id);
            if (level < 1 || level > g.u) continue;
            const int weight = d[TECH_AREA_ITEMPROB1 + k];
            total += weight;
            out[count++] = Candidate{id, weight, total};
        }
    }
    return count;
}

int clampInt(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The share of the draw that gives nothing: the base area's failure weight, grown with the injury and
// shrunk by the gatherer's stats, its skill slot's work value and a helping pet.
int failureShare(const Gathering& g, int f0, int total) {
    const int32_t* d = g.c->data;
    const int64_t w = static_cast<int64_t>(static_cast<double>(total) * d[CHAR_INJURY] * 0.01 + f0);
    const int stats =
        g.kind == kKindLumber ? d[CHAR_INTELLIGENCE] + d[CHAR_POWER] : d[CHAR_DEX] + d[CHAR_INTELLIGENCE];
    const int64_t weight = static_cast<int64_t>((500.0 - stats) * 0.002 * static_cast<double>(w));
    const int w1 = CHAR_getSkillWork1(__FILE__, __LINE__, g.c, g.skillSlot);
    double failure = std::trunc((100.0 - w1) * 0.01 * static_cast<double>(weight));
    if (g.pet) failure = std::trunc(failure - failure * 0.1);
    return clampInt(static_cast<int64_t>(failure));
}

int askScript(const Gathering& g, int itemId) {
    return NPC_Lua_NL_GatherItemCallBack(g.c->data[CHAR_INDEX], g.skillId, g.u, itemId);
}

// What the draw or the script decided.
enum class Decision { Refuse, Nothing, Make };
struct Outcome {
    Decision decision;
    int itemId;
    bool drawn;  // a draw over the candidates took place (a helping pet may join in)
};

Outcome scriptOnly(const Gathering& g) {
    const int id = askScript(g, -1);
    return id < 0 ? Outcome{Decision::Refuse, -1, false} : Outcome{Decision::Make, id, false};
}

Outcome draw(Gathering& g) {
    TechAreaRecord areas[kMaxAreas];
    const int n = collectAreas(g, areas);
    if (n == 0) return scriptOnly(g);
    Candidate candidates[kMaxCandidates];
    const int count = collectCandidates(g, areas, n, candidates);
    if (count == 0) return scriptOnly(g);

    const int f0 = std::max(0, baseArea(areas, n).data[TECH_AREA_FAILEDPROB]);
    const int total = clampInt(int64_t{f0} + candidates[count - 1].cumulative);
    g.pet = TECH_findGatherHelpPet(g.c);
    const int failure = failureShare(g, f0, total);
    const int r = UTIL_random(1, total - 1);
    if (CHAR_getWorkFlg(__FILE__, __LINE__, g.c, CHAR_WORKFLG_DEBUGMODE)) {
        CONSOLE_printf("\n");
        for (int i = 0; i < count; ++i)
            CONSOLE_printf("(%s):(%d) \n", ITEM_getTrueNameById(candidates[i].itemId), candidates[i].weight);
        CONSOLE_printf("fail prob %d/%d\n", failure, total);
    }
    if (failure < r) {
        const int64_t rest = int64_t{r} - failure;
        for (int i = 0; i < count; ++i) {
            if (candidates[i].cumulative <= rest) continue;
            const int id = askScript(g, candidates[i].itemId);
            return id < 0 ? Outcome{Decision::Refuse, -1, true} : Outcome{Decision::Make, id, true};
        }
    }
    const int id = askScript(g, -1);
    return id < 0 ? Outcome{Decision::Nothing, -1, true} : Outcome{Decision::Make, id, true};
}

// The helping pet carries part of the work of an item at its crystal's grade (or one off, half the
// time), paying for it with its own force points.
void petHelp(Gathering& g, int item) {
    const int level = ITEM_getInt(item, ITEMSET_LEVEL);
    const int grade = CHAR_getCrystalGrade(g.c);
    if (level <= 0 || grade < 0) return;
    const int off = std::abs(level - grade);
    if (off != 0 && !(off == 1 && UTIL_random(1, 2) == 1)) return;
    const int64_t price = int64_t{kPetFpPerLevel} * level;
    if (g.pet->data[CHAR_FP] < price) return;
    g.pet->data[CHAR_FP] = static_cast<int32_t>(g.pet->data[CHAR_FP] - price);
    CHAR_sendIsSy(g.c, CHAR_getPetSlot(g.pet), kIsSyMaskFp);
    if (UTIL_random(1, kCrystalWearOutOf) == 1) TECH_damageCrystal(g.c, 1);
    g.petHelped = 1;
}

// A strong gatherer sometimes finds one unit more, a weak one one less.
void adjustStack(Gathering& g, int item) {
    const int stamina = g.c->data[CHAR_POWER], dex = g.c->data[CHAR_DEX];
    if (stamina > kStatMiddle && dex > kStatMiddle) {
        const int chance = static_cast<int>((stamina - kStatMiddle) * 0.84 + (dex - kStatMiddle) * 0.16);
        if (chance < UTIL_random(1, kUnitChanceOutOf)) return;
        CONSOLE_msg(kMsgExtraUnit, ITEM_getTrueName(item));
        const int remain = ITEM_getInt(item, ITEMSET_REMAIN);
        if (remain < ITEM_getInt(item, ITEMSET_MAXREMAIN)) ITEM_setInt(item, ITEMSET_REMAIN, remain + 1);
    } else if (stamina < kStatMiddle && dex < kStatMiddle) {
        const int chance = static_cast<int>((kStatMiddle - stamina) * 0.84 + (kStatMiddle - dex) * 0.16);
        if (chance < UTIL_random(1, kUnitChanceOutOf)) return;
        ITEM_setInt(item, ITEMSET_REMAIN, std::max(1, ITEM_getInt(item, ITEMSET_REMAIN) - 1));
    }
}

// A second gathering within a few seconds on one connection: the client is dropped and, where the
// rules say so, its account disabled. True when the use is refused.
bool tooFast(const Gathering& g) {
    if (!GameRules.anitcheatingflg || g.fd < 0) return false;
    Connect& conn = ConnectTable[g.fd];
    const double elapsed = static_cast<double>(NowTime.sec - conn.techTime.sec) +
                           static_cast<double>(NowTime.usec - conn.techTime.usec) / 1000000.0;
    if (elapsed >= kAntiCheatSeconds) {
        conn.techTime = NowTime;
        return false;
    }
    ++conn.errorCount;
    conn.closed = 1;
    if (GameRules.highspeedblock == 1) {
        DB_disableAccount(g.c);
        CONSOLE_printf("%s:%d Player(%s) over speed,block! \n", __FILE__, __LINE__,
                       CHAR_getChar(g.c, CHAR_NAME));
    }
    return true;
}

// Puts the judged item onto the judged stacks of its id in the bag, as far as they take it; the slots
// that changed are sent. The item itself is deleted when the stacks took all of it.
void mergeIntoStacks(Chara* c, int slot, int item) {
    const int slots = CHAR_itemSlotNum();
    const int id = ITEM_getInt(item, ITEMSET_ID);
    for (int s = CHAR_ITEMSLOT_BAG; s < slots; ++s) {
        if (s == slot) continue;
        const int other = c->data[CHAR_ITEMINDEX + s];
        if (other <= 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, other) ||
            ITEM_getInt(other, ITEMSET_ID) != id || !ITEM_getInt(other, ITEMSET_LEAKLEVEL))
            continue;
        const int64_t room =
            int64_t{ITEM_getInt(other, ITEMSET_MAXREMAIN)} - ITEM_getInt(other, ITEMSET_REMAIN);
        if (room <= 0) continue;
        const int amount = ITEM_getInt(item, ITEMSET_REMAIN);
        if (room >= amount) {
            ITEM_setInt(other, ITEMSET_REMAIN, ITEM_getInt(other, ITEMSET_REMAIN) + amount);
            CHAR_sendItemDataOne(c, s);
            CHAR_unsetItem(__FILE__, __LINE__, c, slot);
            ITEM_deleteItem(item, __FILE__, __LINE__);
            CHAR_sendItemDataOne(c, slot);
            return;
        }
        ITEM_setInt(other, ITEMSET_REMAIN, ITEM_getInt(other, ITEMSET_MAXREMAIN));
        CHAR_sendItemDataOne(c, s);
        ITEM_setInt(item, ITEMSET_REMAIN, static_cast<int>(amount - room));
    }
    CHAR_sendItemDataOne(c, slot);
}

// A worn sacrifice item takes the blow of an injury; worn out, it breaks.
bool sacrificeTakesBlow(Chara* c) {
    const auto sacrifice = reinterpret_cast<ItemFunction>(&ITEM_initSacrifice);
    for (int s = 0; s < CHAR_EQUIPPLACENUM; ++s) {
        const int item = c->data[CHAR_ITEMINDEX + s];
        if (item <= 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item) ||
            ITEM_getFunctionPointer(item, ITEMSET_INITFUNC) != sacrifice)
            continue;
        // The item protects its wearer this time in any case; worn out by the blow, it breaks as well.
        char text[256];
        TRANSLATE_format(text, sizeof text, kMsgProtected, CHAR_getUseName(c), ITEM_getNameByJudge(item));
        CHAR_sendSystemMessage(c, text);
        const int left = ITEM_getInt(item, ITEMSET_VAR1) - 1;
        if (left > 0) {
            ITEM_setInt(item, ITEMSET_VAR1, left);
            return true;
        }
        TRANSLATE_format(text, sizeof text, kMsgBroken, ITEM_getNameByJudge(item));
        CHAR_sendSystemMessage(c, text);
        CHAR_unsetItem(__FILE__, __LINE__, c, s);
        LOG_item(CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_NAME), ITEM_getInt(item, ITEMSET_ID),
                 "SACRIFICE_BREAK", c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X],
                 c->data[CHAR_Y]);
        ITEM_deleteItem(item, __FILE__, __LINE__);
        CHAR_sendItemDataOne(c, s);
        CHAR_updateParameters(c);
        CHAR_sendStatus(c, kStatusAll);
        return true;
    }
    return false;
}

void maybeInjure(const Gathering& g) {
    if (g.u <= 1 || UTIL_random(1, kInjuryChanceOutOf) > GameRules.gatherinjuryrate) return;
    Chara* c = g.c;
    if (sacrificeTakesBlow(c)) return;
    const int step = UTIL_random(1, std::min(kInjuryStepPerLevel * g.u, kInjuryStepMax));
    c->data[CHAR_INJURY] =
        static_cast<int32_t>(std::min<int64_t>(int64_t{c->data[CHAR_INJURY]} + step, kInjuryMax));
    CHAR_sendStatus2(c, kStatus2MaskInjury);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgInjured, CHAR_getUseName(c));
    CHAR_sendSystemMessage(c, text);
    CHAR_sendInjuryAction(c);
}

// The fame of a gatherer of the skill's own job class; the fame gained.
int giveFame(const Gathering& g, bool gathered) {
    Chara* c = g.c;
    if (!SKILL_isJobSkill(c->data[CHAR_JOBANCESTRY], g.row) || c->data[CHAR_MAINJOB] == kPlainJob) return 0;
    int gained = 0;
    if (gathered && CHAR_getJobValue(c) && c->data[CHAR_FAMEGETVALUE] > 0) {
        c->data[CHAR_FAME] = clampInt(int64_t{c->data[CHAR_FAME]} + kFameGain);
        c->data[CHAR_FAMEGETVALUE] -= kFameGain;
        gained = kFameGain;
    }
    c->data[CHAR_FAME] = std::min(c->data[CHAR_FAME], GameRules.maxfame);
    c->data[CHAR_FAMEGETVALUE] = std::max(c->data[CHAR_FAMEGETVALUE], 0);
    if (TITLE_checkTitles(c, kTitleCheckMode)) CHAR_sendTitles(c);
    return gained;
}

// A gatherer down to its last force points drinks the first restoring item of its bag before paying.
void drinkBeforePaying(const Gathering& g) {
    Chara* c = g.c;
    if (c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER || c->data[CHAR_FP] != g.cost) return;
    const int slots = CHAR_itemSlotNum();
    for (int s = CHAR_ITEMSLOT_BAG; s < slots; ++s) {
        const int item = c->data[CHAR_ITEMINDEX + s];
        if (item <= 0 || !ITEM_CHECKINDEX(__FILE__, __LINE__, item) ||
            !ITEM_getInt(item, ITEMSET_LEAKLEVEL) ||
            ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kFpRestoreEffect)
            continue;
        const int v = ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE);
        if (v == 0) continue;
        const int before = c->data[CHAR_FP];
        c->data[CHAR_FP] = clampInt(std::min<int64_t>(c->data[CHAR_MAXFP], int64_t{before} + v));
        char text[256];
        TRANSLATE_format(text, sizeof text, kMsgFpRestored, ITEM_getTrueName(item),
                         c->data[CHAR_FP] - before);
        CHAR_sendSystemMessage(c, text);
        ITEM_useOneUnit(c, s, item);
        return;
    }
}

}  // namespace

int TECH_gatherItem(Chara* chara, int skillSlot, int kind) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return 0;
    Gathering g;
    g.c = chara;
    g.fd = CONNECT_getFdFromChar(chara);
    g.skillSlot = skillSlot;
    g.kind = kind;
    g.skillId = CHAR_getSkillId(__FILE__, __LINE__, chara, skillSlot);
    g.row = SKILL_getSkillIndex(g.skillId);
    g.operation = SKILL_getInt(g.row, SKILL_OPERATION);
    g.level = CHAR_getSkillLevel(__FILE__, __LINE__, chara, skillSlot);
    if (g.row < 0 || chara->data[CHAR_BATTLEMODE] != 0 || g.level < 0) return refuse(g);
    g.u = std::min(g.level, SKILL_getMaxLevelForJob(g.row, chara->data[CHAR_MAINJOB]));
    g.rebirth = chara->data[CHAR_REBIRTHSKILL] != 0;
    if (g.rebirth) g.u = std::max(g.u, std::min(g.u + 1, GameRules.maxcraftskilllevel));

    if (CHAR_findEmptyItemBox(chara) < 0) {
        tell(chara, kMsgBagFull);
        return refuse(g);
    }
    const int rebirthLevel = chara->data[CHAR_REBIRTHLEVEL];
    if (g.rebirth) {
        const int64_t r = SKILL_getRebirthValue(kRebirthKind, rebirthLevel, kRebirthFpColumn);
        g.cost = clampInt((int64_t{kBaseCost} * r + 50) / 100);
        if (CHAR_getFeverTime(chara) <= 0) {
            tell(chara, kMsgNoFever);
            return refuse(g);
        }
    }
    if (chara->data[CHAR_FP] < g.cost) {
        tell(chara, kMsgNoFp);
        return refuse(g);
    }

    const Outcome outcome = draw(g);
    if (outcome.decision == Decision::Refuse) return refuse(g);
    int item = -1;
    if (outcome.decision == Decision::Make) {
        // An id the item table cannot make is a failed use like any other: nothing is spent.
        item = ITEM_makeItem(outcome.itemId);
        if (item < 0) return refuse(g);
        if (outcome.drawn && g.pet) petHelp(g, item);
        adjustStack(g, item);
        LOG_item(CHAR_getChar(chara, CHAR_CDKEY), CHAR_getChar(chara, CHAR_NAME),
                 ITEM_getInt(item, ITEMSET_ID), "Tech_Use_D", chara->data[CHAR_MAPID],
                 chara->data[CHAR_FLOOR], chara->data[CHAR_X], chara->data[CHAR_Y]);
        if (tooFast(g)) {
            ITEM_deleteItem(item, __FILE__, __LINE__);
            return refuse(g);
        }
    }

    int exp = 0, levelled = 0, stamina = 0, dex = 0, intelligence = 0;
    int image = kNoImage;
    char name[kReplyNameSize] = "";
    if (item > 0) {
        // Into the bag before any experience: an item that finds no place leaves the use unspent.
        const int slot = CHAR_addItemToItemBox(__FILE__, __LINE__, chara, item);
        if (slot < 0 || slot >= CHAR_itemSlotNum()) {
            ITEM_deleteItem(item, __FILE__, __LINE__);
            return refuse(g);
        }
        image = ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER);
        UTIL_escapeField(ITEM_getNameByJudge(item), name, sizeof name);
        const int templateLevel = ITEM_getLevelById(ITEM_getInt(item, ITEMSET_ID));
        exp = SKILL_calcProductExp(chara, g.row, templateLevel, g.level, chara->data[CHAR_MAINJOB]);
        levelled = SKILL_addSkillExp(chara, g.row, skillSlot, exp, &stamina, &dex, &intelligence);
        if (ITEM_getInt(item, ITEMSET_LEAKLEVEL))
            mergeIntoStacks(chara, slot, item);
        else
            CHAR_sendItemDataOne(chara, slot);
    }
    const bool gathered = item > 0;

    maybeInjure(g);
    const int fame = giveFame(g, gathered);
    drinkBeforePaying(g);
    chara->data[CHAR_FP] -= g.cost;
    if (g.rebirth)
        CHAR_useFeverTime(chara, SKILL_getRebirthValue(kRebirthKind, rebirthLevel, kRebirthFeverColumn));

    int mask = kStatusMaskFp;
    if (stamina) mask |= kStatusMaskStamina;
    if (dex) mask |= kStatusMaskDex;
    if (intelligence) mask |= kStatusMaskIntelligence;
    CHAR_sendStatus(chara, mask);
    CHAR_sendPartyMembers(chara);
    TECH_sendSkillUpMessage(chara, stamina, dex, intelligence);
    char text[512];
    std::snprintf(text, sizeof text, "%d|%d|%d|%d|%d|%d|%d|%s|%d", exp, fame, levelled, 0, 0, 0, image, name,
                  g.petHelped);
    reply(g, gathered ? 1 : 0, text);
    return 1;
}

int TECH_Lumb(Chara* chara, int skillSlot, int, int, int, const char*) {
    return TECH_gatherItem(chara, skillSlot, 0);
}
int TECH_Hunting(Chara* chara, int skillSlot, int, int, int, const char*) {
    return TECH_gatherItem(chara, skillSlot, 1);
}
int TECH_Mining(Chara* chara, int skillSlot, int, int, int, const char*) {
    return TECH_gatherItem(chara, skillSlot, 2);
}
int TECH_Cutting(Chara* chara, int skillSlot, int, int, int, const char*) {
    return TECH_gatherItem(chara, skillSlot, 4);
}
