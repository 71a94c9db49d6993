// Party lookups, the party notice and the injury marks.

#include "char/char_party.h"

#include "char/char_services.h"

int CHAR_getPartyArray(Chara* chara, Chara* out[CHAR_PARTYMAX]) {
    for (int i = 0; i < CHAR_PARTYMAX; ++i) out[i] = nullptr;
    out[0] = chara;
    return 1;
}
int CHAR_isPartyMember(Chara*, Chara*) {
    return 0;
}
void CHAR_sendSystemMessageToParty(Chara* chara, const char* text) {
    CHAR_sendSystemMessage(chara, text);
}
void CHAR_sendInjuryAction(Chara*) {}
void CHAR_sendPetInjuryAction(Chara*, int) {}
