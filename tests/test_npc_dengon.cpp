// The message board NPC type: its board file, the page of four messages, posting, paging, deleting,
// boards that share a board, broken board files and the guild right.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/server.h"
#include "core/translate.h"
#include "npc/npc_dengon.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

constexpr int kBoardKind = 13;
constexpr int kFace = 30042;
const std::string kEmpty = "0|0|0|||";

class NpcDengon : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        std::filesystem::create_directory("Dengon");
        talker->data[CHAR_FACEIMAGENUMBER] = kFace;
        // The second player looks north at the board from the cell below it.
        other = player(2, "p2", 12, 11);
        other->data[CHAR_DIR] = 0;
        clearSent();
    }

    std::string path() const {
        return NPC_DengonPath(npc->data[CHAR_MAPID], npc->data[CHAR_FLOOR], npc->data[CHAR_X],
                              npc->data[CHAR_Y]);
    }
    std::unique_ptr<DengonBoard> load() {
        auto b = std::make_unique<DengonBoard>();
        EXPECT_TRUE(NPC_DengonLoad(path().c_str(), b.get()));
        return b;
    }
    // A board file whose records hold serials first..last, written by the talker, texts "m<serial>".
    void writeBoard(int first, int last) {
        auto b = std::make_unique<DengonBoard>();
        *b = DengonBoard{};
        for (int s = first; s <= last; ++s) {
            DengonRecord& r = b->records[NPC_DengonSlotOf(s)];
            r = DengonRecord{s, 1000 + s, kFace, "acc_p1", "p1", ""};
            std::snprintf(r.text, sizeof r.text, "m%d", s);
        }
        ASSERT_TRUE(NPC_DengonStore(path().c_str(), *b));
    }
    int lastSerial() { return NPC_getWorkBlock(npc)[DENGON_WORK_LAST]; }
    void post(const std::string& text, Chara* who = nullptr) {
        reply(DENGON_WINDOW, NPC_BUTTON_OK, text.c_str(), who);
    }
    std::string piece(int serial, int flag, const std::string& name = "p1") const {
        return std::to_string(kFace) + "|" + std::to_string(1000 + serial) + "|" + std::to_string(flag) +
               "|" + name + "|m" + std::to_string(serial) + "|";
    }

    testenv::InTempDir cwd_;
    Chara* other = nullptr;
};

TEST_F(NpcDengon, NewBoardIsMadeWithEmptyRecordsAndShowsFourOfThem) {
    become("Dengon");
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], kBoardKind);
    ASSERT_EQ(std::filesystem::file_size(path()), DENGON_FILE_SIZE);
    const std::string bytes = testenv::readFile(path());
    for (size_t r = 0; r < DENGON_RECORDS; ++r)
        for (size_t i = 0; i < DENGON_RECORD_SIZE; ++i)
            ASSERT_EQ(bytes[r * DENGON_RECORD_SIZE + i], i == 332 ? '\n' : '\0') << r << " " << i;
    EXPECT_EQ(lastSerial(), 0);
    talk();
    const Window w = last(1);
    EXPECT_EQ(w.type, DENGON_WINDOW_TYPE);
    EXPECT_EQ(w.number, DENGON_WINDOW);
    EXPECT_EQ(w.buttons, 3);
    EXPECT_EQ(w.text, "npc|" + kEmpty + kEmpty + kEmpty + kEmpty);
}

