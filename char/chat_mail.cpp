// The game-master commands that reach other players: a notice to everybody, a system mail to one
// account, screen effects on a floor, and the test aids of the address book and of pet mail.

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"
#include "char/chat_warp.h"
#include "char/petmail.h"
#include "core/console.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_object.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

constexpr int kYellow = 4;
constexpr int kMsgMailSent = 618;        // "已向 %s (%d) 发送系统邮件。"
constexpr int kMsgNoSuchTarget = 1776;   // "面前没有 %s。"
constexpr int kMsgNotAPet = 1791;        // "%s 不是宠物。"
constexpr int kMsgCarriesNoMail = 1792;  // "%s 没有携带邮件。"
constexpr int kMsgMailProcSet = 1793;    // "%s 的邮件处理已开始。"
constexpr int kMsgMailModeSet = 1794;    // "%s 的邮件模式 = %d"
constexpr const char kMailFailed[] = "system mail failed";
constexpr const char kSystemSender[] = "system";
constexpr size_t kMailCdkeyMax = 256;  // the account id of a system mail, with its end
constexpr size_t kMailTextMax = 512;   // the one-word text of a system mail, with its end
constexpr int kPetInfoMin = 1, kPetInfoMax = 10;
constexpr size_t kNameFieldMax = 129;  // a display name of at most 128 bytes
constexpr size_t kModeFieldMax = 9;    // a mode of at most 8 bytes
constexpr int kModeReturn = 4, kModeWaitFirst = 5, kModeWaitLast = 6;
constexpr int kModeProc = 100, kModeProcOnce = 200;
constexpr int kReturnIntervalMs = 500, kWaitIntervalMs = 5000, kProcIntervalMs = 5000;

void systemLine(Chara* c, const char* text) {
    CHAR_sendSystemMessage(c, text);
}

void systemMessage(Chara* c, int id, ...) {
    char text[kChatReplyMessageMax];
    va_list ap;
    va_start(ap, id);
    TRANSLATE_vformat(text, sizeof text, id, ap);
    va_end(ap);
    CHAR_sendSystemMessage(c, text);
}

bool activePlayerEntry(const Chara* c) {
    return c->data[CHAR_USE] && c->data[CHAR_ACTIVE] == 1;
}

bool playerOfKind(const Chara* c) {
    return c->data[CHAR_USE] && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

// ---- systemmail -----------------------------------------------------------------------------------

// One word starting at p into out (size bytes with its end); false when the word is missing or does
// not fit, so a longer word is refused rather than cut into a different account or text.
bool readWord(const char*& p, char* out, size_t size) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    const char* end = p;
    while (*end && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
    const size_t len = static_cast<size_t>(end - p);
    if (len == 0 || len >= size) return false;
    std::memcpy(out, p, len);
    out[len] = '\0';
    p = end;
    return true;
}

// A decimal number as a scan reads it (blanks, a sign, digits), held to 32 bits.
bool readNumber(const char*& p, int* out) {
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (end == p) return false;
    *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
    p = end;
    return true;
}

struct SystemMail {
    char cdkey[kMailCdkeyMax];
    int registNumber;
    char text[kMailTextMax];
};

bool readSystemMail(const char* args, SystemMail* mail) {
    const char* p = args ? args : "";
    return readWord(p, mail->cdkey, sizeof mail->cdkey) && readNumber(p, &mail->registNumber) &&
           readWord(p, mail->text, sizeof mail->text);
}

// A mail from "system" for a character on no server this one knows of: the companion store finds it.
void companionSystemMail(const SystemMail& mail) {
    ADDRESSBOOK_companionMessage(kSystemSender, 0, mail.cdkey, mail.registNumber, mail.text,
                                 ADDRESSBOOK_MAIL_SYSTEM, -1);
}

// ---- effect ---------------------------------------------------------------------------------------

void sendEffect(Chara* c, int effect, int value) {
    const int fd = CONNECT_getFdFromChar(c);
    if (fd >= 0) kwelproto_zzd_send(fd, effect, value, "");
}

void allEffectsOff() {
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!playerOfKind(c) || c->data[CHAR_EFFECTBITS] == 0) continue;
        sendEffect(c, 0, 0);
        c->data[CHAR_EFFECTBITS] = 0;
    }
}

// ---- address book ---------------------------------------------------------------------------------

AddressBookEntry* bookOf(Chara* c) {
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext ? ext->addressBook : nullptr;
}

bool hasFreeCard(Chara* c) {
    const AddressBookEntry* book = bookOf(c);
    if (!book) return false;
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i)
        if (!book[i].use) return true;
    return false;
}

bool holdsCardOf(Chara* owner, Chara* other) {
    return ADDRESSBOOK_getIndex(owner, CHAR_getChar(other, CHAR_CDKEY), other->data[CHAR_REGISTNUMBER]) >= 0;
}

