#pragma once
// The sample's script probe on the real server, for the end-to-end programs of the script API: a test
// copy loads lua/probe.lua and adds an Event NPC "probe" whose script is "luac probe", west of the login
// point. Turning toward it opens the probe's window; each answer names a case of the probe's table,
// whose results come back as a system message "<case>: <values>". The sample's trader stands south of
// the login point.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e_login.h"

namespace e2e {

constexpr int kProbeLoginX = 141, kProbeLoginY = 148;  // the login point
constexpr int kProbeX = 140, kProbeY = 148;            // the probe NPC, west of the login point
constexpr int kProbeWindow = 1000;
constexpr int kProbeOk = 1;
constexpr int kTraderWindow = 326;  // the trader south of the login point

// A player of the test with what the probe needs: where it stands, its walk sequence, the probe's
// world object and its own character index (for the tests that ask for it).
struct Probed {
    Player p;
    int x = kProbeLoginX, y = kProbeLoginY;
    int seq = 0;
    int probeObj = -1;
    int index = -1;
};

// A server test whose copy has the probe NPC and script.
class ProbeTest : public ServerTest {
  protected:
    void configure() override;

    static std::vector<std::string> fields(const std::string& line);
    static int num(const std::string& field);

    // Turns toward the probe and waits for its window.
    void open(Probed& a);
    // Turns the player to direction `dir` (0 north, clockwise to 7) where it stands.
    void turn(Probed& a, int dir);
    // The next system message from `from` on that begins with "<name>: ", without that prefix.
    static std::optional<std::string> reported(Player& p, size_t from, const std::string& name,
                                               int waitMs = kWaitMs);
    // Answers the probe's window with `text` and returns what the case reported.
    std::string ask(Probed& a, const std::string& text);
    // Enters with the account's stored character at the login point, opens the probe's window and
    // learns the player's index.
    void come(Probed& a, const std::string& account);
    // Turns south to the trader, answers its window with `word` and takes what follows.
    void trade(Probed& a, const std::string& word);
};

}  // namespace e2e
