// The event command "encount": the battle it starts for the talker's party leader against the NPC's
// enemy list, and what the end of that battle does to the NPC and the winners.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_view.h"
#include "core/server.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "map/map_floor.h"
#include "map/map_services.h"
#include "net/connect.h"
#include "npc/npc_event.h"
#include "npc/npc_field.h"
#include "npc/npc_position.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_npc_type_fixture.h"

namespace {

// These cases drive the event command through the shared helper, which runs the command for a
// chosen talker, keeps the console quiet and returns whether a battle started. SetUp builds a
// party of two next to one NPC, and list() builds the argument text that is read into the NPC's
// work block. A started battle is followed from the leader's battle index to its record, and the
// tests then call the battle end themselves with that index and the NPC. What the end does comes
// from the values the start left in the work block, so a start has to come first.
constexpr int kImage = 14000;
constexpr int kKey = 7777;

// Fields: mode | winners' point | item | take | talks | refusal | 6 | lacking | minutes | encounters.
std::string list(int mode, int item = -1, int take = 0, int minutes = 0, int floor = 100) {
    // With the defaults, list(2) gives 2|0,100,8,8|-1|0|-1,-1,-1,-1,-1,-1,-1|52|0|53|0|5. The
    // closing 5 is the id of the one area SetUp writes, so changing either number alone leaves the
    // command without an enemy group.
    return std::to_string(mode) + "|0," + std::to_string(floor) + ",8,8|" + std::to_string(item) + "|" +
           std::to_string(take) + "|-1,-1,-1,-1,-1,-1,-1|52|0|53|" + std::to_string(minutes) + "|5";
}

// The fixture keeps alice as party leader on connection 1 and bob as member on connection 2, which
// is why message checks loop over 1 and 2. Tests change the three characters directly through
// their data slots.
class EventEncount : public battletest::BattleFixture {
  protected:
    EventEncount() : BattleFixture({.battles = 2}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        writeEnemies(EnemyGroup{});
        writeAreas({{.id = 5}});
        alice = player(1, "alice", 5, 5);
        alice->data[CHAR_LV] = 10;
        bob = player(2, "bob", 4, 5);
        makeParty(alice, {bob});
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 7, 5);
        npc->data[CHAR_BASEIMAGENUMBER] = kImage;
        // The NPC starts out facing east while both players stand at a lower x, so a turn towards
        // the talker shows up as a changed direction.
        npc->data[CHAR_DIR] = npctypetest::kEast;
        // Messages sent while the world was being built are dropped here, so later checks see just
        // what the command sends.
        clearSent();
    }
    // Runs the command with random draws that fall back to 0, so the outcome is repeatable.
    // Passing a character as the last argument puts it in the NPC's place. The result starts at
    // -1, which neither expected answer, 0 or 1, can be mistaken for.
    int encount(Chara* talker, const std::string& text, Chara* at = nullptr) {
        QueuedRandom rnd;
        rnd.setFallback(0);
        int started = -1;
        Chara* self = at ? at : npc;
        maptest::captured([&] { started = NPC_EventEncount(self, talker, text.c_str()); });
        return started;
    }
    static void key(Chara* c, int slot) { npctypetest::putNamedItem(c, slot, kKey, "Key"); }
    // The talker's name lies as text in the integer work block from slot 51 on, hence the cast
    // from integers to characters.
    const char* storedName() { return reinterpret_cast<const char*>(&NPC_getWorkBlock(npc)[51]); }
    Chara* alice = nullptr;
    Chara* bob = nullptr;
    Chara* npc = nullptr;
};

TEST_F(EventEncount, AMemberTalkingStartsTheBattleForItsLeaderWithTheEventEnd) {
    EXPECT_EQ(encount(bob, list(2)), 1);
    ASSERT_NE(alice->data[CHAR_BATTLEMODE], 0);
    // The battle belongs to the leader even though bob talked, so the index into the battle
    // records is taken from alice.
    const int u = alice->data[CHAR_BATTLEINDEX];
    ASSERT_GE(u, 0);
    EXPECT_EQ(BattleArray[u].opponent, npc);
    EXPECT_NE(BattleArray[u].winCallback, nullptr);
    // The event must register an end handler of its own; the one for standing enemies would not
    // run the event's ending.
    EXPECT_NE(BattleArray[u].winCallback, &NPC_StandEnemyBattleEnd);
    // The name kept is that of the talker, bob, and not that of the leader who fights.
    EXPECT_STREQ(storedName(), "bob");
    EXPECT_EQ(npc->data[CHAR_DIR], NPC_getRelativeDir(npc, bob));
    // The talker now fights: a second "encount" starts nothing.
    EXPECT_EQ(encount(bob, list(2)), 0);
}

