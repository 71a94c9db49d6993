#pragma once
// Calls into the dungeon floor builder, declared here until its own header joins this branch.

// Builds one dungeon of the configuration at this index of DungeonConfigTable.
void MAP_autodungeon_makeDungeon(int configIndex);
