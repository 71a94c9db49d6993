// Enemy speech: the lines of the enemy talk table an enemy says in battle, as chat tokens of the turn
// movie (or of the speech buffer when it is knocked out), or as talk to the party that met it when the
// battle starts. Battles between players have no enemy speech.

#include <cstddef>

#include "battle/battle_ai.h"
#include "battle/battle_entry.h"
#include "battle/battle_fighter.h"
#include "battle/battle_movie.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_talk.h"
#include "char/enemy.h"
#include "core/msgtext.h"
#include "core/util.h"

namespace {

using battle_fighter::slot;
using battle_fighter::validChara;

constexpr int kSaid = 1;
constexpr int kSilent = -1;

// Speech events.
constexpr int kEventTurnStart = 1;
constexpr int kEventTurnEnd = 2;
constexpr int kEventBeforeAction = 3;
constexpr int kEventAfterAction = 4;
constexpr int kEventFirstAction = 5;  // 5 + 2 x a before action a, 6 + 2 x a after it
constexpr int kEventLastAction = 24;
constexpr int kEventKnockedOut = 25;
constexpr int kEventBattleStart = 26;

constexpr int kNoBattleAction = -1;
constexpr int kEnemySide = 1;

// A message text is held in 512 bytes with its end mark before it is formatted.
constexpr size_t kTextRoom = 512;
constexpr size_t kNameRoom = 256;

// Where the lines of an event go.
enum class Channel { Movie, Speech, Party };

// The talk size the party sees for the size of a line (the table's 1-5 ranges).
constexpr int kPartySize[] = {0, 1, 2, 0, 1, 2};
int partySize(int size) {
    if (size < 1) return 0;
    if (size < static_cast<int>(sizeof kPartySize / sizeof kPartySize[0])) return kPartySize[size];
    return size;
}

int notNegative(int v) {
    return v < 0 ? 0 : v;
}

// The talk table row of a valid enemy with a message id, or -1.
int talkRow(Chara* c) {
    if (!validChara(c) || !battle_fighter::isEnemy(c)) return -1;
    const int id = slot(c, CHAR_ENEMY_MSG);
    if (id < 0) return -1;
    return ENEMY_findEnemyMsg(id);
}

// Says the lines of `row` whose event is `event` and whose condition holds: 1 when any was said.
int sayLines(int battle, Chara* enemy, int row, int event, int entryNo, Channel channel) {
    const EnemyMsgRecord* rec = ENEMY_getEnemyMsg(row);
    if (!rec) return kSilent;
    int result = kSilent;
    for (int k = 0; k < ENEMYMSG_LINENUM; ++k) {
        if (rec->data[ENEMYMSG_EVENT1 + k] != event) continue;
        if (BATTLE_AI_checkTactic(battle, enemy, row, k) == -1) continue;
        char text[kTextRoom];
        UTIL_strncpyDbcs(text, MSG_getMsgText(rec->data[ENEMYMSG_TEXT1 + k]), sizeof text, 1);
        const int colour = notNegative(rec->data[ENEMYMSG_VALUE1_1 + k]);
        const int size = notNegative(rec->data[ENEMYMSG_VALUE2_1 + k]);
        if (channel == Channel::Party) {
            Chara* creator = BattleArray[battle].creator;
            if (!validChara(creator)) continue;
            CHAR_talkToParty(creator, enemy, text, colour, partySize(size));
            result = kSaid;
            continue;
        }
        char name[kNameRoom];
        UTIL_escapeField(CHAR_getChar(enemy, CHAR_NAME), name, sizeof name);
        if (channel == Channel::Movie)
            BATTLE_movieAppendf("CHT|%X|%X|%X|30|%s: %s|", entryNo, colour, size, name, text);
        else
            BATTLE_speechAppendf("CHT|%X|%X|%X|0|%s: %s|", entryNo, colour, size, name, text);
        result = kSaid;
    }
    return result;
}

// Events 1 and 2: every enemy of the enemy side says its lines.
int sideTalk(int battle, int event) {
    int result = kSilent;
    for (const BattleEntry& e : BattleArray[battle].side[kEnemySide].entry) {
        Chara* c = BATTLE_getEntryChara(&e);
        const int row = talkRow(c);
        if (row < 0) continue;
        if (sayLines(battle, c, row, event, BATTLE_getCharaEntryNo(battle, c), Channel::Movie) == kSaid)
            result = kSaid;
    }
    return result;
}

}  // namespace

int BATTLE_EnemyTalk(int battle, int event, int entryNo) {
    if (!BATTLE_checkIndex(battle) || BattleArray[battle].type == BATTLE_TYPE_P_vs_P) return kSilent;
    if (event == kEventTurnStart || event == kEventTurnEnd) return sideTalk(battle, event);

    Chara* enemy = BATTLE_getEntryChara(battle, entryNo);
    const int row = talkRow(enemy);
    if (row < 0) return kSilent;
    const int action = slot(enemy, CHAR_ENEMY_BATTLEACTION);
    if (event == kEventBeforeAction || event == kEventAfterAction)
        return sayLines(battle, enemy, row, event, entryNo, Channel::Movie);
    if (event >= kEventFirstAction && event <= kEventLastAction) {
        if (action == kNoBattleAction || action != (event - kEventFirstAction) / 2) return kSilent;
        return sayLines(battle, enemy, row, event, entryNo, Channel::Movie);
    }
    if (event == kEventKnockedOut) {
        if (action == kNoBattleAction) return kSilent;
        return sayLines(battle, enemy, row, event, entryNo, Channel::Speech);
    }
    if (event == kEventBattleStart) return sayLines(battle, enemy, row, event, entryNo, Channel::Party);
    return kSilent;
}
