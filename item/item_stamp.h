#pragma once
// Stamping an item with a player's seal (the memo shows his name, the rename key keeps his account).

struct Chara;

// Stamps the item of the slot with the player's seal, or removes the player's own seal from it;
// answers the player and sends the slot. Stacks and lottery tickets are never stamped.
void ITEM_toggleHanko(Chara* chara, int slot);
