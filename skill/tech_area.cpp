// The gathering-area table: the hand-written area file, the areas saved from generated dungeon
// floors at the last shutdown, and spare rows for the areas scripts make while the server runs.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/alloc.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "skill/data_rows.h"
#include "skill/skill_services.h"

TechAreaRecord* TechAreaTable = nullptr;
PlatformMutex TechAreaLock;
int TechAreaNum = 0;
int TechAreaFileRows = 0;

namespace {

constexpr int kMsgNoMemory = 764;  // "无法确保内存容量 %d\n"
constexpr int kMsgShort = 765;     // "数据不足 所在文件:%s 所在行:%d\n"
constexpr int kMsgRead = 315;      // "[核心]成功读取到 %d 条采集区域设置数据\n"
constexpr int kLastColumn = TECH_AREA_NEED_ITEM;
constexpr size_t kNameReadMax = 255;

void freeTable() {
    MYFREEIFSET(TechAreaTable);
    TechAreaTable = nullptr;
    TechAreaNum = 0;
    TechAreaFileRows = 0;
}

int countLines(const char* path) {
    DataFile file(path);
    return file.isOpen() ? file.countDataLines() : 0;
}

void normaliseRect(TechAreaRecord* a) {
    const int32_t fx = a->data[TECH_AREA_FROMX], tx = a->data[TECH_AREA_TOX];
    const int32_t fy = a->data[TECH_AREA_FROMY], ty = a->data[TECH_AREA_TOY];
    a->rectX = std::min(fx, tx);
    a->rectY = std::min(fy, ty);
    // In 64 bits: corners at the far ends of the int range must not wrap.
    a->rectWidth = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{tx} - fx), INT32_MAX));
    a->rectHeight = static_cast<int32_t>(std::min<int64_t>(std::llabs(int64_t{ty} - fy), INT32_MAX));
}

// One data line into the row; true when the row became an area.
bool readLine(TechAreaRecord* row, const DataFile& file, const char* path, int* highestId) {
    const DataColumns cols(file.line());
    const std::string_view name = cols.at(1);
    if (name.size() >= 256)
        CONSOLE_printf("%s:%d Error %s:%d\n", __FILE__, __LINE__, path, file.lineNumber());
    DATA_copyText(row->name, sizeof row->name, name, kNameReadMax);
    int column = 2;
    for (; column <= kLastColumn; ++column) {
        if (!cols.has(column)) {
            CONSOLE_warnTag();
            CONSOLE_printf("%s:%d ", __FILE__, __LINE__);
            CONSOLE_msg(kMsgShort, path, file.lineNumber());
            break;
        }
        row->data[column] = DATA_parseInt(cols.at(column), -1);
        if (column == TECH_AREA_ID) *highestId = std::max(*highestId, row->data[column]);
    }
    normaliseRect(row);
    // Only the needed item may be missing: such an area needs no item.
    return column >= kLastColumn;
}

void readFile(const char* path, int* highestId) {
    DataFile file(path);
    if (!file.isOpen()) return;
    while (file.nextDataLine() && TechAreaFileRows < TechAreaNum) {
        TechAreaRecord* row = &TechAreaTable[TechAreaFileRows];
        if (readLine(row, file, path, highestId)) {
            row->data[TECH_AREA_USE] = 1;
            ++TechAreaFileRows;
        } else {
            TECH_AREA_setDefaults(row);  // the next line starts this row afresh
        }
    }
}

}  // namespace

void TECH_AREA_setDefaults(TechAreaRecord* area) {
    std::memset(area, 0, sizeof *area);
    for (int k = TECH_AREA_ID; k < TECH_AREA_DATANUM; ++k) area->data[k] = -1;
}

int TECH_AREA_readFile(const char* path) {
    // A reload replaces the table a dungeon worker may be copying from.
    std::lock_guard<PlatformMutex> lock(TechAreaLock);
    freeTable();
    DataFile first(path ? path : "");
    if (!path || !first.isOpen()) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    const char* second = SetupConfig.tech_areafile;
    const int64_t rows = int64_t{std::max(SetupConfig.techareamemorynum, 0)} + first.countDataLines() +
                         (second[0] ? countLines(second) : 0);
    const int64_t bytes = DATA_tableBytes(sizeof(TechAreaRecord), rows);
    auto* table = static_cast<TechAreaRecord*>(rows > INT32_MAX ? nullptr : DATA_allocTable(bytes));
    if (!table) {
        CONSOLE_printf("%s:%d ", __FILE__, __LINE__);
        CONSOLE_msg(kMsgNoMemory, DATA_reportedBytes(bytes));
        return 0;
    }
    TechAreaTable = table;
    TechAreaNum = static_cast<int>(rows);
    for (int i = 0; i < TechAreaNum; ++i) TECH_AREA_setDefaults(&TechAreaTable[i]);
    int highestId = -1;
    readFile(path, &highestId);
    if (second[0]) readFile(second, &highestId);
    if (highestId < 1) CONSOLE_printf("%s:%d id error maxid=%d\n", __FILE__, __LINE__, highestId);
    CONSOLE_msg(kMsgRead, TechAreaFileRows);
    return 1;
}

int TECH_AREA_copyFloorAreas(int templateFloor, int seqNo, int slot) {
    std::lock_guard<PlatformMutex> lock(TechAreaLock);
    int copied = 0;
    for (int i = 0; i < TechAreaNum; ++i) {
        const TechAreaRecord& src = TechAreaTable[i];
        if (!src.data[TECH_AREA_USE] || src.data[TECH_AREA_MAPID] != 0 ||
            src.data[TECH_AREA_FLOOR] != templateFloor)
            continue;
        int to = -1;
        for (int j = 0; j < TechAreaNum && to < 0; ++j)
            if (!TechAreaTable[j].data[TECH_AREA_USE]) to = j;
        if (to < 0) {
            // A dungeon copy with only part of its areas would differ from its template: none stays.
            for (int j = 0; j < TechAreaNum; ++j) {
                TechAreaRecord& a = TechAreaTable[j];
                if (a.data[TECH_AREA_USE] && a.data[TECH_AREA_MAPID] == 1 &&
                    a.data[TECH_AREA_SEQNO] == seqNo && a.data[TECH_AREA_CFGID] == 0)
                    TECH_AREA_setDefaults(&a);
            }
            return -1;
        }
        TechAreaRecord& dst = TechAreaTable[to];
        dst = src;
        dst.data[TECH_AREA_CFGID] = 0;
        dst.data[TECH_AREA_SEQNO] = seqNo;
        dst.data[TECH_AREA_MAPID] = 1;
        dst.data[TECH_AREA_FLOOR] = slot;
        dst.data[TECH_AREA_USE] = 1;
        dst.data[TECH_AREA_ENABLE] = 1;
        ++copied;
    }
    return copied;
}
