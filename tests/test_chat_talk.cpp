// Chat line handling on a fixture world: the checks and the TALK log, the game-master password
// kept out of the log and the script, the talk event, the range, mumbles, NPCs, parties, battles,
// the four channels, the hearing rule, the players' talked handler, the party queries, the login
// channels and the packet-log mask of a chat line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/npc_lua.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"

namespace {

using chartest::Zdr;

// What the NPC handlers of the tests heard: (listener name, speaker index, text).
struct Heard {
    std::string listener;
    int speaker;
    std::string text;
};
// Shared between the tests and recordNpcTalked, because the talked callback is installed as a
// plain function pointer and cannot capture anything. SetUp empties it, and a test that speaks
// twice must clear it in between to see just the second listener.
std::vector<Heard> g_npcHeard;

// Has the shape of CharTalkedFunc, so the two trailing numbers must be taken although they are not
// recorded. A null speaker is stored as -1 instead of being dereferenced.
void recordNpcTalked(Chara* listener, Chara* speaker, const char* text, int, int) {
    g_npcHeard.push_back({CHAR_getChar(listener, CHAR_NAME), speaker ? speaker->data[CHAR_INDEX] : -1, text});
}

// The buffer allows two bytes for each input byte, since an escaped character becomes a backslash
// and a letter, and 8 more leave room for the terminator. A text of 3 bars needs 6 bytes plus the
// terminator and gets 14.
std::string escaped(const std::string& text) {
    std::vector<char> buf(text.size() * 2 + 8);
    UTIL_escapeField(text.c_str(), buf.data(), buf.size());
    return buf.data();
}

// Builds a small world for each test and drives the chat code through say() or through direct
// calls. What came out is then read back from three places: the lines sent to each connection, the
// talk log file and the list of NPC listeners. Much of the state is global (rules, setup, log
// table, channel tables, script events), so SetUp puts it at known values and a test changes just
// what it needs.
class ChatTalk : public chartest::CharFixture, protected scripttest::ScriptCalls {
  protected:
    // The order matters: the base fixture comes first, then its character and object arrays are
    // ended and made again in the sizes wanted here. The log path must be in the table before
    // openTalkLog() reads it.
    void SetUp() override {
        chartest::CharFixture::SetUp();
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(8, 2, 6), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        CHAT_initChannelTables();
        // Channels are on by default here, which also changes plain talk: a line spoken in colour
        // 3 is expected to arrive in colour 0. A test about colours has to switch this off to see
        // the colour kept.
        GameRules.usechannel = 1;
        SetupConfig.servernumber = 1;
        // With an empty password no line has a password part, so a test that needs one writes its
        // own before speaking.
        SetupConfig.chatmagicpasswd[0] = '\0';
        // The clock is pinned because the log line ends in the hour and minute; the expected
        // strings rely on "(7:5)", without zero padding.
        NowTm.tm_hour = 7;
        NowTm.tm_min = 5;
        LOG_closeAll();
        // Clearing the paths first leaves the talk log as the one type with a file, so nothing is
        // written outside the temporary directory.
        for (LogTypeRow& r : LogTypeTable) r.path[0] = 0;
        std::snprintf(LogTypeTable[LOG_TALK].path, sizeof LogTypeTable[LOG_TALK].path, "%s",
                      dir_.file("talk.log").c_str());
        openTalkLog();
        NPC_Lua_ClearEvents();
        g_npcHeard.clear();
    }
    // The script and the log are closed before the base fixture takes the world down. The log file
    // must also be closed before dir_, which holds it, is destroyed after this method returns.
    void TearDown() override {
        closeScript();
        NPC_Lua_ClearEvents();
        LOG_closeAll();
        LogTypeTable[LOG_TALK].path[0] = 0;
        chartest::CharFixture::TearDown();
    }

    // Only the TALK log is kept open: the other types have no file here.
    void openTalkLog() { LogTypeTable[LOG_TALK].file = std::fopen(LogTypeTable[LOG_TALK].path, "a"); }
    // Flushes first, because written lines may still sit in the stream's buffer. It returns the
    // entire file so far, so a test with several lines either compares before and after or starts
    // a new file.
    std::string talkLog() {
        LOG_flushAll();
        return testenv::fileExists(dir_.file("talk.log")) ? testenv::readFile(dir_.file("talk.log")) : "";
    }
    // With listens set to false the NPC stands in the world without a talked handler, which lets a
    // test show that such an NPC is passed over.
    Chara* npc(const char* name, int x, int y, bool listens = true) {
        Chara* c = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, x, y);
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name);
        c->data[CHAR_ACTIVE] = 1;
        if (listens) CHAR_setCallback<CharTalkedFunc>(c, CHAR_TALKEDFUNC_PTR, &recordNpcTalked);
        return c;
    }
    // Speaks as a client would: the text is escaped, while the "P|" in front is added afterwards
    // so that its bar stays a separator. Tests about the raw form, such as a missing prefix or a
    // broken escape, call CHAR_talk directly instead.
    static void say(Chara* c, const std::string& line, int color = 3, int area = 1, int size = 0) {
        CHAR_talk(c, ("P|" + escaped(line)).c_str(), color, area, size);
    }
    // The fds of `players` that got a zdr line.
    static std::set<int> hearers(std::initializer_list<int> fds) {
        std::set<int> out;
        for (int fd : fds)
            if (!zdr(fd).empty()) out.insert(fd);
        return out;
    }
    // Name and text are joined before escaping, so a special character in either one is escaped in
    // the expected line too.
    static std::string heardLine(const char* name, const std::string& text) {
        return "P|" + escaped(std::string(name) + ": " + text);
    }
    // Fills the translated text of the given id with the speaker's name and the words, then
    // escapes the result, so the tests do not depend on the wording of the translation.
    static std::string channelLine(int id, const char* name, const std::string& text) {
        char buf[2048];
        TRANSLATE_format(buf, sizeof buf, id, name, text.c_str());
        return "P|" + escaped(buf);
    }

    testenv::TempDir dir_;
};