TEST_F(NpcDengon, MissingFolderRefusesTheBoard) {
    std::filesystem::remove("Dengon");
    const int row = NPC_findTypeByName("Dengon");
    args_.push_back("");
    CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
    testing::internal::CaptureStdout();
    EXPECT_EQ(NpcTypeTable[row].handlers.init(npc), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR:Can't create Dengonfile ./Dengon/"), std::string::npos) << out;
}

TEST_F(NpcDengon, PostShowsTheWriterAndOnlyTheWriterMayDelete) {
    become("Dengon");
    talk();
    last(1);
    post("");  // an empty text posts nothing
    EXPECT_EQ(lastSerial(), 0);
    EXPECT_TRUE(windows(1).empty());
    post("hello");
    EXPECT_EQ(lastSerial(), 1);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 1);
    Window w = last(1);
    EXPECT_EQ(w.buttons, 19);
    const std::string mine = std::to_string(kFace) + "|" + std::to_string(NowTime.sec) + "|1|p1|hello|";
    EXPECT_EQ(w.text, "npc|" + mine + kEmpty + kEmpty + kEmpty);
    const auto boardr = load();  // the record lives as long as the board read
    const DengonRecord& r = boardr->records[1];
    EXPECT_EQ(r.serial, 1);
    EXPECT_STREQ(r.id, "acc_p1");

    // The other player sees no delete flag and may not delete it.
    talk(other);
    w = last(2);
    EXPECT_EQ(w.text, "npc|" + std::to_string(kFace) + "|" + std::to_string(NowTime.sec) + "|0|p1|hello|" +
                          kEmpty + kEmpty + kEmpty);
    reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "0", other);
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{TRANSLATE_getText(1373)});
    EXPECT_TRUE(windows(2).empty());
    EXPECT_STREQ(load()->records[1].text, "hello");

    // The writer deletes it: the serial stays, the rest gives way to the deleted text.
    reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "0");
    const auto boardd = load();  // the record lives as long as the board read
    const DengonRecord& d = boardd->records[1];
    EXPECT_EQ(d.serial, 1);
    EXPECT_STREQ(d.text, TRANSLATE_getText(1372));
    EXPECT_STREQ(d.id, "");
    EXPECT_EQ(d.time, 0);
    w = last(1);
    EXPECT_EQ(w.buttons, 19);
    EXPECT_EQ(w.text, "npc|0|0|0||" + std::string(TRANSLATE_getText(1372)) + "|" + kEmpty + kEmpty + kEmpty);
}

TEST_F(NpcDengon, PagingBackAndForth) {
    writeBoard(1, 12);
    become("Dengon");
    EXPECT_EQ(lastSerial(), 12);
    talk();
    EXPECT_EQ(last(1).buttons, 19);
    struct Step {
        int button, buttons, remembered, first;
    };
    const std::vector<Step> steps = {
        {NPC_BUTTON_PREV, 51, 8, 5}, {NPC_BUTTON_PREV, 35, 4, 1},  {NPC_BUTTON_PREV, 35, 4, 1},
        {NPC_BUTTON_NEXT, 51, 8, 5}, {NPC_BUTTON_NEXT, 19, 12, 9}, {NPC_BUTTON_NEXT, 19, 12, 9},
    };
    for (const Step& s : steps) {
        reply(DENGON_WINDOW, s.button, "");
        const Window w = last(1);
        EXPECT_EQ(w.buttons, s.buttons) << s.remembered;
        EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], s.remembered);
        EXPECT_EQ(w.text, "npc|" + piece(s.first, 1) + piece(s.first + 1, 1) + piece(s.first + 2, 1) +
                              piece(s.first + 3, 1));
    }
}

TEST_F(NpcDengon, SixPostsPageBackToFourAndForwardToTheLast) {
    become("Dengon");
    talk();
    for (int i = 0; i < 6; ++i) post("x" + std::to_string(i));
    clearSent();
    reply(DENGON_WINDOW, NPC_BUTTON_PREV, "");
    EXPECT_EQ(last(1).buttons, 35);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 4);
    reply(DENGON_WINDOW, NPC_BUTTON_NEXT, "");
    EXPECT_EQ(last(1).buttons, 19);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 6);
}

