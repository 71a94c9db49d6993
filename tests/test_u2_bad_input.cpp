// Bad input against pet equipment, merging, the morph tables and the field commands: "Cpa" lines with
// unreadable, negative or huge numbers, merge texts with too many fields, slots off the page and one slot
// named twice, broken morph files, and field words without an operator or a value. Each case checks the
// answer the player or the console gets and that no item, force point or gold moved; seeded random
// drivers push many more such inputs through the morph readers and the field-command parser, and one
// case sends garbage "Cpa" lines to the real server.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_morph.h"
#include "char/char_recalc.h"
#include "core/game_rules.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "dravo_client.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_event.h"
#include "skill/pet_equip.h"
#include "skill/tech_merge.h"
#include "support/e2e_login.h"
#include "support/queued_random.h"
#include "support/test_env.h"
#include "test_npc_event_items_fixture.h"
#include "test_recipe_fixture.h"

namespace {

constexpr int kFd = 1;
constexpr int kMsgBagFull = 509;      // "道具栏已满。"
constexpr int kMsgCannotEquip = 516;  // "无法装备此物品。"

// Numbers in a client line are written in the protocol's own digits. This gives tests the form of
// values such as INT_MAX; a negative one can also be made by putting "-" in front.
std::string b62(int v) {
    char out[16];
    kwelproto_encodeIntTo(v, out);
    return out;
}

// ---- "Cpa" through the message dispatcher ---------------------------------------------------------

class CpaBadInput : public worldtest::ItemFixture {
  protected:
    // The item type of the armour, which is also its key in PetEquipPlaceMap.
    static constexpr int kArmour = 58;
    void SetUp() override {
        worldtest::ItemFixture::SetUp();
        // No file exists at this path, so the compiled-in texts are in force and told() can
        // compare against them.
        TRANSLATE_load("/nonexistent/msg.yml");
        // The map is global and the fixture replaces its content, so the old content is kept here
        // for TearDown.
        saved = PetEquipPlaceMap;
        PetEquipPlaceMap.clear();
        // The value is a bit mask of pet slots. Only bit 2 is set, so the armour fits pet slot 2
        // and is refused for slot 0.
        PetEquipPlaceMap[kArmour] = 1 << 2;
        c = bagPlayer(kFd, "hero", 10, 10);
        c->data[CHAR_GOLD] = 777;
        pet = worldtest::newChara(1, CHAR_TYPEPET);
        pet->data[CHAR_USE] = 1;
        pet->data[CHAR_LV] = 1;
        pet->data[CHAR_PET_MAXWEIGHT] = 2000;
        // As the first pet it becomes owner 1 in a "Cpa" line, while the player is owner 0. "Cpa 0
        // 8 1 2" thus moves the item in the player's slot 8 to the pet's slot 2.
        ASSERT_GE(CHAR_addPet(c, pet), 0);
        armour = worldtest::makeItem(300, kArmour);
        // The pet's weight must later be 10 while it wears the armour and 0 otherwise.
        ITEM_setInt(armour, ITEMSET_WEIGHT, 10);
        // The link between item and holder has two sides, the index in the slot and the item's
        // character pointer. Both must be set for the armour to start out consistent.
        CHAR_setItemIndex(__FILE__, __LINE__, c, 8, armour);
        ITEM_setCharPointer(armour, c);
        // Messages sent while setting up would otherwise be counted as answers to the first line.
        clearSent();
    }
    void TearDown() override {
        PetEquipPlaceMap = saved;
        worldtest::ItemFixture::TearDown();
    }
    // One client line through the dispatcher; the console output.
    static std::string send(const std::string& line) {
        // The dispatcher takes a writable buffer, so it is given a copy and the case's own line
        // stays intact for failure messages.
        std::string buf = line;
        return maptest::captured([&] { kwelproto_dispatchMessage(kFd, buf.data()); });
    }
    int at(Chara* ch, int slot) const { return ch->data[CHAR_ITEMINDEX + slot]; }
    bool told(int id) const {
        for (const std::string& m : messages(kFd))
            if (m == text(id)) return true;
        return false;
    }
    // Where every item and coin stands: the bag, the pet's slots, its weight and the gold.
    std::vector<int> state() const {
        std::vector<int> out;
        for (int s = 0; s < CHAR_usableItemSlots(c); ++s) out.push_back(at(c, s));
        for (int s = 0; s < PETEQUIP_SLOTS; ++s) out.push_back(at(pet, s));
        out.push_back(pet->data[CHAR_PET_WEIGHT]);
        out.push_back(c->data[CHAR_GOLD]);
        return out;
    }

