// The Time card, Charm and Spiritman NPC types: the texts they build, the prices, what YES changes, and
// the replies they refuse.

#include <gtest/gtest.h>

#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_fever.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "npc/npc_charm.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

// Plays a player's dealings with three NPC types and checks the window texts, buttons, gold,
// charm, lost souls and fever time that result. A typical test gives the NPC its type and an
// argument string of message ids, has the player talk, then answers the window by its number; the
// two price tests call the price functions directly. Messages 100 to 109 read f0 to f9, so an
// expected text shows which messages were joined and in what order. last() uses up the windows
// sent so far, so a number of -1 after it means that nothing new was sent.
class NpcRestore : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        // Fever end times are absolute seconds on this clock, so a fixed start keeps the time left
        // exact until a test moves it.
        NowTime = ServerTime{1'800'000'000, 0};
        // GameRules is shared by the whole test program; the old value is kept so that TearDown
        // can put it back for other tests.
        savedFeverMax_ = GameRules.fevermax;
        GameRules.fevermax = 10;
        for (int id = 100; id <= 109; ++id) msgText(id, "f" + std::to_string(id - 100));
    }
    // The window text without the blanks the centring put in front.
    static std::string shown(const Window& w) {
        // A text of blanks only, or none at all, gives "" because substr would throw on npos.
        const size_t at = w.text.find_first_not_of(' ');
        return at == std::string::npos ? "" : w.text.substr(at);
    }
    void TearDown() override {
        GameRules.fevermax = savedFeverMax_;
        NpcTypeFixture::TearDown();
    }
    std::string name() { return CHAR_getChar(talker, CHAR_NAME); }
    int savedFeverMax_ = 0;
};

// ---- Time card
// ----------------------------------------------------------------------------------------------

constexpr char kTimecardArg[] = "100|101|102|103|104|105|106|107";

// The text is an opening, the time and a closing. 3725 seconds is 1 hour 2 minutes, the 5 seconds
// being dropped, so an idle card gives f0, 1, f6, 2, f1, f2. A running fever opens with f7 and
// closes with f3 instead. At 3599 the hour part vanishes, while 3600 keeps its 0 minutes. Below a
// minute there is nothing to ask: the closing is left out and only OK is offered. Both @N and @n
// become the player's name.
TEST_F(NpcRestore, TimecardTellsTheTimeLeftAndAsks) {
    msgText(100, "Hi @N, ");
    msgText(107, "@n runs, ");
    become("Timecard", kTimecardArg);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 53);
    struct Case {
        int seconds;
        bool running;
        std::string text;
        int buttons;
    } cases[] = {
        {3725, false, "Hi " + name() + ", 1f62f1f2", NPC_BUTTON_YESNO},
        {3600, false, "Hi " + name() + ", 1f60f1f2", NPC_BUTTON_YESNO},
        {3599, false, "Hi " + name() + ", 59f1f2", NPC_BUTTON_YESNO},
        {59, false, "Hi " + name() + ", 0f1", NPC_BUTTON_OK},
        {0, false, "Hi " + name() + ", 0f1", NPC_BUTTON_OK},
        {7325, true, name() + " runs, 2f62f1f3", NPC_BUTTON_YESNO},
        {59, true, name() + " runs, 0f1", NPC_BUTTON_OK},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_FEVERHAVETIME] = c.seconds;
        // A running fever is marked by an end time in the future, an idle one by 0; the time left
        // is then counted from the clock.
        talker->data[CHAR_FEVERENDTIME] = c.running ? NowTime.sec + c.seconds : 0;
        talk();
        const Window w = last();
        EXPECT_EQ(w.number, 347) << c.seconds;
        EXPECT_EQ(w.type, NPC_WINDOW_MESSAGE);
        EXPECT_EQ(w.buttons, c.buttons) << c.seconds;
        EXPECT_EQ(shown(w), c.text) << c.seconds;
    }
}

// The same YES toggles the fever: it starts an idle one (f4) and stops a running one (f5).
// Stopping must keep what is left over.
TEST_F(NpcRestore, TimecardYesStartsAndStopsTheFever) {
    become("Timecard", kTimecardArg);
    talker->data[CHAR_FEVERHAVETIME] = 3725;
    talk();
    last();
    reply(347, NPC_BUTTON_YES, "");
    EXPECT_EQ(CHAR_isFeverTime(talker), 1);
    Window w = last();
    EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
    EXPECT_EQ(shown(w), "f4");
    reply(347, NPC_BUTTON_OK, "");  // closing the result changes nothing
    EXPECT_EQ(last().number, -1);
    EXPECT_EQ(CHAR_isFeverTime(talker), 1);

    // Uses up 100 of the 3725 seconds, which is why 3625 are left once the fever is stopped below.
    NowTime.sec += 100;
    talk();
    EXPECT_EQ(last().buttons, NPC_BUTTON_YESNO);
    reply(347, NPC_BUTTON_NO, "");
    EXPECT_EQ(CHAR_isFeverTime(talker), 1) << "NO changes nothing";
    EXPECT_EQ(last().number, -1);
    talk();
    last();
    reply(347, NPC_BUTTON_YES, "");
    EXPECT_EQ(CHAR_isFeverTime(talker), 0);
    EXPECT_EQ(talker->data[CHAR_FEVERHAVETIME], 3625);
    EXPECT_EQ(shown(last()), "f5");
}

