// The character table (free lists, checks, clearing and defaults), the save-key check, the save
// text and the save snapshot of a player with pets and items.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_keys.h"
#include "char/char_save.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_char_columns.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

// Exercises character entries from taking and filling them to saving and freeing them, using small
// global character and item arrays that are rebuilt around each fixture test. Tests take entries
// from list 0 for players, 1 for pets and 2 for NPCs, change their fields directly or through the
// CHAR_ functions, then check the return values, the printed messages and the arrays. Entries
// refer to items by index and each item points back to its owner, so both sides have to agree. The
// last test needs none of these arrays: it compares the key and column tables with the slot
// numbers they are indexed by.
class CharTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // The path does not exist, so the message checks below rely only on what is printed when
        // no message file is loaded.
        TRANSLATE_load("/nonexistent/msg.yml");
        FUNCTION_initTable();
        // These are globals that TearDown does not restore, so a test that needs another value has
        // to set it after SetUp has run.
        GameRules.extbagpage = 1;
        GameRules.bankpage = 2;
        GameRules.maxskillnum = 15;
        GameRules.maxtechlevel = 10;
        GameRules.defaultbagsize = 48;
        GameRules.initcharskillslot = 10;
        SetupConfig.walkinterval = 200;
        ASSERT_EQ(ITEM_initItemArray(64), 1);
        // Gives 4 entries to list 0, pets_ to list 1 and 4 to list 2. The sizes matter to the
        // tests: the release order check counts on exactly 4 entries in list 0.
        ASSERT_EQ(CHAR_initCharArray(4, pets_, 4), 1);
    }
    void TearDown() override {
        CHAR_endCharArray();
        ITEM_endItemArray();
    }
    static Chara* make(int list, int kind) { return worldtest::newChara(list, kind); }
    // Returns the index of a used item that has an id but no place yet. The id and the used mark
    // are written after the defaults, so the defaults cannot overwrite them. The caller puts the
    // index into a slot and, unless CHAR_setItemIndex does it, sets the owner too.
    int item(int id) {
        const int idx = ITEM_allocItemIndex();
        ITEM_initItemDefault(idx);
        ITEM_itemArray[idx].used = 1;
        ITEM_itemArray[idx].part.data[ITEMSET_ID] = id;
        return idx;
    }
    int pets_ = 8;
    // Relative paths such as log/linkempty1.log resolve inside this temporary directory, so the
    // log check starts without a file from an earlier run.
    testenv::InTempDir cwd_;
};