TEST_F(EventEncount, RefusalsStartNothing) {
    struct Case {
        const char* what;
        std::string text;
        int image;
    } cases[] = {
        {"no image", list(2), 0},
        {"a step-only mode", list(1), kImage},
        {"a mode below 1", list(0), kImage},
    };
    for (const Case& c : cases) {
        // The image has to be set for each case, because the first one clears it to 0, the same
        // state a hidden NPC is in.
        npc->data[CHAR_BASEIMAGENUMBER] = c.image;
        EXPECT_EQ(encount(alice, c.text), 0) << c.what;
        EXPECT_EQ(alice->data[CHAR_BATTLEMODE], 0) << c.what;
        EXPECT_FALSE(anyRecordInUse()) << c.what;
    }
}

TEST_F(EventEncount, TheKeyIsTakenOnceFromEachMemberOnlyWhenTheBattleStarts) {
    key(alice, CHAR_ITEMSLOT_BAG);
    // One member without the item refuses the whole party, and alice, who does carry it, must not
    // lose hers to a start that fails.
    EXPECT_EQ(encount(alice, list(3, kKey, -1)), 0);  // bob lacks it
    EXPECT_GE(alice->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], 0);
    key(bob, CHAR_ITEMSLOT_BAG + 2);
    // A second key for bob shows that one item is taken per member and not each matching one: the
    // key in bag slot 2 goes, the one in slot 3 stays.
    key(bob, CHAR_ITEMSLOT_BAG + 3);
    clearSent();
    EXPECT_EQ(encount(alice, list(3, kKey, -1)), 1);
    EXPECT_EQ(alice->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], -1);
    EXPECT_EQ(bob->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG + 2], -1);
    EXPECT_GE(bob->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG + 3], 0);
    char cleared[128];
    TRANSLATE_format(cleared, sizeof cleared, 1214, "Key");
    // The exact list is compared, so each player gets one message for one item taken, with nothing
    // else beside it. The refusal's messages were cleared before this start.
    for (int fd : {1, 2}) EXPECT_EQ(systemMessages(fd), std::vector<std::string>{cleared}) << fd;
}

// Each member carries the key the block takes; whatever stops the battle, both keep theirs.
TEST_F(EventEncount, NoBattleTakesNothing) {
    const int aliceKey = CHAR_ITEMSLOT_BAG, bobKey = CHAR_ITEMSLOT_BAG + 1;
    key(alice, aliceKey);
    key(bob, bobKey);
    std::string unknownGroup = list(2, kKey, -1);
    // The last "|5" is the encounter field, since the earlier match belongs to "|53". The text
    // therefore ends in |53|0|99, and no area has id 99.
    unknownGroup.replace(unknownGroup.rfind("|5"), 2, "|99");
    char cleared[128];
    TRANSLATE_format(cleared, sizeof cleared, 1214, "Key");
    struct Case {
        const char* what;
        Chara** talker;
        std::string text;
        std::function<void(bool)> set;  // true: make the case, false: undo it
    } cases[] = {
        {"the talker freed", &alice, list(2, kKey, -1), [&](bool on) { alice->data[CHAR_USE] = on ? 0 : 1; }},
        {"the talker's connection gone", &alice, list(2, kKey, -1),
         [&](bool on) { ConnectTable[1].chara = on ? nullptr : alice; }},
        {"the talker leaving", &alice, list(2, kKey, -1),
         [&](bool on) { CHAR_getPlayerExt(alice)->leaving = on ? 1 : 0; }},
        {"the talker a member, its leader's connection gone", &bob, list(2, kKey, -1),
         [&](bool on) { ConnectTable[1].chara = on ? nullptr : alice; }},
        {"the talker a member, its leader leaving", &bob, list(2, kKey, -1),
         [&](bool on) { CHAR_getPlayerExt(alice)->leaving = on ? 1 : 0; }},
        {"the leader already fighting", &bob, list(2, kKey, -1),
         [&](bool on) { alice->data[CHAR_BATTLEMODE] = on ? 1 : 0; }},
        {"no free battle record", &alice, list(2, kKey, -1),
         [&](bool on) {
             // Each record is marked as used, so the search for a free one finds none.
             for (int i = 0; i < BattleNum; ++i) BattleArray[i].use = on ? 1 : 0;
         }},
        {"an enemy list of no known group", &alice, unknownGroup, [](bool) {}},
    };
    for (const Case& c : cases) {
        c.set(true);
        clearSent();
        EXPECT_EQ(encount(*c.talker, c.text), 0) << c.what;
        // The undo comes before the checks because some cases change the very values checked: the
        // full record table would count as records in use, and the leader's forced battle mode
        // would look like a started battle.
        c.set(false);
        EXPECT_FALSE(anyRecordInUse()) << c.what;
        EXPECT_EQ(alice->data[CHAR_BATTLEMODE], 0) << c.what;
        EXPECT_EQ(bob->data[CHAR_BATTLEMODE], 0) << c.what;
        EXPECT_GE(alice->data[CHAR_ITEMINDEX + aliceKey], 0) << c.what;
        EXPECT_GE(bob->data[CHAR_ITEMINDEX + bobKey], 0) << c.what;
        // Both players are checked for the "taken" message, as a message without a loss would be
        // wrong too.
        for (int fd : {1, 2})
            for (const std::string& m : systemMessages(fd)) EXPECT_NE(m, cleared) << c.what << " " << fd;
        // The name is stored only on a successful start, so it is still empty after each refusal.
        EXPECT_STREQ(storedName(), "") << c.what;
    }
    // With nothing in the way the same text starts the battle and takes both keys.
    EXPECT_EQ(encount(bob, list(2, kKey, -1)), 1);
    EXPECT_EQ(alice->data[CHAR_ITEMINDEX + aliceKey], -1);
    EXPECT_EQ(bob->data[CHAR_ITEMINDEX + bobKey], -1);
}

