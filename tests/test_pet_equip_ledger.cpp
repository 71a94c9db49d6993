// Seeded runs over two players whose pets wear items: moves between the bags and the pets' slots (the
// client message and the script function), stacks joined and split in the bag, merges by recipe whose
// products pets wear, items handed on or unlinked by scripts, and pets given and taken by event
// commands. After every step each live item has exactly one place, each pet weighs the sum of what it
// wears, carries no more than it may, and its parameters are those a fresh recalculation gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "char/char_recalc.h"
#include "char/enemy.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/setup_config.h"
#include "core/start_lists.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "lua/lua_modules.h"
#include "net/connect.h"
#include "skill/pet_equip.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "test_craft_ledger_fixture.h"
#include "test_item_ledger.h"
#include "test_npc_event_items_fixture.h"
#include "test_recipe_fixture.h"
#include "test_world_fixture.h"

namespace {

using namespace eventtest;
using ledgertest::kJob;
using ledgertest::kJobClass;

constexpr int kSmithing = 205;  // in skill slot 0, level 3
constexpr int kMergeTech = 9310;
constexpr int kRecipeArmour = 3;  // pet armour from 2 potions
constexpr int kRecipeAmulet = 4;  // a pet amulet from 3 potions and a sword
constexpr int kTypeArmour = 58;
constexpr int kTypeAmulet = 61;
// The fixture's templates given pet types here: judged armour, unjudged armour, a heavier amulet that
// needs a pet of level 10 and counts in percent, and a light amulet.
constexpr int kPetArmour = kRing;
constexpr int kRawArmour = kArmour;
constexpr int kPetAmulet = kStamped;
constexpr int kLightAmulet = kPebble;
constexpr int kPetSlime = 1;  // the sample's enemy 1 becomes a pet of id 1
constexpr int kFdA = 1;
constexpr int kFdB = 2;

std::string num(int64_t v) {
    return std::to_string(v);
}

// The parameter slots a recalculation writes for pets: attributes, maxima, battle values, and the
// resistances and rates. Current luck is left out: worn items hold the pet's own luck (slot 19) at 1 or
// more, which the next recalculation copies, so a pet's first recalculation with an item may differ
// from its second.
constexpr std::array<std::pair<int, int>, 2> kParamRanges = {
    {{CHAR_CURRENTEARTH, CHAR_RAWRECOVERY}, {CHAR_CURRENTPOISON, CHAR_CURRENTAVOID}}};

class PetEquipLedger : public ledgertest::CraftLedgerFixture {
  protected:
    void SetUp() override {
        CraftLedgerFixture::SetUp();
        savedPlaces_ = PetEquipPlaceMap;
        PetEquipPlaceMap.clear();
        for (int& highest : GameRules.equipmax) highest = 100;
        GameRules.equipmax[EQUIPMAX_LUCK] = 5;
        remakeWorld();
        if (HasFatalFailure()) return;
        readTables();
        if (HasFatalFailure()) return;
        shapeTemplates();
        L = luaL_newstate();
        luaL_openlibs(L);
        luaL_register(L, "Item", LuaModule_Item);
        luaL_register(L, "Pet", LuaModule_Pet);
        lua_settop(L, 0);
        // The places come from the script, as at start-up.
        ASSERT_EQ(eval("Item.SetPetEquipPlace(58, 0, true)"), "1");
        ASSERT_EQ(eval("Item.SetPetEquipPlace(58, 1, true)"), "1");
        ASSERT_EQ(eval("Item.SetPetEquipPlace(58, 2, 1)"), "1");
        ASSERT_EQ(eval("Item.SetPetEquipPlace(61, 3, true)"), "1");
        ASSERT_EQ(eval("Item.SetPetEquipPlace(61, 4, true)"), "1");
        for (Chara* p : {a, b}) setUpCrafter(p);
        clearSent();
    }
    void TearDown() override {
        if (L) lua_close(L);
        L = nullptr;
        PetEquipPlaceMap = savedPlaces_;
        CraftLedgerFixture::TearDown();
    }

