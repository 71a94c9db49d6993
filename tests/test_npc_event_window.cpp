// The window and message commands of event scripts: the windows and the window state a reply reads,
// final windows inside subroutines, party windows and their copies, talk and system lines, broadcasts,
// the palette change and the sound effect, and the forms they refuse.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_npc_event_cmd_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class EventWindow : public eventtest::EventCmdFixture {
  protected:
    void SetUp() override {
        eventtest::EventCmdFixture::SetUp();
        msgText(2001, "Hello");
        msgText(2003, "hi @N");
        EventScriptLinePos = 5;
    }
    // The integer fields of the lines named `name` sent to fd.
    std::vector<std::vector<int>> ints(int fd, const std::string& name) {
        std::vector<std::vector<int>> out;
        for (const std::string& l : named(fd, name)) {
            const auto f = chartest::fields(l);
            std::vector<int> v;
            for (size_t i = 1; i < f.size(); ++i) v.push_back(chartest::decodeInt(f[i]));
            out.push_back(v);
        }
        return out;
    }
};

TEST_F(EventWindow, WindowsSendTheirButtonsAndKeepWhereTheReplyResumes) {
    struct Case {
        const char* line;
        int buttons;
        const char* text;
        int resume;  // slot 556 afterwards
        int kept;    // slot 558 afterwards
    } cases[] = {
        {"window2001,yes,no", 12, "Hello", 5, 12},
        {"window2001,ok", 1, "Hello", 5, 1},
        {"window2001,next,prev,cancel", 50, "Hello", 5, 50},
        {"window2001", 0, "Hello", 5, 0},
        {"endwindow2001,yes,no", 1, "Hello", -1, 1},  // a final window only closes
        {"endwindow2001", 1, "Hello", -1, 1},
        {"window\"abc\",yes", 4, "abc", 5, 4},  // a literal up to its closing quote
        {"window\"abc", 0, "abc", 5, 0},        // or the end of the line
        {"window\"a\xb0\xa1z\",ok", 1, "a\xb0\xa1z", 5, 1},
        {"window77,ok", 1, "", 5, 1},  // a number without a text
    };
    for (const Case& c : cases) {
        clearSent();
        EXPECT_EQ(run(c.line), 0) << c.line << "\n" << printed;
        const auto w = windows();
        ASSERT_EQ(w.size(), 1u) << c.line;
        EXPECT_EQ(w[0].type, 0);
        EXPECT_EQ(w[0].buttons, c.buttons) << c.line;
        EXPECT_EQ(w[0].number, 326);
        EXPECT_EQ(w[0].object, obj(npc));
        EXPECT_EQ(w[0].text, c.text) << c.line;
        EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], c.resume) << c.line;
        EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER3], c.kept) << c.line;
    }
}

TEST_F(EventWindow, BrokenWindowsAndATalkerWithoutConnection) {
    const char* broken[] = {"window",       "windowabc",       "window2001,maybe",
                            "window2001x",  "window2001,yes,", "window2001,yesno",
                            "endwindow,ok", "gawindow",        "gaendwindow2001,ok,x"};
    for (const char* line : broken) {
        clearSent();
        talker->data[CHAR_WINDOWBUFFER1] = 99;
        EXPECT_EQ(run(line), 0) << line;
        const int message = std::string(line).rfind("ga", 0) == 0 ? 1194 : 1112;
        EXPECT_TRUE(printedError(message)) << line << "\n" << printed;
        EXPECT_TRUE(windows().empty()) << line;
        EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 99) << line;  // the open window's state stays
    }
    talker->data[CHAR_FD] = -1;
    clearSent();
    EXPECT_EQ(run("window2001,ok"), 0);
    EXPECT_EQ(printed.find("data/npc/t.txt:"), std::string::npos);  // no message
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 99);
}

TEST_F(EventWindow, AFinalWindowInsideASubroutineLetsTheBlockGoOn) {
    EXPECT_EQ(run("endwindow2001"), 0);
    talker->data[CHAR_EVENTSUB_DEPTH] = 1;
    talker->data[CHAR_EVENTSUB_OPEN] = 1;
    EXPECT_EQ(run("endwindow2001"), 1);
    EXPECT_EQ(run("gaendwindow2001"), 1);
    EXPECT_EQ(run("window2001,ok"), 0);    // an event window waits for its reply anyway
    talker->data[CHAR_EVENTSUB_OPEN] = 0;  // that call has returned
    EXPECT_EQ(run("endwindow2001"), 0);
    talker->data[CHAR_EVENTSUB_DEPTH] = 2;
    talker->data[CHAR_EVENTSUB_OPEN + 1] = 1;
    EXPECT_EQ(run("endwindow2001"), 1);
}

