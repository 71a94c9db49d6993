// The titles players earn by conditions on a fixture world: the title name file and the condition
// file as the readers take them, the condition language's checkers, the gaining and losing of titles
// with the notices the player receives, the adding of one title, and the "Sc" list of the slots.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/title.h"
#include "char/title_names.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/lua_services.h"
#include "lua/npc_lua.h"
#include "test_world_fixture.h"

namespace {

// Feeds small name and condition files to the title readers, runs the title check on one player
// and looks at the slots, notices and list that result. An entry names the title it grants; the
// check adds titles whose entries hold, removes those whose entries fail, and tells the player how
// many. Adding needs the name table, so the fixture loads three names first, and a test loads its
// rules before it checks. Console output of the readers and the check is kept in lastConsole.
constexpr int kFd = 1;

class Titles : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load(nullptr);
        GameRules.maxskillnum = 10;
        names("1\tNovice\n2\tFamous\n3\tHero\n");
        p = bagPlayer(kFd, "Ann", 20, 20);
    }
    // Frees both title tables before the base fixture goes. One test also calls this and SetUp by
    // hand between its cases.
    void TearDown() override {
        TITLE_releaseTitleConfig();
        TITLE_releaseTitleNames();
        ItemFixture::TearDown();
    }
    // Reads a name file of this content; the reader's result.
    int names(const std::string& content) {
        worldtest::setupFile(SetupConfig.titlenamefile, tmp, "titlename.txt", content);
        int r = 0;
        lastConsole = maptest::captured([&] { r = TITLE_initTitleName(); });
        return r;
    }
    // The result is 1 even when entries were dropped, so a test that cares has to ask
    // TITLE_getConfigCount as well.
    int rules(const std::string& content) {
        worldtest::setupFile(SetupConfig.titleconfigfile, tmp, "titleconfig.txt", content);
        int r = 0;
        lastConsole = maptest::captured([&] { r = TITLE_initTitleConfig(); });
        return r;
    }
    int check(int mode = TITLE_CHECK_ALL) {
        int r = 0;
        lastConsole = maptest::captured([&] { r = TITLE_checkTitles(p, mode); });
        return r;
    }
    bool holds(int id) const {
        for (int i = 0; i < CHAR_TITLEMAX; ++i)
            if (CHAR_getPlayerExt(p)->titles[i] == id) return true;
        return false;
    }
    static std::string notice(int message, int count, int unit) {
        char text[64];
        return TRANSLATE_format(text, sizeof text, message, count, TRANSLATE_getText(unit));
    }
    // The entries of the last "Sc" the player received.
    std::vector<std::string> titleList() const {
        const auto lines = named(kFd, "Sc");
        if (lines.empty()) return {};
        const auto f = chartest::fields(lines.back());
        const std::string text = f.size() > 1 ? chartest::unescape(f[1]) : "";
        std::vector<std::string> out;
        size_t s = 0;
        // The piece after the last separator is kept too, so empty fields count: 143 separators
        // give 144 entries, and an empty text gives one.
        for (;;) {
            size_t q = text.find('|', s);
            if (q == std::string::npos) {
                out.push_back(text.substr(s));
                break;
            }
            out.push_back(text.substr(s, q - s));
            s = q + 1;
        }
        return out;
    }

    Chara* p = nullptr;
    std::string lastConsole;
};

// ---- the title name file -----------------------------------------------------------------------------

TEST_F(Titles, NameFileRowsAreReadByIdAndBadLinesSkipped) {
    // The count of 3 comes from the rows 7, 7 and 10: a repeated id is stored, but the look-up
    // stops at the first. Leading blanks and the carriage return are dropped, and a line without
    // both id and name is skipped.
    ASSERT_EQ(names("# comment\n\n  7\tSeven\r\n8\n\t9\n7\tSecond seven\n10\tTen\tignored\n"), 1);
    EXPECT_EQ(TITLE_getTitleNameCount(), 3);
    EXPECT_STREQ(TITLE_getTitleName(7), "Seven");  // the first row of an id
    EXPECT_STREQ(TITLE_getTitleName(10), "Ten");
    EXPECT_EQ(TITLE_getTitleName(8), nullptr);
    EXPECT_EQ(TITLE_getTitleName(1), nullptr);  // the new table replaced the old one
}

