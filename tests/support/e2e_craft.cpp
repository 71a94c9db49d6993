// Characters with stored skills and items, field techniques and shown slots for the end-to-end programs.
#include "support/e2e_craft.h"

#include <gtest/gtest.h>

#include "dravo_client.h"
#include "support/test_env.h"

namespace e2e {

// These helpers set up a stored character and then watch what the server shows it. putItem and
// putSkills write rows straight into the database, keyed by the account and the number that
// makeStoredChar returns once its connection is closed. The remaining functions send technique and
// movement lines for a Player or search the lines it has collected. Searches that take a position
// leave Player::seen alone, while nextStatus and pickUpAhead move it on.
void putItem(const std::string& account, int regNo, const StoredItem& it) {
    using std::to_string;
    exec(
        "INSERT INTO tbl_item (CdKey, RegistNumber, IsPoolItem, ItemDataPlaceNumber, Id, BaseImageNumber, "
        "Type, Level, LeakLevel, Remain, MaxRemain, MaxDurability, Durability, OtherFlg, Var2, "
        "Material_Weapon, AbleUseField, CanPetMail, CanSell, FirstName, TrueName, Memo, RenameCdKey) "
        "VALUES ('" +
        account + "', " + to_string(regNo) + ", 0, " + to_string(it.slot) + ", " + to_string(it.id) + ", " +
        to_string(it.image) + ", " + to_string(it.type) + ", " + to_string(it.level) + ", " +
        to_string(it.leak) + ", " + to_string(it.remain) + ", " + to_string(it.maxRemain) + ", " +
        to_string(it.maxDur) + ", " + to_string(it.dur) + ", " + to_string(it.otherFlg) + ", " +
        to_string(it.var2) + ", " + to_string(it.weaponMaterial) + ", 1, 1, 1, '" +
        testenv::gbk(it.firstName) + "', '" + testenv::gbk(it.trueName) + "', '" + it.memo + "', '" +
        it.engraver + "')");
}

// Fields not named here keep the StoredItem defaults, so leak, remain and maxRemain are 1. For
// example, ironArmour(3, 40) gives an armour in slot 3 with 40 of 100 durability.
StoredItem ironArmour(int slot, int dur, int image) {
    constexpr int kIronArmour = 2101, kBodyArmour = 8;
    return {.slot = slot,
            .id = kIronArmour,
            .image = image,
            .type = kBodyArmour,
            .level = 1,
            .maxDur = 100,
            .dur = dur,
            .firstName = "铁甲",
            .trueName = "铁甲"};
}

// SkillNum counts from 0 and SeqNo from 1: the pairs {5, 2} and {7, 1} become skill 5 at SkillNum
// 0, SeqNo 1 and skill 7 at SkillNum 1, SeqNo 2. An empty list inserts nothing.
void putSkills(const std::string& account, int regNo, const std::vector<std::pair<int, int>>& skills) {
    for (size_t slot = 0; slot < skills.size(); ++slot)
        exec(
            "INSERT INTO tbl_skill (CdKey, RegistNumber, SkillNum, SkillId, SkillLevel, SkillExp, SeqNo) "
            "VALUES ('" +
            account + "', " + std::to_string(regNo) + ", " + std::to_string(slot) + ", " +
            std::to_string(skills[slot].first) + ", " + std::to_string(skills[slot].second) + ", 0, " +
            std::to_string(slot + 1) + ")");
}

bool bagSlotTaken(const std::string& account, int slot) {
    return count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='" + account +
                 "' AND IsPoolItem=0 AND ItemDataPlaceNumber=" + std::to_string(slot)) > 0;
}

int makeStoredChar(int port, const std::string& account) {
    Client c = loggedIn(port, account);
    const auto made = createChar(c, create(account + "_hero"));
    EXPECT_GT(made.size(), 2u) << account;
    // EXPECT does not end the function, and createChar gives an empty list when no answer comes,
    // so this return keeps made[1] and made[2] from being read past the end.
    if (made.size() < 3) return -1;
    EXPECT_EQ(made[1], "successful") << account;
    if (made[1] != "successful") return -1;
    c.close();
    return dravo_client::decodeInt(made[2]);
}

