// Event NPCs made by the real generation run their scripts through a recording command dispatcher: the
// block that applies to the talker, where a window answer resumes, the answers that are dropped, and the
// NPC's phases of the game day.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "npc/npc_event.h"
#include "npc/npc_services.h"
#include "support/queued_random.h"
#include "test_char_fixture.h"
#include "test_npc_fixture.h"

namespace {

using testenv::gbk;

// Directions run from 0 to 7 and y grows southwards: a player at y 22 with kNorth looks at an NPC
// at y 20. A rule may also carry a direction of 8 or more, which stands for the direction modulo 8
// plus the any-side flag.
constexpr int kNorth = 0, kEast = 2, kSouth = 4;
// NowTime of a game-time phase second r.
constexpr int32_t kPhaseEpoch = 988284391;

// What the recording dispatcher ran: "<talker name>:<line>".
std::vector<std::string> g_ran;

// "win<buttons>" opens a window as the window commands do, "stop" fails; every other line goes on.
int recordLine(Chara* talker, Chara*, char* line, const char*, FILE*, char*) {
    // The line is recorded before its result is decided, so a line that fails or opens a window
    // shows up in g_ran as well; the tests expect "Ann:stop" and "Ann:win4" for that reason.
    g_ran.push_back(std::string(CHAR_getChar(talker, CHAR_NAME)) + ":" + line);
    // The digits after "win" become the offered buttons, so "win61" stores 61. EventScriptLinePos
    // is saved as the place from which a later answer resumes, and the 0 returned ends the block
    // at this line.
    if (std::strncmp(line, "win", 3) == 0) {
        talker->data[CHAR_WINDOWBUFFER1] = EventScriptLinePos;
        talker->data[CHAR_WINDOWBUFFER3] = std::atoi(line + 3);
        return 0;
    }
    if (std::strncmp(line, "endwin", 6) == 0) {
        talker->data[CHAR_WINDOWBUFFER1] = -1;
        talker->data[CHAR_WINDOWBUFFER3] = NPC_BUTTON_OK;
        return 0;
    }
    return std::strcmp(line, "stop") == 0 ? 0 : 1;
}

// Fixture that puts an Event NPC on the map through the rule table and drives it from outside:
// makeEvent generates the NPC, talk fires its talked callback, reply hands in a window answer, and
// ran collects what the recording dispatcher saw meanwhile. The resume position and the offered
// buttons live on the talker, so a reply depends on the talk before it.
class EventRun : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        // The character and object arrays are ended before they are set up again, so that every
        // test starts with empty arrays of the sizes given here.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(8, 4, 16), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        TRANSLATE_load("/nonexistent/msg.yml");
        std::filesystem::create_directories(cwd.path() + "/data/npc");
        // The runner is a process-wide hook. It is installed for each test and taken out in
        // TearDown, so later tests do not record into g_ran.
        NPC_setEventCommandRunner(recordLine);
        g_ran.clear();
        savedNow = NowTime;
        // Second 3000 lies between 2100 and 4800, the stretch that phase bit 2 covers in the phase
        // test below. A test about other phases must set NowTime before it calls makeEvent,
        // because the generation already looks at the time.
        NowTime.sec = kPhaseEpoch + 3000;  // day
        // NpcCreateTable points into this vector. With room for 16 entries a push_back leaves the
        // earlier ones in place; the test with the most NPCs makes eight.
        table.reserve(16);
    }
    void TearDown() override {
        NPC_setEventCommandRunner(nullptr);
        NowTime = savedNow;
        // The pointer leads into table, which is destroyed with the fixture, so it is cleared
        // while the vector still exists.
        NpcCreateTable = nullptr;
        NpcCreateNum = 0;
        chartest::CharFixture::TearDown();
    }
    // The default name is the same as in makeEvent, so both work on one file when no name is
    // given. A test may overwrite the file after the NPC exists: the next talk or reply runs the
    // new text.
    void script(const std::string& content, const char* name = "s.txt") {
        testenv::writeFile(cwd.path() + "/data/npc/" + name, content);
    }
    // Appends a one-cell rule, generates it and returns the NPC found on that cell, or null when
    // the generation made none. Callers give each NPC a cell of its own, since the lookup goes by
    // floor and position.
    Chara* makeEvent(int x, int y, int dir, const char* arg = "s.txt", int phases = 0) {
        args.emplace_back(arg);
        NpcCreateEntry e = npctest::oneCellRule(NPC_findTypeByName("Event"), "elder", kFloorA, x, y, dir,
                                                100300, args.back().data());
        e.phases = phases;
        e.loopIntervalMs = 1000;
        table.push_back(e);
        NpcCreateTable = table.data();
        NpcCreateNum = static_cast<int>(table.size());
        // Nothing is queued, so a draw answered by this source gives the fallback 0 and the
        // generation does not vary from run to run.
        QueuedRandom cell;
        cell.setFallback(0);
        // Only the entry just appended is generated; going through the whole table again would
        // make the earlier NPCs a second time.
        const int made = NPC_generateFromCreate(NpcCreateNum - 1);
        clearSent();
        return made ? npctest::npcOn(kFloorA, x, y) : nullptr;
    }
    Chara* facing(int fd, const char* name, int x, int y, int dir) {
        Chara* c = player(fd, name, x, y);
        c->data[CHAR_DIR] = dir;
        return c;
    }
    // Goes through the callback stored on the NPC instead of naming the function, so a test also
    // fails when the generation did not install it.
    static void talk(Chara* npc, Chara* talker) {
        CHAR_getCallback<NpcTalkedFunc>(npc, CHAR_TALKEDFUNC_PTR)(npc, talker, "", 0, 0);
    }
    // The button comes before the window number here, the other way round from
    // NPC_EventWindowTalked, so that most callers can leave the number at its default.
    static void reply(Chara* npc, Chara* player, int button, int seqNo = EVENT_WINDOW_NUMBER) {
        NPC_EventWindowTalked(npc, player, seqNo, button, "");
    }
    // What the dispatcher ran, and what was printed, during f.
    template <typename F>
    std::vector<std::string> ran(F&& f, std::string* printed = nullptr) {
        // The record is emptied first and returned as a copy, so each result holds the lines of
        // this one call, and a test can discard the opening talk and compare the answer alone.
        g_ran.clear();
        const std::string out = maptest::captured(f);
        if (printed) *printed = out;
        return g_ran;
    }
    // Output may carry a text as UTF-8 or as GBK, and either form counts. For plain ASCII such as
    // "error:" the two are the same bytes.
    static bool printedMsg(const std::string& out, const std::string& utf8) {
        return out.find(utf8) != std::string::npos || out.find(gbk(utf8)) != std::string::npos;
    }

    testenv::InTempDir cwd;
    std::vector<NpcCreateEntry> table;
    // A deque keeps its existing strings in place when another is appended. The rules hold raw
    // pointers from data(), and in a vector a short string stored inside its own object would move
    // on growth and leave such a pointer dangling.
    std::deque<std::string> args;
    ServerTime savedNow{};
};

