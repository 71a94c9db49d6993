// The NLG script functions for players on the real script state and character table: chat lines and
// system messages to one player, a floor or everybody, line centring, NPC windows, online players and
// their connections, facing tests, the player services, and bad script input.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_view.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

using chartest::Zdr;

// Fixture that joins a world with characters, items and connections to a script state, so a test
// can call NLG functions as script text and then look at the packets sent and at the character
// fields. Expressions go through eval, which gives the result as text, so numbers are compared as
// strings such as "-1". Statements go through exec, which gives an empty string on success.
class Nlg : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    // The world comes up before the script state and goes down after it, so the script state
    // exists only while the characters its functions work on are there.
    void SetUp() override {
        ItemFixture::SetUp();
        openScript(nullptr);
    }
    void TearDown() override {
        closeScript();
        ItemFixture::TearDown();
    }
    // Players a (fd 1, town) and b (fd 2, market), with their indexes as globals a and b.
    void twoPlayers() {
        // Alice and bob stand on different floors so that a message to one floor can be told from
        // a message to everybody. Their accounts are acc_alice and acc_bob, which the FindUser
        // tests rely on.
        a = player(1, "alice", 10, 10, kFloorA);
        b = player(2, "bob", 5, 5, kFloorB);
        // Only bob's connection gets an address text and a token; GetIp(b) and GetMac(b) must hand
        // these back unchanged, the token at its full 41 characters.
        std::snprintf(ConnectTable[2].peerText, sizeof ConnectTable[2].peerText, "127.0.0.1");
        std::snprintf(ConnectTable[2].clientToken, sizeof ConnectTable[2].clientToken, "%s",
                      std::string(41, 'm').c_str());
        setGlobals();
    }
    // The NPCs made here share the name "Guard", so tests tell them apart by CHAR_INDEX or by
    // pointer, not by name.
    Chara* npcAt(int x, int y, int floor = kFloorA) {
        Chara* c = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, floor, x, y);
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", "Guard");
        return c;
    }
    // Scripts name characters by their CHAR_INDEX, so the pointers are turned into numbers here. A
    // player that was not made becomes -9. A failed ASSERT leaves only this helper, not the test
    // that called it.
    void setGlobals() {
        ASSERT_EQ(exec("a = " + std::to_string(a ? a->data[CHAR_INDEX] : -9) +
                       "; b = " + std::to_string(b ? b->data[CHAR_INDEX] : -9)),
                  "");
    }
    // The "Zd" texts sent to fd.
    static std::vector<std::string> systemMessages(int fd) {
        std::vector<std::string> out;
        // Field 0 is the packet name and field 1 the escaped text. Using at(1) makes a packet
        // without a text throw instead of reading past the end.
        for (const std::string& l : named(fd, "Zd"))
            out.push_back(chartest::unescape(chartest::fields(l).at(1)));
        return out;
    }
    // The value of an expression, its console output kept off the test's output.
    std::string quiet(const std::string& expr) {
        std::string v;
        // The captured output is dropped on purpose; only the value, carried out through the
        // reference to v, matters to the callers.
        maptest::captured([&] { v = eval(expr); });
        return v;
    }

    // Both stay null until twoPlayers or the test itself fills them. GoogleTest builds a new
    // fixture object for each test, so nothing carries over.
    Chara* a = nullptr;
    Chara* b = nullptr;
};

