// The enemy AI (tactics) table and the enemy talk table that the battle engine reads, and the AI
// table's reload while the server runs.

#include <cstring>

#include "char/char_services.h"
#include "char/chat_magic.h"
#include "char/enemy.h"
#include "char/enemy_rows.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"

namespace {

constexpr const char* kUnit = "char/enemy";
constexpr int kMsgAiCount = 289;
constexpr int kMsgMsgCount = 290;

EnemyAiRecord* AiTable = nullptr;
int AiTableNum = 0;
EnemyMsgRecord* MsgTable = nullptr;
int MsgTableNum = 0;

// Every int -1 until a line sets it; a line must carry all columns; leading blanks are kept.
template <typename Row, int Columns>
bool readIntRows(const char* path, Row** table, int* rows) {
    return ENEMY_readRows(
        kUnit, path, false, sizeof(Row), reinterpret_cast<void**>(table), rows,
        [](void* row) {
            for (int32_t& v : static_cast<Row*>(row)->data) v = -1;
        },
        [path](const EnemyRowColumns& cols, int lineNo, void* row) {
            if (cols.count() < Columns) {
                ENEMY_printSyntaxError(kUnit, __LINE__, path, lineNo);
                return false;
            }
            Row& r = *static_cast<Row*>(row);
            for (int i = 0; i < Columns; ++i) r.data[i] = ENEMY_parseInt(cols.at(1 + i), -1);
            return true;
        });
}

}  // namespace

// Also the work of the game-master command "resetenemyai". The file is read into a new table first, so
// a reload that fails keeps the rows in use.
int ENEMY_readEnemyAiFile() {
    EnemyAiRecord* table = nullptr;
    int rows = 0;
    if (!readIntRows<EnemyAiRecord, ENEMYAI_INTNUM>(SetupConfig.enemyaifile, &table, &rows)) return 0;
    MyFreeIfSet(AiTable, kUnit, __LINE__);
    AiTable = table;
    AiTableNum = rows;
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgAiCount, rows));
    return 1;
}

// The game-master command "resetenemyai" (no arguments): reads the AI file again; the game master
// hears "reset EnemyAi OK" when the new rows are in use, "reset EnemyAi error" when the read failed
// and the old ones stay.
void CHAR_CHAT_DEBUG_resetenemyai(Chara* gm, const char*) {
    CHAR_talkToCliNoSpeaker(gm, ENEMY_readEnemyAiFile() ? "reset EnemyAi OK" : "reset EnemyAi error", 0);
}

int ENEMY_readEnemyMsgFile() {
    EnemyMsgRecord* table = nullptr;
    int rows = 0;
    if (!readIntRows<EnemyMsgRecord, ENEMYMSG_INTNUM>(SetupConfig.enemymsgfile, &table, &rows)) return 0;
    MyFreeIfSet(MsgTable, kUnit, __LINE__);
    MsgTable = table;
    MsgTableNum = rows;
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgMsgCount, rows));
    return 1;
}

void ENEMY_endAiTables() {
    MyFreeIfSet(AiTable, kUnit, __LINE__);
    AiTable = nullptr;
    AiTableNum = 0;
    MyFreeIfSet(MsgTable, kUnit, __LINE__);
    MsgTable = nullptr;
    MsgTableNum = 0;
}

int ENEMY_getEnemyAiNum() {
    return AiTableNum;
}

const EnemyAiRecord* ENEMY_getEnemyAi(int index) {
    if (index < 0 || index >= AiTableNum) return nullptr;
    return &AiTable[index];
}

int ENEMY_findEnemyAi(int aiId) {
    for (int i = 0; i < AiTableNum; ++i)
        if (AiTable[i].data[ENEMYAI_ID] == aiId) return i;
    return -1;
}

int ENEMY_getEnemyMsgNum() {
    return MsgTableNum;
}

const EnemyMsgRecord* ENEMY_getEnemyMsg(int index) {
    if (index < 0 || index >= MsgTableNum) return nullptr;
    return &MsgTable[index];
}

int ENEMY_findEnemyMsg(int talkId) {
    for (int i = 0; i < MsgTableNum; ++i)
        if (MsgTable[i].data[ENEMYMSG_ID] == talkId) return i;
    return -1;
}