// YES acts on the state at the time of the reply, not at the question. The 3725 seconds are over
// after 4000, so the reply must neither start a new fever nor leave time behind, and it gives the
// same f5 as a stop.
TEST_F(NpcRestore, TimecardYesAfterTheFeverRanOutSaysItStopped) {
    become("Timecard", kTimecardArg);
    talker->data[CHAR_FEVERHAVETIME] = 3725;
    talker->data[CHAR_FEVERENDTIME] = NowTime.sec + 3725;
    talk();
    EXPECT_EQ(shown(last()), "f71f62f1f3");
    NowTime.sec += 4000;  // the fever ran out while the question was open
    reply(347, NPC_BUTTON_YES, "");
    EXPECT_EQ(CHAR_isFeverTime(talker), 0);
    EXPECT_EQ(talker->data[CHAR_FEVERHAVETIME], 0);
    const Window w = last();
    EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
    EXPECT_EQ(shown(w), "f5");
}

// The hour word comes from message data and may be long; all 150 bytes must arrive, with the
// minutes and the closing still behind them.
TEST_F(NpcRestore, TimecardKeepsALongHourWordWhole) {
    const std::string hours(150, 'h');
    msgText(106, hours);
    become("Timecard", kTimecardArg);
    talker->data[CHAR_FEVERHAVETIME] = 3725;
    talk();
    EXPECT_EQ(shown(last()), "f01" + hours + "2f1f2");
}

TEST_F(NpcRestore, TimecardRepliesFromAfarAreIgnored) {
    become("Timecard", kTimecardArg);
    talker->data[CHAR_FEVERHAVETIME] = 600;
    talk();
    last();
    // The player starts one cell from the NPC, so two more make three. The reply is dropped
    // without a window, and so is the new talk from there.
    talker->data[CHAR_X] -= 2;  // 3 cells away
    talker->data[CHAR_DIR] = npctypetest::kWest;
    reply(347, NPC_BUTTON_YES, "");
    EXPECT_EQ(CHAR_isFeverTime(talker), 0);
    EXPECT_EQ(last().number, -1);
    talk();
    EXPECT_EQ(last().number, -1);
}

// ---- Charm
// --------------------------------------------------------------------------------------------------

TEST_F(NpcRestore, CharmPricesFromLevelAndCharm) {
    // The prices fit level * (charm / 3, rounded down) * 5: 30 * 20 * 5 = 3000 for charm 60 and 30
    // * 32 * 5 = 4800 for 98. Charm 0 and 1 are charged as if the factor were 1, while 2 gives 0.
    // The last row, 2,000,000,000 * 33 * 5, needs the 64-bit result.
    struct Case {
        int level, charm;
        int64_t price;
    } cases[] = {
        {30, 60, 3000}, {30, 0, 150},   {30, 1, 150},
        {30, 2, 0},     {30, 98, 4800}, {2'000'000'000, 99, 330'000'000'000},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_LV] = c.level;
        talker->data[CHAR_CHARM] = c.charm;
        EXPECT_EQ(NPC_CharmPrice(talker), c.price) << c.level << " " << c.charm;
    }
}

// Three windows follow each other: 282 asks, 283 names the price and the gold held, 359 tells the
// result. Gold is taken only at the YES to 283, which adds 5 to the charm.
TEST_F(NpcRestore, CharmAsksPricesAndRaisesTheCharm) {
    msgText(101, "costs %d, you have %d");
    become("Charm", "100|101|102|103|104");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 33);
    // With exactly one pet, the number of IsSy messages sent by the raise can be checked.
    Chara* pet = newPet(5);
    ASSERT_GE(CHAR_addPet(talker, pet), 0);
    talker->data[CHAR_LV] = 30;
    talker->data[CHAR_CHARM] = 60;
    talker->data[CHAR_GOLD] = 5000;
    talk();
    Window w = last();
    EXPECT_EQ(w.number, 282);
    EXPECT_EQ(w.buttons, NPC_BUTTON_YESNO);
    EXPECT_EQ(shown(w), "f0");
    reply(282, NPC_BUTTON_YES, "");
    w = last();
    EXPECT_EQ(w.number, 283);
    EXPECT_EQ(w.buttons, NPC_BUTTON_YESNO);
    EXPECT_EQ(shown(w), "costs 3000, you have 5000");
    reply(283, NPC_BUTTON_YES, "");
    EXPECT_EQ(talker->data[CHAR_GOLD], 2000);
    EXPECT_EQ(talker->data[CHAR_CHARM], 65);
    EXPECT_EQ(named(1, "IsSy").size(), 1u) << "the one pet";
    w = last();
    EXPECT_EQ(w.number, 359);
    EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
    EXPECT_EQ(shown(w), "f2");
    reply(283, NPC_BUTTON_YES, "");  // again: the offer is no longer open
    EXPECT_EQ(talker->data[CHAR_GOLD], 2000);
    EXPECT_EQ(talker->data[CHAR_CHARM], 65);
    EXPECT_EQ(last().number, -1);
}

