// Three read-outs of the game master's own character slots that the guild administration commands
// carry: its data place, its bank pet places and the image it was created with.

#include "char/char_base.h"
#include "char/chat_magic.h"
#include "char/chat_reply.h"

namespace {
constexpr int kYellow = 4;
}

void CHAR_CHAT_DEBUG_checkdpnum(Chara* gm, const char*) {
    CHATREPLY_sayLine(gm, kYellow, "DataPlaceNumber = %d", gm->data[CHAR_DATAPLACENUMBER]);
}

void CHAR_CHAT_DEBUG_checkmaxpphl(Chara* gm, const char*) {
    CHATREPLY_sayLine(gm, kYellow, "MaxPoolPetHaveLimit = %d", gm->data[CHAR_MAXPOOLPETHAVELIMIT]);
}

void CHAR_CHAT_DEBUG_checkoinum(Chara* gm, const char*) {
    CHATREPLY_sayLine(gm, kYellow, "OriginalImageNumber = %d", gm->data[CHAR_ORIGINALIMAGENUMBER]);
}