    std::unordered_map<int, int> saved;
    Chara* c = nullptr;
    Chara* pet = nullptr;
    int armour = -1;
};

// Each line names source owner, source slot, target owner and target slot. The cases separate two
// kinds of refusal: those that close the connection, such as an owner without a pet, and those
// that leave it open and only print or tell something.
TEST_F(CpaBadInput, UnreadableNegativeAndHugeNumbersMoveNothing) {
    struct Case {
        std::string line;
        bool closes;
        int message;          // 0: the player is told nothing
        const char* console;  // a text the console shows, "" none asked
    } cases[] = {
        // Unreadable numbers read as 0: owner 0 slot 0 on both sides is a move onto itself.
        {"Cpa", false, 0, ""},
        {"Cpa ! ? ~ ^", false, 0, ""},
        {"Cpa 0 8 1 ~", false, kMsgCannotEquip, ""},  // pet slot 0, which armour may not use
        {"Cpa 0 8 1", false, kMsgCannotEquip, ""},
        {"Cpa 0 8 ~ 2", false, 0, "invalid target slot: 1 0:2"},  // an equipment slot of the player
        {"Cpa 0 ~ 1 2", false, 0, "invalid source slot: 1 0:0"},
        // Negative numbers.
        {"Cpa 0 -1 1 2", true, 0, "invalid from slot: -1"},
        {"Cpa 0 8 1 -1", true, 0, "invalid to slot: -1"},
        {"Cpa -1 8 1 2", true, 0, "invalid ch: 1"},
        {"Cpa 0 8 -1 2", true, 0, "invalid ch: 1"},
        {"Cpa 0 8 1 -" + b62(INT_MAX), true, 0, "invalid to slot"},
        // Huge numbers, and digits that run past 32 bits.
        {"Cpa 0 " + b62(INT_MAX) + " 1 2", false, 0, "invalid source slot"},
        {"Cpa 0 8 1 " + b62(INT_MAX), false, 0, "invalid target slot"},
        {"Cpa 0 8 1 " + b62(INT_MIN), true, 0, "invalid to slot"},
        {"Cpa " + b62(INT_MAX) + " 8 1 2", true, 0, "invalid ch"},
        {"Cpa 0 8 " + b62(INT_MIN) + " 2", true, 0, "invalid ch"},
        // Owners without a pet, slots past the pet's five.
        {"Cpa 0 8 7 2", true, 0, "invalid ch"},
        {"Cpa 2 0 0 8", true, 0, "invalid ch"},
        {"Cpa 0 8 1 5", false, 0, "invalid target slot: 1 1:5"},
        {"Cpa 0 9 1 2", false, 0, "invalid itemIndex: -1"},
        {"Cpa 0 3 1 2", false, 0, "invalid source slot: 1 0:3"},
    };
    // One snapshot serves all cases, since none may move anything; a change made by one case would
    // also fail the cases after it.
    const std::vector<int> before = state();
    for (const Case& k : cases) {
        // The flag stays set once a case has closed the connection, so it is cleared before each
        // line.
        ConnectTable[kFd].closed = 0;
        clearSent();
        const std::string out = send(k.line);
        EXPECT_EQ(ConnectTable[kFd].closed != 0, k.closes) << k.line;
        EXPECT_EQ(state(), before) << k.line;
        if (k.message != 0)
            EXPECT_TRUE(told(k.message)) << k.line;
        else
            EXPECT_TRUE(messages(kFd).empty()) << k.line;
        // An empty console text is found at position 0 of any output, so cases with "" ask nothing
        // here.
        EXPECT_NE(out.find(k.console), std::string::npos) << k.line << "\n" << out;
        EXPECT_TRUE(named(kFd, "IsSy").empty()) << k.line;
    }
    // The same connection still moves the armour on when asked properly.
    ConnectTable[kFd].closed = 0;
    // This move shows that the refusals above came from the bad numbers and not from a pet or an
    // armour that could not be moved at all.
    send("Cpa 0 8 1 2");
    EXPECT_EQ(at(pet, 2), armour);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 10);
    EXPECT_EQ(static_cast<int>(ConnectTable[kFd].closed), 0);
}

TEST_F(CpaBadInput, TakingOffTowardsANegativeSlotUsesAFreeSlotOrTellsTheBagIsFull) {
    send("Cpa 0 8 1 2");
    ASSERT_EQ(at(pet, 2), armour);
    // Every usable bag slot gets a stone, including slot 8, which the armour has just left.
    // Without a free slot the armour cannot come off the pet.
    for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(c); ++s) {
        const int stone = worldtest::makeItem(999, 1);
        CHAR_setItemIndex(__FILE__, __LINE__, c, s, stone);
        ITEM_setCharPointer(stone, c);
    }
    clearSent();
    const std::vector<int> before = state();
    // A negative target slot is no reason to close the connection when the target is the player:
    // it asks for a free slot. With the pet as target the same number closes it, as the cases
    // above show.
    for (const std::string& line : {std::string("Cpa 1 2 0 -1"), "Cpa 1 2 0 -" + b62(INT_MAX)}) {
        clearSent();
        send(line);
        EXPECT_EQ(static_cast<int>(ConnectTable[kFd].closed), 0) << line;
        EXPECT_EQ(state(), before) << line;
        EXPECT_TRUE(told(kMsgBagFull)) << line;
    }
    // With one slot free the armour goes there.
    const int freed = at(c, 12);
    // The slot is cleared before the item is released, so the bag does not keep the index of an
    // item that is gone. The index was read beforehand, because the slot now holds -1.
    CHAR_setItemIndex(__FILE__, __LINE__, c, 12, -1);
    ITEM_releaseItemIndex(__FILE__, __LINE__, freed);
    send("Cpa 1 2 0 -1");
    EXPECT_EQ(at(c, 12), armour);
    EXPECT_EQ(at(pet, 2), -1);
    EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 0);
    // Taking the armour off must undo all that wearing it changed: the pet's slot, the pet's
    // weight and the item's owner.
    EXPECT_EQ(ITEM_getCharPointer(armour), c);
}

