// Least forms of the database services that start-up and shutdown call and that the database layer
// has not built yet.

#include "db/db_services.h"

int DB_deleteGuildItemBoxPets(int, int) {  // PENDING(db)
    return 1;
}
