// The morph, second morph and guise tables as start-up reads them, the look-ups made in them, and
// the client's action message.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "char/char_morph.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "lua/lua_services.h"
#include "lua/npc_lua.h"
#include "net/kwel_dispatch.h"
#include "support/test_env.h"
#include "test_char_fixture.h"

namespace {

using testenv::TempDir;

std::vector<int> images(MorphLookTable t) {
    std::vector<int> out;
    for (int i = 0; i < t.count; ++i) out.push_back(t.rows[i].image);
    return out;
}

class MorphTables : public testing::Test {
  protected:
    void SetUp() override { TRANSLATE_load("/nonexistent/msg.yml"); }
    void TearDown() override {
        const std::string empty = write("empty.txt", "");
        testing::internal::CaptureStdout();
        MORPH_initMorphFrom(empty.c_str());
        MORPH_initMorphMubFrom(empty.c_str());
        MORPH_initGuiseFrom(empty.c_str());
        testing::internal::GetCapturedStdout();
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        testenv::writeFile(path, text);
        return path;
    }
    // Runs a reader and returns its result; what it printed goes to `out`.
    static int read(int (*reader)(const char*), const std::string& path, std::string* out) {
        testing::internal::CaptureStdout();
        const int r = reader(path.c_str());
        *out = testing::internal::GetCapturedStdout();
        return r;
    }
    TempDir dir;
};

TEST_F(MorphTables, MorphAndGuiseRowsSkipCommentsAndShortLines) {
    const struct {
        int (*reader)(const char*);
        MorphLookTable (*table)();
        int countMsg;
    } kinds[] = {{MORPH_initMorphFrom, MORPH_getMorphTable, 343},
                 {MORPH_initGuiseFrom, MORPH_getGuiseTable, 345}};
    const std::string path = write("looks.txt",
                                   "# first\tlevel\timage\n"
                                   "1\t10\t100700\n"
                                   "\n"
                                   "2\t20\n"          // line 4: a field short
                                   "3\t\t100800\r\n"  // the empty level stays 0
                                   "4\t30\t100900");  // no line end at the end of the file
    for (const auto& k : kinds) {
        std::string out;
        ASSERT_EQ(read(k.reader, path, &out), 1);
        EXPECT_NE(out.find("Syntax Error file:" + path + " line:4"), std::string::npos) << out;
        char count[256];
        TRANSLATE_format(count, sizeof count, k.countMsg, 3);
        EXPECT_NE(out.find("3"), std::string::npos);
        EXPECT_NE(std::string(count).find(" 3 "), std::string::npos) << count;
        const MorphLookTable t = k.table();
        ASSERT_EQ(t.count, 3);
        EXPECT_EQ(images(t), (std::vector<int>{100700, 100800, 100900}));
        EXPECT_EQ(t.rows[0].first, 1);
        EXPECT_EQ(t.rows[0].level, 10);
        EXPECT_EQ(t.rows[1].first, 3);  // the row the short line did not take
        EXPECT_EQ(t.rows[1].level, 0);
    }
}

TEST_F(MorphTables, BlankLinesOfACrLfFileAreNotRows) {
    const std::string path = write("crlf.txt", "1\t5\t101100\r\n\r\n# note\r\n2\t6\t101200\r\n\r\n");
    for (auto reader : {MORPH_initMorphFrom, MORPH_initMorphMubFrom, MORPH_initGuiseFrom}) {
        std::string out;
        ASSERT_EQ(read(reader, path, &out), 1);
        EXPECT_EQ(out.find("Syntax Error"), std::string::npos) << out;
    }
    EXPECT_EQ(images(MORPH_getMorphTable()), (std::vector<int>{101100, 101200}));
    EXPECT_EQ(images(MORPH_getGuiseTable()), (std::vector<int>{101100, 101200}));
    EXPECT_EQ(MORPH_getMub2Count(), 2);
}

TEST_F(MorphTables, ALongLineIsOneRow) {
    // A line far past 255 bytes is taken whole: its tail is not read as a row of its own.
    const std::string tail(600, '7');
    const std::string path = write("long.txt", "1\t5\t101100\t" + tail + "\t1\t1\t1\n2\t6\t101200\n");
    std::string out;
    ASSERT_EQ(read(MORPH_initMorphFrom, path, &out), 1);
    EXPECT_EQ(out.find("Syntax Error"), std::string::npos) << out;
    EXPECT_EQ(images(MORPH_getMorphTable()), (std::vector<int>{101100, 101200}));
}

TEST_F(MorphTables, EmptyMissingAndBrokenFiles) {
    std::string out;
    for (auto reader : {MORPH_initMorphFrom, MORPH_initMorphMubFrom, MORPH_initGuiseFrom}) {
        ASSERT_EQ(read(reader, write("empty.txt", ""), &out), 1);
        EXPECT_NE(out.find(" 0 "), std::string::npos) << out;
        EXPECT_EQ(read(reader, dir.file("missing.txt"), &out), 0);
        EXPECT_NE(out.find("file open error"), std::string::npos);
        EXPECT_EQ(read(reader, "", &out), 0);
        // Binary junk, lone tabs, huge numbers and NUL bytes: no crash, only reports.
        const std::string junk =
            std::string("\t\t\n\0\0\t\x01\xff\n", 9) + "99999999999999\t-99999999999\t1\n\t\n";
        EXPECT_EQ(read(reader, write("junk.txt", junk), &out), 1);
    }
    // "\t\t" is a row of three empty fields (left at their start values) and the huge numbers are
    // held at the 32-bit ends; the other two lines are short.
    const MorphLookTable t = MORPH_getMorphTable();
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.rows[0].image, 0);
    EXPECT_EQ(t.rows[1].first, 2147483647);
    EXPECT_EQ(t.rows[1].level, -2147483647 - 1);
    int kind = 0;
    EXPECT_TRUE(MORPH_findMub2(2147483647, &kind));
    EXPECT_EQ(kind, -2147483647 - 1);
}

