#pragma once
// Fixture of the event command tests: a talker with a captured connection, an event NPC beside it, script
// files made from text, one block run the way an event NPC runs it, and what reached the talker's client.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "core/codepage.h"
#include "core/translate.h"
#include "npc/npc_event.h"
#include "test_item_text_fixture.h"

namespace eventtest {

class EventCmdFixture : public itemtest::ItemTextFixture {
  protected:
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }
    void SetUp() override {
        itemtest::ItemTextFixture::SetUp();
        std::snprintf(EventScriptPath, sizeof EventScriptPath, "data/npc/t.txt");
        EventScriptLineNo = 7;
        EventScriptLinePos = 0;
        talker = viewer(1);
        talker->data[CHAR_LV] = 10;
        talker->data[CHAR_GOLD] = 1000;
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 10);
        std::snprintf(CHAR_getChar(npc, CHAR_NAME), 32, "npc");
        for (int n = 1; n <= 9; ++n) msgText(n, "t" + std::to_string(n));
    }
    void TearDown() override {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        itemtest::ItemTextFixture::TearDown();
    }

    // One line through the dispatcher (over the open script, if any); what was printed is kept.
    int run(const std::string& line, const std::string& talk = "") {
        char buf[EVENT_LINE_SIZE];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        testing::internal::CaptureStdout();
        const int r = NPC_EventRunCommand(talker, npc, buf, talk.c_str(), file_, nullptr);
        printed = testing::internal::GetCapturedStdout();
        return r;
    }
    // Whether a script error line of catalogue message id was printed (the console shows it in UTF-8).
    bool printedError(int id) const {
        char* text = ICONV_toUtf8(TRANSLATE_getText(id), nullptr, "GBK");
        const bool found = printed.find("data/npc/t.txt:") != std::string::npos && text &&
                           printed.find(text) != std::string::npos;
        std::free(text);
        return found;
    }

    // A script file holding text, opened and read from its top.
    FILE* open(const std::string& text) {
        if (file_) std::fclose(file_);
        file_ = std::tmpfile();
        EXPECT_NE(file_, nullptr);
        std::fputs(text.c_str(), file_);
        std::rewind(file_);
        EventScriptLineNo = 0;
        EventScriptLinePos = 0;
        return file_;
    }
    // Runs the script's lines from where the file stands, as a block runs: until a line answers 0, the
    // end of the file, or a line that opens a block or a window section. The result of the last line.
    int runBlock(const std::string& talk = "") {
        char line[EVENT_LINE_SIZE];
        std::string out;
        int r = 1;
        testing::internal::CaptureStdout();
        while (EventScriptReadLine(file_, line) > 0) {
            const std::string text = line;
            bool ends = text.rfind("block", 0) == 0;
            for (const char* section : EventWindowSectionNames) ends = ends || text.rfind(section, 0) == 0;
            if (ends) break;
            r = NPC_EventRunCommand(talker, npc, line, talk.c_str(), file_, nullptr);
            if (r == 0) break;
        }
        printed = testing::internal::GetCapturedStdout();
        return r;
    }

    // The NPC talk lines the client of fd was sent, without their "P|npc: " prefix.
    std::vector<std::string> talked(int fd = 1) {
        std::vector<std::string> out;
        for (const chartest::Zdr& z : zdr(fd)) {
            const std::string prefix = "P|npc: ";
            out.push_back(z.text.rfind(prefix, 0) == 0 ? z.text.substr(prefix.size()) : z.text);
        }
        return out;
    }
    // The system lines ("Zd") the client of fd was sent.
    std::vector<std::string> systemLines(int fd = 1) {
        std::vector<std::string> out;
        for (const std::string& l : named(fd, "Zd")) {
            const auto f = chartest::fields(l);
            out.push_back(f.size() > 1 ? chartest::unescape(f[1]) : "");
        }
        return out;
    }
    // One "BZ" window as the client reads it.
    struct Window {
        int type, buttons, number, object;
        std::string text;
        bool operator==(const Window&) const = default;
        friend std::ostream& operator<<(std::ostream& os, const Window& w) {
            return os << "BZ{" << w.type << ", " << w.buttons << ", " << w.number << ", " << w.object
                      << ", \"" << w.text << "\"}";
        }
    };
    std::vector<Window> windows(int fd = 1) {
        std::vector<Window> out;
        for (const std::string& l : named(fd, "BZ")) {
            const auto f = chartest::fields(l);
            if (f.size() < 5) {
                ADD_FAILURE() << "BZ line of " << f.size() << " fields: " << l;
                continue;
            }
            out.push_back({chartest::decodeInt(f[1]), chartest::decodeInt(f[2]), chartest::decodeInt(f[3]),
                           chartest::decodeInt(f[4]), f.size() > 5 ? chartest::unescape(f[5]) : ""});
        }
        return out;
    }

    Chara* talker = nullptr;
    Chara* npc = nullptr;
    std::string printed;

  private:
    FILE* file_ = nullptr;
};

}  // namespace eventtest