// The text is read within 4,095 bytes: a number whose last digit is byte 4,095 is read, one a byte
// further is not; field 23 and later are never read.
TEST_F(EventEncount, TheTextIsReadWithinItsBytesAndUpToField22) {
    const std::string head = "2|0,100,8,8|-1|0|-1,-1,-1,-1,-1,-1,-1|52|";  // fields 0-5
    const std::string tail = "|53|";                                       // field 7
    auto minutesAt = [&](size_t at) {  // field 8 holding 7 at byte `at` (0-based), field 6 padded
        // The head is 41 bytes and the tail 4, so for byte 4094 field 6 gets 4049 zeros and the 7
        // lands at offset 4094, the 4,095th byte. One more zero pushes the 7 out of reach, and the
        // minutes read as 0.
        return head + std::string(at - head.size() - tail.size(), '0') + tail + "7|5";
    };
    // The text ends in a 0 that belongs to field 22, so appending "3" makes that field "03", which
    // reads as effect 3. What follows the next bar is field 23.
    const std::string upTo22 = list(2) + "|1|2|3|4|5|6|7|8|0,100,9,9|0|0|0,0|0";
    struct Case {
        const char* what;
        std::string text;
        int minutes;
        int effect;
    } cases[] = {
        {"the minutes at byte 4,094", minutesAt(4094), 7, 0},
        {"the minutes at byte 4,095", minutesAt(4095), 0, 0},
        {"fields up to 22", upTo22 + "3", 0, 3},
        {"field 23 given", upTo22 + "3|9,9,9,9,9,9,9|9|9", 0, 3},
        {"field 23 as a long text", upTo22 + "3|" + std::string(6000, '9'), 0, 3},
    };
    for (const Case& c : cases) {
        // With no talker there is nobody to fight, yet the text is still read into the work block,
        // which lets the fields be checked without starting a battle.
        maptest::captured([&] { NPC_EventEncount(npc, nullptr, c.text.c_str()); });
        const int32_t* work = NPC_getWorkBlock(npc);
        EXPECT_EQ(work[NPC_STANDENEMY_WORK_TRIGGER], 2) << c.what;
        EXPECT_EQ(work[NPC_STANDENEMY_WORK_HIDDENMIN], c.minutes) << c.what;
        EXPECT_EQ(work[42], c.effect) << c.what;  // the effect number
    }
}