// Random "Cpa" lines from numbers good and bad: the armour is always in exactly one place, the pet's
// weight is what it wears, and the gold stays.
TEST_F(CpaBadInput, ASeededRunOfRandomLines) {
    // The seed is fixed and numbers are drawn with a plain remainder, so a failing run repeats
    // itself. The sequence of std::mt19937 is set by the standard, while that of the library's
    // distributions is not.
    std::mt19937 draw(10144);
    // The last token is split into two literals because a 2 directly after \x17 would be read as
    // another digit of the escape.
    const std::string tokens[] = {"0",
                                  "1",
                                  "2",
                                  "3",
                                  "8",
                                  "9",
                                  "-1",
                                  "5",
                                  "~",
                                  "",
                                  "zzzzzzzzzzzz",
                                  b62(INT_MAX),
                                  b62(INT_MIN),
                                  "-" + b62(INT_MAX),
                                  "\x17",
                                  "1\x17"
                                  "2"};
    int closed = 0, worn = 0;
    for (int n = 0; n < 2000; ++n) {
        // The good move for where the armour is, each number spoiled one time in three, sometimes cut
        // short or followed by more.
        const bool onPetNow = at(pet, 2) == armour;
        // The search has no upper bound. It ends because the checks of the previous round proved
        // that the armour is either on the pet's slot 2 or in a bag slot.
        int bagSlot = CHAR_ITEMSLOT_BAG;
        while (!onPetNow && at(c, bagSlot) != armour) ++bagSlot;
        // With the armour in slot 8 this is 0 8 1 2, which puts it on; with the armour on the pet
        // it is 1 2 0 9, which takes it off. The run can therefore go back and forth.
        const std::string good[] = {onPetNow ? "1" : "0", onPetNow ? "2" : std::to_string(bagSlot),
                                    onPetNow ? "0" : "1", onPetNow ? "9" : "2"};
        std::string line = "Cpa";
        // Zero to six numbers follow. Fewer than four cut the line short, and the fifth and sixth
        // are taken from the tokens, as there is no good number for them.
        const int count = static_cast<int>(draw() % 7);
        for (int i = 0; i < count; ++i)
            line += " " + (i < 4 && draw() % 3 != 0 ? good[i] : tokens[draw() % std::size(tokens)]);
        ConnectTable[kFd].closed = 0;
        send(line);
        closed += ConnectTable[kFd].closed != 0;
        // Pet slots are entered as 100 plus the slot, so one list covers both holders and 102
        // stands for the pet's slot 2.
        std::vector<int> places;
        for (int s = 0; s < CHAR_usableItemSlots(c); ++s)
            if (at(c, s) == armour) places.push_back(s);
        for (int s = 0; s < PETEQUIP_SLOTS; ++s)
            if (at(pet, s) == armour) places.push_back(100 + s);
        // An empty list would mean that the armour was lost, and two entries that it was doubled.
        ASSERT_EQ(places.size(), 1u) << line;
        const bool onPet = places[0] >= 100;
        worn += onPet;
        ASSERT_EQ(pet->data[CHAR_PET_WEIGHT], onPet ? 10 : 0) << line;
        ASSERT_EQ(ITEM_getCharPointer(armour), onPet ? pet : c) << line;
        ASSERT_EQ(c->data[CHAR_GOLD], 777) << line;
        if (onPet)
            ASSERT_EQ(places[0], 102) << line;
        else
            ASSERT_GE(places[0], CHAR_ITEMSLOT_BAG) << line;
    }
    // The totals make sure that the run reached both outcomes; with neither closed connections nor
    // a worn armour the checks above would prove little.
    EXPECT_GT(closed, 100);
    EXPECT_GT(worn, 0);
}

// ---- merge texts ----------------------------------------------------------------------------------