TEST_F(Nlg, TalkToCliSendsToOnePlayerOrEverybody) {
    twoPlayers();
    // The first argument is the receiver and the second the talker. A receiver of -1 means
    // everybody; a talker of -1 gives object -1 and a text without a name in front. The two
    // numbers left out arrive as 0.
    EXPECT_EQ(eval("NLG.TalkToCli(-1, -1, 'hi')"), "1");
    for (int fd : {1, 2}) EXPECT_EQ(zdr(fd), std::vector<Zdr>({{-1, "P|hi", 0, 0}})) << "fd " << fd;
    clearSent();
    // Here alice talks to bob alone: her name is put before the text, her object index goes with
    // it, and the trailing 3 and 1 arrive as given.
    EXPECT_EQ(eval("NLG.Say(b, a, 'yo', 3, 1)"), "1");
    EXPECT_TRUE(zdr(1).empty());
    EXPECT_EQ(zdr(2), std::vector<Zdr>({{obj(a), "P|alice: yo", 3, 1}}));
    clearSent();
    // A text that is missing, nil or empty gives -3, while a number as text gives -1. Wrong types
    // and receivers that name no player also give -1, and an unknown talker gives -2. NaN, 2^70
    // and infinity are Lua numbers that fit no index, so they must be refused like 999 and not
    // turned into some valid character.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.TalkToCli(-1, -1)", "-3"},
        {"NLG.TalkToCli(a, -1, '')", "-3"},
        {"NLG.TalkToCli(a, -1, nil)", "-3"},
        {"NLG.TalkToCli(999, -1, 'x')", "-1"},
        {"NLG.TalkToCli(-7, -1, 'x')", "-1"},
        {"NLG.TalkToCli('x', -1, 'x')", "-1"},
        {"NLG.TalkToCli(a, -1, 5)", "-1"},
        {"NLG.TalkToCli(a, -1, 'x', 'red')", "-1"},
        {"NLG.TalkToCli(a, -1, 'x', 0, {})", "-1"},
        {"NLG.TalkToCli(a, 999, 'x')", "-2"},
        {"NLG.TalkToCli(0/0, -1, 'x')", "-1"},
        {"NLG.TalkToCli(2^70, -1, 'x')", "-1"},
        {"NLG.TalkToCli(-1, math.huge, 'x')", "-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.result) << c.call;
    // The sent list was cleared just before the table, so this covers the whole table: a refused
    // call must not have sent part of its output first.
    EXPECT_TRUE(chartest::g_sent.empty());
    // A player whose connection closed hears nothing: nothing was sent.
    ConnectTable[1].use = 0;
    EXPECT_EQ(eval("NLG.TalkToCli(a, -1, 'x')"), "-4");
}

TEST_F(Nlg, NobodyOnline) {
    // Sending to everybody with nobody there is -4, the same code as for a single receiver that
    // could not be reached.
    EXPECT_EQ(eval("NLG.TalkToCli(-1, -1, 'hi')"), "-4");
    EXPECT_EQ(eval("NLG.SystemMessage(-1, 'hi')"), "-4");
    // With no players the list function answers the number -1 and not an empty table, so a script
    // has to check the result before walking it; the counting functions answer 0.
    EXPECT_EQ(eval("NLG.GetPlayer()"), "-1");
    EXPECT_EQ(eval("NLG.GetPlayerNum()"), "0");
    EXPECT_EQ(eval("NLG.GetOnLinePlayer()"), "0");
    EXPECT_EQ(eval("NLG.FindUser('acc_alice')"), "-1");
    // A player entry whose init handlers have not accepted it is not online.
    a = player(1, "alice", 10, 10);
    a->data[CHAR_ACTIVE] = 0;
    EXPECT_EQ(eval("NLG.GetPlayerNum()"), "0");
    EXPECT_EQ(eval("NLG.TalkToCli(-1, -1, 'hi')"), "-4");
}

TEST_F(Nlg, TalkToMapReachesOneFloor) {
    twoPlayers();
    // Carol shares alice's floor, so a floor message has to reach two players there and still pass
    // bob by.
    Chara* c = player(3, "carol", 20, 20, kFloorA);
    EXPECT_EQ(eval("NLG.TalkToMap(0, 100, -1, 'town news')"), "1");
    EXPECT_EQ(zdr(1), std::vector<Zdr>({{-1, "P|town news", 0, 0}}));
    EXPECT_EQ(zdr(3), std::vector<Zdr>({{-1, "P|town news", 0, 0}}));
    EXPECT_TRUE(zdr(2).empty());
    clearSent();
    ASSERT_EQ(exec("c = " + std::to_string(c->data[CHAR_INDEX])), "");
    // The talker stands on floor 100 while the text goes to floor 200: the floor arguments choose
    // the hearers, not the place of the talker.
    EXPECT_EQ(eval("NLG.Say2Map(0, 200, c, 'hey', 2, 1)"), "1");
    EXPECT_EQ(zdr(2), std::vector<Zdr>({{obj(c), "P|carol: hey", 2, 1}}));
    // The codes are ordered differently from TalkToCli: here -2 is the text, -3 the talker and -4
    // an unknown floor. NaN passes the type check because it is a number, and then fails as a
    // floor, hence -4 and not -1.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.TalkToFloor(0, 100, -1)", "-2"},        {"NLG.TalkToFloor(0, 100, -1, '')", "-2"},
        {"NLG.TalkToFloor('0', 100, -1, 'x')", "-1"}, {"NLG.TalkToFloor(0, 100, -1, 'x', 'y')", "-1"},
        {"NLG.TalkToFloor(0, 100, 999, 'x')", "-3"},  {"NLG.TalkToFloor(0, 300, -1, 'x')", "-4"},
        {"NLG.TalkToFloor(0/0, 0/0, -1, 'x')", "-4"},
    };
    for (const auto& k : cases) EXPECT_EQ(quiet(k.call), k.result) << k.call;
}

