// The floor effects: the time test of an effect row, the effect file reader, the per-second loop
// that starts and stops effects on their floors, and the effects a player gets on entering a floor.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_effect.h"
#include "char/char_warp.h"
#include "core/server.h"
#include "support/test_env.h"
#include "test_char_fixture.h"

namespace {

// NowTime seconds of a local time in 2026.
int32_t localAt(int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = 2026 - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int32_t>(std::mktime(&t));
}

EffectRow makeRow(int mapid, int floor, int effect, int value, const char* months, const char* days,
                  const char* hours, const char* minutes, const char* duration) {
    EffectRow r{};
    r.mapid = mapid;
    r.floor = floor;
    r.effect = effect;
    r.value = value;
    std::snprintf(r.months, sizeof r.months, "%s", months);
    std::snprintf(r.days, sizeof r.days, "%s", days);
    std::snprintf(r.hours, sizeof r.hours, "%s", hours);
    std::snprintf(r.minutes, sizeof r.minutes, "%s", minutes);
    std::snprintf(r.duration, sizeof r.duration, "%s", duration);
    return r;
}

struct TimeCase {
    const char *months, *days, *hours, *minutes, *duration;
    int month, day, hour, minute, second;
    int expected;
};

TEST(FloorEffectTime, ListsAndDurations) {
    const TimeCase cases[] = {
        // Any minute of the hours 20 and 21: the whole of both hours.
        {"*", "*", "20,21", "*", "*", 6, 1, 20, 0, 0, 1},
        {"*", "*", "20,21", "*", "*", 6, 1, 21, 59, 59, 1},
        {"*", "*", "20,21", "*", "*", 6, 1, 19, 59, 59, 0},
        {"*", "*", "20,21", "*", "*", 6, 1, 22, 0, 0, 0},
        {"*", "*", "20,21", "*", "600", 6, 1, 20, 45, 0, 1},  // a "*" minute list ignores the duration
        // Minutes 0 and 30 for 600 seconds: active one second after the full minute, for ten minutes.
        {"*", "*", "20,21", "0,30", "600", 6, 1, 20, 0, 0, 0},
        {"*", "*", "20,21", "0,30", "600", 6, 1, 20, 0, 1, 1},
        {"*", "*", "20,21", "0,30", "600", 6, 1, 20, 9, 59, 1},
        {"*", "*", "20,21", "0,30", "600", 6, 1, 20, 10, 0, 0},
        {"*", "*", "20,21", "0,30", "600", 6, 1, 20, 30, 1, 1},
        {"*", "*", "20,21", "0,30", "600", 6, 1, 21, 35, 0, 1},
        {"*", "*", "20,21", "0,30", "600", 6, 1, 22, 0, 1, 0},
        // Months and days.
        {"12", "*", "*", "*", "*", 1, 15, 10, 0, 0, 0},
        {"12", "*", "*", "*", "*", 12, 15, 10, 0, 0, 1},
        {"*", "15", "*", "*", "*", 3, 15, 10, 0, 0, 1},
        {"*", "15", "*", "*", "*", 3, 16, 10, 0, 0, 0},
        // Empty lists and numbers that do not parse never match, hour 0 included.
        {"*", "*", "", "*", "*", 3, 16, 0, 5, 0, 0},
        {"*", "*", "x", "*", "*", 3, 16, 0, 5, 0, 0},
        {"", "*", "*", "*", "*", 3, 16, 0, 5, 0, 0},
        {"*", "*", "*", "abc", "30", 3, 16, 0, 0, 5, 0},
        {"*", "*", "*", "0", "abc", 3, 16, 0, 0, 5, 0},
        {"*", "*", "*", "0,,1", "30", 3, 16, 0, 1, 5, 1},
        // The market row of the sample: seconds 1-29 of every minute.
        {"*", "*", "*",
         "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
         "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59",
         "30", 7, 4, 13, 17, 29, 1},
        {"*", "*", "*",
         "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
         "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59",
         "30", 7, 4, 13, 17, 30, 0},
    };
    for (const TimeCase& c : cases) {
        const EffectRow row = makeRow(0, 100, 1, 1, c.months, c.days, c.hours, c.minutes, c.duration);
        NowTime = ServerTime{localAt(c.month, c.day, c.hour, c.minute, c.second), 0};
        EXPECT_EQ(CHAR_isEffectActive(&row), c.expected)
            << c.months << "/" << c.days << "/" << c.hours << "/" << c.minutes << "/" << c.duration << " at "
            << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":" << c.second;
    }
    EXPECT_EQ(CHAR_isEffectActive(nullptr), 0);
}

TEST(FloorEffectFile, ReadsWholeLinesAndReportsBadOnes) {
    testenv::TempDir tmp;
    std::string longMinutes;
    for (int round = 0; round < 3; ++round)
        for (int m = 0; m < 60; ++m) longMinutes += (longMinutes.empty() ? "" : ",") + std::to_string(m);
    ASSERT_GT(longMinutes.size(), 255u);
    const std::string path = tmp.file("effect.txt");
    testenv::writeFile(path,
                       "# comment\r\n"
                       "0\t1000\t1\t1\t*\t*\t*\t*\t*\r\n"
                       "\r\n"                             // an empty CR LF line: counted, then a syntax error
                       "0\t1000\t2\t1\t*\t*\r\n"          // columns missing: its place is reused
                       " 0\t1000\t3\t1\t*\t*\t*\t*\t*\n"  // a line opening with a blank is skipped
                       "\n"
                       "0\t1001\t2\t1\t*\t*\t*\t" +
                           longMinutes + "\t30\n");
    const std::string out = maptest::captured([&] { EXPECT_EQ(CHAR_initEffectFrom(path.c_str()), 1); });
    ASSERT_EQ(EffectTableNum, 2) << out;
    EXPECT_EQ(EffectTable[0].floor, 1000);
    EXPECT_EQ(EffectTable[0].effect, 1);
    EXPECT_STREQ(EffectTable[0].minutes, "*");
    EXPECT_EQ(EffectTable[1].floor, 1001);
    EXPECT_EQ(EffectTable[1].effect, 2);
    EXPECT_STREQ(EffectTable[1].duration, "30");
    EXPECT_EQ(EffectTable[1].running, 0);
    // The long list is cut at its 255th byte, never read as a second row.
    EXPECT_EQ(std::string(EffectTable[1].minutes), longMinutes.substr(0, 255));
    EXPECT_NE(out.find("Syntax Error file:" + path + " line:3\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Syntax Error file:" + path + " line:4\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("line:5"), std::string::npos) << out;

    const std::string missing = tmp.file("none.txt");
    maptest::captured([&] { EXPECT_EQ(CHAR_initEffectFrom(missing.c_str()), 0); });
    CHAR_endEffect();
}

class FloorEffectLoop : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        NowTime = ServerTime{localAt(7, 4, 13, 17, 10), 0};
    }
    void TearDown() override {
        EffectTable = nullptr;
        EffectTableNum = 0;
        chartest::CharFixture::TearDown();
    }
    void setRows(const std::vector<EffectRow>& rows) {
        rows_ = rows;
        EffectTable = rows_.data();
        EffectTableNum = static_cast<int>(rows_.size());
    }
    // The (effect, value) pairs of the zzd lines sent to fd.
    static std::vector<std::pair<int, int>> zzd(int fd) {
        std::vector<std::pair<int, int>> out;
        for (const std::string& l : named(fd, "zzd")) {
            const auto f = chartest::fields(l);
            out.emplace_back(chartest::decodeInt(f.at(1)), chartest::decodeInt(f.at(2)));
        }
        return out;
    }
    std::string loop() {
        return maptest::captured([] { CHAR_loopEffectAreas(); });
    }
    std::vector<EffectRow> rows_;
};

using Pairs = std::vector<std::pair<int, int>>;
const char* kAlways = "*";

TEST_F(FloorEffectLoop, StartsOnceStopsEveryEffectOfTheFloor) {
    Chara* a = player(1, "a", 5, 5);
    Chara* b = player(2, "b", 6, 5);
    Chara* elsewhere = player(3, "c", 5, 5, kFloorB);
    Chara* offline = player(4, "d", 7, 5);
    offline->data[CHAR_FD] = -1;
    ConnectTable[4].use = 0;
    // Effect 1 always; effect 4 during seconds 1-29 of minute 17; both on floor A.
    setRows({makeRow(0, kFloorA, 1, 1, kAlways, kAlways, kAlways, kAlways, kAlways),
             makeRow(0, kFloorA, 4, 1, kAlways, kAlways, kAlways, "17", "30")});
    std::string out = loop();
    EXPECT_EQ(zzd(1), (Pairs{{1, 1}, {4, 1}}));
    EXPECT_EQ(zzd(2), (Pairs{{1, 1}, {4, 1}}));
    EXPECT_TRUE(zzd(3).empty());
    EXPECT_TRUE(zzd(4).empty());
    EXPECT_EQ(a->data[CHAR_EFFECTBITS], 5);
    EXPECT_EQ(offline->data[CHAR_EFFECTBITS], 0);
    EXPECT_NE(out.find("EFFECT = 1 \n"), std::string::npos) << out;
    EXPECT_NE(out.find("EFFECT = 4 \n"), std::string::npos) << out;
    EXPECT_TRUE(EffectTable[0].running && EffectTable[1].running);

    // Already running: nothing more is sent.
    clearSent();
    out = loop();
    EXPECT_TRUE(zzd(1).empty());
    EXPECT_EQ(out.find("EFFECT"), std::string::npos) << out;

    // Effect 4 ends: every player of the floor loses every effect, effect 1 included.
    clearSent();
    offline->data[CHAR_EFFECTBITS] = 7;
    NowTime = ServerTime{localAt(7, 4, 13, 17, 30), 0};
    loop();
    EXPECT_EQ(zzd(1), (Pairs{{0, 0}}));
    EXPECT_EQ(zzd(2), (Pairs{{0, 0}}));
    EXPECT_TRUE(zzd(3).empty());
    EXPECT_EQ(a->data[CHAR_EFFECTBITS], 0);
    EXPECT_EQ(b->data[CHAR_EFFECTBITS], 0);
    EXPECT_EQ(offline->data[CHAR_EFFECTBITS], 0);
    EXPECT_EQ(elsewhere->data[CHAR_EFFECTBITS], 0);
    EXPECT_TRUE(EffectTable[0].running);
    EXPECT_FALSE(EffectTable[1].running);
}

TEST_F(FloorEffectLoop, AnEndingAndAStartingRowOfOneEffectKeepIt) {
    player(1, "a", 5, 5);
    // Effect 8 from minute 17 for 20 seconds, then the same effect from minute 17 second 20 on:
    // one row ends at second 20 while the other is active.
    setRows({makeRow(0, kFloorA, 8, 1, kAlways, kAlways, kAlways, "17", "20"),
             makeRow(0, kFloorA, 8, 1, kAlways, kAlways, kAlways, "17", "40")});
    loop();
    clearSent();
    NowTime = ServerTime{localAt(7, 4, 13, 17, 25), 0};
    loop();
    EXPECT_FALSE(EffectTable[0].running);
    EXPECT_TRUE(EffectTable[1].running);
    EXPECT_TRUE(zzd(1).empty());
}

TEST_F(FloorEffectLoop, AnOffRowClearsItsBits) {
    Chara* a = player(1, "a", 5, 5);
    a->data[CHAR_EFFECTBITS] = 6;
    setRows({makeRow(0, kFloorA, 2, 0, kAlways, kAlways, kAlways, kAlways, kAlways)});
    loop();
    EXPECT_EQ(zzd(1), (Pairs{{2, 0}}));
    EXPECT_EQ(a->data[CHAR_EFFECTBITS], 4);
}

TEST_F(FloorEffectLoop, EnteringAFloorSendsItsActiveEffectsAtOnce) {
    Chara* a = player(1, "a", 5, 5);
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorB, 3, 3);
    pet->data[CHAR_EFFECTBITS] = 9;
    setRows({makeRow(0, kFloorA, 1, 1, kAlways, kAlways, kAlways, kAlways, kAlways),
             makeRow(0, kFloorB, 2, 1, kAlways, kAlways, kAlways, "17", "30"),
             makeRow(0, kFloorB, 16, 1, kAlways, kAlways, kAlways, "18", "30")});
    CHAR_sendFloorEffects(a);
    EXPECT_EQ(zzd(1), (Pairs{{0, 0}, {1, 1}}));
    EXPECT_EQ(a->data[CHAR_EFFECTBITS], 1);
    // The warp onto floor B: effect 2 at once, though the loop has not started it yet.
    clearSent();
    ASSERT_EQ(CHAR_warp(__FILE__, __LINE__, a, 0, kFloorB, 4, 4), 1);
    EXPECT_EQ(zzd(1), (Pairs{{0, 0}, {2, 1}}));
    EXPECT_EQ(a->data[CHAR_EFFECTBITS], 2);
    EXPECT_FALSE(EffectTable[1].running);
    // A player without a connection gets no message, its bits still follow; other kinds are left.
    a->data[CHAR_FD] = -1;
    ConnectTable[1].use = 0;
    clearSent();
    a->data[CHAR_EFFECTBITS] = 7;
    CHAR_sendFloorEffects(a);
    EXPECT_TRUE(zzd(1).empty());
    EXPECT_EQ(a->data[CHAR_EFFECTBITS], 2);
    CHAR_sendFloorEffects(pet);
    EXPECT_EQ(pet->data[CHAR_EFFECTBITS], 9);
    CHAR_sendFloorEffects(nullptr);
}

}  // namespace