TEST_F(MorphTables, SecondTableListsTheFirstRowOfAnImageWithItsFlagSet) {
    const std::string path = write("mub2.txt",
                                   "5\t2\t1\n"
                                   "7\t3\t0\n"  // image 7 switched off
                                   "7\t4\t1\n"  // a later row of 7 is never looked at
                                   "9\t\t1\n"   // an empty kind stays -1
                                   "8\t6\n");   // short: not counted, not in the range
    std::string out;
    ASSERT_EQ(read(MORPH_initMorphMubFrom, path, &out), 1);
    EXPECT_NE(out.find("Syntax Error file:" + path + " line:5"), std::string::npos) << out;
    EXPECT_EQ(MORPH_getMub2Count(), 4);
    const struct {
        int image;
        bool listed;
        int race;
    } cases[] = {{5, true, 2},    {7, false, -1}, {9, true, -1}, {8, false, -1},
                 {10, false, -1}, {4, false, -1}, {6, false, -1}};
    for (const auto& c : cases) {
        int kind = 99;
        EXPECT_EQ(MORPH_findMub2(c.image, &kind), c.listed) << c.image;
        if (c.listed) {
            EXPECT_EQ(kind, c.race) << c.image;
        }
        EXPECT_EQ(MORPH_getMub2Race(c.image), c.race) << c.image;
        EXPECT_EQ(CHAR_isTitleItem(c.image), c.listed ? 1 : 0) << c.image;
    }
    // The morph image ranges need no row.
    EXPECT_EQ(CHAR_isTitleItem(101500), 1);
    EXPECT_EQ(CHAR_isTitleItem(107000), 1);
    EXPECT_EQ(CHAR_isTitleItem(108000), 0);
}

TEST_F(MorphTables, AnEmptySecondTableListsNothing) {
    std::string out;
    ASSERT_EQ(read(MORPH_initMorphMubFrom, write("e.txt", "# nothing\n"), &out), 1);
    EXPECT_EQ(MORPH_getMub2Count(), 0);
    for (int image : {0, -1, 1, 2147483647}) EXPECT_FALSE(MORPH_findMub2(image, nullptr)) << image;
}

// ---- the action message ---------------------------------------------------------------------------

class ActionMessage : public chartest::CharFixture {
  protected:
    static KwelArgs args(int x, int y, int action) {
        KwelArgs a{};
        a.ints[1] = x;
        a.ints[2] = y;
        a.ints[3] = action;
        return a;
    }
    // What the watcher received since the last clear.
    static std::string received(int fd) {
        flush(fd);
        std::string all;
        for (const std::string& l : sent(fd)) all += l + "\n";
        return all;
    }
};

TEST_F(ActionMessage, GesturesGoAroundAndAreKept) {
    Chara* a = player(1, "alice", 20, 20);
    player(2, "bob", 22, 20);
    clearSent();
    kwelproto_MIS_recv(1, args(21, 20, 5));
    EXPECT_EQ(a->data[CHAR_X], 21);
    EXPECT_EQ(a->data[CHAR_POSE], 5);
    EXPECT_FALSE(received(2).empty());
}

