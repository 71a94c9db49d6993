// The event-script commands that write a field by its name: "setplayer" and "setpet" on the talker and its
// first pet, "setitem" on the item in the first bag slot, and "addstampcount" on a stamp card.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_item_send.h"
#include "char/char_party.h"
#include "char/char_send.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_event.h"
#include "skill/skill_services.h"

namespace {

constexpr const char* kSrc = "npc/npc_event_setfield";

constexpr int kMsgBadField = 560;         // "错误:待操作字段无效! \n"
constexpr int kMsgNotNumber = 562;        // "错误:目标值必须是数值! \n"
constexpr int kMsgPlayerOperator = 563;   // "错误:setplayer命令操作符错误! \n"
constexpr int kMsgPlayerStore = 564;      // "错误:setplayer命令执行错误! \n"
constexpr int kMsgNoPet = 565;            // "请先将宠物放置在宠物栏第一行!"
constexpr int kMsgPetOperator = 566;      // "错误:setpet命令操作符错误! \n"
constexpr int kMsgPetStore = 567;         // "错误:setpet命令执行错误! \n"
constexpr int kMsgNoItem = 568;           // "请先将道具放置在道具栏第一格!"
constexpr int kMsgItemOperator = 569;     // "错误:setitem命令操作符错误! \n"
constexpr int kMsgItemStore = 570;        // "错误:setitm命令执行错误! \n"
constexpr int kMsgInvalidOperator = 574;  // "错误:无效的操作符! \n"

constexpr int kFirstBagSlot = CHAR_ITEMSLOT_BAG;
constexpr int kItemTypeStampCard = 48;
constexpr int kStatusAll = -1;
constexpr int kIsSyAll = -1;
constexpr int kDisplayInjuryBit = 1;
constexpr int kNoCap = -1;

int32_t saturate(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// What a field command line says: the field's name, the cap (kNoCap, 0 for a random amount, or the
// most the result may be), the operator as written and the value.
struct FieldWrite {
    char name[EVENT_FIELD_NAME_SIZE];
    int cap;
    char op[3];
    int value;
};

constexpr const char* kOperatorBytes = "!*+-/<=>";
bool isOperatorByte(char c) {
    return c != '\0' && std::strchr(kOperatorBytes, c) != nullptr;
}

// How a cap may stand after the field's name.
enum class CapForm {
    AFTER_COMMA,  // only after a comma
    SIGNED_TOO,   // also a signed number right after the name, when an operator follows it
};

// Reads "name[,cap]op value" at *cursor: 0 and the cursor after the value, else the message that tells
// why (the cursor unmoved).
int readFieldWrite(char** cursor, FieldWrite* out, CapForm capForm) {
    const char* p = *cursor;
    if (!NPC_EventCutFieldName(&p, out->name)) return kMsgBadField;
    out->cap = kNoCap;
    const bool afterComma = p > *cursor && p[-1] == ',';
    if ((afterComma || capForm == CapForm::SIGNED_TOO) && NPC_EventIsNumber(p)) {
        const char* q = p;
        const int cap = NPC_parseIntAdvance(&q);
        // Without a comma the number is a cap only when an operator follows it, so that "durability+10"
        // stays the operator "+" with the value 10 while "durability+50+=10" has the cap 50.
        if (afterComma || isOperatorByte(*q)) {
            out->cap = cap < 0 ? kNoCap : cap;
            p = q;
        }
    }
    if (!isOperatorByte(*p)) return kMsgInvalidOperator;
    out->op[0] = *p++;
    out->op[1] = '\0';
    out->op[2] = '\0';
    if (*p == '=') out->op[1] = *p++;
    if (!NPC_EventIsNumber(p)) return kMsgNotNumber;
    out->value = NPC_parseIntAdvance(&p);
    *cursor = const_cast<char*>(p);
    return 0;
}

enum class Apply { OK, BAD_OPERATOR, NO_DIVISOR };

using Combine = bool (*)(int64_t cur, int64_t amount, int64_t* out);
bool assign(int64_t, int64_t amount, int64_t* out) {
    *out = amount;
    return true;
}
bool add(int64_t cur, int64_t amount, int64_t* out) {
    *out = cur + amount;
    return true;
}
bool subtract(int64_t cur, int64_t amount, int64_t* out) {
    *out = cur - amount;
    return true;
}
bool multiply(int64_t cur, int64_t amount, int64_t* out) {
    *out = cur * amount;
    return true;
}
// A divisor of 0 is refused rather than guessed at.
bool divide(int64_t cur, int64_t amount, int64_t* out) {
    if (amount == 0) return false;
    *out = cur / amount;
    return true;
}

struct OperatorRow {
    const char* text;
    Combine combine;
};
constexpr OperatorRow kOperators[] = {
    {"=", assign}, {"==", assign}, {"+=", add}, {"-=", subtract}, {"*=", multiply}, {"/=", divide},
};

// The new value of a field now holding cur: the value itself, or with cap 0 a random amount below it,
// combined by the operator, then held to a cap above 0. Products and sums saturate in 32 bits.
Apply applyWrite(const FieldWrite& w, int cur, int* result) {
    const OperatorRow* row = nullptr;
    for (const OperatorRow& r : kOperators)
        if (std::strcmp(r.text, w.op) == 0) row = &r;
    if (!row) return Apply::BAD_OPERATOR;
    const int64_t amount = w.cap == 0 ? UTIL_random(0, saturate(static_cast<int64_t>(w.value) - 1)) : w.value;
    int64_t v = 0;
    if (!row->combine(cur, amount, &v)) return Apply::NO_DIVISOR;
    if (w.cap > 0) v = std::min<int64_t>(w.cap, v);
    *result = saturate(v);
    return Apply::OK;
}

int fail(int message) {
    NPC_EventScriptError(message);
    return 0;
}

// The messages of one field command: its operator error and its store error.
struct FieldCommand {
    int operatorMessage;
    int storeMessage;
    int (*find)(const char* name);
};
constexpr FieldCommand kSetPlayer = {kMsgPlayerOperator, kMsgPlayerStore, NPC_EventFindPlayerField};
constexpr FieldCommand kSetPet = {kMsgPetOperator, kMsgPetStore, NPC_EventFindPetField};

constexpr int kNoSlot = -1;
int failSlot(int message) {
    NPC_EventScriptError(message);
    return kNoSlot;
}

// Writes the named slot of target as the line at *cursor says: the slot, or kNoSlot after the script
// error.
int writeSlot(Chara* target, char** cursor, const FieldCommand& command) {
    FieldWrite w;
    char* p = *cursor;
    const int error = readFieldWrite(&p, &w, CapForm::AFTER_COMMA);
    if (error != 0) return failSlot(error);
    const int slot = command.find(w.name);
    if (slot < 0) return failSlot(kMsgBadField);
    int value = 0;
    switch (applyWrite(w, target->data[slot], &value)) {
        case Apply::BAD_OPERATOR:
            return failSlot(command.operatorMessage);
        case Apply::NO_DIVISOR:
            return failSlot(command.storeMessage);
        case Apply::OK:
            break;
    }
    target->data[slot] = value;
    *cursor = p;
    return slot;
}

// The command's answer as the dispatcher reads it: the line goes on after the arguments, or stops.
int goOnOrStop(int result) {
    return result ? EVENT_CMD_GOON : EVENT_CMD_LINE0;
}

}  // namespace

int NPC_EventSetPlayer(Chara* talker, char** cursor) {
    if (!CHAR_CheckCharPointer(talker) || talker->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    const int slot = writeSlot(talker, cursor, kSetPlayer);
    if (slot == kNoSlot) return 0;
    if (slot == CHAR_INJURY) {
        talker->data[CHAR_DISPLAYFLG] |= kDisplayInjuryBit;
        CHAR_sendInjuryAction(talker);
    }
    CHAR_sendLevelUpPoint(talker);
    CHAR_updateParameters(talker);
    CHAR_sendJob(talker);
    CHAR_sendStatus(talker, kStatusAll);
    CHAR_sendStatus2(talker, kStatusAll);
    CHAR_sendPartyMembers(talker);
    CHAR_sendAlbumList(talker);
    CHAR_sendObjectToAround(talker->data[CHAR_OBJINDEX]);
    return 1;
}

int NPC_EventSetPet(Chara* talker, char** cursor) {
    if (!CHAR_CheckCharPointer(talker)) return 0;
    Chara* pet = CHAR_getPet(talker, 0);
    if (!CHAR_CheckCharPointer(pet)) {
        CHAR_sendSystemMessage(talker, TRANSLATE_getText(kMsgNoPet));
        return 0;
    }
    const int slot = writeSlot(pet, cursor, kSetPet);
    if (slot == kNoSlot) return 0;
    // The pet's mark shows on its owner while it is ridden.
    if (slot == CHAR_INJURY) {
        pet->data[CHAR_DISPLAYFLG] |= kDisplayInjuryBit;
        CHAR_sendInjuryAction(talker);
    }
    CHAR_sendPetLevelUpPoint(talker, 0, 1);
    CHAR_updateParameters(pet);
    CHAR_sendObjectToAround(talker->data[CHAR_OBJINDEX]);
    CHAR_sendIsSy(talker, 0, kIsSyAll);
    CHAR_sendPetData(talker, 0);
    CHAR_sendPetSkills(talker, 0);
    return 1;
}

int NPC_EventSetItem(Chara* talker, char** cursor) {
    if (!CHAR_CheckCharPointer(talker)) return 0;
    if (!ITEM_CHECKINDEX(kSrc, __LINE__, CHAR_getItemIndex(kSrc, __LINE__, talker, kFirstBagSlot))) {
        CHAR_sendSystemMessage(talker, TRANSLATE_getText(kMsgNoItem));
        return 0;
    }
    FieldWrite w;
    char* p = *cursor;
    const int error = readFieldWrite(&p, &w, CapForm::SIGNED_TOO);
    if (error != 0) return fail(error);
    int cur = 0;
    if (!NPC_EventGetItemField(talker, w.name, &cur)) return 0;
    int value = 0;
    switch (applyWrite(w, cur, &value)) {
        case Apply::BAD_OPERATOR:
            return fail(kMsgItemOperator);
        case Apply::NO_DIVISOR:
            return fail(kMsgItemStore);
        case Apply::OK:
            break;
    }
    if (!NPC_EventSetItemField(talker, w.name, value)) return fail(kMsgItemStore);
    CHAR_sendItemDataOne(talker, kFirstBagSlot);
    CHAR_updateParameters(talker);
    CHAR_sendStatus(talker, kStatusAll);
    CHAR_sendStatus2(talker, kStatusAll);
    CHAR_sendObjectToAround(talker->data[CHAR_OBJINDEX]);
    *cursor = p;
    return 1;
}

int NPC_EventAddStampCount(Chara* talker, char** cursor) {
    if (!CHAR_CheckCharPointer(talker)) return 0;
    char* p = *cursor;
    int id = 0;
    int count = 1;
    if (!NPC_EventTakeNumber(&p, &id)) return 0;
    if (*p == ',') {
        ++p;
        if (!NPC_EventTakeNumber(&p, &count)) return 0;
    }
    int card = -1;
    for (int slot = kFirstBagSlot; slot < CHAR_itemSlotNum() && card < 0; ++slot) {
        const int index = CHAR_getItemIndex(kSrc, __LINE__, talker, slot);
        if (ITEM_CHECKINDEX(kSrc, __LINE__, index) && ITEM_getInt(index, ITEMSET_ID) == id) card = index;
    }
    // Only the first item of the id counts: a stamp card further on is not looked for.
    if (card < 0 || ITEM_getInt(card, ITEMSET_TYPE) != kItemTypeStampCard) return 0;
    ITEM_setInt(card, ITEMSET_VAR2, saturate(static_cast<int64_t>(ITEM_getInt(card, ITEMSET_VAR2)) + count));
    ITEM_setInt(card, ITEMSET_CREATETIME, NowTime.sec);
    *cursor = p;
    return 1;
}

int NPC_EventCmdSetPlayer(EventCmdCall& call, char** args) {
    return goOnOrStop(NPC_EventSetPlayer(call.talker, args));
}
int NPC_EventCmdSetPet(EventCmdCall& call, char** args) {
    return goOnOrStop(NPC_EventSetPet(call.talker, args));
}
int NPC_EventCmdSetItem(EventCmdCall& call, char** args) {
    return goOnOrStop(NPC_EventSetItem(call.talker, args));
}
int NPC_EventCmdAddStampCount(EventCmdCall& call, char** args) {
    return goOnOrStop(NPC_EventAddStampCount(call.talker, args));
}
