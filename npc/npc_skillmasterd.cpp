// The Skillmasterd NPC type: offers every row of the skill table in pages for gold, into the skill entry
// the player picks, and lets the player forget any held skill.

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "char/char_base.h"
#include "core/translate.h"
#include "npc/npc_shop.h"
#include "npc/npc_skillmaster.h"
#include "skill/skill_services.h"

namespace {

constexpr int kMsgEmptyEntry = 2176;   // "（无）\n"
constexpr int kMsgForgot = 2189;       // "你已经忘记了%s。"
constexpr int kMsgNoGold = 2190;       // "你的金钱不够。"
constexpr int kMsgNoRoom = 2191;       // "你的技能栏位不够。"
constexpr int kMsgHeld = 2192;         // "你已经学会这个技能了。"
constexpr int kMsgLearnt = 2193;       // "你学会了%s。"
constexpr int kMsgLearnTitle = 2194;   // "请选择要学习的技能。\n"
constexpr int kMsgForgetTitle = 2199;  // "请选择要忘记的技能。\n"
constexpr int kMsgNothingHeld = 2201;  // "你没有任何技能。\n"
constexpr int kMsgAsk = 2202;          // "真的要忘记这个技能吗？"
constexpr int kMsgEntryTitle = 2203;   // "请选择要放入技能的栏位。\n"

constexpr int kPageRows = 5;
constexpr int kSecondListStart = 6;
constexpr size_t kTextSize = 1024;

// The buttons of a page: close alone on a single page, NEXT on the first, PREV on the last, both between.
int pageButtons(int page, int last) {
    if (page == 0) return last == 0 ? NPC_BUTTON_CLOSE : NPC_BUTTON_NEXTCLOSE;
    return page == last ? NPC_BUTTON_PREVCLOSE : NPC_BUTTON_PREVNEXTCLOSE;
}

void sendFormatted(Chara* npc, Chara* player, int id, const char* name) {
    char text[kTextSize];
    TRANSLATE_format(text, sizeof text, id, name);
    NPC_SkillSendResult(npc, player, text);
}

// The room, gold and held checks of a row, with their refusal windows: true when the row may be learnt.
bool mayLearn(Chara* npc, Chara* player, int row) {
    if (player->data[CHAR_GOLD] < SKILL_getInt(row, SKILL_COST)) {
        NPC_SkillSendResult(npc, player, TRANSLATE_getText(kMsgNoGold));
        return false;
    }
    if (NPC_SkillEntryCount() - NPC_SkillSlotsInUse(player) < SKILL_getInt(row, SKILL_REQUIRESLOT)) {
        NPC_SkillSendResult(npc, player, TRANSLATE_getText(kMsgNoRoom));
        return false;
    }
    if (NPC_SkillRowHeld(player, row)) {
        NPC_SkillSendResult(npc, player, TRANSLATE_getText(kMsgHeld));
        return false;
    }
    return true;
}

// Entries the entry window shows: the player's skill slots, within the entries the player has.
int shownEntries(const Chara* player) {
    const int slots = player->data[CHAR_HAVESKILLLIMIT];
    const int entries = NPC_SkillEntryCount();
    return slots < entries ? slots : entries;
}

// Window 314 at a page of the player's skill slots; false, nothing sent, for a page outside them.
bool sendEntryPage(Chara* npc, Chara* player, int page) {
    if (NPC_ShopPlayerFd(player) < 0) return false;
    const int slots = player->data[CHAR_HAVESKILLLIMIT];
    const int last = (slots - 1) / kPageRows;
    if (page < 0 || page > last) return false;
    std::string text = TRANSLATE_getText(kMsgEntryTitle);
    for (int e = page * kPageRows; e < page * kPageRows + kPageRows && e < slots; ++e) {
        if (e < NPC_SkillEntryCount() && NPC_SkillEntryHeld(player, e)) {
            text += SKILL_getName(NPC_SkillEntryRow(player, e));
            text += "\n";
        } else {
            text += TRANSLATE_getText(kMsgEmptyEntry);
        }
    }
    return NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, pageButtons(page, last), NPC_SKILL_WINDOW_ENTRY,
                              text.c_str());
}

// ---- learning ---------------------------------------------------------------------------------------------

