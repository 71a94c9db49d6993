// The sample's shops and services for the end-to-end programs: their places, their windows and the
// stored rows of a shopper.
#include "support/e2e_shops.h"

#include <gtest/gtest.h>

#include "dravo_client.h"
#include "support/test_env.h"

namespace e2e {

const ShopSpot kShopSpots[15] = {
    {Shop::Bankman, "Bankman", "银行职员", 148, kShopNorthY, kFaceNorth},
    {Shop::Itemshop, "Itemshop", "杂货商人", 149, kShopNorthY, kFaceNorth},
    {Shop::Boltac, "Boltac", "旅行商人", 150, kShopNorthY, kFaceNorth},
    {Shop::Itemshop2, "Itemshop2", "道具商人", 151, kShopNorthY, kFaceNorth},
    {Shop::Itemshop3, "Itemshop3", "限量商人", 152, kShopNorthY, kFaceNorth},
    {Shop::Healer, "Healer", "治疗师", 153, kShopNorthY, kFaceNorth},
    {Shop::Windowhealer, "Windowhealer", "护士", 154, kShopNorthY, kFaceNorth},
    {Shop::Windowhealer2, "Windowhealer2", "见习护士", 155, kShopNorthY, kFaceNorth},
    {Shop::Injurydoctor, "Injurydoctor", "医生", 149, kShopSouthY, kFaceSouth},
    {Shop::Petshop, "Petshop", "宠物商人", 150, kShopSouthY, kFaceSouth},
    {Shop::Techshop, "Techshop", "技能导师", 151, kShopSouthY, kFaceSouth},
    {Shop::TechshopEX, "TechshopEX", "部族导师", 152, kShopSouthY, kFaceSouth},
    {Shop::Judgeman, "Judgeman", "鉴定师", 153, kShopSouthY, kFaceSouth},
    {Shop::Repairman, "Repairman", "修理工", 154, kShopSouthY, kFaceSouth},
    {Shop::Dust, "Dust", "垃圾桶", 155, kShopSouthY, kFaceSouth},
};

const ShopSpot& shopSpot(Shop s) {
    return kShopSpots[static_cast<int>(s)];
}

std::optional<ShopWindow> windowOf(const std::string& line) {
    if (nameOf(line) != "BZ") return std::nullopt;
    const auto f = fieldsOf(line, TrailingEmpty::Keep);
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
    return "Gold=" + std::to_string(gold);
}

std::string injurySeed(int injury, int level) {
    return "Injury=" + std::to_string(injury) + ", Lv=" + std::to_string(level);
}

StoredItem wornSword(int slot, int dur, int maxDur) {
    return {.slot = slot,
            .id = kShortSword,
            .image = 24010,
            .type = 0,
            .level = 1,
            .maxDur = maxDur,
            .dur = dur,
            .firstName = "短剑",
            .trueName = "短剑"};
}

StoredItem potions(int slot, int count) {
    constexpr int kRecovery = 43;
    return {.slot = slot,
            .id = kPotion,
            .image = 24012,
            .type = kRecovery,
            .level = 1,
            .remain = count,
            .maxRemain = 20,
            .firstName = "药水",
            .trueName = "生命药水"};
}

StoredItem oddStone(int slot) {
    return {.slot = slot,
            .id = kOddStone,
            .image = 24030,
            .type = 30,
            .level = 2,
            .leak = 0,
            .firstName = "奇怪的石头",
            .trueName = "月光石"};
}

void putPet(const std::string& account, int regNo, const StoredPet& pet) {
    using std::to_string;
    constexpr int kPetKind = 3, kPetItemSlots = 5;  // a pet's equipment slots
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

StoredPet petOf30(int slot) {
    return {.slot = slot, .level = 30};
}

StoredPet petOf29(int slot) {
    return {.slot = slot, .level = 29, .name = "小哥布林"};
}

// ---- the fixture -------------------------------------------------------------------------------------

void ShopTest::come(Walker& w, const std::string& account, const std::string& seed,
                    const std::vector<StoredItem>& items, const std::vector<StoredPet>& pets) {
    const int regNo = makeStoredChar(inst->port(), account);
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
    w.p.pump(300);
}

void ShopTest::walkTo(Walker& w, Shop s) {
    const ShopSpot& spot = shopSpot(s);
    std::string path;
    if (w.y != kShopAisleY) {
        // East along the street past the elder's column, then north into the aisle west of the rows.
        constexpr int kAisleEntryX = 147;
        path += std::string(static_cast<size_t>(kAisleEntryX - w.x), 'c');
        path += std::string(static_cast<size_t>(w.y - kShopAisleY), 'a');
        path += std::string(static_cast<size_t>(spot.x - kAisleEntryX), 'c');
    } else if (spot.x > w.x) {
        path = std::string(static_cast<size_t>(spot.x - w.x), 'c');
    } else {
        path = std::string(static_cast<size_t>(w.x - spot.x), 'g');
    }
    walk(w, path);
    EXPECT_EQ(w.x, spot.x);
    EXPECT_EQ(w.y, kShopAisleY);
}

void ShopTest::turn(Walker& w, int dir) {
    w.p.c.sendLine(Line("zA").i(w.x).i(w.y).s(std::string(1, static_cast<char>('A' + dir))).i(w.seq));
}

namespace {
std::optional<ShopWindow> awaitWindow(Walker& w, size_t from, int number, int waitMs) {
    const auto line = w.p.findFrom(
        from, "BZ",
        [number](const std::string& l) {
            const auto win = windowOf(l);
            return win && (number < 0 || win->number == number);
        },
        waitMs);
    if (!line) return std::nullopt;
    return windowOf(*line);
}
}  // namespace

std::optional<ShopWindow> ShopTest::face(Walker& w, Shop s, int window) {
    const size_t from = w.p.mark(200);
    turn(w, shopSpot(s).dir);
    return awaitWindow(w, from, window, kWaitMs);
}

std::optional<ShopWindow> ShopTest::reply(Walker& w, const ShopWindow& to, int button,
                                          const std::string& text, int next, int waitMs) {
    const size_t from = w.p.mark(100);
    send(w, to, button, text);
    return awaitWindow(w, from, next, waitMs);
}

void ShopTest::send(Walker& w, const ShopWindow& to, int button, const std::string& text) {
    w.p.c.sendLine(Line("xD").i(w.x).i(w.y).i(to.number).i(to.obj).i(button).s(text));
}

}  // namespace e2e