// ---- the checks and the log ----------------------------------------------------------------------

TEST_F(ChatTalk, ALineReachesBothPlayersAndTheTalkLog) {
    Chara* ann = player(1, "Ann", 35, 50);
    player(2, "Bob", 36, 50);
    CHAR_talk(ann, "P|hello", 3, 1, 0);
    // The fields are the speaking object, the text, the colour and the size. The colour is 0
    // although 3 was passed, because channels are on.
    const Zdr expected{obj(ann), "P|Ann: hello", 0, 0};
    EXPECT_EQ(zdr(1), std::vector<Zdr>{expected});
    EXPECT_EQ(zdr(2), std::vector<Zdr>{expected});
    // The last pair inside the second bracket depends on the position but is not the cell itself:
    // it is 1,1 for a speaker at 35,50 and 0,0 for one at 10,10 in the password test.
    EXPECT_EQ(talkLog(), "TALK: acc_Ann:Ann:Tk:(P|hello),(0,100,1,1)(7:5)\n");
    EXPECT_EQ(ann->data[CHAR_CHATVOLUME], 1);
    EXPECT_EQ(ann->data[CHAR_TALKCOUNT], 1);
    EXPECT_EQ(ann->data[CHAR_POPUPNAMECOLOR], 0);
}

TEST_F(ChatTalk, LinesOutsideTheLimitsAreDroppedUnlogged) {
    Chara* ann = player(1, "Ann", 10, 10);
    player(2, "Bob", 11, 10);
    // Two bytes of prefix and 254 letters make 256 bytes, the longest line that is accepted; one
    // more letter makes 257 and is dropped before the log.
    const std::string longest = "P|" + std::string(254, 'a');
    struct Case {
        std::string text;
        int color, area, size;
        bool logged, heard;
    };
    // The rows bracket each limit: colours 0 and 9 pass while -1 and 10 fail, areas 1 and 5 pass
    // while 0 and 6 fail, and size 2 passes while 3 fails. A line that fails these checks leaves
    // no log entry, whereas a badly formed but non-empty text is logged and then not spoken.
    const std::vector<Case> cases = {
        {longest, 0, 1, 0, true, true},   {longest + "a", 0, 1, 0, false, false},
        {"P|hi", 10, 1, 0, false, false}, {"P|hi", -1, 1, 0, false, false},
        {"P|hi", 0, 0, 0, false, false},  {"P|hi", 0, 6, 0, false, false},
        {"P|hi", 0, 1, 3, false, false},  {"P|hi", 9, 5, 2, true, true},
        {"X|hi", 0, 1, 0, true, false},  // an unknown prefix letter is logged, then dropped
        {"P|", 0, 1, 0, true, false},    // nothing after the prefix
        {"P", 0, 1, 0, true, false},      {"", 0, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        clearSent();
        // The log grows through the whole loop, so a line counts as logged when the file differs
        // from this copy.
        const std::string before = talkLog();
        CHAR_talk(ann, c.text.c_str(), c.color, c.area, c.size);
        EXPECT_EQ(talkLog() != before, c.logged)
            << c.text.size() << " bytes, " << c.color << c.area << c.size;
        EXPECT_EQ(!zdr(2).empty(), c.heard) << c.text.size() << " bytes, " << c.color << c.area << c.size;
    }
    // A null speaker or a null text must simply return; there is nothing to compare afterwards.
    CHAR_talk(nullptr, "P|hi", 0, 1, 0);
    CHAR_talk(ann, nullptr, 0, 1, 0);
}

// Passes if each call returns, whatever is sent. The inputs end in the middle of something: an
// escape, a bracket, a slash command, or a two-byte character whose second byte is absent or is a
// backslash. The row of 254 high bytes is 256 bytes with its prefix, so it gets past the length
// check and reaches the later steps.
TEST_F(ChatTalk, BadBytesNeverBreakTheLine) {
    Chara* ann = player(1, "Ann", 10, 10);
    player(2, "Bob", 11, 10);
    const std::vector<std::string> texts = {
        "P|\\",
        "P|\\q\\",
        "P|[",
        "P|[abc",
        "P|]",
        "P|\xb0\xa1\xb0",
        "P|\xb0\\z",
        "P|/",
        "P|/w",
        "P|/w \\",
        "P|/wBob hi",
        "P|/g",
        "P|/j",
        "P|/n",
        "P|...",
        "P|!",
        "P|\xff\xff\xff",
        "P|" + std::string(254, '\xb0'),
        "P|/w " + std::string(200, 'n') + " hi",
    };
    for (const std::string& t : texts) CHAR_talk(ann, t.c_str(), 0, 5, 2);
    SUCCEED();
}

// ---- the game-master password and the command lines -------------------------------------------------

TEST_F(ChatTalk, ThePasswordStaysOutOfTheLogAndTheScript) {
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "s3cret");
    openScript(nullptr);
    // The handler keeps each line it is given and returns 1, which lets the line go on, so one
    // call shows both what the script saw and whether others heard it.
    ASSERT_EQ(exec("Seen = {} function OnTalk(i, line, c, a, s) Seen[#Seen + 1] = line return 1 end"), "");
    NPC_Lua_RegisterEvent("TalkEvent", "OnTalk");
    Chara* ann = player(1, "Ann", 10, 10);
    player(2, "Bob", 11, 10);
    struct Case {
        std::string line, logged, scripted;
        bool heard;
    };
    // The part left out is the password and the one character after it. From "[s3cret debug on]"
    // that removes "s3cret " and leaves "[debug on]"; from "[s3cret]" it removes the closing
    // bracket as well and leaves "[". Whether the line is spoken follows the line as typed: a
    // closed bracket is silent even though the shortened text no longer shows it.
    const std::vector<Case> cases = {
        {"[s3cret debug on]", "P|[debug on]", "[debug on]", false},
        {"[s3cret]", "P|[", "[", false},
        {"[s3cret", "P|[", "[", true},  // no closing bracket: spoken, but the password is still left out
        {"[s3cret hello", "P|[hello", "[hello", true},
        {"[s3cre debug]", "P|[s3cre debug]", "[s3cre debug]", false},
        {"[warp 1 2 3]", "P|[warp 1 2 3]", "[warp 1 2 3]", false},
        {"[]", "P|[]", "[]", false},
        {"s3cret", "P|s3cret", "s3cret", true},
    };
    for (const Case& c : cases) {
        clearSent();
        ASSERT_EQ(exec("Seen = {}"), "");
        // The file is closed, removed and opened again for each case, in that order, so that the
        // log holds exactly one line and can be compared as a whole.
        LOG_closeAll();
        std::remove(dir_.file("talk.log").c_str());
        openTalkLog();
        say(ann, c.line);
        EXPECT_EQ(talkLog(), "TALK: acc_Ann:Ann:Tk:(" + c.logged + "),(0,100,0,0)(7:5)\n") << c.line;
        EXPECT_EQ(eval("Seen[1]"), c.scripted) << c.line;
        EXPECT_EQ(!zdr(2).empty(), c.heard) << c.line;
        if (c.line != "s3cret") {  // the password said as a word of talk is only a word
            for (const Zdr& z : zdr(2)) EXPECT_EQ(z.text.find("s3cret"), std::string::npos) << c.line;
        }
    }
}