TEST_F(Titles, LongNamesAreCutWithoutSplittingADoubleByteCharacter) {
    // 30 ASCII bytes and a double-byte character: 32 bytes, cut to the 30.
    const std::string name = std::string(30, 'a') + "\xb4\xab";
    // A name has room for 31 bytes. Cutting there would keep half of the two-byte character, so
    // the cut moves back to 30.
    ASSERT_EQ(names("4\t" + name + "\n"), 1);
    EXPECT_STREQ(TITLE_getTitleName(4), std::string(30, 'a').c_str());
    EXPECT_NE(lastConsole.find("Warning! TitleName Length Over"), std::string::npos);
}

TEST_F(Titles, MissingFilesStopTheStartUp) {
    // The paths are set by hand because setupFile would create the files.
    std::snprintf(SetupConfig.titlenamefile, sizeof SetupConfig.titlenamefile, "%s",
                  tmp.file("none").c_str());
    std::snprintf(SetupConfig.titleconfigfile, sizeof SetupConfig.titleconfigfile, "%s",
                  tmp.file("none").c_str());
    maptest::captured([] {
        EXPECT_EQ(TITLE_initTitleName(), 0);
        EXPECT_EQ(TITLE_initTitleConfig(), 0);
    });
}

// ---- the condition file ------------------------------------------------------------------------------

TEST_F(Titles, EntriesAreLinesOrBlocksWithBlanksRemoved) {
    const std::string path = tmp.file("entries.txt");
    testenv::writeFile(path,
                       "# skipped\n"
                       "FAME >= 10 ,\tTITLE=2\n"
                       "{ anything\n"
                       "FAME>=10\n"
                       "\n"
                       "TITLE=2\n"
                       "}\n"
                       "A\\ B\\\\C\n"
                       "}\n"
                       "{\n"
                       "{\n");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[TITLE_ENTRY_TEXT];
    std::vector<std::pair<int, std::string>> got;
    maptest::captured([&] {
        // The reader returns 0 at the end of the file, 1 for an entry and -1 for a brace error.
        // The text is compared for 1 alone.
        for (int r; (r = TITLE_readConfigEntry(f, text)) != 0;) got.emplace_back(r, r == 1 ? text : "");
    });
    std::fclose(f);
    // The single line and the block give the same text: blanks go, the rest of the opening brace
    // line is ignored, and the block's lines are joined with a comma. A backslash keeps the
    // character after it, here a blank and a backslash. The lone closing brace is one error, the
    // two opening braces at the end are another.
    const std::vector<std::pair<int, std::string>> want = {
        {1, "FAME>=10,TITLE=2"}, {1, "FAME>=10,TITLE=2"}, {1, "A B\\C"}, {-1, ""}, {-1, ""}};
    EXPECT_EQ(got, want);
}

// A bad entry costs only itself. The first and last lines survive and become records 0 and 1
// without a gap, and keywords match in either case.
TEST_F(Titles, BadEntriesAreReportedAndDropped) {
    ASSERT_EQ(rules("FAME>=100,TITLE=2\n"
                    "NOSUCH>=1,TITLE=2\n"  // unknown keyword
                    "FAME,TITLE=2\n"       // no operator
                    "FAME=>1,TITLE=2\n"    // no such operator
                    "FAME>=,TITLE=2\n"     // no value
                    "FAME>=1\n"            // no title
                    "TITLE\n"              // title without "="
                    "}\n"                  // brace error, not an entry
                    "fame>=5,title=3\n"),
              1);
    EXPECT_EQ(TITLE_getConfigCount(), 2);
    EXPECT_EQ(TITLE_getConfigRecord(0)->titleId, 2);
    EXPECT_EQ(TITLE_getConfigRecord(1)->titleId, 3);
    // The flags tell which narrow check looks at the entry; a FAME condition marks it for the fame
    // check and not for the equipment check.
    EXPECT_EQ(TITLE_getConfigRecord(1)->fameSensitive, 1);
    EXPECT_EQ(TITLE_getConfigRecord(1)->equipSensitive, 0);
    EXPECT_EQ(TITLE_getConfigRecord(2), nullptr);
}

