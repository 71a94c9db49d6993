// The face change and item exchange NPC types: their window chains, the face change with its gold and
// ticket, the renewal of the old item family, and the replies that must change nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "core/codepage.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "npc/npc_types.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

// The face window carries this number at the front of its text, which is how the tests recognise
// it.
constexpr int kNpcImage = 14000;
constexpr int kTicket = 700;
// An item that is neither the ticket nor part of the renewed family, for the cases in which an NPC
// must leave it alone.
constexpr int kOther = 701;
constexpr int kFace = 123;

// A template line of the item data file: id, stack size, argument.
std::string templ(int id, int maxRemain, const std::string& argument = "") {
    // Field numbers start at 1 as in the joined line below; element 0 is a filler and is not
    // written. Fields not set here stay "0", except for 3 to 11, which are emptied as text.
    std::vector<std::string> f(105, "0");
    for (int i = 3; i <= 11; ++i) f[i] = "";
    f[1] = "f" + std::to_string(id);
    f[2] = "t" + std::to_string(id);
    f[3] = argument;
    f[12] = std::to_string(id);
    // Derived from the id so that the items differ: id 700 gives 24700 and id 620019 gives 24019.
    f[13] = std::to_string(24000 + id % 1000);
    f[15] = "26";
    f[21] = f[22] = "1";
    f[23] = std::to_string(maxRemain);
    f[24] = "1";
    f[95] = f[96] = "-1";
    f[97] = "100";
    std::string line;
    // Joins fields 1 to 104 with tabs, putting the tab in front of each field but the first.
    for (int i = 1; i <= 104; ++i) line += (i > 1 ? "\t" : "") + f[i];
    return line + "\n";
}

