// The status window of a guild monster: its name and the table texts that describe its hunger,
// elements, character, closeness, phase, growth and favourite foods, with the numbers behind them for
// a viewer in debug mode.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "core/console.h"
#include "core/random.h"
#include "core/server.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_monster.h"
#include "guild/guild_monster_parts.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "net/kwel_send.h"

namespace {

// Builds the text of a monster's status window and sends it to the viewer.
// GUILD_makeMonsterInfoText finds the record that owns the clicked NPC, turns each of its values
// into a percentage or range key, and looks for a table row that fits. InfoText gathers the rows,
// escaped and limited in length, and one send at the end delivers them. A section without a
// fitting row is left out, and a viewer in debug mode also gets the numbers. Opening the window
// can change the record, since unusable favourite entries are cleared.
constexpr int kMsgFavoriteFood = 1491;          // "是它最爱吃的东西"
constexpr int kMsgDebugAge = 2227;              // "阶段:%d 年龄:%d 本阶段年数:%d"
constexpr int kMsgDebugCloseness = 2228;        // "亲密度:%d"
constexpr int kMsgDebugFavoriteCnt = 2229;      // "最爱点数:%d"
constexpr int kMsgDebugEscape = 2230;           // "逃走计数:%d/%d"
constexpr int kMsgDebugYears = 2231;            // "本阶段年数:%d/%d"
constexpr int kMsgDebugFullness = 2233;         // "饱食度:%d/%d"
constexpr int kMsgDebugElements = 2234;         // "属性:%d,%d,%d,%d"
constexpr int kMsgDebugGender = 2235;           // "性别亲和:%d"
constexpr int kMsgDebugLooks = 2236;            // "外貌:%d"
constexpr int kMsgDebugCharacter = 2237;        // "性格:%d"
constexpr int kMsgDebugCleverness = 2238;       // "聪明:%d"
constexpr int kMsgDebugMemberCloseness = 2239;  // "亲密度:%d"
constexpr int kMsgDebugPhase = 2240;            // "时段进度:%d/%d秒"
constexpr int kMsgDebugFavoriteType = 2241;     // "喜欢的种类:%s"
constexpr int kWindowType = 32, kWindowButtons = 0, kWindowNo = 390;
constexpr size_t kTextMax = 4095;  // the window text stays below 4,096 bytes
constexpr size_t kPieceMax = 1024;

enum TextCategory : int {
    TEXT_FULLNESS = 0,
    TEXT_ELEMENTS = 1,
    TEXT_REMARK = 8,
    TEXT_ESCAPE = 13,
    TEXT_LAG_LATE = 14,
    TEXT_LAG_GRACE = 15,
};

// The catalogue's item type names of types 0..54.
constexpr int typeNameMessage(int type) {
    // The message ids have gaps at 891, 893 and 944, hence the separate cases: type 2 is 894, type
    // 51 is 943 and type 52 is 945.
    return type == 0 ? 890 : type == 1 ? 892 : type <= 51 ? 892 + type : 893 + type;
}
constexpr int kTypeNames = 55;
static_assert(typeNameMessage(1) == 892 && typeNameMessage(38) == 930 && typeNameMessage(54) == 947);

bool hasText(const GuildMonsterTextRow& row) {
    return row.text[0] != '\0';
}

// The rows of a category with a text that pass `keep`, in table order.
template <typename Keep>
std::vector<const GuildMonsterTextRow*> rowsOf(int category, Keep keep) {
    // The pointers lead into the text table, and a category without rows gives an empty list.
    std::vector<const GuildMonsterTextRow*> out;
    const GuildMonsterTextRow* rows = GUILD_getMonsterTexts(category);
    for (int r = 0; rows && r < GUILD_monsterTextPlaces; ++r)
        if (hasText(rows[r]) && keep(rows[r])) out.push_back(&rows[r]);
    return out;
}
// Where several rows fit, the earliest in the table wins, so the table's order matters.
template <typename Keep>
const GuildMonsterTextRow* firstRow(int category, Keep keep) {
    const auto rows = rowsOf(category, keep);
    return rows.empty() ? nullptr : rows.front();
}
// Both ends belong to the range; a value that no row covers gives null.
const GuildMonsterTextRow* rangeRow(int category, int64_t value) {
    return firstRow(category, [value](const GuildMonsterTextRow& r) { return r.a <= value && value <= r.b; });
}

// The window text: the escaped name, then each piece escaped while the text has room.
class InfoText {
  public:
    explicit InfoText(const char* name) {
        char escaped[128];
        UTIL_escapeField(name, escaped, sizeof escaped);
        text_ = escaped;
        // Added after the escaping, so this bar stays a real separator between name and text.
        text_ += "|";
    }
    void add(const std::string& piece) {
        // Leaves room for each byte of a full piece to double when escaped.
        char escaped[kPieceMax * 2];
        UTIL_escapeField(piece.c_str(), escaped, sizeof escaped);
        const size_t n = std::char_traits<char>::length(escaped);
        // A piece that does not fit is dropped whole, which avoids cutting through an escape or a
        // character. A shorter piece added later may still fit.
        if (text_.size() + n > kTextMax) return;
        text_ += escaped;
    }
    // Accepts null, so a lookup's result can be passed in without a test.
    void row(const GuildMonsterTextRow* r) {
        if (r) add(std::string(r->text) + "\n");
    }
    template <typename... Args>
    void message(int id, Args... args) {
        char line[kPieceMax];
        add(std::string(TRANSLATE_format(line, sizeof line, id, args...)) + "\n");
    }
    const char* c_str() const { return text_.c_str(); }

