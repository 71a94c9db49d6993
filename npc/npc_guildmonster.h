#pragma once
// The "GuildMonster" NPC type: the body of a guild monster on its room floor. It walks about, seeks
// the room's food box when hungry, plays its actions and drops its gifts, runs the monster's periods
// through the guild, lets it escape, answers members through its information window and obeys the
// spoken debug commands of game masters.

struct Chara;
struct GuildMonsterRecord;
struct GuildRecord;

constexpr int NPC_KIND_GUILDMONSTER = 70;
constexpr int NPC_GUILDMONSTER_WINDOW = 390;
// The cell the monster stands on when its room is made, and the one it drifts back to.
constexpr int NPC_GUILDMONSTER_HOME_X = 46;
constexpr int NPC_GUILDMONSTER_HOME_Y = 61;

int NPC_GuildMonsterInit(Chara* npc);
void NPC_GuildMonsterLoop(Chara* npc);
void NPC_GuildMonsterTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
void NPC_GuildMonsterWindowTalked(Chara* npc, Chara* talker, int seqNo, int button, const char* data);

// The monster of the guild's room index walks one step toward the room's food box, or eats the first
// live item in it once it stands next to it: 1 when it walked or ate, else 0.
int NPC_GuildMonsterSeekFoodBox(GuildRecord* guild, int roomIndex);
// A direction 0, 2, 4 or 6 from the NPC toward (x, y): drawn, the longer axis the likelier.
int NPC_GuildMonsterDirTo(Chara* npc, int x, int y);

// ---- shared with the debug commands ------------------------------------------------------------------
// The record of the NPC's room while its monster lives and this NPC shows it, with the guild in *guild;
// null (and *guild null) otherwise.
GuildMonsterRecord* NPC_GuildMonsterLiving(Chara* npc, GuildRecord** guild);
// The NPC's room index, 0 to 2 (-1 for an argument without one).
int NPC_GuildMonsterRoom(const Chara* npc);
// One debug command spoken by a game master in debug mode to the NPC of the guild's living record.
void NPC_GuildMonsterDebugCommand(Chara* npc, Chara* player, GuildRecord* guild, GuildMonsterRecord* record,
                                  const char* text);