// Writes a card into a slot of the book; the card that was there leaves the hash first, so no bucket
// keeps a card whose contents changed under it, and the new one is found by its account like any other.
void putCard(Chara* owner, int slot, const AddressBookEntry& card) {
    AddressBookEntry* book = bookOf(owner);
    if (book[slot].use) ADDRESSBOOK_deleteEntry(owner, slot);
    book[slot] = card;
    ADDRESSBOOK_linkEntry(owner, slot);
}

// ---- pet mail -------------------------------------------------------------------------------------

// The n-th live character on the cell in front of the game master (the last one when fewer stand
// there), null when none does.
Chara* nthInFront(Chara* gm, int n) {
    const CharDirectionStep step = CHAR_directionTable[gm->data[CHAR_DIR] & 7];
    const int64_t x = int64_t{gm->data[CHAR_X]} + step.dx;
    const int64_t y = int64_t{gm->data[CHAR_Y]} + step.dy;
    if (x < INT_MIN || x > INT_MAX || y < INT_MIN || y > INT_MAX) return nullptr;
    Chara* taken = nullptr;
    int count = 0;
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, gm->data[CHAR_MAPID], gm->data[CHAR_FLOOR],
                                         static_cast<int>(x), static_cast<int>(y));
         o && count < n; o = o->next) {
        if (o->type != OBJTYPE_CHARA) continue;
        Chara* c = CHAR_getCharPointer(o->index);
        if (!CHATREPLY_liveChara(c)) continue;
        taken = c;
        ++count;
    }
    return taken;
}

void setLoopNow(Chara* pet) {
    pet->data[CHAR_LOOPSTARTSEC] = NowTime.sec;
    pet->data[CHAR_LOOPSTARTUSEC] = NowTime.usec;
}

}  // namespace

void CHAR_CHAT_DEBUG_announce(Chara*, const char* args) {
    const char* text = args ? args : "";
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (activePlayerEntry(c)) systemLine(c, text);
    }
}

void CHAR_CHAT_DEBUG_systemmail(Chara* gm, const char* args) {
    SystemMail mail{};
    if (!readSystemMail(args, &mail)) {
        systemLine(gm, kMailFailed);
        return;
    }
    if (!ADDRESSBOOK_sendSysMail(mail.cdkey, mail.registNumber, mail.text)) {
        if (const AddressBookEntry* card = ADDRESSBOOK_FindHashEntry(mail.cdkey, mail.registNumber, nullptr))
            ADDRESSBOOK_sendSystemMail(card, mail.text);
        else
            companionSystemMail(mail);
    }
    systemMessage(gm, kMsgMailSent, mail.cdkey, mail.registNumber);
}

void CHAR_CHAT_DEBUG_effect(Chara*, const char* args) {
    char first[64] = "";
    UTIL_GETFIELD(args ? args : "", " ", 1, first, sizeof first);
    if (std::strcmp(first, "alloff") == 0) {
        allEffectsOff();
        return;
    }
    bool hasEffect = false, hasValue = false;
    const int floor = CHATREPLY_intField(args, 1);
    const int effect = CHATREPLY_intField(args, 2, &hasEffect);
    const int value = CHATREPLY_intField(args, 3, &hasValue);
    if (!hasEffect || !hasValue) return;
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (!playerOfKind(c) || c->data[CHAR_FLOOR] != floor) continue;
        sendEffect(c, effect, value);
        if (value != 0)
            c->data[CHAR_EFFECTBITS] |= effect;
        else
            c->data[CHAR_EFFECTBITS] &= ~effect;
    }
}

void CHAR_CHAT_DEBUG_filladdressbook(Chara* gm, const char*) {
    if (!bookOf(gm)) return;
    int slot = 0;
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (c == gm || !activePlayerEntry(c)) continue;
        AddressBookEntry card;
        if (!ADDRESSBOOK_makeEntry(gm, c, &card)) continue;
        if (slot < ADDRESSBOOK_MAX) putCard(gm, slot++, card);
    }
}

void CHAR_CHAT_DEBUG_randomaddressbook(Chara* gm, const char*) {
    if (!CHATREPLY_liveChara(gm) || gm->data[CHAR_ACTIVE] != 1 || !hasFreeCard(gm)) return;
    for (int i = 0; i < CHAR_playerNum; ++i) {
        Chara* c = &CHAR_charaArray[i];
        if (c == gm || !playerOfKind(c) || c->data[CHAR_ACTIVE] != 1 || !hasFreeCard(c)) continue;
        if (holdsCardOf(gm, c) || holdsCardOf(c, gm)) continue;
        ADDRESSBOOK_ExchangeCards(gm, c);
        return;
    }
}

