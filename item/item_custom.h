#pragma once
// What the item code asks about the item types scripts add above the built-in ones; the registry
// itself lives with the extension data.

#include "ext/item_ext.h"
