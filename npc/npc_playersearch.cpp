// The PlayerSearch NPC type: players find logged-in players by their profile choices, read a found
// player's profile and send him a mini mail.

#include "npc/npc_playersearch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_profile.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "npc/npc_position.h"
#include "skill/skill_services.h"

namespace {

// The menu shows which categories have players, an answer to it lists matches twenty to a page,
// and a further answer opens one player's profile or sends him mail. Replies are told apart by
// button alone, through kAnswers. Between windows only the page number is kept, in the player's
// CHAR_WINDOWBUFFER1; the answer text carries the rest, and each page runs the search again over
// the linked profile list. A mail first settles the card book places of both players, then sends a
// card or a plain mail line, and takes the charge last.
constexpr int kPlayerSearchKind = 77;

constexpr int kMsgNoRoomForCard = 1283;  // "已放不下对方的名片了。"
constexpr int kMsgCardBookFull = 1284;   // "名片簿已满。"
constexpr int kMsgNotDelivered = 1289;   // "无法送交邮件给%s。"
constexpr int kMsgOffline = 1318;        // "提示！因对方已下线，故无法发送迷你邮件。"
constexpr int kMsgNoMoney = 1319;        // "金钱不足，无法发送迷你邮件。"
constexpr int kMsgMailSent = 1322;       // "提示！已发送邮件给 %s "

constexpr int kButtonOk = 1;
constexpr int kButtonCancel = 2;
constexpr int kButtonYes = 4;
constexpr int kButtonNo = 8;
constexpr int kButtonPrev = 16;
constexpr int kButtonNext = 32;

struct SearchWindow {
    int type, window;
};
constexpr SearchWindow kMenu = {38, 408};
constexpr SearchWindow kResults = {39, 409};
constexpr SearchWindow kProfile = {40, 410};

constexpr int kRowsPerPage = 20;
constexpr int kReplyDistance = 3;
constexpr int kNameBytes = 20;  // 19 bytes and the end
constexpr int kAnswerNameBytes = 30;
constexpr int kKeywordBytes = 30;
constexpr int kMailTextBytes = 512;
constexpr int kRowBytes = 64;      // a result row is cut at 63 bytes
constexpr int kWindowText = 2048;  // menu and profile texts: 2,047 bytes
constexpr int kResultText = 4096;  // the escaped result page: 4,095 bytes
constexpr int kActive = 1;

// Field n (from 1) of an answer; empty when missing.
std::string field(const char* answer, int n, size_t size) {
    // size counts the closing zero, so kAnswerNameBytes of 30 leaves 29 bytes for a name.
    std::vector<char> buf(size);
    if (!answer || !UTIL_GETFIELD(answer, "|", n, buf.data(), size)) return {};
    return buf.data();
}
int intField(const char* answer, int n) {
    return UTIL_atoiClamped(field(answer, n, 64).c_str());
}

// For texts that go between "|" marks: a separator left inside one would shift the fields after
// it.
std::string shown(const char* text) {
    char buf[256];
    return PROFILE_blankSeparators(text, buf, sizeof buf);
}

// Callers pass text unescaped, as the whole of it is escaped here once. limit is the size of the
// escaped text with its closing zero, so escaping can make a text too long that fitted before.
void sendWindow(int fd, const SearchWindow& w, int buttons, int npcObj, const std::string& text,
                size_t limit) {
    std::vector<char> escaped(limit);
    UTIL_escapeField(text.c_str(), escaped.data(), limit);
    kwelproto_DyAG_send(fd, w.type, buttons, w.window, npcObj, escaped.data());
}

// Pass a name for the messages with a %s in them, kMsgNotDelivered and kMsgMailSent; the others
// are formatted without an argument.
void systemLine(Chara* c, int id, const char* name = nullptr) {
    char text[512];
    CHAR_sendSystemMessage(
        c, name ? TRANSLATE_format(text, sizeof text, id, name) : TRANSLATE_format(text, sizeof text, id));
}

// The counter of the searched category: list kinds 0 and 1 count on the profile list, 2 on the about
// list; null when the kind, the category or its row does not exist.
const int32_t* categoryCounter(int kind, int category) {
    // findPlayers relies on this range check too: it uses kind as an index into the profile's
    // texts and choices only after a counter has come back.
    if (category < 0 || kind < 0 || kind >= PROFILE_CHOICES) return nullptr;
    const ProfileListTable& table = kind == 2 ? PROFILE_aboutTable : PROFILE_profileTable;
    for (int i = 0; i < table.num; ++i) {
        const ProfileListRow& r = table.rows[i];
        if (r.Id != category) continue;
        return kind == 0 ? &r.Count1 : kind == 1 ? &r.Count2 : &r.Count3;
    }
    return nullptr;
}

struct ResultRow {
    int searchIndex, face;
    char name[kNameBytes];
    char text[PROFILE_TEXT_SIZE];
};

std::vector<ResultRow> findPlayers(int kind, int category, const std::string& keyword) {
    std::vector<ResultRow> rows;
    const int32_t* counter = categoryCounter(kind, category);
    if (!counter || *counter <= 0 || !ProfileList) return rows;
    const size_t wanted = static_cast<size_t>(*counter);
    rows.reserve(wanted);
    // The walk follows the next indexes until a negative one. It also stops once it has as many
    // rows as the counter says: with a counter of 3, nothing after the third match is read.
    for (int i = ProfileListHead; i >= 0 && rows.size() < wanted; i = ProfileList[i].next) {
        const Chara* c = ProfileList[i].chara;
        const CharaPlayerExt* ext = c && CHAR_CheckCharPointer(c) ? CHAR_getPlayerExt(c) : nullptr;
        if (!ext || !ext->profile.open) continue;
        const char* text = ext->profile.text[kind];
        // A matching choice is not enough: a player with no text for this kind is left out.
        if (text[0] == '\0' || ext->profile.choice[kind] != category) continue;
        // The keyword is looked for byte by byte in the profile text, not in the player's name. An
        // empty keyword lets every text through.
        if (!keyword.empty() && !std::strstr(text, keyword.c_str())) continue;
        ResultRow r{};
        r.searchIndex = ext->profile.searchIndex;
        r.face = c->data[CHAR_FACEIMAGENUMBER];
        UTIL_strncpyDbcs(r.name, CHAR_getChar(c, CHAR_NAME), sizeof r.name, 1);
        UTIL_strncpyDbcs(r.text, text, sizeof r.text, 1);
        rows.push_back(r);
    }
    return rows;
}

// The mail line: local date and time of now, then the text.
std::string mailLine(const std::string& text) {
    const std::time_t now = NowTime.sec;
    std::tm t{};
    localtime_r(&now, &t);
    // The text is at most 511 bytes from its field; the date, time and two bars add 18 for a
    // four-digit year, so 64 spare bytes hold them.
    char line[kMailTextBytes + 64];
    // Month, day and hour are padded with a blank, minutes with a zero: month 3, day 5, 9:07 reads
    // "/ 3/ 5  9:07" after the year.
    std::snprintf(line, sizeof line, "%4d/%2d/%2d %2d:%02d|%s|", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, text.c_str());
    return line;
}

// KyN <card:s>: a card of `who` (with the sender's search index, the mail line and the number) to
// the receiver's connection.
void sendCard(Chara* receiver, Chara* who, int senderIndex, const std::string& line, int number) {
    const int fd = receiver->data[CHAR_FD];
    if (fd < 0) return;
    char name[64], guild[128], title[64];
    // Name, guild and title are escaped one by one before the bars are put between them, and the
    // joined card is escaped once more for the message.
    UTIL_escapeField(CHAR_getChar(who, CHAR_NAME), name, sizeof name);
    UTIL_escapeField(PROFILE_guildNameOf(who), guild, sizeof guild);
    UTIL_escapeField(CHAR_getChar(who, CHAR_OWNTITLE), title, sizeof title);
    char card[kMailTextBytes + 512];
    // The first index is that of the player on the card, the later one that of the mail's sender.
    // The mail line goes in as it is, so its own bars make fields: time, text, an empty one, and
    // then the number.
    std::snprintf(card, sizeof card, "%d|%d|%d|%s|%s|%s|%d|%s|%d",
                  CHAR_getPlayerExt(who)->profile.searchIndex, who->data[CHAR_FACEIMAGENUMBER],
                  who->data[CHAR_LV], name, guild, title, senderIndex, line.c_str(), number);
    std::string message = "KyN ";
    message += kwelproto_escapeString(card);
    message += " ";
    std::vector<char> buf(message.begin(), message.end());
    buf.resize(buf.size() + 3, '\0');  // the sender appends its line end
    kwelproto_Send(fd, buf.data());
}

bool isPlayerInUse(const Chara* c) {
    // The order matters: the pointer is checked before its data is read.
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER &&
           CHAR_getPlayerExt(c);
}

// What each button of a search window asks for.
void newSearch(Chara* npc, Chara* player, int button, const char* data) {
    player->data[CHAR_WINDOWBUFFER1] = 0;
    NPC_PlayerSearchSendResults(player, npc->data[CHAR_OBJINDEX], data, button);
}
// The page number is left as it was, since the next page is counted from it. The answer must
// repeat kind, category and keyword, because the search is run again.
void turnPage(Chara* npc, Chara* player, int button, const char* data) {
    NPC_PlayerSearchSendResults(player, npc->data[CHAR_OBJINDEX], data, button);
}
void showProfile(Chara* npc, Chara* player, int, const char* data) {
    NPC_PlayerSearchSendProfile(player->data[CHAR_FD], data, npc->data[CHAR_OBJINDEX]);
}
void sendMail(Chara*, Chara* player, int, const char* data) {
    NPC_PlayerSearchSendMail(player, data);
}

using AnswerFunc = void (*)(Chara* npc, Chara* player, int button, const char* data);
struct Answer {
    int button;
    AnswerFunc run;
};
// Yes and No serve here as "show profile" and "send mail", whichever window they come from. A
// button without a row, such as Cancel, does nothing.
constexpr Answer kAnswers[] = {
    {0, newSearch},          {kButtonOk, newSearch},    {kButtonPrev, turnPage},
    {kButtonNext, turnPage}, {kButtonYes, showProfile}, {kButtonNo, sendMail},
};

}  // namespace