void onMenu(Chara* npc, Chara* player, int, int, const char* data) {
    if (NPC_SkillReplyNumber(data) == 1) {
        NPC_SkillmasterdSendPage(npc, player, 0);
        player->data[CHAR_WINDOWBUFFER3] = 0;
    } else {
        NPC_SkillmasterdSendSkillList(npc, player, 0);
    }
}

void onLearnPrev(Chara* npc, Chara* player, int, int, const char*) {
    player->data[CHAR_WINDOWBUFFER1] -= 1;
    NPC_SkillmasterdSendPage(npc, player, player->data[CHAR_WINDOWBUFFER1]);
}

void onLearnNext(Chara* npc, Chara* player, int, int, const char*) {
    player->data[CHAR_WINDOWBUFFER1] += 1;
    NPC_SkillmasterdSendPage(npc, player, player->data[CHAR_WINDOWBUFFER1]);
}

void onLearnChoice(Chara* npc, Chara* player, int, int, const char* data) {
    const int64_t row =
        int64_t{NPC_SkillReplyNumber(data)} + int64_t{player->data[CHAR_WINDOWBUFFER1]} * kPageRows - 1;
    if (row < 0 || row >= SKILL_getSkillNum()) return;
    if (!mayLearn(npc, player, static_cast<int>(row))) return;
    if (!sendEntryPage(npc, player, 0)) return;
    player->data[CHAR_WINDOWBUFFER1] = static_cast<int>(row);
    player->data[CHAR_WINDOWBUFFER3] = 0;
}

void turnEntryPage(Chara* npc, Chara* player, int step) {
    const int page = player->data[CHAR_WINDOWBUFFER3] + step;
    if (sendEntryPage(npc, player, page)) player->data[CHAR_WINDOWBUFFER3] = page;
}

void onEntryPrev(Chara* npc, Chara* player, int, int, const char*) {
    turnEntryPage(npc, player, -1);
}

void onEntryNext(Chara* npc, Chara* player, int, int, const char*) {
    turnEntryPage(npc, player, 1);
}

// The chosen row into the chosen entry. The checks run again (the gold or the skills may have changed
// since the row was chosen); an entry the window did not show takes nothing. The row is forgotten after,
// so a second answer cannot buy it again.
void onEntryChoice(Chara* npc, Chara* player, int, int, const char* data) {
    const int row = player->data[CHAR_WINDOWBUFFER1];
    if (row < 0 || row >= SKILL_getSkillNum()) return;
    const int64_t entry =
        int64_t{NPC_SkillReplyNumber(data)} + int64_t{player->data[CHAR_WINDOWBUFFER3]} * kPageRows - 1;
    if (entry < 0 || entry >= shownEntries(player)) return;
    if (!mayLearn(npc, player, row)) return;
    if (!NPC_ShopPay(player, SKILL_getInt(row, SKILL_COST))) return;
    NPC_SkillTeach(player, static_cast<int>(entry), row, false);
    player->data[CHAR_WINDOWBUFFER1] = -1;
    sendFormatted(npc, player, kMsgLearnt, SKILL_getName(row));
}

// ---- forgetting -------------------------------------------------------------------------------------------

void onForgetFirst(Chara* npc, Chara* player, int, int, const char*) {
    NPC_SkillmasterdSendSkillList(npc, player, 0);
}

void onForgetSecond(Chara* npc, Chara* player, int, int, const char*) {
    NPC_SkillmasterdSendSkillList(npc, player, kSecondListStart);
}

void onForgetChoice(Chara* npc, Chara* player, int, int, const char* data) {
    // The number counts the names the list showed, from its start entry on: counting the held skills
    // before that entry too would pick another skill than the one shown when an earlier entry is empty.
    // A number that names no held skill asks nothing: slot 557 would still name the list's start entry.
    const int entry =
        NPC_SkillHeldEntry(player, player->data[CHAR_WINDOWBUFFER2], NPC_SkillReplyNumber(data));
    if (entry < 0) return;
    player->data[CHAR_WINDOWBUFFER2] = entry;
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, NPC_SKILL_WINDOW_ASK,
                       TRANSLATE_getText(kMsgAsk));
}

void onForgetYes(Chara* npc, Chara* player, int, int, const char*) {
    const int entry = player->data[CHAR_WINDOWBUFFER2];
    if (!NPC_SkillEntryHeld(player, entry)) return;
    const std::string name = SKILL_getName(NPC_SkillEntryRow(player, entry));
    NPC_SkillForgetEntry(player, entry);
    sendFormatted(npc, player, kMsgForgot, name.c_str());
}

