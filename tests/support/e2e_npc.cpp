// The windows, stored rows and talking steps the end-to-end programs of the sample's NPCs share.
#include "support/e2e_npc.h"

#include <gtest/gtest.h>

#include "dravo_client.h"
#include "support/test_env.h"

namespace e2e {

// Gives nullopt for a line of another name or one too short to hold the four numbers, so callers
// can use it as a filter over mixed lines.
std::optional<ShopWindow> windowOf(const std::string& line, const char* message) {
    if (nameOf(line) != message) return std::nullopt;
    const auto f = fieldsOf(line, TrailingEmpty::Keep);
    // The name and four numbers make five fields; the text is the sixth and stays empty when the
    // line has none.
    if (f.size() < 5) return std::nullopt;
    ShopWindow w;
    w.type = dravo_client::decodeInt(f[1]);
    w.buttons = dravo_client::decodeInt(f[2]);
    w.number = dravo_client::decodeInt(f[3]);
    w.obj = dravo_client::decodeInt(f[4]);
    if (f.size() > 5) w.text = f[5];
    return w;
}

// ---- stored rows -------------------------------------------------------------------------------------

std::string goldSeed(int64_t gold) {
    // The result is a piece of an SQL SET list, fit for the seed argument of come.
    return "Gold=" + std::to_string(gold);
}

void putPet(const std::string& account, int regNo, const StoredPet& pet) {
    using std::to_string;
    constexpr int kPetKind = 3, kPetItemSlots = 5;  // a pet's equipment slots
    // The name goes into the row as GBK bytes, while StoredPet gives it in the encoding
    // testenv::gbk converts from.
    const std::string name = testenv::gbk(pet.name);
    exec(
        "INSERT INTO tbl_pet (CdKey, RegistNumber, IsPoolPet, PetDataPlaceNumber, WhichType, "
        "BaseImageNumber, "
        "BaseBaseImageNumber, Lv, Hp, Vital, Str, Tough, Dex, Tribe, Injury, Slot, PetGetLv, Rare, "
        "ItemLimit, "
        "Name, OwnerCdKey, OwnerCharName) VALUES ('" +
        account + "', " + to_string(regNo) + ", 0, " + to_string(pet.slot) + ", " + to_string(kPetKind) +
        ", " + to_string(pet.image) + ", " + to_string(pet.image) + ", " + to_string(pet.level) + ", " +
        to_string(pet.hp) + ", 20, 20, 20, 20, " + to_string(pet.tribe) + ", " + to_string(pet.injury) +
        ", " + to_string(pet.techSlots) + ", " + to_string(pet.caughtAt) + ", " + to_string(pet.grade) +
        ", " + to_string(kPetItemSlots) + ", '" + name + "', '" + account + "', '" + account + "_hero')");
}

// ---- the fixture -------------------------------------------------------------------------------------

void NpcTest::come(Walker& w, const std::string& account, const std::string& seed,
                   const std::vector<StoredItem>& items, const std::vector<StoredPet>& pets) {
    // The character is created first because the seed, items and pets need its registration
    // number. They are all written before enterAgain, so that the entry finds them in the
    // database.
    const int regNo = makeStoredChar(inst->port(), account);
    // A fatal failure here only returns from come; a caller that must not go on has to check for
    // it.
    ASSERT_GE(regNo, 0);
    if (!seed.empty())
        exec("UPDATE tbl_character SET " + seed + " WHERE CdKey='" + account +
             "' AND RegistNumber=" + std::to_string(regNo));
    for (const auto& it : items) putItem(account, regNo, it);
    for (const auto& pet : pets) putPet(account, regNo, pet);
    ASSERT_NO_FATAL_FAILURE(enterAgain(w.p, inst->port(), account));
    w.x = kLoginX;
    w.y = kLoginY;
    w.seq = walkSequence(w.p);
    // Reads what still arrives just after the entry, so those lines are already collected when the
    // test takes its first step.
    w.p.pump(300);
}

void NpcTest::turn(Walker& w, int dir) {
    // The direction travels as a capital letter counted from 'A', so 2 is sent as 'C'. The
    // position is the walker's own record, which must match where the player stands.
    w.p.c.sendLine(Line("zA").i(w.x).i(w.y).s(std::string(1, static_cast<char>('A' + dir))).i(w.seq));
}

std::optional<ShopWindow> NpcTest::awaitWindow(Walker& w, size_t from, int number, int waitMs) {
    const auto line = w.p.findFrom(
        from, "BZ",
        [number](const std::string& l) {
            // Malformed window lines and windows of another number are passed over and the wait
            // goes on; a negative number accepts the first window that parses.
            const auto win = windowOf(l);
            return win && (number < 0 || win->number == number);
        },
        waitMs);
    if (!line) return std::nullopt;
    return windowOf(*line);
}

std::optional<ShopWindow> NpcTest::faceTo(Walker& w, int dir, int window) {
    // The mark is taken before turning, so a window that was already open earlier cannot pass for
    // the answer to this turn.
    const size_t from = w.p.mark(200);
    turn(w, dir);
    return awaitWindow(w, from, window, kWaitMs);
}

std::optional<ShopWindow> NpcTest::reply(Walker& w, const ShopWindow& to, int button, const std::string& text,
                                         int next, int waitMs) {
    // Marking before sending keeps the window being answered from matching again when `next` is
    // the same number or negative.
    const size_t from = w.p.mark(100);
    send(w, to, button, text);
    return awaitWindow(w, from, next, waitMs);
}

void NpcTest::send(Walker& w, const ShopWindow& to, int button, const std::string& text) {
    // The window's own number and object are sent back with the button, so `to` should be the
    // window last received. Nothing is awaited here; reply adds the wait.
    w.p.c.sendLine(Line("xD").i(w.x).i(w.y).i(to.number).i(to.obj).i(button).s(text));
}

}  // namespace e2e
