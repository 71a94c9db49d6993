// Items that change their user or his battle pet: the five base stats reset or shifted, the look
// changed, fame and skill experience added, the time card's bonus working time and the timed stat
// pill.

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "char/char_item.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "item/item_use.h"
#include "net/connect.h"
#include "net/kwel_send.h"
#include "skill/skill_services.h"

namespace {

constexpr int kColour = 4;  // the colour of the lines these items talk in

constexpr int kMsgStatsReset = 543;    // "您的能力点数已归零，请重新分配。"
constexpr int kMsgFameAdded = 544;     // "增加声望%d点。"
constexpr int kMsgAboveHalf = 1050;    // "因为数值超过最大上限，所以无法使用。"
constexpr int kMsgNegative = 1051;     // "因为数值变成负的，所以无法使用。"
constexpr int kMsgWorkStarted = 1066;  // "开始打卡工作了，请加油。"
constexpr int kMsgWorkStopped = 1067;  // "停止工作，辛苦了。"
constexpr int kMsgSkillsAtTop = 1068;  // "技能等级已最高，无法再增加。"
constexpr int kMsgMorphed = 1354;      // "您已变身成为%s。"
constexpr int kMsgPillSpent = 1360;    // "什么事也没发生。"
constexpr int kMsgPillRunning = 1361;  // "请勿过度服用药物!"
constexpr int kMsgPillStarted = 1362;  // "身体似乎起了什么变化!"
constexpr int kMsgSkillExp = 2088;  // "您感到某种力量注入体内（%s技能增加%d的经验值）～"
constexpr int kMsgSkillLevelUp = 2089;  // "%s技能等级提升一级..."
constexpr int kMsgNoBattlePet = 2090;   // "请将宠物设定为战斗状态。"
constexpr int kMsgPetChanged = 2091;    // "宠物 %s 的能力变动了。"

constexpr int kChangedImage = 100900;       // the look of ITEM_useChangeImage
constexpr int kPetInBattle = 2;             // a pet's departure state "set to battle"
constexpr int kPillEffect = 22;             // ITEMSET_SPECIALEFFECT of the timed stat pill
constexpr int kPillStatusMask = 0x7ff1c1e;  // the "aPc" fields a pill changes
constexpr int kMorphNameMax = 64;           // bytes of the name told after a metamorphosis, its end included
constexpr int kStatUnit = 100;              // base stats are kept in hundredths

// Skill experience flags of "aPc": stamina, dexterity, intelligence.
constexpr int kSkillUpMask[3] = {1024, 2048, 4096};

// The five base stats in the order the items name them, each with its increase and decrease text.
struct StatRow {
    int slot, up, down;
};
constexpr StatRow kStats[5] = {
    {CHAR_VITAL, 1054, 1055}, {CHAR_STR, 1052, 1053},   {CHAR_TOUGH, 1056, 1057},
    {CHAR_QUICK, 1058, 1059}, {CHAR_MAGIC, 1060, 1061},
};

void talk(Chara* c, const char* text) {
    CHAR_talkToCliNoSpeaker(c, text, kColour);
}
void talkId(Chara* c, int id) {
    talk(c, TRANSLATE_getText(id));
}

// The item in the slot when it is live; -1 for an empty slot, an error line for a bad index.
int liveItemOf(Chara* c, int slot, int line) {
    const int item = CHAR_getItemIndex(__FILE__, line, c, slot);
    if (item == -1) return -1;
    return ITEM_CHECKINDEX(__FILE__, line, item) ? item : -1;
}

// The item of a handler that tests its slot: -1 (silently) for slot -1 or an empty slot, and an
// error line for a slot outside the usable ones or an index that is no live item.
int slotItem(Chara* c, int slot, int line) {
    if (!c || !CHAR_CheckCharPointer(c) || slot == -1) return -1;
    if (slot < 0 || slot >= CHAR_usableItemSlots(c)) {
        CONSOLE_printf("%s:%d err slot %d\n", __FILE__, line, slot);
        return -1;
    }
    return liveItemOf(c, slot, line);
}

// One decimal integer of the argument, leading blanks allowed; false when there is none or it does
// not fit 32 bits.
bool readInt(const char*& p, int* out) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    *out = static_cast<int>(v);
    p = end;
    return true;
}

// "%d,%d,%d,%d,%d": the five numbers in the order of kStats.
bool readFive(const char* arg, int out[5]) {
    if (!arg) return false;
    const char* p = arg;
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            if (*p != ',') return false;
            ++p;
        }
        if (!readInt(p, &out[i])) return false;
    }
    return true;
}

