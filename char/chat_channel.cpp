// The chat channels a player joins at login and leaves at logout.

#include "char/char_services.h"

void CHAT_joinLoginChannels(Chara*, int) {}  // PENDING(char)
void CHAT_leaveChannels(int) {}              // PENDING(char)
