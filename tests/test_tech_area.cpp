// Gathering areas: the reader of the two area files with its spare rows, and the TechArea script
// module on real floors (creating, listing by cell and skill, reading, changing, removing).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/setup_config.h"
#include "core/translate.h"
#include "lua/lua_modules.h"
#include "skill/skill_services.h"
#include "support/lua_eval.h"
#include "support/test_env.h"
#include "test_map_fixture.h"

namespace {

using maptest::captured;
using maptest::FloorSpec;

// One area line: the name and `columns` numeric columns (fields 2 on), all 1 apart from the given
// corners and the map place.
std::string areaLine(const std::string& name, int columns, int id, int fromX = 1, int fromY = 1, int toX = 3,
                     int toY = 3, int mapid = 0) {
    // Element i holds field i + 2, which is why the named fields are written at their number minus
    // 2. The 33 values are fields 2 to 34, so `columns` may be at most 33; a smaller count cuts
    // fields off the end of the line.
    std::vector<int> v(33, 1);
    v[0] = id;
    v[TECH_AREA_MAPID - 2] = mapid;
    v[TECH_AREA_FROMX - 2] = fromX;
    v[TECH_AREA_FROMY - 2] = fromY;
    v[TECH_AREA_TOX - 2] = toX;
    v[TECH_AREA_TOY - 2] = toY;
    std::string line = name;
    for (int i = 0; i < columns; ++i) line += "\t" + std::to_string(v[size_t(i)]);
    return line + "\n";
}

// Adds up the use flags, which gives a count as long as a used row holds 1 and a spare one 0. With
// a TechAreaNum of 0 the table pointer, then null, is not touched.
int inUse() {
    int n = 0;
    for (int i = 0; i < TechAreaNum; ++i) n += TechAreaTable[i].data[TECH_AREA_USE];
    return n;
}

// Tests write area files into a temporary directory and load them with read(). The first file goes
// to the reader as an argument, the second through SetupConfig. The resulting table is global, so
// TearDown calls the reader once more with no path before the next test.
class TechAreaFile : public ::testing::Test {
  protected:
    void SetUp() override {
        TRANSLATE_load("/nonexistent/msg.yml");
        // Clears settings left by an earlier test, such as the number of spare rows. It has to
        // come before the second file's path is set, as it would wipe that path.
        SetupConfig = SetupConfigRecord{};
        first = tmp.file("techarea.txt");
        second = tmp.file("tech_area_state.txt");
        // Only the path is set here. Tests that write just the first file still expect a result of
        // 1, so an absent second file is no failure.
        std::snprintf(SetupConfig.tech_areafile, sizeof SetupConfig.tech_areafile, "%s", second.c_str());
    }
    void TearDown() override {
        captured([] { TECH_AREA_readFile(nullptr); });
    }
    // Runs the reader under capture and returns its result; the console text is handed over only
    // when `out` is given.
    int read(std::string* out = nullptr) {
        int r = 0;
        const std::string text = captured([&] { r = TECH_AREA_readFile(first.c_str()); });
        if (out) *out = text;
        return r;
    }
    testenv::TempDir tmp;
    std::string first, second;
};

TEST_F(TechAreaFile, RowsAreTheSpareRowsAndTheDataLinesOfBothFiles) {
    // Ten spare rows and 5 + 3 data lines make the 18 rows expected below; the comment line adds
    // none. File rows come first, so a1 to a5 take rows 0 to 4, b6 is row 5, and row 17 is a spare
    // one.
    SetupConfig.techareamemorynum = 10;
    std::string a = "# comment\n", b;
    for (int i = 1; i <= 5; ++i) a += areaLine("a" + std::to_string(i), 33, i);
    for (int i = 6; i <= 8; ++i) b += areaLine("b" + std::to_string(i), 33, i, 20, 5, 10, 1, 1);
    testenv::writeFile(first, a);
    testenv::writeFile(second, b);
    std::string out;
    ASSERT_EQ(read(&out), 1);
    EXPECT_EQ(TechAreaNum, 18);
    EXPECT_EQ(TechAreaFileRows, 8);
    EXPECT_EQ(inUse(), 8);
    EXPECT_NE(out.find("成功读取到 8 条采集区域设置数据"), std::string::npos) << out;
    // File rows: enable 0; the rectangle normalised from corners in either order.
    const TechAreaRecord& r = TechAreaTable[5];
    EXPECT_STREQ(r.name, "b6");
    EXPECT_EQ(r.data[TECH_AREA_ENABLE], 0);
    EXPECT_EQ(r.data[TECH_AREA_MAPID], 1);
    // The corners were (20, 5) and (10, 1): the smaller values become the origin, and the sizes
    // are the differences, 20 - 10 = 10 and 5 - 1 = 4. A size is thus one less than the number of
    // cells covered.
    EXPECT_EQ(r.rectX, 10);
    EXPECT_EQ(r.rectWidth, 10);
    EXPECT_EQ(r.rectY, 1);
    EXPECT_EQ(r.rectHeight, 4);
    const TechAreaRecord& spare = TechAreaTable[17];
    EXPECT_EQ(spare.data[TECH_AREA_USE], 0);
    EXPECT_EQ(spare.data[TECH_AREA_ID], -1);
    EXPECT_EQ(spare.data[TECH_AREA_NEED_ITEM], -1);
    // Reading again (the reload) gives the same table.
    ASSERT_EQ(read(), 1);
    // The count starts afresh with each read; if it carried over, it would be 16 here.
    EXPECT_EQ(TechAreaFileRows, 8);
    ASSERT_EQ(read(), 1);
    EXPECT_EQ(TechAreaFileRows, 8);
}

TEST_F(TechAreaFile, ShortLinesAreReportedAndOnlyTheNeededItemMayBeMissing) {
    // `area` tells whether a first line with that many numeric columns still becomes a row,
    // `reported` whether the reader complains about it.
    struct Case {
        int columns;
        bool area;
        bool reported;
    };
    // 33 columns are a whole line. With 32 only the last field, the needed item, is gone: the row
    // is kept and reported. With 31 one more is gone and the line gives no row, and the same goes
    // for a bare name.
    for (const Case c :
         {Case{33, true, false}, Case{32, true, true}, Case{31, false, true}, Case{0, false, true}}) {
        testenv::writeFile(first, areaLine("x", c.columns, 1) + areaLine("next", 33, 2));
        std::string out;
        ASSERT_EQ(read(&out), 1);
        EXPECT_EQ(TechAreaFileRows, c.area ? 2 : 1) << c.columns;
        EXPECT_EQ(out.find("数据不足") != std::string::npos, c.reported) << c.columns << out;
        if (c.area) {
            // 1 is the value areaLine fills in; -1 is the default that stays when the column is
            // missing.
            EXPECT_EQ(TechAreaTable[0].data[TECH_AREA_NEED_ITEM], c.columns == 33 ? 1 : -1);
        }
        // A line that was no area leaves its row to the next line, whole.
        const TechAreaRecord& last = TechAreaTable[TechAreaFileRows - 1];
        EXPECT_STREQ(last.name, "next");
        EXPECT_EQ(last.data[TECH_AREA_ID], 2);
    }
}

TEST_F(TechAreaFile, ALongLineIsOneRowWithItsNameCut) {
    // The name alone is 2000 characters. A line read in pieces would give extra rows or lose its
    // id, so the test checks for two rows and for id 7 behind the cut name.
    const std::string name(2000, 'n');
    testenv::writeFile(first, areaLine(name, 33, 7) + areaLine("b", 33, 8));
    std::string out;
    ASSERT_EQ(read(&out), 1);
    EXPECT_EQ(TechAreaFileRows, 2);
    EXPECT_EQ(std::string(TechAreaTable[0].name), std::string(63, 'n'));
    EXPECT_EQ(TechAreaTable[0].data[TECH_AREA_ID], 7);
    EXPECT_NE(out.find("Error"), std::string::npos) << out;
}

TEST_F(TechAreaFile, EmptyColumnsKeepTheDefaultsAndNoPositiveIdIsReported) {
    // Fields 1 and 2 are the name and id 0; the loop adds a tab for each of fields 3 to 34. All 34
    // fields are therefore present but mostly empty, which differs from a short line.
    std::string line = "e\t0";
    for (int i = 3; i <= 34; ++i) line += "\t";
    testenv::writeFile(first, line + "\n");
    std::string out;
    ASSERT_EQ(read(&out), 1);
    ASSERT_EQ(TechAreaFileRows, 1);
    EXPECT_EQ(TechAreaTable[0].data[TECH_AREA_SKILLID], -1);
    // The highest id found is 0, which is reported although the read itself succeeds with 1.
    EXPECT_NE(out.find("id error maxid=0"), std::string::npos) << out;
}

TEST_F(TechAreaFile, AMissingFirstFileFailsAndEmptiesTheTable) {
    // The table is filled first, so that the failing read can be seen to drop the old rows rather
    // than keep them.
    testenv::writeFile(first, areaLine("a", 33, 1));
    ASSERT_EQ(read(), 1);
    std::filesystem::remove(first);
    std::string out;
    EXPECT_EQ(read(&out), 0);
    EXPECT_NE(out.find("file open error"), std::string::npos);
    EXPECT_EQ(TechAreaNum, 0);
    EXPECT_EQ(TechAreaTable, nullptr);
}

// ---- the TechArea module ---------------------------------------------------------------------------

class TechAreaModule : public maptest::MapFixture {
  protected:
    // Each test starts with one floor, 1000, and an empty area table, and calls the module through
    // a Lua state of its own.
    void SetUp() override {
        MapFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(loadFloors({FloorSpec(1000, "town", 20, 20)}));
        testenv::writeFile(tmp.file("ta.txt"), "# none\n");
        // With no data line in the file, the table has exactly three free records, 0 to 2. The
        // tests for a full table and for indexes out of range count on this.
        SetupConfig.techareamemorynum = 3;
        captured([&] { ASSERT_EQ(TECH_AREA_readFile(tmp.file("ta.txt").c_str()), 1); });
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "TechArea", LuaModule_TechArea);
        // luaL_register leaves the module table on the stack; clearing it lets a test check later
        // that the stack is empty.
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        captured([] { TECH_AREA_readFile(nullptr); });
        MapFixture::TearDown();
    }
    // The results of the expression joined by blanks, or "error: <text>".
    std::string run(const std::string& expr) { return luatest::results(L, expr); }
    // CreateTechArea on the town with skill 5, z-order 2, the ten pairs (i, 10 i).
    std::string create(const std::string& rect, const std::string& name = "'grove'") {
        // Pair i is an item id and its probability, so the tenth reads 10 and 100. With the 11
        // arguments before them the 20 values make the 31 the call needs. `rect` and `name` are
        // pasted in as Lua source, so a test can pass expressions such as 0/0.
        std::string pairs;
        for (int i = 1; i <= 10; ++i) pairs += ", " + std::to_string(i) + ", " + std::to_string(10 * i);
        return run("TechArea.CreateTechArea(0, 1000, " + rect + ", " + name + ", 5, 2, 30, 77" + pairs + ")");
    }
    // The number of areas found is the call's first result, so the text up to the first blank is
    // taken, or all of it when there is a single result. An error text makes std::stoi throw,
    // which fails the test.
    int listed(int x, int y, int skill = 5) {
        const std::string r = run("TechArea.GetIndexList(0, 1000, " + std::to_string(x) + ", " +
                                  std::to_string(y) + ", " + std::to_string(skill) + ")");
        return std::stoi(r.substr(0, r.find(' ')));
    }
    lua_State* L = nullptr;
};