  private:
    std::string text_;
};

// The guild and slot of the monster whose NPC this is.
bool monsterOfNpc(Chara* npc, GuildRecord** guild, int* slot) {
    // A null guild ends the loop at once and counts as not found.
    auto find = [&](GuildRecord* g) {
        for (int k = 0; g && k < GUILD_MONSTER_MAX; ++k) {
            if (g->monsters[k].monsterNpc != npc) continue;
            *guild = g;
            *slot = k;
            return true;
        }
        return false;
    };
    // The NPC's own guild is tried first; the walk over the whole list is needed when the NPC is
    // not found there.
    if (find(CHAR_getGuild(npc))) return true;
    for (GuildRecord* g = GUILD_list; g; g = g->next)
        if (find(g)) return true;
    return false;
}

}  // namespace

void GUILD_makeMonsterInfoText(Chara* npc, Chara* player) {
    // Both pointers are checked before any of their data is read.
    if (!npc || !player || !CHAR_CheckCharPointer(npc) || !CHAR_CheckCharPointer(player)) return;
    const int fd = player->data[CHAR_FD];
    const CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    // A viewer without a connection or already leaving gets no window, so the text is not built.
    if (fd < 0 || !ext || ext->leaving) return;
    GuildRecord* guild = nullptr;
    int slot = -1;
    if (!monsterOfNpc(npc, &guild, &slot)) return;
    // Not const, because the favourite list further down may be corrected.
    GuildMonsterRecord& m = guild->monsters[slot];
    // Used for an unknown stage, so that the window still opens after the error is logged.
    const GuildMonsterRankRow noRank{};
    const GuildMonsterRankRow* rankRow = GUILD_getMonsterRank(m.metamorph);
    if (!rankRow)
        CONSOLE_printf("%s:%d Guild Monster Rank Error!(%d/%d) \n", GUILD_MONSTER_SRC, __LINE__, m.metamorph,
                       GUILD_monsterRankNum);
    const GuildMonsterRankRow& r = rankRow ? *rankRow : noRank;
    const bool debug = CHAR_getWorkFlg(GUILD_MONSTER_SRC, __LINE__, player, CHAR_WORKFLG_DEBUGMODE) != 0;
    const CharaPlayerAux* aux = CHAR_getPlayerAux(player);
    const int closeness = aux && m.roomID >= 1 && m.roomID <= GUILD_MONSTER_MAX
                              ? aux->data[CHAR_AUX_CLOSENESS + m.roomID - 1]
                              : 0;

    char name[GUILD_MONSTER_NAME_SIZE + 1] = "";
    // The precision stops the read at the field's size, because a stored name may have no end
    // mark.
    std::snprintf(name, sizeof name, "%.*s", GUILD_MONSTER_NAME_SIZE, m.monsterName);
    InfoText text(name);
    if (debug) {
        text.message(kMsgDebugAge, m.metamorph, m.totalAge, m.year);
        text.message(kMsgDebugCloseness, closeness / 100);
        text.message(kMsgDebugFavoriteCnt, m.mostFavoriteCnt);
    }

    // How near the monster is to running away.
    const int64_t escape =
        r.escapeLimit != 0 ? std::min<int64_t>(GUILD_ceilDiv(int64_t{m.escapeCnt} * 100, r.escapeLimit), 100)
                           : 0;
    if (debug) text.message(kMsgDebugEscape, m.escapeCnt, r.escapeLimit);
    // The limit is an upper bound, so the rows of a stage should stand in ascending order. A count
    // of 15 with a limit of 30 gives 50, and the first row of the stage with a bound of 50 or more
    // is shown.
    text.row(firstRow(TEXT_ESCAPE, [&](const GuildMonsterTextRow& row) {
        return row.b == m.metamorph && row.a >= escape;
    }));

    // Whether its growth lags behind the years it has spent in the stage.
    if (m.year >= r.evolveYears) {
        if (debug) text.message(kMsgDebugYears, m.year, r.overdueYears);
        // The grace period ends at nine tenths of the overdue years: evolving at 10 and overdue at
        // 30 gives 27 - 10 = 17 years. The minimum of 1 keeps the division below from dividing by
        // zero.
        const int64_t grace = std::max<int64_t>(1, int64_t{r.overdueYears} * 9 / 10 - r.evolveYears);
        const int64_t spent = int64_t{m.year} - r.evolveYears;
        // The favourite points expected so far grow evenly over the grace period. If the stage
        // needs 34 and 5 of 17 years are spent, 10 are expected, and a monster with fewer gets a
        // remark.
        if (int64_t{r.evolveFavorites} * spent / grace > m.mostFavoriteCnt) {
            const auto rows = rowsOf(spent < grace ? TEXT_LAG_GRACE : TEXT_LAG_LATE,
                                     [&](const GuildMonsterTextRow& row) { return row.b == m.metamorph; });
            // One of the stage's rows is drawn at random, so the wording can differ between
            // openings.
            if (!rows.empty()) text.row(rows[UTIL_random(0, static_cast<int>(rows.size()) - 1)]);
        }
    }

    // The eight descriptions, each with the value it is chosen by.
    const int64_t fullness =
        m.maxIntake != 0 ? GUILD_ceilDiv(100 * (int64_t{m.maxIntake} - m.hunger), m.maxIntake) : 0;
    // The debug line depends on the row as well, so without a fitting row neither appears.
    if (const GuildMonsterTextRow* row = rangeRow(TEXT_FULLNESS, fullness)) {
        if (debug) text.message(kMsgDebugFullness, m.maxIntake - m.hunger, m.maxIntake);
        text.row(row);
    }
    int primary = 0, secondary = 0;
    GUILD_monsterElements(m.elements, &primary, &secondary);
    // Elements count from 0 in the code and from 1 in the table. Primary 0 with secondary 2 looks
    // for the pair 1 and 3, in that order.
    if (const GuildMonsterTextRow* row = firstRow(TEXT_ELEMENTS, [&](const GuildMonsterTextRow& x) {
            return x.a == primary + 1 && x.b == secondary + 1;
        })) {
        if (debug)
            text.message(kMsgDebugElements, m.elements[0], m.elements[1], m.elements[2], m.elements[3]);
        text.row(row);
    }
    const int64_t elapsed = int64_t{NowTime.sec} - m.phaseStart;
    // A phase length of 0 counts as no progress.
    const int64_t progress = m.phaseLength != 0 ? GUILD_ceilDiv(100 * elapsed, m.phaseLength) : 0;
    struct Described {
        int category;
        int64_t value;
        int message;
        int shown[2];
        int shownCount;
    };
    // Categories 4 and 5 read personality 3 and 2, in crossed order. Closeness is matched in
    // hundreds, so 1250 is looked up as 12. The table's order is the order in the window.
    const Described described[] = {
        {2, m.personality[0], kMsgDebugGender, {m.personality[0], 0}, 1},
        {3, m.personality[1], kMsgDebugLooks, {m.personality[1], 0}, 1},
        {4, m.personality[3], kMsgDebugCharacter, {m.personality[3], 0}, 1},
        {5, m.personality[2], kMsgDebugCleverness, {m.personality[2], 0}, 1},
        {6, closeness / 100, kMsgDebugMemberCloseness, {closeness / 100, 0}, 1},
        {7, progress, kMsgDebugPhase, {static_cast<int>(elapsed), m.phaseLength}, 2},
    };
    for (const Described& d : described) {
        const GuildMonsterTextRow* row = rangeRow(d.category, d.value);
        if (!row) continue;
        if (debug) {
            // The number of arguments must match the placeholders of the message; the phase line
            // has two.
            if (d.shownCount == 2)
                text.message(d.message, d.shown[0], d.shown[1]);
            else
                text.message(d.message, d.shown[0]);
        }
        text.row(row);
    }

    // A remark of its stage, by chance.
    for (const GuildMonsterTextRow* row :
         rowsOf(TEXT_REMARK, [&](const GuildMonsterTextRow& x) { return x.b == m.metamorph; })) {
        // Each row draws for itself and the first success ends the loop, so earlier rows are
        // favoured: with two rows at 50, the second appears in a quarter of the cases.
        if (UTIL_random(0, 99) < row->a) {
            text.row(row);
            break;
        }
    }

    // The most-favourite foods it wants now.
    const int count = std::clamp(m.mostFavoriteNum, 0, 5);
    // The count was limited to 0 to 5, which keeps the index inside the list even if the stored
    // number is off.
    for (int i = 0; i < count; ++i) {
        const GuildMonsterFavoriteRow* w = GUILD_getMonsterFavorite(m.mostFavorite[i]);
        if (!w) {
            CONSOLE_printf("%s:%d GuildMonster most Favorite Error!(no.%d) \n", GUILD_MONSTER_SRC, __LINE__,
                           i);
            // The record itself is marked, and the loop goes on so that the remaining foods still
            // show.
            m.mostFavorite[i] = -1;
            continue;
        }
        const char* itemName = ITEM_getTrueNameById(w->itemId);
        if (!itemName) {
            CONSOLE_printf("%s:%d GuildMonster most Favorite Error!(no.%d:id=%d) \n", GUILD_MONSTER_SRC,
                           __LINE__, i, w->itemId);
            m.mostFavorite[i] = -1;
            continue;
        }
        // snprintf cuts an overlong line to this buffer and still ends it properly.
        char line[kPieceMax];
        if (debug)
            std::snprintf(line, sizeof line, "(%d) %s %s\n", w->itemId, itemName,
                          TRANSLATE_getText(kMsgFavoriteFood));
        else
            std::snprintf(line, sizeof line, "%s %s\n", itemName, TRANSLATE_getText(kMsgFavoriteFood));
        text.add(line);
    }

    // The kinds of food it has come to like.
    if (debug) {
        // The range test skips free places, which hold -1, and types without a catalogue name.
        for (int type : m.favorite)
            if (type >= 0 && type < kTypeNames)
                text.message(kMsgDebugFavoriteType, TRANSLATE_getText(typeNameMessage(type)));
    }

    // The NPC's object index travels with the window and ties it to this monster.
    kwelproto_BZ_send(fd, kWindowType, kWindowButtons, kWindowNo, npc->data[CHAR_OBJINDEX], text.c_str());
}
