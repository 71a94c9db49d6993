// Least form of riding outside battle until it is built: it refuses, so using it changes nothing.

#include "skill/tech.h"

int TECH_riderOnField(Chara*, int, int) {  // PENDING(skill): mounting and dismounting a ride pet
    return 0;
}
