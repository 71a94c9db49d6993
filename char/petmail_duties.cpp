// The pet-mail duties of the main loop: the sweep of the pets carrying mail, and the daily notice
// at noon to the owners of lost pets held at the center.

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"

int PETMAIL_pauseSwitch = 0;

namespace {
// 0 before noon, 1 while the noon notice is being sent, 2 once it was sent today.
int g_noonNoticeState = 0;
}  // namespace

void PETMAIL_sweepPets() {
    for (int i = 0; i < CHAR_charaNum; ++i) {
        Chara* p = &CHAR_charaArray[i];
        if (!p->data[CHAR_USE] || p->data[CHAR_ACTIVE] != 1 || p->data[CHAR_WHICHTYPE] != CHAR_TYPEPET ||
            p->data[CHAR_PET_MAILMODE] == 0)
            continue;
        int32_t idle = p->data[CHAR_PET_MAILIDLETIME];
        int32_t interval = p->data[CHAR_LOOPINTERVAL];
        bool hasLoop = CHAR_getPtr<void>(p, CHAR_LOOPFUNC_PTR) != nullptr;
        if (idle != p->data[CHAR_LOOPSTARTSEC] && idle + 86400 >= NowTime.sec && interval >= 1 &&
            interval <= 5000 && hasLoop && PETMAIL_pauseSwitch != 1) {
            PETMAIL_Proc(p);
        } else if (idle + 20 < NowTime.sec) {
            // A pet away on mail has no owner entry: the owner is named by the pet's own fields.
            LOG_write(LOG_PETMAIL,
                      "CDKEY=%s PetName(%s)(%s) OwnerCdKey=%s OwnerName=(%s)(%d) PutPetTime=%u MailMode=%d "
                      "BufIndex=%d "
                      "IdleTime=%u LoopStartSec=%u LoopStartMSec=%u LoopInterval=%d FuncFlg=%d Number=%d/%d  "
                      "(%d:%d:%d)",
                      CHAR_getChar(p, CHAR_CDKEY), CHAR_getChar(p, CHAR_NAME), CHAR_getChar(p, CHAR_OWNTITLE),
                      CHAR_getChar(p, CHAR_OWNERCDKEY), CHAR_getChar(p, CHAR_OWNERCHARANAME),
                      p->data[CHAR_PET_OWNERREGISTNUMBER], (unsigned)p->data[CHAR_PET_PUTPETTIME],
                      p->data[CHAR_PET_MAILMODE], p->data[CHAR_PET_MAILBUFINDEX], (unsigned)idle,
                      (unsigned)p->data[CHAR_LOOPSTARTSEC], (unsigned)p->data[CHAR_LOOPSTARTUSEC], interval,
                      hasLoop ? 1 : 0, i, CHAR_charaNum, NowTm.tm_hour, NowTm.tm_min, NowTm.tm_sec);
            PETMAIL_Proc(p);
        }
    }
}

void PETMAIL_markStartUp() {
    // A server started after noon sends its first notice the next day.
    g_noonNoticeState = 2;
}

void PETMAIL_noonNotice() {
    int secondsOfDay = NowTm.tm_hour * 3600 + NowTm.tm_min * 60 + NowTm.tm_sec;
    if (secondsOfDay <= 43199) {
        g_noonNoticeState = 0;
        return;
    }
    if (g_noonNoticeState == 2) return;
    g_noonNoticeState = 1;
    const char* server = (SetupConfig.servernumber >= 1 && SetupConfig.servernumber <= 12)
                             ? TRANSLATE_getText(2010 + SetupConfig.servernumber)
                             : "";
    for (int i = CHAR_playerNum; i < CHAR_charaNum; ++i) {
        Chara* p = &CHAR_charaArray[i];
        if (!p->data[CHAR_USE] || p->data[CHAR_ACTIVE] != 1 || p->data[CHAR_WHICHTYPE] != CHAR_TYPEPET ||
            p->data[CHAR_PET_MAILMODE] != 7)
            continue;
        char text[256];
        TRANSLATE_format(text, sizeof text, 2023, server, CHAR_getUseName(p));
        ADDRESSBOOK_sendSysMail(CHAR_getChar(p, CHAR_OWNERCDKEY), p->data[CHAR_PET_OWNERREGISTNUMBER], text);
    }
    g_noonNoticeState = 2;
}
