// Visibility: descriptions, the full view, the watch dispatch with its filter, the delete notice
// square, map strips entering the view, the status texts and the encounter-area reader.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "char/char_encount.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "char/char_view.h"
#include "item/item.h"
#include "map/map_data.h"
#include "test_char_fixture.h"

namespace {

using chartest::b62;
using chartest::CharFixture;
using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

// Adds nothing to CharFixture; the derived class gives these tests a suite name of their own.
// GameRules and the sent lines are shared state, so tests set packet_ver late and call clearSent
// between steps that count lines.
class CharView : public CharFixture {};

// Pins the player description as one exact string, then changes one property at a time and checks
// only the part that moves.
TEST_F(CharView, PlayerDescriptionEscapesNameAndCarriesTheTail) {
    Chara* a = player(1, "A|b,c", 10, 12);
    std::snprintf(CHAR_getChar(a, CHAR_OWNTITLE), 32, "hero");
    a->data[CHAR_LV] = 7;
    a->data[CHAR_DIR] = 3;
    a->data[CHAR_POPUPNAMECOLOR] = 9;
    char buf[512];
    ASSERT_EQ(CHAR_makeObjectString(obj(a), buf, sizeof buf), 1);
    // In the sent text a bar inside a name becomes \z and a comma \c, so "A|b,c" arrives as
    // A\zb\cc and cannot be mistaken for a field border. The two \z after hero belong to the title
    // field itself. The object index is written in base 62, the position and level in decimal.
    const std::string expected = "1|" + b62(obj(a)) + "|10|12|3|100001|7|0|A\\zb\\cc|hero\\z\\z|0|0|9||0|0|0";
    EXPECT_EQ(buf, expected);

    // A head image shows in the tail; packet_ver 2 uses the three-field form.
    a->data[CHAR_HEADIMAGE] = 777;
    ASSERT_EQ(CHAR_makeObjectString(obj(a), buf, sizeof buf), 1);
    // Without a head image the text ended in 0|0|0; now the last of these turns to 1 and the image
    // number follows it.
    EXPECT_TRUE(std::string(buf).ends_with("|0|0|1|777")) << buf;
    GameRules.packet_ver = 2;
    ASSERT_EQ(CHAR_makeObjectString(obj(a), buf, sizeof buf), 1);
    EXPECT_TRUE(std::string(buf).ends_with("|0|0|1|0|777|EF")) << buf;

    // Invisible characters have no description; other kinds repeat the name as title.
    a->data[CHAR_WORKFLG] |= 1 << CHAR_WORKFLG_INVISIBLE;
    // The flag constant is a bit position, hence the shift when it is set. A return of 0 means
    // that there is nothing to send for this object.
    EXPECT_EQ(CHAR_makeObjectString(obj(a), buf, sizeof buf), 0);
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 5, 5);
    std::snprintf(CHAR_getChar(npc, CHAR_NAME), 32, "guard");
    ASSERT_EQ(CHAR_makeObjectString(obj(npc), buf, sizeof buf), 1);
    // Searched in the middle of the text because the fields before it, such as the object index,
    // are not the subject here. An empty title still yields its two escaped bars.
    EXPECT_NE(std::string(buf).find("|guard|\\z\\z|0|0|0|guard|0|0|0"), std::string::npos) << buf;
}