// With 4 entries in list 0, taking a and b leaves two others free. Releasing a and then b puts
// them behind those two, so two takes must pass before a and b come back in that order.
TEST_F(CharTable, ListsHandOutInReleaseOrderAndChecksAreExact) {
    Chara* a = CHAR_takeFreeEntry(0);
    Chara* b = CHAR_takeFreeEntry(0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->data[CHAR_INDEX], 0);
    CHAR_releaseEntry(0, a);
    CHAR_releaseEntry(0, b);
    CHAR_takeFreeEntry(0);
    CHAR_takeFreeEntry(0);
    EXPECT_EQ(CHAR_takeFreeEntry(0), a);
    EXPECT_EQ(CHAR_takeFreeEntry(0), b);

    Chara* p = make(1, CHAR_TYPEPET);
    EXPECT_EQ(CHAR_CheckCharPointer(p), 1);
    EXPECT_EQ(CHAR_CheckPlayerPointer(p), 0);
    // One past the last entry is the nearest address outside the array and must be refused.
    EXPECT_EQ(CHAR_CheckCharPointer(CHAR_charaArray + CHAR_charaNum), 0);
    // This address lies inside the array but not at the start of an entry, so a plain range check
    // would wrongly accept it.
    EXPECT_EQ(CHAR_CheckCharPointer(reinterpret_cast<Chara*>(&p->data[CHAR_INDEX])), 0);
    EXPECT_EQ(CHAR_CheckCharPointer(nullptr), 0);
    testing::internal::CaptureStdout();
    // An index of -1 is refused without output, while an index past the end is refused with an
    // error line.
    EXPECT_EQ(CHAR_CHECKINDEX(__FILE__, __LINE__, -1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    EXPECT_EQ(CHAR_CHECKINDEX(__FILE__, __LINE__, CHAR_charaNum), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error"), std::string::npos);
    // The taken count never drops below 0.
    for (int i = 0; i < 3; ++i) CHAR_releaseEntry(2, &CHAR_charaArray[CHAR_charaNum - 1]);
    EXPECT_EQ(CHAR_getListStats(2).taken, 0);
}

TEST_F(CharTable, EmptyPetListWritesItsLogOnce) {
    // The array built by SetUp is ended first so that it can be set up again with no pet entries;
    // TearDown then ends this second one.
    CHAR_endCharArray();
    ASSERT_EQ(CHAR_initCharArray(4, 0, 4), 1);
    // The log goes into a log directory below the working directory, which has to exist before the
    // first failed take.
    ASSERT_EQ(mkdir("log", 0755), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CHAR_takeFreeEntry(1), nullptr);
    const std::string first = testing::internal::GetCapturedStdout();
    EXPECT_NE(first.find("Put Link Empty Log(log/linkempty1.log)"), std::string::npos) << first;
    EXPECT_TRUE(testenv::fileExists("log/linkempty1.log"));
    testing::internal::CaptureStdout();
    // The second failed take still returns null and prints its message, but no longer announces a
    // log file.
    EXPECT_EQ(CHAR_takeFreeEntry(1), nullptr);
    const std::string second = testing::internal::GetCapturedStdout();
    EXPECT_EQ(second.find("Put Link Empty Log"), std::string::npos);
    EXPECT_NE(second.find(":1)"), std::string::npos) << second;  // message 457 with the list number
}

TEST_F(CharTable, InitFillsKindDefaultsAndRefusingInitHandlerLeavesEntryUnused) {
    Chara* c = make(0, CHAR_TYPEPLAYER);
    EXPECT_EQ(c->data[CHAR_DIR], 5);
    // Equals the defaultbagsize set in SetUp; the pet below gets 5 instead.
    EXPECT_EQ(c->data[CHAR_ITEMLIMIT], 48);
    EXPECT_EQ(c->data[CHAR_JOBANCESTRY], -1);
    // Empty item, skill and technique places hold -1, because 0 is a valid index.
    EXPECT_EQ(c->data[CHAR_ITEMINDEX + 10], -1);
    EXPECT_EQ(CHAR_getPlayerAux(c)->data[CHAR_AUX_GUILDID], -1);
    EXPECT_EQ(CHAR_getPlayerExt(c)->skills[3][0], -1);
    EXPECT_EQ(c->data[CHAR_ACTIVE], 1);
    Chara* p = make(1, CHAR_TYPEPET);
    EXPECT_EQ(p->data[CHAR_ITEMLIMIT], 5);
    EXPECT_EQ(CHAR_getPetSkills(p)->techId[9], -1);

    // The setup steps are called one by one so that the handler can be installed after
    // CHAR_initChara and before CHAR_runInitCallbacks.
    Chara* n = CHAR_takeFreeEntry(2);
    CHAR_clearChara(n);
    CHAR_initChara(n, CHAR_TYPENPC);
    // The lambda captures nothing, so it converts to a plain function pointer. Its return value of
    // 0 is the refusal, which clears both CHAR_USE and CHAR_ACTIVE.
    CharInitHandler refuse = [](Chara*) { return 0; };
    CHAR_setPtr(n, CHAR_INITFUNC_PTR, reinterpret_cast<std::remove_pointer_t<CharInitHandler>*>(refuse));
    EXPECT_EQ(CHAR_runInitCallbacks(n), 0);
    EXPECT_EQ(n->data[CHAR_USE], 0);
    EXPECT_EQ(n->data[CHAR_ACTIVE], 0);
}

TEST_F(CharTable, FreeDeletesItemsAndKeepsALinkedPlayer) {
    Chara* c = make(0, CHAR_TYPEPLAYER);
    const int it = item(5);
    CHAR_setItemIndex(__FILE__, __LINE__, c, 9, it);
    EXPECT_EQ(ITEM_itemArray[it].part.owner, c);
    AddressBookEntry& card = CHAR_getPlayerExt(c)->addressBook[2];
    // Pointing the card at itself is enough to make it count as linked, without a second player.
    card.next = &card;
    testing::internal::CaptureStdout();
    // The items are deleted even though the link keeps the entry in use, so after a refused free
    // the player is still there but its item is gone. Freeing again once the link is cleared
    // completes the release.
    CHAR_freeChara(c);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("( 0, 2 )"), std::string::npos);
    EXPECT_EQ(c->data[CHAR_USE], 1);  // still in use
    EXPECT_FALSE(ITEM_itemArray[it].used);
    card.next = nullptr;
    CHAR_freeChara(c);
    EXPECT_EQ(c->data[CHAR_USE], 0);
}

TEST_F(CharTable, ItemPositionsSkillsPetsAndEventBits) {
    Chara* c = make(0, CHAR_TYPEPLAYER);
    testing::internal::CaptureStdout();
    // Reading an empty position is not an error: it gives -1 and prints nothing.
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, c, 8), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const int it = item(7);
    CHAR_setItemIndex(__FILE__, __LINE__, c, 8, it);
    // The same item is now listed in two places. Taking it out of position 8 must not clear its
    // owner while the other place still refers to it.
    CHAR_getPlayerExt(c)->poolItems[3] = it;
    CHAR_unsetItem(__FILE__, __LINE__, c, 8);
    EXPECT_EQ(ITEM_itemArray[it].part.owner, c);  // still in the bank
    CHAR_getPlayerExt(c)->poolItems[3] = -1;

    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    // Element 0 of a skill row is its id and element 5 its sequence number. The rows in use have
    // the numbers 1, 4 and 2, so the added skill gets 5: one above the highest, with the gap at 3
    // left open.
    ext->skills[1][0] = 10;
    ext->skills[1][5] = 1;
    ext->skills[4][0] = 11;
    ext->skills[4][5] = 4;
    ext->skills[2][0] = 12;
    ext->skills[2][5] = 2;
    CHAR_setSkillId(__FILE__, __LINE__, c, 7, 13);
    CHAR_addSkill(__FILE__, __LINE__, c, 7);
    EXPECT_EQ(CHAR_getSkillSeqNo(__FILE__, __LINE__, c, 7), 5);

    Chara* pet = make(1, CHAR_TYPEPET);
    testing::internal::CaptureStdout();
    // For a pet, a position within the limit quietly gives -1; position 10 is over the limit and
    // prints a message.
    EXPECT_EQ(CHAR_getSkillLevel(__FILE__, __LINE__, pet, 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    CHAR_getSkillLevel(__FILE__, __LINE__, pet, 10);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Skill limit over"), std::string::npos);

    // The account key and registration number are set before CHAR_addPet because it copies both
    // into the pet as its owner's.
    std::strcpy(CHAR_getChar(c, CHAR_CDKEY), "acct");
    c->data[CHAR_REGISTNUMBER] = 3;
    EXPECT_EQ(CHAR_addPet(c, pet), 0);
    EXPECT_EQ(CHAR_getPetOwner(pet), c);
    EXPECT_STREQ(CHAR_getChar(pet, CHAR_OWNERCDKEY), "acct");
    EXPECT_EQ(pet->data[CHAR_PET_OWNERREGISTNUMBER], 3);
    EXPECT_EQ(CHAR_getPetSlot(pet), 0);
    // The first pet took slot 0, so these four get 1 to 4. That fills all five slots, and the next
    // pet gets -1.
    for (int i = 1; i < 5; ++i) EXPECT_EQ(CHAR_addPet(c, make(1, CHAR_TYPEPET)), i);
    EXPECT_EQ(CHAR_addPet(c, make(1, CHAR_TYPEPET)), -1);

    // Each word holds 32 events, so bit 31 of word 31 is event 31 x 32 + 31 = 1023, the last one
    // in the array. The bit is also the sign bit, yet the result must be 1 and not a negative
    // number.
    c->data[CHAR_ENDEVENT + 31] = static_cast<int32_t>(0x80000000u);
    EXPECT_EQ(NPC_getEndEvent(c, 1023), 1);
    // Event 1024 is the first past the 32 words and goes into the extension data. Its key carries
    // the word number 1024 / 32 = 32, counted from 0, and bit 0 gives the value 1.
    NPC_setEndEvent(c, 1024);
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(c), "EndEvent32"), 1);
    NPC_setGlobalFlag(c, 31);
    // Unlike NPC_getEndEvent, this returns the masked bit itself, so flag 31 comes back negative.
    // Callers must compare with 0, not with 1.
    EXPECT_LT(NPC_getGlobalFlag(c, 31), 0);
    NPC_setGlobalFlag(c, 600);
    EXPECT_NE(NPC_getGlobalFlag(c, 600), 0);
    // Recipes overflow in the same way: 2048 / 32 = 64 gives the key recipe64, with bit 0 set.
    CHAR_setRecipe(c, 2048);
    EXPECT_EQ(CHAR_haveRecipe(c, 2048), 1);
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(c), "recipe64"), 1);
}