// Common ground for both NPC types: a small item table with its own templates, short texts "m0" to
// "m11", and helpers that place items in the talker's slots and count them. The counts let the
// seeded tests show that no item is lost or doubled.
class NpcChanger : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        // The item table from the base fixture is released first, so that the tests run with one
        // of a known size of 256.
        ITEM_endItemArray();
        ASSERT_EQ(ITEM_initItemArray(256), 1);
        {
            // The inner block closes the stream, which writes the buffered lines to disk before
            // the file is read below.
            std::ofstream out(dir_.file("item.txt"));
            // The stack sizes matter: 620000 to 620003 hold 10, but their renewals 620020 and
            // 620022 hold 3, so a larger stack cannot be renewed. Only 620020 has an argument in
            // its template.
            out << templ(kTicket, 5) << templ(kOther, 1) << templ(620000, 10) << templ(620001, 10)
                << templ(620003, 10) << templ(620005, 10) << templ(620019, 10) << templ(620020, 3, "a20")
                << templ(620022, 3);  // 620024, the renewal of 620005, has no template
        }
        testing::internal::CaptureStdout();
        const int read = ITEM_readItemFileFrom(dir_.file("item.txt").c_str());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1);
        npc->data[CHAR_BASEIMAGENUMBER] = kNpcImage;
        // Text id 100 + i reads "m" followed by i, so an expected window text shows directly which
        // id of the NPC's argument was used.
        for (int i = 0; i < 12; ++i) msgText(100 + i, "m" + std::to_string(i));
        clearSent();
    }
    void TearDown() override {
        ITEM_endItemSets();
        NpcTypeFixture::TearDown();
    }

    // A made item of the id in the talker's slot, `remain` units.
    int hold(int slot, int id, int remain = 1) {
        // Returns the item's index in the table, or -1 with a test failure if none could be made.
        // The slot is expected to be free; the seeded tests look at it before they call this.
        const int item = ITEM_makeItem(id);
        EXPECT_GT(item, 0);
        if (item <= 0) return -1;
        ITEM_setInt(item, ITEMSET_REMAIN, remain);
        CHAR_setItemIndex(__FILE__, __LINE__, talker, slot, item);
        return item;
    }
    int at(int slot) { return talker->data[CHAR_ITEMINDEX + slot]; }
    // An empty slot gives -1, which equals no item id, so callers may compare without asking
    // first. remainAt has no such guard and needs a filled slot.
    int idAt(int slot) { return at(slot) < 0 ? -1 : ITEM_getInt(at(slot), ITEMSET_ID); }
    int remainAt(int slot) { return ITEM_getInt(at(slot), ITEMSET_REMAIN); }
    // The system lines the talker was sent, in UTF-8.
    std::vector<std::string> notices() {
        std::vector<std::string> out;
        for (const std::string& gbk : systemLines()) {
            // The lines are sent in GBK but the expected texts in this source are UTF-8. The
            // converted buffer belongs to the caller and is freed here; a failed conversion counts
            // as an empty line.
            char* text = ICONV_toUtf8(gbk.c_str(), nullptr, "GBK");
            out.emplace_back(text ? text : "");
            std::free(text);
        }
        return out;
    }
    // The items in use in the table, and the units of an id the talker holds.
    static int itemsInUse() {
        // Counting starts at 1 because index 0 does not stand for an item.
        int n = 0;
        for (int i = 1; i < ITEM_itemNum; ++i) n += ITEM_itemArray[i].used ? 1 : 0;
        return n;
    }
    int unitsOf(int id) {
        int n = 0;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s)
            if (idAt(s) == id) n += remainAt(s);
        return n;
    }
    // Compared with itemsInUse by the seeded tests: if the numbers are equal, no item in the table
    // is left without a slot.
    int slotsHeld() {
        int n = 0;
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) n += at(s) >= 0 ? 1 : 0;
        return n;
    }
    // A reply of a random number, button and data (some of them this dialogue's).
    void randomReply(std::mt19937& rng, int firstNo, int lastNo) {
        // 12 and 22 are not single buttons but the sets offered by the dialogue windows, sent back
        // here as a reply with several bits.
        static const int kButtons[] = {0, 1, 2, 4, 8, 16, 32, 12, 22};
        static const char* kData[] = {"", "123", "-5", "x", "99999999999", "7|8"};
        // Both ends are included: 393 to 400 gives 393 plus a remainder of 0 to 7.
        const int number = firstNo + static_cast<int>(rng() % static_cast<unsigned>(lastNo - firstNo + 1));
        reply(number, kButtons[rng() % std::size(kButtons)], kData[rng() % std::size(kData)]);
    }
    Window msg(int buttons, int number, const std::string& text) {
        return {0, buttons, number, obj(npc), text};
    }

    testenv::TempDir dir_;
};

// ---- face change ------------------------------------------------------------------------------------------

// Text ids 100-109 ("m0".."m9"), the ticket, the price.
std::string faceArg(int price) {
    return "100|101|102|103|104|105|106|107|108|109|" + std::to_string(kTicket) + "|" + std::to_string(price);
}

// The dialogue runs through windows 394 to 399. Of its texts, m0 is the offer, m3 the price, m4
// the page before the faces, m6 the faces, m7 the confirmation, m8 and m9 the end. The others stop
// it: m1 is the farewell, m2 the missing ticket and m5 the missing gold.
class NpcOrthopedist : public NpcChanger {
  protected:
    void SetUp() override {
        NpcChanger::SetUp();
        // The price equals the gold the talker starts with, so a successful change leaves exactly
        // 0.
        become("orthopedist", faceArg(1000));
        clearSent();
    }
    // From the offer to the confirmation of the face; the last window is left unread.
    void upToConfirmation() {
        talk();
        reply(394, NPC_BUTTON_YES, "");
        reply(395, NPC_BUTTON_YES, "");
        reply(396, NPC_BUTTON_NEXT, "");
        reply(397, NPC_BUTTON_OK, std::to_string(kFace).c_str());
    }
    // Face, gold and ticket as they were before the dialogue.
    void expectUnchanged(int ticket) {
        // Expects the gold to be 1000, so it suits only tests that leave the starting amount in
        // place. Pass -1 as the ticket if slot 10 should be empty.
        EXPECT_EQ(talker->data[CHAR_FACEIMAGENUMBER], 0);
        EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
        EXPECT_EQ(at(10), ticket);
    }
};