TEST_F(EventWindow, CentredTextsAreCentredLineByLine) {
    msgText(2002, "@Cab");
    EXPECT_EQ(run("window2002,ok"), 0);
    msgText(2004, "ab");
    EXPECT_EQ(run("window2004,ok"), 0);
    const auto w = windows();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].text, std::string(22, ' ') + "ab");
    EXPECT_EQ(w[1].text, "ab");
    // Codes are expanded for the talker.
    clearSent();
    EXPECT_EQ(run("window2003,ok"), 0);
    EXPECT_EQ(windows().at(0).text, "hi p1");
}

TEST_F(EventWindow, PartyWindowsCopyToEveryMemberWithoutButtons) {
    Chara* second = viewer(2);
    Chara* third = viewer(3);
    makeParty(talker, {second, third});
    second->data[CHAR_WINDOWMARKS] = EVENT_WINDOWMARK_PARTY;  // an old mark of its own goes
    struct Case {
        const char* line;
        int buttons;
        bool partyMark;  // set on the talker
        int result;
    } cases[] = {
        {"gawindow2003,yes,no", 12, true, 0},
        {"gawindow2003", 0, false, 0},  // without buttons the talker is not marked
        {"gaendwindow2003,yes", 1, true, 0},
    };
    for (const Case& c : cases) {
        clearSent();
        talker->data[CHAR_WINDOWMARKS] = EVENT_WINDOWMARK_COPY;  // a copy mark of its own is cleared
        EXPECT_EQ(run(c.line), c.result) << c.line << "\n" << printed;
        const auto mine = windows(1);
        ASSERT_EQ(mine.size(), 1u) << c.line;
        EXPECT_EQ(mine[0].buttons, c.buttons) << c.line;
        EXPECT_EQ(mine[0].text, "hi p1");  // expanded once, for the talker
        EXPECT_EQ((talker->data[CHAR_WINDOWMARKS] & EVENT_WINDOWMARK_PARTY) != 0, c.partyMark) << c.line;
        EXPECT_EQ(talker->data[CHAR_WINDOWMARKS] & EVENT_WINDOWMARK_COPY_BYTE,
                  c.partyMark ? 0 : EVENT_WINDOWMARK_COPY)
            << c.line;
        for (int fd : {2, 3}) {
            const auto copy = windows(fd);
            ASSERT_EQ(copy.size(), 1u) << c.line << " " << fd;
            EXPECT_EQ(copy[0].buttons, 0);
            EXPECT_EQ(copy[0].number, 326);
            EXPECT_EQ(copy[0].object, obj(npc));
            EXPECT_EQ(copy[0].text, "hi p1");
        }
        EXPECT_EQ(second->data[CHAR_WINDOWMARKS], EVENT_WINDOWMARK_COPY) << c.line;
        EXPECT_EQ(third->data[CHAR_WINDOWMARKS], EVENT_WINDOWMARK_COPY) << c.line;
    }
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], -1);
    // A member on its way out gets neither the copy nor the mark.
    clearSent();
    third->data[CHAR_WINDOWMARKS] = 0;
    CHAR_getPlayerExt(third)->leaving = 1;
    EXPECT_EQ(run("gawindow2001,ok"), 0);
    EXPECT_TRUE(windows(3).empty());
    EXPECT_EQ(third->data[CHAR_WINDOWMARKS], 0);
    EXPECT_EQ(windows(2).size(), 1u);
}

TEST_F(EventWindow, TalkAndSystemLines) {
    EXPECT_EQ(run("message2003message77systemmessage1"), 1) << printed;
    EXPECT_EQ(talked(), (Lines{"hi p1", ""}));  // a number without a text is an empty line
    EXPECT_EQ(systemLines(), Lines{"t1"});
    EXPECT_EQ(zdr(1).at(0).obj, obj(npc));
    for (const char* line : {"message", "messagex", "systemmessage"}) {
        EXPECT_EQ(run(line), 0) << line;
        EXPECT_TRUE(printedError(1091)) << line;
    }
}

TEST_F(EventWindow, TalkAndSystemLinesDropTheCentringCodeWithoutCentring) {
    msgText(2006, "@Cab\n@Ncd");
    EXPECT_EQ(run("message2006systemmessage2006"), 1) << printed;
    EXPECT_EQ(talked(), Lines{"ab\np1cd"});
    EXPECT_EQ(systemLines(), Lines{"ab\np1cd"});
    // The same text in a window is centred.
    EXPECT_EQ(run("window2006,ok"), 0);
    ASSERT_EQ(windows().size(), 1u);
    EXPECT_NE(windows()[0].text, "ab\np1cd");
}

