#pragma once
// Names a character's connection as the asker of a database job, so the completion finds it again.

struct Chara;
struct DbJob;

// Sets the job's descriptor and serial to the character's connection (serial -1 when the descriptor is
// no connection in use), no script callback, and the character as payload1.
void CHAR_setDbJobAsker(DbJob& request, Chara* chara);