TEST_F(NpcOrthopedist, TheWholeDialogueChangesTheFaceForThePriceAndTheTicket) {
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 72);
    const int ticket = hold(10, kTicket);
    talk();
    // 12 is YES and NO together, 4 + 8.
    EXPECT_EQ(last(), msg(12, 394, "m0"));
    reply(394, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(12, 395, "m3"));
    reply(395, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(32, 396, "m4"));
    reply(396, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last(), (Window{36, 1, 397, obj(npc), std::to_string(kNpcImage) + "|npc|m6"}));
    reply(397, NPC_BUTTON_OK, "123");
    EXPECT_EQ(last(), (Window{37, 22, 398, obj(npc), "123|m7"}));
    reply(398, NPC_BUTTON_YES, "123");
    EXPECT_EQ(named(1, "UU").size(), 1u);  // the face, to the client
    // The success page keeps number 398, the same as the confirmation. What a reply to 398 does
    // therefore depends on the state of the dialogue as well as on the number.
    EXPECT_EQ(last(), msg(32, 398, "m8"));
    EXPECT_EQ(talker->data[CHAR_FACEIMAGENUMBER], kFace);
    EXPECT_EQ(talker->data[CHAR_GOLD], 0);
    EXPECT_EQ(at(10), -1);
    // A ticket with a single unit is deleted from the item table and not just taken out of its
    // slot.
    EXPECT_FALSE(ITEM_CHECKINDEX(__FILE__, __LINE__, ticket));
    reply(398, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(notices(), std::vector<std::string>{"整形完成，支付了 1000 Ｇ。"});
    EXPECT_EQ(last(), msg(1, 399, "m9"));

    // The dialogue is over: the same answers again change nothing.
    hold(11, kTicket);
    // Ticket and gold are both available again, so the refusal below can only come from the
    // finished dialogue.
    talker->data[CHAR_GOLD] = 5000;
    reply(398, NPC_BUTTON_YES, "7");
    EXPECT_EQ(talker->data[CHAR_FACEIMAGENUMBER], kFace);
    EXPECT_EQ(talker->data[CHAR_GOLD], 5000);
    // last() gives the number -1 when no new window was sent, which is how these tests check that
    // a reply was ignored.
    EXPECT_EQ(last().number, -1);
}

TEST_F(NpcOrthopedist, ATicketOfAStackLosesOneUnit) {
    // With three units the item stays in its slot and just the count goes down, from 3 to 2.
    hold(12, kTicket, 3);
    upToConfirmation();
    reply(398, NPC_BUTTON_YES, "123");
    EXPECT_EQ(talker->data[CHAR_FACEIMAGENUMBER], kFace);
    EXPECT_EQ(remainAt(12), 2);
}

TEST_F(NpcOrthopedist, WithoutATicketInTheBagOnlyOkIsOfferedAndLeadsNowhere) {
    hold(0, kTicket);  // worn, not carried in the bag
    hold(10, kOther);
    talker->data[CHAR_ITEMINDEX + 9] = 9999;  // outside the item table
    talk();
    // Reads the offer away, so that the next last() can only show what the reply brought.
    last();
    testing::internal::CaptureStdout();
    reply(394, NPC_BUTTON_YES, "");
    const std::string out = testing::internal::GetCapturedStdout();
    // Put back at once, because helpers such as idAt would use 9999 as an index into a table of
    // 256 items.
    talker->data[CHAR_ITEMINDEX + 9] = -1;
    // The bad index is reported in the server's output and the search for a ticket still comes to
    // its normal result.
    EXPECT_NE(out.find(" err npc/npc_orthopedist:"), std::string::npos) << out;
    EXPECT_EQ(last(), msg(1, 395, "m2"));
    reply(395, NPC_BUTTON_OK, "");
    EXPECT_EQ(last().number, -1);
}

