// The player search and the profiles behind it: the two category lists and their counters, the table
// of logged-in players at login and logout, the Ot and lz handlers, the search, profile and mail
// windows of the PlayerSearch NPC and the profile-mail lists they fill.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_profile.h"
#include "char/char_services.h"
#include "core/alloc.h"
#include "core/setup_config.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "core/util.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_playersearch.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

// The two profile categories sit at row 0 (hunter) and row 1 (cook) of the profile table, and the
// singer at row 0 of the about table. Tests pass these ids to the handlers but read the counters
// through row indexes.
constexpr int kHunter = 5, kCook = 7, kSinger = 3;  // category ids

// Each test starts with two logged-in players, a at search index 0 and b at index 1, and with an
// NPC of the type under test. Input goes in through the real message handlers or through reply(),
// and results are read back from the lines sent to a connection.
class PlayerSearch : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        // Room for the 45 rows of the paging test.
        const int fdnum = SetupConfig.fdnum;
        // The player table is made while fdnum is 50, and the old value is put back right after,
        // so the larger number affects this one allocation and not the code that runs later.
        SetupConfig.fdnum = 50;
        SetupConfig.dummynum = 0;
        ASSERT_EQ(INIT_allocProfileList(), 1);
        SetupConfig.fdnum = fdnum;
        // The last profile line has two columns instead of three and is dropped, so each table
        // ends up with two rows.
        readLists("# jobs\n5\t1\thunter\n7\t0\tcook\n9\tonly two\n", "3\t1\tsinger\n4\t2\tdancer\n");
        // A charge of 10 gives the mail tests round sums, such as 25, 15 and 5 gold after two
        // mails.
        SetupConfig.mailcharge = 10;
        become("PlayerSearch");
        a = talker;
        b = player(2, "bob", 12, 10);
        // The order of these two calls fixes the indexes: the first login takes entry 0 and the
        // second takes entry 1. Many expected strings below, such as "1|bob", depend on it.
        PROFILE_takeLoginEntry(a, 1);
        PROFILE_takeLoginEntry(b, 2);
        // What the logins sent is dropped, so a test that counts messages sees just its own.
        clearSent();
    }
    void TearDown() override {
        MYFREE(ProfileList);
        // The pointer is cleared with the memory, so that nothing run later can reach the freed
        // table through it.
        ProfileList = nullptr;
        for (ProfileListTable* t : {&PROFILE_profileTable, &PROFILE_aboutTable}) {
            // A table whose list was not read has no rows, so the pointer is checked before it is
            // freed. The reset of all three fields gives the next test an empty table.
            if (t->rows) MYFREE(t->rows);
            *t = ProfileListTable{nullptr, 0, 0};
        }
        NpcTypeFixture::TearDown();
    }
    // Writes both list files, loads them as versions 11 and 12, and returns what the loaders
    // printed. The capture starts before the loads because their warnings go to stdout. The checks
    // are EXPECT and not ASSERT, since a fatal gtest check cannot be used in a function that
    // returns a value.
    std::string readLists(const std::string& profiles, const std::string& abouts) {
        worldtest::setupFile(SetupConfig.profilelist, dir_, "profile.txt", profiles);
        worldtest::setupFile(SetupConfig.aboutlist, dir_, "about.txt", abouts);
        testing::internal::CaptureStdout();
        EXPECT_EQ(PROFILE_ReadProfileList(11), 1);
        EXPECT_EQ(PROFILE_ReadAboutList(12), 1);
        return testing::internal::GetCapturedStdout();
    }
    static CharaProfile& prof(Chara* c) { return CHAR_getPlayerExt(c)->profile; }
    // The player publishes a profile through the client messages.
    void publish(Chara* c, int choice1, const char* text1, int choice2 = kCook, const char* text2 = "",
                 int choice3 = kSinger, const char* text3 = "", const char* intro = "") {
        KwelArgs args{};
        // Choices go in slots 1, 3 and 5 and their texts in slots 2, 4 and 6, so the two arrays
        // are filled alternately by field position. Slot 0 is left unused.
        args.ints[1] = choice1;
        args.strs[2] = text1;
        args.ints[3] = choice2;
        args.strs[4] = text2;
        args.ints[5] = choice3;
        args.strs[6] = text3;
        args.strs[7] = intro;
        // The choices are stored before the profile is opened, so that opening it counts the new
        // categories. The handler is given the connection number and finds the player from that.
        kwelproto_Ot_recv(c->data[CHAR_FD], args);
        open(c, 1);
    }
    // A value of 0 closes the profile and 1 opens it. Closing twice is allowed, and the counter
    // test relies on that.
    static void open(Chara* c, int on) {
        KwelArgs args{};
        args.ints[1] = on;
        kwelproto_lz_recv(c->data[CHAR_FD], args);
    }
    // The index is the place among the accepted lines of the file, not the category id: id 7 is
    // row(1), because the bad line with id 9 takes up no row.
    static ProfileListRow& row(int i) { return PROFILE_profileTable.rows[i]; }
    static ProfileListRow& about(int i) { return PROFILE_aboutTable.rows[i]; }

    // One search window as the client reads it, its text before the field escape.
    struct Dyag {
        int type, buttons, number, object;
        std::string text;
    };
    // Decodes the DyAG lines sent to one connection. The text is wrapped twice, once for the
    // message and once as a window field, so two unescape steps run in that order. The second step
    // works in place and needs a writable buffer with a closing NUL, hence the copy into a vector.
    // A line without a text field yields an empty text.
    std::vector<Dyag> dyag(int fd = 1) {
        std::vector<Dyag> out;
        for (const std::string& l : named(fd, "DyAG")) {
            const auto f = chartest::fields(l);
            std::string text = f.size() > 5 ? chartest::unescape(f[5]) : "";
            std::vector<char> buf(text.begin(), text.end());
            buf.push_back('\0');
            UTIL_unescapeField(buf.data());
            out.push_back({chartest::decodeInt(f[1]), chartest::decodeInt(f[2]), chartest::decodeInt(f[3]),
                           chartest::decodeInt(f[4]), buf.data()});
        }
        return out;
    }
    // Returns the first field of each line with the given name. A line without that field still
    // adds an empty string, so the size of the result equals the number of messages.
    std::vector<std::string> texts(int fd, const char* name) {
        std::vector<std::string> out;
        for (const std::string& l : named(fd, name)) {
            const auto f = chartest::fields(l);
            out.push_back(f.size() > 1 ? chartest::unescape(f[1]) : "");
        }
        return out;
    }
    // An unused row is "-1" with three empty cells. A result page has 20 rows, so a search with
    // two matches ends in empties(18).
    static std::string empties(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "-1||||";
        return s;
    }
    // Builds a row as index, face, name and text, for example "1|face|bob|sword|". The name and
    // text are copied as they are, so this suits values without separators.
    std::string rowOf(Chara* c, const char* text) {
        return std::to_string(prof(c).searchIndex) + "|" + std::to_string(c->data[CHAR_FACEIMAGENUMBER]) +
               "|" + CHAR_getChar(c, CHAR_NAME) + "|" + text + "|";
    }
    // The result is copied into a string before the local buffer goes out of scope. The name is
    // passed on just for messages that take one, such as 1322.
    std::string msg(int id, const char* name = nullptr) {
        char buf[512];
        return name ? TRANSLATE_format(buf, sizeof buf, id, name) : TRANSLATE_format(buf, sizeof buf, id);
    }
    // The answer has the form index, name, text, number, so mailTo(b, "hi", 7) gives "1|bob|hi|7".
    // Index and name have to agree with the player table, or the mail is refused.
    std::string mailTo(Chara* c, const std::string& text, int number = 0) {
        return std::to_string(prof(c).searchIndex) + "|" + CHAR_getChar(c, CHAR_NAME) + "|" + text + "|" +
               std::to_string(number);
    }

    testenv::TempDir dir_;
    Chara* a = nullptr;
    Chara* b = nullptr;
};