TEST_F(TechAreaModule, ACreatedAreaIsListedOnItsCellsWithBothEnds) {
    ASSERT_EQ(create("10, 10, 2, 2"), "0");
    // Start 10 and size 2 cover cells 10, 11 and 12 on both axes; the loops also visit the ring of
    // cells just outside, 9 and 13.
    for (int y = 9; y <= 13; ++y)
        for (int x = 9; x <= 13; ++x)
            EXPECT_EQ(listed(x, y), x >= 10 && x <= 12 && y >= 10 && y <= 12 ? 1 : 0) << x << "," << y;
    EXPECT_EQ(listed(11, 11, 6), 0);  // another skill
    // select(2, ...) skips the count and leaves the list, whose entries hold the record's index as
    // GetData takes it.
    EXPECT_EQ(run("(select(2, TechArea.GetIndexList(0, 1000, 10, 10, 5)))[1].index"), "0");
    EXPECT_EQ(run("(select(2, TechArea.GetIndexList(0, 1000, 10, 10, 5)))[1].zOrder"), "2");
    // The fields as created.
    struct Field {
        int field;
        const char* value;
    };
    for (const Field f :
         {Field{TECH_AREA_USE, "1"}, Field{TECH_AREA_ENABLE, "1"}, Field{TECH_AREA_ID, "-1"},
          Field{TECH_AREA_SKILLID, "5"}, Field{TECH_AREA_CFGID, "0"}, Field{TECH_AREA_MAPID, "0"},
          Field{TECH_AREA_FLOOR, "1000"}, Field{TECH_AREA_TOX, "12"}, Field{TECH_AREA_TOY, "12"},
          Field{TECH_AREA_ZORDER, "2"}, Field{TECH_AREA_FAILEDPROB, "30"}, Field{TECH_AREA_NEED_ITEM, "77"},
          Field{TECH_AREA_ITEMID1 + 9, "10"}, Field{TECH_AREA_ITEMPROB1 + 9, "100"},
          Field{TECH_AREA_NAME, "grove"}})
        EXPECT_EQ(run("TechArea.GetData(0, " + std::to_string(f.field) + ")"), f.value) << f.field;
    // A field number past the last one gives two results, 0 and the number itself, while an index
    // outside the three records gives -1.
    EXPECT_EQ(run("TechArea.GetData(0, 35)"), "0 35");
    EXPECT_EQ(run("TechArea.GetData(5, 1)"), "-1");
}

