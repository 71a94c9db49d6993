// Least forms of what the script-made floors call of the pet mail.

#include "char/char_base.h"
#include "core/console.h"
#include "map/script_floor.h"

void PETMAIL_GotoCenter(Chara* pet, int reason) {  // PENDING(social): the pet centre's cell, letter and mail
    CONSOLE_printf("PETMAIL_GotoCenter %d %d\n", pet ? pet->data[CHAR_INDEX] : -1, reason);
}