TEST_F(PlayerSearch, ListFilesSkipBadLinesAndKeepVersions) {
    const std::string out = readLists("# c\n\n5\t1\thunter\n9\tonly two\n7\t0\tcook\n", "3\t1\tsinger\n");
    EXPECT_EQ(PROFILE_profileTable.num, 2);
    EXPECT_EQ(row(1).Id, 7);
    EXPECT_STREQ(row(0).Text, "hunter");
    EXPECT_EQ(PROFILE_profileTable.version, 11);
    EXPECT_EQ(PROFILE_aboutTable.version, 12);
    // The console shows the catalogue texts converted from GBK.
    for (const std::string& want :
         {std::string("[警告]"), "语法错误 所在文件:" + dir_.file("profile.txt") + " 所在行:4",
          std::string("成功读取 2 条ProfileSetting数据"), std::string("成功读取 1 条AboutSetting数据")})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
    // No such file was written, so the loader reports failure with 0. Its console output is
    // captured and thrown away.
    std::snprintf(SetupConfig.profilelist, sizeof SetupConfig.profilelist, "%s", dir_.file("none").c_str());
    testing::internal::CaptureStdout();
    EXPECT_EQ(PROFILE_ReadProfileList(1), 0);
    testing::internal::GetCapturedStdout();
}

