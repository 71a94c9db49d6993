// The title commands of game masters and the client's title choice and removal on a fixture world:
// each command line with the replies in order and its effect on the game master's title slots, a
// player off the game-master list who gets nothing, and lines of bad input that change nothing.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "char/chat_magic.h"
#include "char/title.h"
#include "char/title_names.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/lua_services.h"
#include "lua/npc_lua.h"
#include "net/kwel_dispatch.h"
#include "support/test_env.h"
#include "test_chat_gm_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

constexpr int kGmFd = 1;
constexpr int kPlayerFd = 2;
// The value kept at this index is a slot number, not a title id: with title 3 in slot 0, choosing
// it stores 0. No shown title is stored as -1.
constexpr int kShown = CHAR_INDEXOFEQTITLE;

// Fixture with two players. The game master is on the list of game masters and carries the debug
// marks, while the other player's account is not on it. The name table knows titles 1 to 3, so 42
// and 99 serve as unknown ids. The single title rule grants title 2 at a fame of 100 or more.
class ChatTitle : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load(nullptr);
        // Both table files have to be written and entered in SetupConfig before the two init calls
        // below read them.
        worldtest::setupFile(SetupConfig.titlenamefile, tmp, "titlename.txt",
                             "1\tNovice\n2\tFamous\n3\tHero\n");
        worldtest::setupFile(SetupConfig.titleconfigfile, tmp, "titleconfig.txt", "FAME>=100,TITLE=2\n");
        maptest::captured([] {
            // A failed ASSERT inside the lambda leaves just the lambda, so SetUp itself would
            // still go on with the lines after it.
            ASSERT_EQ(TITLE_initTitleName(), 1);
            ASSERT_EQ(TITLE_initTitleConfig(), 1);
        });
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Gm\n"));
        // SetupConfig is global and one test sets a password in it. The other tests send their
        // command lines without a password word.
        SetupConfig.chatmagicpasswd[0] = '\0';
        gm = bagPlayer(kGmFd, "Gm", 10, 10);
        gm->data[CHAR_DEBUGGER] = 1;
        CHAR_setWorkFlg(__FILE__, __LINE__, gm, CHAR_WORKFLG_DEBUGMODE, 1);
        other = bagPlayer(kPlayerFd, "Pat", 12, 12);
    }
    // The list of game masters, the password and the two title tables are global, so each is put
    // back before the base fixture goes down.
    void TearDown() override {
        chattest::clearGameMasters(tmp);
        SetupConfig.chatmagicpasswd[0] = '\0';
        TITLE_releaseTitleConfig();
        TITLE_releaseTitleNames();
        ItemFixture::TearDown();
    }

    // The text becomes a std::string before buf goes out of scope, so a caller may keep it in a
    // table of expected replies.
    static std::string format(int id, int n) {
        char buf[256];
        return TRANSLATE_format(buf, sizeof buf, id, n);
    }
    // Expected system message of checktitle. The tests use it with message 1342 for a title gained
    // and 1341 for a title lost.
    static std::string notice(int message, int count) {
        char buf[64];
        return TRANSLATE_format(buf, sizeof buf, message, count, TRANSLATE_getText(1347));
    }
    // The title slots as (id, sequence) pairs, empty slots left out.
    static std::vector<std::pair<int, int>> slots(Chara* c) {
        std::vector<std::pair<int, int>> out;
        const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
        // An id of -1 marks an empty slot. The pairs keep slot order but lose the slot numbers:
        // after slot 0 is emptied, the pair of slot 1 comes first in the result.
        for (int i = 0; i < CHAR_TITLEMAX; ++i)
            if (ext->titles[i] != -1) out.emplace_back(ext->titles[i], ext->titleMakers[i]);
        return out;
    }
    // The text of the last "Sc" of fd, "" for none.
    static std::string lastList(int fd) {
        const auto lines = named(fd, "Sc");
        if (lines.empty()) return "";
        const auto f = chartest::fields(lines.back());
        // The field is unescaped so that tests can compare it with plain "|" signs. A line without
        // a second field counts as an empty list.
        return f.size() > 1 ? chartest::unescape(f[1]) : "";
    }
    // The tail of a title list for n empty slots. An entry has three fields, so an empty one is
    // "||", and a further bar stands between entries but not after the last: n = 2 gives five
    // bars.
    static std::string emptyEntries(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "||" + std::string(i + 1 < n ? "|" : "");
        return s;
    }
    // Sends the text as a bracketed chat line through CHAR_talk, so the whole way from chat to
    // command is tested. Earlier output is dropped first. The chat lines are returned, and other
    // output of the same command stays readable through named() and systemMessages() until the
    // next clearSent().
    std::vector<Zdr> say(Chara* who, const std::string& text) {
        clearSent();
        maptest::captured([&] { CHAR_talk(who, ("P|[" + text + "]").c_str(), 0, 1, 0); });
        return zdr(who->data[CHAR_FD]);
    }
    // Writes the slot directly, with no check of the id and nothing sent to the client. Passing -1
    // for both values empties the slot.
    void give(Chara* c, int slot, int id, int seq) {
        CHAR_getPlayerExt(c)->titles[slot] = id;
        CHAR_getPlayerExt(c)->titleMakers[slot] = seq;
    }
    // Calls a client handler for the game master's connection as if the request had arrived. The
    // place travels in ints[1], and the other arguments stay zero.
    void client(void (*handler)(int, const KwelArgs&), int place) {
        clearSent();
        KwelArgs a{};
        a.ints[1] = place;
        handler(kGmFd, a);
    }

    // The "|" parts of an object description.
    static std::vector<std::string> e2eParts(const std::string& text) {
        // Empty parts are kept, so an index into the result is the field's position: "a||b" gives
        // "a", "" and "b".
        std::vector<std::string> out;
        size_t s = 0;
        for (size_t q; (q = text.find('|', s)) != std::string::npos; s = q + 1)
            out.push_back(text.substr(s, q - s));
        // What follows the last bar is a part too, so text without a bar yields one part and text
        // ending in a bar yields an empty last one.
        out.push_back(text.substr(s));
        return out;
    }

    Chara* gm = nullptr;
    Chara* other = nullptr;
};