// The memo decides first: with one, the kind is 5 if the other flag is set and 1 if not, whatever
// the merge mark says. Without a memo a nonzero merge mark gives 4, and otherwise the kind is 0.
// So "stamp" with flags 0 and 1 is kind 1, not 4.
TEST_F(CharView, ItemDescriptionNameKindFollowsMemoAndMergeMark) {
    ASSERT_EQ(ITEM_initItemArray(16), 1);
    const struct {
        const char* memo;
        int otherFlg, mergeFlg, kind;
        const char* name;  // judged: the true name, or the memo for kind 5
    } cases[] = {
        {"", 0, 0, 0, "Blade"},      {"stamp", 0, 0, 1, "Blade"}, {"stamp", 1, 0, 5, "stamp"},
        {"", 0, 1, 4, "Blade"},      {"", 1, 9, 4, "Blade"},      {"stamp", 0, 1, 1, "Blade"},
        {"stamp", 1, 1, 5, "stamp"},
    };
    char buf[512];
    // Each case takes a fresh item index and none is given back inside the loop; the seven cases
    // fit the array of 16.
    for (const auto& c : cases) {
        const int item = ITEM_allocItemIndex();
        ASSERT_GT(item, 0);
        ITEM_initItemDefault(item);
        ItemRecord& r = ITEM_itemArray[item];
        r.used = 1;
        std::snprintf(r.part.str[ITEMSET_FIRSTNAME], 32, "blade?");
        std::snprintf(r.part.str[ITEMSET_TRUENAME], 32, "Blade");
        std::snprintf(r.part.str[ITEMSET_MEMO], 32, "%s", c.memo);
        // Marks the item as judged, so that the name field shows "Blade" and not the "blade?" of
        // the first name.
        r.part.data[ITEMSET_LEAKLEVEL] = 1;
        r.part.data[ITEMSET_OTHERFLG] = c.otherFlg;
        r.part.data[ITEMSET_MERGEFLG] = c.mergeFlg;
        const int o = addObject(OBJTYPE_ITEM, MAPSET_NORMAL, kFloorA, 3, 4, item);
        ASSERT_EQ(CHAR_makeObjectString(o, buf, sizeof buf), 1);
        std::vector<std::string> f;
        // Splits at every bar and keeps empty fields. The last field has no bar after it: find
        // returns npos, substr then takes the whole rest, and the loop ends.
        for (std::string rest = buf;;) {
            const size_t bar = rest.find('|');
            f.push_back(rest.substr(0, bar));
            if (bar == std::string::npos) break;
            rest.erase(0, bar + 1);
        }
        // Must stay an ASSERT, since the lines below index fields 4 and 5.
        ASSERT_EQ(f.size(), 7u) << buf;
        EXPECT_EQ(f[4], std::to_string(c.kind))
            << "memo '" << c.memo << "' merge " << c.mergeFlg << ": " << buf;
        EXPECT_EQ(f[5], c.name) << buf;
        // The next case puts its item on the same cell, so the object of this one is taken away
        // first.
        OBJECT_removeObject(o);
    }
    ITEM_endItemArray();
}

TEST_F(CharView, GoldDescriptionAndDeadCharacterObjectIsRemoved) {
    // The last argument is the amount of gold, which comes back as the final field. Unlike a
    // player's text, this one starts directly with the object index.
    const int gold = addObject(OBJTYPE_GOLD, MAPSET_NORMAL, kFloorA, 4, 6, 250);
    char buf[512];
    ASSERT_EQ(CHAR_makeObjectString(gold, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), b62(gold) + "|4|6|250");
    // A character object whose character is gone is taken off the grid.
    const int ghost = addObject(OBJTYPE_CHARA, MAPSET_NORMAL, kFloorA, 4, 7, 3);
    // No character was placed at index 3, so the object points at nobody. Asking for its
    // description returns 0 and, as a side effect, frees the object's table entry.
    std::string out = maptest::captured([&] { EXPECT_EQ(CHAR_makeObjectString(ghost, buf, sizeof buf), 0); });
    EXPECT_EQ(ObjectTable[ghost].type, OBJTYPE_NOUSE);
    EXPECT_EQ(CHAR_makeObjectString(-1, buf, sizeof buf), 0);
}