TEST_F(EventEncount, TheEndHidesTheNpcSendsTheWinnersOnAndItComesBack) {
    ASSERT_EQ(encount(alice, list(3, -1, 0, 2)), 1);
    const int u = alice->data[CHAR_BATTLEINDEX];
    maptest::captured([&] { EXPECT_EQ(NPC_EventBattleEnd(u, npc), 1); });
    // Hiding is done by setting the image to 0, which is also what makes a talk during that time
    // be refused.
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    EXPECT_EQ(npc->data[CHAR_NPC_EVENTTYPE], NPC_EVENT_MINEMARK);
    EXPECT_EQ(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), &NPC_EventReappearLoop);
    EXPECT_EQ(npc->data[CHAR_LOOPINTERVAL], 60000);
    for (Chara* c : {alice, bob}) {
        EXPECT_EQ(c->data[CHAR_FLOOR], 100);
        EXPECT_EQ(c->data[CHAR_X], 8);
        EXPECT_EQ(c->data[CHAR_Y], 8);
    }

    // Two minutes in the list put the return at 120 seconds after the battle end.
    const int32_t back = NowTime.sec + 2 * 60;
    // A talk while it is hidden starts nothing and keeps what it comes back with.
    EXPECT_EQ(encount(alice, list(3, -1, 0, 2)), 0);
    // One second before the due time the loop must leave the NPC hidden; at the due second itself
    // it shows the NPC again.
    NowTime.sec = back - 1;
    maptest::captured([&] { NPC_EventReappearLoop(npc); });
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], 0);
    NowTime.sec = back;
    maptest::captured([&] { NPC_EventReappearLoop(npc); });
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], kImage);
    // The return takes two runs of the loop: the first restores the image and leaves the loop
    // registered, the next one removes it and leaves the image alone.
    EXPECT_NE(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
    maptest::captured([&] { NPC_EventReappearLoop(npc); });
    EXPECT_EQ(CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR), nullptr);
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], kImage);
}

TEST_F(EventEncount, NoMinutesAndNoFloorLeaveTheNpcAndTheWinnersWhereTheyAre) {
    // A floor of 0 in the winners' point means no warp, and 0 minutes means the NPC keeps its
    // image, so alice stays at x 5 and bob at x 4.
    ASSERT_EQ(encount(alice, list(2, -1, 0, 0, 0)), 1);
    const int u = alice->data[CHAR_BATTLEINDEX];
    maptest::captured([&] { NPC_EventBattleEnd(u, npc); });
    EXPECT_EQ(npc->data[CHAR_BASEIMAGENUMBER], kImage);
    EXPECT_EQ(alice->data[CHAR_X], 5);
    EXPECT_EQ(bob->data[CHAR_X], 4);
}

TEST_F(EventEncount, TheCommandReadsTheRestOfTheLineAndAnswersTheLineResult) {
    std::string text = list(2);
    // The command takes a pointer to a writable line and moves the cursor, so the text is copied
    // into a buffer with its own terminating zero.
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    EventCmdCall call{alice, npc, "", nullptr, nullptr};
    char* cursor = line.data();
    QueuedRandom rnd;
    rnd.setFallback(0);
    int result = -1;
    maptest::captured([&] { result = NPC_EventCmdEncount(call, &cursor); });
    EXPECT_EQ(result, EVENT_CMD_LINE1);
    EXPECT_EQ(*cursor, '\0');
    // The first call left the cursor at the end of the line; it is set back so that the second
    // answer comes from the battle under way and not from an empty text.
    cursor = line.data();
    maptest::captured([&] { result = NPC_EventCmdEncount(call, &cursor); });  // now in battle
    EXPECT_EQ(result, EVENT_CMD_LINE0);
}

TEST_F(EventEncount, WithTheMineSwitchEachWinnerRecordsTheMineOfTheNpcsEntry) {
    npctypetest::OwnCreationEntry own(npc);
    own.entry.use = 1;
    own.entry.key3 = 7;
    // An earlier record of 3 is put in the first slot to show the shift: the new mine 7 takes that
    // slot and the 3 moves to the second.
    alice->data[CHAR_DUNGEONCLR_1] = 3;
    // Colours and sizes 10-17, the point again, the mine switch, no mark floor, 21, no effect; 23 unread.
    ASSERT_EQ(encount(alice, list(2) + "|0|0|0|0|0|0|0|0|0,100,9,9|1|0|0,0|0|junk"), 1);
    maptest::captured([&] { NPC_EventBattleEnd(alice->data[CHAR_BATTLEINDEX], npc); });
    for (Chara* c : {alice, bob}) {
        EXPECT_EQ(c->data[CHAR_DUNGEONCLR_1], 7);
        // Field 18 gives the point again as 0,100,9,9, and it wins over the 8,8 of field 1.
        EXPECT_EQ(c->data[CHAR_X], 9);
    }
    EXPECT_EQ(alice->data[CHAR_DUNGEONCLR_2], 3);
}

TEST_F(EventEncount, AFreedCreationEntryGivesNoMine) {
    npctypetest::OwnCreationEntry own(npc);
    // The entry still holds 7, but it is not in use, so its number must not be recorded even with
    // the mine switch on.
    own.entry.use = 0;
    own.entry.key3 = 7;
    ASSERT_EQ(encount(alice, list(2) + "|0|0|0|0|0|0|0|0|0,100,9,9|1|0|0,0|0"), 1);
    maptest::captured([&] { NPC_EventBattleEnd(alice->data[CHAR_BATTLEINDEX], npc); });
    EXPECT_EQ(alice->data[CHAR_DUNGEONCLR_1], -1);
}

