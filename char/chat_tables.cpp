// The chat channel tables as start-up prepares them: every place is free.

#include <algorithm>

#include "char/char_services.h"

int CHAT_newbieChannel[CHAT_NEWBIECHANNEL_MAX];
int CHAT_jobChannel[CHAT_JOBCHANNEL_GROUPS][CHAT_JOBCHANNEL_MAX];

void CHAT_initChannelTables() {
    std::fill(&CHAT_newbieChannel[0], &CHAT_newbieChannel[0] + CHAT_NEWBIECHANNEL_MAX, -1);
    std::fill(&CHAT_jobChannel[0][0], &CHAT_jobChannel[0][0] + CHAT_JOBCHANNEL_GROUPS * CHAT_JOBCHANNEL_MAX,
              -1);
}
