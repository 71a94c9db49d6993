// The game-master commands on a fixture world: the debugger list reader and its lookup, the word
// reader, who may run a command and how the dispatcher cuts the line, and the diagnostic and
// inspection commands with their replies as the game master's client receives them.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/chat_magic.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "test_char_fixture.h"
#include "support/test_env.h"

namespace {

using chartest::Zdr;

// Each test process writes its lists in a folder of its own: ctest runs these cases side by side, and a
// list truncated by one process while another reads it would leave the game master unknown.
std::string writeFile(const std::string& name, const std::string& text) {
    // A function static is made at the first call and lives until the process ends, so the written
    // paths stay valid across tests. Writing the same name again replaces the file.
    static const testenv::TempDir dir;
    const std::string path = dir.file(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    // Not an ASSERT, because the function returns a value; the test on f below keeps a failed open
    // from being written to.
    EXPECT_NE(f, nullptr);
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// One helper for each shape of arguments the messages take: two numbers here, then one text, then
// a name with a number. Each copies the result into a std::string before its local buffer goes out
// of scope.
std::string format(int id, int a, int b) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a, b);
}
std::string formatText(int id, const char* a) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, a);
}
std::string formatNamed(int id, const char* name, int n) {
    char buf[512];
    return TRANSLATE_format(buf, sizeof buf, id, name, n);
}
std::string text(int id) {
    return TRANSLATE_getText(id);
}

// ---- the word reader ------------------------------------------------------------------------------

TEST(ChatMagicWords, TheNthWordIsARunOfOtherThanBlankAndTab) {
    const std::string longWord(200, 'w');
    // Words are counted from 1; 0, a negative number and a number past the last word give an empty
    // word. A word of 200 characters is cut to 127 to leave room for the terminator in 128 bytes,
    // and its cut tail does not count as a further word: after it, word 3 is still y.
    const struct {
        std::string src;
        int n;
        std::string word;
    } cases[] = {
        {"warp 1 2", 1, "warp"},
        {"warp 1 2", 3, "2"},
        {" \t warp\t\t1 ", 2, "1"},
        {"warp 1 2", 4, ""},
        {"", 1, ""},
        {"   \t ", 1, ""},
        {"a b", 0, ""},
        {"a b", -1, ""},
        {longWord, 1, std::string(127, 'w')},
        {"x " + longWord + " y", 3, "y"},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that a call which finds no word has to be seen emptying the
        // buffer.
        char dst[128] = "junk";
        // The return value is the length of the word as stored, after any cut.
        EXPECT_EQ(CHATMAGIC_getNthToken(c.src.c_str(), c.n, dst), static_cast<int>(c.word.size()))
            << "'" << c.src << "' " << c.n;
        EXPECT_EQ(std::string(dst), c.word) << "'" << c.src << "' " << c.n;
    }
}

// ---- the debugger list ----------------------------------------------------------------------------

class DebuggerList : public testing::Test {
  protected:
    void SetUp() override { TRANSLATE_load("/nonexistent/msg.yml"); }
    // The list is global; reading an empty file leaves nobody on it for the next test.
    void TearDown() override { ASSERT_EQ(CHAR_initDebuggerListFrom(writeFile("empty.txt", "").c_str()), 1); }
};