using Lines = std::vector<std::string>;

// One NPC and one player serve all the cases while the script file changes under them. For "block
// localcount 0 >= 2", a counter of 0 fails the test and the second block runs b; a counter of 2
// passes it and a runs, after which the second block is left alone although it would hold too.
TEST_F(EventRun, TheFirstBlockThatHoldsRunsUpToTheNextBlockOrSection) {
    struct Case {
        const char* what;
        const char* script;
        int counter0;
        Lines ran;
        const char* printed;  // a catalogue text the run prints, or null
    };
    // The expected lines have no leading blank: " a" in the file reaches the dispatcher as "a".
    const std::vector<Case> cases = {
        {"two blocks hold: only the first", "block\n a\n b\nblock\n c\n", 0, {"Ann:a", "Ann:b"}, nullptr},
        {"a failing block is passed over", "block localcount 0 >= 2\n a\nblock\n b\n", 0, {"Ann:b"}, nullptr},
        {"the counter chooses the first", "block localcount 0 >= 2\n a\nblock\n b\n", 2, {"Ann:a"}, nullptr},
        {"a broken block line is reported and passed over",
         "block level = 10\n a\nblock\n b\n",
         0,
         {"Ann:b"},
         "s.txt:1 error:block指令格式错误"},
        {"no block holds: nothing, silently", "block localcount 0 >= 5\n a\n", 0, {}, nullptr},
        {"lines before the first block never run", " a\nblock\n b\n", 0, {"Ann:b"}, nullptr},
        {"a window section ends the block", "block\n a\nwindowok\n b\n", 0, {"Ann:a"}, nullptr},
        {"a failing command stops the block", "block\n stop\n a\n", 0, {"Ann:stop"}, nullptr},
        {"a window ends the run", "block\n win4\n a\nwindowok\n b\n", 0, {"Ann:win4"}, nullptr},
        {"an empty file", "", 0, {}, nullptr},
    };
    Chara* npc = makeEvent(20, 20, kSouth);
    ASSERT_NE(npc, nullptr);
    Chara* ann = facing(1, "Ann", 20, 22, kNorth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script(c.script);
        // The counter is written for every case because Ann is kept from one to the next, and a 2
        // left over would turn a failing block into one that holds.
        NPC_setLocalCounter(ann, 0, c.counter0);
        std::string out;
        EXPECT_EQ(ran([&] { talk(npc, ann); }, &out), c.ran);
        if (c.printed) {
            EXPECT_TRUE(printedMsg(out, c.printed)) << out;
        }
        // The talk target is set even when no block runs or the file is empty. The answer handling
        // compares it with the NPC later.
        EXPECT_EQ(ann->data[CHAR_TALKTARGET], npc->data[CHAR_INDEX]);
    }
}