TEST_F(PlayerSearch, CountersFollowOpenProfilesAndNeverGoBelowZero) {
    // The three choices are counted in separate columns: Count1 and Count2 in the profile table,
    // Count3 in the about table. Id 4 is the second about row, so about(1) goes up.
    publish(a, 99, "x", kCook, "y", 4, "z");  // 99 is no row: it counts on the first
    EXPECT_EQ(row(0).Count1, 1);
    EXPECT_EQ(row(1).Count2, 1);
    EXPECT_EQ(about(1).Count3, 1);
    // A change of an open profile moves the counts; a second publish counts nothing again.
    KwelArgs args{};
    args.ints[1] = kCook;
    args.ints[3] = kHunter;
    args.ints[5] = kSinger;
    // The profile is open while the choices change, so the old counts have to be taken back in the
    // same step. Row 0 drops from 1 to 0 in Count1 while row 1 rises to 1, and Count3 moves from
    // about(1) to about(0).
    kwelproto_Ot_recv(1, args);
    open(a, 5);
    EXPECT_EQ(row(0).Count1, 0);
    EXPECT_EQ(row(1).Count1, 1);
    EXPECT_EQ(row(0).Count2, 1);
    EXPECT_EQ(about(0).Count3, 1);
    open(a, 0);
    // The second close and the direct decrement both meet a profile that is already closed, and
    // the counters have to stay at 0 through both.
    open(a, 0);
    PROFILE_DecCount(CHAR_getPlayerExt(a));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(row(i).Count1 + row(i).Count2, 0);
    EXPECT_EQ(about(0).Count3, 0);
}

TEST_F(PlayerSearch, OtIsRefusedWhileTheStallIsOpenAndCutsTexts) {
    // A stall number other than 0 makes the Ot handler leave the profile as it was, so the first
    // choice stays 0 and its text stays empty.
    CHAR_getPlayerExt(a)->stall.seq = 1;
    publish(a, kCook, "kept out");
    EXPECT_EQ(prof(a).choice[0], 0);
    EXPECT_STREQ(prof(a).text[0], "");
    CHAR_getPlayerExt(a)->stall.seq = 0;
    const std::string longText(40, 'x'), longIntro(150, 'y');
    testing::internal::CaptureStdout();
    publish(a, kCook, longText.c_str(), kCook, "", kSinger, "", longIntro.c_str());
    testing::internal::GetCapturedStdout();
    // The stored texts hold 29 bytes and the intro holds 119, so 40 and 150 bytes are both cut at
    // the end.
    EXPECT_EQ(std::string(prof(a).text[0]), longText.substr(0, 29));
    EXPECT_EQ(std::string(prof(a).intro), longIntro.substr(0, 119));
    // A double-byte character across the 29th byte is left out whole.
    const std::string wide = std::string(28, 'x') + "\xc4\xe3" + "y";
    testing::internal::CaptureStdout();
    publish(a, kCook, wide.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(prof(a).text[0]), std::string(28, 'x'));
}

