// The probe fixture of the script API's end-to-end programs.
#include "support/e2e_probe.h"

#include <gtest/gtest.h>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/test_env.h"

namespace e2e {

namespace {
constexpr int kWest = 6, kSouth = 4;
}  // namespace

// The server copy is changed through its files here: the probe script is loaded by the main
// script, and the NPC row names probe.txt, whose block runs "luac probe". The three parts need
// each other, so a renamed probe.txt must change in the row as well.
void ProbeTest::configure() {
    addToScript("\ndofile(\"lua/probe.lua\")\n");
    const std::string npcs = inst->file("data/npc.txt");
    const std::string cell = std::to_string(kProbeX) + "\t" + std::to_string(kProbeY) + "\t";
    testenv::writeFile(npcs, testenv::readFile(npcs) + "Event\tprobe\t0\t0\t0\t1\t1\t0\t1000\t" + cell +
                                 cell + cell + cell + "0\t0\t2\t100300\t0\t1\t0\tprobe.txt\n");
    testenv::writeFile(inst->file("data/npc/probe.txt"), "# the script API probe\nblock\n    luac probe\n");
}

std::vector<std::string> ProbeTest::fields(const std::string& line) {
    // Empty fields at the end are kept, so a window line with an empty text still passes the
    // size() > 5 checks below.
    return fieldsOf(line, TrailingEmpty::Keep);
}

int ProbeTest::num(const std::string& field) {
    return dravo_client::decodeInt(field);
}

void ProbeTest::open(Probed& a) {
    const auto info = a.p.find("GmNM", [](const std::string&) { return true; });
    ASSERT_TRUE(info) << "no walk sequence";
    a.seq = num(fields(*info)[12]);
    // Lines still on their way are taken in first, so the search from `from` on cannot match a
    // window that came before this turn.
    a.p.pump(300);
    const size_t from = a.p.lines.size();
    turn(a, kWest);
    const auto bz = a.p.findFrom(from, "BZ", [](const std::string& l) {
        const auto f = fields(l);
        return f.size() > 5 && num(f[3]) == kProbeWindow;
    });
    ASSERT_TRUE(bz) << "the probe's window did not open\n" << server->output();
    // ask() sends this object number back with each answer, so open() must have succeeded before
    // it.
    a.probeObj = num(fields(*bz)[4]);
}

void ProbeTest::turn(Probed& a, int dir) {
    // The direction travels as a capital letter counted from 'A': west, 6, gives "G" and south, 4,
    // gives "E".
    a.p.c.sendLine(Line("zA").i(a.x).i(a.y).s(std::string(1, static_cast<char>('A' + dir))).i(a.seq));
}

std::optional<std::string> ProbeTest::reported(Player& p, size_t from, const std::string& name, int waitMs) {
    const std::string prefix = name + ": ";
    const auto line = p.findFrom(
        from, "Zd",
        [&](const std::string& l) {
            const auto f = fields(l);
            return f.size() > 1 && f[1].compare(0, prefix.size(), prefix) == 0;
        },
        waitMs);
    if (!line) return std::nullopt;
    return fields(*line)[1].substr(prefix.size());
}

std::string ProbeTest::ask(Probed& a, const std::string& text) {
    // The position is taken before sending, so the answer is found however soon it comes.
    const size_t from = a.p.lines.size();
    a.p.c.sendLine(Line("xD").i(a.x).i(a.y).i(kProbeWindow).i(a.probeObj).i(kProbeOk).s(text));
    // A case reports under its first word: "item 5" waits for "item: ", and a text without a blank
    // is used whole.
    const auto r = reported(a.p, from, text.substr(0, text.find(' ')));
    EXPECT_TRUE(r) << "no answer to \"" << text << "\"";
    return r.value_or("<no answer>");
}

void ProbeTest::come(Probed& a, const std::string& account) {
    ASSERT_NO_FATAL_FAILURE(enterAgain(a.p, inst->port(), account));
    // The position is set before open(), because the turn it sends carries x and y.
    a.x = kProbeLoginX;
    a.y = kProbeLoginY;
    ASSERT_NO_FATAL_FAILURE(open(a));
    a.index = leadingInt(ask(a, "me"));
}

void ProbeTest::trade(Probed& a, const std::string& word) {
    a.p.pump(200);
    const size_t from = a.p.lines.size();
    turn(a, kSouth);
    const auto bz = a.p.findFrom(from, "BZ", [](const std::string& l) {
        const auto f = fields(l);
        return f.size() > 5 && num(f[3]) == kTraderWindow;
    });
    ASSERT_TRUE(bz) << "the trader's window did not open";
    const int obj = num(fields(*bz)[4]);
    a.p.c.sendLine(Line("xD").i(a.x).i(a.y).i(kTraderWindow).i(obj).i(kProbeOk).s(word));
    // No particular reply is awaited; the lines that come within this time stay in a.p.lines for
    // the caller.
    a.p.pump(500);
}

}  // namespace e2e