TEST_F(NpcOrthopedist, TheTicketMustStillBeThereWhenTheChangeIsConfirmed) {
    const int ticket = hold(10, kTicket);
    upToConfirmation();
    last();
    // The ticket leaves the slot but is not deleted, so the check below can show that the NPC did
    // not destroy it.
    CHAR_unsetItem(__FILE__, __LINE__, talker, 10);
    reply(398, NPC_BUTTON_YES, "123");
    // The refusal goes back to the number of the price window, 395, with the text for a missing
    // ticket.
    EXPECT_EQ(last(), msg(1, 395, "m2"));
    expectUnchanged(-1);
    EXPECT_TRUE(ITEM_CHECKINDEX(__FILE__, __LINE__, ticket));
    // A YES sent to the "no ticket" window leads on, but the change still asks for the ticket.
    reply(395, NPC_BUTTON_YES, "");
    reply(396, NPC_BUTTON_NEXT, "");
    reply(397, NPC_BUTTON_OK, "123");
    reply(398, NPC_BUTTON_YES, "123");
    EXPECT_EQ(last(), msg(1, 395, "m2"));
    expectUnchanged(-1);
}

TEST_F(NpcOrthopedist, TooLittleGoldStopsAtThePriceAndAtTheChange) {
    const int ticket = hold(10, kTicket);
    // One below the price of 1000, to test the boundary of the comparison.
    talker->data[CHAR_GOLD] = 999;
    talk();
    reply(394, NPC_BUTTON_YES, "");
    reply(395, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), msg(1, 396, "m5"));
    // A NEXT sent to the "not enough gold" window leads on, but the change still asks for the price.
    reply(396, NPC_BUTTON_NEXT, "");
    reply(397, NPC_BUTTON_OK, "123");
    last();
    reply(398, NPC_BUTTON_YES, "123");
    EXPECT_EQ(notices(), std::vector<std::string>{"金钱不足，无法整形。"});
    EXPECT_EQ(last().number, -1);
    EXPECT_EQ(talker->data[CHAR_FACEIMAGENUMBER], 0);
    // Checked by hand and not with expectUnchanged, which expects 1000 gold.
    EXPECT_EQ(talker->data[CHAR_GOLD], 999);
    EXPECT_EQ(at(10), ticket);
}

TEST_F(NpcOrthopedist, PrevGoesBackToTheFacesAndCancelSaysFarewellUnderItsNumber) {
    const int ticket = hold(10, kTicket);
    upToConfirmation();
    last();
    reply(398, NPC_BUTTON_PREV, "");
    EXPECT_EQ(last().type, 36);
    // The second choice replaces the first: the confirmation now shows 55 and no longer 123.
    reply(397, NPC_BUTTON_OK, "55");
    EXPECT_EQ(last().text, "55|m7");
    reply(398, NPC_BUTTON_CLOSE, "");
    // The farewell has no number of its own but repeats that of the window it answers: 398 here,
    // 394 and 395 below.
    EXPECT_EQ(last(), msg(1, 398, "m1"));
    expectUnchanged(ticket);

    talk();
    reply(394, NPC_BUTTON_NO, "");
    EXPECT_EQ(last(), msg(1, 394, "m1"));
    talk();
    reply(394, NPC_BUTTON_YES, "");
    reply(395, NPC_BUTTON_NO, "");
    EXPECT_EQ(last(), msg(1, 395, "m1"));
}