// Checks the two halves of the command key apart: who holds it, and how many characters of the
// line belong to the password. For a speaker without the key the answer is 0 even when the
// password is right.
TEST_F(ChatTalk, OnlyAListedGameMasterHoldsTheCommandKey) {
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "pw");
    Chara* ann = player(1, "Ann", 10, 10);
    // Ann is on no debugger list: neither the password nor game-master mode gives her the key.
    EXPECT_EQ(CHAR_talkCommandKey(ann, "[pw debug on"), 0);
    CHAR_setWorkFlg(__FILE__, __LINE__, ann, CHAR_WORKFLG_DEBUGMODE, 1);
    EXPECT_EQ(CHAR_talkCommandKey(ann, "[debug on"), 0);
    EXPECT_EQ(CHAR_talkCommandKey(nullptr, "[pw debug on"), 0);
    struct Span {
        const char* password;
        const char* line;
        size_t span;
    };
    // The span leaves out the opening bracket and counts the character after the password if there
    // is one. "[pw debug" gives 2 + 1 = 3 and "[pw" gives 2, since nothing follows. It is 0 for an
    // empty password, a different letter case, a password cut short, or a line that does not start
    // with the bracket.
    const std::vector<Span> spans = {
        {"pw", "[pw debug", 3}, {"pw", "[pw", 2}, {"pw", "[p", 0}, {"pw", "[PW x", 0},
        {"pw", "pw x", 0},      {"", "[pw x", 0}, {"pw", "", 0},   {"pw", "[pwx", 3},
    };
    for (const Span& s : spans) {
        std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "%s", s.password);
        EXPECT_EQ(CHAR_talkPasswordSpan(s.line), s.span) << s.password << " / " << s.line;
    }
}

// In this mode a bracket of either kind, anywhere in the line, keeps it from being spoken; "[open"
// has no closing bracket and would be heard from an ordinary player. The plain line at the end
// shows that the mode alone does not mute the speaker.
TEST_F(ChatTalk, GameMasterModeSilencesAnyBracket) {
    Chara* ann = player(1, "Ann", 10, 10);
    player(2, "Bob", 11, 10);
    CHAR_setWorkFlg(__FILE__, __LINE__, ann, CHAR_WORKFLG_DEBUGMODE, 1);
    for (const char* line : {"a [ b", "x]", "[open"}) say(ann, line);
    EXPECT_TRUE(zdr(2).empty());
    say(ann, "plain");
    EXPECT_EQ(zdr(2).size(), 1u);
}

// ---- the talk event ------------------------------------------------------------------------------------

TEST_F(ChatTalk, TheTalkEventMayConsumeTheLine) {
    openScript(nullptr);
    // Each function gives a different kind of answer. A result of 0 consumes the line, and so does
    // the text '0', which Lua can convert to a number. No result, a value that is not a number, an
    // error and an unregistered function name all let the line through.
    ASSERT_EQ(exec("function Zero(i, l, c, a, s) Args = table.concat({i, l, c, a, s}, ',') return 0 end "
                   "function Nothing() end "
                   "function NotANumber() return 0 / 0 end "
                   "function ZeroText() return '0' end "
                   "function Fail() error('broken') end"),
              "");
    Chara* ann = player(1, "Ann", 10, 10);
    player(2, "Bob", 11, 10);
    struct Case {
        const char* function;
        bool heard, printed;
    };
    for (const Case& c :
         {Case{"Zero", false, false}, Case{"Nothing", true, false}, Case{"Fail", true, true},
          Case{"Missing", true, false}, Case{"NotANumber", true, false}, Case{"ZeroText", false, false}}) {
        clearSent();
        NPC_Lua_RegisterEvent("TalkEvent", c.function);
        // The stack height is compared around the call because each path, including an error and a
        // missing function, must leave the Lua stack as it found it; otherwise it would grow with
        // each spoken line.
        const int top = lua_gettop(L);
        testing::internal::CaptureStdout();
        say(ann, "hi", 4, 2, 1);
        const std::string out = stdoutText();
        EXPECT_EQ(lua_gettop(L), top) << c.function;
        EXPECT_EQ(!zdr(2).empty(), c.heard) << c.function;
        EXPECT_EQ(out.find("[LUA] TalkEvent error: ") != std::string::npos, c.printed) << c.function << out;
    }
    // Args is set by the first case alone and the later ones leave it untouched. The script gets
    // the speaker's index, the text without its prefix, and the colour, area and size as they were
    // passed in, so colour 4 is still 4 here.
    EXPECT_EQ(global("Args"), std::to_string(ann->data[CHAR_INDEX]) + ",hi,4,2,1");
    // No script state: the line is dropped after the notice.
    closeScript();
    clearSent();
    testing::internal::CaptureStdout();
    say(ann, "hi");
    EXPECT_NE(stdoutText().find("Script_Lua is NULL"), std::string::npos);
    EXPECT_TRUE(zdr(2).empty());
}