// The NPC is generated although its script does not exist; the missing file comes to light at the
// first talk, with its path in the message.
TEST_F(EventRun, AMissingScriptIsReportedAndNothingRuns) {
    Chara* npc = makeEvent(20, 20, kSouth, "gone.txt");
    ASSERT_NE(npc, nullptr);
    Chara* ann = facing(1, "Ann", 20, 22, kNorth);
    std::string out;
    EXPECT_TRUE(ran([&] { talk(npc, ann); }, &out).empty());
    EXPECT_TRUE(printedMsg(out, "\nerror:Event设置文件打开失败(data/npc/gone.txt)\n")) << out;
}

TEST_F(EventRun, AWindowAnswerResumesWhereItsButtonSays) {
    // Significant lines: 1 block, 2 a, 3 win, 4 b, 5 windowok, 6 ok1, 7 windowok, 8 ok2, 9 windowyes,
    // 10 yes, 11 block, 12 c.
    const char* kScript =
        "block\n a\n win61\n b\n"
        "windowok localcount 1 >= 1\n ok1\n"
        "windowok\n ok2\n"
        "windowyes\n yes\n"
        "block\n c\n";
    struct Case {
        const char* what;
        const char* script;
        int button;
        int counter1;
        Lines ran;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"NEXT: the line after the window", kScript, NPC_BUTTON_NEXT, 0, {"Ann:b"}, nullptr},
        {"PREV: the line before it", kScript, NPC_BUTTON_PREV, 0, {"Ann:a", "Ann:win61"}, nullptr},
        {"OK: the first window section that holds", kScript, NPC_BUTTON_OK, 0, {"Ann:ok2"}, nullptr},
        {"OK: the first, when it holds", kScript, NPC_BUTTON_OK, 1, {"Ann:ok1"}, nullptr},
        {"YES: the yes section", kScript, NPC_BUTTON_YES, 0, {"Ann:yes"}, nullptr},
        {"NO: no section before the next block", kScript, NPC_BUTTON_NO, 0, {}, "error:找不到符合的标签"},
        {"NO: no section before the end", "block\n win8\n", NPC_BUTTON_NO, 0, {}, "error:找不到符合的标签"},
        {"NEXT on the block's last line", "block\n win32\nblock\n c\n", NPC_BUTTON_NEXT, 0, {}, nullptr},
        // The window stands on the second line: one before it is none, and the block is chosen anew.
        {"PREV at the top", "block\n win16\n", NPC_BUTTON_PREV, 0, {"Ann:win16"}, nullptr},
    };
    Chara* npc = makeEvent(20, 20, kSouth);
    ASSERT_NE(npc, nullptr);
    Chara* ann = facing(1, "Ann", 20, 22, kNorth);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script(c.script);
        NPC_setLocalCounter(ann, 1, c.counter1);
        ran([&] { talk(npc, ann); });
        // Read before the answer, because the PREV cases run the window line again and overwrite
        // this field. The check at the end of the loop proves that the talk did reach a window.
        const int line = ann->data[CHAR_WINDOWBUFFER1];
        // Replaces the number taken from the script's win line, so the test for offered buttons
        // cannot drop the answer and the outcome depends on the resume position alone.
        ann->data[CHAR_WINDOWBUFFER3] = c.button;  // the window offers the button
        std::string out;
        EXPECT_EQ(ran([&] { reply(npc, ann, c.button); }, &out), c.ran);
        if (c.printed)
            EXPECT_TRUE(printedMsg(out, c.printed)) << out;
        else
            EXPECT_FALSE(printedMsg(out, "error:")) << out;
        EXPECT_GT(line, 0);
    }
}