TEST_F(NpcOrthopedist, RepliesThatAnswerNoOpenConfirmationChangeNothing) {
    const int ticket = hold(10, kTicket);
    // Unasked.
    reply(398, NPC_BUTTON_YES, "123");
    // Asked for another window of the dialogue.
    talk();
    // The offer, 394, is open at this point, so a confirmation sent early must not skip the price
    // and ticket windows.
    reply(398, NPC_BUTTON_YES, "123");
    // A button the confirmation does not offer.
    upToConfirmation();
    last();
    reply(398, NPC_BUTTON_OK, "123");  // no button of the confirmation: ignored
    EXPECT_EQ(last().number, -1);
    EXPECT_TRUE(notices().empty());
    expectUnchanged(ticket);
}

TEST_F(NpcOrthopedist, AFaceThatIsNoNumberOfThirtyTwoBitsChangesNothing) {
    const int ticket = hold(10, kTicket);
    upToConfirmation();
    last();
    // Above 2147483647, the largest 32-bit int. A plain conversion would cut it to some other face
    // number, so the reply must be refused as a whole.
    reply(398, NPC_BUTTON_YES, "99999999999");
    EXPECT_EQ(last().number, -1);
    expectUnchanged(ticket);
}

TEST_F(NpcOrthopedist, APriceOfZeroServesAPlayerWithoutGold) {
    become("orthopedist", faceArg(0));
    hold(10, kTicket);
    // With a price of 0 an empty purse is enough, yet the ticket is still taken.
    talker->data[CHAR_GOLD] = 0;
    upToConfirmation();
    reply(398, NPC_BUTTON_YES, "123");
    EXPECT_EQ(talker->data[CHAR_FACEIMAGENUMBER], kFace);
    EXPECT_EQ(talker->data[CHAR_GOLD], 0);
    EXPECT_EQ(at(10), -1);
}

TEST_F(NpcOrthopedist, ANegativePriceGivesNoGoldAndChangesNothing) {
    // Subtracting -500 would add 500 gold, so such a price has to be refused at the confirmation,
    // with the ticket left in place.
    become("orthopedist", faceArg(-500));
    const int ticket = hold(10, kTicket);
    talker->data[CHAR_GOLD] = 1000;
    upToConfirmation();
    last();
    reply(398, NPC_BUTTON_YES, "123");
    EXPECT_EQ(last().number, -1);
    expectUnchanged(ticket);
}

TEST_F(NpcOrthopedist, OnlyAPlayerNearTheNpcIsServed) {
    hold(10, kTicket);
    talker->data[CHAR_X] = 9;  // three cells west, facing it
    talk();
    EXPECT_EQ(last().number, -1);
    talker->data[CHAR_X] = 11;
    upToConfirmation();
    last();
    // The distance is checked again for the reply, so a player cannot open the confirmation next
    // to the NPC and then answer it from afar.
    talker->data[CHAR_X] = 9;
    reply(398, NPC_BUTTON_YES, "123");
    EXPECT_EQ(talker->data[CHAR_FACEIMAGENUMBER], 0);
}