// ---- range, mumbles, NPCs --------------------------------------------------------------------------

TEST_F(ChatTalk, TheSquareGrowsWithTheAreaAndAShout) {
    // The listeners stand at distances 1, 2, 3 and 8, counting the larger of the two axis
    // differences. Each step of the square therefore adds one known listener.
    Chara* ann = player(1, "Ann", 20, 20);
    player(2, "Near", 21, 21);   // inside 3 x 3
    player(3, "Two", 22, 20);    // inside 5 x 5
    player(4, "Three", 17, 23);  // inside 7 x 7
    player(5, "Far", 28, 20);    // inside 17 x 17 only
    struct Case {
        const char* line;
        int area;
        std::set<int> heard;
    };
    // One mark widens area 1 by one cell and two marks by two, so "!!" reaches Three, who is 3
    // away on both axes. The short "a!" still counts as a shout but "ab!" does not. At area 5 the
    // shouts add no listener, and Far at distance 8 stays out of reach.
    const std::vector<Case> cases = {
        {"hi", 1, {2}},       {"!", 1, {2, 3}},      {"a!", 1, {2, 3}},    {"ab!", 1, {2}},
        {"!!", 1, {2, 3, 4}}, {"hi", 2, {2, 3}},     {"hi", 3, {2, 3, 4}}, {"!!", 5, {2, 3, 4}},
        {"hi", 5, {2, 3, 4}}, {"!!!", 5, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        clearSent();
        say(ann, c.line, 0, c.area);
        EXPECT_EQ(hearers({2, 3, 4, 5}), c.heard) << c.line << " area " << c.area;
    }
}

TEST_F(ChatTalk, AMumbleReachesOnlyTheOwnCellAndTheOneInFront) {
    Chara* ann = player(1, "Ann", 20, 20);
    ann->data[CHAR_DIR] = 2;  // facing +x
    player(2, "Same", 20, 20);
    player(3, "Front", 21, 20);
    player(4, "Behind", 19, 20);
    player(5, "Side", 20, 21);
    // The three dots at the end make the line a mumble, and the area of 5 is then ignored: the
    // neighbours behind and beside the speaker hear nothing.
    say(ann, "well...", 0, 5);
    EXPECT_EQ(hearers({2, 3, 4, 5}), (std::set<int>{2, 3}));
    EXPECT_EQ(zdr(1).size(), 1u);  // the speaker hears itself
    // A mumble still counts as a line of talk.
    EXPECT_EQ(ann->data[CHAR_TALKCOUNT], 1);
    EXPECT_EQ(ann->data[CHAR_POPUPNAMECOLOR], 0);  // no colour update for a mumble
}

// The area of 2 covers all three NPCs, so the choice rests on facing and on having a handler. The
// deaf one is nearer and straight ahead, yet the search goes on past it to the next cell in the
// same direction.
TEST_F(ChatTalk, OneNpcHearsAndTheOneAheadWins) {
    Chara* ann = player(1, "Ann", 20, 20);
    ann->data[CHAR_DIR] = 4;  // facing +y
    npc("Early", 19, 19);     // first in the square scan
    Chara* ahead = npc("Ahead", 20, 22);
    npc("Deaf", 20, 21, false);  // no talked handler: passed over
    say(ann, "hello", 0, 2);
    ASSERT_EQ(g_npcHeard.size(), 1u);
    EXPECT_EQ(g_npcHeard[0].listener, "Ahead");
    EXPECT_EQ(g_npcHeard[0].text, "hello");
    // The speaker remembers the index of the NPC that was chosen.
    EXPECT_EQ(ann->data[CHAR_TALKTARGET], ahead->data[CHAR_INDEX]);
    // Facing away, the first NPC of the scan hears instead.
    g_npcHeard.clear();
    ann->data[CHAR_DIR] = 0;
    say(ann, "hello", 0, 2);
    ASSERT_EQ(g_npcHeard.size(), 1u);
    EXPECT_EQ(g_npcHeard[0].listener, "Early");
}

// Far is 14 cells away on both axes and the area is 1, so the line can arrive only through the
// wider microphone rectangle.
TEST_F(ChatTalk, TheMicrophoneLineIsHeardInItsRectangle) {
    Chara* ann = player(1, "Ann", 20, 20);
    player(2, "Far", 34, 34);
    CHAR_setWorkFlg(__FILE__, __LINE__, ann, CHAR_WORKFLG_MIC, 1);
    say(ann, "loud...", 0, 1);  // a microphone line is never a mumble
    EXPECT_EQ(hearers({2}), (std::set<int>{2}));
    // Colours 1000-1009 are sent as microphone lines.
    clearSent();
    Chara* bob = player(3, "Bob", 5, 5);
    // The listener comes first and the speaker second. A colour of 1003 carries two facts: the
    // line is marked as a microphone line, and 1003 - 1000 = 3 is the colour sent.
    CHAR_talkToCli(bob, ann, "hi", 1003, 1);
    EXPECT_EQ(zdr(3), (std::vector<Zdr>{{obj(ann), "P|[MIC]Ann: hi", 3, 1}}));
}

// ---- parties and battles -----------------------------------------------------------------------------

TEST_F(ChatTalk, PartyMembersHearWhereverTheyAreAndOnce) {
    // Near qualifies twice, as a party member and as someone within range, and must still get a
    // single line. Away is on another floor, so just the party can bring the line there.
    Chara* ann = player(1, "Ann", 20, 20);
    Chara* near = player(2, "Near", 21, 20);
    Chara* away = player(3, "Away", 5, 5, kFloorB);
    makeParty(ann, {near, away});
    say(ann, "team");
    EXPECT_EQ(zdr(2).size(), 1u);
    EXPECT_EQ(zdr(3).size(), 1u);
    EXPECT_EQ(ann->data[CHAR_TALKCOUNT], 1);
    // With party chat on, the members hear it marked.
    clearSent();
    CHAR_onFlg(__FILE__, __LINE__, ann, CHAR_FLG_PARTYCHAT);
    say(ann, "team");
    EXPECT_EQ(zdr(3), (std::vector<Zdr>{{obj(ann), "P|[GP]Ann: team", 0, 0}}));
}

// The positions are chosen against the usual range: Mate and Foe are far off but in the battle,
// and the onlooker stands next to the speaker but is not. With party chat on the line narrows to
// the speaker's own side, and no party is needed for that.
TEST_F(ChatTalk, ABattleLineGoesToTheSidesOfTheBattle) {
    ASSERT_EQ(BATTLE_InitBattleArray(2), 1);
    Chara* ann = player(1, "Ann", 20, 20);
    Chara* mate = player(2, "Mate", 40, 40);
    Chara* foe = player(3, "Foe", 41, 41);
    player(4, "Onlooker", 21, 20);
    BattleRecord& b = BattleArray[0];
    b.use = 1;
    // A fighter is described in two places that have to agree: the mode, index and side on the
    // character, and the entry in the battle record. The test sets both by hand.
    for (Chara* c : {ann, mate, foe}) {
        c->data[CHAR_BATTLEMODE] = 1;
        c->data[CHAR_BATTLEINDEX] = 0;
    }
    BATTLE_setEntryChara(&b.side[0].entry[0], ann);
    BATTLE_setEntryChara(&b.side[0].entry[1], mate);
    BATTLE_setEntryChara(&b.side[1].entry[0], foe);
    ann->data[CHAR_BATTLESIDE] = mate->data[CHAR_BATTLESIDE] = 0;
    foe->data[CHAR_BATTLESIDE] = 1;
    say(ann, "go");
    EXPECT_EQ(hearers({2, 3, 4}), (std::set<int>{2, 3}));
    clearSent();
    CHAR_onFlg(__FILE__, __LINE__, ann, CHAR_FLG_PARTYCHAT);
    say(ann, "go");
    EXPECT_EQ(hearers({2, 3, 4}), (std::set<int>{2}));
    b.use = 0;
}

// Levels 100 and 0 are the two ends where chance plays no part, so the lines alternate: 20 rounds
// give 40 lines, the even ones with the inserted mark and the odd ones without.
TEST_F(ChatTalk, SicknessAlwaysOrNeverPutsAWordIn) {
    Chara* ann = player(1, "Ann", 20, 20);
    player(2, "Bob", 21, 20);
    for (int i = 0; i < 20; ++i) {
        ann->data[CHAR_SICKLEVEL] = 100;
        say(ann, "hi");
        ann->data[CHAR_SICKLEVEL] = 0;
        say(ann, "hi");
    }
    const std::vector<Zdr> lines = zdr(2);
    ASSERT_EQ(lines.size(), 40u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].text.find("#:#") != std::string::npos, i % 2 == 0) << lines[i].text;
}