class MergeBadInput : public recipetest::RecipeFixture {
  protected:
    static constexpr int kTwoWood = 10;  // a sword from 2 wood
    static constexpr int kTwin = 11;     // a sword from 2 wood and 2 more wood
    static constexpr int kWoodType = 30;
    static constexpr int kGemType = 38;
    static constexpr int kFullForce = 20;
    void SetUp() override {
        RecipeFixture::SetUp();
        using recipetest::kSmithing;
        using recipetest::kSword;
        using recipetest::kWood;
        setTemplateLevel(kSword, 1);
        const std::string wood = std::to_string(kWood), sword = std::to_string(kSword),
                          skill = std::to_string(kSmithing);
        // After product, skill and the value 5, a line has five places for materials and then five
        // for their amounts. "Twin" names wood in the first two places with 2 each, so it needs 4
        // units in all.
        readRecipes(recipetest::recipeLine("Sword", {std::to_string(kTwoWood), sword, skill, "5", wood, "",
                                                     "", "", "", "2", "", "", "", ""}) +
                    recipetest::recipeLine("Twin", {std::to_string(kTwin), sword, skill, "5", wood, wood, "",
                                                    "", "", "2", "2", "", "", ""}));
        TRANSLATE_load("/nonexistent/msg.yml");
        GameRules.anitcheatingflg = 0;
        GameRules.maxfame = 1000000;
        c = crafter(kFd, "smith", 1);
        for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) c->data[s] = 5000;
        CHAR_updateParameters(c);
        // The tests refill the force to this value and compare against it, so the setup stops here
        // if the character's derived maximum is another one.
        ASSERT_EQ(c->data[CHAR_MAXFP], kFullForce);
        c->data[CHAR_POWER] = c->data[CHAR_DEX] = c->data[CHAR_INTELLIGENCE] = 60;
        c->data[CHAR_GOLD] = 555;
        CHAR_setRecipe(c, kTwoWood);
        CHAR_setRecipe(c, kTwin);
        // A sample sword is made just to read how many units a new one holds, then released. The
        // expected bags below use that number instead of a fixed one.
        const int sample = ITEM_makeItem(kSword);
        ASSERT_GT(sample, 0);
        productUnits = ITEM_getInt(sample, ITEMSET_REMAIN);
        ITEM_releaseItemIndex(__FILE__, __LINE__, sample);
    }
    int at(int slot) const { return c->data[CHAR_ITEMINDEX + slot]; }
    // An empty slot counts as 0 units, so callers need not check the slot first.
    int remain(int slot) const { return at(slot) < 0 ? 0 : ITEM_getInt(at(slot), ITEMSET_REMAIN); }
    // The slot must be empty beforehand, because its old index is overwritten without releasing
    // that item. The tests call emptyBag() first.
    void place(int slot, int id, int type, int remain) {
        const int i = worldtest::makeItem(id, type, remain, 10);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, i);
        ITEM_setCharPointer(i, c);
    }
    void emptyBag() {
        // The loop begins after the equipment slots, so worn items stay where they are.
        for (int s = CHAR_EQUIPPLACENUM; s < CHAR_itemSlotNum(); ++s)
            if (at(s) >= 0) CHAR_unsetItem(__FILE__, __LINE__, c, s);
    }
    // One merge with the judging roll of a product queued when one is made: whether it was made.
    bool merge(const std::string& data, bool expectMade) {
        QueuedRandom rnd;
        // The roll is queued only for a merge expected to get as far as judging a product; a
        // refused one is expected to end before that.
        if (expectMade) rnd.push(1);
        maptest::captured([&] { TECH_MergeItem(c, 0, 0, 0, -1, data.c_str()); });
        const auto replies = named(kFd, "JgO");
        // Exactly one "JgO" reply must have been sent since the last clearSent(), so callers clear
        // before each merge. Any other number fails the test and counts as not made.
        if (replies.size() != 1) {
            ADD_FAILURE() << data << ": " << replies.size() << " replies";
            return false;
        }
        // The second field of the reply is 1 when something was made.
        return chartest::decodeInt(chartest::fields(replies[0]).at(1)) == 1;
    }
    // The bag as (slot, item id, units) of every filled slot.
    std::vector<std::vector<int>> bag() const {
        std::vector<std::vector<int>> out;
        for (int s = CHAR_EQUIPPLACENUM; s < CHAR_itemSlotNum(); ++s)
            if (at(s) >= 0) out.push_back({s, ITEM_getInt(at(s), ITEMSET_ID), remain(s)});
        return out;
    }
    Chara* c = nullptr;
    int productUnits = 0;  // the units a new product holds
};

// The text is a recipe followed by slots, and seven fields are read in all. In the first case the
// slots 3 are skipped and do not count as materials, so slot 8 in the seventh field still supplies
// the wood. With stacks in slots 9 to 13 the five materials are used up and slot 8, though read,
// is not taken. Those five single units do not add up to the 2 needed.
TEST_F(MergeBadInput, FieldsPastTheSeventhAndMaterialsPastTheFifthAreNotRead) {
    using recipetest::kWood;
    const std::string two = std::to_string(kTwoWood);
    struct Case {
        const char* what;
        std::string data;
        std::vector<std::vector<int>> stacks;  // slot, units of wood
        bool made;
    } cases[] = {
        {"the seventh field is read", two + "|3|3|3|3|3|8", {{8, 2}}, true},
        {"an eighth field is not", two + "|3|3|3|3|3|3|8", {{8, 2}}, false},
        {"far more fields", two + "|3|3|3|3|3|3|8|8|8|8|8|8|8|8", {{8, 2}}, false},
        {"a sixth material is not taken",
         two + "|9|10|11|12|13|8",
         {{8, 2}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}},
         false},
        {"empty fields are slot 0, skipped", two + "||||||8", {{8, 2}}, true},
        {"garbage fields are slot 0, skipped", two + "|x|-|+|\x01|?|8", {{8, 2}}, true},
    };
    for (const Case& k : cases) {
        emptyBag();
        clearSent();
        for (const auto& s : k.stacks) place(s[0], kWood, kWoodType, s[1]);
        // A failed case leaves the force at 0, so it is refilled for the next one.
        c->data[CHAR_FP] = kFullForce;
        const auto before = bag();
        EXPECT_EQ(merge(k.data, k.made), k.made) << k.what;
        EXPECT_EQ(c->data[CHAR_GOLD], 555) << k.what;
        // The unchanged bag and the spent force below are expected of refused merges only.
        if (k.made) continue;
        EXPECT_EQ(bag(), before) << k.what;
        EXPECT_EQ(c->data[CHAR_FP], 0) << k.what << ": a short material still costs the work";
    }
}

