#pragma once
// The title-name table: the name of each title id, as read from the title name file.

// The name of the first row with that title id, or null when no row has it.
const char* TITLE_getTitleName(int titleId);