TEST_F(EventRun, AScriptEditedBetweenWindowAndAnswerResumesAtTheCountedLineOfTheNewFile) {
    Chara* npc = makeEvent(20, 20, kSouth);
    ASSERT_NE(npc, nullptr);
    Chara* ann = facing(1, "Ann", 20, 22, kNorth);
    script("block\n win4\nwindowyes\n old\n");
    ran([&] { talk(npc, ann); });
    ASSERT_EQ(ann->data[CHAR_WINDOWBUFFER1], 2);
    // Two lines more in front: the answer resumes after line 2 of the new file and finds its section.
    script("block\n x\n y\n win4\nwindowyes\n new\n");
    EXPECT_EQ(ran([&] { reply(npc, ann, NPC_BUTTON_YES); }), Lines{"Ann:new"});
    // A file shorter than the position: nothing runs, nothing breaks.
    script("block\n");
    std::string out;
    EXPECT_TRUE(ran([&] { reply(npc, ann, NPC_BUTTON_YES); }, &out).empty());
    script("");
    EXPECT_TRUE(ran([&] { reply(npc, ann, NPC_BUTTON_YES); }).empty());
}

TEST_F(EventRun, AnswersThatDoNotBelongToTheOpenWindowAreDropped) {
    // The script has a section for yes, no and ok, so when an answer runs nothing the cause is
    // that it was dropped, not that its label was missing.
    script("block\n win12\nwindowyes\n yes\nwindowno\n no\nwindowok\n ok\n");
    Chara* npc = makeEvent(20, 20, kSouth);
    ASSERT_NE(npc, nullptr);
    Chara* other = makeEvent(30, 20, kSouth);
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* what;
        // Runs between the talk and the answer and changes one thing about the player or the NPC,
        // so each case differs from the accepted answer in a single respect.
        void (*prepare)(Chara* npc, Chara* other, Chara* ann);
        int button;
        int seqNo;
        Lines ran;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"the answer itself",
         [](Chara*, Chara*, Chara*) {},
         NPC_BUTTON_YES,
         EVENT_WINDOW_NUMBER,
         {"Ann:yes"},
         nullptr},
        {"OK on a YES/NO window",
         [](Chara*, Chara*, Chara*) {},
         NPC_BUTTON_OK,
         EVENT_WINDOW_NUMBER,
         {},
         nullptr},
        {"CANCEL", [](Chara*, Chara*, Chara*) {}, NPC_BUTTON_CLOSE, EVENT_WINDOW_NUMBER, {}, nullptr},
        {"two buttons at once",
         [](Chara*, Chara*, Chara*) {},
         NPC_BUTTON_YESNO,
         EVENT_WINDOW_NUMBER,
         {},
         nullptr},
        {"another window number", [](Chara*, Chara*, Chara*) {}, NPC_BUTTON_YES, 327, {}, nullptr},
        {"a window that cannot be resumed",
         [](Chara*, Chara*, Chara* a) { a->data[CHAR_WINDOWBUFFER1] = -1; },
         NPC_BUTTON_YES,
         EVENT_WINDOW_NUMBER,
         {},
         nullptr},
        {"three cells away",
         [](Chara*, Chara*, Chara* a) { a->data[CHAR_Y] = 23; },
         NPC_BUTTON_YES,
         EVENT_WINDOW_NUMBER,
         {},
         nullptr},
        {"beside it, facing away",
         [](Chara*, Chara*, Chara* a) {
             // Ann now stands at 21,22 and looks away from the NPC at 20,20, yet the answer runs:
             // distance is tested again for an answer, facing is not. The case before it, at y 23,
             // is three cells off and is dropped.
             a->data[CHAR_X] = 21;
             a->data[CHAR_DIR] = kEast;
         },
         NPC_BUTTON_YES,
         EVENT_WINDOW_NUMBER,
         {"Ann:yes"},
         nullptr},
        {"the NPC is hidden",
         [](Chara* n, Chara*, Chara*) { n->data[CHAR_NPC_SHOWN] = 0; },
         NPC_BUTTON_YES,
         EVENT_WINDOW_NUMBER,
         {},
         nullptr},
        {"after talking to another NPC",
         [](Chara*, Chara* o, Chara* a) { a->data[CHAR_TALKTARGET] = o->data[CHAR_INDEX]; },
         NPC_BUTTON_YES,
         EVENT_WINDOW_NUMBER,
         {},
         "npc/npc_event.c:"},
        {"a copy of another player's window, once",
         [](Chara*, Chara*, Chara* a) { a->data[CHAR_WINDOWMARKS] = EVENT_WINDOWMARK_COPY; },
         NPC_BUTTON_YES,
         EVENT_WINDOW_NUMBER,
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The player is made anew for each case, so marks, position and talk target changed by
        // prepare do not reach the next one.
        Chara* ann = facing(1, "Ann", 20, 22, kNorth);
        ran([&] { talk(npc, ann); });
        ASSERT_EQ(ann->data[CHAR_WINDOWBUFFER3], 12);
        c.prepare(npc, other, ann);
        std::string out;
        EXPECT_EQ(ran([&] { reply(npc, ann, c.button, c.seqNo); }, &out), c.ran);
        if (c.printed) {
            // Of the dropped answers, the one with a foreign talk target is the one reported, with
            // the account and the character's name; the others must leave no such line.
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
            EXPECT_NE(out.find(" Talker cheat! acc_Ann Ann "), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("cheat"), std::string::npos) << out;
        }
        if (std::strcmp(c.what, "a copy of another player's window, once") == 0) {
            // The first answer to a copied window is used up in clearing the mark and runs
            // nothing. The window's position and buttons survive it, so the same answer sent again
            // runs the yes section.
            EXPECT_EQ(ann->data[CHAR_WINDOWMARKS], 0);
            EXPECT_EQ(ran([&] { reply(npc, ann, c.button, c.seqNo); }), Lines{"Ann:yes"});
        }
        // The NPC is shared by the cases, so the one that hides it must be undone, or the talks
        // after it would open no window. Connection slot 1 is freed for the next Ann as well.
        npc->data[CHAR_NPC_SHOWN] = 1;
        CHAR_deleteChara(ann);
        ConnectTable[1].use = 0;
    }
}