// ---- the channels ---------------------------------------------------------------------------------

TEST_F(ChatTalk, AWhisperReachesTheNamedPlayerAndTheSpeaker) {
    Chara* ann = player(1, "Ann", 20, 20);
    Chara* bob = player(2, "Bob", 50, 50);
    player(3, "Near", 21, 20);
    say(ann, "/w Bob hi there", 0, 1, 2);
    const std::string text = channelLine(798, "Ann", "hi there");
    // Each copy of a whisper names its receiver as the object, unlike ordinary talk, which names
    // the speaker. The colour is 2 although 0 was passed, while the size of 2 is kept.
    EXPECT_EQ(zdr(2), (std::vector<Zdr>{{obj(bob), text, 2, 2}}));
    EXPECT_EQ(zdr(1), (std::vector<Zdr>{{obj(ann), text, 2, 2}}));
    EXPECT_TRUE(zdr(3).empty());
    clearSent();
    // The command letter works in either case. When no such player is found the speaker alone gets
    // a notice, with object -1 and colour 4.
    say(ann, "/W Nobody x");
    char miss[256];
    TRANSLATE_format(miss, sizeof miss, 799, "Nobody");
    EXPECT_EQ(zdr(1), (std::vector<Zdr>{{-1, "P|" + escaped(miss), 4, 0}}));
    clearSent();
    // A whisper without a name or without words is dropped silently, with no notice to the
    // speaker.
    for (const char* dropped : {"/w Bob", "/w", "/w Bob "}) say(ann, dropped);
    EXPECT_TRUE(zdr(1).empty());
    EXPECT_TRUE(zdr(2).empty());
}

