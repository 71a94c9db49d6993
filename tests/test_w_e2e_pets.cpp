// Skills, fever time, pets and parties from scripts and from the client's pet slot messages, against
// the real server on a copy of the sample installation. Alice learns the sample's first skill and levels
// it, starts a fever, gives a pet away, swaps, arms and drops pets (by script and by the client's
// message) and leaves one lying past its time; bob watches the pets land, refuses and then accepts her
// in his party, and is warped with her. The copy keeps a lying pet for one second only.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_probe.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;
using e2e::Probed;
using testenv::gbk;

constexpr const char* kA = "alice";
constexpr const char* kB = "bob";

constexpr int kHandOverColour = 4;
constexpr int kGesture = 3;
constexpr int kPartySwitch = 1;  // bit 0 of the client's option switches
constexpr int kLyingWaitMs = 6000;
constexpr int kActEveryMs = 300;

class SkillsPetsPartyE2E : public e2e::ProbeTest {
  protected:
    std::vector<std::string> accounts() const override { return {kA, kB}; }
    void configure() override {
        e2e::ProbeTest::configure();
        inst->setKey("setup.cf", "Petdeletetime", "1");
    }

    // Whether any line named `name` came from position `from` on.
    static bool came(const Player& p, size_t from, const std::string& name) {
        for (size_t k = from; k < p.lines.size(); ++k)
            if (e2e::nameOf(p.lines[k]) == name) return true;
        return false;
    }
    // The system messages from position `from` on that begin with `gbkPrefix`.
    static std::vector<std::string> toldBeginning(const Player& p, size_t from,
                                                  const std::string& gbkPrefix) {
        std::vector<std::string> out;
        for (size_t k = from; k < p.lines.size(); ++k) {
            if (e2e::nameOf(p.lines[k]) != "Zd") continue;
            const auto f = fields(p.lines[k]);
            if (f.size() > 1 && f[1].compare(0, gbkPrefix.size(), gbkPrefix) == 0) out.push_back(f[1]);
        }
        return out;
    }
    // Waits for a line of the named pet log file that holds `text`.
    // Whether bob was shown a character of that name from position `from` on.
    static bool shown(Player& p, size_t from, const std::string& name) {
        return p
            .findFrom(from, "nsY", [&](const std::string& l) { return !e2e::describedIn(l, name).empty(); })
            .has_value();
    }
    static std::vector<std::string> words(const std::string& s) { return e2e::split(s, ' '); }
    // The five pet slots' indexes, the battle pet slot and the five states, as "pet_slots" answers them.
    static std::vector<std::string> petSlots(const std::string& answer) {
        return e2e::split(words(answer).at(0), ',');
    }
    void setSwitches(Probed& p, int flags) {
        const size_t from = p.p.mark(0);
        p.p.c.sendLine(Line("dcMv").i(flags));
        ASSERT_TRUE(p.p.findFrom(from, "SkBD")) << "the switches were not answered";
    }

    void skills(Probed& a);
    void fever(Probed& a);
    void handingOver(Probed& a);
    void slotsAndStates(Probed& a);
    void dropping(Probed& a, Probed& b);
    void lyingPastItsTime(Probed& a);
    void party(Probed& a, Probed& b);

    std::string petName;
};