// One command line with the state it starts from and what must be true afterwards. The slots are
// compared as slots() returns them.
struct CommandCase {
    std::string line;
    // Runs after the loop has reset the game master, so whatever it sets is what the command
    // meets.
    std::function<void(Chara*)> before;
    std::vector<Zdr> replies;
    int lists;                                // "Sc" lines sent
    std::vector<std::pair<int, int>> titles;  // the slots afterwards
    int shown;                                // slot 65 afterwards
};

// Each row checks four things: the chat replies, the number of title lists sent, the slots and the
// shown slot. Refused ids still cause one list to be sent, so a missing reply is what tells a
// refusal from a success.
TEST_F(ChatTitle, CommandsActOnTheGameMastersOwnTitles) {
    const auto none = [](Chara*) {};
    // Title 3 in slot 0 and shown, so removing it must also reset the shown slot to -1.
    const auto holdsHero = [this](Chara* c) {
        give(c, 0, 3, 0);
        c->data[kShown] = 0;
    };
    // Two hundred digits form a number far beyond any integer type, which tests the reading of the
    // argument as well as its length.
    const std::string longWord(200, '7');
    // The id 4294967299 is 2^32 + 3. Cut to 32 bits it would become 3, a known title, so these
    // rows prove that it is refused and not wrapped. Adding a title already held changes nothing
    // and gives no reply. With a fame of 0 checktitle sends no list, and with 100 it grants title
    // 2.
    const std::vector<CommandCase> cases = {
        {"addtitle 3", none, {line(format(1868, 3))}, 1, {{3, 0}}, -1},
        {"addtitle 3", holdsHero, {}, 1, {{3, 0}}, 0},
        {"addtitle 1", holdsHero, {line(format(1868, 1))}, 1, {{3, 0}, {1, 1}}, 0},
        {"addtitle 99", none, {}, 1, {}, -1},
        {"addtitle", none, {}, 1, {}, -1},
        {"addtitle    ", none, {}, 1, {}, -1},
        {"addtitle -3", none, {}, 1, {}, -1},
        {"addtitle 4294967299", none, {}, 1, {}, -1},
        {"addtitle " + longWord, none, {}, 1, {}, -1},
        {"deltitle 3", holdsHero, {line(format(1869, 3), 6)}, 1, {}, -1},
        {"deltitle 99", holdsHero, {}, 1, {{3, 0}}, 0},
        {"deltitle", holdsHero, {}, 1, {{3, 0}}, 0},
        {"deltitle -1", holdsHero, {}, 1, {{3, 0}}, 0},
        {"deltitle    ", holdsHero, {}, 1, {{3, 0}}, 0},
        {"deltitle 4294967299", holdsHero, {}, 1, {{3, 0}}, 0},
        {"deltitle " + longWord, holdsHero, {}, 1, {{3, 0}}, 0},
        {"checktitle", none, {}, 0, {}, -1},
        {"checktitle junk", [](Chara* c) { c->data[CHAR_FAME] = 100; }, {}, 1, {{2, 0}}, -1},
    };
    for (const CommandCase& k : cases) {
        SCOPED_TRACE(k.line);
        // The same character serves each row, so slots, shown slot and fame are reset before the
        // row's own setup.
        for (int i = 0; i < CHAR_TITLEMAX; ++i) give(gm, i, -1, -1);
        gm->data[kShown] = -1;
        gm->data[CHAR_FAME] = 0;
        k.before(gm);
        EXPECT_EQ(say(gm, k.line), k.replies);
        EXPECT_EQ(static_cast<int>(named(kGmFd, "Sc").size()), k.lists);
        EXPECT_EQ(slots(gm), k.titles);
        EXPECT_EQ(gm->data[kShown], k.shown);
    }
}