// Each round first stirs the state, then takes a snapshot and sends one measured reply. That reply
// either changes nothing or costs exactly 1000 gold and one ticket.
TEST_F(NpcOrthopedist, SeededRepliesChangeTheFaceOnlyForTheFullPriceAndOneTicket) {
    std::mt19937 rng(37);
    int changes = 0;
    for (int round = 0; round < 3000; ++round) {
        switch (rng() % 8) {
            case 0:
                talk();
                break;
            case 1: {
                const int slot = 8 + static_cast<int>(rng() % 20);
                if (at(slot) < 0) hold(slot, kTicket);
                break;
            }
            case 2: {
                const int slot = 8 + static_cast<int>(rng() % 20);
                const int item = at(slot);
                if (item >= 0) {
                    // Taken out of the slot and also deleted from the table; doing just one of the
                    // two would break the comparison of itemsInUse with slotsHeld.
                    CHAR_unsetItem(__FILE__, __LINE__, talker, slot);
                    ITEM_deleteItem(item, __FILE__, __LINE__);
                }
                break;
            }
            case 3:
                talker->data[CHAR_GOLD] = static_cast<int>(rng() % 3000);
                break;
            default:
                // Reaches one number beyond the dialogue's windows, 394 to 399, on either side.
                randomReply(rng, 393, 400);
        }
        // Random replies would seldom walk through the four windows in the right order, so each
        // eighth round goes there directly.
        if (round % 8 == 0) {
            upToConfirmation();
        }
        // Taken after the preparations, so a face change that happened during them is not charged
        // to the measured reply.
        const int gold = talker->data[CHAR_GOLD];
        const int face = talker->data[CHAR_FACEIMAGENUMBER];
        const int tickets = unitsOf(kTicket);
        const int items = itemsInUse();
        testing::internal::CaptureStdout();
        randomReply(rng, 397, 398);
        testing::internal::GetCapturedStdout();
        const bool changed = talker->data[CHAR_FACEIMAGENUMBER] != face || talker->data[CHAR_GOLD] != gold ||
                             unitsOf(kTicket) != tickets;
        changes += changed ? 1 : 0;
        if (changed) {
            EXPECT_EQ(talker->data[CHAR_GOLD], gold - 1000);
            EXPECT_EQ(unitsOf(kTicket), tickets - 1);
            // The tickets here are made with one unit each, so using one up also removes one item
            // from the table.
            EXPECT_EQ(itemsInUse(), items - 1);
        } else {
            EXPECT_EQ(itemsInUse(), items);
        }
        EXPECT_EQ(itemsInUse(), slotsHeld());
        clearSent();
        // Stops after the first bad round, as later rounds would build on a broken state and
        // repeat the failure.
        if (HasFailure()) break;
    }
    EXPECT_GT(changes, 10);  // the run reached the change
}

// ---- item exchange ----------------------------------------------------------------------------------------

class NpcExchanger : public NpcChanger {
  protected:
    void SetUp() override {
        NpcChanger::SetUp();
        // Of these texts, m0 and m1 are pages and m2 is the question. m3 answers a NO, m5 means
        // nothing to exchange, m6 a stack too large for the renewal, m7 a renewal, and m8 closes
        // the dialogue after the extra page.
        become("exchanger", "100|101|102|103|104|105|106|107|108");
        clearSent();
    }
    void agree() {
        talk();
        reply(403, NPC_BUTTON_NEXT, "");
        reply(404, NPC_BUTTON_NEXT, "");
        // Clears the earlier windows so that last() shows just the outcome of the YES, while its
        // output is kept in printed for the tests that look for a message.
        clearSent();
        testing::internal::CaptureStdout();
        reply(405, NPC_BUTTON_YES, "");
        printed = testing::internal::GetCapturedStdout();
    }
};

TEST_F(NpcExchanger, ThreePagesLeadToTheQuestionAndNoDeclines) {
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 75);
    talk();
    EXPECT_EQ(last(), msg(32, 403, "m0"));
    reply(403, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last(), msg(32, 404, "m1"));
    reply(404, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last(), msg(12, 405, "m2"));
    hold(10, 620000, 5);
    reply(405, NPC_BUTTON_NO, "");
    EXPECT_EQ(last(), msg(1, 407, "m3"));
    EXPECT_EQ(idAt(10), 620000);
}

// One item in one slot before the exchange, and what must be in that slot afterwards. The answer
// also tells whether a renewal is expected: "m7" means yes, the other texts no.
struct ExchangeCase {
    const char* name;
    int id, remain, slot;
    const char* argument;  // nullptr: the template's
    int idAfter, remainAfter;
    const char* answer;
};