// A recipe field that names no recipe the crafter holds costs nothing: the reply tells nothing was made.
TEST_F(MergeBadInput, AnUnreadableRecipeFieldSpendsNothing) {
    using recipetest::kWood;
    // The wood in slot 8 is enough for recipe 10, so the recipe field alone decides. "-10" is not
    // taken as 10, while "10x" is.
    for (const std::string data : {"x|8", "|8", "99999999999999999999|8", "-10|8", "10x|8", " |8"}) {
        emptyBag();
        clearSent();
        place(8, kWood, kWoodType, 2);
        c->data[CHAR_FP] = kFullForce;
        const auto before = bag();
        const bool made = merge(data, data == "10x|8");
        EXPECT_EQ(made, data == "10x|8") << data;  // read as the number it starts with
        EXPECT_EQ(c->data[CHAR_GOLD], 555) << data;
        if (made) continue;
        EXPECT_EQ(bag(), before) << data;
        // The force stays full, unlike in the test before, where a known recipe with too little
        // material brought it to 0. The recipe must thus be looked up before the work is charged.
        EXPECT_EQ(c->data[CHAR_FP], kFullForce) << data;
    }
}

TEST_F(MergeBadInput, SlotsOffThePageAreSkipped) {
    using recipetest::kWood;
    setPages(1);
    c->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    // With page 1 shown, a slot in the text counts from that page, 20 further on: 8 means slot 28,
    // 28 means 48 and -13 means 7.
    c->data[CHAR_SHOWNBAGPAGE] = 1;
    const std::string two = std::to_string(kTwoWood);
    // Besides slots just off the page, the cases hold the int limits and longer digit strings.
    // Adding the page's 20 to such a number must not lead to a slot that exists.
    struct Case {
        std::string data;
        bool made;
    } cases[] = {
        {two + "|28", false},   // slot 48: past the last page
        {two + "|-13", false},  // slot 7: an equipment slot
        {two + "|" + std::to_string(INT_MAX), false},
        {two + "|" + std::to_string(INT_MIN), false},
        {two + "|99999999999999999999", false},
        {two + "|-99999999999999999999", false},
        {two + "|8", true},  // slot 28, the first of page 1
    };
    for (const Case& k : cases) {
        emptyBag();
        clearSent();
        // The only wood lies in slot 28, so a merge succeeds only if the text leads to exactly
        // that slot.
        place(28, kWood, kWoodType, 2);
        c->data[CHAR_FP] = kFullForce;
        const auto before = bag();
        EXPECT_EQ(merge(k.data, k.made), k.made) << k.data;
        EXPECT_EQ(c->data[CHAR_GOLD], 555) << k.data;
        if (k.made) {
            // The recipe takes both units, which empties the slot.
            EXPECT_LT(at(28), 0) << k.data;
            continue;
        }
        EXPECT_EQ(bag(), before) << k.data;
        // A skipped slot is not an error of its own: the merge goes on, finds too little material
        // and still costs the force.
        EXPECT_EQ(c->data[CHAR_FP], 0) << k.data;
    }
}

TEST_F(MergeBadInput, OneSlotNamedTwiceIsOneStack) {
    using recipetest::kGem;
    using recipetest::kSword;
    using recipetest::kWood;
    // Naming a slot again must not count its units again. "Twin" needs 2 + 2 = 4 units, so a stack
    // of 3 named twice is refused and a stack of 4 is used up. The gem works likewise: of 2 units
    // named twice, 1 is left.
    struct Case {
        const char* what;
        int recipe;
        std::string slots;
        int wood, gem;  // units at slot 8 and slot 10 (0: none)
        bool made;
        // The product is expected in slot 9 and not in slot 8, although the wood there has been
        // used up.
        std::vector<std::vector<int>> after;  // the bag afterwards when made
    } cases[] = {
        {"two positions from a stack of 3 named twice", kTwin, "|8|8", 3, 0, false, {}},
        {"two positions from a stack of 4 named twice",
         kTwin,
         "|8|8",
         4,
         0,
         true,
         {{9, kSword, productUnits}}},
        {"a stack of 2 named six times", kTwoWood, "|8|8|8|8|8|8", 2, 0, true, {{9, kSword, productUnits}}},
        {"the additive named twice is used once",
         kTwoWood,
         "|10|10|8",
         2,
         2,
         true,
         {{9, kSword, productUnits}, {10, kGem, 1}}},
        {"the last additive unit named twice", kTwoWood, "|10|8|10", 2, 1, true, {{9, kSword, productUnits}}},
    };
    for (const Case& k : cases) {
        emptyBag();
        clearSent();
        place(8, kWood, kWoodType, k.wood);
        if (k.gem > 0) place(10, kGem, kGemType, k.gem);
        c->data[CHAR_FP] = kFullForce;
        const auto before = bag();
        EXPECT_EQ(merge(std::to_string(k.recipe) + k.slots, k.made), k.made) << k.what;
        EXPECT_EQ(c->data[CHAR_GOLD], 555) << k.what;
        // Comparing the whole bag also catches a product made twice or units taken from the wrong
        // stack.
        EXPECT_EQ(bag(), k.made ? k.after : before) << k.what;
    }
}

// ---- broken morph files -----------------------------------------------------------------------------

