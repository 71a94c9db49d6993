// The information NPC types: Titleman's line and where a talker must stand, Equipman's two blocks of
// item levels, its level limit, its centring and its cut at the text buffer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "npc/npc_infoman.h"
#include "skill/jobs.h"
#include "skill/skill_services.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"
#include "test_world_fixture.h"

namespace {

using npctypetest::kEast;
// The one job id that the fixture writes to its jobs file and gives to the talker, so a lookup of
// any other id, such as 999 below, finds no row.
constexpr int kJob = 11;

class NpcInfoman : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    // The base fixture comes first because it makes the talker. The jobs file holds a single row,
    // so the reader must return 1. The row is then looked up by job id, since JOBS_jobsArray is
    // indexed by row and not by id.
    void SetUp() override {
        NpcTypeFixture::SetUp();
        worldtest::setupFile(SetupConfig.jobsfile, dir_, "jobs.txt", worldtest::jobRow("Swordsman", kJob, 1));
        testing::internal::CaptureStdout();
        const int read = JOBS_readJobsFile();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1);
        row_ = JOB_getJobArrayIndex(kJob);
        ASSERT_GE(row_, 0);
        talker->data[CHAR_MAINJOB] = kJob;
    }
    // Writes straight into the job's row, with the item type as the index. Types not named keep
    // what they had.
    void levels(std::initializer_list<std::pair<int, int>> typeLevels) {
        for (const auto& [type, level] : typeLevels) JOBS_jobsArray[row_].equipLevel[type] = level;
    }
    // The lines of a window text (lines end at backslash and "n"), without their leading blanks.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        for (size_t p = 0;;) {
            const size_t e = text.find("\\n", p);
            const std::string line = text.substr(p, e == std::string::npos ? std::string::npos : e - p);
            // A line of blanks alone gives npos here. Taking the smaller of that and the size
            // yields an empty string, where substr would throw for a start past the end.
            out.push_back(line.substr(std::min(line.find_first_not_of(' '), line.size())));
            if (e == std::string::npos) break;
            // The break is two characters, a backslash and an "n". A text that ends in a break
            // therefore gives one last empty entry.
            p = e + 2;
        }
        return out;
    }
    static std::string t(int id) { return TRANSLATE_getText(id); }
    static std::string level(int n) {
        char buf[64];
        TRANSLATE_format(buf, sizeof buf, 1233, n);
        return buf;
    }
    testenv::TempDir dir_;
    int row_ = -1;
};

TEST_F(NpcInfoman, TitlemanSaysItsLineOnlyWhenThereIsOne) {
    msgText(77, "Your titles stay as they are.");
    become("Titleman", "77");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 50);
    talk();
    ASSERT_EQ(zdr(1).size(), 1u);
    EXPECT_NE(zdr(1)[0].text.find("Your titles stay as they are."), std::string::npos);
    clearSent();
    // Facing it from 2 cells while it looks back, at a distance below 3, still reaches it.
    talker->data[CHAR_X] -= 1;
    talk();
    EXPECT_EQ(zdr(1).size(), 1u);
    clearSent();
    talker->data[CHAR_X] -= 1;  // 3 cells: too far
    talk();
    EXPECT_TRUE(zdr(1).empty());

    become("Titleman", "");
    // Brings the talker back beside the NPC, so the silence that follows comes from the empty
    // argument and not from the distance.
    talker->data[CHAR_X] += 2;
    clearSent();
    talk();
    EXPECT_TRUE(zdr(1).empty());
}

TEST_F(NpcInfoman, EquipmanShowsTheLevelsNowAndAtFullRank) {
    // The first block cuts each level at a limit that grows with the character: at level 25 it is
    // 3, so 8 and 12 both show 3 while 2 stays. At 95 it is 10, so 12 shows 10. The second block
    // shows 8, 2 and 12 uncut.
    levels({{0, 8}, {7, 2}, {14, 12}});
    become("Equipman");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 57);
    struct Case {
        int charLevel;
        std::string sword, shield, shoes;  // the first block
    } cases[] = {
        {25, level(3), level(2), level(3)},
        {95, level(8), level(2), level(10)},
        {150, level(8), level(2), level(10)},  // the limit stays at 10
    };
    for (const auto& c : cases) {
        talker->data[CHAR_LV] = c.charLevel;
        talk();
        const Window w = last();
        ASSERT_EQ(w.number, 328) << c.charLevel;
        EXPECT_EQ(w.type, NPC_WINDOW_BIGMESSAGE);
        EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
        const auto l = lines(w.text);
        ASSERT_EQ(l.size(), 23u);
        EXPECT_EQ(l[0], t(1232));
        EXPECT_EQ(l[2], t(1251));
        EXPECT_EQ(l[4], t(1235) + c.sword + t(1242) + c.shield) << c.charLevel;
        // levels() set nothing for these two types, and they show text 1234 in place of a number.
        EXPECT_EQ(l[5], t(1236) + t(1234) + t(1243) + t(1234));
        EXPECT_EQ(l[11], t(1249) + c.shoes);
        EXPECT_EQ(l[13], t(1250));
        EXPECT_EQ(l[15], t(1235) + level(8) + t(1242) + level(2));
        EXPECT_EQ(l[22], t(1249) + level(12));
    }
}

TEST_F(NpcInfoman, EquipmanNeedsAJobAndStandsWithinTwoCells) {
    become("Equipman");
    talker->data[CHAR_MAINJOB] = 999;  // no row
    talk();
    EXPECT_EQ(last().number, -1);
    talker->data[CHAR_MAINJOB] = kJob;
    talker->data[CHAR_DIR] = 0;  // not facing it, but beside it
    talk();
    EXPECT_EQ(last().number, 328);
    talker->data[CHAR_X] -= 2;  // 3 cells off
    talker->data[CHAR_DIR] = kEast;
    talk();
    EXPECT_EQ(last().number, -1);
}

// The padding is half of the free columns, rounded up: 2 letters leave 60 and get 30 blanks, 61
// letters leave 1 and get 1, and 62 get none. The empty piece after a final break counts as a line
// too and gets 31.
TEST(NpcEquipmanCenter, CentresShortLinesForSixtyTwoColumns) {
    const std::string longLine(62, 'x');
    EXPECT_EQ(NPC_EquipmanCenter("ab\\n" + longLine + "\\n"),
              std::string(30, ' ') + "ab\\n" + longLine + "\\n" + std::string(31, ' '));
    EXPECT_EQ(NPC_EquipmanCenter(std::string(61, 'y')), std::string(1, ' ') + std::string(61, 'y'));
    // A text past the buffer is cut, never overflowed.
    std::string many;
    // Each line grows to 29 blanks, 4 letters and the 2 characters of the break, so 100 lines need
    // 3,500 characters. The 1,023 that remain fill a buffer of 1,024 with its closing zero.
    for (int i = 0; i < 100; ++i) many += "line\\n";
    EXPECT_EQ(NPC_EquipmanCenter(many).size(), 1023u);
}

}  // namespace