TEST_F(Nlg, SystemMessagesGoToPlayersOnly) {
    twoPlayers();
    Chara* guard = npcAt(11, 10);
    ASSERT_EQ(exec("g = " + std::to_string(guard->data[CHAR_INDEX])), "");
    EXPECT_EQ(eval("NLG.SystemMessage(b, 'x')"), "1");
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{"x"});
    EXPECT_TRUE(systemMessages(1).empty());
    clearSent();
    EXPECT_EQ(eval("NLG.SystemMessage(-1, 'all')"), "1");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{"all"});
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{"all"});
    clearSent();
    EXPECT_EQ(eval("NLG.SystemMessageToMap(0, 200, 'market')"), "1");
    EXPECT_TRUE(systemMessages(1).empty());
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{"market"});
    // The guard's index is valid but he is no player, so he gives -4, whereas 999 names nobody and
    // gives -3. A table as text counts as a bad text, -2, and not as a wrong type.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.SystemMessage(g, 'x')", "-4"},
        {"NLG.SystemMessage('a', 'x')", "-1"},
        {"NLG.SystemMessage(b, '')", "-2"},
        {"NLG.SystemMessage(b, {})", "-2"},
        {"NLG.SystemMessage(999, 'x')", "-3"},
        {"NLG.SystemMessage(0/0, 'x')", "-3"},
        {"NLG.SystemMessageToMap(0, 'x', 'y')", "-1"},
        {"NLG.SystemMessageToMap(0, 200, '')", "-2"},
        {"NLG.SystemMessageToMap(0, 300, 'y')", "-3"},
    };
    for (const auto& k : cases) EXPECT_EQ(quiet(k.call), k.result) << k.call;
}

TEST_F(Nlg, CentringOfLines) {
    // The expected values follow from a line width of 46: a text of 10 bytes gets (46 - 10) / 2 =
    // 18 blanks in front.
    const std::string blanks18(18, ' ');
    const std::string line50(50, 'x');
    const std::string line2000(2000, 'y');
    // Halves round up: "a" gives 45 / 2 = 22.5, so 23 blanks, and 45 bytes still get one. Lines
    // longer than 46 get none. The line break is the two characters backslash and n, not a newline
    // byte; an empty last line is padded too, with 23 blanks. In the last case the three bytes
    // count as one line: 43 / 2 = 21.5, so 22.
    const struct {
        std::string text, expected;
    } cases[] = {
        {"0123456789", blanks18 + "0123456789"},
        {"name", std::string(21, ' ') + "name"},
        {"ab\\ncd", std::string(22, ' ') + "ab\\n" + std::string(22, ' ') + "cd"},
        {"a\\n", std::string(23, ' ') + "a\\n" + std::string(23, ' ')},
        {std::string(45, 'z'), std::string(1, ' ') + std::string(45, 'z')},
        {line50, line50},
        {line2000 + "\\nok", line2000 + "\\n" + std::string(22, ' ') + "ok"},
        // A backslash that is the second byte of a double-byte character is no line break.
        {"\x81\\n", std::string(22, ' ') + "\x81\\n"},
    };
    for (const auto& c : cases) {
        // The text goes in through the C API because inside a quoted Lua string the backslash
        // would be read as an escape and the two-character line break would be lost.
        lua_pushstring(L, c.text.c_str());
        lua_setglobal(L, "t");
        EXPECT_EQ(eval("NLG.c(t)"), c.expected) << c.text.substr(0, 60);
    }
    // A long text of many short lines is centred whole.
    std::string many, expected;
    // The input is 4000 * 10 + 3999 * 2 = 47998 bytes and the result, with 18 more blanks a line,
    // 119998, so a result cut at some fixed size would show here.
    for (int i = 0; i < 4000; ++i) {
        many += (i ? "\\n" : "") + std::string("0123456789");
        expected += (i ? "\\n" : "") + blanks18 + "0123456789";
    }
    lua_pushlstring(L, many.data(), many.size());
    lua_setglobal(L, "t");
    EXPECT_EQ(eval("NLG.c(t)"), expected);
    EXPECT_EQ(eval("NLG.c('')"), "-2");
    // Lua would turn a number into a string by itself; this function wants a real string and
    // answers -1.
    EXPECT_EQ(eval("NLG.c(12)"), "-1");
    EXPECT_EQ(eval("NLG.c({})"), "-1");
}