class MorphBadFiles : public testing::Test {
  protected:
    void SetUp() override { TRANSLATE_load("/nonexistent/msg.yml"); }
    // The three tables outlive a test, so each is loaded from an empty file to drop the rows of
    // the last case. An empty file is read successfully with no rows, while a missing one makes
    // the reader fail.
    void TearDown() override {
        const std::string empty = write("");
        maptest::captured([&] {
            MORPH_initMorphFrom(empty.c_str());
            MORPH_initMorphMubFrom(empty.c_str());
            MORPH_initGuiseFrom(empty.c_str());
        });
    }
    std::string write(const std::string& bytes) {
        // The running number gives each file its own name, so an error line that shows the path
        // can belong to one case only.
        const std::string path = dir.file("looks" + std::to_string(files++) + ".txt");
        testenv::writeFile(path, bytes);
        return path;
    }
    // Builds the line a reader prints after loading, with n as the number of rows, in the form in
    // which the captured console shows it.
    static std::string countLine(int id, int n) {
        char text[256];
        TRANSLATE_format(text, sizeof text, id, n);
        return recipetest::consoleText(text);
    }
    testenv::TempDir dir;
    int files = 0;
};

TEST_F(MorphBadFiles, BrokenLinesAreReportedAndTheRestIsKept) {
    using namespace std::string_literals;
    // Ten thousand digits are far too many for an int, and two such fields make one very long
    // line, which must still give a single row.
    const std::string longDigits(10000, '9');
    // A row needs three fields and its image is the third. In the carriage return case the text
    // after the first \r is dropped up to the line's end, so 4, 5 and 6 are lost and the images
    // are 3 and 9. Contents with a NUL or other raw bytes carry the s suffix, which keeps the
    // bytes after the NUL.
    struct Case {
        const char* what;
        std::string bytes;
        int rows;
        std::vector<int> badLines;
        std::vector<int> images;  // of the morph table
    } cases[] = {
        {"binary garbage", "\x01\x02\xff\xfe\x80garbage\n\x7f\x7f"s, 0, {1, 2}, {}},
        {"only tabs", "\t\t\n", 1, {}, {0}},
        {"more fields than three", "1\t2\t3\t4\t5\n", 1, {}, {3}},
        {"one field", "100700\n1\t2\t300\n", 1, {1}, {300}},
        {"a NUL ends the line's text", "1\t2\0\t3\n4\t5\t6\n"s, 1, {1}, {6}},
        {"carriage returns end a line", "1\t2\t3\r4\t5\t6\r\n7\t8\t9\n", 2, {}, {3, 9}},
        {"a very long line is one row",
         "1\t2\t" + longDigits + "\t" + longDigits + "\n3\t4\t5\n",
         2,
         {},
         {INT_MAX, 5}},
        {"numbers past 32 bits are held", "-99999999999\t99999999999\t-99999999999\n", 1, {}, {INT_MIN}},
        {"words read as 0", "a\tb\tc\n", 1, {}, {0}},
        {"comments and blank lines only", "#a\n\n#b\n\r\n", 0, {}, {}},
        {"nothing at all", "", 0, {}, {}},
    };
    // All three readers take the same kind of lines, so every case goes through each of them; only
    // the message with the row count differs.
    const struct {
        int (*reader)(const char*);
        int countMsg;
    } readers[] = {{MORPH_initMorphFrom, 343}, {MORPH_initMorphMubFrom, 344}, {MORPH_initGuiseFrom, 345}};
    for (const Case& k : cases) {
        const std::string path = write(k.bytes);
        for (const auto& r : readers) {
            // The start value is neither of the readers' two answers, 1 for a file that was read
            // and 0 for one that was not.
            int result = -1;
            const std::string out = maptest::captured([&] { result = r.reader(path.c_str()); });
            EXPECT_EQ(result, 1) << k.what;
            EXPECT_NE(out.find(countLine(r.countMsg, k.rows)), std::string::npos) << k.what << "\n" << out;
            for (int line : k.badLines)
                EXPECT_NE(out.find("Syntax Error file:" + path + " line:" + std::to_string(line) + "\n"),
                          std::string::npos)
                    << k.what << " line " << line << "\n"
                    << out;
            // The loop above finds the expected reports, and this count makes sure that no other
            // line was reported.
            size_t errors = 0;
            for (size_t p = out.find("Syntax Error"); p != std::string::npos;
                 p = out.find("Syntax Error", p + 1))
                ++errors;
            EXPECT_EQ(errors, k.badLines.size()) << k.what;
        }
        EXPECT_EQ(MORPH_getMub2Count(), k.rows) << k.what;
        const MorphLookTable t = MORPH_getMorphTable();
        std::vector<int> images;
        for (int i = 0; i < t.count; ++i) images.push_back(t.rows[i].image);
        EXPECT_EQ(images, k.images) << k.what;
    }
}

TEST_F(MorphBadFiles, AMissingOrUnreadableFileFailsTheReader) {
    // The paths are a file that does not exist, an empty name and a directory. Each must be
    // reported as an open error, not taken for a file without rows.
    for (const std::string& path : {dir.file("missing.txt"), std::string(""), dir.path()}) {
        for (int (*reader)(const char*) :
             {MORPH_initMorphFrom, MORPH_initMorphMubFrom, MORPH_initGuiseFrom}) {
            int result = -1;
            const std::string out = maptest::captured([&] { result = reader(path.c_str()); });
            EXPECT_EQ(result, 0) << "'" << path << "'";
            EXPECT_NE(out.find("file open error"), std::string::npos) << "'" << path << "'\n" << out;
        }
    }
}

