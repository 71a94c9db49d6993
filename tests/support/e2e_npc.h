#pragma once
// What the end-to-end programs that talk to the sample's NPCs share: the window a player gets, the stored
// rows a visitor starts with (gold, pets), and a server test with two visitors who come into the world,
// turn to an NPC and answer its windows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"

namespace e2e {

inline constexpr int kFaceNorth = 0, kFaceEast = 2, kFaceSouth = 4, kFaceWest = 6;

// ---- windows -----------------------------------------------------------------------------------------

// The fields of a window line ("BZ"): window type, buttons, window number, NPC object, text.
struct ShopWindow {
    int type = -1, buttons = -1, number = -1, obj = -1;
    std::string text;
};
// The window of a BZ line (or of a line of another window message with the same fields, such as
// "DyAG"); none when the line is not one.
std::optional<ShopWindow> windowOf(const std::string& line, const char* message = "BZ");

// ---- stored rows -------------------------------------------------------------------------------------

// A seed (an SQL SET list of the character row) for NpcTest::come.
std::string goldSeed(int64_t gold);

// One carried pet row; what it leaves out keeps the table's defaults.
struct StoredPet {
    int slot = 0, level = 30, caughtAt = 1, techSlots = 2, grade = 0, tribe = 0, injury = 0;
    int image = 100300, hp = 100;
    std::string name = "小史莱姆";
};
void putPet(const std::string& account, int regNo, const StoredPet& pet);

// ---- the fixture -------------------------------------------------------------------------------------

// A server test on the sample with two visitors' accounts, "alice" and "bob".
class NpcTest : public ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    // Makes the account's character, sets `seed` on its row, gives it `items` and `pets` through the
    // database and enters the world with it at the login point.
    void come(Walker& w, const std::string& account, const std::string& seed = "",
              const std::vector<StoredItem>& items = {}, const std::vector<StoredPet>& pets = {});
    // Turns the walker to direction `dir` where it stands.
    static void turn(Walker& w, int dir);
    // Turns the walker to direction `dir` and waits for a window of number `window` (any when -1).
    std::optional<ShopWindow> faceTo(Walker& w, int dir, int window = -1);
    // Answers `to` with the button and text and waits for a window of number `next` (any when -1);
    // none when no such window came within waitMs.
    std::optional<ShopWindow> reply(Walker& w, const ShopWindow& to, int button, const std::string& text,
                                    int next = -1, int waitMs = kWaitMs);
    // The same without waiting for anything: for replies that must change nothing.
    static void send(Walker& w, const ShopWindow& to, int button, const std::string& text);
    // Waits for a window of number `number` (any when -1) among the lines from `from` on.
    static std::optional<ShopWindow> awaitWindow(Walker& w, size_t from, int number, int waitMs = kWaitMs);
};

}  // namespace e2e