TEST_F(PlayerSearch, LoginTakesAnEntryAndSendsHnpLogoutForgetsThePlayer) {
    Chara* c = player(3, "cid", 13, 10);
    PROFILE_takeLoginEntry(c, 3);
    EXPECT_EQ(prof(c).searchIndex, 2);
    // The four values match the profile list version 11, the about list version 12, the mail
    // charge 10 and the index just taken.
    EXPECT_EQ(texts(3, "HNP"), (std::vector<std::string>{"11|12|10|2"}));
    EXPECT_EQ(PROFILE_searchChara(2), c);
    // b mails c once: each holds the other; c publishes, then leaves.
    b->data[CHAR_GOLD] = 100;
    NPC_PlayerSearchSendMail(b, mailTo(c, "hi").c_str());
    // The first argument is the player looked for and the second is the owner of the list, so this
    // asks for c in b's list.
    ASSERT_GE(PROFILEMAIL_getIndex(c, b), 0);
    publish(c, kHunter, "bow");
    clearSent();
    // Logout undoes everything the table knows of c: its place in b's mail list, its counters and
    // its entry. The cNB line goes to b, who held c, and not to a, who had no mail with c.
    PROFILE_releaseLogoutEntry(c);
    EXPECT_LT(PROFILEMAIL_getIndex(c, b), 0);
    EXPECT_EQ(texts(2, "cNB"), (std::vector<std::string>{"2|cid"}));
    EXPECT_TRUE(texts(1, "cNB").empty());
    EXPECT_EQ(row(0).Count1, 0);
    EXPECT_EQ(PROFILE_searchChara(2), nullptr);
    EXPECT_EQ(prof(c).searchIndex, -1);
    // The next login takes the entry after the cursor, not the freed one.
    PROFILE_takeLoginEntry(c, 3);
    // Entry 2 is free again, but the cursor has moved past it, so the same player gets index 3. An
    // index kept by somebody from before the logout therefore does not at once point to a new
    // player.
    EXPECT_EQ(prof(c).searchIndex, 3);
}

TEST_F(PlayerSearch, MenuMarksTheCategoriesThatHavePlayers) {
    publish(b, kCook, "soup", kCook, "", 4, "");
    talk();
    const auto w = dyag();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].type, 38);
    EXPECT_EQ(w[0].buttons, 2);
    EXPECT_EQ(w[0].number, 408);
    EXPECT_EQ(w[0].object, npc->data[CHAR_OBJINDEX]);
    // The cells follow the table rows: hunter 0, cook 3, singer 0, dancer 1. The cook shows 3
    // because b chose it both first and second.
    EXPECT_EQ(w[0].text, "0|3|0|1|");
    // Not facing it: nothing.
    clearSent();
    a->data[CHAR_DIR] = npctypetest::kWest;
    talk();
    EXPECT_TRUE(dyag().empty());
}

TEST_F(PlayerSearch, SearchFindsByCategoryAndKeywordWithinTheCounter) {
    publish(a, kHunter, "bow and arrow");
    publish(b, kHunter, "sword");
    // The window number 999 belongs to none of the search windows, and the search runs all the
    // same. Button 1 with a kind and a category id is enough here.
    reply(999, 1, "0|5");
    auto w = dyag();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].type, 39);
    EXPECT_EQ(w[0].buttons, 3);
    EXPECT_EQ(w[0].number, 409);
    EXPECT_EQ(w[0].text, "0|5|" + rowOf(a, "bow and arrow") + rowOf(b, "sword") + empties(18));
    clearSent();
    // A third field is a keyword. "arr" is part of "bow and arrow" but not of "sword", and the
    // answer repeats the kind and the category without the keyword.
    reply(409, 1, "0|5|arr");
    EXPECT_EQ(dyag()[0].text, "0|5|" + rowOf(a, "bow and arrow") + empties(19));
    clearSent();
    // The counter says one: only the first in the table's order is shown.
    row(0).Count1 = 1;
    reply(409, 1, "0|5");
    EXPECT_EQ(dyag()[0].text, "0|5|" + rowOf(a, "bow and arrow") + empties(19));
    clearSent();
    // A category with no players, an unknown one, a negative one, another kind: 20 empty rows.
    for (const char* answer : {"0|7", "0|8", "0|-1", "5|5", "1|5"}) {
        reply(409, 1, answer);
        const auto v = dyag();
        ASSERT_EQ(v.size(), 1u) << answer;
        EXPECT_NE(v[0].text.find(empties(20)), std::string::npos) << answer;
        clearSent();
    }
    // An empty text never matches.
    publish(b, kHunter, "");
    reply(409, 1, "0|5");
    EXPECT_EQ(dyag()[0].text, "0|5|" + rowOf(a, "bow and arrow") + empties(19));
}