TEST_F(Nlg, ShowWindowTalkedOpensTheWindowOnTheClient) {
    twoPlayers();
    Chara* guard = npcAt(11, 10);
    ASSERT_EQ(exec("g = " + std::to_string(guard->data[CHAR_INDEX])), "");
    // The window opens for a, with b as the one speaking. The leading @C asks for centring and is
    // taken off the text, so "hi" arrives after (46 - 2) / 2 = 22 blanks.
    EXPECT_EQ(eval("NLG.ShowWindowTalked(a, b, 0, 1, 1000, '@Chi')"), "1");
    const auto bz = named(1, "BZ");
    ASSERT_EQ(bz.size(), 1u);
    const auto f = chartest::fields(bz[0]);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(chartest::decodeInt(f[1]), 0);
    EXPECT_EQ(chartest::decodeInt(f[2]), 1);
    EXPECT_EQ(chartest::decodeInt(f[3]), 1000);
    // The packet carries the speaker's object index, while the fields of a checked below hold the
    // character index; the two must not be mixed up.
    EXPECT_EQ(chartest::decodeInt(f[4]), obj(b));
    EXPECT_EQ(chartest::unescape(f[5]), std::string(22, ' ') + "hi");
    // A player as speaker is marked by the bit 0x10000000 in the talk target. CHAR_WINDOWBUFFER2
    // keeps the plain index.
    EXPECT_EQ(a->data[CHAR_TALKTARGET], b->data[CHAR_INDEX] | 0x10000000);
    EXPECT_EQ(a->data[CHAR_WINDOWBUFFER2], b->data[CHAR_INDEX]);
    clearSent();
    // An NPC: the text as it stands (no centring code), the talk target without the mark.
    EXPECT_EQ(eval("NLG.ShowWindowTalked(a, g, 2, 3, 7, 'a|b')"), "1");
    const auto bz2 = named(1, "BZ");
    ASSERT_EQ(bz2.size(), 1u);
    EXPECT_EQ(chartest::decodeInt(chartest::fields(bz2[0])[4]), obj(guard));
    // The bar has to come back inside field 5 and must not split the text into a further field.
    EXPECT_EQ(chartest::unescape(chartest::fields(bz2[0])[5]), "a|b");
    EXPECT_EQ(a->data[CHAR_TALKTARGET], guard->data[CHAR_INDEX]);
    // The targets are noted before the refused calls, so that the end of the test can show that a
    // refusal changes neither player.
    const int before = a->data[CHAR_TALKTARGET];
    const int beforeB = b->data[CHAR_TALKTARGET];
    // With his connection out of use bob cannot be shown a window, which gives -4 in the table;
    // the guard as receiver gives the same code.
    ConnectTable[2].use = 0;
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.ShowWindowTalked(a, g, 0, 1, 1, 5)", "-1"},
        {"NLG.ShowWindowTalked(a, g, '0', 1, 1, 'x')", "-1"},
        {"NLG.ShowWindowTalked(a, 999, 0, 1, 1, 'x')", "-2"},
        {"NLG.ShowWindowTalked(a, g, 0, 1, 1, '')", "-3"},
        {"NLG.ShowWindowTalked(b, g, 0, 1, 1, 'x')", "-4"},
        {"NLG.ShowWindowTalked(g, a, 0, 1, 1, 'x')", "-4"},
    };
    clearSent();
    for (const auto& k : cases) EXPECT_EQ(quiet(k.call), k.result) << k.call;
    EXPECT_TRUE(chartest::g_sent.empty());
    EXPECT_EQ(a->data[CHAR_TALKTARGET], before);
    EXPECT_EQ(b->data[CHAR_TALKTARGET], beforeB);
}