// A list entry reads name, slot, id, and the list has 48 entries: one title is followed by 47
// empty ones, two by 46. Title 3 survives the second checktitle because no rule names it, while
// title 2 goes once the fame drops below its bound.
TEST_F(ChatTitle, TheAddedTitleLeadsTheListAndCheckTitleAnnouncesIt) {
    say(gm, "addtitle 3");
    EXPECT_EQ(lastList(kGmFd), "Hero|0|3|" + emptyEntries(47));
    gm->data[CHAR_FAME] = 100;
    say(gm, "checktitle");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{notice(1342, 1)});
    EXPECT_EQ(lastList(kGmFd), "Hero|0|3|Famous|1|2|" + emptyEntries(46));
    // One below the bound of 100, so the rule that granted title 2 no longer holds.
    gm->data[CHAR_FAME] = 99;
    say(gm, "checktitle");
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{notice(1341, 1)});
    EXPECT_EQ(slots(gm), (std::vector<std::pair<int, int>>{{3, 0}}));
}

// The player gets the debugger mark, enough fame for title 2 and a title to delete. Each command
// would thus have something to do, and what stops it is the account's absence from the list.
TEST_F(ChatTitle, APlayerOffTheListGetsNothingEvenWithThePassword) {
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "pw");
    other->data[CHAR_DEBUGGER] = 1;
    other->data[CHAR_FAME] = 100;
    give(other, 0, 3, 0);
    for (const char* text : {"pw addtitle 1", "pw deltitle 3", "pw checktitle", "addtitle 1"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(say(other, text).empty());
        EXPECT_TRUE(named(kPlayerFd, "Sc").empty());
        EXPECT_TRUE(systemMessages(kPlayerFd).empty());
        EXPECT_EQ(slots(other), (std::vector<std::pair<int, int>>{{3, 0}}));
    }
    // The listed game master with the password is heard.
    EXPECT_EQ(say(gm, "pw addtitle 1"), std::vector<Zdr>{line(format(1868, 1))});
}

// ---- the client's title choice and removal ------------------------------------------------------------

struct ClientCase {
    const char* name;
    void (*handler)(int, const KwelArgs&);
    int place;
    int shownBefore;
    // Whether the game master carries the died flag during the request. Both handlers then ignore
    // it.
    bool fallen;
    int lists;  // "Sc" lines sent
    int shown;  // slot 65 afterwards
    std::vector<std::pair<int, int>> titles;
};

TEST_F(ChatTitle, TheClientChoosesAndThrowsAwayTitles) {
    // Slot 0 holds title 3, slot 1 a title the name table does not know, slot 2 title 1.
    const std::vector<std::pair<int, int>> all = {{3, 0}, {42, 1}, {1, 2}};
    // Slots run from 0 to 47, so 48 is the first place past them. The two handlers differ below
    // zero: a choice of -2 sends nothing, while a removal at -1 still sends the list. The smallest
    // int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
    const std::vector<ClientCase> cases = {
        {"choose slot 0", kwelproto_zGp_recv, 0, -1, false, 1, 0, all},
        {"choose none", kwelproto_zGp_recv, -1, 0, false, 1, -1, all},
        {"choose an unknown title", kwelproto_zGp_recv, 1, 2, false, 1, 2, all},
        {"choose an empty slot", kwelproto_zGp_recv, 5, 2, false, 1, 2, all},
        {"choose past the slots", kwelproto_zGp_recv, 48, 2, false, 0, 2, all},
        {"choose below none", kwelproto_zGp_recv, -2, 2, false, 0, 2, all},
        {"choose the largest place", kwelproto_zGp_recv, 2147483647, 2, false, 0, 2, all},
        {"choose the smallest place", kwelproto_zGp_recv, -2147483647 - 1, 2, false, 0, 2, all},
        {"choose while fallen", kwelproto_zGp_recv, 0, -1, true, 0, -1, all},
        {"throw the shown title", kwelproto_tj_recv, 0, 0, false, 1, -1, {{42, 1}, {1, 2}}},
        {"throw another title", kwelproto_tj_recv, 2, 0, false, 1, 0, {{3, 0}, {42, 1}}},
        {"throw an unknown title", kwelproto_tj_recv, 1, 0, false, 1, 0, all},
        {"throw past the slots", kwelproto_tj_recv, 48, 0, false, 0, 0, all},
        {"throw a negative place", kwelproto_tj_recv, -1, 0, false, 1, 0, all},
        {"throw the smallest place", kwelproto_tj_recv, -2147483647 - 1, 0, false, 1, 0, all},
        {"throw while fallen", kwelproto_tj_recv, 0, 0, true, 0, 0, all},
    };
    for (const ClientCase& k : cases) {
        SCOPED_TRACE(k.name);
        for (int i = 0; i < CHAR_TITLEMAX; ++i) give(gm, i, -1, -1);
        give(gm, 0, 3, 0);
        give(gm, 1, 42, 1);
        give(gm, 2, 1, 2);
        gm->data[kShown] = k.shownBefore;
        // The flag is set or cleared for each row, since it would otherwise stay on from a row
        // before.
        if (k.fallen)
            CHAR_onFlg(__FILE__, __LINE__, gm, CHAR_FLG_DIED);
        else
            CHAR_offFlg(__FILE__, __LINE__, gm, CHAR_FLG_DIED);
        client(k.handler, k.place);
        EXPECT_EQ(static_cast<int>(named(kGmFd, "Sc").size()), k.lists);
        // Rows without a list demand complete silence, not merely the absence of the list.
        if (k.lists == 0) {
            EXPECT_TRUE(sent(kGmFd).empty());
        }
        EXPECT_EQ(gm->data[kShown], k.shown);
        EXPECT_EQ(slots(gm), k.titles);
    }
    // The last row leaves the flag set.
    CHAR_offFlg(__FILE__, __LINE__, gm, CHAR_FLG_DIED);
}

