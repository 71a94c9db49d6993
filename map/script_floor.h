#pragma once
// Floors that scripts make while the server runs (map set 5): the slots, their growth and release,
// copying a floor into a new slot and deleting a slot with everything standing on it.

#include <functional>

#include "platform/thread.h"

struct Chara;

// Map set 5 grows by this many slots at a time and never shrinks.
constexpr int SCRIPT_FLOOR_STEP = 512;

// Guards map set 5's floor array, id index, counts and NextScriptFloor.
extern PlatformMutex ScriptFloorLock;
// Held by the builders across allocating and filling a floor; taken before ScriptFloorLock.
extern PlatformMutex ScriptFloorBuildLock;
// Where the next allocation starts its search.
extern int NextScriptFloor;

// Script-engine start-up: map set 5 gets its first SCRIPT_FLOOR_STEP free slots, unless it has
// them already (a floor made by a script is never dropped by a second start of the engine). 1, or 0.
int MAP_initScriptFloors();
// A new zeroed floor of width x height in the first free slot from NextScriptFloor on: the slot, or
// -1 when a layer cannot be had.
int MAP_allocScriptFloor(int width, int height);
// Frees a slot's layers, override map and extension store; the slot is the next one tried.
void MAP_freeScriptFloor(int slot);
// Deletes a script-made floor with what stands on it: items, players (sent to their login point),
// pets, NPCs and their spawn rules, encounter and gathering areas, and every other object left on
// it. 1 when the slot was in use and is now free, 0 otherwise (and inside another deletion).
int MAP_deleteScriptFloor(int slot);
// A copy of floor (mapid, floorid) in a new slot of map set 5, the layers chosen by the bits of
// `parts` (-1 all): the slot; -1 when the source does not exist; -2 when no slot could be had.
int MAP_makeCopyFloor(int mapid, int floorid, int parts);
// True on the thread that is deleting a script-made floor right now (script events it raises
// must not make or delete floors: they would wait on the thread's own lock).
bool MAP_isDeletingScriptFloor();

struct Chara;
// A pet on a floor that goes away (a deleted script floor or dungeon): a resting one back into its owner's
// slot, or deleted when no owner holds it; one on a mail errand to the pet centre; any other deleted.
void MAP_takePetOffVanishingFloor(Chara* pet);
// A player on a floor that goes away (a deleted script floor or dungeon) is warped to (mapid, floor,
// x, y). One still on a vanishing floor afterwards (the warp failed, or a warp event kept it there) goes
// to its login point; when that fails too, a console line is printed and its connection is closed, so it
// is saved and logged out as on any logout (the next login's floor check puts it at its login point).
// Called before the floor's objects are cleared: no player stays in the world without its object.
void MAP_putPlayerOffVanishingFloor(Chara* player, int mapid, int floor, int x, int y,
                                    const std::function<bool(int mapid, int floor)>& vanishing);