TEST_F(CharView, FullViewSendsOthersInOneMessageAndQueuesStatusLines) {
    Chara* a = player(1, "alice", 20, 20);
    Chara* b = player(2, "bob", 25, 20);
    Chara* far = player(3, "far", 32, 20);  // 12 cells away: outside the 23 x 23 view
    b->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    CHAR_sendAroundAll(a);
    // The description message is there at once, while the NI line waits in a queue and shows up
    // only after flush.
    const auto nsY = named(1, "nsY");
    ASSERT_EQ(nsY.size(), 1u);
    char expect[512];
    // The expected text comes from the same function that builds the message, so this checks who
    // is included and not the format.
    CHAR_makeObjectString(obj(b), expect, sizeof expect);
    EXPECT_EQ(unescape(fields(nsY[0])[1]), expect);  // only bob: not alice herself, not far
    (void)far;
    flush(1);
    const auto ni = named(1, "NI");
    ASSERT_EQ(ni.size(), 1u);
    EXPECT_EQ(unescape(fields(ni[0])[1]), b62(obj(b)) + "|25|20|41|5|1");  // bob leads a party
}

// The view reaches 11 cells to each side, corners included: bob at 31 is 20 + 11 and gets the
// line, carol at 32 does not. Dave stands next to alice but is in battle, which excludes him.
TEST_F(CharView, DescriptionGoesToEveryPlayerInViewIncludingItself) {
    Chara* a = player(1, "alice", 20, 20);
    player(2, "bob", 31, 31);    // corner of the view
    player(3, "carol", 32, 20);  // just outside
    Chara* fighting = player(4, "dave", 21, 21);
    fighting->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(CHAR_sendObjectToAround(obj(a)), 1);
    EXPECT_EQ(named(1, "nsY").size(), 1u);
    EXPECT_EQ(named(2, "nsY").size(), 1u);
    EXPECT_EQ(named(3, "nsY").size(), 0u);
    EXPECT_EQ(named(4, "nsY").size(), 0u);
}

// Around the object at (25, 25) a player 18 cells toward the origin and one 28 cells the other way
// are both told, while 19 cells toward the origin is too far. The object is freed by the same call
// that sends the notice.
TEST_F(CharView, DeleteNoticeSquareIsNotCentred) {
    const int x = 25, y = 25;
    player(1, "near", x - 18, y - 18);
    player(2, "farcorner", x + 28, y + 28);
    player(3, "outside", x - 19, y);
    const int gold = addObject(OBJTYPE_GOLD, MAPSET_NORMAL, kFloorA, x, y, 5);
    CHAR_ObjectDelete(gold);
    EXPECT_EQ(ObjectTable[gold].type, OBJTYPE_NOUSE);
    ASSERT_EQ(named(1, "uSB").size(), 1u);
    EXPECT_EQ(unescape(fields(named(1, "uSB")[0])[1]), b62(gold));
    EXPECT_EQ(named(2, "uSB").size(), 1u);
    EXPECT_EQ(named(3, "uSB").size(), 0u);
}

TEST_F(CharView, WatchDispatchRules) {
    Chara* a = player(1, "alice", 20, 20);
    Chara* b = player(2, "bob", 22, 20);
    const int speed[1] = {100};
    // A walk line reaches the others, never the walker, even with mode bit 0.
    CHAR_sendWalkToAround(obj(a), CHAR_ACTWALK, speed, 1);
    // NI lines are queued per connection; without the flush both checks below would see an empty
    // list.
    flush(1);
    flush(2);
    EXPECT_TRUE(named(1, "NI").empty());
    ASSERT_EQ(named(2, "NI").size(), 1u);
    // The speed from the array passed in is the last field, after the position and the action.
    EXPECT_EQ(unescape(fields(named(2, "NI")[0])[1]), b62(obj(a)) + "|20|20|1|5|100");
    clearSent();
    // A stand line reaches the actor itself only with mode bit 0.
    CHAR_sendCharaToAround(obj(a), CHAR_ACTSTAND, 0);
    flush(1);
    EXPECT_TRUE(named(1, "NI").empty());
    CHAR_sendCharaToAround(obj(a), CHAR_ACTSTAND, 1);
    flush(1);
    EXPECT_EQ(named(1, "NI").size(), 1u);
    clearSent();
    // Party: a member's walk is not told to its party, its stand not to its leader.
    b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    CHAR_getPlayerExt(a)->party[0] = a;
    CHAR_getPlayerExt(a)->party[1] = b;
    CHAR_getPlayerExt(b)->party[0] = a;
    Chara* c = player(3, "carol", 21, 21);
    // The arguments are the object, the acting character, the watcher and the action. Bob's walk
    // is hidden from alice, his leader, but shown to carol, who is in no party with him.
    EXPECT_EQ(CHAR_watchFilter(obj(b), b, a, CHAR_ACTWALK), 0);
    EXPECT_EQ(CHAR_watchFilter(obj(b), b, a, CHAR_ACTSTAND), 0);
    EXPECT_EQ(CHAR_watchFilter(obj(b), b, c, CHAR_ACTWALK), 1);
    b->data[CHAR_POSE] = 11;  // a pose is always shown
    // The same call gave 0 above; only the pose has changed, so it outranks the party rule.
    EXPECT_EQ(CHAR_watchFilter(obj(b), b, a, CHAR_ACTWALK), 1);
    // Invisible actors send nothing.
    a->data[CHAR_WORKFLG] |= 1 << CHAR_WORKFLG_INVISIBLE;
    // Mode bit 0 is set and carol stands in view, so the invisible flag alone explains the
    // silence.
    CHAR_sendCharaToAround(obj(a), CHAR_ACTSTAND, 1);
    flush(3);
    EXPECT_TRUE(named(3, "NI").empty());
}