    // Room for four pets of each player: the two players and the NPC are made again on a larger table.
    void remakeWorld() {
        ASSERT_NO_FATAL_FAILURE(remakeTables(16));
        a = talker = viewer(kFdA);
        b = viewer(kFdB);
        b->data[CHAR_ITEMLIMIT] = CHAR_ITEMSLOT_BAG + 2 * CHAR_BAGPAGE_SLOTS;  // one page still closed
        placeNpc();
    }

    void readTables() {
        using worldtest::setupFile;
        using worldtest::tabs;
        readCraftRules();
        GameRules.mergeinjuryrate = 5000;
        setupFile(SetupConfig.skillfile, tmp_, "skill.txt",
                  worldtest::skillRow({"Smithing", kSmithing, 1, 0, 1, 1, 0, kJobClass}));
        setupFile(SetupConfig.skilllvfile, tmp_, "skilllv.txt", tabs({"1", num(kSmithing), num(kJob), "5"}));
        setupFile(SetupConfig.techfile, tmp_, "tech.txt",
                  worldtest::techRow({.name = "Merge",
                                      .id = kMergeTech,
                                      .skill = kSmithing,
                                      .level = 1,
                                      .handler = "TECH_MergeItem"}));
        ASSERT_TRUE(worldtest::readSkillTables());
        setupFile(SetupConfig.itemrecipefile, tmp_, "itemrecipe.txt",
                  recipetest::recipeLine("Armour", {num(kRecipeArmour), num(kPetArmour), num(kSmithing), "5",
                                                    num(kPotion), "", "", "", "", "2", "", "", "", ""}) +
                      recipetest::recipeLine(
                          "Amulet", {num(kRecipeAmulet), num(kPetAmulet), num(kSmithing), "5", num(kPotion),
                                     num(kSword), "", "", "", "3", "1", "", "", ""}));
        maptest::captured([] { EXPECT_EQ(ITEM_readRecipeFile(), 1); });
    }

    static void shapeTemplates() {
        const auto shape = [](int id, int type, int weight, int level) {
            ItemPart& t = templ(id);
            t.data[ITEMSET_TYPE] = type;
            t.data[ITEMSET_WEIGHT] = weight;
            t.data[ITEMSET_LEVEL] = level;
        };
        shape(kPetArmour, kTypeArmour, 6, 1);
        templ(kPetArmour).data[ITEMSET_MODIFYATTACK] = 4;
        templ(kPetArmour).data[ITEMSET_MODIFYATTRIB] = 3;
        templ(kPetArmour).data[ITEMSET_MODIFYATTRIBVALUE] = 40;
        shape(kRawArmour, kTypeArmour, 5, 1);
        shape(kPetAmulet, kTypeAmulet, 9, 2);
        templ(kPetAmulet).data[ITEMSET_MODIFYMODFLG] = 1;
        templ(kPetAmulet).data[ITEMSET_MODIFYDEFENCE] = 10;
        templ(kPetAmulet).data[ITEMSET_MODIFYLUCK] = 3;
        shape(kLightAmulet, kTypeAmulet, 2, 1);
        templ(kLightAmulet).data[ITEMSET_POISON] = 30;
        for (int id : {kPotion, kDish, kSword}) templ(id).data[ITEMSET_LEVEL] = 1;
        templ(kSword).data[ITEMSET_WEIGHT] = 3;
    }

    void setUpCrafter(Chara* c) {
        readyCrafter(c);
        c->data[CHAR_POWER] = c->data[CHAR_DEX] = c->data[CHAR_INTELLIGENCE] = 60;
        worldtest::setSkillSlot(c, 0, kSmithing, 3, 0, {kMergeTech});
        CHAR_setRecipe(c, kRecipeArmour);
        CHAR_setRecipe(c, kRecipeAmulet);
        CHAR_updateParameters(c);
    }

    // ---- the world of a run -----------------------------------------------------------------------------

