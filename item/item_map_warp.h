#pragma once
// What the treasure map's hint is made of, for the handler and its tests: the compass bearing from the
// user toward a dungeon entrance and the message that names it.

#include <cstdint>

// The bearing in degrees, 0 up to (not including) 360, of the offset (dx, dy) from the user to the
// entrance (entrance minus user), turned half round: 0 points west, 90 north (smaller y), 180 east,
// 270 south.
double ITEM_treasureMapBearing(int64_t dx, int64_t dy);
// The catalogue message that names a bearing: 1013 west, 1006 north-west ... 1012 south-west.
int ITEM_treasureMapCompassMessage(double bearing);