std::optional<Outcome> useTech(Player& p, int skillSlot, int techSlot, int target, const std::string& data,
                               int waitMs) {
    // Pumps for 100 ms first, so that a JgO answer already on its way falls before the mark and is
    // not taken for this use.
    const size_t from = p.mark(100);
    p.c.sendLine(Line("sM").i(skillSlot).i(techSlot).i(target).s(data));
    const auto line = p.findFrom(from, "JgO", {}, waitMs);
    if (!line) return std::nullopt;
    const auto f = fieldsOf(*line);
    // A full answer has four fields: name, flag, operation and text. The -2 marks a short line,
    // while no answer at all is nullopt.
    if (f.size() < 4) return Outcome{-2, -2, *line};
    return Outcome{dravo_client::decodeInt(f[1]), dravo_client::decodeInt(f[2]), f[3]};
}

std::vector<std::string> lastEntry(const Player& p, size_t from, int slot) {
    std::vector<std::string> out;
    for (size_t k = from; k < p.lines.size(); ++k) {
        if (nameOf(p.lines[k]) != "rU") continue;
        const auto entries = slotEntries(p.lines[k]);
        const auto it = entries.find(slot);
        // A later entry for the slot replaces an earlier one. Only lines already collected are
        // searched; nothing here waits.
        if (it != entries.end()) out = it->second;
    }
    return out;
}

std::optional<int> lastStatus(const Player& p, size_t from, int bit) {
    std::optional<int> out;
    for (size_t k = from; k < p.lines.size(); ++k)
        if (nameOf(p.lines[k]) == "aPc")
            if (const auto v = statusField(p.lines[k], bit)) out = v;
    return out;
}

int npcTalks(const Player& p, size_t from, const std::string& gbkText) {
    int n = 0;
    for (size_t k = from; k < p.lines.size(); ++k) {
        if (nameOf(p.lines[k]) != "zdr") continue;
        const auto f = fieldsOf(p.lines[k]);
        // Field 2 is the text. A line counts once, however often it holds the text.
        if (f.size() > 2 && f[2].find(gbkText) != std::string::npos) ++n;
    }
    return n;
}

int nextStatus(Player& p, int bit) {
    for (;;) {
        const auto line = p.next("aPc");
        if (!line) return -1;
        // A missing field becomes -1 and is passed over, as is a negative value. Each round waits
        // anew, so the whole call can take longer than one wait.
        const int value = statusField(*line, bit).value_or(-1);
        if (value >= 0) return value;
    }
}

bool pickUpAhead(Player& p, int x, int y, int dir) {
    constexpr int kNorth = 0;
    p.c.sendLine(dravo_client::Line("fIM").i(x).i(y).i(kNorth));
    p.c.sendLine(dravo_client::Line("fIM").i(x).i(y).i(dir));
    p.pump(300);
    // Moves seen to the end, so that a TFCu line collected while turning cannot count as this
    // pick-up.
    p.skipAll();
    // Repeats the direction the player already faces; this third line is the one whose answer
    // tells whether the item was picked up.
    p.c.sendLine(dravo_client::Line("fIM").i(x).i(y).i(dir));
    const bool picked = p.sawLine(p.seen, "TFCu 2 \n");
    // Takes in what follows the pick-up, so the caller's next search by seen starts after it.
    p.pump(300);
    p.skipAll();
    return picked;
}

bool npcSaid(Player& p, size_t from, const std::string& gbkText, int waitMs) {
    // findFrom has already matched the name zdr, so this checks the text alone, and only where
    // field 2 exists.
    const auto said = [&](const std::string& l) {
        const auto f = fieldsOf(l);
        return f.size() > 2 && f[2].find(gbkText) != std::string::npos;
    };
    return p.findFrom(from, "zdr", said, waitMs).has_value();
}

}  // namespace e2e
