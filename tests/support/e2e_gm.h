#pragma once
// What the end-to-end programs of the game-master commands share: a copy of the sample installation
// whose debugger list names one account (G) and whose setup sets a command password, a second account
// off the list (P), the chat line a player speaks where it logged in, and the replies of one command
// line, closed by a marker command the listed game master's "info 99999" answers with one line.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e_login.h"

namespace e2e {

constexpr int kGmLoginX = 141, kGmLoginY = 148;  // the login point

// One chat line ("zdr") as the client gets it: the speaking object, the text with its "P|" prefix and
// the colour.
struct GmReply {
    int obj;
    std::string text;
    int color;
    bool operator==(const GmReply& o) const { return obj == o.obj && text == o.text && color == o.color; }
};
std::ostream& operator<<(std::ostream& os, const GmReply& r);
GmReply gmReplyOf(const std::string& line);
// A reply the server sends to the game master alone: no speaker, "P|" before the text.
GmReply gmSaid(const std::string& text, int color = 0);
// Whether a line is the answer to the marker command.
bool isGmMarker(const std::string& line);

// A server test on such a copy, with both accounts.
class GmServerTest : public ServerTest {
  protected:
    using Reply = GmReply;
    static constexpr const char* kGm = "gmacct";
    static constexpr const char* kPlayer = "bob";  // off the debugger list
    static constexpr const char* kPassword = "s3cretWord";

    std::vector<std::string> accounts() const override { return {kGm, kPlayer}; }
    // The debugger list and the password; a program that changes more calls this first.
    void configure() override;

    // Speaks one chat line where the character logged in.
    static void say(Player& p, const std::string& text);
    // Opens the game master's command lines with the password and the debug switch, and waits for
    // the answer.
    static void debugOn(Player& p);
    // Enters G and P (their rows seeded with `seed` when given), takes what came to G on arrival and
    // switches G's debug on.
    void enterBoth(Player& gm, Player& player, const std::string& seed = "");
    // Speaks the lines as P, then G's marker (the server has taken P's lines once it is answered),
    // and gives the lines P got from then on.
    static std::vector<std::string> heardByPlayer(Player& gm, Player& player,
                                                  const std::vector<std::string>& lines);
    // Speaks the marker command and waits for its answer (a test failure when none comes).
    static void closeWithMarker(Player& p, size_t from, const std::string& what);
    // The chat lines that came for one command line up to the marker's answer; `from` gets where the
    // command's lines begin.
    static std::vector<GmReply> repliesTo(Player& p, const std::string& command, size_t* from = nullptr);
    // The system messages ("Zd") from position `from` on.
    static std::vector<std::string> systemMessagesFrom(const Player& p, size_t from);
};

}  // namespace e2e