    // A made item of the template in a slot of the player, with its stack.
    int give(Chara* c, int slot, int id, int remain = 1) {
        const int item = ITEM_makeItem(id);
        EXPECT_GT(item, 0);
        if (item <= 0) return -1;
        ITEM_setInt(item, ITEMSET_REMAIN, remain);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
        return item;
    }

    // Pets given by the event command, one strong, one weak and small.
    void givePets(Chara* c, int count) {
        talker = c;
        for (int n = 0; n < count; ++n) {
            ASSERT_EQ(run("givepet" + num(kPetSlime)), 1) << printed;
        }
        talker = a;
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k)
            if (Chara* p = CHAR_getPet(c, k)) shapePet(p, k % 2 == 0);
    }
    static void shapePet(Chara* p, bool strong) {
        p->data[CHAR_LV] = strong ? 20 : 1;
        p->data[CHAR_PET_MAXWEIGHT] = strong ? 2000 : 12;
        CHAR_updateParameters(p);
    }

    // Each bag: the first `filled` bag slots hold potions in stacks, swords, pet armour (judged and not)
    // and amulets; each player has two pets.
    void fillWorld(int filled) {
        const int kinds[] = {kPotion,    kPotion,    kSword,       kPetArmour,
                             kRawArmour, kPetAmulet, kLightAmulet, kDish};
        for (Chara* c : {a, b}) {
            for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_ITEMSLOT_BAG + filled && s < CHAR_usableItemSlots(c);
                 ++s) {
                const int id = kinds[pick(0, static_cast<int>(std::size(kinds)) - 1)];
                give(c, s, id, id == kPotion || id == kDish ? pick(1, 10) : 1);
            }
            givePets(c, 2);
        }
        clearSent();
    }

    // ---- the steps ----------------------------------------------------------------------------------------

    Chara* anyPlayer() { return chance(2) ? a : b; }
    int fdOf(const Chara* c) const { return c == a ? kFdA : kFdB; }
    // A slot of an owner: mostly a good one (a bag slot of the shown page, a pet slot), sometimes not.
    int anySlot(bool pet, bool clientSlot, const Chara* c) {
        if (chance(12)) {
            static const int bad[] = {-1, -7, 5, 99, 1 << 30, -(1 << 30), 7, 3};
            return bad[pick(0, 7)];
        }
        if (pet) return pick(0, PETEQUIP_SLOTS - 1);
        const int page = c->data[CHAR_SHOWNBAGPAGE] * CHAR_BAGPAGE_SLOTS;
        const int slot = pick(CHAR_ITEMSLOT_BAG, CHAR_ITEMSLOT_BAG + CHAR_BAGPAGE_SLOTS - 1);
        return clientSlot ? slot : slot + page;
    }
    int anyOwner() { return chance(15) ? pick(-2, 8) : pick(0, 5); }

    struct Move {
        int fromOwner, fromSlot, toOwner, toSlot;
    };
    // A move of an item that is there: a pet item from the bag onto a pet, or a worn item to the bag or
    // to another pet; random numbers when there is none. Client slots are those of the shown page.
    Move aimedMove(Chara* c, bool clientSlot) {
        const int page = c->data[CHAR_SHOWNBAGPAGE] * CHAR_BAGPAGE_SLOTS;
        const int first = clientSlot ? page + CHAR_ITEMSLOT_BAG : CHAR_ITEMSLOT_BAG;
        const int end =
            std::min(clientSlot ? first + CHAR_BAGPAGE_SLOTS : CHAR_itemSlotNum(), CHAR_usableItemSlots(c));
        const auto named = [&](int slot) { return clientSlot ? slot - page : slot; };
        std::vector<int> owners;
        std::vector<std::pair<int, int>> worn;
        // Scripts name the pets of the first four pet slots, the client all five.
        for (int k = 0; k < (clientSlot ? CHAR_MAXPETHAVE : CHAR_MAXPETHAVE - 1); ++k) {
            Chara* p = CHAR_getPet(c, k);
            if (!p) continue;
            owners.push_back(k + 1);
            for (int s = 0; s < PETEQUIP_SLOTS; ++s)
                if (p->data[CHAR_ITEMINDEX + s] > 0) worn.emplace_back(k + 1, s);
        }
        std::vector<int> wearable;
        for (int s = first; s < end; ++s) {
            const int item = c->data[CHAR_ITEMINDEX + s];
            if (item <= 0) continue;
            const int type = ITEM_getInt(item, ITEMSET_TYPE);
            if (type == kTypeArmour || type == kTypeAmulet) wearable.push_back(s);
        }
        const auto any = [&](const auto& v) {
            return v[static_cast<size_t>(pick(0, static_cast<int>(v.size()) - 1))];
        };
        if (!owners.empty() && !wearable.empty() && (worn.empty() || chance(2))) {
            const int from = any(wearable);
            const bool armour = ITEM_getInt(c->data[CHAR_ITEMINDEX + from], ITEMSET_TYPE) == kTypeArmour;
            return {0, named(from), any(owners), armour ? pick(0, 2) : pick(3, 4)};
        }
        if (!worn.empty()) {
            const auto [owner, slot] = any(worn);
            if (chance(3)) return {owner, slot, any(owners), pick(0, PETEQUIP_SLOTS - 1)};
            return {owner, slot, 0, named(pick(first, std::max(first, end - 1)))};
        }
        return {anyOwner(), anySlot(false, clientSlot, c), anyOwner(), anySlot(true, clientSlot, c)};
    }
    Move anyMove(Chara* c, bool clientSlot) {
        if (chance(3)) return aimedMove(c, clientSlot);
        const int fromOwner = anyOwner(), toOwner = anyOwner();
        return {fromOwner, anySlot(fromOwner > 0, clientSlot, c), toOwner,
                anySlot(toOwner > 0, clientSlot, c)};
    }

    void clientMoveStep() {
        Chara* c = anyPlayer();
        const auto [fromOwner, fromSlot, toOwner, toSlot] = anyMove(c, true);
        step_ = "Cpa " + num(fdOf(c)) + ": " + num(fromOwner) + " " + num(fromSlot) + " " + num(toOwner) +
                " " + num(toSlot);
        maptest::captured([&] { PETEQUIP_recvMoveItem(fdOf(c), fromOwner, fromSlot, toOwner, toSlot); });
        ConnectTable[fdOf(c)].closed = 0;  // a bad request closes the connection; the run goes on
    }

    void scriptMoveStep() {
        Chara* c = anyPlayer();
        const auto [fromOwner, fromSlot, toOwner, toSlot] = anyMove(c, false);
        const std::string call = "Pet.MoveItem(" + num(c->data[CHAR_INDEX]) + ", " + num(fromOwner) + ", " +
                                 num(fromSlot) + ", " + num(toOwner) + ", " + num(toSlot) + ")";
        step_ = call;
        std::string answer;
        maptest::captured([&] { answer = eval(call); });
        moved_ += answer == "1";
    }

    // Stacks joined, split and swapped by the general bag move, or the whole bag tidied.
    void stackStep() {
        Chara* c = anyPlayer();
        if (chance(20)) {
            step_ = "arrange " + num(fdOf(c));
            maptest::captured([&] { ITEM_arrangeCharaItems(c); });
            return;
        }
        const int from = chance(10) ? pick(0, CHAR_ITEMSLOT_BAG - 1) : anySlot(false, false, c);
        const int to = chance(10) ? pick(0, CHAR_ITEMSLOT_BAG - 1) : anySlot(false, false, c);
        const int amount = pick(-1, 11);
        step_ = "move " + num(fdOf(c)) + ": " + num(from) + " " + num(to) + " " + num(amount);
        maptest::captured([&] { CHAR_moveItem(c, from, to, amount); });
    }

    // The bag slots of a player holding items of the id, as the client names them.
    std::vector<int> slotsOf(Chara* c, int id) {
        std::vector<int> out;
        for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_usableItemSlots(c); ++s) {
            const int item = c->data[CHAR_ITEMINDEX + s];
            if (item > 0 && ITEM_getInt(item, ITEMSET_ID) == id) out.push_back(s);
        }
        return out;
    }
    std::string mergeData(Chara* c) {
        const int recipe = chance(3) ? kRecipeAmulet : (chance(10) ? pick(-1, 9) : kRecipeArmour);
        std::string data = num(recipe);
        std::vector<int> slots = slotsOf(c, kPotion);
        for (int s : slotsOf(c, kSword)) slots.push_back(s);
        if (chance(4)) slots.push_back(pick(-3, CHAR_itemSlotNum() + 3));
        std::shuffle(slots.begin(), slots.end(), *rng_);
        const int page = c->data[CHAR_SHOWNBAGPAGE] * CHAR_BAGPAGE_SLOTS;
        for (size_t k = 0; k < slots.size() && k < 6; ++k) {
            const int s = slots[k];
            data += "|" + num(s >= page ? s - page : s);
        }
        if (chance(8) && !slots.empty()) data += "|" + num(slots[0]);  // one slot named twice
        return data;
    }
    void mergeStep() {
        Chara* c = anyPlayer();
        c->data[CHAR_FP] = chance(8) ? 1 : c->data[CHAR_MAXFP];
        c->data[CHAR_INJURY] = 0;
        if (chance(10)) c->data[CHAR_SHOWNBAGPAGE] = pick(0, 2);  // page 2 is closed for the second player
        const std::string data = mergeData(c);
        const bool direct = chance(2);
        step_ = std::string(direct ? "TECH_MergeItem " : "TECH_useTech ") + num(fdOf(c)) + ": " + data;
        maptest::captured([&] {
            if (direct)
                TECH_MergeItem(c, 0, 0, 0, -1, data.c_str());
            else
                TECH_useTech(c, 0, 0, -1, data.c_str());
        });
        const auto replies = named(fdOf(c), "JgO");
        merged_ += !replies.empty() && chartest::decodeInt(chartest::fields(replies.back()).at(1)) == 1;
    }

    // A live item the run knows: mostly one a pet wears.
    int anyItem() {
        std::vector<int> worn, held;
        for (Chara* c : {a, b}) {
            for (int k = 0; k < CHAR_MAXPETHAVE; ++k)
                if (Chara* p = CHAR_getPet(c, k))
                    for (int s = 0; s < PETEQUIP_SLOTS; ++s)
                        if (p->data[CHAR_ITEMINDEX + s] > 0) worn.push_back(p->data[CHAR_ITEMINDEX + s]);
            for (int s = 0; s < CHAR_itemSlotNum(); ++s)
                if (c->data[CHAR_ITEMINDEX + s] > 0) held.push_back(c->data[CHAR_ITEMINDEX + s]);
        }
        const auto& from = !worn.empty() && chance(2) ? worn : held;
        if (from.empty() || chance(20)) return pick(-1, ITEM_itemNum);
        return from[static_cast<size_t>(pick(0, static_cast<int>(from.size()) - 1))];
    }
    // A character a script names: a player or one of its pets.
    int anyCharaIndex() {
        Chara* c = anyPlayer();
        if (chance(3)) {
            if (Chara* p = CHAR_getPet(c, pick(0, CHAR_MAXPETHAVE - 1))) return p->data[CHAR_INDEX];
        }
        return c->data[CHAR_INDEX];
    }
    void itemScriptStep() {
        const int item = anyItem();
        std::string call;
        if (chance(6))
            call = "Item.UnlinkItem(" + num(item) + ")";
        else
            call = "Item.SetCharPointer(" + num(item) + ", " + num(anyCharaIndex()) + ")";
        step_ = call;
        maptest::captured([&] { eval(call); });
    }

    // A pet given to a player, or one taken by the event commands (with what it wears).
    void petStep() {
        Chara* c = anyPlayer();
        std::vector<Chara*> before;
        int pets = 0;
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k) {
            before.push_back(CHAR_getPet(c, k));
            pets += before.back() != nullptr;
        }
        // Two to four pets each, most of the time.
        std::string line;
        if (pets < 2 || (pets < 4 && chance(2)))
            line = "givepet" + num(kPetSlime);
        else if (chance(2))
            line = "killpeth" + num(kPetSlime) + "," + num(pick(1, 25));
        else
            line = "killpetl" + num(kPetSlime) + "," + num(pick(0, 25));
        step_ = line + " for " + num(fdOf(c));
        talker = c;
        run(line);
        talker = a;
        // A new pet is strong or weak at random.
        for (int k = 0; k < CHAR_MAXPETHAVE; ++k) {
            Chara* p = CHAR_getPet(c, k);
            if (p && p != before[static_cast<size_t>(k)]) shapePet(p, chance(2));
        }
    }

    // Items of the pet kinds and materials given and taken by the event commands.
    void eventItemStep() {
        static const int ids[] = {kPetArmour, kPetAmulet, kLightAmulet, kRawArmour, kPotion, kSword};
        const std::string id = num(ids[pick(0, static_cast<int>(std::size(ids)) - 1)]);
        std::string line;
        switch (pick(0, 4)) {
            case 0:
                line = "giveitem" + id + "," + num(pick(1, 3));
                break;
            case 1:
                line = "givestackitem" + num(kPotion) + "," + num(pick(1, 12));
                break;
            case 2:
                line = "killitem" + id + "," + num(pick(1, 3));
                break;
            case 3:
                line = "killitemall" + id;
                break;
            default:
                line = "giveleak0item" + id + "," + num(pick(1, 2));
                break;
        }
        Chara* c = anyPlayer();
        step_ = line + " for " + num(fdOf(c));
        talker = c;
        run(line);
        talker = a;
    }

    // ---- the checks ---------------------------------------------------------------------------------------

    // What is wrong with the pets' equipment, one line per fault.
    static std::string equipFaults() {
        std::string faults;
        for (int i = 0; i < CHAR_charaNum; ++i) {
            Chara* p = &CHAR_charaArray[i];
            if (!p->data[CHAR_USE] || p->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) continue;
            const std::string who = "pet " + num(i);
            int64_t weight = 0;
            for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
                const int item = p->data[CHAR_ITEMINDEX + s];
                if (item == -1) continue;
                if (item <= 0 || item >= ITEM_itemNum || !ITEM_itemArray[item].used)
                    continue;  // the ledger's
                const std::string where = who + " slot " + num(s);
                if (s >= PETEQUIP_SLOTS) faults += where + " is no equipment slot but holds an item\n";
                const int type = ITEM_getInt(item, ITEMSET_TYPE);
                weight += ITEM_getInt(item, ITEMSET_WEIGHT);
                if (ITEM_itemArray[item].part.equipped != 1)
                    faults += where + " holds an item not marked worn\n";
                if (!PETEQUIP_isPlaceAllowed(type, s)) faults += where + " holds a type not allowed there\n";
                if (p->data[CHAR_LV] < PETEQUIP_requiredLevel(ITEM_getInt(item, ITEMSET_LEVEL)))
                    faults += where + " holds an item above the pet's level\n";
                if (ITEM_getInt(item, ITEMSET_LEAKLEVEL) == 0) faults += where + " holds an unjudged item\n";
            }
            if (p->data[CHAR_PET_WEIGHT] != weight)
                faults +=
                    who + " weighs " + num(p->data[CHAR_PET_WEIGHT]) + " but wears " + num(weight) + "\n";
            if (weight > p->data[CHAR_PET_MAXWEIGHT])
                faults +=
                    who + " wears " + num(weight) + ", more than " + num(p->data[CHAR_PET_MAXWEIGHT]) + "\n";
            const int x = p->data[CHAR_ITEMINDEX + 3], y = p->data[CHAR_ITEMINDEX + 4];
            if (x > 0 && y > 0 && ITEM_getInt(x, ITEMSET_TYPE) == ITEM_getInt(y, ITEMSET_TYPE))
                faults += who + " wears two items of one type in slots 3 and 4\n";
            // The parameters stand as a fresh recalculation leaves them.
            std::vector<int32_t> now;
            for (const auto& [lo, hi] : kParamRanges)
                for (int s = lo; s <= hi; ++s) now.push_back(p->data[s]);
            CHAR_updateParameters(p);
            size_t k = 0;
            for (const auto& [lo, hi] : kParamRanges)
                for (int s = lo; s <= hi; ++s, ++k)
                    if (p->data[s] != now[k])
                        faults += who + " slot " + num(s) + " is " + num(now[k]) + ", recalculated " +
                                  num(p->data[s]) + "\n";
        }
        // Items carried by players are not marked worn by a pet, and lie in the bag the player has.
        for (int i = 0; i < CHAR_charaNum; ++i) {
            const Chara* c = &CHAR_charaArray[i];
            if (!c->data[CHAR_USE] || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
            for (int s = CHAR_ITEMSLOT_BAG; s < CHAR_itemSlotNum(); ++s) {
                const int item = c->data[CHAR_ITEMINDEX + s];
                if (item != -1 && s >= CHAR_usableItemSlots(c))
                    faults += "chara " + num(i) + " slot " + num(s) + " beyond its bag holds an item\n";
                if (item > 0 && item < ITEM_itemNum && ITEM_itemArray[item].used &&
                    ITEM_itemArray[item].part.equipped == 1)
                    faults += "chara " + num(i) + " bag slot " + num(s) + " holds an item marked worn\n";
            }
        }
        return faults;
    }

    // Runs `return <expr>`: the answer as text ("error: ..." when it raised).
    std::string eval(const std::string& expr) {
        const std::string chunk = "return " + expr;
        std::string out;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0)
            out = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        else
            out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "nil";
        lua_settop(L, 0);
        return out;
    }

    // Items worn by pets now.
    static int wornCount() {
        int n = 0;
        for (int i = 0; i < CHAR_charaNum; ++i) {
            const Chara* p = &CHAR_charaArray[i];
            if (!p->data[CHAR_USE] || p->data[CHAR_WHICHTYPE] != CHAR_TYPEPET) continue;
            for (int s = 0; s < PETEQUIP_SLOTS; ++s) n += p->data[CHAR_ITEMINDEX + s] > 0;
        }
        return n;
    }

    // ---- the run ------------------------------------------------------------------------------------------

    // One run: the seed, the bag slots filled at the start, the item table entries left free (the rest
    // lie on the floor; -1 leaves the table as it is) and the steps.
    void runLedger(unsigned seed, int filled, int freeItems, int steps) {
        SCOPED_TRACE("seed " + num(seed));
        std::mt19937 rng(seed);
        rng_ = &rng;
        UTIL_seedThreadRandom(seed);
        fillWorld(filled);
        if (HasFatalFailure()) return;
        for (int n = 0; freeItems >= 0 && ITEM_getUsedCount() < ITEM_itemNum - 1 - freeItems; ++n) {
            const int item = ITEM_makeItem(chance(2) ? kPotion : kPetArmour);
            ASSERT_GT(item, 0);
            ASSERT_GE(ITEM_putItemOnMap(item, MAPSET_NORMAL, kFloorA, 30 + n % 25, 30 + n / 25, 0), 0);
        }
        int fullTable = 0;
        ASSERT_EQ(ledgertest::itemFaults(), "");
        ASSERT_EQ(ledgertest::petFaults(), "");
        ASSERT_EQ(equipFaults(), "");
        const std::vector<Step> table = {
            {6, [this] { clientMoveStep(); }}, {5, [this] { scriptMoveStep(); }},
            {4, [this] { stackStep(); }},      {3, [this] { mergeStep(); }},
            {2, [this] { itemScriptStep(); }}, {1, [this] { petStep(); }},
            {2, [this] { eventItemStep(); }},
        };
        int wornPeak = 0;
        for (int n = 0; n < steps; ++n) {
            clearSent();
            runOneStep(table);
            SCOPED_TRACE("step " + num(n) + ": " + step_);
            ASSERT_EQ(ledgertest::itemFaults(), "") << printed;
            ASSERT_EQ(ledgertest::petFaults(), "") << printed;
            ASSERT_EQ(equipFaults(), "");
            wornPeak = std::max(wornPeak, wornCount());
            fullTable += ITEM_getUsedCount() == ITEM_itemNum - 1;
        }
        if (freeItems >= 0) {
            EXPECT_GT(fullTable, 0);
        }
        // The run went where it should: items were worn, moved by scripts and made by merging.
        EXPECT_GE(wornPeak, 4);
        EXPECT_GT(moved_, 50);
        EXPECT_GT(merged_, 3);
        rng_ = nullptr;
    }

    Chara* a = nullptr;
    Chara* b = nullptr;
    lua_State* L = nullptr;

  private:
    std::unordered_map<int, int> savedPlaces_;
    std::string step_;
    int moved_ = 0;
    int merged_ = 0;
};