TEST_F(Nlg, ShowTalkedRunsTheTalkedHandler) {
    twoPlayers();
    Chara* guard = npcAt(11, 10);
    Chara* mute = npcAt(12, 10);
    // The handler is a plain function pointer, so its lambda cannot capture anything; a static
    // variable is the way to get the talker out. It is reset below because it outlives the test
    // when tests are repeated in one process.
    static Chara* heardBy = nullptr;
    heardBy = nullptr;
    CHAR_setCallback<CharTalkedFunc>(guard, CHAR_TALKEDFUNC_PTR,
                                     [](Chara*, Chara* talker, const char*, int, int) { heardBy = talker; });
    CHAR_setCallback<CharTalkedFunc>(mute, CHAR_TALKEDFUNC_PTR, nullptr);
    ASSERT_EQ(exec("g = " + std::to_string(guard->data[CHAR_INDEX]) +
                   "; m = " + std::to_string(mute->data[CHAR_INDEX])),
              "");
    // The first argument is the NPC that is talked to and the second the player who talks. Besides
    // running the handler, the call sets the player's talk target.
    EXPECT_EQ(eval("NLG.ShowTalked(g, a)"), "1");
    EXPECT_EQ(heardBy, a);
    EXPECT_EQ(a->data[CHAR_TALKTARGET], guard->data[CHAR_INDEX]);
    EXPECT_EQ(eval("NLG.ShowTalked(g, 'a')"), "-1");
    EXPECT_EQ(quiet("NLG.ShowTalked(g, 999)"), "-2");
    // A player in the place of the NPC gives -3, and an NPC whose handler is null gives -4 instead
    // of a call through the null pointer.
    EXPECT_EQ(eval("NLG.ShowTalked(b, a)"), "-3");
    EXPECT_EQ(eval("NLG.ShowTalked(m, a)"), "-4");
}

TEST_F(Nlg, OnlinePlayersAndFloors) {
    twoPlayers();
    Chara* c = player(3, "carol", 20, 20, kFloorA);
    // This NPC stands on alice's floor and must turn up neither in the lists nor in the counts
    // below.
    npcAt(11, 10);
    const std::string ia = std::to_string(a->data[CHAR_INDEX]);
    const std::string ic = std::to_string(c->data[CHAR_INDEX]);
    const std::string ib = std::to_string(b->data[CHAR_INDEX]);
    // The list is compared as joined text, so the order counts too: alice, bob, carol, in the
    // order they were made.
    EXPECT_EQ(eval("table.concat(NLG.GetPlayer(), ',')"), ia + "," + ib + "," + ic);
    EXPECT_EQ(eval("NLG.GetPlayerNum()"), "3");
    EXPECT_EQ(eval("table.concat(NLG.GetMapPlayer(0, 100), ',')"), ia + "," + ic);
    EXPECT_EQ(eval("NLG.GetMapPlayerNum(0, 200)"), "1");
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.GetMapPlayer('0', 100)", "-1"}, {"NLG.GetMapPlayer(0, 300)", "-2"},
        {"NLG.GetMapPlayerNum(0, {})", "-1"}, {"NLG.GetMapPlayerNum(0, 300)", "-2"},
        {"NLG.GetMapPlayer(0/0, 100)", "-2"},
    };
    for (const auto& k : cases) EXPECT_EQ(quiet(k.call), k.result) << k.call;
    // A known floor without players.
    b->data[CHAR_ACTIVE] = 0;
    // The list function tells an empty floor, -3, from an unknown one, -2. The counting function
    // answers 0 for the empty floor and keeps -2 for the unknown one.
    EXPECT_EQ(eval("NLG.GetMapPlayer(0, 200)"), "-3");
    EXPECT_EQ(eval("NLG.GetMapPlayerNum(0, 200)"), "0");
}

