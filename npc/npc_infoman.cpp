// The information NPC types that only tell the player something: Titleman re-evaluates the player's
// titles, and Equipman shows the item levels the player's job may equip now and at its full rank.

#include "npc/npc_infoman.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "core/msgtext.h"
#include "core/translate.h"
#include "npc/npc_args.h"
#include "npc/npc_shop.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMsgEquipHeading = 1232;      // first heading
constexpr int kMsgEquipLevel = 1233;        // a level the job may equip ("%2d")
constexpr int kMsgEquipNone = 1234;         // a type the job cannot equip
constexpr int kMsgEquipLeftLabel = 1235;    // labels of item types 0-6
constexpr int kMsgEquipRightLabel = 1242;   // labels of item types 7-13
constexpr int kMsgEquipLastLabel = 1249;    // label of item type 14
constexpr int kMsgEquipFullHeading = 1250;  // heading of the job's full levels
constexpr int kMsgEquipNowHeading = 1251;   // heading of the levels at the current level

constexpr int kTitleLineField = 0;
constexpr int kEquipWindow = 328;
constexpr int kRowsPerColumn = 7;
constexpr int kLastItemType = 14;
// A player may equip up to one item level per ten character levels, from 1 to 10.
constexpr int kLevelsPerItemLevel = 10;
constexpr int kMaxItemLevel = 10;

constexpr size_t kTextSize = 1024;
constexpr char kBreak[] = "\\n";
constexpr size_t kBreakLen = sizeof kBreak - 1;
// The large message box is 62 columns wide.
constexpr size_t kCenterLineMax = 61;
constexpr size_t kCenterHalf = 31;

// Appends within the 1,024-byte text: whatever does not fit is cut off.
void append(std::string& out, const std::string& piece) {
    if (out.size() >= kTextSize - 1) return;
    out.append(piece, 0, kTextSize - 1 - out.size());
}

std::string levelText(int jobLevel, int limit) {
    if (jobLevel <= 0) return TRANSLATE_getText(kMsgEquipNone);
    char buf[kTextSize];
    TRANSLATE_format(buf, sizeof buf, kMsgEquipLevel, std::min(jobLevel, limit));
    return buf;
}

// One block: seven rows of two columns, then item type 14, each limited to `limit`.
void appendBlock(std::string& out, int jobRow, int limit) {
    const auto value = [&](int type) { return levelText(JOB_getEquipLevel(jobRow, type), limit); };
    for (int i = 0; i < kRowsPerColumn; ++i) {
        append(out, TRANSLATE_getText(kMsgEquipLeftLabel + i));
        append(out, value(i));
        append(out, TRANSLATE_getText(kMsgEquipRightLabel + i));
        append(out, value(kRowsPerColumn + i));
        append(out, kBreak);
    }
    append(out, TRANSLATE_getText(kMsgEquipLastLabel));
    append(out, value(kLastItemType));
}

void titlemanTalked(Chara* npc, Chara* talker, const char*, int, int) {
    if (TITLE_checkTitles(talker, 0) != 0) {
        CHAR_sendTitles(talker);
        return;
    }
    const char* line = MSG_getMsgText(NPC_getBarInt(NPC_getArgument(npc), kTitleLineField));
    if (line && *line) CHAR_sendNpcTalk(talker, npc, line);
}

void equipmanTalked(Chara* npc, Chara* talker, const char*, int, int) {
    const int jobRow = JOB_getJobArrayIndex(talker->data[CHAR_MAINJOB]);
    if (jobRow < 0) return;
    const int limit = std::min(talker->data[CHAR_LV] / kLevelsPerItemLevel + 1, kMaxItemLevel);
    const std::string text = NPC_EquipmanText(jobRow, limit);
    NPC_ShopSendWindow(talker, npc, NPC_WINDOW_BIGMESSAGE, NPC_BUTTON_OK, kEquipWindow, text.c_str());
}

// Titleman: face to face within 2 at a distance below 3, or facing it from the next cell.
constexpr NpcShopReach kTitleReach = {2, 2, 1, 0};
// Equipman: face to face within 2, or at most 2 cells away.
constexpr NpcShopReach kEquipReach = {2, 0, 0, 2};

}  // namespace

std::string NPC_EquipmanCenter(const std::string& text) {
    std::string out;
    for (size_t p = 0; p <= text.size();) {
        const size_t e = std::min(text.find(kBreak, p), text.size());
        const size_t len = e - p;
        if (len <= kCenterLineMax) append(out, std::string(kCenterHalf - len / 2, ' '));
        append(out, text.substr(p, len));
        if (e == text.size()) break;
        append(out, kBreak);
        p = e + kBreakLen;
    }
    return out;
}

std::string NPC_EquipmanText(int jobRow, int limit) {
    std::string out;
    char head[kTextSize];
    std::snprintf(head, sizeof head, "%s\\n\\n%s\\n\\n", TRANSLATE_getText(kMsgEquipHeading),
                  TRANSLATE_getText(kMsgEquipNowHeading));
    append(out, head);
    appendBlock(out, jobRow, limit);
    std::snprintf(head, sizeof head, "\\n\\n%s\\n\\n", TRANSLATE_getText(kMsgEquipFullHeading));
    append(out, head);
    appendBlock(out, jobRow, INT32_MAX);
    return NPC_EquipmanCenter(out);
}

const NpcShopType NpcTitlemanType = {50, nullptr, titlemanTalked, kTitleReach, {}, nullptr, 0, false};
const NpcShopType NpcEquipmanType = {57, nullptr, equipmanTalked, kEquipReach, {}, nullptr, 0, false};