TEST_F(EventEncount, AWonBattleMarksTheMineFloorOnceWithTheEventsOwnBit) {
    DungeonEntry* const savedDungeons = DungeonEntryTable;
    const int savedDungeonNum = DungeonEntryNum;
    npctypetest::OwnCreationEntry own(npc);
    own.entry.use = 1;
    own.entry.key3 = 7;
    // Both entries carry the number 7 of the NPC's creation entry, but only the second is in use.
    // The mark must land there and leave the first one's flags at 0.
    DungeonEntry dungeons[2]{};
    dungeons[0].seqNo = 7;  // unused: skipped
    dungeons[1].use = 1;
    dungeons[1].seqNo = 7;
    dungeons[1].flags = NPC_DUNGEON_BOSS_MARKBIT;  // a boss's mark does not count for the event
    DungeonEntryTable = dungeons;
    DungeonEntryNum = 2;
    // The mine switch on and mark floor 5.
    const std::string text = list(2) + "|0|0|0|0|0|0|0|0|0,100,9,9|1|5|0,0|0";
    ASSERT_EQ(encount(alice, text), 1);
    const int battle = alice->data[CHAR_BATTLEINDEX];
    // The same battle is ended twice. The first round tries to put the mark, which prints the
    // error line, and adds the event's bit next to the boss's; the second finds that bit set and
    // prints no such line.
    for (int round = 0; round < 2; ++round) {  // the second finds the bit and changes nothing
        const std::string out = maptest::captured([&] { NPC_EventBattleEnd(battle, npc); });
        // This world has no template of the mark item.
        EXPECT_EQ(out.find("Error MineFloor Mark Can't Put (1:5:1:1 )\n") != std::string::npos, round == 0)
            << out;
        EXPECT_EQ(dungeons[1].flags, NPC_DUNGEON_BOSS_MARKBIT | NPC_DUNGEON_EVENT_MARKBIT);
        EXPECT_EQ(dungeons[0].flags, 0);
    }
    DungeonEntryTable = savedDungeons;
    DungeonEntryNum = savedDungeonNum;
}

TEST_F(EventEncount, AModeBelowOneIsNamedOnTheConsoleAndReadingGoesOn) {
    const struct {
        std::string text;
        // An empty first field counts as below 1 just like 0 and -1, while 1 is a valid mode that
        // merely starts nothing on a talk.
        bool named;
    } cases[] = {{list(0), true}, {list(-1), true}, {"|0,100,8,8|-1", true}, {list(1), false}};
    for (const auto& c : cases) {
        // The mode is stored even when it is reported, so the block shows a value below 1
        // afterwards.
        int32_t* work = NPC_getWorkBlock(npc);
        const std::string out = maptest::captured([&] { NPC_EventEncount(npc, alice, c.text.c_str()); });
        EXPECT_EQ(out.find("encount err\n") != std::string::npos, c.named) << c.text;
        EXPECT_EQ(work[NPC_STANDENEMY_WORK_TRIGGER] < 1, c.named) << c.text;
        EXPECT_EQ(alice->data[CHAR_BATTLEMODE], 0) << c.text;
    }
}

TEST_F(EventEncount, APlayerInTheNpcsPlaceFillsItsOwnCopyOfTheBlock) {
    alice->data[CHAR_BASEIMAGENUMBER] = kImage;
    // The NPC's own value is remembered first, to prove that filling the player's block leaves the
    // NPC's untouched.
    const int32_t npcTrigger = NPC_getWorkBlock(npc)[NPC_STANDENEMY_WORK_TRIGGER];
    EXPECT_EQ(encount(alice, list(1), alice), 0);  // a step-only mode starts nothing
    ASSERT_NE(NPC_getWorkBlock(alice), nullptr);
    // For a player the block lives in the player's extension data, so the same accessor leads to
    // different storage depending on the character.
    EXPECT_EQ(NPC_getWorkBlock(alice), CHAR_getPlayerExt(alice)->npcWork);
    EXPECT_EQ(NPC_getWorkBlock(alice)[NPC_STANDENEMY_WORK_TRIGGER], 1);
    EXPECT_EQ(NPC_getWorkBlock(npc)[NPC_STANDENEMY_WORK_TRIGGER], npcTrigger);
    EXPECT_EQ(alice->data[CHAR_BATTLEMODE], 0);
}

}  // namespace
