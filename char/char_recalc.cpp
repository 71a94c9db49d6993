// The parameter recalculation of characters.

#include "char/char_recalc.h"

#include "char/char_services.h"
#include "item/item_services.h"

int CHAR_updateParameters(Chara*) {
    return 1;
}
int CHAR_recalcStatus(Chara*, int) {
    return 0;
}
void CHAR_calcCharaBp(Chara*) {}
void CHAR_applyInjury(Chara*) {}
int CHAR_getInjuryGrade(int injury) {
    if (injury < 0) return -1;
    if (injury == 0) return 0;
    if (injury <= 25) return 1;
    if (injury <= 50) return 2;
    if (injury <= 75) return 3;
    return 4;
}
int CHAR_isTitleItem(int) {
    return 0;
}
void CHAR_appendHeadImage(char*, int, int* flags, int) {
    *flags |= 1;
}