TEST_F(NpcRestore, CharmEndsAtAHundredAndNeedsTheGold) {
    become("Charm", "100|101|102|103|104");
    talker->data[CHAR_LV] = 10;
    // At level 10, charm 98 costs 10 * 32 * 5 = 1600 and charm 60 costs 10 * 20 * 5 = 1000, so 999
    // gold is one short.
    struct Case {
        int charmAtOffer, charmAtYes, gold;
        const char* result;
        int goldAfter, charmAfter;
    } cases[] = {
        {98, 98, 10000, "f2", 10000 - 10 * 32 * 5, 100},  // 98 becomes 100, not 103
        {60, 100, 10000, "f4", 10000, 100},               // reached 100 meanwhile: nothing taken
        {60, 60, 999, "f3", 999, 60},                     // the price is 1,000
    };
    for (const Case& c : cases) {
        talker->data[CHAR_CHARM] = c.charmAtOffer;
        talker->data[CHAR_GOLD] = c.gold;
        talk();
        reply(282, NPC_BUTTON_YES, "");
        ASSERT_EQ(last().number, 283);
        // Changes the charm while the price window is open, so the limit has to be checked again
        // at the YES and not only when the price is offered.
        talker->data[CHAR_CHARM] = c.charmAtYes;
        reply(283, NPC_BUTTON_YES, "");
        const Window w = last();
        EXPECT_EQ(w.number, 359);
        EXPECT_EQ(shown(w), c.result) << c.charmAtOffer;
        EXPECT_EQ(talker->data[CHAR_GOLD], c.goldAfter) << c.charmAtOffer;
        EXPECT_EQ(talker->data[CHAR_CHARM], c.charmAfter) << c.charmAtOffer;
    }
    // With the charm already full, the first YES leads straight to f4 and no price is offered.
    talker->data[CHAR_CHARM] = 100;
    talk();
    reply(282, NPC_BUTTON_YES, "");
    EXPECT_EQ(shown(last()), "f4");
}

// The message is not used as a printf format: the first two %d take the price and the gold, and
// %s, %n, %x and a third %d stay as plain text.
TEST_F(NpcRestore, CharmFillsOnlyTheNumbersIntoItsQuestion) {
    msgText(101, "%s costs %d %n of %d %d %x");
    become("Charm", "100|101");
    talker->data[CHAR_LV] = 30;
    talker->data[CHAR_CHARM] = 60;
    talker->data[CHAR_GOLD] = 5000;
    talk();
    reply(282, NPC_BUTTON_YES, "");
    EXPECT_EQ(shown(last()), "%s costs 3000 %n of 5000 %d %x");
}

TEST_F(NpcRestore, CharmRefusesOtherButtonsAndFarReplies) {
    become("Charm", "100|101|102|103|104");
    talker->data[CHAR_LV] = 30;
    talker->data[CHAR_CHARM] = 60;
    talk();
    last();
    reply(282, NPC_BUTTON_NO, "");
    EXPECT_EQ(last().number, -1);
    talk();
    last();
    talker->data[CHAR_X] -= 6;  // 7 cells away, turned away
    talker->data[CHAR_DIR] = npctypetest::kWest;
    reply(282, NPC_BUTTON_YES, "");
    EXPECT_EQ(last().number, -1);
    // The player still faces west, so only the distance has changed: six cells are near enough
    // even when turned away. The refused reply left the question open, so no new talk is needed.
    talker->data[CHAR_X] += 1;  // 6 cells
    reply(282, NPC_BUTTON_YES, "");
    EXPECT_EQ(last().number, 283);
}

// ---- Spiritman
// ----------------------------------------------------------------------------------------------

constexpr char kSpiritArg[] = "50|101|102|103|104|105|106|107|108|109";