TEST_F(Titles, EntriesPastTheRecordAreRefused) {
    std::string items, values = "LUCK=";
    for (int i = 0; i < 20; ++i) items += "LUCK>=0,";
    for (int i = 0; i < 21; ++i) values += std::to_string(i + 1) + (i < 20 ? "|" : "");
    // The three entries go past a limit each: 20 conditions plus the title, 21 values in one
    // condition, and a word of 200 bytes. They are dropped whole, not cut to fit.
    ASSERT_EQ(rules(items + "TITLE=1\n" + values + ",TITLE=1\n" + std::string(200, 'X') + ",TITLE=1\n"), 1);
    EXPECT_EQ(TITLE_getConfigCount(), 0);
}

// ---- evaluation ----------------------------------------------------------------------------------------

struct ConditionCase {
    const char* name;
    const char* rules;
    std::function<void(Chara*)> setup;
    bool holds;  // title 3 afterwards
};

// A title is granted when the conditions written before it hold, so with TITLE first a fame of 0
// does not matter. Conditions within an entry must all hold, while entries for the same title are
// alternatives.
TEST_F(Titles, ConditionsDecideTheTitle) {
    const auto gold = [](int v) { return [v](Chara* c) { c->data[CHAR_GOLD] = v; }; };
    // A leak of 1 makes a judged item, 0 an unjudged one. Slot 10 is a carried place and slot 2,
    // used by wear, a worn one, which separates ITEM from EQUIPITEM.
    const auto carry = [](int id, int leak) {
        return
            [id, leak](Chara* c) { c->data[CHAR_ITEMINDEX + 10] = worldtest::makeItem(id, 1, 1, 1, leak); };
    };
    const auto wear = [](int id) {
        return [id](Chara* c) { c->data[CHAR_ITEMINDEX + 2] = worldtest::makeItem(id, 1); };
    };
    const auto skill = [](int id, int level) {
        return [id, level](Chara* c) { worldtest::setSkillSlot(c, 0, id, level, 0); };
    };
    // In a GOLD or JOB list one matching value is enough, also for <>: gold 0 equals 0 but differs
    // from 1, so GOLD<>0|1 holds. SKILL reads its second value differently: 71|5 is skill 71 at
    // level 5, and 71|-2 asks for some skill other than 71, which a player without skills does not
    // have.
    const std::vector<ConditionCase> cases = {
        {"fame met", "FAME>=100,TITLE=3", [](Chara* c) { c->data[CHAR_FAME] = 100; }, true},
        {"fame short", "FAME>=100,TITLE=3", [](Chara* c) { c->data[CHAR_FAME] = 99; }, false},
        {"title first: everybody", "TITLE=3,FAME>=100", [](Chara* c) { c->data[CHAR_FAME] = 0; }, true},
        {"lower case", "fame>=10,title=3", [](Chara* c) { c->data[CHAR_FAME] = 10; }, true},
        {"one of two entries", "LUCK>=5,TITLE=3\nJOB=20|21,TITLE=3",
         [](Chara* c) {
             c->data[CHAR_LUCK] = 2;
             c->data[CHAR_MAINJOB] = 21;
         },
         true},
        {"neither entry", "LUCK>=5,TITLE=3\nJOB=20|21,TITLE=3",
         [](Chara* c) {
             c->data[CHAR_LUCK] = 2;
             c->data[CHAR_MAINJOB] = 22;
         },
         false},
        {"gold other than 0", "GOLD<>0,TITLE=3", gold(5), true},
        {"gold 0", "GOLD<>0,TITLE=3", gold(0), false},
        {"gold 0 differs from 1", "GOLD<>0|1,TITLE=3", gold(0), true},
        {"gold 1 differs from 0", "GOLD<>0|1,TITLE=3", gold(1), true},
        {"no item 1000", "ITEM<>1000,TITLE=3", [](Chara*) {}, true},
        {"unjudged item 1000 counts for <>", "ITEM<>1000,TITLE=3", carry(1000, 0), false},
        {"unjudged item 1000 does not count for =", "ITEM=1000,TITLE=3", carry(1000, 0), false},
        {"judged item 1000", "ITEM=1000,TITLE=3", carry(1000, 1), true},
        {"item id above", "ITEM>999,TITLE=3", carry(1000, 1), true},
        {"worn item", "EQUIPITEM=1000,TITLE=3", wear(1000), true},
        {"carried is not worn", "EQUIPITEM=1000,TITLE=3", carry(1000, 1), false},
        {"skill at any level", "SKILL=71,TITLE=3", skill(71, 1), true},
        {"skill level short", "SKILL>=71|5,TITLE=3", skill(71, 4), false},
        {"skill level met", "SKILL>=71|5,TITLE=3", skill(71, 5), true},
        {"some other skill", "SKILL=71|-2,TITLE=3", skill(72, 1), true},
        {"the skill itself", "SKILL=71|-2,TITLE=3", skill(71, 1), false},
        {"no skill at all", "SKILL=71|-2,TITLE=3", [](Chara*) {}, false},
        {"end flag in the extension data", "ENDFLG=1030,TITLE=3", [](Chara* c) { NPC_setEndEvent(c, 1030); },
         true},
        {"end flag in the slots", "ENDFLG=40,TITLE=3", [](Chara* c) { NPC_setEndEvent(c, 40); }, true},
        {"end flag not set", "ENDFLG=1031,TITLE=3", [](Chara* c) { NPC_setEndEvent(c, 1030); }, false},
        {"equip event always holds", "EQUIPEVENT=1,TITLE=3", [](Chara*) {}, true},
        {"two conditions, one fails", "FAME>=1,LUCK>=9,TITLE=3",
         [](Chara* c) {
             c->data[CHAR_FAME] = 5;
             c->data[CHAR_LUCK] = 1;
         },
         false},
    };
    for (const ConditionCase& k : cases) {
        SCOPED_TRACE(k.name);
        // Gives the case a player without the items, skills and flags of the one before. This
        // order keeps the calls paired with those of the framework, and p points to the new player
        // afterwards.
        TearDown();
        SetUp();
        ASSERT_EQ(rules(std::string(k.rules) + "\n"), 1);
        k.setup(p);
        check();
        EXPECT_EQ(holds(3), k.holds);
    }
}