TEST_F(NpcDengon, FirstSerialOfAPage) {
    struct Case {
        int serial, last, first;
    };
    for (const Case& c : std::vector<Case>{{2, 2, 1},
                                           {10, 1500, 501},
                                           {1002, 1002, 999},
                                           {3, 1002, 3},
                                           {4, 6, 1},
                                           {100, 6, 3},
                                           {0, 0, 1}}) {
        EXPECT_EQ(NPC_DengonFirstSerial(c.serial, c.last), c.first) << c.serial << " " << c.last;
    }
    EXPECT_EQ(NPC_DengonSlotOf(1000), 0);
    EXPECT_EQ(NPC_DengonSlotOf(1001), 1);
}

TEST_F(NpcDengon, TheRingKeepsTheLatestThousand) {
    writeBoard(3, 1002);
    become("Dengon");
    EXPECT_EQ(lastSerial(), 1002);
    auto b = load();
    EXPECT_EQ(b->records[1].serial, 1001);
    EXPECT_EQ(b->records[2].serial, 1002);
    talk();
    EXPECT_EQ(last(1).text, "npc|" + piece(999, 1) + piece(1000, 1) + piece(1001, 1) + piece(1002, 1));
    // Paged back as far as it goes, the page shows the oldest kept messages.
    talker->data[CHAR_WINDOWBUFFER1] = 8;
    reply(DENGON_WINDOW, NPC_BUTTON_PREV, "");
    EXPECT_EQ(last(1).text, "npc|" + piece(3, 1) + piece(4, 1) + piece(5, 1) + piece(6, 1));
    // A post goes on at 1003, over the oldest.
    post("new");
    EXPECT_EQ(load()->records[3].serial, 1003);
}

TEST_F(NpcDengon, DeletingPicksTheShownMessage) {
    writeBoard(1, 10);
    become("Dengon");
    talk();
    last(1);
    reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "2");
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 9);
    auto b = load();
    EXPECT_STREQ(b->records[9].text, TRANSLATE_getText(1372));
    EXPECT_STREQ(b->records[8].text, "m8");
    EXPECT_STREQ(b->records[10].text, "m10");
    EXPECT_EQ(last(1).buttons, 51);
    // Numbers outside the four shown do nothing.
    for (const char* bad : {"4", "-1", "99999999999"}) {
        reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, bad);
        EXPECT_TRUE(windows(1).empty()) << bad;
        EXPECT_TRUE(systemMessages(1).empty()) << bad;
    }
    // On a ring board the page's first message counts, not record 1.
    writeBoard(501, 1500);
    become("Dengon");
    talker->data[CHAR_WINDOWBUFFER1] = 4;
    reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "0");
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 501);
    b = load();
    EXPECT_STREQ(b->records[501].text, TRANSLATE_getText(1372));
    EXPECT_STREQ(b->records[1].text, "m1001");
}

TEST_F(NpcDengon, GameMasterDeletesAnyMessage) {
    writeBoard(1, 3);
    become("Dengon");
    talk(other);
    EXPECT_EQ(last(2).text, "npc|" + piece(1, 0) + piece(2, 0) + piece(3, 0) + kEmpty);
    other->data[CHAR_DEBUGGER] = 1;
    reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "1", other);
    EXPECT_STREQ(load()->records[2].text, TRANSLATE_getText(1372));
    EXPECT_EQ(last(2).buttons, 35);
    // A game master's pick is deleted unseen, an empty record too: it keeps the picked serial.
    reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "3", other);
    const auto boardr = load();  // the record lives as long as the board read
    const DengonRecord& r = boardr->records[4];
    EXPECT_EQ(r.serial, 4);
    EXPECT_STREQ(r.text, TRANSLATE_getText(1372));
    EXPECT_TRUE(systemMessages(2).empty());
    EXPECT_EQ(last(2).buttons, 35);
    // A player without the game-master level may not delete an empty record.
    other->data[CHAR_DEBUGGER] = 0;
    reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "3", other);
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{TRANSLATE_getText(1373)});
}

TEST_F(NpcDengon, WorkFlagZeroShowsEveryDeleteFlag) {
    writeBoard(1, 2);
    become("Dengon");
    CHAR_setWorkFlg(__FILE__, __LINE__, other, CHAR_WORKFLG_DEBUGMODE, 1);
    talk(other);
    EXPECT_EQ(last(2).text, "npc|" + piece(1, 1) + piece(2, 1) + kEmpty + kEmpty);
}