TEST_F(DebuggerList, EachKeptLineIsOneAccountIdWithoutLeadingBlanks) {
    const std::string path =
        writeFile("debugger.txt", "\t  gm01\n# a comment\n\ngm02\r\n" + std::string(40, 'L') + "\n\r\nlast");
    ASSERT_EQ(CHAR_initDebuggerListFrom(path.c_str()), 1);
    // Seven lines give four entries: the comment, the empty line and the line with a lone carriage
    // return are dropped. The last line counts although it has no line end.
    ASSERT_EQ(CHAR_debuggerNum, 4);
    EXPECT_STREQ(CHAR_debuggerList[0], "gm01");
    EXPECT_STREQ(CHAR_debuggerList[1], "gm02");
    EXPECT_EQ(std::string(CHAR_debuggerList[2]), std::string(31, 'L'));  // cut to the entry
    EXPECT_STREQ(CHAR_debuggerList[3], "last");
    // The whole id has to match, in the same case: gm0 and gm011 are refused beside gm01. An empty
    // id and a null pointer are answered with false.
    const struct {
        const char* id;
        bool listed;
    } cases[] = {{"gm01", true}, {"gm02", true},   {"last", true}, {"GM01", false},
                 {"gm0", false}, {"gm011", false}, {"", false},    {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(CHAR_isDebuggerAccount(c.id), c.listed) << (c.id ? c.id : "null");
}

TEST_F(DebuggerList, AnEmptyFileListsNobodyAndAMissingFileStopsTheStart) {
    // An empty list is a success with no entries, while a file that cannot be opened returns 0.
    ASSERT_EQ(CHAR_initDebuggerListFrom(writeFile("empty.txt", "").c_str()), 1);
    EXPECT_EQ(CHAR_debuggerNum, 0);
    EXPECT_FALSE(CHAR_isDebuggerAccount("gm01"));
    EXPECT_EQ(CHAR_initDebuggerListFrom("/nonexistent/debugger.txt"), 0);
    EXPECT_EQ(CHAR_initDebuggerListFrom(""), 0);
}

// ---- the commands on a fixture world --------------------------------------------------------------

class ChatMagic : public chartest::CharFixture {
  protected:
    static constexpr int kGmFd = 1;

    void SetUp() override {
        chartest::CharFixture::SetUp();
        // The arrays made by the base fixture are replaced by ones of known size: 6 players, 4
        // pets, 4 others, 64 objects and 16 items. The sysinfo test expects these very numbers in
        // its replies.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(6, 4, 4), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        ASSERT_EQ(ITEM_initItemArray(16), 1);
        CHATMAGIC_initHashes();
        CHATMAGIC_clearCDKeyList();
        // The player called Gm has the account acc_Gm, so this line is what makes gm a game
        // master.
        ASSERT_EQ(CHAR_initDebuggerListFrom(writeFile("gm.txt", "acc_Gm\n").c_str()), 1);
        // These are globals that the commands under test change, so each test starts from the same
        // values.
        SetupConfig.chatmagiccdkeycheck = 0;
        NowTimeAdjust = 0;
        FastNetFlag = 0;
        GuildMonsterClockFlag = 0;
        gm = player(kGmFd, "Gm", 10, 10);
        gm->data[CHAR_DEBUGGER] = 1;
    }
    // Empties the debugger list as well, so that acc_Gm holds no rights in a later test.
    void TearDown() override {
        ASSERT_EQ(CHAR_initDebuggerListFrom(writeFile("empty.txt", "").c_str()), 1);
        ITEM_endItemArray();
        chartest::CharFixture::TearDown();
    }

    // Runs a command line as CHAR_talk hands it on, and the chat lines the client got for it.
    std::vector<Zdr> run(Chara* who, const char* line, int key = 1) {
        // Packets sent earlier are dropped, so the result holds this command's chat lines alone.
        // System messages are not in it; tests read those separately.
        clearSent();
        CHATMAGIC_dispatch(who, line, key);
        return zdr(who->data[CHAR_FD]);
    }
    std::vector<std::string> texts(Chara* who, const char* line) {
        std::vector<std::string> out;
        for (const Zdr& z : run(who, line)) out.push_back(z.text);
        return out;
    }
    // Expected chat line. The client gets the text behind a `P|` mark, which is added here so that
    // the tables can hold the bare text.
    static Zdr line(const std::string& t, int color = 0) { return {-1, "P|" + t, color, 0}; }
    // Fills an item record by hand, without an item template, and puts it into the slot. The
    // judged mark decides which of the two names createtime shows, and the creation time is set to
    // now, so the item starts with an age of 0.
    int giveItem(Chara* who, int slot, const char* first, const char* trueName, int judged) {
        const int item = ITEM_allocItemIndex();
        EXPECT_GT(item, 0);
        ITEM_initItemDefault(item);
        ItemRecord& r = ITEM_itemArray[item];
        r.used = 1;
        std::snprintf(r.part.str[ITEMSET_FIRSTNAME], 32, "%s", first);
        std::snprintf(r.part.str[ITEMSET_TRUENAME], 32, "%s", trueName);
        r.part.data[ITEMSET_LEAKLEVEL] = judged;
        r.part.data[ITEMSET_CREATETIME] = NowTime.sec;
        CHAR_itemIndexes(who)[slot] = item;
        return item;
    }

    Chara* gm = nullptr;
};

TEST_F(ChatMagic, OnlyAConnectedGameMasterOfTheListRunsACommandWithKeyOne) {
    // The reply names the state after the command, and the work flag checked next is the state
    // itself.
    EXPECT_EQ(run(gm, "debug on"), std::vector<Zdr>{line(formatText(579, "ON"))});
    EXPECT_TRUE(CHAR_getWorkFlg(__FILE__, __LINE__, gm, CHAR_WORKFLG_DEBUGMODE));
    EXPECT_TRUE(CHATMAGIC_isGameMaster(gm));

    // Slot 251 and work flag 0 grant nothing to an account off the list.
    Chara* other = player(2, "Other", 12, 12);
    other->data[CHAR_DEBUGGER] = 1;
    // The flag starts set, so that a `debug off` which wrongly ran would be seen clearing it.
    CHAR_setWorkFlg(__FILE__, __LINE__, other, CHAR_WORKFLG_DEBUGMODE, 1);
    EXPECT_FALSE(CHATMAGIC_isGameMaster(other));
    EXPECT_TRUE(run(other, "debug off").empty());
    EXPECT_TRUE(CHAR_getWorkFlg(__FILE__, __LINE__, other, CHAR_WORKFLG_DEBUGMODE));

    // Key 0 matches no row; a listed account without a live connection is no game master.
    EXPECT_TRUE(run(gm, "debug off", 0).empty());
    EXPECT_TRUE(CHAR_getWorkFlg(__FILE__, __LINE__, gm, CHAR_WORKFLG_DEBUGMODE));
    // The account is still listed here; only the connection is marked unused, and that alone takes
    // the right away. It is marked used again for the checks that follow.
    ConnectTable[kGmFd].use = 0;
    EXPECT_FALSE(CHATMAGIC_isGameMaster(gm));
    ConnectTable[kGmFd].use = 1;
    // A character that is no player gets no rights, even when it carries the listed account id.
    Chara* guard = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
    std::snprintf(CHAR_getChar(guard, CHAR_CDKEY), 32, "acc_Gm");
    EXPECT_FALSE(CHATMAGIC_isGameMaster(guard));
    EXPECT_FALSE(CHATMAGIC_isGameMaster(nullptr));
}

TEST_F(ChatMagic, ThePasswordOpensALineOnlyForAGameMasterOfTheList) {
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "pw");
    Chara* other = player(2, "Other", 12, 12);
    other->data[CHAR_DEBUGGER] = 1;
    clearSent();
    // Through the chat itself this time: the command stands in brackets with the password as its
    // first word. Both characters type the same correct line, so the list alone makes the
    // difference.
    CHAR_talk(other, "P|[pw debug on]", 0, 1, 0);
    EXPECT_TRUE(zdr(2).empty());
    EXPECT_FALSE(CHAR_getWorkFlg(__FILE__, __LINE__, other, CHAR_WORKFLG_DEBUGMODE));
    CHAR_talk(gm, "P|[pw debug on]", 0, 1, 0);
    EXPECT_EQ(zdr(kGmFd), std::vector<Zdr>{line(formatText(579, "ON"))});
    // The password is in the global configuration and would otherwise still be set for the next
    // test.
    SetupConfig.chatmagicpasswd[0] = '\0';
}

TEST_F(ChatMagic, TheWordMustNameACommandExactlyAndTheArgumentsStartOneCharacterAfterIt) {
    // The line is cut at the first blank and the word in front must match in case and length. A
    // leading blank gives an empty word, which names nothing. Exactly one blank is dropped after
    // the word, so `debug  on` hands over ` on`, which is not `on` and switches the mode off, as a
    // missing argument does.
    const struct {
        const char* line;
        std::vector<Zdr> replies;
    } cases[] = {
        {"Debug on", {}},
        {"", {}},
        {" debug on", {}},
        {"debugx on", {}},
        {"Warp 1 2 3", {}},
        {"debug on", {line(formatText(579, "ON"))}},
        {"debug  on", {line(formatText(579, "OFF"))}},  // the argument text is " on"
        {"debug", {line(formatText(579, "OFF"))}},
        {"debug\ton", {}},  // a tab is part of the word
        {"nullpo anything", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(gm, c.line), c.replies) << "'" << c.line << "'";
}

TEST_F(ChatMagic, WithTheAccountCheckOnAGameMasterOfLevelZeroNeedsTheCommandList) {
    // With the check on, level 0 is not enough even for an account on the debugger list; its id
    // must also be on the command list that adddebug fills.
    SetupConfig.chatmagiccdkeycheck = 1;
    gm->data[CHAR_DEBUGGER] = 0;
    EXPECT_TRUE(run(gm, "debug on").empty());
    Chara* lister = player(2, "Lister", 12, 12);
    // Reading a list replaces the one before, so gm's account has to be named again beside the new
    // one.
    ASSERT_EQ(CHAR_initDebuggerListFrom(writeFile("gm2.txt", "acc_Gm\nacc_Lister\n").c_str()), 1);
    lister->data[CHAR_DEBUGGER] = 1;  // a level other than 0 passes without the list
    EXPECT_EQ(run(lister, "adddebug acc_Gm"), std::vector<Zdr>{line(text(1769))});
    // The same line that was ignored above now runs, because lister has put the account on the
    // command list; deldebug takes the right away again.
    EXPECT_EQ(run(gm, "debug on"), std::vector<Zdr>{line(formatText(579, "ON"))});
    EXPECT_EQ(run(lister, "deldebug acc_Gm"), std::vector<Zdr>{line(text(1772))});
    EXPECT_TRUE(run(gm, "debug on").empty());
}

TEST_F(ChatMagic, TheCommandListTakesIdsUpToTwentyThreeBytesAndAHundredEntries) {
    // Without an id the reply is 1766, with one of 24 bytes or more 1767, and 23 bytes is the
    // longest that is accepted. That accepted id takes entry 0.
    EXPECT_EQ(run(gm, "adddebug"), std::vector<Zdr>{line(text(1766))});
    EXPECT_EQ(run(gm, ("adddebug " + std::string(24, 'a')).c_str()), std::vector<Zdr>{line(text(1767))});
    EXPECT_EQ(run(gm, ("adddebug " + std::string(23, 'a')).c_str()), std::vector<Zdr>{line(text(1769))});
    EXPECT_EQ(run(gm, ("adddebug " + std::string(300, 'a')).c_str()), std::vector<Zdr>{line(text(1767))});
    EXPECT_TRUE(run(gm, (std::string(300, 'a') + " x").c_str()).empty());  // an over-long word names nothing
    EXPECT_EQ(run(gm, "deldebug"), std::vector<Zdr>{line(text(1766))});
    // One entry is already taken, so counting from 1 fills the table to its last place and puts
    // id7 at entry 7. The next id is turned away with 1768.
    for (int i = 1; i < CHATMAGIC_CDKEYMAX; ++i)
        ASSERT_EQ(run(gm, ("adddebug id" + std::to_string(i)).c_str()), std::vector<Zdr>{line(text(1769))});
    EXPECT_EQ(run(gm, "adddebug more"), std::vector<Zdr>{line(text(1768))});
    EXPECT_EQ(run(gm, "deldebug nobody"), std::vector<Zdr>{line(text(1771))});
    // The keyword is matched by case: ALL is looked up as an id and not found.
    EXPECT_EQ(run(gm, "deldebug ALL"), std::vector<Zdr>{line(text(1771))});
    EXPECT_EQ(run(gm, "deldebug id7"), std::vector<Zdr>{line(text(1772))});
    EXPECT_EQ(run(gm, "adddebug again"), std::vector<Zdr>{line(text(1769))});
    EXPECT_STREQ(ChatMagicCDKeyList[7].cdkey, "again");  // the freed entry is taken first
    EXPECT_EQ(run(gm, "deldebug all"), std::vector<Zdr>{line(text(1770))});
    for (const ChatMagicCDKey& e : ChatMagicCDKeyList) EXPECT_EQ(e.used, 0);
    // Clearing a list that is already empty gives the same reply as before.
    EXPECT_EQ(run(gm, "deldebug all"), std::vector<Zdr>{line(text(1770))});
}

TEST_F(ChatMagic, SwitchCommandsSetAndShowTheirSwitch) {
    // The rows run in order and build on each other: a bare `battlemsg` or `fastnet` shows what
    // the row before it set. The argument is compared as a whole and without regard to case, so
    // `oN` switches on while `on off` switches off. A bare `macrocheck` or `debug` is no question
    // but switches off.
    const struct {
        const char* line;
        std::vector<Zdr> replies;
    } cases[] = {
        {"battlemsg", {line(text(585))}},
        {"battlemsg on", {line(text(584))}},
        {"battlemsg", {line(text(586))}},
        {"battlemsg on off", {line(text(583))}},
        {"battlemsg", {line(text(585))}},
        {"fastnet", {line(formatText(622, "OFF"))}},
        {"fastnet oN", {line(formatText(621, "ON"))}},
        {"fastnet", {line(formatText(622, "ON"))}},
        {"fastnet yes", {line(formatText(621, "OFF"))}},
        {"macrocheck TRUE", {line(formatText(619, "ON"))}},
        {"macrocheck", {line(formatText(619, "OFF"))}},
        {"debug 1", {line(formatText(579, "ON"))}},
        {"debug yes", {line(formatText(579, "OFF"))}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(gm, c.line), c.replies) << c.line;
    // The last macrocheck and fastnet rows both end in off, and the settings behind the replies
    // must agree.
    EXPECT_EQ(SetupConfig.macrouserdown, 0);
    EXPECT_EQ(FastNetFlag, 0);
}

TEST_F(ChatMagic, MacroConfigNeedsTwoNumbersAboveItsBounds) {
    // Starting values unlike those set below, so that a refused command which still wrote
    // something would be noticed.
    SetupConfig.mouselist = 20;
    SetupConfig.mousecount = 6;
    // The first number must be at least 10 and the second at least 5, so `9 5` and `10 4` fail by
    // one. The very long first number is refused with its second number 3, which is below the
    // bound.
    for (const char* bad : {"", "10", "9 5", "10 4", "x 5", "10 x", "99999999999999999999 3"})
        EXPECT_EQ(run(gm, (std::string("macroconfig ") + bad).c_str()),
                  std::vector<Zdr>{line("MACRO CONFIG ERROR")})
            << bad;
    EXPECT_EQ(SetupConfig.mouselist, 20);
    EXPECT_EQ(run(gm, "macroconfig 10 5"), std::vector<Zdr>{line(format(620, 10, 5))});
    EXPECT_EQ(SetupConfig.mouselist, 10);
    EXPECT_EQ(SetupConfig.mousecount, 5);
    // A first number beyond 32 bits is held to the largest int, not refused.
    EXPECT_EQ(run(gm, "macroconfig 99999999999 5"), std::vector<Zdr>{line(format(620, INT32_MAX, 5))});
}

TEST_F(ChatMagic, AdjustTimeMovesTheServerClockInSixtyFourBits) {
    // Each row adds to the offset the row before left; `now` puts it back to 0. One hour and then
    // two days give 3600 + 172800. The sum is held to the 32-bit ends, but the number typed is not
    // cut first: from INT32_MAX, -99999999999 reaches INT32_MIN, where a number already cut to 32
    // bits would have ended at -1. An unknown word leaves the offset as it is.
    const struct {
        const char* line;
        int offset;  // afterwards
    } cases[] = {
        {"adjusttime hour", 3600},
        {"adjusttime day 2", 3600 + 172800},
        {"adjusttime now", 0},
        {"adjusttime min", 60},
        {"adjusttime -60", 0},
        {"adjusttime min 0", 60},  // a count of 0 leaves the unit step
        {"adjusttime 99999999999999999999", INT32_MAX},
        {"adjusttime now", 0},
        {"adjusttime day 9999999999999", INT32_MAX},
        {"adjusttime -99999999999", INT32_MIN},
        {"adjusttime nonsense", INT32_MIN},
        {"adjusttime now", 0},
    };
    for (const auto& c : cases) {
        const std::vector<Zdr> replies = run(gm, c.line);
        ASSERT_EQ(replies.size(), 2u) << c.line;
        EXPECT_EQ(replies[0], line("ADJTIME = " + std::to_string(c.offset))) << c.line;
        // 24 characters of date and time behind the two of the `P|` mark. The length is checked
        // and not the text, which depends on the moment of the run.
        EXPECT_EQ(replies[1].text.size(), 2 + 24u) << c.line << ": " << replies[1].text;
        EXPECT_EQ(NowTimeAdjust, c.offset) << c.line;
    }
    // The clock itself stays within 32 bits whatever the offset.
    NowTimeAdjust = INT32_MAX;
    // The largest offset added to the real time would pass 32 bits; the clock has to stop at the
    // end instead of wrapping to a negative time.
    MAIN_updateNowTime();
    EXPECT_EQ(NowTime.sec, INT32_MAX);
    NowTimeAdjust = 0;
}

TEST_F(ChatMagic, CreateTimeShowsAndSetsTheAgeOfAnItemInASlot) {
    const int judged = giveItem(gm, 8, "stone?", "Crystal", 1);
    giveItem(gm, 9, "stone?", "Crystal", 0);
    const std::vector<Zdr> usage = {line(text(1784), 4), line(text(1785)), line(text(1786)),
                                    line(text(1787))};
    EXPECT_EQ(text(1784), "\xD3\xC3\xB7\xA8 : [createtime n1 (n2)]");  // GBK, as the client gets it
    // A slot out of range, none at all, an empty one and a negative one. 4294967304 is 2^32 + 8,
    // which would become the valid slot 8 if it were cut to 32 bits.
    for (const char* bad :
         {"createtime 99", "createtime", "createtime 10", "createtime -1", "createtime 4294967304"})
        EXPECT_EQ(run(gm, bad), usage) << bad;
    const int now = NowTime.sec;
    // The second number is an age in minutes: 30 puts the creation time 1800 seconds back, and
    // leaving it out shows the age. A negative age counts as 0. A huge one is reduced to the
    // largest number of whole minutes that keeps the creation time within an int. The judged item
    // is shown by its true name and the other by its first name.
    const struct {
        const char* line;
        Zdr reply;
        int createTime;
    } cases[] = {
        {"createtime 8 30", line(formatNamed(1788, "Crystal", 30)), now - 1800},
        {"createtime 8", line(formatNamed(1789, "Crystal", 30)), now - 1800},
        {"createtime 8 -5", line(formatNamed(1788, "Crystal", 0)), now},
        {"createtime 9 1", line(formatNamed(1788, "stone?", 1)), now - 60},
        {"createtime 8 99999999999999", line(formatNamed(1788, "Crystal", (now - int64_t{INT32_MIN}) / 60)),
         static_cast<int>(now - (now - int64_t{INT32_MIN}) / 60 * 60)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(gm, c.line), std::vector<Zdr>{c.reply}) << c.line;
        // Character 11 is the slot digit right after `createtime `. The row for slot 9 changes the
        // other item, so it is left out of this check.
        if (c.line[11] == '8') {
            EXPECT_EQ(ITEM_getInt(judged, ITEMSET_CREATETIME), c.createTime) << c.line;
        }
    }
}

TEST_F(ChatMagic, InfoShowsAnIndexInUseWithThirteenLinesForAPlayerAndNineOtherwise) {
    EXPECT_EQ(run(gm, "info 99999"), std::vector<Zdr>{line(text(582))});
    EXPECT_EQ(run(gm, "info -1"), std::vector<Zdr>{line(text(582))});
    EXPECT_EQ(run(gm, "info 99999999999999999999"), std::vector<Zdr>{line(text(582))});
    const std::vector<Zdr> self = run(gm, "info");
    ASSERT_EQ(self.size(), 13u);
    // rfind with position 0 finds the text only at the very start, which makes this a test of the
    // beginning of the line. The rest of it is left open.
    EXPECT_EQ(self[0].text.rfind("P|name:Gm i:" + std::to_string(gm->data[CHAR_INDEX]) + " ", 0), 0u)
        << self[0].text;
    EXPECT_EQ(self[0].color, 4);
    EXPECT_EQ(self[1].color, 0);
    // The stored value is a hundred times the one shown, and the remainder is dropped: 1599
    // appears as 15.
    gm->data[CHAR_VITAL] = 1599;
    Chara* ann = player(2, "Ann", 12, 12);
    ann->data[CHAR_VITAL] = 1599;
    const std::vector<Zdr> other = run(gm, ("info " + std::to_string(ann->data[CHAR_INDEX])).c_str());
    ASSERT_EQ(other.size(), 13u);
    EXPECT_EQ(other[0].text.rfind("P|name:Ann ", 0), 0u) << other[0].text;
    EXPECT_EQ(other[2].text.rfind("P|Vi:15 ", 0), 0u) << other[2].text;
    EXPECT_EQ(other[10], line("Pet: [] [] [] [] []"));
    Chara* guard = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 3, 3);
    EXPECT_EQ(run(gm, ("info " + std::to_string(guard->data[CHAR_INDEX])).c_str()).size(), 9u);
}

TEST_F(ChatMagic, SysinfoCountsTheTables) {
    placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 4, 4);
    addObject(OBJTYPE_GOLD, MAPSET_NORMAL, kFloorA, 5, 5, 100);
    const std::vector<Zdr> lines = run(gm, "sysinfo");
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], line("------- System Infomation -------", 4));
    // Three objects are in use: the game master, the pet and the gold. The pet is counted both as
    // a character and as a pet, so the kinds add up to 4, while the free count is 64 - 3 = 61.
    EXPECT_EQ(lines[1], line("OBJECT  ( 3 / 64 ) Char:2 Item:0 Pet:1 Gold:1 Warp:0 Nouse:61"));
    EXPECT_EQ(lines[2], line("PLAYER  ( 1 / 6 )    PET( 1 / 4 )  OTHER( 0 / 4 )"));
    EXPECT_EQ(lines[3], line("ITEM  ( 0(0) / 16 )"));
    for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].color, 0) << i;
}