TEST_F(PlayerSearch, RowsShowSeparatorsOfNamesAndTextsAsBlanks) {
    std::snprintf(CHAR_getChar(b, CHAR_NAME), 32, "b|o\nb");
    publish(b, kHunter, "a|b\rc");
    reply(409, 1, "0|5");
    // The expected row is put together by hand because rowOf would copy the raw separators. A "|"
    // left in a name would shift all cells after it for the client.
    EXPECT_EQ(dyag()[0].text, "0|5|" + std::to_string(prof(b).searchIndex) + "|" +
                                  std::to_string(b->data[CHAR_FACEIMAGENUMBER]) + "|b o b|a b c|" +
                                  empties(19));
}

TEST_F(PlayerSearch, BlankingKeepsDoubleByteCharactersWhole) {
    char out[32];
    // 0x81 0x7C is one character whose second byte looks like "|".
    EXPECT_STREQ(PROFILE_blankSeparators("a\x81\x7c|b\n", out, sizeof out), "a\x81\x7c b ");
    EXPECT_STREQ(PROFILE_blankSeparators(nullptr, out, sizeof out), "");
}

TEST_F(PlayerSearch, PagesTurnOverFortyFiveRows) {
    publish(a, kHunter, "bow");
    // 45 entries of the table hold a: links made the way a login makes them.
    for (int i = 2; i < 45 + 1; ++i) {
        // The new entry takes the present tail as its predecessor, so it has to be written before
        // the tail moves on to i.
        ProfileList[i] = ProfileEntry{1, -1, ProfileListTail, a};
        ProfileList[ProfileListTail].next = i;
        ProfileListTail = i;
    }
    open(b, 0);
    // The publish counted a once, and the search shows no more players than the counter says.
    // Without this line it would stop after one row.
    row(0).Count1 = 45;
    reply(409, 1, "0|5");
    // 35 is 3 plus 32 for a next page. The middle page gives 51, which adds 16 for the page
    // before, and the last gives 19, which is 3 plus 16.
    EXPECT_EQ(dyag().back().buttons, 35);
    reply(409, 32, "0|5");
    EXPECT_EQ(dyag().back().buttons, 51);
    reply(409, 32, "0|5");
    // The window is copied, since the vector it comes from is gone at the end of the statement.
    // The third page has 45 - 40 = 5 players, which leaves 15 empty rows.
    auto w = dyag().back();
    EXPECT_EQ(w.buttons, 19);
    EXPECT_NE(w.text.find(empties(15)), std::string::npos);
    reply(409, 32, "0|5");
    // Another press of next on the last page stays there: the buffer holds the page counted from 0
    // and remains 2.
    EXPECT_EQ(dyag().back().buttons, 19);
    EXPECT_EQ(a->data[CHAR_WINDOWBUFFER1], 2);
    reply(409, 16, "0|5");
    EXPECT_EQ(dyag().back().buttons, 51);
    EXPECT_EQ(a->data[CHAR_WINDOWBUFFER1], 1);
    // A page number left in the window buffer by another window: empty rows, nothing after it.
    for (int stray : {INT_MAX, INT_MIN}) {
        a->data[CHAR_WINDOWBUFFER1] = stray;
        reply(409, 32, "0|5");
        w = dyag().back();
        // Next from INT_MIN lands on page 0, which has more players after it and so shows 35. Next
        // from INT_MAX stays on that page, with just the way back.
        EXPECT_EQ(w.buttons, stray > 0 ? 19 : 35) << stray;
        EXPECT_EQ(a->data[CHAR_WINDOWBUFFER1], stray > 0 ? stray : 0) << stray;
    }
}