// The map view is 27 x 27, 13 cells to each side. At (30, 30) it covers 17 to 43 on both axes, so
// a step to y 31 brings in row 44 alone. Old and new positions are passed as arguments; the
// character itself is not moved.
TEST_F(CharView, StripsThatEnterTheMapView) {
    Chara* a = player(1, "alice", 30, 30);
    CHAR_sendAroundDiff(a, MAPSET_NORMAL, kFloorA, 30, 30, 30, 31);
    const auto jmb = named(1, "jmb");
    ASSERT_EQ(jmb.size(), 1u);
    const auto f = fields(jmb[0]);
    ASSERT_EQ(f.size(), 10u);
    // The 27 x 1 row below the old view: x 17..43, y 44.
    EXPECT_EQ(decodeInt(f[3]), 17);
    // Fields 3 to 6 are left, top, right and bottom, with right and bottom exclusive: 17 + 27 = 44
    // and 44 + 1 = 45.
    EXPECT_EQ(decodeInt(f[4]), 44);
    EXPECT_EQ(decodeInt(f[5]), 44);
    EXPECT_EQ(decodeInt(f[6]), 45);
    UtilRect r{17, 44, 27, 1}, clipped{};
    int t, o, e;
    // The rectangle here is given as corner and size, not as two corners. The strip message must
    // carry the same tile checksum that the map computes for it.
    ASSERT_EQ(MAP_getChecksumFromRECT(MAPSET_NORMAL, kFloorA, &r, &clipped, &t, &o, &e), 1);
    EXPECT_EQ(decodeInt(f[7]), t);
    clearSent();
    // The old and new views would still overlap after 13 cells, yet no strip is sent for a move
    // that long.
    CHAR_sendAroundDiff(a, MAPSET_NORMAL, kFloorA, 30, 30, 43, 30);  // 13 cells: nothing
    CHAR_sendAroundDiff(a, MAPSET_NORMAL, kFloorA, 30, 30, 30, 30);
    EXPECT_TRUE(named(1, "jmb").empty());
    CHAR_sendAroundDiff(a, MAPSET_NORMAL, kFloorA, 30, 30, 31, 31);  // diagonal: a column and a row
    EXPECT_EQ(named(1, "jmb").size(), 2u);
}

