#pragma once
// The random-encounter start (walking and the encounter command call it).

// Starts a random encounter of the connection's character at (x, y): a battle against the enemies of
// the cell's encounter area, or "dAgg" (0, 0) and a system line when none starts.
void CHAR_encountByFd(int fd, int x, int y);
