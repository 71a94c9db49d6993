// The game masters' guild hall commands on a fixture guild: the rent fund, the monster rooms' use flag
// and name with their read-outs, rooms outside the record refused, a game master in no guild, and the
// favourite-food list of the guild monsters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_talk.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "test_chat_gm_fixture.h"
#include "test_guild_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;

// Types the guild hall commands of a game master into CHAR_talk and checks both the reply and the
// monster rooms or fund in the guild record. SetUp makes one listed game master and one ordinary
// player, neither in a guild until a test founds one. The favourite-food tests point the global
// favourites table at rows of their own and read the sample item file, and TearDown undoes both.
// The setting commands and read-outs answer with reply lines, while checkfavor answers with system
// messages.
constexpr int kYellow = 4;

class ChatGuildHall : public guildtest::GuildFixture {
  protected:
    void SetUp() override {
        GuildFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Gm\n"));
        SetupConfig.chatmagicpasswd[0] = '\0';
        gm = member(1, "Gm", 10, 10);
        other = member(2, "Ann", 11, 10);
        gm->data[CHAR_DEBUGGER] = 1;
        CHAR_setWorkFlg(__FILE__, __LINE__, gm, CHAR_WORKFLG_DEBUGMODE, 1);
    }
    void TearDown() override {
        // The table and its count are restored together, since a count that does not fit its table
        // would send readers past the end.
        GUILD_monsterFavoriteTable = savedFavorites_;
        GUILD_monsterFavoriteNum = savedFavoriteNum_;
        // Ends the item table that the checkfavor tests read; it runs after the other tests as
        // well.
        ITEM_endItemSets();
        chattest::clearGameMasters(tmp);
        GuildFixture::TearDown();
    }
    // Clears earlier traffic first, so both the returned replies and a later look at the system
    // messages belong to this line.
    std::vector<Zdr> say(Chara* who, const std::string& text) {
        clearSent();
        char escaped[1024];
        const std::string sent =
            std::string("P|") + UTIL_escapeField(("[" + text + "]").c_str(), escaped, sizeof escaped);
        maptest::captured([&] { CHAR_talk(who, sent.c_str(), 0, 1, 0); });
        return zdr(who->data[CHAR_FD]);
    }
    std::vector<Zdr> gmSays(const std::string& text) { return say(gm, text); }
    static std::vector<Zdr> yellow(const std::string& text) { return {line(text, kYellow)}; }

    Chara* gm = nullptr;
    Chara* other = nullptr;
    // Taken when the fixture object is built, before a test body can replace the table.
    const GuildMonsterFavoriteRow* savedFavorites_ = GUILD_monsterFavoriteTable;
    int savedFavoriteNum_ = GUILD_monsterFavoriteNum;
};

