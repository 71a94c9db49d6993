// The job master's job list dialogue: pages of five job names (window 301) and the chosen job's
// information (window 302), whose answer takes that job.

#include <algorithm>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/translate.h"
#include "npc/npc_jobsmaster.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMsgListTitle = 2175;   // "请选择职业：\n"
constexpr int kMsgNoJob = 2176;       // "（无）\n"
constexpr int kMsgInfoTitle = 2177;   // "职业说明\n"
constexpr int kMsgCurrentJob = 2178;  // "目前的职业："
constexpr int kPerPage = 5;

bool answerable(Chara* player) {
    return player && player->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER && NPC_ShopPlayerFd(player) >= 0;
}

}  // namespace

void JOBS_makeJobListPage(Chara* npc, Chara* player, int page) {
    if (!answerable(player)) return;
    const int rows = JOB_getJobRowNum();
    const int last = rows > 0 ? (rows - 1) / kPerPage : 0;
    page = std::clamp(page, 0, last);
    std::string text = TRANSLATE_getText(kMsgListTitle);
    for (int row = page * kPerPage; row < std::min(rows, page * kPerPage + kPerPage); ++row) {
        const char* name = JOB_getJobName(JOB_getInt(row, JOBS_ID));
        text += name ? name : "";
        text += "\n";
    }
    int buttons = NPC_BUTTON_PREVCLOSE;
    if (page == 0)
        buttons = rows <= kPerPage ? NPC_BUTTON_CLOSE : NPC_BUTTON_NEXTCLOSE;
    else if (page < last)
        buttons = NPC_BUTTON_PREVNEXTCLOSE;
    player->data[CHAR_WINDOWBUFFER1] = page;
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, buttons, JOBSMASTER_WINDOW_LIST, text.c_str());
}

void JOBS_makeJobInfoWindow(Chara* npc, Chara* player, const char* data) {
    if (!answerable(player)) return;
    // The current job's line always shows; a job without a row reads as none.
    std::string text = TRANSLATE_getText(kMsgInfoTitle);
    text += TRANSLATE_getText(kMsgCurrentJob);
    const char* name = JOB_getJobName(player->data[CHAR_MAINJOB]);
    if (name) {
        text += name;
        text += "\n";
    } else {
        text += TRANSLATE_getText(kMsgNoJob);
    }
    int picked = 0;
    if (!NPC_ShopReadInt(data, &picked)) return;
    // The row picked on the page: a row outside the table takes nothing later.
    const int64_t row = int64_t{picked} + int64_t{player->data[CHAR_WINDOWBUFFER1]} * kPerPage - 1;
    player->data[CHAR_WINDOWBUFFER1] = row < 0 || row >= JOB_getJobRowNum() ? -1 : static_cast<int>(row);
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, NPC_BUTTON_CLOSE, JOBSMASTER_WINDOW_INFO,
                       text.c_str());
}
