// Least forms of the item steps that start-up and login call, until they are built.

#include <cstring>

#include "core/alloc.h"
#include "core/console.h"
#include "item/item_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "core/server.h"
#include "map/map_object.h"