TEST_F(EventWindow, PartyWindowsFromAMemberAndWithoutConnections) {
    Chara* leader = viewer(2);
    Chara* gone = viewer(3);
    makeParty(leader, {talker, gone});
    gone->data[CHAR_FD] = -1;  // still a player of the party, but nothing reaches it
    EXPECT_EQ(run("gawindow2003,yes"), 0) << printed;
    EXPECT_EQ(windows(1).at(0).buttons, 4);
    const auto copy = windows(2);
    ASSERT_EQ(copy.size(), 1u);  // the leader gets the copy of a member's window
    EXPECT_EQ(copy[0].buttons, 0);
    EXPECT_EQ(leader->data[CHAR_WINDOWMARKS], EVENT_WINDOWMARK_COPY);
    EXPECT_EQ(gone->data[CHAR_WINDOWMARKS], EVENT_WINDOWMARK_COPY);  // marked though not sent
    EXPECT_EQ(talker->data[CHAR_WINDOWMARKS], EVENT_WINDOWMARK_PARTY);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 5);
    // A talker without a connection opens nothing, for nobody, and says nothing.
    clearSent();
    leader->data[CHAR_WINDOWMARKS] = 0;
    gone->data[CHAR_WINDOWMARKS] = 0;
    talker->data[CHAR_WINDOWMARKS] = 0;
    talker->data[CHAR_WINDOWBUFFER1] = 99;
    talker->data[CHAR_FD] = -1;
    for (const char* line : {"gawindow2003,yes", "gaendwindow2003"}) {
        EXPECT_EQ(run(line), 0) << line;
        EXPECT_EQ(printed.find("data/npc/t.txt:"), std::string::npos) << line;
        EXPECT_TRUE(windows(2).empty()) << line;
        EXPECT_EQ(leader->data[CHAR_WINDOWMARKS], 0) << line;
        EXPECT_EQ(talker->data[CHAR_WINDOWMARKS], 0) << line;
        EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 99) << line;
    }
}

TEST_F(EventWindow, AnItemScriptsWindowIsOnThePlayersOwnObject) {
    char line[EVENT_LINE_SIZE] = "window2001,yes,no";
    EXPECT_EQ(NPC_EventRunCommand(talker, talker, line, "", nullptr, nullptr), 0);
    const auto w = windows();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].object, obj(talker));
    EXPECT_EQ(w[0].buttons, 12);
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER3], 12);
}

TEST_F(EventWindow, BroadcastsReachEveryActivePlayerOrTheTalkersFloor) {
    Chara* here = viewer(2);
    Chara* away = player(3, "away", 5, 5, kFloorB);
    Chara* idle = viewer(4);
    idle->data[CHAR_ACTIVE] = 0;
    (void)here;
    (void)away;
    EXPECT_EQ(run("sendmsgtoall2003"), 1);
    EXPECT_EQ(run("sendmsgtoall\"@N\"message1"), 1);  // a literal goes out as it stands
    for (int fd : {1, 2, 3}) EXPECT_EQ(systemLines(fd), (Lines{"hi p1", "@N"})) << fd;
    EXPECT_TRUE(systemLines(4).empty());
    clearSent();
    EXPECT_EQ(run("sendmsgtomap2003"), 1);
    EXPECT_EQ(systemLines(1), Lines{"hi p1"});
    EXPECT_EQ(systemLines(2), Lines{"hi p1"});
    EXPECT_TRUE(systemLines(3).empty());  // another floor
    for (const char* line : {"sendmsgtoall", "sendmsgtomapx"}) {
        EXPECT_EQ(run(line), 0);
        EXPECT_TRUE(printedError(1112)) << line;
    }
}

TEST_F(EventWindow, PaletteAndSoundEffect) {
    EXPECT_EQ(run("changepal5changepal6,7playse1,2,3"), 1) << printed;
    EXPECT_EQ(ints(1, "bJg"), (std::vector<std::vector<int>>{{5, 1}, {6, 7}}));
    EXPECT_EQ(ints(1, "murD"), (std::vector<std::vector<int>>{{1, 2, 3}}));
    struct Case {
        const char* line;
        int message;
    } cases[] = {{"changepal", 1132}, {"changepal5,", 1132}, {"changepalx", 1132},
                 {"playse1,2", 1147}, {"playse", 1147},      {"playse1,2,", 1147}};
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.line), 0) << c.line;
        EXPECT_TRUE(printedError(c.message)) << c.line << "\n" << printed;
    }
    talker->data[CHAR_FD] = -1;
    EXPECT_EQ(run("playse1,2,3"), 0);
    EXPECT_TRUE(printedError(1147));
}

}  // namespace