TEST_F(NpcExchanger, EachItemOfTheFamilyIsRenewedWithinItsStack) {
    // An old id is renewed to the id 19 higher, so 620003 becomes 620022. That one stacks to 3:
    // three units pass, while five are refused whole and not cut down. A new item is re-made under
    // its own id only if its argument differs from the template's.
    const std::vector<ExchangeCase> cases = {
        {"old to new in the bag", 620000, 5, 10, nullptr, 620019, 5, "m7"},
        {"equipped old item", 620000, 1, 0, nullptr, 620019, 1, "m7"},
        {"fourth pair, stack 3 holds 3", 620003, 3, 12, nullptr, 620022, 3, "m7"},
        {"fourth pair, stack 3 refuses 5", 620003, 5, 12, nullptr, 620003, 5, "m6"},
        {"new item as its template", 620020, 2, 10, nullptr, 620020, 2, "m5"},
        {"new item changed, re-made", 620020, 2, 10, "old", 620020, 2, "m7"},
        {"new item changed, too many for its stack", 620020, 5, 10, "old", 620020, 5, "m6"},
        {"no template of the renewal", 620005, 4, 10, nullptr, 620005, 4, "m5"},
        {"another item", kOther, 1, 10, nullptr, kOther, 1, "m5"},
    };
    for (const ExchangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the worn and bag slots, so that the item of the previous case cannot influence
        // the answer.
        for (int s = 0; s < CHAR_itemSlotNum(); ++s) CHAR_unsetItem(__FILE__, __LINE__, talker, s);
        const int before = hold(c.slot, c.id, c.remain);
        if (c.argument) ITEM_setChar(before, ITEMSET_ARGUMENT, c.argument);
        agree();
        EXPECT_EQ(last(), msg(1, 407, c.answer));
        EXPECT_EQ(idAt(c.slot), c.idAfter);
        EXPECT_EQ(remainAt(c.slot), c.remainAfter);
        const bool renewed = std::string(c.answer) == "m7";
        // A renewal is a different item in the same slot and the old one is gone from the table.
        // Without a renewal the very same item must still be there.
        EXPECT_EQ(at(c.slot) != before, renewed);
        EXPECT_EQ(ITEM_CHECKINDEX(__FILE__, __LINE__, before) != 0, !renewed);
        if (renewed) {
            // The new item takes its argument from the template, so the changed "old" of 620020
            // turns back into "a20".
            EXPECT_STREQ(ITEM_getChar(at(c.slot), ITEMSET_ARGUMENT), c.id == 620020 ? "a20" : "");
        }
        // The renewal would be 620024, which has no template. The player just reads that there is
        // nothing to exchange, while the server's output names player and item.
        if (c.id == 620005) {
            EXPECT_NE(printed.find("NpcName(p1) ItemNo 620005"), std::string::npos) << printed;
        }
    }
}

TEST_F(NpcExchanger, NothingToExchangeAndARepeatedYes) {
    talker->data[CHAR_ITEMINDEX + 9] = 9999;  // outside the item table: skipped
    agree();
    talker->data[CHAR_ITEMINDEX + 9] = -1;
    EXPECT_NE(printed.find(" err npc/npc_exchanger:"), std::string::npos) << printed;
    EXPECT_EQ(last(), msg(1, 407, "m5"));
    // The item arrives after the dialogue has ended, so the repeated YES finds something to renew
    // but must still be ignored.
    hold(10, 620000, 5);
    reply(405, NPC_BUTTON_YES, "");
    EXPECT_EQ(last().number, -1);
    EXPECT_EQ(idAt(10), 620000);
}

TEST_F(NpcExchanger, RefusedAndRenewedTogetherGoThroughTheExtraPage) {
    // Five units fit into 620019, which stacks to 10, but not into 620020 or 620022, which stack
    // to 3. The answer therefore comes as page 406 with NEXT before the closing window 407.
    hold(10, 620000, 5);
    hold(11, 620001, 5);
    hold(12, 620003, 5);
    agree();
    EXPECT_EQ(last(), msg(32, 406, "m7"));
    EXPECT_EQ(idAt(10), 620019);
    EXPECT_EQ(idAt(11), 620001);
    EXPECT_EQ(idAt(12), 620003);
    EXPECT_EQ(remainAt(12), 5);
    reply(406, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last(), msg(1, 407, "m8"));
}