// Holding a title is not enough for others to see it: the object text names it only after the
// client has chosen its slot. Field 13 of that text carries the name.
TEST_F(ChatTitle, TheShownTitleNameGoesIntoTheListEntryAndTheObject) {
    give(gm, 0, 3, 0);
    char before[2048];
    ASSERT_GT(CHAR_makeObjectString(gm->data[CHAR_OBJINDEX], before, sizeof before), 0);
    EXPECT_EQ(std::string(before).find("Hero"), std::string::npos);
    client(kwelproto_zGp_recv, 0);
    EXPECT_EQ(lastList(kGmFd), "Hero|0|3|" + emptyEntries(47));
    char after[2048];
    ASSERT_GT(CHAR_makeObjectString(gm->data[CHAR_OBJINDEX], after, sizeof after), 0);
    const std::vector<std::string> parts = e2eParts(after);
    ASSERT_GT(parts.size(), 14u) << after;
    EXPECT_EQ(parts[13], "Hero") << after;
}

// The script function gets the character's index and the old and new title ids, not slot numbers,
// with -1 for no title. Returning -1 refuses the change, and 0 lets it pass.
TEST_F(ChatTitle, AScriptSeesTheTitleChangeAndMayRefuseIt) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(
        luaL_dostring(L,
                      "seen = ''\n"
                      "function Changed(i, old, new) seen = seen .. i .. ':' .. old .. ':' .. new .. ' '\n"
                      "  if new == 1 then return -1 end return 0 end"),
        0);
    // The event is registered by the function's name alone. The function itself lives in L, the
    // state Script_Lua has to point to.
    Script_Lua = L;
    NPC_Lua_RegisterEvent("TitleChangedEvent", "Changed");
    give(gm, 0, 3, 0);
    give(gm, 1, 1, 1);
    give(gm, 2, 42, 2);
    client(kwelproto_zGp_recv, 0);  // none -> 3
    EXPECT_EQ(gm->data[kShown], 0);
    client(kwelproto_zGp_recv, 1);  // 3 -> 1: refused, nothing sent
    EXPECT_EQ(gm->data[kShown], 0);
    EXPECT_TRUE(sent(kGmFd).empty());
    // The script is told -1 as the new title here, because title 42 has no name. The shown title
    // stays 3, which is why the next call reports 3 as the old title once more and "3:-1" appears
    // twice in the record.
    client(kwelproto_zGp_recv, 2);   // 3 -> an unknown title
    client(kwelproto_zGp_recv, -1);  // 3 -> none
    EXPECT_EQ(gm->data[kShown], -1);
    ASSERT_EQ(luaL_dostring(L, "return seen"), 0);
    const std::string idx = std::to_string(gm->data[CHAR_INDEX]);
    EXPECT_EQ(std::string(lua_tostring(L, -1)),
              idx + ":-1:3 " + idx + ":3:1 " + idx + ":3:-1 " + idx + ":3:-1 ");
    // The global pointer is cleared before the state is closed, so it never points to a closed
    // state.
    Script_Lua = nullptr;
    lua_close(L);
}

}  // namespace
