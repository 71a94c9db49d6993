// The finishing step the techniques outside battle share: which stat changes add their status fields
// (every change, or only the rises as setting a jewel wants), and the changes told either way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/translate.h"
#include "skill/tech_work.h"
#include "test_char_fixture.h"

namespace {

constexpr int kFd = 1;

class TechWork : public chartest::CharFixture {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");  // the embedded catalogue: the stat-gain texts
    }
    // The status line TECH_finishWork sends, and the one a plain send of `mask` gives.
    std::pair<std::string, std::string> statusLines(const TechGains& gains, TechGainFields fields, int mask) {
        Chara* c = player(kFd, "worker", 10, 10);
        sent(kFd).clear();
        TECH_finishWork(c, kTechStatusWork, gains, fields);
        const std::vector<std::string> finished = named(kFd, "aPc");
        sent(kFd).clear();
        CHAR_sendStatus(c, mask);
        const std::vector<std::string> plain = named(kFd, "aPc");
        EXPECT_EQ(finished.size(), 1u);
        EXPECT_EQ(plain.size(), 1u);
        return {finished.empty() ? "" : finished[0], plain.empty() ? "" : plain[0]};
    }
};

TEST_F(TechWork, GainFieldsFollowTheChangesOrOnlyTheRises) {
    struct Case {
        const char* what;
        TechGains gains;
        TechGainFields fields;
        int mask;
    };
    const Case cases[] = {
        {"every change",
         {-1, 2, 0},
         TechGainFields::Changed,
         kTechStatusWork | kTechStatusStamina | kTechStatusDex},
        {"only the rises", {-1, 2, 0}, TechGainFields::Rises, kTechStatusWork | kTechStatusDex},
        {"no change", {0, 0, 0}, TechGainFields::Changed, kTechStatusWork},
        {"intelligence", {0, 0, 3}, TechGainFields::Rises, kTechStatusWork | kTechStatusIntelligence},
    };
    for (const Case& k : cases) {
        const auto [finished, plain] = statusLines(k.gains, k.fields, k.mask);
        EXPECT_EQ(finished, plain) << k.what;
    }
}

TEST_F(TechWork, EveryChangeIsToldWhicheverFieldsAreSent) {
    Chara* c = player(kFd, "worker", 10, 10);
    for (TechGainFields fields : {TechGainFields::Changed, TechGainFields::Rises}) {
        sent(kFd).clear();
        TECH_finishWork(c, kTechStatusWork, TechGains{-1, 2, 0}, fields);
        char stamina[512], dex[512];
        TRANSLATE_format(stamina, sizeof stamina, 830, "worker", -1);
        TRANSLATE_format(dex, sizeof dex, 831, "worker", 2);
        EXPECT_EQ(systemMessages(kFd), (std::vector<std::string>{stamina, dex}));
    }
}

}  // namespace