TEST_F(NpcDengon, AViewerNotInUseGetsAPageWithoutRightsAndALine) {
    writeBoard(1, 1);
    become("Dengon");
    other->data[CHAR_USE] = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(NPC_DengonReadPage(npc, other, 1), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    other->data[CHAR_USE] = 1;
    EXPECT_NE(out.find("npc/npc_dengon:"), std::string::npos) << out;
    EXPECT_EQ(std::string(NPC_DengonPageText()), "npc|" + piece(1, 0) + kEmpty + kEmpty + kEmpty);
    // A board whose file is gone builds only its name and gives 0.
    talk();
    std::filesystem::remove(path());
    EXPECT_EQ(NPC_DengonBuildPage(npc, talker, 1), 0);
    EXPECT_EQ(std::string(NPC_DengonPageText()), "npc|");
    clearSent();
    talk();
    EXPECT_TRUE(windows(1).empty());
    reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "0");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{TRANSLATE_getText(1373)});
}

TEST_F(NpcDengon, RepliesNeedTheBoardWithinThreeCellsAndItsOpenWindow) {
    become("Dengon");
    post("a");  // no window open yet
    EXPECT_EQ(lastSerial(), 0);
    talk();
    last(1);
    reply(DENGON_WINDOW + 1, NPC_BUTTON_OK, "a");
    EXPECT_EQ(lastSerial(), 0);
    talker->data[CHAR_X] = 8;  // four cells away
    post("a");
    EXPECT_EQ(lastSerial(), 0);
    talker->data[CHAR_X] = 9;
    post("a");
    EXPECT_EQ(lastSerial(), 1);
    // Talking needs the player facing it from the next cell.
    clearSent();
    talk();
    EXPECT_TRUE(windows(1).empty());
}

TEST_F(NpcDengon, PostsOutliveARestartAndShowAtASharingBoard) {
    NpcCreateEntry& entry = ownCreateEntry();
    entry.use = 1;
    entry.key2 = 7;
    become("Dengon");
    npc->data[CHAR_ACTIVE] = 1;
    post("one");  // no window: nothing
    talk();
    post("one");
    EXPECT_EQ(lastSerial(), 1);

    Chara* second = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 12);
    std::snprintf(CHAR_getChar(second, CHAR_NAME), 32, "board2");
    second->data[CHAR_DIR] = 0;
    args_.push_back("7");
    CHAR_setPtr(second, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
    const NpcHandlers& handlers = NpcTypeTable[NPC_findTypeByName("Dengon")].handlers;
    NPC_setCharaHandlers(second, handlers);
    second->data[CHAR_NPC_CREATEINDEX] = -1;
    ASSERT_EQ(handlers.init(second), 1);
    EXPECT_EQ(second->data[CHAR_WHICHTYPE], kBoardKind);
    // The other player stands south of it, looking north, and posts through the second board.
    other->data[CHAR_Y] = 13;
    CHAR_getCallback<NpcTalkedFunc>(second, CHAR_TALKEDFUNC_PTR)(second, other, "", 0, 0);
    last(2);
    CHAR_getCallback<NpcWindowTalkedFunc>(second, CHAR_WINDOWTALKEDFUNC_PTR)(second, other, DENGON_WINDOW,
                                                                             NPC_BUTTON_OK, "two");
    EXPECT_EQ(lastSerial(), 2);  // the owner's counter
    const Window w = last(2);
    EXPECT_EQ(w.text.substr(0, 7), "board2|");
    EXPECT_NE(w.text.find("|0|p1|one|"), std::string::npos) << w.text;
    EXPECT_NE(w.text.find("|1|p2|two|"), std::string::npos) << w.text;

    // With the first board gone, the second counts on from what the file holds.
    npc->data[CHAR_USE] = 0;
    CHAR_getCallback<NpcWindowTalkedFunc>(second, CHAR_WINDOWTALKEDFUNC_PTR)(second, other, DENGON_WINDOW,
                                                                             NPC_BUTTON_OK, "three");
    EXPECT_EQ(NPC_getWorkBlock(second)[DENGON_WORK_LAST], 3);
    EXPECT_EQ(NPC_getWorkBlock(second)[DENGON_WORK_OWNER], second->data[CHAR_INDEX]);
    npc->data[CHAR_USE] = 1;

    // A new board at the first one's place reads the same messages back.
    NPC_getWorkBlock(npc)[DENGON_WORK_LAST] = 0;
    become("Dengon");
    EXPECT_EQ(lastSerial(), 3);
}

