// Least forms of the pet mail and profile steps that start-up, the main loop and
// shutdown call, until the social services are built.

#include <cstring>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/console.h"

int PETMAIL_InitOffMsg(int) {  // PENDING(char)
    return 1;
}
int PETMAIL_ReadImpossibleFile() {  // PENDING(char)
    return 1;
}
int PETMAIL_ReadMistakeFile() {  // PENDING(char)
    return 1;
}
void PETMAIL_GotoCenter(Chara* pet, int reason) {  // PENDING(social): the pet-mail center
    CONSOLE_printf("PETMAIL_GotoCenter %s reason=%d\n", pet ? CHAR_getChar(pet, CHAR_NAME) : "", reason);
}
void PETMAIL_Proc(Chara*) {}  // PENDING(char)
void PETMAIL_SaveOffMsg() {}  // PENDING(char)