int NPC_PlayerSearchInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = kPlayerSearchKind;
    return 1;
}

void NPC_PlayerSearchTalked(Chara* npc, Chara* player, const char*, int, int) {
    NPC_PlayerSearchSendMenu(npc, player);
}

void NPC_PlayerSearchWindowTalked(Chara* npc, Chara* player, int, int button, const char* data) {
    if (!npc || !player || player->data[CHAR_FD] < 0) return;
    // A player at distance 3 is still answered, one at 4 is not.
    if (NPC_getDistance(player, npc) > kReplyDistance) return;
    for (const Answer& a : kAnswers)
        if (a.button == button) {
            // Null data becomes an empty text, so the handlers need no null test of their own.
            a.run(npc, player, button, data ? data : "");
            return;
        }
}

void NPC_PlayerSearchSendMenu(Chara* npc, Chara* player) {
    if (!isPlayerInUse(player) || !npc) return;
    if (!NPC_isFacingTarget(player, npc, 1)) return;
    if (player->data[CHAR_BATTLEMODE] != 0 || player->data[CHAR_FD] == -1) return;
    player->data[CHAR_WINDOWBUFFER1] = 0;
    std::string text;
    char cell[32];
    for (int i = 0; i < PROFILE_profileTable.num; ++i) {
        const ProfileListRow& r = PROFILE_profileTable.rows[i];
        // One number for each profile row: 1 when only Count1 is above zero, 2 when only Count2
        // is, 3 for both and 0 for neither.
        std::snprintf(cell, sizeof cell, "%d|", (r.Count1 > 0 ? 1 : 0) + (r.Count2 >= 1 ? 2 : 0));
        text += cell;
    }
    // The about rows follow with no mark between the two tables, so only their position tells them
    // apart from the profile rows.
    for (int i = 0; i < PROFILE_aboutTable.num; ++i) {
        std::snprintf(cell, sizeof cell, "%d|", PROFILE_aboutTable.rows[i].Count3 > 0 ? 1 : 0);
        text += cell;
    }
    sendWindow(player->data[CHAR_FD], kMenu, kButtonCancel, npc->data[CHAR_OBJINDEX], text, kWindowText);
}