TEST_F(Titles, FameGainsAndLosesTheTitleWithNotices) {
    ASSERT_EQ(rules("FAME>=100,TITLE=2\n"), 1);
    p->data[CHAR_FAME] = 100;
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(holds(2));
    EXPECT_EQ(messages(), std::vector<std::string>{notice(1342, 1, 1347)});
    clearSent();
    EXPECT_EQ(check(), 0);  // nothing changed: no notice
    EXPECT_TRUE(messages().empty());
    // Points the equipped-title index at slot 0, where title 2 went. Losing the title must reset
    // it to -1, or it would go on naming an emptied slot.
    p->data[CHAR_INDEXOFEQTITLE] = 0;
    p->data[CHAR_FAME] = 99;
    // Fame 99 no longer meets the rule, yet the title stays until a check that covers fame entries
    // runs.
    EXPECT_EQ(check(TITLE_CHECK_EQUIP), 0);  // not an equipment entry
    EXPECT_TRUE(holds(2));
    EXPECT_EQ(check(TITLE_CHECK_FAME), 1);
    EXPECT_FALSE(holds(2));
    EXPECT_EQ(p->data[CHAR_INDEXOFEQTITLE], -1);
    EXPECT_EQ(messages(), std::vector<std::string>{notice(1341, 1, 1347)});
}

