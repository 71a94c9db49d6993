#pragma once
// The script constants: which catalogue messages name them and what they are worth, and the table
// handed to the script engine at start-up (names taken from the catalogue, so a translated
// catalogue renames the constants without touching the program).

#include <cstdint>

// One script constant as the script compiler sees it. `name` points at catalogue text and includes
// the closing "%" (e.g. "ITEMSET_ID%"); `len` counts its bytes, the "%" included. A table of these
// ends with an entry whose name is null.
struct ConstEntry {
    const char* name;
    int32_t len;
    int32_t value;
};

struct ConstSourceRow {
    int32_t msgId;  // catalogue message whose text is the constant's name
    int32_t value;
};

// Catalogue numbers of the two constants whose values come from the game rules.
constexpr int32_t CONST_MSG_EXTBAGPAGE = 7000;
constexpr int32_t CONST_MSG_EXTITEMMAX = 7001;

// {message number, value} rows ended by {-1, 0}.
extern const ConstSourceRow ConstSourceTable[];
// Number of rows before the end row.
int CONST_sourceCount();
// The name (UTF-8, without the closing "%") that the catalogue is expected to give row i; the
// catalogue stays free to rename it. Null past the end.
const char* CONST_sourceDefaultName(int row);

// The table built by CONST_buildScriptConstTable (null before); lives until the process ends.
extern ConstEntry* ScriptConstTable;
extern int ScriptConstCount;

// Builds ScriptConstTable from ConstSourceTable, the loaded catalogue and the game rules (7000 takes
// `extbagpage`, 7001 `defaultbagsize`). Returns the table; nothing is freed if called again (the
// engine may still point at the old table).
const ConstEntry* CONST_buildScriptConstTable();