TEST_F(PetEquipLedger, RoomyBags) {
    runLedger(44, 14, -1, 2500);
}

TEST_F(PetEquipLedger, NearlyFullBags) {
    runLedger(45, CHAR_BAGPAGE_SLOTS + 18, -1, 2500);
}

TEST_F(PetEquipLedger, ANearlyFullItemTable) {
    runLedger(46, 20, 4, 2500);
}

// A script that hands a worn item to another player, or unlinks it, takes it off the pet: the pet
// carries its weight no more, loses what it gave and its owner is sent the pet.
TEST_F(PetEquipLedger, ScriptsTakingAWornItemTakeItOffThePet) {
    givePets(a, 1);
    ASSERT_FALSE(HasFatalFailure());
    Chara* pet = CHAR_getPet(a, 0);
    ASSERT_NE(pet, nullptr);
    const int attack = pet->data[CHAR_ATTACK];
    for (const bool unlink : {false, true}) {
        SCOPED_TRACE(unlink ? "Item.UnlinkItem" : "Item.SetCharPointer");
        const int armour = give(a, CHAR_ITEMSLOT_BAG, kPetArmour);
        ASSERT_EQ(PETEQUIP_moveItem(a, 0, CHAR_ITEMSLOT_BAG, 1, 2), 1);
        ASSERT_EQ(pet->data[CHAR_PET_WEIGHT], 6);
        ASSERT_EQ(pet->data[CHAR_ATTACK], attack + 4);
        clearSent();
        const std::string call =
            unlink ? "Item.UnlinkItem(" + num(armour) + ")"
                   : "Item.SetCharPointer(" + num(armour) + ", " + num(b->data[CHAR_INDEX]) + ")";
        EXPECT_EQ(eval(call), "0");
        EXPECT_EQ(pet->data[CHAR_ITEMINDEX + 2], -1);
        EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], 0);
        EXPECT_EQ(pet->data[CHAR_ATTACK], attack);
        EXPECT_FALSE(named(kFdA, "IsSy").empty());
        if (!unlink) {
            EXPECT_EQ(b->data[CHAR_ITEMINDEX + CHAR_ITEMSLOT_BAG], armour);
            EXPECT_EQ(ITEM_itemArray[armour].part.equipped, 0);
            EXPECT_EQ(ITEM_getCharPointer(armour), b);
        }
        EXPECT_EQ(ledgertest::itemFaults(), "");
        EXPECT_EQ(equipFaults(), "");
    }
}

// An item lying on the floor that a script unlinks leaves no object naming it behind.
TEST_F(PetEquipLedger, UnlinkingAnItemOnTheFloorTakesItsObject) {
    const int item = ITEM_makeItem(kPetArmour);
    ASSERT_GT(item, 0);
    const int obj = ITEM_putItemOnMap(item, MAPSET_NORMAL, kFloorA, 12, 11, 0);
    ASSERT_GE(obj, 0);
    ASSERT_EQ(ledgertest::itemFaults(), "");
    EXPECT_EQ(eval("Item.UnlinkItem(" + num(item) + ")"), "0");
    EXPECT_FALSE(ITEM_itemArray[item].used);
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
    EXPECT_EQ(ledgertest::itemFaults(), "");
}

}  // namespace
