// The target list of a player and its two senders.

#include "char/char_target.h"

void CHAR_sendTargetList(Chara*, int, int) {}
void CHAR_sendCharListReply(Chara*, int, int) {}

Chara* CHAR_getTargetListEntry(const Chara* chara, int place) {
    if (!chara || place < 0 || place >= CHAR_TARGETLISTMAX) return nullptr;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    return ext ? ext->targetList[place] : nullptr;
}