void CHAR_CHAT_DEBUG_infopetmail(Chara* gm, const char* args) {
    int n = CHATREPLY_intField(args, 1);
    if (n < kPetInfoMin) n = kPetInfoMin;
    if (n > kPetInfoMax) n = kPetInfoMax;
    Chara* c = nthInFront(gm, n);
    if (!c) {
        CONSOLE_printf("Char Pointer err\n");
        return;
    }
    const int32_t* d = c->data;
    CHATREPLY_sayLine(gm, kYellow, "Name:%s UserPetName:%s CdKey:%s", CHAR_getChar(c, CHAR_NAME),
                      CHAR_getChar(c, CHAR_OWNTITLE), CHAR_getChar(c, CHAR_CDKEY));
    CHATREPLY_sayLine(gm, kYellow, "OwnerCdKey:%s OwnerCharName:%s", CHAR_getChar(c, CHAR_OWNERCDKEY),
                      CHAR_getChar(c, CHAR_OWNERCHARANAME));
    CHATREPLY_sayLine(gm, kYellow, "RegistNum:%d PetTime:%d MailMode:%d MailIndex:%d IdleTime:%d",
                      d[CHAR_PET_OWNERREGISTNUMBER], d[CHAR_PET_PUTPETTIME], d[CHAR_PET_MAILMODE],
                      d[CHAR_PET_MAILBUFINDEX], d[CHAR_PET_MAILIDLETIME]);
    CHATREPLY_sayLine(gm, kYellow, "MapId:%d FloorId:%d X:%d Y:%d PetMailEffect=%d",
                      d[CHAR_PET_MAILFROMMAPID], d[CHAR_PET_MAILFROMFLOOR], d[CHAR_PET_MAILFROMX],
                      d[CHAR_PET_MAILFROMY], d[CHAR_PET_MAILEFFECT]);
    if (const OffMsg* m = PETMAIL_getOffMsg(d[CHAR_PET_MAILBUFINDEX]); m && m->Use) {
        CHATREPLY_sayLine(gm, kYellow, "scd:%s sna:%s sre:%d ", m->FromCdKey, m->FromName,
                          m->FromRegistNumber);
        CHATREPLY_sayLine(gm, kYellow, "pcd:%s pna:%s pre:%d IdleTime=%d", m->ToCdKey, m->ToName,
                          m->ToRegistNumber, PETMAIL_getFlyTime(c));
    }
    if (CHAR_getCallback<CharLoopFunc>(c, CHAR_LOOPFUNC_PTR))
        CHATREPLY_sayLine(gm, kYellow, "Sec:%u MSec:%u LoopInterval=%d",
                          static_cast<unsigned>(d[CHAR_LOOPSTARTSEC]),
                          static_cast<unsigned>(d[CHAR_LOOPSTARTUSEC]), d[CHAR_LOOPINTERVAL]);
}

void CHAR_CHAT_DEBUG_setmailmode(Chara* gm, const char* args) {
    char name[kNameFieldMax] = "", modeText[kModeFieldMax] = "";
    UTIL_GETFIELD(args ? args : "", " ", 1, name, sizeof name);
    // A missing mode reads the name again, as every field reader of the commands does.
    if (!UTIL_GETFIELD(args ? args : "", " ", 2, modeText, sizeof modeText))
        UTIL_GETFIELD(args ? args : "", " ", 1, modeText, sizeof modeText);
    Chara* target = CHAR_getFrontCharByName(gm, name);
    if (!target) {
        systemMessage(gm, kMsgNoSuchTarget, name);
        return;
    }
    if (target->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) {
        systemMessage(
            gm, std::strcmp(CHAR_getChar(target, CHAR_NAME), name) == 0 ? kMsgNotAPet : kMsgNoSuchTarget,
            name);
        return;
    }
    const char* shown = CHAR_getUseName(target);
    if (std::strcmp(shown, name) != 0) {
        systemMessage(gm, kMsgNoSuchTarget, name);
        return;
    }
    const int mode = UTIL_atoiClamped(modeText);
    if (target->data[CHAR_PET_MAILMODE] == 0) {
        systemMessage(gm, kMsgCarriesNoMail, name);
        return;
    }
    if (mode == kModeReturn || (mode >= kModeWaitFirst && mode <= kModeWaitLast)) {
        PETMAIL_giveUpLetter(target);
        target->data[CHAR_PET_MAILMODE] = mode;
        target->data[CHAR_LOOPINTERVAL] = mode == kModeReturn ? kReturnIntervalMs : kWaitIntervalMs;
        target->data[CHAR_PET_MAILIDLETIME] = NowTime.sec;
        systemMessage(gm, kMsgMailModeSet, shown, mode);
    } else if (mode == kModeProc) {
        target->data[CHAR_LOOPINTERVAL] = kProcIntervalMs;
        CHAR_setCallback<CharLoopFunc>(target, CHAR_LOOPFUNC_PTR, &PETMAIL_Proc);
        setLoopNow(target);
        systemMessage(gm, kMsgMailProcSet, shown);
    } else if (mode == kModeProcOnce) {
        PETMAIL_Proc(target);
    } else {
        systemMessage(gm, kMsgMailModeSet, name, mode);
    }
}