void SkillsPetsPartyE2E::skills(Probed& a) {
    size_t from = a.p.mark(100);
    const auto added = words(ask(a, "skill_add"));
    ASSERT_EQ(added.size(), 3u);
    const int slot = std::stoi(added[0]);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(added[1], "1") << "an unused slot is not of level 1";
    EXPECT_EQ(added[2], "500");
    EXPECT_TRUE(a.p.findFrom(from, "cNE")) << "the new skill slot was not sent";
    const std::string s = std::to_string(slot);
    const std::string gained = gbk("得到了");
    a.p.pump(300);
    EXPECT_EQ(toldBeginning(a.p, from, gained).size(), 1u) << "the level-1 technique was not told";

    // Taken away, the slot keeps level 0; the skill added again is of level 0 and has no technique.
    const std::string readded = s + " " + s + " 0 500";
    EXPECT_EQ(ask(a, "skill_readd"), readded);

    // Without notices: the slot and the list are sent, no technique line comes.
    from = a.p.mark(100);
    EXPECT_EQ(ask(a, "skill_lv3q " + s), "3");
    EXPECT_TRUE(a.p.findFrom(from, "cNE"));
    EXPECT_TRUE(a.p.findFrom(from, "Rspn")) << "the technique list was not sent";
    a.p.pump(300);
    EXPECT_TRUE(toldBeginning(a.p, from, gained).empty());

    // With notices, from level 0 again: the written level is answered, and at level 3 the sample's
    // skill 1 keeps one technique (its level-2 one replaces the level-1 one), told in one line.
    EXPECT_EQ(ask(a, "skill_readd"), readded);
    from = a.p.mark(100);
    EXPECT_EQ(ask(a, "skill_lv3 " + s), "3");
    EXPECT_TRUE(a.p.findFrom(from, "cNE"));
    EXPECT_TRUE(a.p.findFrom(from, "Rspn")) << "the technique list was not sent";
    a.p.pump(300);
    EXPECT_EQ(toldBeginning(a.p, from, gained).size(), 1u);

    // A slot without a skill is not written.
    EXPECT_EQ(ask(a, "skill_lv3 " + std::to_string(slot + 1)), "-1");
}

void SkillsPetsPartyE2E::fever(Probed& a) {
    const size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "fever"), "1 0 1");
    EXPECT_TRUE(a.p.findFrom(from, "MTg")) << "the fever time was not sent";
}

void SkillsPetsPartyE2E::handingOver(Probed& a) {
    const auto given = words(ask(a, "carry_pet"));
    ASSERT_EQ(given.size(), 2u);
    ASSERT_EQ(given[0], "0");
    const size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "delpet " + given[1]), "0");
    const auto told = a.p.findFrom(from, "zdr", [](const std::string& l) {
        const auto f = fields(l);
        return f.size() > 3 && f[2].find(gbk("交出了 ")) != std::string::npos && num(f[3]) == kHandOverColour;
    });
    EXPECT_TRUE(told) << "no colour-4 hand-over line";
    EXPECT_TRUE(a.p.findFrom(from, "IsSy")) << "the emptied slot was not sent";
    EXPECT_TRUE(logHas("pet.log", "npc_lua:NPC_DelPet")) << testenv::readFile(inst->file("log/pet.log"));
    EXPECT_EQ(petSlots(ask(a, "pet_slots"))[0], "-1");
}

void SkillsPetsPartyE2E::slotsAndStates(Probed& a) {
    ASSERT_EQ(words(ask(a, "carry_pet"))[0], "0");
    ASSERT_EQ(words(ask(a, "carry_pet"))[0], "1");
    const auto before = petSlots(ask(a, "pet_slots"));
    a.p.c.sendLine(Line("Ukuy").i(0).i(1));
    const auto swapped = petSlots(ask(a, "pet_slots"));
    EXPECT_EQ(swapped[0], before[1]);
    EXPECT_EQ(swapped[1], before[0]);
    petName = ask(a, "name " + swapped[0]);

    a.p.c.sendLine(Line("LKQy").i(2).i(0).i(0).i(0).i(0));
    const std::string battle = ask(a, "pet_slots");
    const auto w = words(battle);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[1], "0") << "slot 0 is not the battle pet";
    EXPECT_EQ(e2e::split(w[2], ',')[0], "2");
    // Three pets standing by beside a fighting one are too many: the request changes nothing.
    a.p.c.sendLine(Line("LKQy").i(1).i(1).i(1).i(2).i(0));
    EXPECT_EQ(ask(a, "pet_slots"), battle);
}