// Random files from bytes the readers care about: every run reads, counts at most the data lines, and
// keeps its look-ups inside the table.
TEST_F(MorphBadFiles, ASeededRunOfRandomFiles) {
    std::mt19937 draw(4106);
    // Tabs and line ends appear more than once so that they are drawn more often and some lines
    // get enough fields. The NUL is appended as a string of its own because a literal would end at
    // it.
    const std::string alphabet = std::string("\t\t\t\n\n\r#-+0123456789 x") + std::string(1, '\0');
    for (int run = 0; run < 300; ++run) {
        std::string bytes;
        const int length = static_cast<int>(draw() % 400);
        for (int i = 0; i < length; ++i)
            bytes += draw() % 8 == 0 ? static_cast<char>(draw() % 256) : alphabet[draw() % alphabet.size()];
        const std::string path = write(bytes);
        // This is an upper bound and not the exact number of rows. Lines with too few fields or
        // starting with a carriage return are counted too, although they add no row. For
        // "#a\n1\t2\n\n" it is 1.
        int dataLines = 0;
        bool lineStart = true;
        for (char ch : bytes) {
            // The test must come before lineStart is updated, since it asks whether this character
            // opens a line.
            if (lineStart && ch != '\n' && ch != '#') ++dataLines;
            lineStart = ch == '\n';
        }
        for (int (*reader)(const char*) :
             {MORPH_initMorphFrom, MORPH_initMorphMubFrom, MORPH_initGuiseFrom}) {
            int result = -1;
            maptest::captured([&] { result = reader(path.c_str()); });
            ASSERT_EQ(result, 1) << run;
        }
        const MorphLookTable t = MORPH_getMorphTable();
        ASSERT_GE(t.count, 0) << run;
        ASSERT_LE(t.count, dataLines) << run;
        ASSERT_LE(MORPH_getMub2Count(), dataLines) << run;
        // The results are not compared, because the rows are random. The calls only have to return
        // for images at both ends of the range and around 0.
        for (int image : {INT_MIN, -1, 0, 1, 5, 99, INT_MAX}) {
            int kind = -7;
            MORPH_findMub2(image, &kind);
            MORPH_getMub2Race(image);
        }
        // The file is no longer needed once it has been read, and removing it keeps 300 files from
        // piling up in the directory.
        remove(path.c_str());
    }
}

// ---- field words ------------------------------------------------------------------------------------

class FieldWordBadInput : public eventtest::ItemCmdFixture {
  protected:
    // The player gets a sword in the first bag slot and a pet, so that item, player and pet
    // commands each have a target. A refusal is then due to the word and not to a missing target.
    void SetUp() override {
        ItemCmdFixture::SetUp();
        hold(CHAR_ITEMSLOT_BAG, eventtest::kSword);
        // Durability, pet level and force get values of their own here, so that a stray write
        // shows up in state().
        ITEM_setInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_DURABILITY, 45);
        pet = CHAR_takeFreeEntry(1);
        ASSERT_NE(pet, nullptr);
        CHAR_initChara(pet, CHAR_TYPEPET);
        pet->data[CHAR_USE] = 1;
        pet->data[CHAR_OBJINDEX] = -1;
        pet->data[CHAR_LV] = 4;
        ASSERT_GE(CHAR_addPet(talker, pet), 0);
        talker->data[CHAR_FP] = 33;
        clearSent();
    }
    // What a failing field command must leave: the item field, the player's and the pet's fields.
    std::vector<int> state() {
        // The order matters: the random test refers to these entries by position, with 0 for the
        // durability, 1 for the gold, 4 for the pet's level and 5 for the item index.
        return {ITEM_getInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_DURABILITY),
                talker->data[CHAR_GOLD],
                talker->data[CHAR_LV],
                talker->data[CHAR_FP],
                pet->data[CHAR_LV],
                at(CHAR_ITEMSLOT_BAG)};
    }
    Chara* pet = nullptr;
};

// The message tells how far the parser came. 560 is for a name that is unknown or has no operator,
// 574 for a bad part after the comma, and 562 for a missing or unreadable value.
// "setitemdurability,50" gives 574 because no operator follows, and with "=" added it gives 562.
TEST_F(FieldWordBadInput, WordsWithoutOperatorOrValueAreRefusedWithTheirMessage) {
    struct Case {
        const char* line;
        int error;
    } cases[] = {
        {"setitem", 560},
        {"setitemdurability", 560},
        {"setitemdurability50", 560},
        {"setitemdurability,", 574},
        {"setitemdurability,50", 574},
        {"setitemdurability,,", 574},
        {"setitemdurability=", 562},
        {"setitemdurability==", 562},
        {"setitemdurability+=", 562},
        {"setitemdurability+=-", 562},
        {"setitemdurability+= 5", 562},
        {"setitemdurability,50=", 562},
        {"setitem=5", 560},
        {"setitem,=5", 560},
        {"setitemdurability,x=5", 574},
        {"setitemDURABILITY=5", 560},
        {"setplayer", 560},
        {"setplayergold", 560},
        {"setplayergold,", 574},
        {"setplayergold,5000", 574},
        {"setplayergold=", 562},
        {"setplayergold-=", 562},
        {"setplayergold,5000+=", 562},
        {"setplayer=5", 560},
        {"setplayergoldgoldgoldgoldgold=5", 560},
        {"setpet", 560},
        {"setpetlv", 560},
        {"setpetlv,", 574},
        {"setpetlv=", 562},
        {"setpetlv*=x", 562},
        {"setpet=5", 560},
    };
    // No case may change anything, so the state taken once holds for the whole table.
    const std::vector<int> before = state();
    for (const Case& k : cases) {
        clearSent();
        EXPECT_EQ(run(k.line), 0) << k.line << "\n" << printed;
        EXPECT_TRUE(printedError(k.error)) << k.line << " wants " << k.error << "\n" << printed;
        EXPECT_EQ(state(), before) << k.line;
        EXPECT_TRUE(sent(kFd).empty()) << k.line << ": nothing is sent";
    }
}

