#pragma once
// What the end-to-end programs that walk and fight on the sample's town floor share: its login point
// and the training stump's area west of it, the walk lines with the walk sequence the server expects,
// a walker that keeps its own place, and the battle texts of the "LYIm" lines.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_login.h"

namespace e2e {

// The login point of the sample's town floor.
inline constexpr int kLoginX = 141, kLoginY = 148;
// The training stump's area: x 130-134, y 146-150 of the town floor.
inline constexpr int kStumpAreaEastX = 134;

// Main-script lines that pin rolls: no hit is dodged; no hit is critical.
inline constexpr const char* kNoDodge =
    "function PinDodge(battle, attacker, defender, rate) return 0 end\n"
    "NL.RegCallback('BattleDodgeRateEvent', 'PinDodge')\n";
inline constexpr const char* kNoCritical =
    "function PinCritical(attacker, defender, rate) return 0 end\n"
    "NL.RegCallback('CalcCriticalRateEvent', 'PinCritical')\n";
// Neither side is taken by surprise, so both act from the first turn.
inline constexpr const char* kNoSurprise =
    "function PinSurprise(battle, computed) return 0 end\n"
    "NL.RegCallback('BattleSurpriseEvent', 'PinSurprise')\n";

// The second field of a line ("" when it has none): the text of a battle line.
std::string payloadOf(const std::string& line);
bool startsWith(const std::string& s, const std::string& prefix);

// The walk sequence the server expects next of the player (its GmNM line), 0 when none came.
int walkSequence(Player& p);
// Walks the player from (x, y) along `route` with that sequence.
void walk(Player& p, int x, int y, const std::string& route);
// Walks the player west from the login point into the stump's area; the battle's start line ("dAgg").
std::optional<std::string> walkIntoStumpArea(Player& p);

// Logs the account in again on `port` and enters the world with its stored character, so a test can
// see what the last save kept (each step must succeed).
void enterAgain(Player& again, int port, const std::string& account);

// The text of the next battle line from position `from` on that starts with `prefix`.
std::optional<std::string> battleText(Player& p, size_t from, const std::string& prefix, int ms = kWaitMs);

// The hexadecimal fields 4-9 (level, HP, maximum HP, FP, maximum FP, state bits) of one entry's record in a
// battle character list ("C|"); none when the entry is not in the list.
std::optional<std::vector<int>> battleListRecord(const std::string& list, const std::string& entry);

// A player with its position and walk sequence, kept by the test as it walks.
struct Walker {
    Player p;
    int x = kLoginX, y = kLoginY, seq = 0;
    size_t battleAt = 0;  // where the next battle text is looked for
};
// Walks the route in steps of two, below the speed limit, keeping the walker's position.
void walk(Walker& w, const std::string& path);
// The walkers go their ways at once, each starting one pair of steps after the one before it, so that
// none of them steps onto a cell another still stands on.
void walkStaggered(const std::vector<std::pair<Walker*, std::string>>& ways);

}  // namespace e2e
