// The town people: each says one of its fixed message texts, drawn at random, to a player who turns
// toward it, and the player's party hears the same line.

#include <climits>
#include <cstdint>
#include <cstdlib>

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_talk.h"
#include "core/console.h"
#include "core/msgtext.h"
#include "core/random.h"
#include "core/util.h"
#include "npc/npc_position.h"
#include "npc/npc_town.h"
#include "npc/npc_types.h"

namespace {

constexpr const char* kSrc = "npc/npc_townpeople";
constexpr int kMsgNoSuchText = 845;
// Each id is read from at most 127 bytes.
constexpr int kIdFieldSize = 128;
// A player hears the NPC from at most this many cells straight ahead.
constexpr int kTalkRange = 2;

// The work block: how many lines were read, then their message-text ids.
constexpr int kWorkCount = 0;
constexpr int kWorkFirstId = 1;

int idOf(const char* field) {
    const long long v = std::strtoll(field, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

int NPC_TownPeopleInit(Chara* npc) {
    int32_t* work = NPC_getWorkBlock(npc);
    if (work == nullptr) return 0;
    const char* arg = CHAR_getPtr<const char>(npc, CHAR_NPC_ARGUMENT_PTR);
    if (arg == nullptr) arg = "";
    const int limit = MSG_getMsgTxtLimit();
    int count = 0;
    char field[kIdFieldSize];
    for (int n = 1; n <= NPC_TOWNPEOPLE_LINES_MAX; ++n) {
        if (!UTIL_getDelimField(arg, "|", n, field, sizeof field, kSrc, __LINE__)) break;
        // An empty field names no text: an empty argument gives no NPC rather than a line of id 0.
        if (field[0] == '\0') continue;
        const int id = idOf(field);
        if (id < 0 || id >= limit) {
            CONSOLE_msg(kMsgNoSuchText, id);
            break;
        }
        work[kWorkFirstId + count] = id;
        ++count;
    }
    if (count == 0) {
        CONSOLE_printf("%s:%d err:npc argument [%s]\n", kSrc, __LINE__, arg);
        return 0;
    }
    CHAR_setInt(npc, CHAR_WHICHTYPE, NPC_KIND_TOWNPEOPLE);
    work[kWorkCount] = count;
    return 1;
}

void NPC_TownPeopleTalked(Chara* npc, Chara* talker, const char*, int, int) {
    if (!CHAR_CheckCharPointer(npc) || !CHAR_CheckPlayerPointer(talker) ||
        CHAR_getInt(talker, CHAR_WHICHTYPE) != CHAR_TYPEPLAYER)
        return;
    if (!NPC_isInFrontOf(talker, npc, kTalkRange)) return;
    const int32_t* work = NPC_getWorkBlock(npc);
    if (work == nullptr) return;
    const int count = work[kWorkCount];
    if (count < 1 || count > NPC_TOWNPEOPLE_LINES_MAX) return;
    const char* text = MSG_getMsgText(work[kWorkFirstId + UTIL_random(0, count - 1)]);
    Chara* members[CHAR_PARTYMAX];
    const int n = CHAR_getPartyArray(talker, members);
    for (int i = 0; i < n; ++i) CHAR_sendNpcTalk(members[i], npc, text);
}
