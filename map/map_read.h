#pragma once
// The readers of map start-up (image attribute file, floor files, directory scan) and the dump
// writer of generated floors. MAP_initMap itself is declared with the other start-up steps.

// Floor file layout: magic, big-endian u16 floor id, 32-byte name, u16 width, u16 height, then the
// layers (an extended header first when the id is 0xffff in the normal map set).
constexpr int MAP_FILE_MAGIC_LEN = 6;
constexpr int MAP_FILE_NAME_LEN = 32;
constexpr int MAP_FILE_HEADER_LEN = 44;

// Reads `maptilefile` (or the given file) into the image table: 1, or 0 after its line.
int MAP_readImageFile();
int MAP_readImageFileFrom(const char* path);
void MAP_freeImageInfo();
// 1 when the file opens and starts with the magic.
int MAP_isMapFile(const char* path);
// Loads one floor file into the next free record of the map set: its floor id, 0 when rejected.
int MAP_readFloorFile(int mapid, const char* path);
// Loads every floor file below a directory into map set 0 or 4 and builds its id index: 1, or 0.
int MAP_readMapDir(int mapid, const char* dir);
// Writes a generated floor of map set 1 as a dump (only with the game rule `savemazemap`).
void MAP_autodungeon_saveFloorFile(int configId, int seqNo, int floorid);

// Steps of MAP_initMap that belong to the dungeon generator.
int MAP_autodungeon_readConfFile();
int MAP_autodungeon_initEntryTable(int num);