// An entry with nothing but a title holds for everybody, so one check gains all 12. They share one
// notice, with unit text 1348 in place of the 1347 used for a single title.
TEST_F(Titles, TwelveTitlesAtOnceUseTheLargerCounter) {
    std::string names12, rules12;
    for (int id = 1; id <= 12; ++id) {
        names12 += std::to_string(id) + "\tT" + std::to_string(id) + "\n";
        rules12 += "TITLE=" + std::to_string(id) + "\n";
    }
    ASSERT_EQ(names(names12), 1);
    ASSERT_EQ(rules(rules12), 1);
    EXPECT_EQ(check(), 1);
    EXPECT_EQ(messages(), std::vector<std::string>{notice(1342, 12, 1348)});
}

// Both titles take a slot, but the notice says 1, because id 0 does not raise the count.
TEST_F(Titles, TitleZeroIsAddedButNotCounted) {
    ASSERT_EQ(names("0\tZero\n1\tOne\n"), 1);
    ASSERT_EQ(rules("TITLE=0\nTITLE=1\n"), 1);
    EXPECT_EQ(check(), 1);
    EXPECT_TRUE(holds(0));
    EXPECT_TRUE(holds(1));
    EXPECT_EQ(messages(), std::vector<std::string>{notice(1342, 1, 1347)});
}

TEST_F(Titles, OnlyPlayersHaveTitles) {
    ASSERT_EQ(rules("TITLE=1\n"), 1);
    Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
    // Both counters start at 5 to show that the evaluation sets them to 0 even for a character it
    // turns away.
    int gained = 5, lost = 5;
    EXPECT_EQ(TITLE_evaluateTitles(pet, 0, &gained, &lost), 0);
    EXPECT_EQ(gained, 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(TITLE_checkTitles(pet, 0), 0);
    EXPECT_EQ(TITLE_addTitle(pet, 1), 0);
    EXPECT_EQ(TITLE_checkTitles(nullptr, 0), 0);
}

// The script function gets the character index, the value and a code for the operator, here 5 for
// = and 3 for >. The condition holds when it returns 1, so LUA=7 grants title 3, while LUA>8 is
// answered with 0 and title 2 stays out.
TEST_F(Titles, AScriptDecidesALuaCondition) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(luaL_dostring(L,
                            "asked = ''\n"
                            "function Check(i, v, op) asked = asked .. i .. ':' .. v .. ':' .. op .. ' '\n"
                            "  if v == 7 then return 1 end return 0 end"),
              0);
    Script_Lua = L;
    NPC_Lua_RegisterEvent("TitleCheckCallEvent", "Check");
    ASSERT_EQ(rules("LUA=7,TITLE=3\nLUA>8,TITLE=2\n"), 1);
    // A script condition is marked for both narrow modes, so the equipment check below evaluates
    // it too.
    EXPECT_EQ(TITLE_getConfigRecord(0)->equipSensitive, 1);
    EXPECT_EQ(TITLE_getConfigRecord(0)->fameSensitive, 1);
    check(TITLE_CHECK_EQUIP);
    EXPECT_TRUE(holds(3));
    EXPECT_FALSE(holds(2));
    ASSERT_EQ(luaL_dostring(L, "return asked"), 0);
    const std::string idx = std::to_string(p->data[CHAR_INDEX]);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), idx + ":7:5 " + idx + ":8:3 ");
    Script_Lua = nullptr;
    lua_close(L);
}

// ---- adding a title ------------------------------------------------------------------------------------

