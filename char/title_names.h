#pragma once
// The title-name table: the name of each title id, as read from the title name file.

// Reads the title name file (setup key titlenamefile) into a new table that replaces the one in use;
// 1 on success, 0 when the file cannot be read (start-up stops). Declared in char/char_services.h too.
int TITLE_initTitleName();
// The name of the first row with that title id, or null when no row has it.
const char* TITLE_getTitleName(int titleId);
// The number of rows read (0 while the table is empty).
int TITLE_getTitleNameCount();
// Forgets the table (tests and a clean exit).
void TITLE_releaseTitleNames();
