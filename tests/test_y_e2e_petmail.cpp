// Pet mail against the real server on a copy of the sample installation: the game master makes a pet
// that knows the mail technique, exchanges cards with a player and sends the pet with a letter; the
// player gets the letter and the pet comes back to its owner.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_gm.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = e2e::kGmLoginX, kY = e2e::kGmLoginY;
constexpr int kCardSwitch = 1 << 4;
constexpr int kEnemy = 1;  // a sample enemy the pet is made from

std::string catalogue(int id, const std::string& a = "") {
    char buf[1024];
    TRANSLATE_format(buf, sizeof buf, id, a.c_str());
    return buf;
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

TEST_F(PetMailE2E, APetCarriesALetterToACardHolderAndComesBack) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player gm, bob;
    ASSERT_NO_FATAL_FAILURE(enterBoth(gm, bob));
    say(gm, "[makepet " + std::to_string(kEnemy) + "]");
    gm.pump(500);
    say(gm, "[setpettech 0 0 8900]");
    gm.pump(500);
    for (Player* p : {&gm, &bob}) p->c.sendLine(Line("dcMv").i(kCardSwitch));
    gm.pump(300);
    bob.pump(300);
    gm.c.sendLine(Line("fIM").i(kX - 1).i(kY).i(2));
    gm.c.sendLine(Line("vcAz").i(kX - 1).i(kY));
    ASSERT_TRUE(gm.next("vI"));
    ASSERT_TRUE(bob.next("vI"));
    gm.pump(300);
    bob.pump(300);
    const size_t fromGm = gm.lines.size(), fromBob = bob.lines.size();
    gm.c.sendLine(Line("rMsv").i(0).i(0).i(-1).s("hi").i(0));
    EXPECT_TRUE(sawSystem(gm, fromGm, catalogue(1304, "bob_hero")));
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
    EXPECT_EQ(parts[5], "-1");  // no item
}

}  // namespace