// The stats after the change, or the refusal's message: 1050 when one would pass half the new total
// (or 32 bits), 1051 when one would turn negative; 0 when the change may be made.
int changedStats(const Chara* c, const int delta[5], int32_t out[5]) {
    int64_t next[5], sum = 0;
    for (int i = 0; i < 5; ++i) {
        next[i] = static_cast<int64_t>(c->data[kStats[i].slot]) + static_cast<int64_t>(kStatUnit) * delta[i];
        sum += next[i];
    }
    const int64_t half = sum / 2;
    for (const int64_t v : next)
        if (v > half || v > INT32_MAX) return kMsgAboveHalf;
    for (const int64_t v : next)
        if (v < 0) return kMsgNegative;
    for (int i = 0; i < 5; ++i) out[i] = static_cast<int32_t>(next[i]);
    return 0;
}

void storeStats(Chara* c, const int32_t stats[5]) {
    for (int i = 0; i < 5; ++i) c->data[kStats[i].slot] = stats[i];
}

// One line per changed stat, with the size of its change.
void tellStatChanges(Chara* user, const int delta[5]) {
    for (int i = 0; i < 5; ++i) {
        if (delta[i] == 0) continue;
        const int64_t size = delta[i] < 0 ? -static_cast<int64_t>(delta[i]) : delta[i];
        char text[256];
        TRANSLATE_format(text, sizeof text, delta[i] > 0 ? kStats[i].up : kStats[i].down,
                         static_cast<int>(size > INT_MAX ? INT_MAX : size));
        talk(user, text);
    }
}

// The whole item goes, however many units it holds; the slot is sent.
void deleteWhole(Chara* c, int slot, int item) {
    CHAR_unsetItem(__FILE__, __LINE__, c, slot);
    ITEM_deleteItem(item, __FILE__, __LINE__);
    CHAR_sendItemDataOne(c, slot);
}

// The name that follows the image number, up to the first blank, cut to whole characters within
// kMorphNameMax bytes.
void copyMorphName(const char* from, char out[kMorphNameMax]) {
    int n = 0;
    while (from[n] && from[n] != ' ' && from[n] != '\t' && from[n] != '\n' && from[n] != '\r') ++n;
    int cut = 0;
    while (cut < n) {
        const int width = static_cast<unsigned char>(from[cut]) >= 0x81 && cut + 1 < n ? 2 : 1;
        if (cut + width > kMorphNameMax - 1) break;
        cut += width;
    }
    std::memcpy(out, from, static_cast<size_t>(cut));
    out[cut] = '\0';
}

// "%d:%s": the image number and the name (at least one character after the colon and any blanks).
bool readMorph(const char* arg, int* image, char name[kMorphNameMax]) {
    if (!arg) return false;
    const char* p = arg;
    if (!readInt(p, image) || *p != ':') return false;
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    if (!*p) return false;
    copyMorphName(p, name);
    return true;
}

void sendLookAround(Chara* c) {
    CHAR_updateParameters(c);
    CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
}

// The skill slots a player may use.
int skillSlotsOf(const Chara* c) {
    int n = c->data[CHAR_HAVESKILLLIMIT];
    if (n > CHAR_MAXSKILLHAVE) n = CHAR_MAXSKILLHAVE;
    if (n > GameRules.maxskillnum) n = GameRules.maxskillnum;
    return n < 0 ? 0 : n;
}

// The skill row of a slot whose level is below its job's limit (and below `cap` when it is not
// negative); -1 otherwise.
int growableSkill(Chara* c, int slot, int cap) {
    const int row = SKILL_getSkillIndex(CHAR_getSkillId(__FILE__, __LINE__, c, slot));
    if (row < 0) return -1;
    const int level = CHAR_getSkillLevel(__FILE__, __LINE__, c, slot);
    if (level >= SKILL_getMaxLevelForJob(row, c->data[CHAR_MAINJOB])) return -1;
    if (cap >= 0 && level >= cap) return -1;
    return row;
}

// The experience written after the argument's first two characters.
int skillExpOf(const char* arg) {
    if (!arg || !arg[0] || !arg[1]) return 0;
    const char* p = arg + 2;
    int v = 0;
    return readInt(p, &v) ? v : 0;
}

}  // namespace