TEST_F(TechAreaModule, CreateAnswersItsCodes) {
    EXPECT_EQ(create("-1, 10, 2, 2"), "-2");
    EXPECT_EQ(create("10, 10, 2, -2"), "-2");
    EXPECT_EQ(create("0/0, 10, 2, 2"), "-2");    // NaN reads as the lowest int
    EXPECT_EQ(create("1, 1, 1, 1", "12"), "0");  // a number as the name
    EXPECT_EQ(run("TechArea.GetData(0, 4000)"), "12");
    EXPECT_EQ(create("1, 1, 2^40, 1"), "1");  // held at the int range
    // The far edge stays at the highest int too: start 1 plus the held width does not wrap round
    // to a negative value.
    EXPECT_EQ(run("TechArea.GetData(1, 10)"), "2147483647");
    EXPECT_EQ(create("1, 1, 1, 1"), "2");
    // Records 0, 1 and 2 were taken by the three successful calls above; the refused ones used up
    // none.
    EXPECT_EQ(create("1, 1, 1, 1"), "-3");  // every record in use
    EXPECT_EQ(run("TechArea.RemoveTechArea(1)"), "0");
    EXPECT_EQ(create("1, 1, 1, 1"), "1");  // the freed record first
}

TEST_F(TechAreaModule, AMissingFloorIsMinusOne) {
    // All 31 arguments are given, so the call gets past the argument count and fails on the floor.
    EXPECT_EQ(
        run("TechArea.CreateTechArea(0, 999, 1, 1, 1, 1, 'x', 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "
            "0, 0, 0, 0, 0, 0, 0, 0, 0)"),
        "-1");
    EXPECT_EQ(run("TechArea.GetIndexList(0, 999, 1, 1, 5)"), "-1");
    // A negative cell on an existing floor has its own code, -2; an unknown floor or map gives -1.
    EXPECT_EQ(run("TechArea.GetIndexList(0, 1000, -1, 1, 5)"), "-2");
    EXPECT_EQ(run("TechArea.GetIndexList(7, 1000, 1, 1, 5)"), "-1");
}

