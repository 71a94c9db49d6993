// Least forms of the skill handlers that the item data binds by name, until their Parts are built.

#include "item/item_handlers.h"

// The pet watch handler that the item data binds by name.
void core_PetWatch(int, int, int, int, int, int, int*, int, const char*) {}  // PENDING(skill)