void ITEM_useResetStatus(Chara* user, Chara*, int slot, int) {
    const int item = slotItem(user, slot, __LINE__);
    if (item < 0) return;
    int64_t points = user->data[CHAR_LEVELUPPOINT];
    for (const StatRow& s : kStats) {
        points += user->data[s.slot] / kStatUnit;
        user->data[s.slot] = 0;
    }
    user->data[CHAR_LEVELUPPOINT] = static_cast<int32_t>(points > INT32_MAX ? INT32_MAX : points);
    CHAR_updateParameters(user);
    CHAR_sendStatus(user, -1);
    CHAR_sendLevelUpPoint(user);
    ITEM_useOneUnit(user, slot, item);
    talkId(user, kMsgStatsReset);
}

void ITEM_useChangeStatus(Chara* user, Chara*, int slot, int) {
    const int item = slotItem(user, slot, __LINE__);
    if (item < 0) return;
    int delta[5];
    if (!readFive(ITEM_getArgument(item), delta)) {
        CONSOLE_printf("%s:%d Err!! useChangeStatus(%s) \n", __FILE__, __LINE__, ITEM_getArgument(item));
        return;
    }
    int32_t stats[5];
    if (const int refusal = changedStats(user, delta, stats)) {
        talkId(user, refusal);
        return;
    }
    storeStats(user, stats);
    CHAR_updateParameters(user);
    CHAR_sendStatus(user, -1);
    deleteWhole(user, slot, item);
    tellStatChanges(user, delta);
}

void ITEM_useChangePetStatus(Chara* user, Chara*, int slot, int) {
    const int item = slotItem(user, slot, __LINE__);
    if (item < 0) return;
    int delta[5];
    if (!readFive(ITEM_getArgument(item), delta)) {
        CONSOLE_printf("%s:%d Err!! ITEM useChangePetStatus Arg(%s) \n", __FILE__, __LINE__,
                       ITEM_getArgument(item));
        return;
    }
    int petSlot = -1;
    Chara* pet = nullptr;
    for (int p = 0; p < CHAR_MAXPETHAVE && !pet; ++p) {
        Chara* candidate = CHAR_getPet(user, p);
        if (candidate && CHAR_CheckCharPointer(candidate) &&
            candidate->data[CHAR_PET_DEPARTUREBATTLESTATUS] == kPetInBattle) {
            pet = candidate;
            petSlot = p;
        }
    }
    if (!pet) {
        talkId(user, kMsgNoBattlePet);
        return;
    }
    int32_t stats[5];
    if (const int refusal = changedStats(pet, delta, stats)) {
        talkId(user, refusal);
        return;
    }
    storeStats(pet, stats);
    CHAR_sendPetLevelUpPoint(user, petSlot, 1);
    CHAR_updateParameters(pet);
    CHAR_sendIsSy(user, petSlot, -1);
    CHAR_sendPetData(user, petSlot);
    deleteWhole(user, slot, item);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgPetChanged, CHAR_getUseName(pet));
    talk(user, text);
    tellStatChanges(user, delta);
}

void ITEM_useMetamorphosis(Chara* user, Chara*, int slot, int) {
    const int item = slotItem(user, slot, __LINE__);
    if (item < 0) return;
    int image = 0;
    char name[kMorphNameMax];
    if (!readMorph(ITEM_getArgument(item), &image, name)) {
        CONSOLE_printf("%s:%d Err!!ITEM_useMetamorphosis(%s) Arg\n", __FILE__, __LINE__,
                       ITEM_getArgument(item));
        return;
    }
    ITEM_consumeItem(user, slot, item);
    user->data[CHAR_BASEIMAGENUMBER] = image;
    user->data[CHAR_BASEBASEIMAGENUMBER] = image;
    sendLookAround(user);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgMorphed, name);
    talk(user, text);
}

void ITEM_useChangeImage(Chara* user, Chara*, int slot, int) {
    const int item = slotItem(user, slot, __LINE__);
    if (item < 0) return;
    user->data[CHAR_BASEIMAGENUMBER] = kChangedImage;
    user->data[CHAR_BASEBASEIMAGENUMBER] = kChangedImage;
    sendLookAround(user);
    ITEM_useOneUnit(user, slot, item);
}

