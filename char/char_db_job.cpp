// Names a character's connection as the asker of a database job.

#include "char/char_db_job.h"

#include "char/char_base.h"
#include "db/db_services.h"
#include "net/connect.h"

void CHAR_setDbJobAsker(DbJob& request, Chara* chara) {
    request.fd = chara->data[CHAR_FD];
    request.serial = CONNECT_checkFd(request.fd) ? ConnectTable[request.fd].serial : -1;
    request.callback = -1;
    request.payload1 = chara;
}
