#pragma once
// What the battle creators share: the background kinds and messages, the party and floor
// lookups, the battle pose of a fighter that entered, and the undoing of a battle that cannot start.

struct BattleRecord;
struct BattleSide;
struct Chara;

namespace battle_create {

constexpr int kMsgDoubleBattle = 650;  // "双重突发型战斗error"
constexpr int kMsgNonLiving = 665;     // "(%s)是非生物 \n"
constexpr int kMsgDoubleDuel = 675;    // "这是双重突发战斗"

// Background kinds.
constexpr int kKindEncounter = 1;
constexpr int kKindDuel = 2;
constexpr int kKindEvent = 4;
constexpr int kKindBoss = 5;
constexpr int kKindSpecial = 6;
constexpr int kKindGainMode = 7;  // what the creator's client is told for a duel-point battle

constexpr int kPlaces = 10;
constexpr int kNonLivingImage = 10086;

// The connection of a valid character, else -1.
int fdOf(Chara* c);
// The valid party members 1-4 of a leader (none for a character that leads no party); their count.
int partyMembers(Chara* leader, Chara* out[]);
// The leader standing for a character in a duel: itself as leader, its leader as member, else none.
Chara* partyLeaderOf(Chara* c);
// Every valid character of a party runs a client of version 7 or higher (guild-monster battles).
bool partyHasNewClients(Chara* c);
// The character's floor has the extended header; `found` tells whether the floor is known at all.
bool floorIsExtended(Chara* c, bool* found);
// The special enemies that change the battle's picture.
bool isSpecialEnemy(const Chara* enemy, const Chara* creator);
// The battle pose of a fighter that has just entered: standing shown, then the battle action.
void showBattlePose(Chara* c, int battle, int action);
// The side values the actions and the duel points write during a battle.
void clearSideCounters(BattleSide& s);
// A side of a new enemy battle: not surprised, nothing counted yet.
void clearSide(BattleSide& s);
// The claim of an enemy battle for `c`: its morph look ended, a battle refused (and told) while it
// fights, its fallen mark cleared, then a record claimed with both sides cleared for a normal battle.
// The record's index, or kClaimFighting / kClaimNoRecord.
constexpr int kClaimFighting = -1;
constexpr int kClaimNoRecord = -2;
int claimEnemyBattle(Chara* c);
// Marks an enemy battle of the creator `c` as a guild-monster battle where its floor asks for it.
void markGuildMonsterFloor(BattleRecord& b, Chara* c);
// Dissolves a claimed battle that cannot go on and tells the creator's client no battle starts.
void dissolve(int battle, Chara* chara, int background);
// The rules an entered enemy brings to its battle: duel points set the gain mode, a special picture
// turns `kind` into the special kind with its background for the creator's client, a non-living
// enemy is marked and named on the console.
void applyEnemyRules(BattleRecord& b, Chara* enemy, Chara* creator, int* kind, int* clientBackground);
// Tells the leader's client (kind 7 for a duel-point battle) and its members' clients that an enemy
// battle of `kind` starts, and shows each fighter's battle pose.
void startPartyView(int battle, Chara* leader, int kind, int clientBackground);
// Tells both duel sides the duel of `kind` starts and shows their pose; on a duel floor the open
// fight-ring lists are sent again.
void startDuelView(Chara* a, Chara* b, int kind);

}  // namespace battle_create