TEST_F(ChatTalk, JobAndNewbieLinesCheckTheirSpeaker) {
    Chara* ann = player(1, "Ann", 20, 20);
    player(2, "Bob", 50, 50);
    struct Case {
        std::string line;
        int gold, channel, newbie;
        int refusal;  // the system message, 0 for a line that is sent
    };
    // The order of the checks shows in which message wins. For a job line gold comes first (794),
    // then membership (802), then the missing space (470). For "/g" the form is checked before the
    // gold: with no gold, "/g" gives 469 but "/g hi" gives 797.
    const std::vector<Case> cases = {
        {"/j hi", 0, 0, 0, 794}, {"/j hi", 5, 0, 0, 802}, {"/jhi", 5, 1, 0, 470}, {"/n hi", 0, 0, 0, 803},
        {"/nhi", 0, 0, 1, 471},  {"/g hi", 0, 0, 0, 797}, {"/g", 0, 0, 0, 469},
    };
    for (const Case& c : cases) {
        clearSent();
        ann->data[CHAR_GOLD] = c.gold;
        ann->data[CHAR_JOBCHANNEL] = c.channel;
        ann->data[CHAR_NEWBIE] = c.newbie;
        say(ann, c.line);
        EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(c.refusal)}) << c.line;
        // A refused line must not cost anything.
        EXPECT_EQ(ann->data[CHAR_GOLD], c.gold) << c.line;
        EXPECT_TRUE(zdr(2).empty()) << c.line;
    }
    // Sent: every listed connection in use hears; a stale place is freed.
    CHAT_jobChannel[0][0] = 2;
    CHAT_jobChannel[0][2] = 0;  // connection 0 is a connection too
    player(0, "Zero", 55, 55);
    // A place holds a connection number and -1 marks it free. Speaking on the channel meets this
    // unused connection, skips it and sets the place to -1.
    CHAT_jobChannel[0][1] = 6;  // no connection in use
    CHAT_newbieChannel[3] = 2;
    ann->data[CHAR_GOLD] = 5;
    ann->data[CHAR_JOBCHANNEL] = 1;
    ann->data[CHAR_NEWBIE] = 1;
    clearSent();
    say(ann, "/J work");
    say(ann, "/n new");
    // The job line costs one gold and the newbie line costs none, so 5 becomes 4 after both.
    EXPECT_EQ(ann->data[CHAR_GOLD], 4);
    EXPECT_EQ(CHAT_jobChannel[0][1], -1);
    // Job group 1 uses row 0 of the table. Connection 2 is on both lists and gets both lines in
    // the order spoken, each with its channel's own colour; connection 0 is on the job list alone.
    EXPECT_EQ(zdr(2), (std::vector<Zdr>{{obj(ann), channelLine(793, "Ann", "work"), 5, 0},
                                        {obj(ann), channelLine(795, "Ann", "new"), 1, 0}}));
    EXPECT_EQ(zdr(0), (std::vector<Zdr>{{obj(ann), channelLine(793, "Ann", "work"), 5, 0}}));
}

// A slash line becomes ordinary talk in two ways: channels are off, or the letter is not a known
// channel. Just the first keeps colour 7; with channels on the line is sent in colour 0.
TEST_F(ChatTalk, WithoutChannelsASlashLineIsTalkAndKeepsItsColour) {
    GameRules.usechannel = 0;
    Chara* ann = player(1, "Ann", 20, 20);
    player(2, "Bob", 21, 20);
    say(ann, "/g hi", 7);
    EXPECT_EQ(zdr(2), (std::vector<Zdr>{{obj(ann), heardLine("Ann", "/g hi"), 7, 0}}));
    GameRules.usechannel = 1;
    clearSent();
    say(ann, "/x hi", 7);
    EXPECT_EQ(zdr(2), (std::vector<Zdr>{{obj(ann), heardLine("Ann", "/x hi"), 0, 0}}));
}

// ---- hearing and the players' handler -----------------------------------------------------------------

TEST_F(ChatTalk, WhoCanHearWhom) {
    Chara* sp = player(1, "Speaker", 20, 20);
    Chara* li = player(2, "Listener", 21, 20);
    Chara* guard = npc("Guard", 22, 20);
    struct Case {
        bool speakerBusy, listenerBusy, sameBattle, listenerImageZero, party, partyChat, sameParty, mic;
        int expected;
    };
    // Read each row as the eight flags in the order declared, then the answer. A busy listener or
    // speaker normally blocks hearing unless both are in the same battle. The microphone and a
    // listener with image number 0 override that, and image number 0 also gets past party chat,
    // which otherwise admits only the speaker's own party.
    const std::vector<Case> cases = {
        {false, false, false, false, false, false, false, false, 1},
        {false, true, false, false, false, false, false, false, 0},
        {false, true, false, false, false, false, false, true, 1},  // the microphone reaches everyone
        {true, false, false, false, false, false, false, false, 0},
        {true, false, false, true, false, false, false, false, 1},
        {true, true, true, false, false, false, false, false, 1},
        {true, true, false, false, false, false, false, false, 0},
        {true, true, false, true, false, false, false, false, 1},
        {false, false, false, false, true, true, true, false, 1},
        {false, false, false, false, true, true, false, false, 0},
        {false, false, false, true, true, true, false, false, 1},
        {false, true, false, false, true, false, false, false, 0},
        {true, false, false, false, true, false, false, false, 0},
        {true, true, true, false, true, false, false, false, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        sp->data[CHAR_BATTLEMODE] = c.speakerBusy ? 1 : 0;
        li->data[CHAR_BATTLEMODE] = c.listenerBusy ? 1 : 0;
        // The speaker stays in battle 1 and the listener moves between 1 and 2. The indexes differ
        // or match even when nobody is busy, so they may count just when both battle modes are
        // set.
        sp->data[CHAR_BATTLEINDEX] = 1;
        li->data[CHAR_BATTLEINDEX] = c.sameBattle ? 1 : 2;
        li->data[CHAR_BASEIMAGENUMBER] = c.listenerImageZero ? 0 : 100;
        sp->data[CHAR_PARTYMODE] = c.party ? CHAR_PARTY_LEADER : CHAR_PARTY_NONE;
        CHAR_getPlayerExt(sp)->party[0] = c.party ? sp : nullptr;
        // Membership is shown by the first place of the listener's party block, which points to
        // the leader; here that is the speaker.
        CHAR_getPlayerExt(li)->party[0] = c.sameParty ? sp : nullptr;
        if (c.partyChat)
            CHAR_onFlg(__FILE__, __LINE__, sp, CHAR_FLG_PARTYCHAT);
        else
            CHAR_offFlg(__FILE__, __LINE__, sp, CHAR_FLG_PARTYCHAT);
        EXPECT_EQ(CHAR_canHear(sp, li, c.mic ? 1 : 0), c.expected) << "case " << i;
    }
    // A non-player hears a speaker who is not busy; work flag 5 makes busy too.
    sp->data[CHAR_BATTLEMODE] = 0;
    EXPECT_EQ(CHAR_canHear(sp, guard, 0), 1);
    CHAR_setWorkFlg(__FILE__, __LINE__, sp, CHAR_WORKFLG_TRAVELLING, 1);
    EXPECT_EQ(CHAR_canHear(sp, guard, 0), 0);
    EXPECT_EQ(CHAR_canHear(nullptr, guard, 0), 0);
}

TEST_F(ChatTalk, ThePlayersHandlerEscapesAndCutsTheHeardLine) {
    Chara* ann = player(1, "Ann", 20, 20);
    Chara* bob = player(2, "Bob", 21, 20);
    // Calls the handler directly, so the text arrives unescaped. The bar becomes \z, the comma \c
    // and the backslash \y, and the name is put in front.
    CHAR_playerTalked(bob, ann, "a|b,c\\d", 6, 2);
    const std::vector<Zdr> got = zdr(2);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Zdr{obj(ann), "P|Ann: a\\zb\\cc\\yd", 6, 2}));
    clearSent();
    // 400 bars would need 800 bytes once escaped, but the sent text stays within 255. Ending in
    // 'z' proves that the cut fell after a complete pair and not after a lone backslash.
    CHAR_playerTalked(bob, ann, std::string(400, '|').c_str(), 0, 0);
    ASSERT_EQ(zdr(2).size(), 1u);
    EXPECT_LE(zdr(2)[0].text.size(), 255u);
    EXPECT_EQ(zdr(2)[0].text.back(), 'z');  // never cut inside an escape
    clearSent();
    // A listener who is leaving gets nothing, and neither does a null one.
    CHAR_getPlayerExt(bob)->leaving = 1;
    CHAR_playerTalked(bob, ann, "x", 0, 0);
    CHAR_playerTalked(nullptr, ann, "x", 0, 0);
    EXPECT_TRUE(zdr(2).empty());
}