TEST_F(NpcDengon, ABoardToShareThatIsNotThereRefusesTheNpc) {
    for (const char* arg : {"7", "x"}) {
        const int row = NPC_findTypeByName("Dengon");
        args_.push_back(arg);
        CHAR_setPtr(npc, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        testing::internal::CaptureStdout();
        EXPECT_EQ(NpcTypeTable[row].handlers.init(npc), 0) << arg;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(out.empty()) << arg;
    }
}

TEST_F(NpcDengon, BrokenFileReadsEmptyAndTheNextWriteRepairsIt) {
    testenv::writeFile(path(), std::string(1000, 'x'));
    testing::internal::CaptureStdout();
    become("Dengon");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("./Dengon/"), std::string::npos) << out;
    EXPECT_EQ(lastSerial(), 0);
    talk();
    EXPECT_EQ(last(1).text, "npc|" + kEmpty + kEmpty + kEmpty + kEmpty);
    testing::internal::CaptureStdout();
    post("fixed");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::filesystem::file_size(path()), DENGON_FILE_SIZE);
    auto b = load();
    EXPECT_FALSE(b->broken);
    EXPECT_STREQ(b->records[1].text, "fixed");

    // A record out of its place, or negative, reads as empty.
    b->records[5].serial = 7;
    b->records[6].serial = -994;
    b->records[2] = DengonRecord{2, 5, 5, "acc_p1", "p1", "keep"};
    ASSERT_TRUE(NPC_DengonStore(path().c_str(), *b));
    testing::internal::CaptureStdout();
    auto again = load();
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(again->broken);
    EXPECT_NE(out.find(path()), std::string::npos) << out;
    EXPECT_EQ(again->records[5].serial, 0);
    EXPECT_EQ(again->records[6].serial, 0);
    EXPECT_STREQ(again->records[2].text, "keep");
    EXPECT_EQ(NPC_DengonLastSerial(*again), 2);
}

// The page sent after a post or a deletion is built from the board as the call wrote it: it must be the
// page the file now holds, also for a file with bytes past the texts' ends, full-width fields and a
// record out of its place.
TEST_F(NpcDengon, ThePageAfterAWriteIsThePageTheFileNowHolds) {
    std::string bytes(DENGON_FILE_SIZE, '\0');
    for (int i = 0; i < DENGON_RECORDS; ++i) bytes[size_t(i) * DENGON_RECORD_SIZE + 332] = '\n';
    const auto put = [&](int slot, int serial, const std::string& id, const std::string& name,
                         const std::string& text) {
        char* r = bytes.data() + size_t(slot) * DENGON_RECORD_SIZE;
        for (int k = 0; k < 4; ++k) r[k] = static_cast<char>(static_cast<uint32_t>(serial) >> (8 * k));
        r[4] = 7;
        r[8] = 9;
        std::memcpy(r + 12, id.data(), id.size());
        std::memcpy(r + 44, name.data(), name.size());
        std::memcpy(r + 76, text.data(), text.size());
    };
    put(1, 1, "acc_p1", std::string(32, 'n'), std::string("short\0garbage|after", 19));
    put(3, 3, "acc_p2", "p|2", std::string(256, 't'));
    put(4, 7, "acc_p1", "misplaced", "gone");
    testenv::writeFile(path(), bytes);
    testing::internal::CaptureStdout();
    become("Dengon");
    talk();
    last(1);
    // A post (serial 4), then the deletion of that page's first message (serial 1).
    const std::vector<std::pair<std::string, int>> writes = {{"post", 4}, {"delete", 1}};
    for (const auto& [what, serial] : writes) {
        if (what == "post")
            post("new|text");
        else
            reply(DENGON_WINDOW, DENGON_BUTTON_DELETE, "0");
        const Window sent = last(1);
        EXPECT_FALSE(load()->broken) << what;
        ASSERT_EQ(NPC_DengonBuildPage(npc, talker, serial), 1) << what;
        EXPECT_EQ(sent.text, NPC_DengonPageText()) << what;
        if (what == "post") {
            EXPECT_NE(sent.text.find("|1|p1|new"), std::string::npos) << sent.text;
            EXPECT_NE(sent.text.find(std::string(31, 'n') + "|short|"), std::string::npos) << sent.text;
        }
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lastSerial(), 4);
}