TEST_F(TechAreaModule, RemovedAreasStayListedWhileTheirDataAnswersMinusOne) {
    ASSERT_EQ(create("10, 10, 2, 2"), "0");
    EXPECT_EQ(run("TechArea.RemoveTechArea(0)"), "0");
    // Removing an area does not take it off the floor's list, so a listed index may belong to a
    // removed area; the -1 from GetData tells them apart.
    EXPECT_EQ(listed(10, 10), 1);
    EXPECT_EQ(run("TechArea.GetData(0, 3)"), "-1");
    EXPECT_EQ(run("TechArea.SetData(0, 3, 1)"), "-1");
    EXPECT_EQ(run("TechArea.RemoveTechArea(0)"), "0");  // a free record
    EXPECT_EQ(run("TechArea.RemoveTechArea(3)"), "-1");
    EXPECT_EQ(run("TechArea.RemoveTechArea(-1)"), "-1");
    EXPECT_EQ(run("TechArea.RemoveTechArea(1/0)"), "-1");
}

TEST_F(TechAreaModule, SetDataMovesTheMatchedEdgesAndAnswersItsCodes) {
    // The area starts as 10 to 12 on both axes. The edges are then moved one at a time, and each
    // step builds on the one before: x becomes 10 to 14, then 12 to 14, y becomes 10 to 20, and at
    // last x runs from 16 to 14, which holds no cell.
    ASSERT_EQ(create("10, 10, 2, 2"), "0");
    EXPECT_EQ(run("TechArea.SetData(0, 10, 14)"), "0");  // TOX: the right edge
    EXPECT_EQ(listed(14, 10), 1);
    EXPECT_EQ(listed(15, 10), 0);
    EXPECT_EQ(run("TechArea.SetData(0, 8, 12)"), "0");  // FROMX: the left edge, the right one stays
    EXPECT_EQ(listed(11, 10), 0);
    EXPECT_EQ(listed(12, 10), 1);
    EXPECT_EQ(listed(14, 10), 1);
    EXPECT_EQ(run("TechArea.SetData(0, 11, 20)"), "0");  // TOY
    EXPECT_EQ(listed(12, 20), 1);
    EXPECT_EQ(run("TechArea.SetData(0, 8, 16)"), "0");  // FROMX past TOX: nothing matches on x
    EXPECT_EQ(listed(15, 10), 0);
    EXPECT_EQ(listed(16, 10), 0);
    // Field 1 is kept as a switch: any value other than 0, such as 7, is expected back as 1.
    EXPECT_EQ(run("TechArea.SetData(0, 1, 7)"), "0");
    EXPECT_EQ(run("TechArea.GetData(0, 1)"), "1");
    EXPECT_EQ(run("TechArea.SetData(0, 1, 0)"), "0");
    EXPECT_EQ(run("TechArea.GetData(0, 1)"), "0");
    // Field 0 cannot be set by scripts and answers -2; a field past the last one answers nil.
    EXPECT_EQ(run("TechArea.SetData(0, 0, 1)"), "-2");
    EXPECT_EQ(run("TechArea.SetData(0, 35, 1)"), "nil");
    EXPECT_EQ(run("TechArea.SetData(0, 4000, '" + std::string(100, 'w') + "')"), "0");
    // The name is cut to 63 characters, the same limit as for names read from a file.
    EXPECT_EQ(run("#TechArea.GetData(0, 4000)"), "63");
    EXPECT_EQ(run("TechArea.SetData(0, 4000, 5)"), "0");
    EXPECT_EQ(run("TechArea.GetData(0, 4000)"), "5");
    EXPECT_EQ(run("TechArea.SetData(0, 3, 0/0)"), "0");  // NaN: the lowest int, no undefined conversion
    EXPECT_EQ(run("TechArea.GetData(0, 3)"), "-2147483648");
}