// Each text starts with its mask in base 62, followed by the fields the mask selects. The packet
// version changes the set of fields, so the order of the checks around its assignment matters.
TEST_F(CharView, StatusTextsByMask) {
    Chara* a = player(1, "alice", 10, 10);
    a->data[CHAR_GOLD] = 1234;
    a->data[CHAR_CRYSTAL] = 77;
    a->data[CHAR_CURRENTEARTH] = -5;    // a negative attribute is sent as 0
    a->data[CHAR_CURRENTVITAL] = 1999;  // in hundredths
    EXPECT_STREQ(CHAR_makeStatusString(a, 0), "0|");
    EXPECT_EQ(std::string(CHAR_makeStatusString(a, 0x8000000)), b62(0x8000000) + "|1234|");
    // The top bit is echoed in the mask but adds no field here. The cast is needed because the
    // mask parameter is a signed int.
    EXPECT_EQ(std::string(CHAR_makeStatusString(a, static_cast<int>(0x88000000u))),
              b62(static_cast<int>(0x88000000u)) + "|1234|");
    // 1999 hundredths are cut to 19, not rounded to 20, and the attribute of -5 becomes 0.
    EXPECT_EQ(std::string(CHAR_makeStatusString(a, 0x800020)), b62(0x800020) + "|19|0|");
    GameRules.packet_ver = 2;
    // Under packet version 2 the gold bit also brings the crystal count, 77.
    EXPECT_EQ(std::string(CHAR_makeStatusString(a, 0x8000000)), b62(0x8000000) + "|1234|77|");
    const std::string all = CHAR_makeStatusString(a, -1);
    // A mask of -1 asks for everything and is written as 1, not as the base 62 form of the mask.
    EXPECT_EQ(all.substr(0, 2), "1|");
    EXPECT_TRUE(all.ends_with("|alice||77|")) << all;
    // "UU": walk speed alone, skill slots alone, both with the six extra fields.
    a->data[CHAR_HAVESKILLLIMIT] = 8;
    EXPECT_EQ(std::string(CHAR_makeStatus2String(a, 0x40000)), b62(0x40000) + "|100|");
    EXPECT_EQ(std::string(CHAR_makeStatus2String(a, 0x20000)), b62(0x20000) + "|8|");
    // The slots come before the speed, although each was asked for alone in the other order above.
    EXPECT_EQ(std::string(CHAR_makeStatus2String(a, 0x60000)),
              b62(0x60000) + "|8|100|0|0|10000|1000000|1000000|0|");
    // Pet slot without a pet: none; "IsSy" then carries "0".
    EXPECT_EQ(CHAR_makeSlotString(a, 0, -1), nullptr);
    CHAR_sendIsSy(a, 0, -1);
    ASSERT_EQ(named(1, "IsSy").size(), 1u);
    EXPECT_EQ(fields(named(1, "IsSy")[0])[2], "0");
    CHAR_sendStatus(a, 0x8000000);
    EXPECT_EQ(named(1, "aPc").size(), 1u);
    // Party position above 4: none; an empty position is "0|".
    maptest::captured([&] { EXPECT_EQ(CHAR_makePartyMemberString(a, 5), nullptr); });
    a->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    CHAR_getPlayerExt(a)->party[0] = a;
    EXPECT_STREQ(CHAR_makePartyMemberString(a, 3), "0|");
    // The object index is in decimal here, unlike the base 62 index of the object descriptions.
    EXPECT_EQ(std::string(CHAR_makePartyMemberString(a, 0)),
              "1|" + std::to_string(obj(a)) + "|1|0|1|0|alice|");
}

class EncountReader : public CharFixture {};

