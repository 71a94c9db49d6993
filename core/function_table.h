#pragma once
// The function-name table: the names under which item data and saved items write their native
// handlers (long names and four-letter short names), resolved to the handler.

#include "item/item_handlers.h"

struct FunctionNameRow {
    const char* name;  // at most 31 bytes
    ItemFunction handler;
    ItemHandlerForm form;  // the call form the handler must be called with
};

constexpr int FUNCTION_NAME_TABLE_SIZE = 87;
extern const FunctionNameRow FunctionNameTable[FUNCTION_NAME_TABLE_SIZE];

// Builds the name map from FunctionNameTable: 1 on success, 0 (reported) when a name occurs twice.
int FUNCTION_initTable();
// Builds the name map from the given rows (which must outlive the map); the same rules.
int FUNCTION_buildTable(const FunctionNameRow* rows, int count);
// The handler registered under name, or nullptr (also for a null or empty name).
ItemFunction FUNCTION_getByName(const char* name);
// The whole row registered under name (handler and call form), or nullptr.
const FunctionNameRow* FUNCTION_getRowByName(const char* name);
