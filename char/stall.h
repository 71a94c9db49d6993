#pragma once
// Player stalls: opening one where the player stands, browsing and buying from it, closing it, the
// stall number counter and the map of the cells that hold an open stall.

#include <cstdint>

#include "char/char_base.h"

// The number the next opened stall takes; 1 again after STALL_SEQ_MAX.
extern int32_t StallSeqCounter;
constexpr int32_t STALL_SEQ_MAX = 200000000;
// The text buffers of a browse answer.
constexpr int STALL_TEXT_SIZE = 8192;

// Start-up of the character table: the counter at 1 and no stall position held.
void STALL_resetAll();
// The number an opening takes now; the counter moves on.
int32_t STALL_takeSeq();

// The key of a cell: floor id x 2^32 + x x 2^16 + y (the map set is not part of it).
int64_t STALL_positionKey(int floor, int x, int y);
int STALL_positionCount();
bool STALL_holdsPosition(int64_t key);
// Removes the cell's key when the map holds it.
void STALL_releasePosition(int floor, int x, int y);

// Appends `text` to a STALL_TEXT_SIZE buffer, keeping at most STALL_TEXT_SIZE - 1 characters.
void STALL_catText(char* buffer, const char* text);

// 1 when the stall opened, 0 otherwise (the client is answered with Tmrx).
int STALL_Start(Chara* player, const char* name, const char* description, const char* prices);
// The browse event's answer after a browse (ft), 0 when refused.
int STALL_Browse(Chara* viewer, int objIndex);
// 1 when the purchase was made, 0 otherwise (Yx). Position 0-4 a pet slot, 8-27 a bag slot.
int STALL_Buy(Chara* buyer, int position);
// Closes whatever stall the player has; 1.
int STALL_End(Chara* player);

// True while the player's stall is open (its number is not 0).
bool STALL_isOpen(const Chara* chara);