TEST_F(TechAreaModule, ArgumentErrorsCarryTheirTexts) {
    struct Case {
        std::string call;
        int message;
    };
    // Each ", 0" is three characters, so substr can drop or keep whole arguments. The first
    // CreateTechArea case has 1 + 29 = 30 arguments, one too few. The second has 7 + 24 = 31, so
    // the count passes and the fourth argument is what fails.
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += ", 0";
    // 2300 is the text for a wrong number of arguments; 3801 to 3805 are those for a wrong type in
    // argument 1 to 5.
    const Case cases[] = {
        {"TechArea.RemoveTechArea()", 2300},
        {"TechArea.RemoveTechArea(1, 2)", 2300},
        {"TechArea.RemoveTechArea('x')", 3801},
        {"TechArea.GetIndexList(0, 1000, 1, 1)", 2300},
        {"TechArea.GetIndexList(0, 'x', 1, 1, 5)", 3802},
        {"TechArea.GetIndexList(0, 1000, 1, 1, nil)", 3805},
        {"TechArea.GetData(0)", 2300},
        {"TechArea.GetData(0, {})", 3802},
        {"TechArea.SetData(0, 3)", 2300},
        {"TechArea.SetData('0', 3, 1)", 3801},
        {"TechArea.SetData(0, 3, 'x')", 3803},
        {"TechArea.SetData(0, 4000, {})", 3803},
        {"TechArea.CreateTechArea(0" + thirty.substr(3) + ")", 2300},
        {"TechArea.CreateTechArea(0, 1000, 1, 'x', 1, 1, 'n'" + thirty.substr(0, 24 * 3) + ")", 3804},
    };
    for (const Case& c : cases) {
        const std::string r = run(c.call);
        EXPECT_NE(r.find(TRANSLATE_getText(c.message)), std::string::npos) << c.call << " -> " << r;
    }
    // Past argument 5 the error names its argument.
    std::string tail;
    // The tail supplies arguments 8 to 31. For the last case its final ", 0" is cut off and nil
    // put in its place, so that argument 31 is the wrong one.
    for (int i = 8; i <= 31; ++i) tail += ", 0";
    for (const auto& [call, n] : std::vector<std::pair<std::string, int>>{
             {"TechArea.CreateTechArea(0, 1000, 1, 1, 1, 'x', 'n'" + tail + ")", 6},
             {"TechArea.CreateTechArea(0, 1000, 1, 1, 1, 1, {}" + tail + ")", 7},
             {"TechArea.CreateTechArea(0, 1000, 1, 1, 1, 1, 'n'" + tail.substr(0, tail.size() - 3) + ", nil)",
              31}}) {
        const std::string r = run(call);
        EXPECT_NE(r.find(TRANSLATE_format(nullptr, 0, 3806, n)), std::string::npos) << call << " -> " << r;
    }
    // Failed calls must leave nothing behind on the Lua stack either.
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