// Checks three things per round: the units of each old and new pair stay the same in sum, the
// number of filled slots does not change, and no item exists outside a slot.
TEST_F(NpcExchanger, SeededRepliesKeepEveryUnitInOnePlace) {
    std::mt19937 rng(59);
    int renewed = 0;
    const int ids[] = {620000, 620001, 620003, 620005, 620019, 620020, 620022, kOther};
    for (int round = 0; round < 2000; ++round) {
        if (rng() % 3 == 0) {
            // Starts at slot 0, so worn items are drawn as well as those in the bag.
            const int slot = static_cast<int>(rng() % 28);
            if (at(slot) < 0) {
                // One to six units, so some stacks fit a renewal that holds 3 and others are
                // refused.
                const int item = hold(slot, ids[rng() % std::size(ids)], 1 + static_cast<int>(rng() % 6));
                if (rng() % 2) ITEM_setChar(item, ITEMSET_ARGUMENT, "changed");
            }
        }
        if (rng() % 4 == 0) talk();
        int before[4];
        // Adds an old id and its renewal, since an exchange moves units from one to the other:
        // five units of 620000 become five of 620019 and the sum stays 5.
        for (int k = 0; k < 4; ++k) before[k] = unitsOf(620000 + k) + unitsOf(620019 + k);
        const int held = slotsHeld();
        // Index and id are both kept, because after a renewal the old item can no longer be asked
        // for its id.
        std::vector<int> was, wasId;
        for (int slot = 0; slot < CHAR_itemSlotNum(); ++slot) {
            was.push_back(at(slot));
            wasId.push_back(idAt(slot));
        }
        testing::internal::CaptureStdout();
        randomReply(rng, 402, 407);
        testing::internal::GetCapturedStdout();
        // The full walk is taken about one round in three, as random replies alone would seldom
        // reach the exchange.
        if (rng() % 3 == 0) agree();
        for (int k = 0; k < 4; ++k) EXPECT_EQ(unitsOf(620000 + k) + unitsOf(620019 + k), before[k]) << k;
        EXPECT_EQ(slotsHeld(), held);
        EXPECT_EQ(itemsInUse(), held);
        // A slot whose item was made anew holds its renewal, within the stack.
        for (int slot = 0; slot < CHAR_itemSlotNum(); ++slot) {
            // An unchanged index means the same item, so just the slots with a new one are
            // examined.
            if (at(slot) == was[slot]) continue;
            ++renewed;
            ASSERT_GE(at(slot), 0);
            const int oldId = wasId[slot];
            // 620001 must have become 620020, while 620020 itself, being no old id, must keep its
            // number.
            EXPECT_EQ(idAt(slot), oldId < 620019 ? oldId + 19 : oldId);
            EXPECT_LE(remainAt(slot), ITEM_getInt(at(slot), ITEMSET_MAXREMAIN));
        }
        clearSent();
        if (HasFailure()) break;
    }
    EXPECT_GT(renewed, 10);  // the run reached the exchange
}

TEST_F(NpcExchanger, OnlyAPlayerNextToTheNpcIsServed) {
    hold(10, 620000, 5);
    talker->data[CHAR_X] = 10;  // two cells away
    talk();
    EXPECT_EQ(last().number, -1);
    talker->data[CHAR_X] = 11;
    talk();
    reply(403, NPC_BUTTON_NEXT, "");
    reply(404, NPC_BUTTON_NEXT, "");
    last();
    // The player steps away after the question was opened, so the check must be made again when
    // the YES arrives.
    talker->data[CHAR_X] = 10;
    reply(405, NPC_BUTTON_YES, "");
    EXPECT_EQ(last().number, -1);
    EXPECT_EQ(idAt(10), 620000);
}

}  // namespace
