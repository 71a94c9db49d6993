// Pet mail against the real server on a copy of the sample installation: the game master makes a pet
// that knows the mail technique and gets the sample's carrier pigeon, exchanges cards with a player and sends
// one pet with a letter and a sword (the player gets both, the pet comes back), then the other to the player
// standing on a floor no pet may deliver to (the pet comes back with its letter).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_gm.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = e2e::kGmLoginX, kY = e2e::kGmLoginY;
constexpr int kCardSwitch = 1 << 4;
constexpr int kEnemy = 1;  // a sample enemy the pet is made from

using testenv::gbk;

constexpr int kSword = 2301;        // the sample sword; pet mail may carry it
constexpr int kNoMailFloor = 1001;  // named in the sample's petmailimpossible.txt

template <typename... A>
std::string catalogue(int id, A... args) {
    char buf[1024];
    TRANSLATE_format(buf, sizeof buf, id, args...);
    return buf;
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class PetMailE2E : public e2e::GmServerTest {
  protected:
    void configure() override {
        GmServerTest::configure();
        inst->setKey("dravo.cf", "petmailspeedclass", "0");  // every pet flies 5 seconds
    }
    static bool sawSystem(Player& p, size_t from, const std::string& text, int tries = 60) {
        for (int i = 0; i < tries; ++i) {
            for (const std::string& s : systemMessagesFrom(p, from))
                if (s == text) return true;
            p.pump(250);
        }
        return false;
    }
};

TEST_F(PetMailE2E, APetCarriesALetterAndASwordToACardHolderAndAnotherComesBackUndelivered) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));
    repliesTo(gm, "[makepet " + std::to_string(kEnemy) + "]");
    repliesTo(gm, "[setpettech 0 0 8900]");
    ASSERT_EQ(repliesTo(gm, "[additem " + std::to_string(kSword) + "]").size(), 1u);  // into bag slot 8
    for (Player* p : {&gm, &bob}) p->c.sendLine(Line("dcMv").i(kCardSwitch));
    gm.pump(300);
    bob.pump(300);
    gm.c.sendLine(Line("fIM").i(kX - 1).i(kY).i(2));
    gm.c.sendLine(Line("vcAz").i(kX - 1).i(kY));
    ASSERT_TRUE(gm.next("vI"));
    ASSERT_TRUE(bob.next("vI"));
    gm.pump(300);
    bob.pump(300);
    // After the cards are exchanged: the second pet is the sample's carrier pigeon, from the pigeon keeper of
    // the market hall.
    repliesTo(gm, "[warp 0 " + std::to_string(kNoMailFloor) + " 34 35]");
    const size_t beforeKeeper = gm.lines.size();
    const auto speakAtKeeper = [&](const std::string& text) {
        gm.c.sendLine(Line("uSr").i(34).i(35).s("P|" + text).i(0).i(1).i(0));
        gm.pump(500);
    };
    speakAtKeeper("a pigeon, please");
    EXPECT_TRUE(gm.findFrom(beforeKeeper, "OBee", [](const std::string& l) {
        return l.find("|8900|") != std::string::npos;
    })) << "no pigeon with the mail technique";
    speakAtKeeper("[warp 0 1000 " + std::to_string(kX) + " " + std::to_string(kY) + "]");

    // The pet of slot 0 takes the sword of bag slot 8 along.
    size_t fromGm = gm.lines.size();
    const size_t fromBob = bob.lines.size();
    gm.c.sendLine(Line("rMsv").i(0).i(0).i(8).s("hi").i(0));
    EXPECT_TRUE(sawSystem(gm, fromGm, catalogue(1304, "bob_hero")));
    EXPECT_TRUE(logHas("item.log", "pm_have"));
    const auto slot8 = gm.findFrom(fromGm, "rU");
    ASSERT_TRUE(slot8) << "the bag slot was not sent";
    EXPECT_EQ(e2e::fieldsOf(*slot8)[1].rfind("8|", 0), 0u) << *slot8;
    EXPECT_EQ(slot8->find(gbk("短剑")), std::string::npos) << "the sword is still in slot 8";
    std::optional<std::string> mail;
    for (int i = 0; i < 80 && !mail; ++i) {
        mail = bob.findFrom(fromBob, "Mhbt");
        if (!mail) bob.pump(250);
    }
    ASSERT_TRUE(mail) << "no letter";
    const auto f = e2e::fieldsOf(*mail);
    ASSERT_GE(f.size(), 3u);
    const auto parts = e2e::split(f[2], '|');
    ASSERT_EQ(parts.size(), 6u) << f[2];
    EXPECT_EQ(parts[1], "hi");
    EXPECT_NE(parts[5], "-1") << "the sword's image";
    EXPECT_TRUE(sawSystem(bob, fromBob, catalogue(1305, "gmacct_hero", gbk("短剑").c_str()), 8));

    // The player goes where no pet may deliver; the pet of slot 1 flies there with a letter. The
    // clock is put a minute on, so the pet gives up at its next step (30 s after its flight) and the
    // first pet ends its stay at the player's side.
    repliesTo(gm, "[warpuser bob 0 " + std::to_string(kNoMailFloor) + " 20 20]");
    fromGm = gm.lines.size();
    gm.c.sendLine(Line("rMsv").i(0).i(1).i(-1).s("again").i(0));
    EXPECT_TRUE(sawSystem(gm, fromGm, catalogue(1304, "bob_hero")));
    repliesTo(gm, "[adjusttime min]");
    const std::string back = catalogue(1303, ""), undelivered = catalogue(1302, "");
    bool sawBack = false, sawUndelivered = false;
    for (int i = 0; i < 100 && !(sawBack && sawUndelivered); ++i) {
        for (const std::string& s : systemMessagesFrom(gm, fromGm)) {
            sawBack = sawBack || (endsWith(s, back) && !endsWith(s, undelivered));
            sawUndelivered = sawUndelivered || endsWith(s, undelivered);
        }
        if (!(sawBack && sawUndelivered)) gm.pump(250);
    }
    EXPECT_TRUE(sawBack) << "the first pet did not come back";
    EXPECT_TRUE(sawUndelivered) << "the second pet did not come back undelivered";
    repliesTo(gm, "[adjusttime now]");
}

}  // namespace