// ---- party queries -------------------------------------------------------------------------------

TEST_F(ChatTalk, ThePartyQueriesReadTheLeadersBlock) {
    Chara* lead = player(1, "Lead", 20, 20);
    Chara* m1 = player(2, "One", 21, 20);
    Chara* m2 = player(3, "Two", 22, 20);
    Chara* alone = player(4, "Alone", 30, 30);
    makeParty(lead, {m1, m2});
    CharaPlayerExt* le = CHAR_getPlayerExt(lead);
    CharaPlayerExt* me = CHAR_getPlayerExt(m2);
    EXPECT_EQ(CHAR_getPartyLeader(le, CHAR_PARTY_LEADER), lead);
    EXPECT_EQ(CHAR_getPartyLeader(me, CHAR_PARTY_CLIENT), lead);
    EXPECT_EQ(CHAR_getPartyLeader(nullptr, CHAR_PARTY_CLIENT), nullptr);
    // Place 0 is the leader and the others follow in the order they joined. A member's own block
    // is not enough for this: the lookup goes through the leader, so the leader and any member get
    // the same answer for the same place.
    EXPECT_EQ(CHAR_getPartyMember(le, CHAR_PARTY_LEADER, 2), m2);
    EXPECT_EQ(CHAR_getPartyMember(me, CHAR_PARTY_CLIENT, 1), m1);
    EXPECT_EQ(CHAR_getPartyMember(me, CHAR_PARTY_CLIENT, 0), lead);
    // Place 3 is within the block but empty, while 5 and -1 lie outside it; all three give null,
    // so a caller can loop without knowing the size of the party.
    EXPECT_EQ(CHAR_getPartyMember(me, CHAR_PARTY_CLIENT, 3), nullptr);
    EXPECT_EQ(CHAR_getPartyMember(me, CHAR_PARTY_CLIENT, 5), nullptr);
    EXPECT_EQ(CHAR_getPartyMember(me, CHAR_PARTY_CLIENT, -1), nullptr);
    EXPECT_EQ(CHAR_getPartyMember(CHAR_getPlayerExt(alone), CHAR_PARTY_NONE, 0), nullptr);
    EXPECT_EQ(CHAR_getPartyNum(lead), 3);
    EXPECT_EQ(CHAR_getPartyNum(m1), 3);
    // A player without a party counts as one.
    EXPECT_EQ(CHAR_getPartyNum(alone), 1);
    Chara* m3 = player(5, "Three", 23, 20);
    Chara* m4 = player(6, "Four", 24, 20);
    makeParty(lead, {m1, m2, m3, m4});
    // Five characters in the party give -1, the same value as a member whose leader is gone, so
    // callers must not use the result as a count without checking it.
    EXPECT_EQ(CHAR_getPartyNum(lead), -1);
    // A member whose leader is gone.
    lead->data[CHAR_USE] = 0;
    // The member still holds the pointer to the leader, so the lookup has to check that the
    // leader's record is in use and not just that the pointer is set.
    EXPECT_EQ(CHAR_getPartyNum(m1), -1);
    EXPECT_EQ(CHAR_getPartyLeader(me, CHAR_PARTY_CLIENT), nullptr);
    lead->data[CHAR_USE] = 1;
}

// ---- login channels ------------------------------------------------------------------------------

