// The shared fixture of the game-master command end-to-end programs.

#include "support/e2e_gm.h"

#include <fstream>

#include "core/translate.h"

namespace e2e {

namespace {

// Sends game-master commands as chat lines and gathers their replies. Since a command may answer
// with several lines or none, repliesTo follows it with a marker command whose known text shows
// that the replies are over. configure writes the debugger list and password before the server
// starts, and enterBoth switches debug on before markers are used. Positions in Player::lines
// separate one command's lines from those before.
constexpr int kMarkerMsg = 582;  // the answer of "info 99999": no such index

}  // namespace

std::ostream& operator<<(std::ostream& os, const GmReply& r) {
    return os << "{" << r.obj << ", \"" << r.text << "\", " << r.color << "}";
}

GmReply gmReplyOf(const std::string& line) {
    const auto f = fieldsOf(line, TrailingEmpty::Drop);
    // Needs name, object, text and colour. A short line comes back as a reply holding the line
    // itself, so a failed comparison shows what arrived.
    if (f.size() < 4) return {0, "<short line " + line + ">", -1};
    return {dravo_client::decodeInt(f[1]), f[2], dravo_client::decodeInt(f[3])};
}

GmReply gmSaid(const std::string& text, int color) {
    return {-1, "P|" + text, color};
}

bool isGmMarker(const std::string& line) {
    // Compares the text alone; the speaking object and the colour are not looked at.
    return nameOf(line) == "zdr" && gmReplyOf(line).text == "P|" + std::string(TRANSLATE_getText(kMarkerMsg));
}

void GmServerTest::configure() {
    std::ofstream(inst->file("data/debugger.txt"), std::ios::binary) << kGm << "\n";
    inst->setKey("setup.cf", "chatmagicpasswd", kPassword);
}

void GmServerTest::say(Player& p, const std::string& text) {
    p.c.sendLine(Line("uSr").i(kGmLoginX).i(kGmLoginY).s("P|" + text).i(0).i(1).i(0));
}

void GmServerTest::debugOn(Player& p) {
    // Taken before the command is sent, so the answer cannot fall in front of it.
    const size_t from = p.lines.size();
    say(p, std::string("[") + kPassword + " debug on]");
    ASSERT_TRUE(p.findFrom(from, "zdr")) << "no answer to debug on";
}

void GmServerTest::enterBoth(Player& gm, Player& player, const std::string& seed) {
    ASSERT_NO_FATAL_FAILURE(enter(gm, kGm, seed));
    ASSERT_NO_FATAL_FAILURE(enter(player, kPlayer, seed));
    // Collects the arrival lines for half a second and passes over them before debug is switched
    // on.
    gm.pump(500);
    gm.skipAll();
    ASSERT_NO_FATAL_FAILURE(debugOn(gm));
}

std::vector<std::string> GmServerTest::heardByPlayer(Player& gm, Player& player,
                                                     const std::vector<std::string>& lines) {
    const size_t from = player.mark();
    for (const std::string& line : lines) say(player, line);
    closeWithMarker(gm, gm.lines.size(), "the player's lines");
    // The marker's answer comes on the game master's connection, so the player's own lines still
    // have to be read here.
    player.pump(500);
    return std::vector<std::string>(player.lines.begin() + static_cast<std::ptrdiff_t>(from),
                                    player.lines.end());
}

void GmServerTest::closeWithMarker(Player& p, size_t from, const std::string& what) {
    say(p, "[info 99999]");
    EXPECT_TRUE(p.findFrom(from, "zdr", isGmMarker)) << "no answer to the marker after " << what;
}

std::vector<GmReply> GmServerTest::repliesTo(Player& p, const std::string& command, size_t* from) {
    const size_t start = p.lines.size();
    if (from) *from = start;
    say(p, command);
    closeWithMarker(p, start, command);
    std::vector<GmReply> out;
    for (size_t i = start; i < p.lines.size(); ++i) {
        if (nameOf(p.lines[i]) != "zdr") continue;
        // Replies end at the marker; zdr lines behind it do not belong to the command, and lines
        // of other names were skipped above.
        if (isGmMarker(p.lines[i])) break;
        out.push_back(gmReplyOf(p.lines[i]));
    }
    return out;
}

std::vector<std::string> GmServerTest::systemMessagesFrom(const Player& p, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < p.lines.size(); ++i)
        if (nameOf(p.lines[i]) == "Zd") out.push_back(fieldsOf(p.lines[i])[1]);
    return out;
}

}  // namespace e2e
