#pragma once
// What the end-to-end programs that craft and carry items share: a character made on the running
// server and given skills and bag items through the database before it enters, a technique used in the
// field with its answer, and the last item slot and status field a player was shown.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e_login.h"

namespace e2e {

// One item row of a character's stored bag (item slots of bag page 0); what it leaves out keeps the
// table's defaults. Names are UTF-8 and go in in the server's character set.
struct StoredItem {
    int slot = 0, id = 0, image = 0, type = 0, level = 1;
    int leak = 1, remain = 1, maxRemain = 1, maxDur = 0, dur = 0, otherFlg = 0, var2 = 0, weaponMaterial = -1;
    std::string firstName, trueName, memo, engraver;
};
void putItem(const std::string& account, int regNo, const StoredItem& it);
// The sample's iron armour (item 2101, body armour) in `slot` at durability `dur` of 100.
StoredItem ironArmour(int slot, int dur, int image = 24001);
// The skills (id, level) into the character's skill slots 0, 1, ... in order.
void putSkills(const std::string& account, int regNo, const std::vector<std::pair<int, int>>& skills);
// Whether the account's stored bag has an item in `slot`.
bool bagSlotTaken(const std::string& account, int slot);
// Makes the account's character "<account>_hero" on the server on `port` and leaves again; its number,
// or -1 when it was not made (a test failure).
int makeStoredChar(int port, const std::string& account);

// The fields of a JgO line, the answer to a technique used in the field: success flag, operation, text.
struct Outcome {
    int flag = -1, operation = -1;
    std::string text;
};
// Uses the technique ("sM") and waits for its answer; a short answer comes back as flag and operation
// -2 with the whole line as its text.
std::optional<Outcome> useTech(Player& p, int skillSlot, int techSlot, int target, const std::string& data,
                               int waitMs = kWaitMs);

// The last entry of item slot `slot` shown ("rU") from position `from` on; empty when none came.
std::vector<std::string> lastEntry(const Player& p, size_t from, int slot);
// The last value of a status field shown ("aPc") from position `from` on.
std::optional<int> lastStatus(const Player& p, size_t from, int bit);
// The field `bit` of the next status ("aPc") that carries it, -1 when none came.
int nextStatus(Player& p, int bit);
// Standing at (x, y), faces north, then `dir`, and picks up what lies on the cell ahead; whether the
// item came into the bag.
bool pickUpAhead(Player& p, int x, int y, int dir);
// How many NPC talk lines ("zdr") from position `from` on hold `gbkText`.
int npcTalks(const Player& p, size_t from, const std::string& gbkText);
// Whether an NPC said a line holding `gbkText` to the player from `from` on, waiting up to waitMs.
bool npcSaid(Player& p, size_t from, const std::string& gbkText, int waitMs = kWaitMs);

}  // namespace e2e