void NPC_PlayerSearchSendResults(Chara* player, int npcObj, const char* answer, int button) {
    if (!isPlayerInUse(player)) return;
    const std::string kindText = field(answer, 1, 64), categoryText = field(answer, 2, 64);
    const int kind = UTIL_atoiClamped(kindText.c_str());
    const int category = UTIL_atoiClamped(categoryText.c_str());
    const std::string keyword = field(answer, 3, kKeywordBytes);
    const std::vector<ResultRow> rows = findPlayers(kind, category, keyword);
    const int found = static_cast<int>(rows.size());

    // The buffer may hold any number another NPC's window left there: the next page is worked out in 64
    // bits.
    const int64_t current = player->data[CHAR_WINDOWBUFFER1];
    // Buttons other than Prev and Next show page 0. Next moves on only if the following page has a
    // row: from page 0 with 20 found, 1 x 20 < 20 fails and the page stays; with 21 found it
    // becomes page 1.
    int64_t next = 0;
    if (button == kButtonPrev)
        next = current - 1 > 0 ? current - 1 : 0;
    else if (button == kButtonNext)
        next = (current + 1) * kRowsPerPage < found ? current + 1 : current;
    // A negative number left in the buffer ends up as page 0.
    const int page = static_cast<int>(std::max<int64_t>(next, 0));

    char head[32];
    std::snprintf(head, sizeof head, "%d|%d|", kind, category);
    std::string text = head;
    for (int n = 0; n < kRowsPerPage; ++n) {
        // page can still be as large as the buffer's number, and a large int times 20 would
        // overflow 32 bits.
        const int64_t at = static_cast<int64_t>(page) * kRowsPerPage + n;
        char row[kRowBytes];
        if (at < found) {
            const ResultRow& r = rows[static_cast<size_t>(at)];
            std::snprintf(row, sizeof row, "%d|%d|%s|%s|", r.searchIndex, r.face, shown(r.name).c_str(),
                          shown(r.text).c_str());
        } else {
            // A page has twenty rows even when fewer are found. The filler has four bars like a
            // full row, so the field positions stay the same.
            std::snprintf(row, sizeof row, "-1||||");
        }
        // A row that does not fit is dropped whole. With the present sizes that does not happen: a
        // head of at most 31 bytes and twenty rows of 63 make 1,291.
        if (text.size() + std::strlen(row) < kWindowText) text += row;
    }
    int buttons = kButtonOk | kButtonCancel;
    if (page > 0) buttons |= kButtonPrev;
    // The same test as for turning forward, so Next is offered only where it would lead to a row.
    if ((int64_t{page} + 1) * kRowsPerPage < found) buttons |= kButtonNext;
    sendWindow(player->data[CHAR_FD], kResults, buttons, npcObj, text, kResultText);
    // The page shown is stored, not the one asked for, so the next turn counts from what the
    // player sees.
    player->data[CHAR_WINDOWBUFFER1] = page;
}

