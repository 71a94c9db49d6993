#pragma once
// What the client of each player sees around its character: object descriptions, action lines,
// the watch dispatch to everybody in view, the first full view, the delete notice and the map
// checksums of strips that came into view.

#include <cstdint>
#include <cstring>

struct Chara;

// Party modes (CHAR_PARTYMODE).
enum CharaPartyMode : int { CHAR_PARTY_NONE = 0, CHAR_PARTY_LEADER = 1, CHAR_PARTY_CLIENT = 2 };

// Kinds the visibility and walking rules name.
constexpr int CHAR_TYPEWARP = 7;         // characters of the Warp NPC type
constexpr int CHAR_TYPESTANDENEMY = 40;  // characters of the StandEnemy NPC type
constexpr int NPC_EVENT_TYPE_NPC = 1;
constexpr int NPC_EVENT_TYPE_ENEMY = 2;

// Action numbers of action lines (the CHAR_ACT* script constants).
enum CharAction : int {
    CHAR_ACTSTAND = 0,
    CHAR_ACTWALK = 1,
    CHAR_ACTNOD = 16,
    CHAR_ACTACTIONSTAND = 31,
    CHAR_ACTGRAPH = 60,
    CHAR_ACTBATTLE = 40,
    CHAR_ACTLEADER = 41,
    CHAR_ACTBATTLEWATCH = 42,
    CHAR_ACTBATTLEDUEL = 44,
    CHAR_ACTINJURY = 45,
    CHAR_ACTSKILL = 46,
    CHAR_ACTPETINJURY = 48,
    CHAR_ACTTURN = 50,
    CHAR_ACTWARP = 51,
    CHAR_ACTRIDE = 70,
    CHAR_ACTVEHICLE_RETURN = 80,
    CHAR_ACTVEHICLE_DEPARTURE = 81,
    CHAR_ACTVEHICLE_ARRIVAL = 82,
    CHAR_ACTSTALL = 200,
};

// View geometry.
constexpr int CHAR_VIEW_RANGE = 11;     // object view: 23 x 23 cells
constexpr int CHAR_MAPVIEW_RANGE = 13;  // map view: 27 x 27 cells
constexpr int CHAR_DELETE_NEAR = 18;    // delete notice: 18 cells towards smaller coordinates
constexpr int CHAR_DELETE_FAR = 28;     // and 28 towards larger ones
constexpr int CHAR_ACTIONLINE_SIZE = 128;
constexpr int CHAR_DESCRIPTION_SIZE = 512;
constexpr int CHAR_FULLVIEW_SIZE = 57344;

// Per-character callbacks (slots 600-624, two slots each).
using CharWalkPreFunc = int (*)(Chara* chara, int* dir, int* turnMode);
using CharWalkPostFunc = void (*)(Chara* chara);
using CharWatchFunc = void (*)(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data,
                               int n, const char* text);
using CharPostOverFunc = void (*)(Chara* standing, Chara* arrived);
using CharTalkedFunc = void (*)(Chara* talked, Chara* talker, const char* text, int color, int mode);

// A callback slot read or written as its function pointer type (null: none).
template <typename F>
inline F CHAR_getCallback(const Chara* c, int slot) {
    F f;
    std::memcpy(&f, reinterpret_cast<const int32_t*>(c) + slot, sizeof f);
    return f;
}
template <typename F>
inline void CHAR_setCallback(Chara* c, int slot, F f) {
    std::memcpy(reinterpret_cast<int32_t*>(c) + slot, &f, sizeof f);
}

// ---- descriptions and action lines -----------------------------------------------------------------
// The live character (in use) of a character object, or null for any other object or index.
Chara* CHAR_getCharaOfObject(int objIndex);
int CHAR_makeObjectString(int objIndex, char* buf, int size);
int CHAR_makeObjectAction(int objIndex, char* buf, int size, int action);
int CHAR_makeObjectLine(int objIndex, char* buf, int size, int action, int value);
int CHAR_makeCharaString(int objIndex, char* buf, int size, int action, int first, int second, int third);

// ---- NI batch --------------------------------------------------------------------------------------
void CHAR_appendCharaBuffer(int fd, const char* text, int len);

// ---- watch dispatch --------------------------------------------------------------------------------
// mode bit 0: the acting character's own watch callback is called too.
void CHAR_sendObjectData(int objIndex, int action, const int* data, int n, int mode);
void CHAR_sendWalkToAround(int objIndex, int action, const int* data, int mode);
void CHAR_sendCharaToAround(int objIndex, int action, int mode);
int CHAR_watchFilter(int actorObjIndex, Chara* actor, Chara* watcher, int action);
// The watch callback players get at login.
void CHAR_defaultWatch(int watcherObj, int actorObj, int action, int x, int y, int dir, int* data, int n,
                       const char* text);

// ---- descriptions to the players around, delete notices, sound ---------------------------------------
int CHAR_sendObjectToAround(int objIndex);
void CHAR_sendObjectDeleteToAround(int mapSet, int floor, int x, int y, int objIndex);
void CHAR_ObjectDelete(int objIndex);
void CHAR_sendSE(Chara* chara, int soundNumber);
int CHAR_getObjectsAtPoint(int* out, int max, int mapSet, int floor, int x, int y);

// ---- views -------------------------------------------------------------------------------------------
void CHAR_sendCharaLine(int fd, Chara* viewer, Chara* other, int objIndex);
void CHAR_sendAroundAll(Chara* chara);
void CHAR_sendAroundDiff(Chara* chara, int mapSet, int floor, int oldX, int oldY, int newX, int newY);

// ---- shared helpers of the character senders -----------------------------------------------------------
// The player's connection when it is a player with a descriptor inside the table and no leaving marker.
int CHAR_viewFd(Chara* chara);
// Party member p (0-4) of a player's party as CHAR_getPartyMember finds it: with mode 1 the player's own
// block, else the leader's block; null when none or not a live character.
Chara* CHAR_partyMember(Chara* chara, int p);
