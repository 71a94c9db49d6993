#pragma once
// Walking: the client's walk route, the queued steps, one step or turn over the object grid with
// its passability, view updates, party and encounter rules, and positions reported by clients.

struct Chara;

// Steps of directions 0-7 (y grows downwards).
struct CharDirectionStep {
    int dx, dy;
};
extern const CharDirectionStep CHAR_directionTable[8];
// The direction of a one-cell move from the signs of dx and dy; -1 for no move.
int CHAR_directionFromDelta(int dx, int dy);

// Results of CHAR_walk.
enum CharWalkResult : int {
    CHAR_WALK_DONE = 0,
    CHAR_WALK_INVALID = 1,
    CHAR_WALK_OFFFLOOR = 2,
    CHAR_WALK_REFUSED = 4,
    CHAR_WALK_BLOCKED = 6,
};

constexpr int CHAR_WALKROUTE_MAX = 32;  // longest route a client may send
constexpr int CHAR_WALKQUEUE_SIZE = 64;

// The core of the client's walk message (the speed check runs before it).
void CHAR_parseWalkArray(int fd, int x, int y, const char* route, int sequence);
// Starts a route at the position the client claims; 0 or the result of the first queued step.
int CHAR_walkSetDir(Chara* chara, int x, int y, const char* route, int computeView);
// A walk along a route of letters 'a'-'h' from (x, y): the route (at most 63 letters) becomes the walk
// queue, the view between the start and the route's end is updated with `computeView`, and the first
// step is taken at once. 0 or the result of that step.
inline int CHAR_startRouteWalk(Chara* chara, int x, int y, const char* route, int computeView) {
    return CHAR_walkSetDir(chara, x, y, route, computeView);
}
// Takes the first letter of the route; the result of the step (0 when nothing was walked).
int CHAR_walkQueueStepResult(Chara* chara);
int CHAR_walk(Chara* chara, int dir, int turnMode);
int CHAR_walkStep(Chara* chara, int dir);
void CHAR_walkEnterView(Chara* chara, int mapSet, int floor, int oldX, int oldY, int dx, int dy);
void CHAR_setPosition(Chara* chara, int x, int y);

// The callbacks every player gets at login (slots 600-624): WALKPRE allows every step, WALKPOST does
// nothing, WATCH is CHAR_defaultWatch, CHAR_SPAREFUNC1_PTR answers 0; the others are empty.
void CHAR_setPlayerCallbackDefaults(Chara* chara);
// The handler a player has in one callback slot when nothing else is bound there (null for most).
void CHAR_setPlayerCallbackDefault(Chara* chara, int slot);