TEST_F(EventRun, ThePartyCopiesCloseWhenTheOwnerAnswers) {
    script("block\n win4\nwindowyes\n yes\n");
    Chara* npc = makeEvent(20, 20, kSouth);
    ASSERT_NE(npc, nullptr);
    Chara* ann = facing(1, "Ann", 20, 22, kNorth);
    Chara* bob = facing(2, "Bob", 21, 22, kNorth);
    makeParty(ann, {bob});
    ran([&] { talk(npc, ann); });
    // The recording dispatcher opens a window for the talker alone, so the marks of a party window
    // are set by hand: the owner gets the party mark and the member the copy mark.
    ann->data[CHAR_WINDOWMARKS] = EVENT_WINDOWMARK_PARTY;
    bob->data[CHAR_WINDOWMARKS] = EVENT_WINDOWMARK_COPY;
    clearSent();
    EXPECT_EQ(ran([&] { reply(npc, ann, NPC_BUTTON_YES); }), Lines{"Ann:yes"});
    EXPECT_EQ(ann->data[CHAR_WINDOWMARKS], 0);
    EXPECT_EQ(bob->data[CHAR_WINDOWMARKS], 0);
    // The sent packets were cleared just before the answer, so the single BZ counted for Bob comes
    // from it. Ann gets none, because her own answer has already closed her window.
    const std::vector<std::string> bz = named(2, "BZ");
    ASSERT_EQ(bz.size(), 1u);
    EXPECT_NE(bz[0].find("party"), std::string::npos) << bz[0];
    EXPECT_TRUE(named(1, "BZ").empty());
}

