// The flag commands of game masters on a fixture world: each command line as the dispatcher hands it
// on, the replies the game master's client gets in order and the bits left; an account off the
// debugger list gets nothing and changes nothing; bad argument texts never crash.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_album.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/chat_magic.h"
#include "char/enemy.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "item/item_services.h"
#include "npc/npc_services.h"
#include "test_chat_gm_fixture.h"
#include "test_chat_own_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;
using owntest::kGmFd;
using owntest::kOtherFd;

// The colour of the reply when entryalbum clears an entry; setting one answers in yellow.
constexpr int kRed = 6;
constexpr int kRecipeStew = 5;

// run() returns the chat-line replies of a command, and sys() is for commands that answer with
// system lines instead. The tables in the tests run top to bottom on one character, so a row may
// rely on the bits left by the rows before it.
class ChatFlags : public owntest::OwnCommands {
  protected:
    // Releases in the reverse order of readRecipe(), and runs after every test, including those
    // that loaded no tables.
    void TearDown() override {
        ITEM_freeRecipeTables();
        ITEM_endItemSets();
        OwnCommands::TearDown();
    }
    // A command whose replies are all system lines ("Zd"): none on the chat line.
    std::vector<std::string> sys(const char* text, Chara* who = nullptr) {
        if (!who) who = gm;
        EXPECT_TRUE(run(text, who).empty()) << text;
        // Reads what run() left in the buffer, so it has to follow the call above.
        return systemMessages(who->data[CHAR_FD]);
    }
    // Wraps a single expected line; an empty list in the tables means the command must stay
    // silent.
    static std::vector<std::string> one(const std::string& s) { return {s}; }
    // The sample's item templates and one recipe, id 5, made of them.
    void readRecipe() {
        // Items are loaded before the recipe that refers to them. A failed assertion leaves just
        // the lambda, so the recipe is still read after it.
        maptest::captured(
            [] { ASSERT_EQ(ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt"), 1); });
        chattest::readRecipes(tmp, "stew\t5\t1\t\t0\t2\t\t3\t\t\t4\t9\t2\t1\t1\n");
    }
    // The first enemy base that carries an album number, with that number.
    static const EnemyBaseRecord* albumEnemy(int* number) {
        for (int i = 0; i < ENEMY_getEnemyBaseNum(); ++i) {
            const EnemyBaseRecord* b = ENEMY_getEnemyBase(i);
            // The range matches what entryalbum accepts: 0 and 1024 get no answer. The number is
            // written only when an enemy is found.
            if (b && b->data[ENEMYBASE_ALBUMNO] > 0 && b->data[ENEMYBASE_ALBUMNO] <= 1023) {
                *number = b->data[ENEMYBASE_ALBUMNO];
                return b;
            }
        }
        return nullptr;
    }
};

TEST_F(ChatFlags, EventFlagsToggleAndTheChecksSayTheState) {
    // Setting works as a toggle: end flag 5 answers 606 when it goes on and 605 when it goes off,
    // and the check answers 609 or 610 to match. Numbers outside 0 to 1023 get no answer, and a
    // missing number reads as 0.
    const struct {
        const char* text;
        std::vector<std::string> system;
    } cases[] = {
        {"checkendflg 5", one(fmt(610, 5))},
        {"setendflg 5", one(fmt(606, 5))},
        {"checkendflg 5", one(fmt(609, 5))},
        {"setendflg 5", one(fmt(605, 5))},
        {"checkendflg 5", one(fmt(610, 5))},
        {"setendflg 1023", one(fmt(606, 1023))},
        {"setendflg 1024", {}},
        {"setendflg -1", {}},
        {"checkendflg 1024", {}},
        {"setnowflg 40", one(fmt(608, 40))},
        {"checknowflg 40", one(fmt(611, 40))},
        {"setnowflg 40", one(fmt(607, 40))},
        {"checknowflg 40", one(fmt(612, 40))},
        {"setnowflg 1024", {}},
        {"setnowflg 0", one(fmt(608, 0))},
        {"setendflg", one(fmt(606, 0))},
    };
    for (const auto& c : cases) EXPECT_EQ(sys(c.text), c.system) << c.text;
    EXPECT_EQ(NPC_getEndEvent(gm, 5), 0);
    EXPECT_EQ(NPC_getEndEvent(gm, 1023), 1);
    // Flag 1023 lies in word 1023 / 32 = 31 at bit 31, the sign bit, hence the unsigned cast.
    EXPECT_EQ(static_cast<uint32_t>(gm->data[CHAR_ENDEVENT + 31]), 1u << 31);
    EXPECT_EQ(NPC_getNowEvent(gm, 40), 0);
    // Flag 40 was bit 8 of word 1; toggled twice, it leaves the word at zero.
    EXPECT_EQ(gm->data[CHAR_NOWEVENT + 1], 0);
    EXPECT_EQ(gm->data[CHAR_NOWEVENT], 1);
}

TEST_F(ChatFlags, GlobalFlagsSetAndClearWithoutLookingAtTheOldState) {
    // Setting 511 twice gives the same answer, and resetting 254, which was clear, still answers
    // 625. The plain commands take 0 to 511 and the ones starting with t take 0 to 255.
    const struct {
        const char* text;
        std::vector<std::string> system;
    } cases[] = {
        {"checkglobalflg 511", one(fmt(628, 511))},
        {"setglobalflg 511", one(fmt(626, 511))},
        {"setglobalflg 511", one(fmt(626, 511))},
        {"checkglobalflg 511", one(fmt(627, 511))},
        {"checkglobalflg 512", {}},
        {"setglobalflg 512", {}},
        {"resetglobalflg 512", {}},
        {"tcheckglobalflg 256", {}},
        {"tsetglobalflg 256", {}},
        {"tresetglobalflg -3", {}},
        {"tsetglobalflg 255", one(fmt(626, 255))},
        {"tcheckglobalflg 255", one(fmt(627, 255))},
        {"tcheckglobalflg 254", one(fmt(628, 254))},
        {"tresetglobalflg 254", one(fmt(625, 254))},
        {"resetglobalflg 3", one(fmt(625, 3))},
    };
    for (const auto& c : cases) EXPECT_EQ(sys(c.text), c.system) << c.text;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(gm);
    // Flag 511 is bit 31 of word 15 and flag 255 is bit 31 of word 7. Comparing whole words also
    // shows that no neighbouring bit was set.
    EXPECT_EQ(static_cast<uint32_t>(ext->globalFlags[15]), 1u << 31);
    EXPECT_EQ(static_cast<uint32_t>(ext->globalFlagsT[7]), 1u << 31);
    EXPECT_EQ(sys("resetglobalflg 511"), one(fmt(625, 511)));
    EXPECT_EQ(sys("tresetglobalflg 255"), one(fmt(625, 255)));
    // With the two flags reset, a bit left anywhere would come from a command that wrote to the
    // wrong place.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(ext->globalFlags[i], 0);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ext->globalFlagsT[i], 0);
}

TEST_F(ChatFlags, RecipeFlagsNeedARecipeAndListTenNumbersALine) {
    readRecipe();
    // 3000 and -1 are refused as numbers, while 4 is in range but has no recipe and gets a
    // different message. The last column is the state of recipe 5 after each row.
    const struct {
        const char* text;
        std::vector<Zdr> replies;
        bool has;
    } cases[] = {
        {"setrecipeflg 3000 1", {yellow(msg(600))}, false},
        {"setrecipeflg -1 1", {yellow(msg(600))}, false},
        {"setrecipeflg 4 1", {yellow(msg(601))}, false},
        {"setrecipeflg 5 1", {line("[5] = ON")}, true},
        {"setrecipeflg 5 0", {line("[5] = OFF")}, false},
        {"setrecipeflg 5", {line("[5] = ON")}, true},  // the missing value reads as the number
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.text), c.replies) << c.text;
        EXPECT_EQ(CHAR_haveRecipe(gm, kRecipeStew), c.has ? 1 : 0) << c.text;
    }

    // Removes the bit that the last row left on, so the listing below starts from an empty set of
    // 64 * 32 = 2048 bits.
    for (int i = 0; i < 64; ++i) gm->data[CHAR_RECIPE + i] = 0;
    // Sets the bits directly, because the command would refuse numbers without a recipe. Ten
    // numbers fill exactly one line, and no empty second line may follow.
    for (int n = 0; n < 10; ++n) CHAR_setRecipe(gm, n * 200);
    EXPECT_EQ(run("inforecipe"), std::vector<Zdr>({yellow("0 200 400 600 800 1000 1200 1400 1600 1800 ")}));
    // The last of the 2048 bits is also the eleventh number, so it opens a second line.
    CHAR_setRecipe(gm, 2047);
    EXPECT_EQ(run("inforecipe"),
              std::vector<Zdr>({yellow("0 200 400 600 800 1000 1200 1400 1600 1800 "), yellow("2047 ")}));
    // 2047 is bit 31 of word 63, and a word with just that bit set prints as the lowest signed
    // int.
    EXPECT_EQ(run("checkrecipe"), std::vector<Zdr>({yellow("Recipe = " + std::to_string(INT32_MIN))}));
}

TEST_F(ChatFlags, AlbumFlagsSetOneOrAllAndTheListStopsAt1023) {
    // 0 and 1025 are answered like valid numbers, yet the word checks below find no bit for them
    // in the first or last word. A missing value reads as the number, so the second 12 switches
    // on.
    const struct {
        const char* text;
        std::vector<Zdr> replies;
    } cases[] = {
        {"setalbumflg 1 1", {line("[1] = ON")}},    {"setalbumflg 1024 1", {line("[1024] = ON")}},
        {"setalbumflg 0 1", {line("[0] = ON")}},    {"setalbumflg 1025 1", {line("[1025] = ON")}},
        {"setalbumflg 12 0", {line("[12] = OFF")}}, {"setalbumflg 12", {line("[12] = ON")}},
        {"infoalbum", {yellow("1 12 ")}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.text), c.replies) << c.text;
    // Album numbers start at 1 and sit one bit lower: 1 is bit 0, 12 is bit 11, and 1024 is bit 31
    // of word 31.
    EXPECT_EQ(static_cast<uint32_t>(gm->data[CHAR_ALBUM]), 1u | 1u << 11);
    EXPECT_EQ(static_cast<uint32_t>(gm->data[CHAR_ALBUM + 31]), 1u << 31);

    EXPECT_EQ(run("setallalbumflg 1"), std::vector<Zdr>({line("all album set ON")}));
    // -1 is a word with all 32 bits set.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(gm->data[CHAR_ALBUM + i], -1);
    const auto list = run("infoalbum");
    // 1023 numbers in tens make 102 full lines and a last one of three.
    ASSERT_EQ(list.size(), 103u);
    EXPECT_EQ(list.front(), yellow("1 2 3 4 5 6 7 8 9 10 "));
    EXPECT_EQ(list.back(), yellow("1021 1022 1023 "));
    EXPECT_EQ(run("setallalbumflg 0"), std::vector<Zdr>({line("all album set OFF")}));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(gm->data[CHAR_ALBUM + i], 0);
    EXPECT_TRUE(run("infoalbum").empty());
}

TEST_F(ChatFlags, EntryAlbumNamesTheEnemyAndSendsTheAlbum) {
    int n = 0;
    const EnemyBaseRecord* enemy = albumEnemy(&n);
    ASSERT_NE(enemy, nullptr);
    const std::string text = "entryalbum " + std::to_string(n) + " 1";
    EXPECT_EQ(run(text.c_str()),
              std::vector<Zdr>({yellow("No " + std::to_string(n) + " " + enemy->name + " " + msg(1871))}));
    EXPECT_TRUE(CHAR_hasAlbumBit(gm, n));
    // Switching the entry on also sends one album packet; it is checked before the next command
    // runs.
    EXPECT_EQ(named(kGmFd, "Ilz").size(), 1u);
    const std::string off = "entryalbum " + std::to_string(n) + " 0";
    EXPECT_EQ(
        run(off.c_str()),
        std::vector<Zdr>({line("No " + std::to_string(n) + " " + enemy->name + " " + msg(1872), kRed)}));
    EXPECT_FALSE(CHAR_hasAlbumBit(gm, n));

    // A number no enemy carries: the reply starts empty.
    int unused = 1023;
    while (unused > 0 && CHAR_findAlbumEntry(unused, nullptr)) --unused;
    // The search above counts down from 1023 to a number without an enemy. If it reached 0, the
    // command would stay silent and the check below would fail.
    const std::string bare = "entryalbum " + std::to_string(unused) + " 1";
    EXPECT_EQ(run(bare.c_str()), std::vector<Zdr>({yellow(msg(1871))}));

    for (const char* silent : {"entryalbum 1024 1", "entryalbum 0 1", "entryalbum -4 1"}) {
        EXPECT_TRUE(run(silent).empty()) << silent;
        EXPECT_TRUE(sent(kGmFd).empty()) << silent;
    }
    // The shift binds tighter than the mask, so this reads bit 31 of word 31, the place of number
    // 1024, which entryalbum must leave alone.
    EXPECT_EQ(gm->data[CHAR_ALBUM + 31] >> 31 & 1, 0);
}

TEST_F(ChatFlags, AnAccountOffTheListGetsNothingAndChangesNothing) {
    // With recipe 5 loaded, "setrecipeflg 5 1" would succeed for a listed account, so the silence
    // comes from the list and not from a missing recipe.
    readRecipe();
    for (const char* text :
         {"setendflg 1", "setnowflg 1", "checkendflg 1", "checknowflg 1", "checkglobalflg 1",
          "setglobalflg 1", "resetglobalflg 1", "tcheckglobalflg 1", "tsetglobalflg 1", "tresetglobalflg 1",
          "setrecipeflg 5 1", "inforecipe", "setalbumflg 1 1", "infoalbum", "setallalbumflg 1",
          "entryalbum 1 1", "checkrecipe"}) {
        EXPECT_TRUE(run(text, other).empty()) << text;
        EXPECT_TRUE(sent(kOtherFd).empty()) << text;
    }
    EXPECT_EQ(NPC_getEndEvent(other, 1), 0);
    EXPECT_EQ(NPC_getGlobalFlag(other, 1), 0);
    EXPECT_EQ(CHAR_haveRecipe(other, kRecipeStew), 0);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(other->data[CHAR_ALBUM + i], 0);
}

TEST_F(ChatFlags, BadArgumentsNeverCrashAndChangeOnlyBitsInsideTheSets) {
    std::vector<std::string> bad = owntest::badArguments();
    // Two words made of a bar and a backslash, followed by one 64-letter word, extend the shared
    // list of bad arguments.
    bad.push_back("|\\ |\\");
    bad.push_back(std::string(64, 'n'));
    // Replies are not compared, since some of these texts may read as valid numbers; what counts
    // is that each command returns.
    for (const std::string& b : bad) {
        for (const char* command :
             {"setendflg ", "setnowflg ", "checkendflg ", "checknowflg ", "checkglobalflg ", "setglobalflg ",
              "resetglobalflg ", "tcheckglobalflg ", "tsetglobalflg ", "tresetglobalflg ", "setrecipeflg ",
              "inforecipe ", "setalbumflg ", "infoalbum ", "entryalbum ", "checkrecipe "})
            run((command + b).c_str());
    }
    for (int i = 0; i < 64; ++i) EXPECT_EQ(gm->data[CHAR_RECIPE + i], 0);  // no recipe table: none set
}

}  // namespace
