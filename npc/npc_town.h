#pragma once
// The handlers of the town's simple NPC types that the type table binds: the town people who say one
// of their lines, the billboard figure and the microphone that carries a line over a rectangle.

struct Chara;

// The kinds (Chara slot 0) these types give their NPCs.
constexpr int NPC_KIND_TOWNPEOPLE = 12;
constexpr int NPC_KIND_MIC = 30;
constexpr int NPC_KIND_BILLBOARD = 48;

// A town person keeps at most this many message-text ids.
constexpr int NPC_TOWNPEOPLE_LINES_MAX = 10;
// The microphone's colour: listeners see the line marked "[MIC]" in colour 4.
constexpr int NPC_MIC_COLOR = 1004;

// Reads the "|"-separated message-text ids of the argument, up to the first that names no text (an
// empty field is passed over); 0 (no NPC) when it holds none.
int NPC_TownPeopleInit(Chara* npc);
// A player facing the NPC from at most two cells hears one of its lines, with the rest of its party.
void NPC_TownPeopleTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);

// A figure without behaviour: the kind, and 1.
int NPC_BillboardInit(Chara* npc);

// Reads the floor ("|" field 0, the NPC's own when missing or 0) and the rectangle (field 1: x1, y1,
// x2, y2; 0, 0, 1000, 1000 when it does not hold four numbers, the far corner 1000, 1000 when all are 0).
int NPC_MicInit(Chara* npc);
// A line said by a player one cell in front of the microphone goes to every player standing in the
// rectangle of the floor in map set 0.
void NPC_MicTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