TEST_F(ActionMessage, MorphImagesShowThePlainGesture) {
    Chara* a = player(1, "alice", 20, 20);
    const struct {
        int image, action, shown;
    } cases[] = {{101000, 7, 31},  {107999, 11, 31}, {101500, 19, 31}, {101500, 20, 20},
                 {101500, 10, 10}, {100001, 7, 7},   {100001, 15, 15}};
    for (const auto& c : cases) {
        a->data[CHAR_BASEBASEIMAGENUMBER] = c.image;
        testing::internal::CaptureStdout();
        kwelproto_MIS_recv(1, args(20, 20, c.action));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(a->data[CHAR_POSE], c.shown) << c.image << " " << c.action;
        EXPECT_EQ(out.find("action=31 ") != std::string::npos, c.shown != c.action) << out;
    }
}

TEST_F(ActionMessage, RefusedAndIgnoredActions) {
    Chara* a = player(1, "alice", 20, 20);
    player(2, "bob", 22, 20);
    a->data[CHAR_POSE] = -1;
    a->data[CHAR_REBIRTHVIEW] = 4;
    a->data[CHAR_REBIRTHLEVEL] = 0;
    clearSent();
    // Numbers outside every row, and the rebirth step without a rebirth level, change nothing.
    for (int action : {-1, 0, 1, 40, 60, 63, 69, 71, 2147483647, -2147483647 - 1}) {
        kwelproto_MIS_recv(1, args(20, 20, action));
        EXPECT_EQ(a->data[CHAR_POSE], -1) << action;
    }
    kwelproto_MIS_recv(1, args(20, 20, 61));
    EXPECT_EQ(a->data[CHAR_REBIRTHVIEW], 4);
    EXPECT_TRUE(received(2).empty());
    // A connection that is not in the world, or none at all, is ignored.
    ConnectTable[1].loginState = 0;
    kwelproto_MIS_recv(1, args(25, 25, 5));
    EXPECT_EQ(a->data[CHAR_X], 20);
    EXPECT_EQ(a->data[CHAR_POSE], -1);
    for (int fd : {-1, 3, 1 << 30}) kwelproto_MIS_recv(fd, args(20, 20, 5));
}

TEST_F(ActionMessage, TheActionEventSeesTheGestureShown) {
    Chara* a = player(1, "alice", 20, 20);
    a->data[CHAR_BASEBASEIMAGENUMBER] = 101000;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L, "seen = '' function Act(i, a) seen = seen .. i .. ':' .. a .. ' ' end"), 0);
    Script_Lua = L;
    NPC_Lua_ClearEvents();
    NPC_Lua_RegisterEvent("CharActionEvent", "Act");
    testing::internal::CaptureStdout();
    kwelproto_MIS_recv(1, args(20, 20, 7));
    kwelproto_MIS_recv(1, args(20, 20, 20));
    kwelproto_MIS_recv(1, args(20, 20, 70));  // not a gesture: no event
    testing::internal::GetCapturedStdout();
    lua_getglobal(L, "seen");
    const std::string idx = std::to_string(a->data[CHAR_INDEX]);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), idx + ":31 " + idx + ":20 ");
    lua_pop(L, 1);
    NPC_Lua_ClearEvents();
    Script_Lua = nullptr;
    lua_close(L);
}

TEST_F(ActionMessage, RebirthLookStepsAndResets) {
    Chara* a = player(1, "alice", 20, 20);
    a->data[CHAR_REBIRTHLEVEL] = 2;
    a->data[CHAR_REBIRTHVIEW] = 1;
    kwelproto_MIS_recv(1, args(20, 20, 61));
    EXPECT_EQ(a->data[CHAR_REBIRTHVIEW], 2);
    kwelproto_MIS_recv(1, args(20, 20, 62));
    EXPECT_EQ(a->data[CHAR_REBIRTHVIEW], 0);
}

TEST_F(ActionMessage, RecallsTheWalkingPet) {
    Chara* a = player(1, "alice", 20, 20);
    a->data[CHAR_RIDEPET] = 2;  // no pet in that slot: the ride still ends
    kwelproto_MIS_recv(1, args(20, 20, 70));
    EXPECT_EQ(a->data[CHAR_RIDEPET], -1);
}

}  // namespace
