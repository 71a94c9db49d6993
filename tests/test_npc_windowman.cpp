// The Windowman NPC type: the opening window, the buttons and selection of a window line, the jumps to
// labels, the window buffer, the script errors and where a talker and a replier must stand.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "core/codepage.h"
#include "core/translate.h"
#include "npc/npc_windowman.h"
#include "support/test_env.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

constexpr int kWindow = NPC_WINDOWMAN_WINDOW;

class NpcWindowman : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    void SetUp() override {
        NpcTypeFixture::SetUp();
        std::filesystem::create_directories("data/npc");
        for (int id : {10, 11, 12, 20, 21, 22, 30, 31}) msgText(id, "text" + std::to_string(id));
    }
    // The NPC made a Windowman of the script "wm.txt" holding text.
    void script(const std::string& text, const std::string& name = "wm.txt") {
        testenv::writeFile("data/npc/" + name, text);
        become("Windowman", name);
    }
    // A talk or a reply, what was printed kept.
    void say() {
        testing::internal::CaptureStdout();
        talk();
        printed = testing::internal::GetCapturedStdout();
    }
    void answer(int button, const char* data = "", int number = kWindow) {
        testing::internal::CaptureStdout();
        reply(number, button, data);
        printed = testing::internal::GetCapturedStdout();
    }
    // Whether the console showed catalogue message id (in UTF-8) with the text after it.
    bool printedMessage(int id, const std::string& after = "") const {
        char* text = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
        const bool found = text && printed.find(std::string(text) + after) != std::string::npos;
        std::free(text);
        return found;
    }
    testenv::InTempDir cwd_;
};

constexpr char kChain[] =
    "# a chain of windows\n"
    "yes1:\n"
    "Window 10, yes 3, no 4\n"
    "yes3:\n"
    "window11,ok\n"
    "no4:\n"
    "window12,select[1]5,select[2]6,cancel\n"
    "select[1]5:\n"
    "window20,ok\n"
    "select[2]6:\n"
    "window21,prev7,next8\n";

TEST_F(NpcWindowman, OpensTheFirstWindowLineAndFollowsItsButtons) {
    script(kChain);
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], 22);
    talk();
    Window w = last();
    EXPECT_EQ(w, (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, kWindow, npc->data[CHAR_OBJINDEX], "text10"}));
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 2);  // the label, then the window line

    answer(NPC_BUTTON_YES);
    w = last();
    EXPECT_EQ(w.number, kWindow);
    EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
    EXPECT_EQ(w.text, "text11");
    // A window whose buttons have no target: every reply is ignored.
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], -1);
    answer(NPC_BUTTON_OK);
    EXPECT_EQ(last().number, -1);

    talk();
    last();
    answer(NPC_BUTTON_NO);
    w = last();
    EXPECT_EQ(w.type, NPC_WINDOW_SELECT);
    EXPECT_EQ(w.buttons, NPC_BUTTON_CLOSE);
    EXPECT_EQ(w.text, "text12");
    EXPECT_EQ(talker->data[CHAR_WINDOWBUFFER1], 6);

    answer(NPC_BUTTON_NONE, "2");
    w = last();
    EXPECT_EQ(w.type, NPC_WINDOW_MESSAGE);
    EXPECT_EQ(w.buttons, NPC_BUTTON_PREV | NPC_BUTTON_NEXT);
    EXPECT_EQ(w.text, "text21");
    EXPECT_TRUE(printed.empty()) << printed;
}

TEST_F(NpcWindowman, LabelsMatchByKeyAndSignedNumberAndTheFirstWins) {
    struct Case {
        const char* script;
        int button;
        const char* data;
        const char* shown;
    } cases[] = {
        {"window10,yes3\nyes3:\nwindow11,ok\nyes3:\nwindow12,ok\n", NPC_BUTTON_YES, "", "text11"},
        {"window10,yes3\nyes+3:\nwindow11,ok\n", NPC_BUTTON_YES, "", "text11"},
        {"window10,yes-3\nyes3:\nwindow12,ok\nyes-3:\nwindow11,ok\n", NPC_BUTTON_YES, "", "text11"},
        {"window10,no4,yes3\nno3:\nwindow12,ok\nyes3:\nyes4:\nwindow11,ok\n", NPC_BUTTON_YES, "", "text11"},
        {"window10,select[1]5,select[2]6\nselect[2]6:\nwindow11,ok\n", NPC_BUTTON_NONE, "2", "text11"},
        {"window10,prev1,next2\nnext2:\nwindow11,ok\n", NPC_BUTTON_NEXT, "", "text11"},
        {"window10,cancel9\ncancel9:\nwindow11,ok\n", NPC_BUTTON_CLOSE, "", "text11"},
    };
    for (const Case& c : cases) {
        script(c.script);
        talk();
        ASSERT_EQ(last().text, "text10") << c.script;
        answer(c.button, c.data);
        EXPECT_EQ(last().text, c.shown) << c.script;
    }
}