void ITEM_useFame(Chara* user, Chara*, int slot, int) {
    const int item = slotItem(user, slot, __LINE__);
    if (item < 0) return;
    const int most = GameRules.maxfame;
    int amount = UTIL_random(ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE),
                             ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2));
    if (amount > most) amount = 0;
    const int64_t fame = static_cast<int64_t>(user->data[CHAR_FAME]) + amount;
    user->data[CHAR_FAME] = static_cast<int32_t>(fame > most ? most : fame < INT32_MIN ? INT32_MIN : fame);
    ITEM_consumeItem(user, slot, item);
    CHAR_sendItemDataOne(user, slot);
    char text[256];
    TRANSLATE_format(text, sizeof text, kMsgFameAdded, amount);
    CHAR_sendSystemMessage(user, text);
}

void ITEM_useSkillExpUp(Chara* user, Chara*, int slot, int) {
    if (!user || !CHAR_CheckCharPointer(user) || user->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return;
    const int item = liveItemOf(user, slot, __LINE__);
    if (item < 0) return;
    const int slots = skillSlotsOf(user);
    int fallback = -1;
    for (int s = 0; s < slots && fallback < 0; ++s)
        if (growableSkill(user, s, GameRules.maxskilllevel) >= 0) fallback = s;
    if (fallback < 0) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgSkillsAtTop));
        return;
    }
    // A slot drawn at random among the skills that may still grow; the draws are bounded so that a
    // rigged random source cannot hold the main loop, the first growing skill standing in.
    int chosen = -1;
    for (int tries = 0; tries < 10000 && chosen < 0; ++tries) {
        const int s = UTIL_random(0, slots - 1);
        if (growableSkill(user, s, -1) >= 0) chosen = s;
    }
    if (chosen < 0) chosen = fallback;
    const int row = growableSkill(user, chosen, -1);
    const int exp = skillExpOf(ITEM_getArgument(item));
    int gains[3] = {0, 0, 0};
    const int levelled = SKILL_addSkillExp(user, row, chosen, exp, &gains[0], &gains[1], &gains[2]);
    char text[512];
    TRANSLATE_format(text, sizeof text, kMsgSkillExp, SKILL_getName(row), exp);
    CHAR_sendSystemMessage(user, text);
    if (levelled) {
        TRANSLATE_format(text, sizeof text, kMsgSkillLevelUp, SKILL_getName(row));
        CHAR_sendSystemMessage(user, text);
    }
    int mask = 0;
    for (int i = 0; i < 3; ++i)
        if (gains[i]) mask |= kSkillUpMask[i];
    CHAR_sendStatus(user, mask);
    TECH_sendSkillUpMessage(user, gains[0], gains[1], gains[2]);
    ITEM_consumeItem(user, slot, item);
}

void ITEM_useTimecard(Chara* user, Chara*, int slot, int) {
    const int item = slotItem(user, slot, __LINE__);
    if (item < 0) return;
    const int fd = CONNECT_getFdFromChar(user);
    if (CHAR_isFeverTime(user)) {
        if (fd >= 0) kwelproto_Zd_send(fd, TRANSLATE_getText(kMsgWorkStopped));
        CHAR_feverStop(user);
        return;
    }
    // Without stored fever seconds nothing would start: the card is not spent and does not say it started.
    if (CHAR_getFeverTime(user) <= 0) return;
    const int left = ITEM_getInt(item, ITEMSET_DURABILITY) - 1;
    if (left > 0) {
        ITEM_setInt(item, ITEMSET_DURABILITY, left);
        CHAR_sendItemDataOne(user, slot);
    } else {
        deleteWhole(user, slot, item);
    }
    if (fd >= 0) kwelproto_Zd_send(fd, TRANSLATE_getText(kMsgWorkStarted));
    CHAR_feverStart(user);
}

void ITEM_useIuPE(Chara* user, Chara*, int slot, int) {
    if (!user || !CHAR_CheckCharPointer(user)) return;
    const int item = liveItemOf(user, slot, __LINE__);
    if (item < 0 || ITEM_getInt(item, ITEMSET_SPECIALEFFECT) != kPillEffect) return;
    if (ITEM_getInt(item, ITEMSET_SPECIALEFFECTVALUE2) != 0) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgPillSpent));
        return;
    }
    if (user->data[CHAR_CHARGEDITEMFLG]) {
        CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgPillRunning));
        return;
    }
    ITEM_setIntOne(item, ITEMSET_SPECIALEFFECTVALUE2);
    user->data[CHAR_CHARGEDITEMFLG] = 1;
    CHAR_sendSystemMessage(user, TRANSLATE_getText(kMsgPillStarted));
    CHAR_updateParameters(user);
    CHAR_sendStatus(user, kPillStatusMask);
    CHAR_sendStatus2(user, -1);
    CHAR_sendPartyMembers(user);
}