void NPC_PlayerSearchSendProfile(int fd, const char* answer, int npcObj) {
    const int index = intField(answer, 1);
    const std::string name = field(answer, 2, kAnswerNameBytes);
    Chara* c = PROFILE_searchChara(index);
    // The index alone does not settle who is meant: the name must match as well, or no window is
    // sent.
    if (!c || !CHAR_CheckCharPointer(c) || name != CHAR_getChar(c, CHAR_NAME)) return;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    if (!ext) return;
    const CharaProfile& p = ext->profile;
    const char* job = JOB_getJobName(c->data[CHAR_MAINJOB]);
    char text[kWindowText];
    // Each of the three choices stands right before its text. The strings made by shown live until
    // this call ends, which keeps their c_str pointers valid for it.
    std::snprintf(text, sizeof text, "%d|%s|%d|%s|%s|%s|%d|%d|%s|%d|%s|%d|%s|%s", index,
                  shown(CHAR_getChar(c, CHAR_NAME)).c_str(), c->data[CHAR_LV], shown(job ? job : "").c_str(),
                  shown(CHAR_getChar(c, CHAR_OWNTITLE)).c_str(), shown(PROFILE_guildNameOf(c)).c_str(),
                  c->data[CHAR_FACEIMAGENUMBER], p.choice[0], shown(p.text[0]).c_str(), p.choice[1],
                  shown(p.text[1]).c_str(), p.choice[2], shown(p.text[2]).c_str(), shown(p.intro).c_str());
    sendWindow(fd, kProfile, kButtonCancel, npcObj, text, kWindowText);
}