void talked(Chara* npc, Chara* player, const char*, int, int) {
    NPC_SkillmasterdSendMenu(npc, player);
    player->data[CHAR_WINDOWBUFFER1] = 0;
}

// The learn choice (313) comes in as the answer of window 317.
constexpr NpcWindowHandlerEntry kWindows[] = {
    {NPC_SKILL_WINDOW_MENU, NPC_BUTTON_NONE, onMenu},
    {NPC_SKILL_WINDOW_LEARND, NPC_BUTTON_PREV, onLearnPrev},
    {NPC_SKILL_WINDOW_LEARND, NPC_BUTTON_NEXT, onLearnNext},
    {NPC_SKILL_WINDOW_LEARND, NPC_BUTTON_NONE, onLearnChoice},
    {NPC_SKILL_WINDOW_ENTRY, NPC_BUTTON_PREV, onEntryPrev},
    {NPC_SKILL_WINDOW_ENTRY, NPC_BUTTON_NEXT, onEntryNext},
    {NPC_SKILL_WINDOW_ENTRY, NPC_BUTTON_NONE, onEntryChoice},
    {NPC_SKILL_WINDOW_FORGETD, NPC_BUTTON_NEXT, onForgetSecond},
    {NPC_SKILL_WINDOW_FORGETD, NPC_BUTTON_PREV, onForgetFirst},
    {NPC_SKILL_WINDOW_FORGETD, NPC_BUTTON_NONE, onForgetChoice},
    {NPC_SKILL_WINDOW_ASK, NPC_BUTTON_YES, onForgetYes},
    {NPC_SKILL_WINDOW_ASK, NPC_BUTTON_NO, onForgetFirst},
};

}  // namespace

const NpcShopType NpcSkillmasterdType = {NPC_SHOP_KEEP_KIND,
                                         nullptr,
                                         talked,
                                         NPC_SHOP_TALK_REACH,
                                         NPC_SKILL_REPLY_REACH,
                                         kWindows,
                                         static_cast<int>(std::size(kWindows)),
                                         false};

void NPC_SkillmasterdWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data) {
    NPC_SkillReplyAs(NpcSkillmasterdType, NPC_SKILL_WINDOW_LEARND, npc, player, seqNo, button, data);
}

void NPC_SkillmasterdSendPage(Chara* npc, Chara* player, int page) {
    if (NPC_ShopPlayerFd(player) < 0) return;
    const int rows = SKILL_getSkillNum();
    const int last = rows > 0 ? (rows - 1) / kPageRows : 0;
    page = page < 0 ? 0 : (page > last ? last : page);
    std::string text = TRANSLATE_getText(kMsgLearnTitle);
    for (int r = page * kPageRows; r < page * kPageRows + kPageRows && r < rows; ++r) {
        char line[kTextSize];
        std::snprintf(line, sizeof line, "%s    %d GOLD\n", SKILL_getName(r), SKILL_getInt(r, SKILL_COST));
        text += line;
    }
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, pageButtons(page, last), NPC_SKILL_WINDOW_LEARND,
                       text.c_str());
    player->data[CHAR_WINDOWBUFFER1] = page;
}

void NPC_SkillmasterdSendSkillList(Chara* npc, Chara* player, int start) {
    if (NPC_ShopPlayerFd(player) < 0) return;
    std::string text = TRANSLATE_getText(kMsgForgetTitle);
    int listed = 0;
    for (int e = start < 0 ? 0 : start; e < NPC_SkillEntryCount(); ++e) {
        if (!NPC_SkillEntryHeld(player, e)) continue;
        text += SKILL_getName(NPC_SkillEntryRow(player, e));
        text += "\n";
        ++listed;
    }
    if (listed == 0) text += TRANSLATE_getText(kMsgNothingHeld);
    int buttons = NPC_BUTTON_PREVCLOSE;
    if (start == 0) buttons = listed > kSecondListStart ? NPC_BUTTON_NEXTCLOSE : NPC_BUTTON_CLOSE;
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_SELECT, buttons, NPC_SKILL_WINDOW_FORGETD, text.c_str());
    player->data[CHAR_WINDOWBUFFER2] = start;
}