TEST_F(Nlg, FindUserByAccount) {
    twoPlayers();
    EXPECT_EQ(eval("NLG.FindUser('acc_bob')"), std::to_string(b->data[CHAR_INDEX]));
    // A number as second argument is accepted and the account is still found; a string in that
    // place raises an error, as the list below shows.
    EXPECT_EQ(eval("NLG.FindUser('acc_alice', 3)"), std::to_string(a->data[CHAR_INDEX]));
    EXPECT_EQ(eval("NLG.FindUser('acc_nobody')"), "-1");
    // An account made of digits lets the next call pass a bare number, which has to match the
    // account's text "12345".
    std::snprintf(CHAR_getChar(b, CHAR_CDKEY), 32, "%s", "12345");
    EXPECT_EQ(eval("NLG.FindUser(12345)"), std::to_string(b->data[CHAR_INDEX]));
    // Bad arguments here raise the catalogue's own text. The second check in the loop makes sure
    // that the Lua library's standard "bad argument" message does not appear instead.
    const std::string bad = TRANSLATE_getText(3800);
    for (const char* call : {"NLG.FindUser()", "NLG.FindUser('')", "NLG.FindUser({})",
                             "NLG.FindUser('a', 'b')", "NLG.FindUser('a', 1, 2)", "NLG.FindUser(nil)"}) {
        const std::string r = eval(call);
        EXPECT_NE(r.find(bad), std::string::npos) << call << ": " << r;
        EXPECT_EQ(r.find("bad argument"), std::string::npos) << call << ": " << r;
    }
}

TEST_F(Nlg, ConnectionDataAndDropping) {
    twoPlayers();
    Chara* guard = npcAt(11, 10);
    ASSERT_EQ(exec("g = " + std::to_string(guard->data[CHAR_INDEX])), "");
    EXPECT_EQ(eval("NLG.GetIp(b)"), "127.0.0.1");
    EXPECT_EQ(eval("NLG.GetMac(b)"), std::string(41, 'm'));
    // Counting with select tells "returns nothing" from "returns nil", which a plain eval might
    // not.
    EXPECT_EQ(eval("select('#', NLG.DropPlayer(b))"), "0");
    EXPECT_NE(ConnectTable[2].closed, 0);
    EXPECT_EQ(ConnectTable[1].closed, 0);
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.GetIp('b')", "-1"},
        {"NLG.GetMac(999)", "-2"},
        {"NLG.DropPlayer(g)", "-3"},
        {"NLG.GetIp(0/0)", "-2"},
    };
    for (const auto& k : cases) EXPECT_EQ(quiet(k.call), k.result) << k.call;
    // A player without a connection number gives -4. The number is put back afterwards so that the
    // next call gets as far as the connection entry, which is then out of use and gives -5.
    a->data[CHAR_FD] = -1;
    EXPECT_EQ(eval("NLG.GetIp(a)"), "-4");
    a->data[CHAR_FD] = 1;
    ConnectTable[1].use = 0;
    EXPECT_EQ(eval("NLG.DropPlayer(a)"), "-5");
    // The refused drop must not mark an entry that is not in use as closed.
    EXPECT_EQ(ConnectTable[1].closed, 0);
}

