// The chat channels a player joins at login (the newbie channel below level 15, the channel of its
// job group) and leaves at logout, with the newbie notices of the first logins.

#include <cstddef>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "net/connect.h"

namespace {

constexpr int kMsgJoinedJobChannel = 800;
constexpr int kMsgJoinedNewbieChannel = 801;
constexpr int kMsgNewbieHint = 465;
constexpr int kMsgJobHint = 466;
constexpr int kNewbieLevelBelow = 15;
constexpr int kHintLoginsBelow = 3;
// A player of this level or less who has ended the newbie event leaves it for good.
constexpr int kNewbieEventLevelMax = 29;
constexpr int kNewbieEvent = 200;
constexpr int kNewbieEventDone = 250;
// The groups that have a channel list; the last group is recorded but has none.
constexpr int kListedJobGroups = 5;

// Job group of a job lineage (slot 55); 0 for a lineage of no group.
struct JobGroupRange {
    int first, last, group;
};
constexpr JobGroupRange kJobGroups[] = {
    {10, 10, 1},   {20, 20, 1},   {30, 30, 1},   {40, 40, 1},     {50, 50, 1},   {120, 120, 1},
    {140, 140, 1}, {150, 150, 1}, {160, 160, 1}, {60, 60, 2},     {70, 70, 2},   {80, 80, 2},
    {130, 130, 2}, {90, 90, 3},   {100, 100, 3}, {110, 110, 3},   {200, 360, 4}, {370, 440, 5},
    {450, 450, 6}, {460, 460, 6}, {470, 470, 6}, {1010, 1010, 6},
};

int jobGroupOf(int lineage) {
    for (const JobGroupRange& r : kJobGroups)
        if (lineage >= r.first && lineage <= r.last) return r.group;
    return 0;
}

// Frees every place of the list holding fd; then fd takes the first free place. False when full.
bool enterList(int* list, int places, int fd) {
    for (int i = 0; i < places; ++i)
        if (list[i] == fd) list[i] = -1;
    for (int i = 0; i < places; ++i) {
        if (list[i] == -1) {
            list[i] = fd;
            return true;
        }
    }
    return false;
}

void leaveList(int* list, int places, int fd) {
    for (int i = 0; i < places; ++i)
        if (list[i] == fd) list[i] = -1;
}

}  // namespace

void CHAR_addLoginWait(int fd, int channel) {
    if (fd < 0 || channel < 1 || channel > kListedJobGroups) return;
    if (!enterList(CHAT_jobChannel[channel - 1], CHAT_JOBCHANNEL_MAX, fd)) return;
    Chara* player = fd < ConnectTableSize && ConnectTable[fd].use ? ConnectTable[fd].chara : nullptr;
    if (player && CHAR_CheckCharPointer(player))
        CHAR_sendSystemMessage(player, TRANSLATE_getText(kMsgJoinedJobChannel));
}

void CHAR_joinJobChannel(int fd, int channel) {
    CHAR_addLoginWait(fd, channel);
}

void CHAT_joinLoginChannels(Chara* chara, int fd) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    if (chara->data[CHAR_LV] < kNewbieLevelBelow && fd >= 0 &&
        enterList(CHAT_newbieChannel, CHAT_NEWBIECHANNEL_MAX, fd)) {
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgJoinedNewbieChannel));
        chara->data[CHAR_NEWBIE] = 1;
    }
    const int group = jobGroupOf(chara->data[CHAR_JOBANCESTRY]);
    chara->data[CHAR_JOBCHANNEL] = group;
    CHAR_joinJobChannel(fd, group);
}

void CHAR_loginNewbieEvent(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    if (chara->data[CHAR_LOGINCOUNT] < kHintLoginsBelow) {
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgNewbieHint));
        CHAR_sendSystemMessage(chara, TRANSLATE_getText(kMsgJobHint));
    }
    if (chara->data[CHAR_LV] <= kNewbieEventLevelMax && NPC_getEndEvent(chara, kNewbieEvent)) {
        NPC_setEndEvent(chara, kNewbieEventDone);
        NPC_clearEndEvent(chara, kNewbieEvent);
        TITLE_checkTitles(chara, 0);
    }
}

void CHAT_leaveChannels(int fd) {
    if (fd < 0) return;
    for (int group = 1; group <= kListedJobGroups; ++group)
        leaveList(CHAT_jobChannel[group - 1], CHAT_JOBCHANNEL_MAX, fd);
    leaveList(CHAT_newbieChannel, CHAT_NEWBIECHANNEL_MAX, fd);
}