TEST_F(Titles, AddingTakesTheFirstEmptySlotWithTheNextSequence) {
    // The new sequence is one more than the highest among the valid titles: slot 0 has 4, so title
    // 3 gets 5, and the 9 and 7 of the two freed slots do not count.
    CharaPlayerExt* ext = CHAR_getPlayerExt(p);
    ext->titles[0] = 1;
    ext->titleMakers[0] = 4;
    ext->titles[1] = 99;  // a title the table does not know: freed on the way
    ext->titleMakers[1] = 9;
    ext->titles[2] = -5;  // another negative value: freed as well
    ext->titleMakers[2] = 7;
    EXPECT_EQ(TITLE_addTitle(p, 3), 3);
    EXPECT_EQ(ext->titles[1], -1);
    EXPECT_EQ(ext->titleMakers[1], -1);
    EXPECT_EQ(ext->titles[2], -1);
    EXPECT_EQ(ext->titleMakers[2], -1);
    EXPECT_EQ(ext->titles[3], 3);  // the first slot that was empty
    EXPECT_EQ(ext->titleMakers[3], 5);
    EXPECT_EQ(TITLE_addTitle(p, 3), 0);   // held already
    EXPECT_EQ(TITLE_addTitle(p, 7), 0);   // not in the table
    EXPECT_EQ(TITLE_addTitle(p, -1), 0);  // negative
    for (int i = 0; i < CHAR_TITLEMAX; ++i) {
        ext->titles[i] = 1;
        ext->titleMakers[i] = i;
    }
    EXPECT_EQ(TITLE_addTitle(p, 2), 0);  // every slot holds a valid title
    // A slot freed during a call is not filled by that same call. The next call takes slot 7, and
    // the highest remaining sequence, 47, makes the new one 48.
    ext->titles[7] = 99;
    EXPECT_EQ(TITLE_addTitle(p, 2), 0);  // the unknown title is freed, the title waits for the next try
    EXPECT_EQ(ext->titles[7], -1);
    EXPECT_EQ(TITLE_addTitle(p, 2), 2);
    EXPECT_EQ(ext->titles[7], 2);
    EXPECT_EQ(ext->titleMakers[7], CHAR_TITLEMAX);
    TITLE_releaseTitleNames();
    EXPECT_EQ(TITLE_addTitle(p, 2), 0);  // no table
}

// ---- the title list ------------------------------------------------------------------------------------

TEST_F(Titles, TheListHasFortyEightEntriesOfThreeFields) {
    CHAR_sendTitles(p);
    // Three fields for each of the 48 slots, 144 in all, are sent even when the slots are empty,
    // so the position of a field tells its slot.
    std::vector<std::string> empty(CHAR_TITLEMAX * 3, "");
    EXPECT_EQ(titleList(), empty);
    CharaPlayerExt* ext = CHAR_getPlayerExt(p);
    ext->titles[0] = 3;
    ext->titleMakers[0] = 0;
    ext->titles[5] = 77;  // unknown: empty fields
    ext->titleMakers[5] = 1;
    clearSent();
    CHAR_sendTitles(p);
    std::vector<std::string> want = empty;
    // An entry is name, sequence and id in this order. Slot 5 would fill fields 15 to 17, which
    // stay empty for the unknown title.
    want[0] = "Hero";
    want[1] = "0";
    want[2] = "3";
    EXPECT_EQ(titleList(), want);
}

// With its separator an entry takes 45 bytes, so 48 entries come to about 2160 and pass the limit.
// 2046 / 45 leaves 45 whole entries, 2025 bytes or 135 fields.
TEST_F(Titles, AListPastItsLimitSendsTheEntriesBuiltSoFar) {
    const std::string longName(31, 'N');
    ASSERT_EQ(names("1\t" + longName + "\n"), 1);
    CharaPlayerExt* ext = CHAR_getPlayerExt(p);
    for (int i = 0; i < CHAR_TITLEMAX; ++i) {
        ext->titles[i] = 1;
        ext->titleMakers[i] = 1000000000 + i;  // 31 + 1 + 10 + 1 + 1 bytes and a separator each
    }
    const std::string out = maptest::captured([&] { CHAR_sendTitles(p); });
    EXPECT_NE(out.find("char/char_send"), std::string::npos);
    EXPECT_NE(out.find("err : buffer over"), std::string::npos);
    const std::vector<std::string> got = titleList();
    const size_t whole = 2046 / 45;  // entries that fit
    ASSERT_EQ(got.size(), whole * 3);
    EXPECT_EQ(got[0], longName);
    EXPECT_EQ(got[1], "1000000000");
    // The last field is the id of a whole entry, so the list ends between entries and without a
    // trailing separator.
    EXPECT_EQ(got.back(), "1");
}

}  // namespace