TEST_F(PlayerSearch, PageTurnsFromAnyBufferValueDoNotWrap) {
    publish(b, kHunter, "bow");
    // The buffer as another NPC's window may leave it: the page after the largest one is that one.
    a->data[CHAR_WINDOWBUFFER1] = INT32_MAX;
    reply(409, 32, "0|5");
    auto w = dyag().back();
    EXPECT_EQ(w.buttons, 19);
    EXPECT_NE(w.text.find(empties(15)), std::string::npos);
    EXPECT_EQ(a->data[CHAR_WINDOWBUFFER1], INT32_MAX);
    // The page before the smallest one is the first.
    a->data[CHAR_WINDOWBUFFER1] = INT32_MIN;
    reply(409, 16, "0|5");
    w = dyag().back();
    // b is the sole match, so page 0 has neither the 16 nor the 32 bit.
    EXPECT_EQ(w.buttons, 3);
    EXPECT_NE(w.text.find(rowOf(b, "bow")), std::string::npos) << w.text;
    EXPECT_EQ(a->data[CHAR_WINDOWBUFFER1], 0);
}

TEST_F(PlayerSearch, ProfileWindowNeedsTheNameAtThatIndex) {
    publish(b, kHunter, "bow", kCook, "soup", 4, "song", "hello|there");
    // Button 4 asks for a profile by index and name. The name guards against an index that has
    // passed to another player since the list was shown.
    reply(409, 4, ("1|" + std::string("bob")).c_str());
    auto w = dyag();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].type, 40);
    EXPECT_EQ(w[0].buttons, 2);
    EXPECT_EQ(w[0].number, 410);
    // After the level come three cells that are empty for this player, then the face and the three
    // pairs of category and text. The "|" in the intro is shown as a blank.
    EXPECT_EQ(w[0].text, "1|bob|" + std::to_string(b->data[CHAR_LV]) + "||||" +
                             std::to_string(b->data[CHAR_FACEIMAGENUMBER]) +
                             "|5|bow|7|soup|4|song|hello there");
    clearSent();
    // These fail for different reasons: "bo" is just part of the name, index 0 holds a, -1 and 99
    // lie outside the table, and 7 was not taken by a login.
    for (const char* answer : {"1|bo", "0|bob", "-1|bob", "99|bob", "7|bob"}) reply(409, 4, answer);
    EXPECT_TRUE(dyag().empty());
}

TEST_F(PlayerSearch, FirstMailAddsCardsOnBothSidesThenMailsGoAsOw) {
    a->data[CHAR_GOLD] = 25;
    // The charge is taken once, 25 - 10 = 15, and aPc tells the sender. Both sides then hold a
    // card for the other, so the next mail needs no KyN.
    reply(409, 8, mailTo(b, "hi", 7).c_str());
    EXPECT_EQ(systemLines(1), (std::vector<std::string>{msg(1322, "bob")}));
    EXPECT_EQ(a->data[CHAR_GOLD], 15);
    EXPECT_EQ(named(1, "aPc").size(), 1u);
    const auto toA = texts(1, "KyN"), toB = texts(2, "KyN");
    ASSERT_EQ(toA.size(), 1u);
    ASSERT_EQ(toB.size(), 1u);
    EXPECT_EQ(toA[0].substr(0, 2), "1|");  // b's card
    EXPECT_NE(toA[0].find("|bob|"), std::string::npos);
    EXPECT_EQ(toB[0].substr(0, 2), "0|");  // a's card
    EXPECT_NE(toB[0].find("|hi||7"), std::string::npos) << toB[0];
    EXPECT_GE(PROFILEMAIL_getIndex(b, a), 0);
    EXPECT_GE(PROFILEMAIL_getIndex(a, b), 0);
    EXPECT_EQ(CHAR_getPlayerExt(a)->profileMail[0].registSeq, 0);
    clearSent();
    reply(409, 8, mailTo(b, "again").c_str());
    EXPECT_TRUE(texts(2, "KyN").empty());
    ASSERT_EQ(named(2, "ow").size(), 1u);
    EXPECT_EQ(a->data[CHAR_GOLD], 5);
    clearSent();
    // With 5 gold left the charge of 10 cannot be paid. The mail is refused before anything
    // reaches b, and the gold stays at 5.
    reply(409, 8, mailTo(b, "poor").c_str());
    EXPECT_EQ(systemLines(1), (std::vector<std::string>{msg(1319)}));
    EXPECT_TRUE(named(2, "ow").empty());
    EXPECT_EQ(a->data[CHAR_GOLD], 5);
}