// At 100 percent five souls cost 1,250 per level: 40 * 1,250 = 50,000, and level 2,000,000,000
// gives 2,500,000,000,000, beyond 32 bits. Two souls at 50 percent cost 100 per level. Six souls
// or a negative percentage give 0.
TEST_F(NpcRestore, SpiritmanPricesTheLostSouls) {
    struct Case {
        int level, souls, percent;
        int64_t price;
    } cases[] = {
        {40, 2, 50, 4000},
        {40, 5, 100, 50000},
        {40, 6, 50, 0},
        {40, 1, -1, 0},
        {2'000'000'000, 5, 100, 2'500'000'000'000},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_LV] = c.level;
        talker->data[CHAR_PENALTY] = c.souls;
        EXPECT_EQ(NPC_SpiritmanPrice(talker, c.percent), c.price) << c.souls << " " << c.percent;
    }
}

// The first argument is the percentage, 50, so the texts begin at f1. The question joins f1, the
// price 4000, f2, f3, the gold 5000, f4 and f5. YES takes the price and clears all the lost souls
// at once; with none left, a talk gives f7 and only OK.
TEST_F(NpcRestore, SpiritmanAsksAndHeals) {
    become("Spiritman", kSpiritArg);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 51);
    talker->data[CHAR_LV] = 40;
    talker->data[CHAR_PENALTY] = 2;
    talker->data[CHAR_GOLD] = 5000;
    talk();
    Window w = last();
    EXPECT_EQ(w.number, 343);
    EXPECT_EQ(w.buttons, NPC_BUTTON_YESNO);
    EXPECT_EQ(shown(w), "f14000f2f35000f4f5");
    reply(343, NPC_BUTTON_YES, "");
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    EXPECT_EQ(talker->data[CHAR_PENALTY], 0);
    w = last();
    EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
    EXPECT_EQ(shown(w), "f6");
    talk();
    w = last();
    EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
    EXPECT_EQ(shown(w), "f7");
}

// Unlike the other two types, NO is answered with a window here (f8). 3999 gold is one below the
// price of 4000 and gives f9. With six souls the question still opens, but YES sends nothing and
// heals nothing, although the price is 0.
TEST_F(NpcRestore, SpiritmanDeclinesRefusesAndSkipsOverFive) {
    become("Spiritman", kSpiritArg);
    talker->data[CHAR_LV] = 40;
    struct Case {
        int souls, gold, button;
        const char* result;  // "" no window
        int soulsAfter, goldAfter;
    } cases[] = {
        {2, 5000, NPC_BUTTON_NO, "f8", 2, 5000},
        {2, 3999, NPC_BUTTON_YES, "f9", 2, 3999},
        {6, 5000, NPC_BUTTON_YES, "", 6, 5000},
    };
    for (const Case& c : cases) {
        talker->data[CHAR_PENALTY] = c.souls;
        talker->data[CHAR_GOLD] = c.gold;
        talk();
        last();
        reply(343, c.button, "");
        const Window w = last();
        if (*c.result == '\0') {
            EXPECT_EQ(w.number, -1) << c.souls;
        } else {
            EXPECT_EQ(shown(w), c.result) << c.souls;
            EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
        }
        EXPECT_EQ(talker->data[CHAR_PENALTY], c.soulsAfter);
        EXPECT_EQ(talker->data[CHAR_GOLD], c.goldAfter);
    }
    // Above five the question shows the price 0.
    talker->data[CHAR_PENALTY] = 6;
    // A gold of 7 differs from the price 0, so the text shows which number is which: f1, 0, f2,
    // f3, 7, f4, f5.
    talker->data[CHAR_GOLD] = 7;
    talk();
    EXPECT_EQ(shown(last()), "f10f2f37f4f5");
}

TEST_F(NpcRestore, SpiritmanCentresAfterItsFirstDoubleByteCharacter) {
    // The "ab" before the first double-byte character stays in front without blanks; centring
    // begins at that character and is done anew for the line after \n, which is a backslash and an
    // n in the text.
    msgText(107, "ab\xb0\xa1\\n" + std::string(8, 'x'));
    become("Spiritman", kSpiritArg);
    // No lost souls selects message 107, the one under test.
    talker->data[CHAR_PENALTY] = 0;
    talk();
    EXPECT_EQ(last().text,
              "ab" + std::string(23, ' ') + "\xb0\xa1\\n" + std::string(19, ' ') + std::string(8, 'x'));

    // A line longer than a window line is cut to 255 bytes at a whole character, as NPC_centerText cuts.
    msgText(107, "\xb0\xa1" + std::string(253, 'x') + "\xb0\xa1yy\\nz");
    // The changed message shows without setting the type again. Its first character and 253 x fill
    // the 255 bytes, so the next character and yy are dropped; the full line gets no blanks, and z
    // is still centred on its own line.
    talk();
    EXPECT_EQ(last().text, "\xb0\xa1" + std::string(253, 'x') + "\\n" + std::string(23, ' ') + "z");
}

}  // namespace