void NPC_PlayerSearchSendMail(Chara* sender, const char* answer) {
    if (!isPlayerInUse(sender)) return;
    const int charge = SetupConfig.mailcharge;
    // Gold is only compared here and is taken at the very end, so a mail that fails on the way
    // costs nothing.
    if (sender->data[CHAR_GOLD] < charge) {
        systemLine(sender, kMsgNoMoney);
        return;
    }
    const int index = intField(answer, 1);
    const std::string name = field(answer, 2, kAnswerNameBytes);
    const std::string mail = field(answer, 3, kMailTextBytes);
    const int number = intField(answer, 4);
    if (sender->data[CHAR_ACTIVE] != kActive) return;

    Chara* target = PROFILEMAIL_getCharPointer(name.c_str(), index);
    if (!target) {
        systemLine(sender, kMsgOffline);
        return;
    }
    if (!isPlayerInUse(target)) return;
    if (target->data[CHAR_ACTIVE] != kActive) {
        systemLine(sender, kMsgOffline);
        return;
    }
    const std::string line = mailLine(mail);

    // The player looked for comes first and the owner of the book second: this is the target's
    // place in the sender's book, negative when he has none.
    int senderPlace = PROFILEMAIL_getIndex(target, sender);
    const bool newToSender = senderPlace < 0;
    // A free place is looked for only when the target is new to the book; a known one keeps his
    // place even if the book is full.
    if (newToSender && (senderPlace = PROFILEMAIL_freeIndex(sender)) < 0) {
        systemLine(sender, kMsgNoRoomForCard);
        return;
    }
    // Between two characters of one account the target's book is neither searched nor written.
    // newToTarget then stays false, and he gets the plain mail line.
    const bool otherAccount =
        std::strcmp(CHAR_getChar(sender, CHAR_CDKEY), CHAR_getChar(target, CHAR_CDKEY)) != 0;
    int targetPlace = -1;
    bool newToTarget = false;
    if (otherAccount) {
        targetPlace = PROFILEMAIL_getIndex(sender, target);
        newToTarget = targetPlace < 0;
        // Both places are settled before either book is written, so a full book on the target's
        // side leaves the sender's unchanged.
        if (newToTarget && (targetPlace = PROFILEMAIL_freeIndex(target)) < 0) {
            systemLine(sender, kMsgCardBookFull);
            return;
        }
    }
    const char* targetName = CHAR_getChar(target, CHAR_NAME);
    // Here the owner of the book comes first, the other way round from PROFILEMAIL_getIndex.
    // Entries that already exist are set again as well.
    if (!PROFILEMAIL_setEntry(sender, target, senderPlace) ||
        (otherAccount && !PROFILEMAIL_setEntry(target, sender, targetPlace))) {
        systemLine(sender, kMsgNotDelivered, targetName);
        return;
    }
    systemLine(sender, kMsgMailSent, targetName);

    const int senderIndex = CHAR_getPlayerExt(sender)->profile.searchIndex;
    // The sender gets a card only for a target new to his book.
    if (newToSender) sendCard(sender, target, senderIndex, line, number);
    // The target gets the mail once: inside a card when the sender is new to his book, else as a
    // plain line.
    if (newToTarget)
        sendCard(target, sender, senderIndex, line, number);
    else
        kwelproto_ow_send(target->data[CHAR_FD], senderIndex, line.c_str(), number);

    // With no charge the gold is unchanged, so no status is sent either.
    if (charge != 0) {
        sender->data[CHAR_GOLD] -= charge;
        CHAR_sendStatus(sender, CHAR_STATUS_GOLD);
    }
}