TEST_F(EventRun, PartyCopiesCloseAlsoWhenAConnectionIsMissing) {
    script("block\n win4\nwindowyes\n yes\n");
    Chara* npc = makeEvent(20, 20, kSouth);
    ASSERT_NE(npc, nullptr);
    struct Case {
        const char* what;
        bool ownerConnected;
        bool memberConnected;
        const char* printed;  // or null
    };
    const std::vector<Case> cases = {
        {"the owner has no connection: reported, the answer still runs", false, true,
         "\ndf error : df = -1\n"},
        {"a member without a connection loses its mark, gets no close", true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Chara* ann = facing(1, "Ann", 20, 22, kNorth);
        Chara* bob = facing(2, "Bob", 21, 22, kNorth);
        makeParty(ann, {bob});
        ran([&] { talk(npc, ann); });
        ann->data[CHAR_WINDOWMARKS] = EVENT_WINDOWMARK_PARTY;
        bob->data[CHAR_WINDOWMARKS] = EVENT_WINDOWMARK_COPY;
        // Connections are cut after the talk, so the missing one is met by the answer and not by
        // the opening of the window.
        if (!c.ownerConnected) ann->data[CHAR_FD] = -1;
        if (!c.memberConnected) bob->data[CHAR_FD] = -1;
        clearSent();
        std::string out;
        EXPECT_EQ(ran([&] { reply(npc, ann, NPC_BUTTON_YES); }, &out), Lines{"Ann:yes"});
        if (c.printed) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        } else {
            EXPECT_EQ(out.find("df error"), std::string::npos) << out;
        }
        EXPECT_EQ(ann->data[CHAR_WINDOWMARKS], 0);
        // Without the owner's connection no close goes round, and the member's mark stays.
        EXPECT_EQ(bob->data[CHAR_WINDOWMARKS], c.ownerConnected ? 0 : EVENT_WINDOWMARK_COPY);
        // Bob's connection gets no close in either case, for different reasons: without the
        // owner's connection the round is not made, and without his own there is nowhere to send
        // it. His mark tells the two apart.
        EXPECT_TRUE(named(2, "BZ").empty());
        CHAR_deleteChara(bob);
        CHAR_deleteChara(ann);
        // The slots are freed by their fixed numbers, since CHAR_FD may hold -1 by now and no
        // longer leads to them.
        ConnectTable[1].use = 0;
        ConnectTable[2].use = 0;
    }
}

// At one cell the NPC's own direction does not matter; at two cells it must look at the talker
// unless it has the any-side flag; three cells are too far in every case. The flag does not spare
// the talker from facing the NPC.
TEST_F(EventRun, ATalkerReachesTheNpcFromInFrontOrFromAnySide) {
    script("block\n a\n");
    struct Case {
        const char* what;
        int npcDir;  // as written in the NPC file
        int x, y, dir;
        bool runs;
    };
    const std::vector<Case> cases = {
        {"face to face at two cells", kSouth, 20, 22, kNorth, true},
        {"face to face at one cell", kSouth, 20, 21, kNorth, true},
        {"two cells in front, the NPC facing away", kNorth, 20, 22, kNorth, false},
        {"one cell in front, the NPC facing away", kNorth, 20, 21, kNorth, true},
        {"three cells, face to face", kSouth, 20, 23, kNorth, false},
        {"any side: two cells in front, the NPC facing away", kNorth + 8, 20, 22, kNorth, true},
        {"any side: three cells", kNorth + 8, 20, 23, kNorth, false},
        {"any side: not facing it", kNorth + 8, 20, 22, kSouth, false},
    };
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new NPC six cells further on, out of reach of the earlier ones, which
        // stay on the map. The case's x is written for an NPC at x 20 and shifted: with the first
        // NPC at 6, an x of 20 puts Ann at 6.
        x += 6;
        Chara* npc = makeEvent(x, 20, c.npcDir);
        ASSERT_NE(npc, nullptr);
        // A written direction of 8 (kNorth + 8) is stored as direction 0 with the any-side flag
        // set to 1.
        EXPECT_EQ(npc->data[CHAR_DIR], c.npcDir % 8);
        EXPECT_EQ(npc->data[CHAR_NPC_ANYSIDE], c.npcDir >= 8 ? 1 : 0);
        EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_EVENT);
        Chara* ann = facing(1, "Ann", x + c.x - 20, c.y, c.dir);
        EXPECT_EQ(ran([&] { talk(npc, ann); }), c.runs ? Lines{"Ann:a"} : Lines{});
        CHAR_deleteChara(ann);
        ConnectTable[1].use = 0;
    }
}