TEST_F(ChatGuildHall, TaxSetsTheOwnGuildsFund) {
    GuildRecord* g = found(gm);
    ASSERT_NE(g, nullptr);
    // The reply repeats the stored number. A negative is kept, a word or a missing number reads as
    // 0, and 99999999999 stops at the largest int, 2147483647, without wrapping.
    const struct {
        const char* args;
        int fund;
    } cases[] = {
        {"tax 1234", 1234}, {"tax -50", -50}, {"tax abc", 0}, {"tax", 0}, {"tax 99999999999", INT32_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(gmSays(c.args), yellow(format(1870, c.fund))) << c.args;
        EXPECT_EQ(g->guildMark, c.fund) << c.args;
    }
}

TEST_F(ChatGuildHall, TheRoomCommandsSetAndReadTheOwnGuildsRooms) {
    GuildRecord* g = found(gm);
    ASSERT_NE(g, nullptr);
    const std::string id = std::to_string(g->guildID);
    // The room comes first and the use flag second; the reply names guild, room and flag.
    EXPECT_EQ(gmSays("setisuse 2 1"), yellow(format(1873, g->guildID, 2, 1)));
    EXPECT_EQ(g->monsters[2].isUse, 1);
    EXPECT_EQ(gmSays("setisuse 1"), yellow(format(1873, g->guildID, 1, 1))) << "one number names both";
    EXPECT_EQ(g->monsters[1].isUse, 1);
    EXPECT_EQ(gmSays("setmonsname 0 Rex"), yellow(format(1874, g->guildID, 0, "Rex")));
    EXPECT_STREQ(g->monsters[0].monsterName, "Rex");
    // A name longer than the record's 24 bytes is cut.
    EXPECT_EQ(gmSays("setmonsname 0 " + std::string(40, 'n')),
              yellow(format(1874, g->guildID, 0, std::string(24, 'n').c_str())));
    // Values unlike those of rooms 1 and 2, whose flag is 1 by now, so the read-outs below, which
    // take no argument, are seen to report room 0.
    g->monsters[0].isUse = 2;
    g->monsters[0].roomID = 3;
    EXPECT_EQ(gmSays("checkisuse"), yellow("isUse = 2"));
    EXPECT_EQ(gmSays("checkmonsname"), yellow("monsterName = " + std::string(24, 'n')));
    EXPECT_EQ(gmSays("checkroomid"), yellow("roomID = 3"));
}

TEST_F(ChatGuildHall, RoomsOutsideTheRecordAreRefused) {
    GuildRecord* g = found(gm);
    ASSERT_NE(g, nullptr);
    // A copy by value, so the rooms can be compared with their state before the refused lines.
    const GuildRecord before = *g;
    // Rooms run from 0 to 2, so 3 and -1 are the nearest numbers outside. A number too large for
    // an int is refused too and does not land on a valid room.
    for (const char* args : {"setisuse 3 1", "setisuse -1 1", "setmonsname 3 Rex", "setmonsname -1 Rex",
                             "setisuse 99999999999 1"})
        EXPECT_EQ(gmSays(args), yellow(text(1856))) << args;
    for (int k = 0; k < GUILD_MONSTER_MAX; ++k) {
        EXPECT_EQ(g->monsters[k].isUse, before.monsters[k].isUse);
        EXPECT_STREQ(g->monsters[k].monsterName, before.monsters[k].monsterName);
    }
}

TEST_F(ChatGuildHall, AGameMasterInNoGuildGetsNothingAndAPlayerOffTheListNeither) {
    for (const char* args :
         {"tax 5", "setisuse 0 1", "setmonsname 0 Rex", "checkisuse", "checkmonsname", "checkroomid"})
        EXPECT_TRUE(gmSays(args).empty()) << args;
    // Ann gets a guild of her own, so her silence comes from not being on the list and not from
    // the missing guild tested above.
    GuildRecord* g = found(other, "Beta");
    ASSERT_NE(g, nullptr);
    for (const char* args : {"tax 5", "setisuse 0 1", "setmonsname 0 Rex", "checkisuse", "checkfavor"})
        EXPECT_TRUE(say(other, args).empty()) << args;
    EXPECT_EQ(g->monsters[0].isUse, 0);
    EXPECT_NE(g->guildMark, 5);
}

TEST_F(ChatGuildHall, CheckfavorListsTheFavouriteRowsInTableOrder) {
    maptest::captured([] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
    // The expected lines are built from these two items' names, so the test stops here if the
    // sample data lacks one.
    ASSERT_TRUE(ITEM_isValidItemId(12));
    ASSERT_TRUE(ITEM_isValidItemId(2401));
    const std::string potion = ITEM_getTrueNameById(12), bandage = ITEM_getTrueNameById(2401);
    // The rows cover a known pair, -1 as the second item, an unknown first item and an unknown
    // second one. Item 12 appears twice to show that rows are neither merged nor sorted. Static
    // storage keeps them valid until TearDown has put the old table back.
    static const GuildMonsterFavoriteRow rows[] = {
        {12, 5, 30, 2401}, {2401, 1, 0, -1}, {987654, 2, 10, 12}, {12, 3, 50, 876543}};
    GUILD_monsterFavoriteTable = rows;
    GUILD_monsterFavoriteNum = 4;
    EXPECT_TRUE(gmSays("checkfavor").empty());
    const std::string none = text(1853), kinds = text(1854);
    EXPECT_EQ(systemMessages(1), (std::vector<std::string>{
                                     "(12) " + potion + "(+5) -> 30%(2401) " + bandage,
                                     "(2401) " + bandage + "(+1) -> 0%(-1) " + kinds,
                                     "(987654) " + none + "(+2) -> 10%(12) " + potion,
                                     "(12) " + potion + "(+3) -> 50%(876543) " + none,
                                 }));
    // With a count of 0 nothing is sent, although the table pointer still leads to four rows.
    GUILD_monsterFavoriteNum = 0;
    EXPECT_TRUE(gmSays("checkfavor").empty());
    EXPECT_TRUE(systemMessages(1).empty());
}

TEST_F(ChatGuildHall, CheckfavorEscapesTheFieldSeparatorsOfANames) {
    maptest::captured([] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
    const int set = ITEM_getItemSetIndex(12);
    ASSERT_GE(set, 0);
    // Puts all the separators into the loaded name, as the item file's own names need not contain
    // them.
    std::snprintf(ITEM_itemSetArray[set].part.str[ITEMSET_TRUENAME], ITEM_STRLEN, "a|b,c\\d");
    static const GuildMonsterFavoriteRow rows[] = {{12, 1, 2, 12}};
    GUILD_monsterFavoriteTable = rows;
    GUILD_monsterFavoriteNum = 1;
    gmSays("checkfavor");
    char escaped[512];
    // The whole line is escaped once, after the names are put in. Escaping the names first and the
    // line again would double the backslashes and fail here.
    UTIL_escapeField("(12) a|b,c\\d(+1) -> 2%(12) a|b,c\\d", escaped, sizeof escaped);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{escaped});
}

}  // namespace