// Random field words from the bytes the parser looks at, given straight to the commands: a refused
// word changes nothing, sends nothing and leaves the cursor; an accepted one writes only the named field
// and moves the cursor past its value.
TEST_F(FieldWordBadInput, ASeededRunOfRandomFieldWords) {
    std::mt19937 draw(11147);
    using Command = int (*)(Chara*, char**);
    // An entry with an empty name leaves the field to the random bytes. Its 99 matches no position
    // in state(), so a word accepted there may change none of the compared entries.
    const struct {
        Command command;
        const char* name;
        size_t watched;  // the state entry the name writes
    } heads[] = {{NPC_EventSetItem, "durability", 0}, {NPC_EventSetPlayer, "gold", 1},
                 {NPC_EventSetPet, "lv", 4},          {NPC_EventSetItem, "", 99},
                 {NPC_EventSetPlayer, "", 99},        {NPC_EventSetPet, "", 99}};
    const std::string alphabet = "!*+-/<=>,,==++--0123456789qd ";
    QueuedRandom random;
    // The commands get 0 for random numbers of their own, which keeps the run dependent on the
    // seed of draw alone.
    random.setFallback(0);
    int refused = 0, done = 0;
    for (int n = 0; n < 3000; ++n) {
        const auto& head = heads[draw() % 6];
        std::string word = head.name;
        const int length = static_cast<int>(draw() % 10);
        for (int i = 0; i < length; ++i) word += alphabet[draw() % alphabet.size()];
        // An accepted word may have changed these fields in the round before, so they are set
        // again and cannot drift over the 3000 rounds.
        ITEM_setInt(at(CHAR_ITEMSLOT_BAG), ITEMSET_DURABILITY, 45);
        talker->data[CHAR_GOLD] = 1000;
        pet->data[CHAR_LV] = 4;
        const std::vector<int> before = state();
        clearSent();
        // The commands work on a writable, terminated text through a pointer that they move, so
        // each word is copied into a buffer of its own.
        std::vector<char> buf(word.begin(), word.end());
        buf.push_back('\0');
        char* cursor = buf.data();
        int r = -1;
        maptest::captured([&] { r = head.command(talker, &cursor); });
        if (r == 0) {
            ++refused;
            ASSERT_EQ(state(), before) << word;
            ASSERT_TRUE(sent(kFd).empty()) << word;
            // A refused word leaves the cursor at its start, so the caller still has the whole
            // word.
            ASSERT_EQ(cursor, buf.data()) << word;
            continue;
        }
        ASSERT_EQ(r, 1) << word;
        ++done;
        ASSERT_GT(cursor, buf.data()) << word;
        // The cursor may stand on the terminator when the value ends the word, but not behind it.
        ASSERT_LE(cursor, buf.data() + word.size()) << word;
        // The rest of the player is refreshed by the command itself: level and force points are not
        // compared.
        const std::vector<int> after = state();
        for (size_t f : {size_t{0}, size_t{1}, size_t{4}, size_t{5}}) {
            // The named field is the one entry that an accepted word may change.
            if (f == head.watched) continue;
            ASSERT_EQ(after[f], before[f]) << word;
        }
    }
    // These minimums guard against a run in which nearly every word ends the same way, which would
    // leave one of the two branches almost untested.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(done, 50);
}

// ---- the real server ---------------------------------------------------------------------------------

class CpaGarbageE2E : public e2e::ServerTest {};

// The cases above call the dispatcher directly; here the same kind of lines reach it over a real
// connection, so staying open and being closed are seen from the client's side.
TEST_F(CpaGarbageE2E, GarbageKeepsTheConnectionABadOwnerClosesItAndTheServerStaysUp) {
    e2e::Player a;
    enter(a, "alice");
    // alice carries no pet: only the player's own slots are named, and none of these is a bad request.
    for (const std::string& line :
         {std::string("Cpa ! ? ~ ^\n"), std::string("Cpa\n"), std::string("Cpa 0 zzzzzzzzzzzz 0 9\n"),
          "Cpa 0 " + b62(INT_MAX) + " 0 " + b62(INT_MIN) + "\n", std::string("Cpa 0 8 0 9 5 6 7 8 9\n")}) {
        ASSERT_TRUE(a.c.sendRaw(line)) << line;
        // The line passes if the connection is still open after the wait. All lines use one
        // connection, so an earlier one that broke it would make the next fail.
        EXPECT_FALSE(a.c.waitClosed(300)) << line;
    }

    // An owner without a pet (here the first pet slot, empty) is a bad request: the server closes the
    // connection.
    ASSERT_TRUE(a.c.sendRaw("Cpa 0 8 1 2\n"));
    // The wait here is much longer than above because the closing is expected, and a slow machine
    // must not fail the test.
    EXPECT_TRUE(a.c.waitClosed(5000));

    // The server takes the next login.
    e2e::Client again = e2e::loggedIn(inst->port(), "alice");
    // The same name logs in once more, so the closed connection must not have left the character
    // locked.
    EXPECT_TRUE(again.isOpen());
}

}  // namespace