TEST_F(ChatTalk, LoginJoinsTheNewbieAndTheJobGroupChannel) {
    struct Case {
        int level, lineage, group;
        bool newbie;
    };
    // Level 14 still joins the newbie channel and 15 does not. The lineage picks the job group but
    // not in rising order: 100 gives group 3 and 130 gives group 2. Group 6 is stored on the
    // character, yet it brings neither a place in the table nor a message, and 199 belongs to no
    // group.
    const std::vector<Case> cases = {
        {5, 10, 1, true},    {15, 130, 2, false},  {20, 100, 3, false}, {1, 250, 4, true},
        {30, 440, 5, false}, {30, 1010, 6, false}, {30, 0, 0, false},   {14, 199, 0, true},
    };
    for (const Case& c : cases) {
        // Emptying the tables each round puts the new member in place 0, which the checks below
        // rely on.
        CHAT_initChannelTables();
        clearSent();
        Chara* ann = player(1, "Ann", 20, 20);
        ann->data[CHAR_LV] = c.level;
        ann->data[CHAR_JOBANCESTRY] = c.lineage;
        CHAT_joinLoginChannels(ann, 1);
        EXPECT_EQ(ann->data[CHAR_JOBCHANNEL], c.group) << c.lineage;
        EXPECT_EQ(ann->data[CHAR_NEWBIE], c.newbie ? 1 : 0) << c.level;
        std::vector<std::string> expected;
        if (c.newbie) expected.push_back(TRANSLATE_getText(801));
        if (c.group >= 1 && c.group <= 5) expected.push_back(TRANSLATE_getText(800));
        EXPECT_EQ(systemMessages(1), expected) << c.lineage;
        const bool listed = c.group >= 1 && c.group <= 5;
        // Testing listed first keeps group 0 from reading row -1 of the table.
        EXPECT_EQ(listed && CHAT_jobChannel[c.group - 1][0] == 1, listed) << c.lineage;
        EXPECT_EQ(CHAT_newbieChannel[0] == 1, c.newbie);
        CHAT_leaveChannels(1);
        // The rows lie one after another in memory, so one count over 6 * 200 places covers all
        // the job channels and shows that no trace of connection 1 is left.
        EXPECT_EQ(std::count(&CHAT_jobChannel[0][0], &CHAT_jobChannel[0][0] + 6 * 200, 1), 0);
        EXPECT_EQ(std::count(CHAT_newbieChannel, CHAT_newbieChannel + 500, 1), 0);
        CHAR_deleteChara(ann);
    }
}

// Joining twice takes one place but sends the message both times. Groups 6 and 0 and a full row
// are refused without a message.
TEST_F(ChatTalk, AJobChannelHoldsAConnectionOnceAndNeverWhenFull) {
    player(1, "Ann", 20, 20);
    CHAR_addLoginWait(1, 2);
    CHAR_addLoginWait(1, 2);
    EXPECT_EQ(std::count(CHAT_jobChannel[1], CHAT_jobChannel[1] + 200, 1), 1);
    EXPECT_EQ(systemMessages(1).size(), 2u);
    clearSent();
    CHAR_addLoginWait(1, 6);
    CHAR_addLoginWait(1, 0);
    // Fills all 200 places of group 3. Connection 7 is not in use here, but joining does not free
    // stale places; that happens when someone speaks on the channel.
    std::fill(CHAT_jobChannel[2], CHAT_jobChannel[2] + 200, 7);
    CHAR_addLoginWait(1, 3);
    EXPECT_TRUE(systemMessages(1).empty());
    EXPECT_EQ(std::count(CHAT_jobChannel[2], CHAT_jobChannel[2] + 200, 1), 0);
}

// At login 2 and level 29 both notices are sent, event 200 is cleared and event 250 is set in its
// place. At login 3 and level 30 nothing is sent and both events stay as they were.
TEST_F(ChatTalk, TheFirstLoginsHearTheNewbieNoticesAndTheEventEnds) {
    Chara* ann = player(1, "Ann", 20, 20);
    ann->data[CHAR_LOGINCOUNT] = 2;
    ann->data[CHAR_LV] = 29;
    NPC_setEndEvent(ann, 200);
    CHAR_loginNewbieEvent(ann);
    EXPECT_EQ(systemMessages(1), (std::vector<std::string>{TRANSLATE_getText(465), TRANSLATE_getText(466)}));
    EXPECT_EQ(NPC_getEndEvent(ann, 200), 0);
    EXPECT_EQ(NPC_getEndEvent(ann, 250), 1);
    clearSent();
    ann->data[CHAR_LOGINCOUNT] = 3;
    ann->data[CHAR_LV] = 30;
    // Puts the events back to their state before the first call, so the second call starts from
    // the same point.
    NPC_clearEndEvent(ann, 250);
    NPC_setEndEvent(ann, 200);
    CHAR_loginNewbieEvent(ann);
    EXPECT_TRUE(systemMessages(1).empty());
    EXPECT_EQ(NPC_getEndEvent(ann, 200), 1);
    EXPECT_EQ(NPC_getEndEvent(ann, 250), 0);
}

// ---- the packet log -----------------------------------------------------------------------------------

TEST_F(ChatTalk, ThePacketLogWritesAChatLineWithoutThePassword) {
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "s3cret");
    // Builds the packet text with the network codec's own escaping, not the field escaping used by
    // escaped(), because the mask works on the packet as it is sent.
    auto line = [](const std::string& text) {
        std::vector<char> esc(text.size() * 2 + 8);
        kwelproto_escapeTo(text.c_str(), esc.data(), esc.size());
        return "uSr 1 2 " + std::string(esc.data()) + " 3 1 0";
    };
    struct Case {
        std::string text, logged;
    };
    const std::vector<Case> cases = {
        {"P|[s3cret debug on]", "P|[debug on]"},
        {"P|[s3cret]", "P|["},
        {"P|hello s3cret", "P|hello s3cret"},
        {"P|[other debug]", "P|[other debug]"},
    };
    for (const Case& c : cases) {
        char out[1024];
        // The expected text is built by the same helper, so the mask must escape the shortened
        // line again and leave the numbers around it unchanged.
        kwelproto_maskForLog(line(c.text).c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), line(c.logged)) << c.text;
    }
    char out[64];
    // A packet that stops after its name has no chat text to mask and must be copied through as it
    // is.
    kwelproto_maskForLog("uSr", out, sizeof out);
    EXPECT_STREQ(out, "uSr");
}

}  // namespace