TEST_F(ChatMagic, AnalyzeShowsAParticipantOfTheGameMastersBattle) {
    // Outside a battle the refusal comes as a system message, so there is no chat line.
    EXPECT_TRUE(run(gm, "analyze 3").empty());
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{text(1780)});

    ASSERT_EQ(BATTLE_InitBattleArray(2), 1);
    gm->data[CHAR_BATTLEMODE] = 1;
    gm->data[CHAR_BATTLEINDEX] = 0;
    Chara* enemy = placeChara(2, CHAR_TYPEENEMY, MAPSET_NORMAL, kFloorA, 6, 6);
    std::snprintf(CHAR_getChar(enemy, CHAR_NAME), 32, "Slime");
    // The enemy is put at place 9 of side 1. The command counts ten places to a side, so it is
    // reached as 1 x 10 + 9 = 19; 20 is the first number past both sides.
    BattleEntry& e = BattleArray[0].side[1].entry[0];
    e.data[BATTLE_ENTRY_BID] = 9;
    e.data[BATTLE_ENTRY_SIDE] = 1;
    BATTLE_setEntryChara(&e, enemy);

    EXPECT_EQ(run(gm, "analyze 20"), std::vector<Zdr>{line(text(1783))});
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{text(1781)});
    EXPECT_EQ(run(gm, "analyze 9"), std::vector<Zdr>{line(text(1783))});  // place 9 of side 0 is empty
    const std::vector<Zdr> shown = run(gm, "analyze 19");
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown[0], line("**************< Analyze >********************", 6));
    EXPECT_EQ(shown[1].text.rfind("P|Name:Slime LV:", 0), 0u) << shown[1].text;
    EXPECT_EQ(shown[8].text.rfind("P|Rare:", 0), 0u) << shown[8].text;
    EXPECT_TRUE(systemMessages(kGmFd).empty());
}

