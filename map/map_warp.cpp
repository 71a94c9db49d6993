// The fixed warps of the warp file: one warp object in map set 0 per line, read at start-up.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_services.h"
#include "map/map_warp.h"

namespace {
// Turns a tab-separated text file into warp objects at start-up. Each usable line yields six
// numbers: a warp point is added to the object table at the first three, and the last three go
// into the new row as its destination. A bad line costs a console message and reading goes on,
// while a file that cannot be opened gives 0.
constexpr const char* kUnit = "warp";
constexpr int kLineSize = 256;
constexpr int kMsgWarpCount = 405;  // "[核心]成功初始化 %d 条传送数据\n"
}  // namespace

int WARP_readWarpFileFrom(const char* path) {
    FILE* fp = std::fopen(path, "r");
    if (!fp) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    char line[kLineSize];
    int lineNo = 0;
    int count = 0;
    while (std::fgets(line, sizeof line, fp)) {
        ++lineNo;
        UTIL_cutCrLf(line);
        if (line[0] == '#' || line[0] == '\0') continue;
        char field[6][kLineSize];
        bool complete = true;
        // Fields 2 to 7 are cut out, since column 1 is text that is not read; field[0] is
        // therefore the second column.
        for (int i = 0; i < 6 && complete; ++i)
            complete = UTIL_GETFIELD(line, "\t", i + 2, field[i], kLineSize) == 1;
        if (!complete) {
            CONSOLE_yellow("%s:%d Syntax Error file:%s line:%d\n", kUnit, __LINE__, path, lineNo);
            continue;
        }
        ObjectRecord warp{};
        warp.type = OBJTYPE_WARPPOINT;
        warp.index = 0;
        warp.mapid = MAPSET_NORMAL;
        warp.floor = std::atoi(field[0]);
        warp.x = std::atoi(field[1]);
        warp.y = std::atoi(field[2]);
        warp.deltime = 0;
        const int n = OBJECT_addObject(&warp);
        if (n < 0) {
            CONSOLE_yellow("%s:%d err: init object err[warp fl:%d x:%d y:%d]\n", kUnit, __LINE__, warp.floor,
                           warp.x, warp.y);
        } else {
            // The row number is known only once the object has been added, so the destination is
            // written straight into the table row.
            ObjectTable[n].warpmapid = MAPSET_NORMAL;
            ObjectTable[n].warpfloor = std::atoi(field[3]);
            ObjectTable[n].warpx = std::atoi(field[4]);
            ObjectTable[n].warpy = std::atoi(field[5]);
        }
        ++count;
    }
    std::fclose(fp);
    CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgWarpCount, count));
    return 1;
}

int WARP_readWarpFile() {
    return WARP_readWarpFileFrom(SetupConfig.warpfile);
}
