#pragma once
// The warp file reader (WARP_readWarpFile, the start-up step, is declared in map/map_services.h).

// Reads a warp file: one tab-separated line per warp (text, floor, x, y, target floor, x, y), both
// ends in map set 0. 1 after reading, 0 when the file cannot be opened.
int WARP_readWarpFileFrom(const char* path);
