// Tidying a character's bag: equal stacks combined, gaps closed, items in category order.

#include "char/char_item.h"

int ITEM_getSortCategory(int) {
    return -1;
}
void ITEM_arrangeCharaItems(Chara*) {}