TEST_F(CharTable, SaveKeysAreDistinctAndADuplicateIsNamed) {
    EXPECT_EQ(CHAR_checkSaveKeys(), 1);
    // A copy with one spare row at the end, so a duplicate can be added without touching the real
    // table. The key x is already used by a pet slot, which makes the added row a clash.
    CharSaveKey pets[CHAR_PET_NUM + 1];
    std::memcpy(pets, CHAR_petSaveKeys, sizeof CHAR_petSaveKeys);
    pets[CHAR_PET_NUM] = {"x", "X"};
    testing::internal::CaptureStdout();
    EXPECT_EQ(CHAR_checkSaveKeyTables(pets, CHAR_PET_NUM + 1), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Overlapp string is x"), std::string::npos) << out;
}

TEST_F(CharTable, SaveTextHasTheTokenFormOfEachKind) {
    Chara* npc = make(2, CHAR_TYPENPC);
    const std::string npcText = CHAR_makeSaveString(npc);
    EXPECT_EQ(npcText.rfind("wht:80|bi:0|", 0), 0u) << npcText;
    // One separator closes each token, so 48 of them means one token per common slot and nothing
    // more for an NPC.
    EXPECT_EQ(std::count(npcText.begin(), npcText.end(), '|'), 48);
    EXPECT_EQ(npcText.substr(npcText.size() - 5), "tf:0|");

    Chara* pet = make(1, CHAR_TYPEPET);
    // The name contains the token separator, which has to be written as \z or the text would split
    // in the middle of the name.
    std::strcpy(CHAR_getChar(pet, CHAR_NAME), "a|b");
    CHAR_getPetSkills(pet)->techId[0] = 100;
    CHAR_getPetSkills(pet)->techSeqNo[0] = 1;
    CHAR_getPetSkills(pet)->techId[3] = 103;
    CHAR_getPetSkills(pet)->techSeqNo[3] = 2;
    pet->data[CHAR_PET_ALLOC + 2] = 9;
    std::strcpy(CHAR_getPetSkills(pet)->uuid, "u-1");
    const std::string petText = CHAR_makeSaveString(pet);
    EXPECT_NE(petText.find("|name:a\\zb|upn:|"), std::string::npos) << petText;
    // Only technique places in use are written, each with its own place number, so 0 and 3 appear
    // and 1 and 2 leave no token. The allocation values are all written, zeros included.
    EXPECT_NE(petText.find("|psk0:100:1|psk3:103:2|mwg:0|alp0:0|alp1:0|alp2:9|alp3:0|alp4:0|uuid:u-1|"),
              std::string::npos)
        << petText;
    EXPECT_EQ(petText.substr(petText.size() - 15), "|json:BQAAAAA=|");
    EXPECT_NE(petText.find("|orn:0|sz:0|"), std::string::npos);

    Chara* player = make(0, CHAR_TYPEPLAYER);
    player->data[CHAR_FLG] = 37;
    std::strcpy(CHAR_getChar(player, CHAR_CDKEY), "k");
    const std::string text = CHAR_makeSaveString(player);
    // Flags follow the strings in another form: an equals sign and a line end instead of a colon
    // and a bar.
    EXPECT_NE(text.find("|oi:0|name:|ownt:|cdk:k|flg0=37\n"), std::string::npos) << text;
    // The first event word has the key evt without a number; numbering starts with evt2.
    EXPECT_NE(text.find("|evt:0|evt2:0|"), std::string::npos);
    char key[256];
    player->data[CHAR_REGISTNUMBER] = 4;
    // The key joins the account key and the registration number with a hash sign, so both must be
    // set before the call.
    EXPECT_EQ(CHAR_getDBKey(player, key, sizeof key), 1);
    EXPECT_STREQ(key, "k#4");
}

TEST_F(CharTable, SnapshotCopiesPetsAndItemsIntoFreshEntries) {
    Chara* c = make(0, CHAR_TYPEPLAYER);
    CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    int items = 0;
    for (int i = 0; i < 3; ++i) {
        Chara* pet = make(1, CHAR_TYPEPET);
        CHAR_addPet(c, pet);
        const int it = item(100 + i);
        pet->data[CHAR_ITEMINDEX + 1] = it;
        // The slot was written directly, so the owner has to be set by hand as well;
        // CHAR_setItemIndex would have done both.
        ITEM_itemArray[it].part.owner = pet;
        ++items;
        ExtData_setInt(CHAR_getExtData(pet), "p", i);
    }
    ext->poolPets[1] = make(1, CHAR_TYPEPET);
    for (int s = 0; s < 5; ++s) {
        CHAR_setItemIndex(__FILE__, __LINE__, c, 8 + s, item(200 + s));
        ++items;
    }
    for (int s = 0; s < 2; ++s, ++items) ext->poolItems[s] = item(300 + s);
    ext->houseItems[5] = item(400);
    ++items;
    ITEM_itemArray[ext->houseItems[5]].part.owner = c;
    CHAR_setItemIndex(__FILE__, __LINE__, c, 20, item(500));
    ++items;
    // 3 items on pets, 5 in positions 8 to 12, 2 in poolItems, 1 in houseItems and 1 in position
    // 20 make 12, so every kind of place is covered.
    ASSERT_EQ(items, 12);
    ExtData_setString(CHAR_getExtData(c), "who", "me");

    const int before = ITEM_getUsedCount();
    Chara* copy = CHAR_makeSaveCopy(c);
    ASSERT_NE(copy, nullptr);
    // The copy owns 12 items of its own. An item shared with the original instead of copied would
    // make this count too low.
    EXPECT_EQ(ITEM_getUsedCount(), before + 12);
    const CharaPlayerExt* cext = CHAR_getPlayerExt(copy);
    int pets = 0;
    for (Chara* p : cext->pets) pets += p != nullptr;
    for (Chara* p : cext->poolPets) pets += p != nullptr;
    // Three carried pets and the one in poolPets.
    EXPECT_EQ(pets, 4);
    EXPECT_NE(cext->pets[0], ext->pets[0]);
    EXPECT_EQ(ExtData_getInt(CHAR_getExtData(cext->pets[2]), "p"), 2);
    EXPECT_STREQ(ExtData_getString(CHAR_getExtData(copy), "who"), "me");
    // The copied item has a new index and is marked as a save copy, but keeps the id 200 of its
    // original in position 8.
    const int copied = copy->data[CHAR_ITEMINDEX + 8];
    EXPECT_NE(copied, c->data[CHAR_ITEMINDEX + 8]);
    EXPECT_EQ(ITEM_itemArray[copied].part.lifeState, ITEM_LIFE_SAVECOPY);
    EXPECT_EQ(ITEM_itemArray[copied].part.data[ITEMSET_ID], 200);
    // Follows the copied pet to its copied item: pet 1 was given id 100 + 1 = 101.
    EXPECT_EQ(ITEM_itemArray[cext->pets[1]->data[CHAR_ITEMINDEX + 1]].part.data[ITEMSET_ID], 101);
    EXPECT_EQ(CHAR_getWorkStore(copy), nullptr);
    // Freeing the copy gives back exactly its own items; the count would fall below the earlier
    // value if originals were deleted too.
    CHAR_freeSaveCopy(copy);
    EXPECT_EQ(ITEM_getUsedCount(), before);
}

// Each persistent slot finds its own key and column at its place in the derived tables, and the
// character row starts with the common and the player columns in slot order.
TEST(CharSlotList, DerivedKeyAndColumnTablesFollowTheSlots) {
    // The field first is the slot number of the table's first row, so a slot is found at row slot
    // - first.
    struct Case {
        int slot;
        const CharSaveKey* table;
        int first;
        const char* key;
        const char* column;
    };
    const Case cases[] = {
        {CHAR_WHICHTYPE, CHAR_commonSaveKeys, CHAR_COMMON_FIRST, "wht", "WhichType"},
        {CHAR_FP, CHAR_commonSaveKeys, CHAR_COMMON_FIRST, "fp", "ForcePoint"},
        {CHAR_QUICK, CHAR_commonSaveKeys, CHAR_COMMON_FIRST, "qui", "Quick"},
        {CHAR_EATTIME, CHAR_commonSaveKeys, CHAR_COMMON_FIRST, "et", "EatTime"},
        {CHAR_THANKFLOWER, CHAR_commonSaveKeys, CHAR_COMMON_FIRST, "tf", "ThankFlower"},
        {CHAR_DATAPLACENUMBER, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "pn", "DataPlaceNumber"},
        {CHAR_GOLD, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "gld", "Gold"},
        {CHAR_OTHERFLG, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "dbc", "OtherFlg"},
        {CHAR_ENDEVENT, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "evt", "EndEvent1"},
        {CHAR_ENDEVENT32, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "evt32", "EndEvent32"},
        {CHAR_NOWEVENT, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "nev", "NowEvent1"},
        {CHAR_RECIPE, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "rcp1", "Recipe1"},
        {CHAR_RECIPE64, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "rcp64", "Recipe64"},
        {CHAR_ALBUM32, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "alm32", "Album32"},
        {CHAR_DUELPOINT, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "duel", "DuelPoint"},
        {CHAR_DUNGEONCLR_3, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "dc_3", "DungeonClr_3"},
        {CHAR_ORIGINALIMAGENUMBER, CHAR_playerSaveKeys, CHAR_PLAYER_FIRST, "oi", "OriginalImageNumber"},
        {CHAR_PET_OWNERREGISTNUMBER, CHAR_petSaveKeys, CHAR_PET_FIRST, "orn", "OwnerRegistNumber"},
        {CHAR_PET_VARIABLELOYALTY, CHAR_petSaveKeys, CHAR_PET_FIRST, "val", "VariableLoyalty"},
        {CHAR_PET_MAILBUFINDEX, CHAR_petSaveKeys, CHAR_PET_FIRST, "pmbi", "PetMailBufIndex"},
        {CHAR_PET_ROOMY, CHAR_petSaveKeys, CHAR_PET_FIRST, "hoy", "RoomY"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.table[c.slot - c.first].key, c.key) << "slot " << c.slot;
        EXPECT_STREQ(c.table[c.slot - c.first].column, c.column) << "slot " << c.slot;
    }
    // Fixed counts make a slot that was added or removed show up here, since such a change moves
    // the rows and columns after it.
    EXPECT_EQ(CHAR_COMMON_NUM, 48);
    EXPECT_EQ(CHAR_PLAYER_NUM, 215);
    EXPECT_EQ(CHAR_PET_NUM, 25);
    // The cases above are samples; these loops make sure no row in between was left without a key
    // or column name.
    for (const CharSaveKey& k : CHAR_playerSaveKeys) EXPECT_TRUE(k.key[0] && k.column[0]);
    for (const CharSaveKey& k : CHAR_petSaveKeys) EXPECT_TRUE(k.key[0] && k.column[0]);

    const std::vector<std::string>& columns = DB_characterColumns();
    // This has to stop the test on failure, because the loops below index the vector without a
    // bounds check.
    ASSERT_EQ(columns.size(), static_cast<size_t>(DB_CHARACTER_COLUMNS));
    for (int i = 0; i < CHAR_COMMON_NUM; ++i) EXPECT_EQ(columns[i], CHAR_commonSaveKeys[i].column) << i;
    // Player columns follow the common ones directly, so row 0 is column 48 and row 214 is column
    // 262.
    for (int i = 0; i < CHAR_PLAYER_NUM; ++i)
        EXPECT_EQ(columns[CHAR_COMMON_NUM + i], CHAR_playerSaveKeys[i].column) << i;
    EXPECT_EQ(columns[DB_COL_NAME], "Name");
}

}  // namespace