TEST_F(ChatMagic, ActiveTimeTogglesTheGuildMonsterClock) {
    // Cleared once for both commands, so that their two messages are compared together and in
    // order: on first, then off.
    clearSent();
    CHATMAGIC_dispatch(gm, "activetime", 1);
    EXPECT_EQ(GuildMonsterClockFlag, 1);
    CHATMAGIC_dispatch(gm, "activetime", 1);
    EXPECT_EQ(GuildMonsterClockFlag, 0);
    EXPECT_EQ(systemMessages(kGmFd), (std::vector<std::string>{text(1852), text(1851)}));
}

TEST_F(ChatMagic, ShowVersionNamesTheBuild) {
    // The build information is filled before the command that shows it runs.
    SERVER_initBuildInfo();
    const std::vector<Zdr> shown = run(gm, "showVersion");
    ASSERT_EQ(shown.size(), 1u);
    // The version is checked up to the opening bracket and the line for its closing one; what
    // stands between them is left open.
    EXPECT_EQ(shown[0].text.rfind(std::string("P|Ver.") + ServerVersion + "(", 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[0].text.back(), ')');
}

TEST_F(ChatMagic, EveryDiagnosticReplyHasItsCatalogueText) {
    // The other tests take their expected texts from the same catalogue, so a missing text would
    // be empty on both sides and still compare equal. This check makes sure that the message
    // numbers stand for something.
    for (int id :
         {317,  579,  581,  582,  583,  584,  585,  586,  619,  620,  621,  622,  1766, 1767, 1768, 1769,
          1770, 1771, 1772, 1780, 1781, 1782, 1783, 1784, 1785, 1786, 1787, 1788, 1789, 1851, 1852, 2001})
        EXPECT_FALSE(text(id).empty()) << id;
}

}  // namespace