TEST_F(NpcDengon, AFailedWriteKeepsTheOldFileAndTheSerial) {
    become("Dengon");
    talk();
    post("first");
    const std::string before = testenv::readFile(path());
    std::filesystem::create_directory(path() + ".tmp");  // the temporary file cannot be made
    clearSent();
    post("second");
    EXPECT_EQ(lastSerial(), 1);
    EXPECT_TRUE(windows(1).empty());
    EXPECT_EQ(testenv::readFile(path()), before);
    std::filesystem::remove(path() + ".tmp");
    post("second");
    EXPECT_EQ(lastSerial(), 2);
}

TEST_F(NpcDengon, LongTextsShortenAtACharacterAndEscapeBoundary) {
    become("Dengon");
    talk();
    // A name of separators and a text of separators and double-byte characters.
    std::snprintf(CHAR_getChar(talker, CHAR_NAME), 32, "%s", std::string(31, '|').c_str());
    std::string text;
    while (text.size() < 250) text += "\xb0\xa1|";
    post(text);
    const Window w = last(1);
    const std::string page = w.text.substr(4);  // after "npc|"
    const std::string first = page.substr(0, page.size() - 3 * kEmpty.size());
    EXPECT_LE(first.size(), 335u);
    EXPECT_EQ(first.back(), '|');
    // Five fields: face, time, flag, name, text.
    size_t bars = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i] == '\\') {
            ++i;  // an escape travels whole
            continue;
        }
        if (static_cast<unsigned char>(first[i]) >= 0x80) {
            ASSERT_LT(i + 1, first.size() - 1) << "a character cut in two";
            ++i;
            continue;
        }
        if (first[i] == '|') ++bars;
    }
    EXPECT_EQ(bars, 5u) << first;
    EXPECT_EQ(page.substr(first.size()), kEmpty + kEmpty + kEmpty);

    // A text longer than a record holds is stored at its first 255 bytes.
    testing::internal::CaptureStdout();
    post(std::string(300, 'a'));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(load()->records[2].text, std::string(255, 'a'));
}

TEST_F(NpcDengon, GuildRightOfAGuildRoomBoard) {
    struct Case {
        int mapSet, floor, roomFloor, rights;
        bool manages;
    };
    for (const Case& c : std::vector<Case>{
             {2, 30, 30, 0x10, true},
             {2, 30, 30, 0x1f, true},
             {2, 30, 30, 0x0f, false},  // no board right
             {2, 30, 31, 0x10, false},  // another guild's room
             {2, 30, -1, 0x10, false},  // a guild without a room
             {0, 30, 30, 0x10, false},  // not a guild room
         }) {
        EXPECT_EQ(NPC_DengonGuildManages(c.mapSet, c.floor, c.roomFloor, c.rights), c.manages)
            << c.mapSet << " " << c.floor << " " << c.roomFloor << " " << c.rights;
    }
}

}  // namespace