// Loads five rows that each exercise one rule of the reader, then looks cells up in the resulting
// table.
TEST_F(EncountReader, RowsAreNormalisedRegisteredAndLookedUp) {
    // Columns: id seq map floor x1 y1 x2 y2 min max enemies zorder next nextprob 10 groups 10 chances
    auto row = [](const char* head) {
        std::string s = head;
        // The head holds 14 columns; the 20 tabs add the group and chance columns, all left empty.
        for (int i = 0; i < 20; ++i) s += "\t";
        return s + "\n";
    };
    // Row 1 has its corners and its rates reversed on purpose: 10,10 to 5,5 and 20 to 5. The
    // reader must turn them into origin 5,5, size 10 - 5 = 5, and rates 5 to 20.
    const std::string text = "# areas\n" + row("1\t0\t0\t100\t10\t10\t5\t5\t20\t5\t4\t0\t-1\t0") +
                             row("2\t0\t0\t100\t8\t8\t12\t12\t30\t150\t4\t1\t-1\t0") +
                             row("3\t0\t0\t100\t0\t0\t2\t2\t10\t10\t0\t0\t-1\t0") +   // 0 enemies: dropped
                             row("4\t0\t0\t100\t0\t0\t2\t2\t10\t10\t11\t0\t-1\t0") +  // 11: dropped
                             row("5\t0\t0\t999\t0\t0\t2\t2\t10\t10\t4\t0\t-1\t0");    // no floor
    const std::string path = tmp.file("encount.txt");
    testenv::writeFile(path, text);
    std::string out = maptest::captured([&] { ASSERT_EQ(ENCOUNT_initEncountFrom(path.c_str(), ""), 1); });
    EXPECT_NE(out.find("not found ID=0:FLOOR=999"), std::string::npos) << out;
    // An ASSERT inside the lambda above leaves only the lambda, so this one guards the table
    // access that follows.
    ASSERT_GE(EncountTableNum, 3);
    const EncountArea& a = EncountTable[0];
    EXPECT_EQ(a.data[ENCOUNT_X], 5);
    EXPECT_EQ(a.data[ENCOUNT_Y], 5);
    EXPECT_EQ(a.data[ENCOUNT_WIDTH], 5);
    EXPECT_EQ(a.data[ENCOUNT_HEIGHT], 5);
    EXPECT_EQ(a.data[ENCOUNT_ENCOUNTPROB_MIN], 5);
    EXPECT_EQ(a.data[ENCOUNT_ENCOUNTPROB_MAX], 20);
    EXPECT_EQ(ENCOUNT_getIndexFromId(2), 1);
    EXPECT_EQ(ENCOUNT_getIndexFromId(3), -1);
    EXPECT_EQ(ENCOUNT_getIndexFromId(4), -1);
    Chara* c = player(1, "alice", 0, 0);
    // Cell (6, 6): area 1 only. (9, 9): both, the higher priority (row 1) wins.
    EXPECT_EQ(MAP_getEncountArea(MAPSET_NORMAL, kFloorA, 6, 6), 0);
    EXPECT_EQ(MAP_getEncountArea(MAPSET_NORMAL, kFloorA, 9, 9), 1);
    EXPECT_EQ(CHAR_getEncountProbMin(c, MAPSET_NORMAL, kFloorA, 6, 6), 5);
    EXPECT_EQ(CHAR_getEncountProbMax(c, MAPSET_NORMAL, kFloorA, 9, 9), 100);  // 150 capped
    EXPECT_EQ(CHAR_getEncountProbMax(c, MAPSET_NORMAL, kFloorA, 30, 30), 0);  // no area
    EXPECT_EQ(MAP_getEncountArea(MAPSET_NORMAL, kFloorA, 11, 11), 1);
    EXPECT_EQ(MAP_getEncountArea(MAPSET_NORMAL, kFloorA, 13, 13), -1);
    // An inverse incense fixes both rates at its value.
    c->data[CHAR_INCENSEHIGH] = 40;
    c->data[CHAR_INCENSESTEPS] = 3;
    // Without the incense this cell would give 5 and 20, the rates of area 1; both are replaced by
    // 40.
    EXPECT_EQ(CHAR_getEncountProbMin(c, MAPSET_NORMAL, kFloorA, 6, 6), 40);
    EXPECT_EQ(CHAR_getEncountProbMax(c, MAPSET_NORMAL, kFloorA, 6, 6), 40);
}

// The path is only built, never written, so opening it must fail: the reader returns 0 and prints
// something to the console.
TEST_F(EncountReader, MissingFileStopsStartUp) {
    std::string out =
        maptest::captured([&] { EXPECT_EQ(ENCOUNT_initEncountFrom(tmp.file("none.txt").c_str(), ""), 0); });
    EXPECT_FALSE(out.empty());
}

}  // namespace