void SkillsPetsPartyE2E::dropping(Probed& a, Probed& b) {
    b.p.pump(200);
    size_t fromB = b.p.lines.size();
    size_t from = a.p.mark(100);
    EXPECT_EQ(ask(a, "droppet 0"), "1");
    EXPECT_TRUE(shown(b.p, fromB, petName)) << "bob did not see the pet land";
    a.p.pump(300);
    const auto told = toldBeginning(a.p, from, gbk("放下"));
    ASSERT_EQ(told.size(), 1u) << "alice was not told where it lies";
    EXPECT_EQ(told[0].rfind(gbk("放下") + petName + " (", 0), 0u) << told[0];
    auto w = words(ask(a, "pet_slots"));
    EXPECT_EQ(e2e::split(w[0], ',')[0], "-1");
    EXPECT_EQ(w[1], "-1") << "the dropped pet is still the battle pet";

    // The client's drop message puts down the next one.
    const std::string second = ask(a, "name " + e2e::split(w[0], ',')[1]);
    fromB = b.p.mark(100);
    from = a.p.mark(0);
    a.p.c.sendLine(Line("FvWm").i(a.x).i(a.y).i(1));
    EXPECT_TRUE(shown(b.p, fromB, second)) << "bob did not see the second pet land";
    EXPECT_EQ(e2e::split(words(ask(a, "pet_slots"))[0], ',')[1], "-1");
    EXPECT_EQ(toldBeginning(a.p, from, gbk("放下")).size(), 1u);
}

void SkillsPetsPartyE2E::lyingPastItsTime(Probed& a) {
    // The pets lie for a second at most; alice's gestures beside them make the server look at them.
    const auto end = e2e::Clock::now() + std::chrono::milliseconds(kLyingWaitMs);
    bool lost = false;
    while (!lost && e2e::Clock::now() < end) {
        a.p.c.sendLine(Line("MIS").i(a.x).i(a.y).i(kGesture));
        a.p.pump(kActEveryMs);
        lost = logNow("pet.log", "timeout_lost");
    }
    EXPECT_TRUE(lost) << testenv::readFile(inst->file("log/pet.log"));
}

void SkillsPetsPartyE2E::party(Probed& a, Probed& b) {
    const std::string bi = std::to_string(b.index);
    ASSERT_NO_FATAL_FAILURE(setSwitches(b, 0));
    EXPECT_EQ(ask(a, "party_join " + bi), "-2");
    ASSERT_NO_FATAL_FAILURE(setSwitches(b, kPartySwitch));
    EXPECT_EQ(ask(a, "partynum"), "-1");

    const size_t fromB = b.p.mark(100);
    const size_t from = a.p.mark(0);
    EXPECT_EQ(ask(a, "party_join " + bi), "0");
    EXPECT_TRUE(a.p.sawLine(from, "bNY 1 1 \n"));
    EXPECT_TRUE(b.p.sawLine(fromB, "bNY 1 1 \n"));
    EXPECT_EQ(ask(a, "partynum"), "2");
    EXPECT_EQ(ask(a, "partynum " + bi), "2");

    // Bob is moved with her.
    EXPECT_EQ(ask(a, "party_warp " + bi), "1 1001 5 20");
}

TEST_F(SkillsPetsPartyE2E, SkillsFeverPetsAndParties) {
    ASSERT_GE(e2e::makeStoredChar(inst->port(), kA), 0);
    ASSERT_GE(e2e::makeStoredChar(inst->port(), kB), 0);
    Probed a, b;
    ASSERT_NO_FATAL_FAILURE(come(a, kA));
    ASSERT_NO_FATAL_FAILURE(come(b, kB));
    {
        SCOPED_TRACE("skills");
        skills(a);
    }
    {
        SCOPED_TRACE("fever");
        fever(a);
    }
    {
        SCOPED_TRACE("handing a pet over");
        handingOver(a);
    }
    {
        SCOPED_TRACE("pet slots and states");
        slotsAndStates(a);
    }
    {
        SCOPED_TRACE("dropping");
        dropping(a, b);
    }
    {
        SCOPED_TRACE("lying past its time");
        lyingPastItsTime(a);
    }
    {
        SCOPED_TRACE("party");
        party(a, b);
    }
}

}  // namespace
