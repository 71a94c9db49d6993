#pragma once
// What the client of each player sees around its character: object descriptions, action lines,
// the watch dispatch to everybody in view, the first full view, the delete notice and the map
// checksums of strips that came into view.

#include <cstdint>
#include <cstring>

struct Chara;

// Record slots the visibility, walking and warping code read and write (the record's own numbers).
namespace cslot {
constexpr int KIND = 3;
constexpr int IMAGE = 4;
constexpr int BASEIMAGE = 5;
constexpr int MAPID = 6;
constexpr int FLOOR = 7;
constexpr int X = 8;
constexpr int Y = 9;
constexpr int DIR = 10;
constexpr int LV = 11;
constexpr int INJURY = 41;
constexpr int WALKINTERVAL = 42;
constexpr int NAMECOLOR = 47;
constexpr int PETMAILMODE = 59;
constexpr int EQTITLE = 65;
constexpr int PETMAILEFFECT = 66;
constexpr int LOGINCOUNT = 70;
constexpr int STEPS = 75;
constexpr int OTHERFLG = 80;
constexpr int TALKCOLOR = 249;
constexpr int ORIGINALIMAGE = 265;
constexpr int BATTLEMODE = 422;
constexpr int BATTLEINDEX = 423;
constexpr int BATTLESIDE = 424;
constexpr int OBJINDEX = 473;
constexpr int LASTWALKSEC = 474;
constexpr int LASTWALKUSEC = 475;
constexpr int POSE = 479;
constexpr int ACTIVE = 481;
constexpr int WALKQUEUE = 483;
constexpr int WALKINGPET = 499;
constexpr int PETSIDE = 500;
constexpr int PETSIDEPREV = 501;
constexpr int RIDEPET = 502;
constexpr int RIDESTEPS = 503;
constexpr int RIDECOUNT = 504;
constexpr int WALKSPEED = 505;
constexpr int SKILLPOSE = 507;
constexpr int REBIRTHVIEW = 510;
constexpr int DISPLAYFLG = 517;
constexpr int FD = 522;
constexpr int PARTYMODE = 523;
constexpr int ENCOUNTLOW = 524;  // players; NPCs: event type
constexpr int NPCEVENTTYPE = 524;
constexpr int ENCOUNTHIGH = 525;
constexpr int ENCOUNTNOW = 526;
constexpr int ENCOUNTSTEPS = 527;
constexpr int CURRENTFAME = 529;  // players; other kinds: head image
constexpr int BATTLEWATCH = 530;
constexpr int PETHEADIMAGE = 545;
constexpr int DUELFLG = 549;
constexpr int INCENSELOW = 551;
constexpr int INCENSEHIGH = 552;
constexpr int INCENSESTEPS = 553;
constexpr int MORPHSTEPS = 554;
constexpr int ENEMYHEADIMAGE = 555;
constexpr int HEADIMAGE = 569;
constexpr int WALKSEQNO = 580;
constexpr int TALKTARGET = 582;
constexpr int CB_WALKPRE = 602;
constexpr int CB_WALKPOST = 604;
constexpr int CB_WATCH = 606;
constexpr int CB_LOOP = 608;
constexpr int CB_610 = 610;
constexpr int CB_TALKED = 612;
constexpr int CB_POSTOVER = 624;
constexpr int POSTOVERON = 631;
}  // namespace cslot

// Party modes (slot 523).
enum CharaPartyMode : int { CHAR_PARTY_NONE = 0, CHAR_PARTY_LEADER = 1, CHAR_PARTY_CLIENT = 2 };

// Kinds the visibility and walking rules name.
constexpr int CHAR_TYPEWARP = 7;         // characters of the Warp NPC type
constexpr int CHAR_TYPESTANDENEMY = 40;  // characters of the StandEnemy NPC type
constexpr int NPC_EVENT_TYPE_NPC = 1;
constexpr int NPC_EVENT_TYPE_ENEMY = 2;

// Work flag bits.
constexpr int CHAR_WORKFLG_INVISIBLE = 6;
constexpr int CHAR_WORKFLG_POSITIONLOCK = 4;

// Action numbers of action lines (the CHAR_ACT* script constants).
enum CharAction : int {
    CHAR_ACTSTAND = 0,
    CHAR_ACTWALK = 1,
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
