// A chat line without speaker against the real server on a copy of the sample installation: a
// player carrying an unjudged detector walks into the training stump's area, and the level-1
// enemy of the battle brings the detector's refusal as a "zdr" line with no speaker object.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kX = 141, kY = 148;  // the login point
constexpr int kAreaEastX = 134;    // the stump's area: x 130-134, y 146-150 of the town floor
constexpr int kNorth = 0;
constexpr int kDetectorId = 20;
constexpr int kMsgUnidentified = 754;

// Item file columns (0-based) of the template copied for the detector.
constexpr size_t kIdColumn = 11;
constexpr size_t kSpecialEffectColumn = 81;
constexpr const char* kDetectorEffect = "14";
constexpr const char* kUnjudgedSwordId = "13";

// The detector lies north of the login point when the world starts.
const char* kScriptAddition =
    "\nlocal sampleInitTalk = OnInit\n"
    "function OnInit()\n"
    "  sampleInitTalk()\n"
    "  local item = Item.MakeItem(20)\n"
    "  if item >= 0 then Obj.AddItem(0, 1000, 141, 147, item) end\n"
    "end\n";

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) out.push_back(field);
    if (!line.empty() && line.back() == '\t') out.emplace_back();
    return out;
}

class CharTalkE2E : public e2e::ServerTest {
  protected:
    void configure() override {
        // The unjudged sword's template, as a detector of its own id.
        const std::string path = inst->file("data/item.txt");
        std::string all, detector;
        {
            std::ifstream in(path, std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                all += line + "\n";
                if (line.empty() || line[0] == '#') continue;
                auto f = splitTabs(line);
                if (f.size() <= kSpecialEffectColumn || f[kIdColumn] != kUnjudgedSwordId) continue;
                f[kIdColumn] = std::to_string(kDetectorId);
                f[kSpecialEffectColumn] = kDetectorEffect;
                for (size_t k = 0; k < f.size(); ++k) detector += (k ? "\t" : "") + f[k];
            }
        }
        ASSERT_FALSE(detector.empty()) << "no template " << kUnjudgedSwordId << " in " << path;
        std::ofstream(path, std::ios::binary) << all << detector << "\n";
        addToScript(kScriptAddition);
    }

    static int walkSequence(Player& p) {
        const auto info = p.find("GmNM", [](const std::string&) { return true; });
        return info ? dravo_client::decodeInt(e2e::fieldsOf(*info)[12]) : 0;
    }
};

TEST_F(CharTalkE2E, TheDetectorsRefusalComesAsALineWithoutSpeaker) {
    TRANSLATE_load("/nonexistent/msg.yml");
    Player a;
    ASSERT_NO_FATAL_FAILURE(enter(a, "alice"));
    a.pump(500);
    // Turn north, then pick the detector up.
    a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
    a.pump(300);
    const size_t before = a.lines.size();
    a.c.sendLine(Line("fIM").i(kX).i(kY).i(kNorth));
    ASSERT_TRUE(a.sawLine(before, "TFCu 2 \n")) << "the detector was not picked up";
    a.skipAll();

    const std::string west(static_cast<size_t>(kX - kAreaEastX), 'g');
    a.c.sendLine(Line("zA").i(kX).i(kY).s(west).i(walkSequence(a)));
    ASSERT_TRUE(a.next("dAgg")) << "no battle started";
    const auto line = a.findFrom(0, "zdr");
    ASSERT_TRUE(line) << "no chat line";
    const auto f = e2e::fieldsOf(*line, e2e::TrailingEmpty::Drop);
    ASSERT_EQ(f.size(), 5u) << *line;
    EXPECT_EQ(dravo_client::decodeInt(f[1]), -1);
    EXPECT_EQ(f[2], std::string("P|") + TRANSLATE_getText(kMsgUnidentified));
    EXPECT_EQ(dravo_client::decodeInt(f[3]), 0);
    EXPECT_EQ(dravo_client::decodeInt(f[4]), 0);
}

}  // namespace
