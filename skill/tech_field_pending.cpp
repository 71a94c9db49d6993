// Least forms of the field techniques (first aid, medical treatment, riding outside battle) until they
// are built: each refuses, so using one changes nothing.

#include "skill/tech.h"

int TECH_Allowance(Chara*, int, int, int, int, const char*) {  // PENDING(skill): first aid
    return 0;
}
int TECH_MedicalTreatment(Chara*, int, int, int, int, const char*) {  // PENDING(skill): medical treatment
    return 0;
}
int TECH_riderOnField(Chara*, int, int) {  // PENDING(skill): mounting and dismounting a ride pet
    return 0;
}