TEST_F(Nlg, FacingTests) {
    twoPlayers();
    // b two cells to the right of a; direction 2 looks right, 6 left.
    b->data[CHAR_FLOOR] = kFloorA;
    b->data[CHAR_X] = 12;
    b->data[CHAR_Y] = 10;
    // The cells are 2 apart. CheckTalkRange without a range acts as range 2: enough when both look
    // at each other, but with a looking away the reach is 2 - 1 = 1, too short, while range 3
    // gives 3 - 1 = 2 and fits. Huge ranges must stay huge or negative and not wrap round when
    // made an integer. Bad characters and NaN answer false, not a code.
    struct Case {
        int dirA, dirB;
        const char* call;
        const char* result;
    } cases[] = {
        {2, 6, "NLG.CheckInFront(a, b)", "true"},
        {2, 6, "NLG.CheckInFront(a, b, 1)", "false"},
        {6, 2, "NLG.CheckInFront(a, b)", "false"},
        {2, 6, "NLG.CheckTalkRange(a, b)", "true"},
        {2, 6, "NLG.CanTalk(a, b, 1)", "false"},
        // a not looking back: b must face a within range - 1 cells.
        {0, 6, "NLG.CheckTalkRange(a, b)", "false"},
        {0, 6, "NLG.CheckTalkRange(a, b, 3)", "true"},
        {2, 6, "NLG.CheckInFront(a, 999)", "false"},
        {2, 6, "NLG.CheckInFront(a, 'b')", "false"},
        {2, 6, "NLG.CheckInFront(a, b, 0/0)", "false"},
        {2, 6, "NLG.CheckInFront(a, b, 2^70)", "true"},
        {2, 6, "NLG.CheckTalkRange(a, b, math.huge)", "true"},
        {2, 6, "NLG.CheckTalkRange(a, b, -2^70)", "false"},
    };
    for (const auto& c : cases) {
        // Both directions are written for every case, so no case depends on the one before it.
        a->data[CHAR_DIR] = c.dirA;
        b->data[CHAR_DIR] = c.dirB;
        EXPECT_EQ(quiet(c.call), c.result) << c.call << " dirs " << c.dirA << "," << c.dirB;
    }
}

TEST_F(Nlg, PlayerServices) {
    twoPlayers();
    Chara* guard = npcAt(11, 10);
    ASSERT_EQ(exec("g = " + std::to_string(guard->data[CHAR_INDEX])), "");
    // UpdateParty returns no value even for an unknown index, hence the select, but a wrong type
    // gives -1. SortItem tells a wrong type, -1, an unknown index, -2, and an NPC, -3, apart.
    const struct {
        const char* call;
        const char* result;
    } cases[] = {
        {"NLG.OpenBank(a)", "0"},          {"NLG.OpenBank(a, 'any')", "0"},
        {"NLG.OpenBank(999)", "-1"},       {"NLG.SortItem(a)", "1"},
        {"NLG.SortItem('a')", "-1"},       {"NLG.SortItem(999)", "-2"},
        {"NLG.SortItem(g)", "-3"},         {"select('#', NLG.UpdateParty(a))", "0"},
        {"NLG.UpdateParty('a')", "-1"},    {"select('#', NLG.UpdateParty(999))", "0"},
        {"NLG.WatchBattle(a, b)", "-3"},   {"NLG.WatchEntry(a, 'b')", "-1"},
        {"NLG.WatchBattle(a, 999)", "-2"},
    };
    for (const auto& k : cases) EXPECT_EQ(quiet(k.call), k.result) << k.call;
    // A target in battle: the battle engine decides (it refuses until watch battles exist).
    b->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(eval("NLG.WatchBattle(a, b)"), "-3");
}

TEST_F(Nlg, DeletionChecksItsArgumentsBeforeTheDatabase) {
    // No session pool is open here: a bad data place answers before any database work.
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc', 2)"), "-1");
    // A fraction must be refused and not cut down to 0, which would delete the character at place
    // 0.
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc', 0.5)"), "-1");
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc', 0/0)"), "-1");
    EXPECT_EQ(eval("NLG.DeleteCharacter('acc', -math.huge, 'cb')"), "-1");
}