TEST_F(EventRun, AnNpcLimitedToPhasesHidesAndReappearsWithItsImage) {
    script("block\n a\n");
    struct Step {
        int r;
        bool shown;
    };
    struct Case {
        int phases;
        std::vector<Step> steps;  // the first is the generation
    };
    // The limits lie at 1200, 2100, 4800 and 5700. Bit 1 covers 1200 to 2099, bit 2 covers 2100 to
    // 4799, bit 4 covers 4800 to 5699, and bit 8 covers the rest across the end of the day, tried
    // at 6000, 100 and 1199. So 5, which is 1 and 4, is shown at 1200, hidden at 2100 and shown
    // again at 4800. Neither 0 nor 16 has one of the four bits, and such an NPC is shown.
    const std::vector<Case> cases = {
        {2, {{1500, false}, {2099, false}, {2100, true}, {4799, true}, {4800, false}}},
        {8, {{100, true}, {1199, true}, {1200, false}, {6000, true}}},
        {5, {{1200, true}, {2100, false}, {4800, true}, {5700, false}}},
        {0, {{1500, true}, {3000, true}}},
        {15, {{100, true}, {6000, true}}},
        {16, {{100, true}}},
    };
    int x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phases);
        x += 4;
        // The time is set before the NPC is made, since the first step checks what the generation
        // itself decides; NPC_EventLoop runs from the second step on.
        NowTime.sec = kPhaseEpoch + c.steps[0].r;
        Chara* npc = makeEvent(x, 20, kSouth, "s.txt", c.phases);
        ASSERT_NE(npc, nullptr);
        Chara* ann = facing(1, "Ann", x, 22, kNorth);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(s.r);
            NowTime.sec = kPhaseEpoch + s.r;
            // The 7 is a marker. The loop must reset it to 0 when the NPC goes from hidden to
            // shown and leave it alone otherwise: with phases 2 it becomes 0 at 2100 and is still
            // 7 at 4799.
            npc->data[CHAR_NPC_VISITOR] = 7;
            const bool wasShown = npc->data[CHAR_NPC_SHOWN] != 0;
            if (i > 0) NPC_EventLoop(npc);
            EXPECT_EQ(npc->data[CHAR_NPC_SHOWN], s.shown ? 1 : 0);
            // Hiding sets both image numbers to 0, and reappearing must bring back the 100300 of
            // the rule in both of them.
            EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], s.shown ? 100300 : 0);
            EXPECT_EQ(npc->data[CHAR_BASEBASEIMAGENUMBER], s.shown ? 100300 : 0);
            if (i > 0) {
                EXPECT_EQ(npc->data[CHAR_NPC_VISITOR], s.shown && !wasShown ? 0 : 7);
            }
            EXPECT_EQ(ran([&] { talk(npc, ann); }), s.shown ? Lines{"Ann:a"} : Lines{});
        }
        CHAR_deleteChara(ann);
        ConnectTable[1].use = 0;
    }
}

TEST_F(EventRun, AnItemsScriptRunsWithThePlayerAsNpcAndTalker) {
    script("block\n a\n win4\nwindowyes\n yes\n", "item.txt");
    Chara* ann = facing(1, "Ann", 20, 22, kNorth);
    // Position 0 with no section starts the script from its first block that holds. The second
    // call passes the position left by win4 and asks for the yes section, as an answer to the
    // window would.
    EXPECT_EQ(ran([&] { NPC_EventWindowReply(ann, "item.txt", "", 0, EVENT_SECTION_NONE); }),
              (Lines{"Ann:a", "Ann:win4"}));
    EXPECT_EQ(ran([&] {
                  NPC_EventWindowReply(ann, "item.txt", "", ann->data[CHAR_WINDOWBUFFER1], EVENT_SECTION_YES);
              }),
              Lines{"Ann:yes"});
    EXPECT_TRUE(ran([&] { NPC_EventWindowReply(ann, nullptr, "", 0, EVENT_SECTION_NONE); }).empty());
    std::string out;
    EXPECT_TRUE(
        ran([&] { NPC_EventWindowReply(ann, "../item.txt", "", 0, EVENT_SECTION_NONE); }, &out).empty());
    EXPECT_TRUE(printedMsg(out, "error:Event设置文件打开失败")) << out;
    // The five answers of the item's table: with no item in the window's slot, nothing runs.
    ann->data[CHAR_WINDOWBUFFER2] = 0;
    for (const NpcWindowHandlerEntry& row : EventItemWindowHandlerTable) {
        EXPECT_EQ(row.seqNo, static_cast<uint32_t>(EVENT_WINDOW_NUMBER));
        EXPECT_TRUE(ran([&] {
                        row.handler(ann, ann, EVENT_WINDOW_NUMBER, static_cast<int>(row.button), "");
                    }).empty());
    }
}