TEST_F(NpcWindowman, ScriptErrorsPrintTheirMessageAndShowNothing) {
    struct Case {
        const char* script;
        int button;  // -1: only the talk
        int message;
        int line;  // the physical line printed
    } cases[] = {
        {"\n\nwindow,ok\n", -1, 1084, 3},
        {"message10\n", -1, 1085, 1},
        {"window10,maybe3\n", -1, 1085, 1},
        {"window10,select[2,ok\n", -1, 1085, 1},
        {"window10,select[x]1\n", -1, 1085, 1},
        {"window10,yes3\n\nwindow11\n", NPC_BUTTON_NO, 1086, 1},
        {"window10,yes3\nyes4:\nwindow11,ok\n", NPC_BUTTON_YES, 1087, 1},
        {"window10,yes3\nyes3:\nbutton11\n", NPC_BUTTON_YES, 1085, 3},
    };
    for (const Case& c : cases) {
        script(c.script);
        talker->data[CHAR_WINDOWBUFFER1] = 1;
        say();
        if (c.button >= 0) {
            ASSERT_EQ(last().text, "text10") << c.script;
            answer(c.button);
        }
        EXPECT_EQ(last().number, -1) << c.script;
        EXPECT_TRUE(printedMessage(c.message)) << c.script << printed;
        EXPECT_NE(printed.find("data/npc/wm.txt:" + std::to_string(c.line) + " "), std::string::npos)
            << c.script << printed;
    }
}

TEST_F(NpcWindowman, AMissingOrRefusedScriptPrintsTheOpenError) {
    for (const char* name : {"none.txt", "../wm.txt", "/etc/passwd", ""}) {
        become("Windowman", name);
        say();
        EXPECT_EQ(last().number, -1) << name;
        EXPECT_TRUE(printedMessage(1083, "(data/npc/" + std::string(name) + ")")) << name << printed;
    }
    // The script gone between the window and its reply.
    script("window10,yes3\nyes3:\nwindow11,ok\n");
    talk();
    last();
    std::filesystem::remove("data/npc/wm.txt");
    answer(NPC_BUTTON_YES);
    EXPECT_EQ(last().number, -1);
    EXPECT_TRUE(printedMessage(1083)) << printed;
}

TEST_F(NpcWindowman, RepliesWithoutATargetOrOutsideTheWindowDoNothing) {
    script("window10,yes,no4,select[1]2\nno4:\nwindow11,ok\nselect[1]2:\nwindow12,ok\n");
    struct Case {
        int number, button;
        const char* data;
    } ignored[] = {
        {kWindow, NPC_BUTTON_YES, ""},                            // a button without target ends the dialogue
        {kWindow, NPC_BUTTON_YES | NPC_BUTTON_NO, ""},            // no single button
        {kWindow + 1, NPC_BUTTON_NO, ""},                         // another window
        {kWindow, NPC_BUTTON_NONE, "1111111111111111111111111"},  // a key longer than 31 bytes
    };
    for (const Case& c : ignored) {
        talk();
        last();
        answer(c.button, c.data, c.number);
        EXPECT_EQ(last().number, -1) << c.button << c.data;
        EXPECT_TRUE(printed.empty()) << printed;
    }
    // A window buffer that some other dialogue made negative refuses the reply.
    talk();
    last();
    talker->data[CHAR_WINDOWBUFFER1] = -1;
    answer(NPC_BUTTON_NO);
    EXPECT_EQ(last().number, -1);
    // A repeated reply answers the window now open, which has no target.
    talk();
    last();
    answer(NPC_BUTTON_NO);
    EXPECT_EQ(last().text, "text11");
    answer(NPC_BUTTON_NO);
    EXPECT_EQ(last().number, -1);
    // A reply to a window another NPC sent since is refused.
    talk();
    last();
    NPC_ShopCloseWindow(talker);
    answer(NPC_BUTTON_NO);
    EXPECT_EQ(last().number, -1);
}

TEST_F(NpcWindowman, TalkAndReplyNeedThePlayerNearby) {
    script("window10,no4\nno4:\nwindow11,ok\n");
    talker->data[CHAR_X] -= 2;  // face to face from 3 cells: too far to talk
    talk();
    EXPECT_EQ(last().number, -1);
    talker->data[CHAR_X] += 1;  // face to face from 2 cells
    talk();
    EXPECT_EQ(last().text, "text10");
    talker->data[CHAR_DIR] = npctypetest::kWest;  // turned away, still 2 cells off: the reply holds
    answer(NPC_BUTTON_NO);
    EXPECT_EQ(last().text, "text11");
    talker->data[CHAR_DIR] = npctypetest::kEast;
    talk();
    last();
    talker->data[CHAR_X] -= 1;  // turned away at 3 cells
    talker->data[CHAR_DIR] = npctypetest::kWest;
    answer(NPC_BUTTON_NO);
    EXPECT_EQ(last().number, -1);
}

TEST_F(NpcWindowman, TheTextGoesThroughTheTextCodes) {
    msgText(30, "hello @N");
    msgText(31, "@Ccentred");
    script("window30,ok\n");
    talk();
    EXPECT_EQ(last().text, "hello " + std::string(CHAR_getChar(talker, CHAR_NAME)));
    script("window31,ok\n");
    talk();
    const std::string text = last().text;
    EXPECT_EQ(text.substr(text.find_first_not_of(' ')), "centred");
    EXPECT_GT(text.find_first_not_of(' '), 0u);
}

}  // namespace