TEST_F(PlayerSearch, MailRefusalsAndFreeMailsOfOneAccount) {
    a->data[CHAR_GOLD] = 100;
    // Nobody at that index, or another name there: offline.
    reply(409, 8, "3|bob|x|0");
    reply(409, 8, "1|bab|x|0");
    EXPECT_EQ(systemLines(1), (std::vector<std::string>{msg(1318), msg(1318)}));
    clearSent();
    // The table still holds b at that index under the right name, but a character that is not
    // active counts as offline as well.
    b->data[CHAR_ACTIVE] = 0;
    reply(409, 8, mailTo(b, "x").c_str());
    EXPECT_EQ(systemLines(1), (std::vector<std::string>{msg(1318)}));
    b->data[CHAR_ACTIVE] = 1;
    clearSent();
    // Full lists: the sender's, then the receiver's.
    CharaPlayerExt* ea = CHAR_getPlayerExt(a);
    CharaPlayerExt* eb = CHAR_getPlayerExt(b);
    // Filling all entries of one list at a time shows which side is full: 1283 for the sender's
    // list and 1284 for the receiver's. Neither refusal costs gold.
    for (auto& e : ea->profileMail) e.use = 1;
    reply(409, 8, mailTo(b, "x").c_str());
    for (auto& e : ea->profileMail) e.use = 0;
    for (auto& e : eb->profileMail) e.use = 1;
    reply(409, 8, mailTo(b, "x").c_str());
    EXPECT_EQ(systemLines(1), (std::vector<std::string>{msg(1283), msg(1284)}));
    EXPECT_EQ(a->data[CHAR_GOLD], 100);
    for (auto& e : eb->profileMail) e.use = 0;
    clearSent();
    // Two characters of one account, no charge: only the sender's list, an ow, no gold status.
    std::snprintf(CHAR_getChar(b, CHAR_CDKEY), 32, "%s", CHAR_getChar(a, CHAR_CDKEY));
    SetupConfig.mailcharge = 0;
    reply(409, 8, mailTo(b, "self").c_str());
    // b is in a's list, while a is not in b's. The mail still reaches b, as an ow line.
    EXPECT_GE(PROFILEMAIL_getIndex(b, a), 0);
    EXPECT_LT(PROFILEMAIL_getIndex(a, b), 0);
    EXPECT_EQ(texts(1, "KyN").size(), 1u);
    EXPECT_EQ(named(2, "ow").size(), 1u);
    EXPECT_EQ(a->data[CHAR_GOLD], 100);
    EXPECT_TRUE(named(1, "aPc").empty());
}

TEST_F(PlayerSearch, RepliesFromAfarOrWithoutConnectionDoNothing) {
    publish(b, kHunter, "bow");
    a->data[CHAR_X] = 20;
    reply(409, 1, "0|5");
    // The position is put back before the connection is taken away, so each reply is turned down
    // for one reason. The last reply is valid in place and connection but carries button 64, which
    // opens no window.
    a->data[CHAR_X] = 11;
    a->data[CHAR_FD] = -1;
    reply(409, 1, "0|5");
    a->data[CHAR_FD] = 1;
    reply(409, 64, "0|5");
    EXPECT_TRUE(dyag().empty());
}

}  // namespace