TEST_F(Nlg, ArgumentErrorsRaiseWithTheCatalogueText) {
    twoPlayers();
    // These are mistakes in the call itself, which raise an error instead of returning a code:
    // 2300 for a wrong number of arguments and 2301 for nil where a value is needed. OpenBank and
    // DeleteCharacter have texts of their own, so OpenBank(nil) gives 3801 and not 2301.
    const struct {
        const char* call;
        int msg;
    } cases[] = {
        {"NLG.TalkToCli(-1)", 2300},
        {"NLG.TalkToCli(-1, -1, 'x', 0, 0, 0)", 2300},
        {"NLG.TalkToCli(nil, -1, 'x')", 2301},
        {"NLG.TalkToCli(-1, nil, 'x')", 2301},
        {"NLG.TalkToMap(0, 100)", 2300},
        {"NLG.SystemMessage(nil, 'x')", 2301},
        {"NLG.SystemMessage(a)", 2300},
        {"NLG.SystemMessageToMap(0, 100)", 2300},
        {"NLG.c()", 2300},
        {"NLG.ShowWindowTalked(a, b, 0, 1, 1)", 2300},
        {"NLG.ShowWindowTalked(a, nil, 0, 1, 1, 'x')", 2301},
        {"NLG.ShowTalked(a)", 2300},
        {"NLG.OpenBank()", 2300},
        {"NLG.OpenBank('a')", 3801},
        {"NLG.OpenBank(nil)", 3801},
        {"NLG.GetPlayer(1)", 2300},
        {"NLG.GetPlayerNum(1)", 2300},
        {"NLG.GetMapPlayer(0)", 2300},
        {"NLG.GetIp()", 2300},
        {"NLG.GetMac(nil)", 2301},
        {"NLG.DropPlayer(a, b)", 2300},
        {"NLG.WatchBattle(a, nil)", 2301},
        {"NLG.CheckInFront(a)", 2300},
        {"NLG.CheckTalkRange(a, b, 1, 1)", 2300},
        {"NLG.SortItem()", 2300},
        {"NLG.UpdateParty()", 2300},
        {"NLG.DeleteCharacter('acc')", 2300},
        {"NLG.DeleteCharacter(1, 0)", 3801},
        {"NLG.DeleteCharacter('acc', '0')", 3802},
        {"NLG.DeleteCharacter('acc', 0, 5)", 3803},
    };
    for (const auto& c : cases) {
        const std::string r = eval(c.call);
        // Searching backwards from position 0 can match only at the very start, so this checks
        // that the result begins with the error mark.
        EXPECT_EQ(r.rfind("ERR:", 0), 0u) << c.call << ": " << r;
        // The text is looked up by its number, so the test does not depend on the wording in the
        // catalogue.
        EXPECT_NE(r.find(TRANSLATE_getText(c.msg)), std::string::npos) << c.call << ": " << r;
    }
}

TEST_F(Nlg, RaisingCallsLeaveTheStackAsItWas) {
    twoPlayers();
    const char* calls[] = {"NLG.TalkToCli", "NLG.ShowWindowTalked", "NLG.FindUser", "NLG.DeleteCharacter",
                           "NLG.OpenBank"};
    const int top = lua_gettop(L);
    for (int i = 0; i < 1000; ++i) {
        const char* name = calls[i % 5];
        // lua_getglobal takes one plain name and would not follow the dot in "NLG.FindUser", so
        // the function is first put into the global f.
        ASSERT_EQ(exec(std::string("f = ") + name), "");
        lua_getglobal(L, "f");
        lua_pushnil(L);
        // A single nil is wrong for all five functions. The call has to fail: only then does
        // lua_pcall leave one message on the stack for the pop below, since no results were asked
        // for.
        ASSERT_NE(lua_pcall(L, 1, 0, 0), 0) << name;
        lua_pop(L, 1);
    }
    // Each function was called 200 times, so even one value left behind per call would show
    // clearly.
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(Nlg, TheTableHoldsThisModulesRowsInOrder) {
    // The entries have string keys, which the length operator does not count, so they are counted
    // with pairs. An alias is a key of its own and counts towards the 51.
    ASSERT_EQ(exec("n = 0; for _ in pairs(NLG) do n = n + 1 end"), "");
    EXPECT_EQ(global("n"), "51");
    for (const char* alias :
         {"Say", "Say2Map", "TalkToFloor", "GetOnLinePlayer", "CanTalk", "WatchEntry", "ChangePal"})
        EXPECT_EQ(eval(std::string("type(NLG.") + alias + ")"), "function") << alias;
}

}  // namespace