TEST_F(EventRun, TheItemTableResumesTheScriptOfTheItemInTheWindowsSlot) {
    // Significant lines: 1 block, 2 a, 3 win61, 4 b, 5 windowok, 6 ok, 7 windowyes, 8 yes, 9 windowno, 10 no.
    script("block\n a\n win61\n b\nwindowok\n ok\nwindowyes\n yes\nwindowno\n no\n", "item.txt");
    ITEM_endItemArray();
    ASSERT_EQ(ITEM_initItemArray(16), 1);
    const int item = ITEM_allocItemIndex();
    ASSERT_GT(item, 0);
    ITEM_initItemDefault(item);
    ITEM_itemArray[item].used = 1;
    ITEM_setChar(item, ITEMSET_ARGUMENT, "item.txt");
    constexpr int kSlot = 8;
    Chara* ann = facing(1, "Ann", 20, 22, kNorth);
    // The handlers get from the window to the script through the player: WINDOWBUFFER2 names the
    // slot, the slot holds the item index, and the item's argument names the file. The test builds
    // each link by hand.
    ann->data[CHAR_ITEMINDEX + kSlot] = item;
    struct Case {
        int row;
        Lines ran;
    };
    const std::vector<Case> cases = {
        {0, {"Ann:b"}},               // NEXT: the line after the window
        {1, {"Ann:a", "Ann:win61"}},  // PREV: the line before it, whose window shows again
        {2, {"Ann:ok"}},
        {3, {"Ann:yes"}},
        {4, {"Ann:no"}},
    };
    for (const Case& c : cases) {
        const NpcWindowHandlerEntry& row = EventItemWindowHandlerTable[c.row];
        SCOPED_TRACE(row.button);
        EXPECT_EQ(ran([&] { NPC_EventWindowReply(ann, "item.txt", "", 0, EVENT_SECTION_NONE); }),
                  (Lines{"Ann:a", "Ann:win61"}));
        ASSERT_EQ(ann->data[CHAR_WINDOWBUFFER1], 3);
        // The recording dispatcher does not write the slot, so it is set here between the window
        // and its answer. The handlers are then called with a null NPC, as the script is found
        // through the player alone.
        ann->data[CHAR_WINDOWBUFFER2] = kSlot;
        EXPECT_EQ(
            ran([&] { row.handler(nullptr, ann, EVENT_WINDOW_NUMBER, static_cast<int>(row.button), ""); }),
            c.ran);
    }
    // An item no longer in use: nothing, silently; an index outside the item table: the item module's
    // error line, and nothing runs.
    ITEM_itemArray[item].used = 0;
    std::string out;
    EXPECT_TRUE(
        ran([&] { NPC_EventItemWindowYes(nullptr, ann, EVENT_WINDOW_NUMBER, NPC_BUTTON_YES, ""); }, &out)
            .empty());
    EXPECT_EQ(out.find("err"), std::string::npos) << out;
    // The item array was made for 16 items, so 100000 is far outside it. Unlike the unused item
    // above, this index must print an error line.
    ann->data[CHAR_ITEMINDEX + kSlot] = 100000;
    EXPECT_TRUE(
        ran([&] { NPC_EventItemWindowYes(nullptr, ann, EVENT_WINDOW_NUMBER, NPC_BUTTON_YES, ""); }, &out)
            .empty());
    EXPECT_NE(out.find(" err "), std::string::npos) << out;
    // The slot is emptied before the item array is ended, so the player is not left with an index
    // that leads nowhere when the fixture is torn down.
    ann->data[CHAR_ITEMINDEX + kSlot] = -1;
    ITEM_endItemArray();
}

}  // namespace
