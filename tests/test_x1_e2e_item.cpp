// The item commands of game masters against the real server on a copy of the sample installation whose
// debugger list names one account: the listed game master makes swords into its bag until it is full,
// adjusts, lists, banks and deletes them, is refused bad places, gold and recipes, and finds what it kept
// in the database after logging out; an account off the list typing the same lines gets nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translate.h"
#include "support/e2e_gm.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using e2e::Player;
using testenv::gbk;

constexpr int kSword = 2301;  // the sample sword, of full durability 100
constexpr const char* kSeed = "Gold=1000, PoolGold=400";

template <typename... A>
e2e::GmReply catalogue(int id, A... args) {
    char buf[256];
    TRANSLATE_format(buf, sizeof buf, id, args...);
    return e2e::gmSaid(buf);
}

class ItemCommandsE2E : public e2e::GmServerTest {
  protected:
    static std::vector<Reply> times(const Reply& r, size_t n) { return std::vector<Reply>(n, r); }
    static int itemRows(const std::string& where) {
        return e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='" + std::string(kGm) + "' AND " +
                          where);
    }
};

TEST_F(ItemCommandsE2E, AListedGameMasterMakesListsBanksAndDeletesItsItems) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob, kSeed));

    // An account off the list gets no answer, with the password or without, and keeps an empty bag.
    const std::vector<std::string> offList = {"[additem 3 2301]",
                                              std::string("[") + kPassword + " additem 3 2301]",
                                              "[exchangegold 100 0]", "[iteminfo]", "[addrecipeitem 99999]"};
    for (const std::string& line : heardByPlayer(gm, bob, offList))
        EXPECT_NE(e2e::nameOf(line), "zdr") << line;

    const std::string sword = gbk("短剑");
    const size_t made = gm.lines.size();
    EXPECT_EQ(repliesTo(gm, "[additem 3 2301]"), times(catalogue(587, sword.c_str()), 3));
    EXPECT_TRUE(e2e::cameFrom(gm, made, "rU"));
    EXPECT_EQ(repliesTo(gm, "[additem 15 2300]").size(), 15u);
    EXPECT_EQ(repliesTo(gm, "[additem 5 2301]"), times(catalogue(587, sword.c_str()), 2));  // two were free
    EXPECT_TRUE(repliesTo(gm, "[additem 2301]").empty());
    EXPECT_TRUE(logHas("item.log", "AddItem")) << testenv::readFile(inst->file("log/item.log"));

    EXPECT_EQ(repliesTo(gm, "[setdur 8 5000]"), std::vector<Reply>({e2e::gmSaid("dur = [100]")}));
    EXPECT_EQ(repliesTo(gm, "[delitem 7]"), std::vector<Reply>({catalogue(590)}));
    const auto info = repliesTo(gm, "[iteminfo]");
    ASSERT_EQ(info.size(), 8u);
    EXPECT_EQ(info[0], catalogue(588));
    EXPECT_EQ(info[3].text.rfind("P|8:" + sword + " 9:" + sword + " 10:" + sword + " 11:", 0), 0u)
        << info[3].text;

    EXPECT_EQ(repliesTo(gm, "[exchangeitem 8 0]"), std::vector<Reply>({e2e::gmSaid("exchange [8] <-> [0]")}));
    // The bank's twenty places (one page), four to a line.
    const auto pool = repliesTo(gm, "[pooliteminfo]");
    ASSERT_EQ(pool.size(), 6u);
    EXPECT_EQ(pool[0], catalogue(602));
    EXPECT_EQ(pool[1], e2e::gmSaid("0:" + sword + " 1: 2: 3: "));
    EXPECT_EQ(pool[5], e2e::gmSaid("16: 17: 18: 19: "));
    EXPECT_EQ(repliesTo(gm, "[exchangegold 0 500]"),
              std::vector<Reply>({e2e::gmSaid("invalid pool item place", 4)}));
    EXPECT_EQ(repliesTo(gm, "[exchangegold 100 0]"),
              std::vector<Reply>({e2e::gmSaid("gold = 900 poolgold = 500")}));
    EXPECT_EQ(repliesTo(gm, "[addrecipeitem 99999]"),
              std::vector<Reply>({e2e::gmSaid("invalid recipe id", 4)}));

    // Nineteen bag items go, the crystal of slot 7 stays; one sword comes back and is sorted to the front.
    const auto deleted = repliesTo(gm, "[delitem all]");
    EXPECT_EQ(deleted, [&] {
        auto each = times(catalogue(589, sword.c_str()), 4);  // one of the five swords is in the bank
        const auto shields = times(catalogue(589, gbk("铁盾").c_str()), 15);
        each.insert(each.begin() + 2, shields.begin(), shields.end());
        return each;
    }());
    EXPECT_EQ(repliesTo(gm, "[additem 2301]").size(), 1u);
    EXPECT_EQ(repliesTo(gm, "[sortitem]"), std::vector<Reply>({e2e::gmSaid("Itembox Sort OK")}));

    e2e::leave(gm.c);
    // One ITEM line per item made or deleted (the log writer flushes once a second).
    ASSERT_TRUE(logHas("item.log", "DelItem"));
    gm.pump(1200);
    const std::string log = testenv::readFile(inst->file("log/item.log"));
    const auto occurrences = [&](const std::string& word) {
        int n = 0;
        for (size_t p = log.find(word); p != std::string::npos; p = log.find(word, p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("=AddItem,"), 3 + 15 + 2 + 1) << log;
    EXPECT_EQ(occurrences("=DelItem,"), 19) << log;
    EXPECT_EQ(itemRows("IsPoolItem=0 AND ItemDataPlaceNumber=7"), 1);
    EXPECT_EQ(itemRows("IsPoolItem=0 AND ItemDataPlaceNumber=8 AND Id=" + std::to_string(kSword)), 1);
    EXPECT_EQ(itemRows("IsPoolItem=0"), 2);
    EXPECT_EQ(itemRows("IsPoolItem=1 AND ItemDataPlaceNumber=0 AND Id=" + std::to_string(kSword)), 1);
    EXPECT_EQ(e2e::count("SELECT PoolGold FROM tbl_character WHERE CdKey='" + std::string(kGm) + "'"), 500);
    e2e::leave(bob.c);
    EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='" + std::string(kPlayer) + "'"), 1);
    EXPECT_EQ(e2e::count("SELECT Gold FROM tbl_character WHERE CdKey='" + std::string(kPlayer) + "'"), 1000);
}

}  // namespace
