// The floor object backup: which objects of which map sets go to which file, the line forms, the
// "_extra" names before the restore, the previous backup surviving a failed write, and the restore
// of gold, items and pets with its skipped lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_save.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "ext/ext_data.h"
#include "item/item.h"
#include "map/map_object_backup.h"
#include "map/map_services.h"
#include "platform/clock.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace {

// Each floor id pairs with one map set in SetUp: 300 with set 1, 400 with set 2, 500 with set 3
// and 600 with set 5. Calls that place or look up objects take both numbers, so a floor id given
// with another set names a floor that was not loaded.
constexpr int kDungeon = 300, kGuildRoom = 400, kHouse = 500, kScriptFloor = 600;

// Tests put objects on floors with the helpers, run the real store or restore, then compare whole
// file lines or the contents of cells. They share process-wide state: the store directory in
// SetupConfig, the restored flags and NowTime, which SetUp puts back to known values before each
// test.
class ObjectBackup : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        worldtest::ItemFixture::SetUp();
        loadFloors({maptest::FloorSpec(kDungeon, "dungeon", 20, 20)}, 1, "dungeon");
        loadFloors({maptest::FloorSpec(kGuildRoom, "guild", 20, 20)}, 2, "guild");
        loadFloors({maptest::FloorSpec(kHouse, "house", 20, 20)}, 3, "house");
        loadFloors({maptest::FloorSpec(kScriptFloor, "script", 20, 20)}, 5, "script");
        store_ = dir("store");
        std::snprintf(SetupConfig.storedir, sizeof SetupConfig.storedir, "%s", store_.c_str());
        // The flags outlive a test, so they are cleared here as well as in TearDown. A test
        // therefore starts as a server that has restored nothing, and calls markRestored() when it
        // wants the real file names.
        OBJECT_resetItemGoldRestored();
        // A fixed clock makes the "time=" field predictable; head() reads the same NowTime.
        NowTime = ServerTime{1700000000, 0};
    }
    void TearDown() override {
        OBJECT_resetItemGoldRestored();
        worldtest::ItemFixture::TearDown();
    }
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        // The restore test aims a GOLD line of 600 at this cell and expects the cell to stay
        // empty.
        floors[0].tileAt(20, 20) = 102;  // a blocked cell of floor A
    }
    // Flag 0 governs "itemgold" and flag 2 governs "guilditemgold". Without these calls
    // OBJECT_storeItemGold() writes to the "_extra" names and the plain files stay as they were.
    void markRestored() {
        OBJECT_noteItemGoldRestored(0);
        OBJECT_noteItemGoldRestored(2);
    }
    // Item and object refer to each other: the object's index is the item index, and the item gets
    // the object index back through ITEM_setWorkObjIndex. The item index is returned, which is
    // what ITEM_itemArray needs, not the object index.
    int putItem(int mapid, int floor, int x, int y, int id = 10) {
        const int item = worldtest::makeItem(id, 0);
        const ObjectRecord o = OBJECT_makeAt(OBJTYPE_ITEM, item, mapid, floor, x, y);
        const int obj = OBJECT_addObject(&o);
        EXPECT_GE(obj, 0);
        ITEM_setWorkObjIndex(item, obj);
        return item;
    }
    void putGold(int mapid, int floor, int x, int y, int amount) {
        // For gold the index field of the record holds the amount itself, so cell() reports 500
        // gold as the pair (OBJTYPE_GOLD, 500).
        const ObjectRecord o = OBJECT_makeAt(OBJTYPE_GOLD, amount, mapid, floor, x, y);
        EXPECT_GE(OBJECT_addObject(&o), 0);
    }
    // The position is written twice, in the pet's own data and in its object, and both must agree.
    // The pet also keeps its object index, a link the restore test checks again on the pet read
    // back.
    Chara* putPet(int mapid, int floor, int x, int y, const char* name) {
        Chara* pet = worldtest::newChara(1, CHAR_TYPEPET);
        std::snprintf(CHAR_getChar(pet, CHAR_NAME), 32, "%s", name);
        pet->data[CHAR_MAPID] = mapid;
        pet->data[CHAR_FLOOR] = floor;
        pet->data[CHAR_X] = x;
        pet->data[CHAR_Y] = y;
        const ObjectRecord o = OBJECT_makeAt(OBJTYPE_CHARA, pet->data[CHAR_INDEX], mapid, floor, x, y);
        pet->data[CHAR_OBJINDEX] = OBJECT_addObject(&o);
        EXPECT_GE(pet->data[CHAR_OBJINDEX], 0);
        return pet;
    }
    std::string file(const std::string& name) const { return testenv::readFile(store_ + "/" + name); }
    // A final newline adds no empty entry: "a\nb\n" gives two lines, as does "a\nb". Comparisons
    // through this helper therefore say nothing about how the file ends.
    static std::vector<std::string> lines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Builds what precedes the payload, for example
    // "GOLD|x=10|y=12|mapid=0|floor=100|time=1700000000|", to which the caller adds "500". The
    // time is taken when head() runs, so expected lines must be built before a test moves the
    // clock.
    std::string head(const char* tag, int x, int y, int mapid, int floor) const {
        return std::string(tag) + "|x=" + std::to_string(x) + "|y=" + std::to_string(y) +
               "|mapid=" + std::to_string(mapid) + "|floor=" + std::to_string(floor) +
               "|time=" + std::to_string(NowTime.sec) + "|";
    }
    // The objects of a cell as (type, index) pairs.
    static std::vector<std::pair<int, int>> cell(int mapid, int floor, int x, int y) {
        std::vector<std::pair<int, int>> out;
        // Walks the chain from the top object down, so stacked objects come out in that order and
        // a cell without objects gives an empty vector.
        for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, mapid, floor, x, y); o; o = o->next)
            out.emplace_back(o->type, o->index);
        return out;
    }
    // Unused slots are skipped, since only live entries may be removed. The caller still has to
    // reset the item table and free its pets to get an empty world.
    void clearObjects() {
        for (int i = 0; i < ObjectTableNum; ++i)
            if (ObjectTable[i].type != OBJTYPE_NOUSE) OBJECT_removeObject(i);
    }
    std::string store_;
};

TEST_F(ObjectBackup, EachMapSetGoesToItsFileAndRestingPetsStayOut) {
    markRestored();
    const int townItem = putItem(0, kFloorA, 3, 4);
    putGold(0, kFloorA, 10, 12, 500);
    putItem(1, kDungeon, 1, 1);  // items of dungeons are not kept, their gold is
    putGold(1, kDungeon, 2, 2, 7);
    putItem(5, kScriptFloor, 1, 1);
    putGold(5, kScriptFloor, 2, 2, 8);
    const int guildItem = putItem(2, kGuildRoom, 5, 5);
    putGold(2, kGuildRoom, 6, 6, 9);
    putItem(3, kHouse, 1, 1);  // houses: nothing
    putGold(3, kHouse, 2, 2, 11);
    Chara* pet = putPet(0, kFloorA, 7, 7, "dog");
    Chara* mailPet = putPet(2, kGuildRoom, 8, 8, "bird");
    mailPet->data[CHAR_PET_MAILMODE] = 1;
    Chara* resting = putPet(0, kFloorA, 9, 9, "cat");
    // This status is what marks the pet as resting; nothing else sets it apart from the dog, which
    // is saved.
    resting->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 3;

    // The expected pet texts are made before the store runs, from the same state that the store
    // will see.
    const std::string petText = CHAR_makeSaveString(pet);
    const std::string mailText = CHAR_makeSaveString(mailPet);
    const std::string out = maptest::captured([] { OBJECT_storeItemGold(); });
    EXPECT_NE(out.find("[核心]开始保存Objects ...\n"), std::string::npos) << out;
    // Comparing the whole vector also proves what is missing. Of thirteen objects placed, five
    // lines land here and three in the guild file; the items of sets 1 and 5, both house objects
    // and the resting cat appear in neither.
    EXPECT_EQ(lines(file("itemgold")), (std::vector<std::string>{
                                           head("ITEM", 3, 4, 0, kFloorA) +
                                               ITEM_makeItemString(&ITEM_itemArray[townItem].part, townItem),
                                           head("GOLD", 10, 12, 0, kFloorA) + "500",
                                           head("GOLD", 2, 2, 1, kDungeon) + "7",
                                           head("GOLD", 2, 2, 5, kScriptFloor) + "8",
                                           head("CHAR", 7, 7, 0, kFloorA) + petText,
                                       }));
    // A pet with a mail mode is written under the tag PETM instead of CHAR, with the same kind of
    // save text after the head.
    EXPECT_EQ(lines(file("guilditemgold")),
              (std::vector<std::string>{
                  head("ITEM", 5, 5, 2, kGuildRoom) +
                      ITEM_makeItemString(&ITEM_itemArray[guildItem].part, guildItem),
                  head("GOLD", 6, 6, 2, kGuildRoom) + "9",
                  head("PETM", 8, 8, 2, kGuildRoom) + mailText,
              }));
    EXPECT_FALSE(std::filesystem::exists(store_ + "/itemgold_extra"));
    EXPECT_FALSE(std::filesystem::exists(store_ + "/itemgold.tmp"));

    // The end message shows the date only on minutes divisible by ten.
    struct tm t {};
    PLATFORM_localTime(NowTime.sec, &t);
    // Minutes to the next multiple of ten: at minute 13 this is 7, giving 20. The outer remainder
    // turns 10 into 0 when the minute is already a multiple. One minute more, 21, is then sure not
    // to be one.
    const int toTen = (10 - t.tm_min % 10) % 10;
    for (int minutes : {toTen, toTen + 1}) {
        // Counted from the fixed start and not from NowTime, so the second pass does not add to
        // the first.
        NowTime = ServerTime{static_cast<int32_t>(1700000000 + minutes * 60), 0};
        const std::string end = maptest::captured([] { OBJECT_storeItemGold(); });
        PLATFORM_localTime(NowTime.sec, &t);
        char dated[64];
        std::snprintf(dated, sizeof dated, "[核心]道具备份结束(%d/%d %d:%d) \n", t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min);
        // The undated text is searched with its newline right after the last word, so a message
        // with a date in brackets would not match it.
        if (minutes == toTen)
            EXPECT_NE(end.find(dated), std::string::npos) << end;
        else
            EXPECT_NE(end.find("[核心]道具备份结束\n"), std::string::npos) << end;
    }
}

// The two flags work separately: with neither set both files are diverted, and once flag 0 is set
// "itemgold" is replaced while the guild file keeps its old text.
TEST_F(ObjectBackup, BeforeTheRestoreTheExtraNamesKeepTheOldFiles) {
    testenv::writeFile(store_ + "/itemgold", "old items\n");
    testenv::writeFile(store_ + "/guilditemgold", "old guild\n");
    putGold(0, kFloorA, 10, 12, 500);
    std::string out = maptest::captured([] { OBJECT_storeItemGold(); });
    EXPECT_EQ(file("itemgold"), "old items\n");
    EXPECT_EQ(file("guilditemgold"), "old guild\n");
    EXPECT_EQ(file("itemgold_extra"), head("GOLD", 10, 12, 0, kFloorA) + "500\n");
    EXPECT_EQ(file("guilditemgold_extra"), "");
    EXPECT_NE(out.find("[" + store_ + "/itemgold_extra]"), std::string::npos) << out;
    EXPECT_NE(out.find("[" + store_ + "/guilditemgold]"), std::string::npos) << out;

    // Only the map sets restored: the guild file still goes to its extra name.
    OBJECT_noteItemGoldRestored(0);
    maptest::captured([] { OBJECT_storeItemGold(); });
    EXPECT_EQ(file("itemgold"), head("GOLD", 10, 12, 0, kFloorA) + "500\n");
    EXPECT_EQ(file("guilditemgold"), "old guild\n");
}

TEST_F(ObjectBackup, AFileThatCannotBeWrittenLeavesBothOldFiles) {
    markRestored();
    testenv::writeFile(store_ + "/itemgold", "old items\n");
    testenv::writeFile(store_ + "/guilditemgold", "old guild\n");
    // The store writes to a ".tmp" name first, so a directory of that name makes opening the guild
    // file fail while "itemgold" could still be written.
    std::filesystem::create_directories(store_ + "/guilditemgold.tmp");  // cannot be opened as a file
    putGold(0, kFloorA, 10, 12, 500);
    const std::string out = maptest::captured([] { OBJECT_storeItemGold(); });
    EXPECT_NE(out.find("---- ERR:Can't open backup file(" + store_ + "/guilditemgold) -----"),
              std::string::npos)
        << out;
    // The start message is missing because the failure shows up before any saving begins. One file
    // that cannot be opened gives up both, so the two backups stay from the same run.
    EXPECT_EQ(out.find("开始保存Objects"), std::string::npos) << out;
    EXPECT_EQ(file("itemgold"), "old items\n");
    EXPECT_EQ(file("guilditemgold"), "old guild\n");
    EXPECT_FALSE(std::filesystem::exists(store_ + "/itemgold.tmp"));
}

TEST_F(ObjectBackup, RestoreTakesGoodLinesAndSkipsTheRest) {
    // One file of ten lines, of which three are taken: 500, 800 and the oversized amount. The
    // first ends in "\r\n" and must still read as 500.
    testenv::writeFile(store_ + "/itemgold",
                       "GOLD|x=10|y=12|mapid=0|floor=100|time=5|500\r\n"      // any time
                       "GOLD|x=11|y=12|mapid=0|floor=100|500\n"               // five '|'
                       "SHIP|x=12|y=12|mapid=0|floor=100|time=5|500\n"        // unknown tag
                       "GOLD|x=20|y=20|mapid=0|floor=100|time=5|600\n"        // blocked cell
                       "GOLD|x=1|y=1|mapid=1|floor=999|time=5|700\n"          // no such floor
                       "GOLD|x=1|y=2|mapid=0|floor=100|time=5|99999999999\n"  // held at 32 bits
                       "CHAR|x=3|y=3|mapid=0|floor=100|time=5|\n"             // empty pet text
                       "GOLD|x=4|y=4|mapid=0|floor=100|time=5|0\n"            // no gold
                       "GOLD|x=4|y=5|mapid=0|floor=100|time=5|-300\n"         // less than none
                       "GOLD|y=13|x=10|floor=100|mapid=0|time=5|800\n");      // keys in any order
    // Skipped lines do not make the restore fail: it answers 1 although seven lines are dropped.
    const std::string out = maptest::captured([] { EXPECT_EQ(OBJECT_restoreItemGold(0), 1); });
    EXPECT_EQ(cell(0, kFloorA, 10, 12), (std::vector<std::pair<int, int>>{{OBJTYPE_GOLD, 500}}));
    EXPECT_EQ(cell(0, kFloorA, 10, 13), (std::vector<std::pair<int, int>>{{OBJTYPE_GOLD, 800}}));
    // The amount stops at the largest 32-bit value; cutting off the upper bits would have given
    // 1215752191 instead.
    EXPECT_EQ(cell(0, kFloorA, 1, 2), (std::vector<std::pair<int, int>>{{OBJTYPE_GOLD, 2147483647}}));
    EXPECT_TRUE(cell(0, kFloorA, 11, 12).empty());
    EXPECT_TRUE(cell(0, kFloorA, 12, 12).empty());
    EXPECT_TRUE(cell(0, kFloorA, 20, 20).empty());
    EXPECT_TRUE(cell(0, kFloorA, 3, 3).empty());
    EXPECT_TRUE(cell(0, kFloorA, 4, 4).empty());
    EXPECT_TRUE(cell(0, kFloorA, 4, 5).empty());
    // The total also covers the line for floor 999, which has no cell to look at.
    EXPECT_EQ(ObjectLiveCount, 3) << out;
    // A restored object lies for its full time again.
    EXPECT_EQ(MAP_getTopObj(__FILE__, __LINE__, 0, kFloorA, 10, 12)->deltime, NowTime.sec);
    // Restoring one set raises only its own flag; OBJECT_itemGoldRestored() answers 1 once both
    // are up.
    EXPECT_EQ(OBJECT_isItemGoldRestored(0), 1);
    EXPECT_EQ(OBJECT_isItemGoldRestored(2), 0);
    // A missing guild file counts as read.
    EXPECT_EQ(OBJECT_restoreItemGold(2), 1);
    EXPECT_EQ(OBJECT_itemGoldRestored(), 1);
}

TEST_F(ObjectBackup, ItemsGoldAndPetsComeBackWhereTheyLay) {
    markRestored();
    const int item = putItem(0, kFloorA, 3, 4, 10);
    // The name contains the separator of the line format, so it comes back whole only if writing
    // and reading agree on escaping it. The pet's name and its "note" below test the same.
    std::snprintf(ITEM_itemArray[item].part.str[ITEMSET_TRUENAME], 32, "%s", "a|sword");
    putItem(2, kGuildRoom, 5, 5, 11);
    putGold(2, kGuildRoom, 6, 6, 9);
    Chara* pet = putPet(0, kFloorA, 7, 7, "dog|one");
    pet->data[CHAR_LV] = 12;
    ExtData_setString(CHAR_getExtData(pet), "note", "a|b");
    Chara* mailPet = putPet(0, kFloorA, 8, 8, "bird");
    mailPet->data[CHAR_PET_MAILMODE] = 2;
    maptest::captured([] { OBJECT_storeItemGold(); });

    // A fresh world: empty tables, then both files read back.
    clearObjects();
    // The objects go first because they hold item and pet indexes that mean nothing once those are
    // released. After this block pet and mailPet must not be used; the restored pets are found
    // through their cells.
    ITEM_endItemArray();
    ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
    CHAR_freeChara(pet);
    CHAR_freeChara(mailPet);
    // Moved 500 seconds on, so the deltime check below can tell the restore time from the time
    // stored in the line.
    NowTime = ServerTime{1700000500, 0};
    const std::string out = maptest::captured([] {
        OBJECT_restoreItemGold(0);
        OBJECT_restoreItemGold(2);
    });
    const auto town = cell(0, kFloorA, 3, 4);
    ASSERT_EQ(town.size(), 1u) << out;
    EXPECT_EQ(town[0].first, OBJTYPE_ITEM);
    // The restored item may sit at another index than before, so it is looked up through the
    // object on its cell.
    const int back = town[0].second;
    EXPECT_EQ(ITEM_getInt(back, ITEMSET_ID), 10);
    EXPECT_STREQ(ITEM_getTrueName(back), "a|sword");
    EXPECT_EQ(ITEM_getCharPointer(back), nullptr);
    const auto guild = cell(2, kGuildRoom, 5, 5);
    ASSERT_EQ(guild.size(), 1u) << out;
    EXPECT_EQ(ITEM_getInt(guild[0].second, ITEMSET_ID), 11);
    EXPECT_EQ(cell(2, kGuildRoom, 6, 6), (std::vector<std::pair<int, int>>{{OBJTYPE_GOLD, 9}}));

    const auto dog = cell(0, kFloorA, 7, 7);
    ASSERT_EQ(dog.size(), 1u) << out;
    Chara* again = CHAR_getCharPointer(dog[0].second);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->data[CHAR_WHICHTYPE], CHAR_TYPEPET);
    EXPECT_STREQ(CHAR_getChar(again, CHAR_NAME), "dog|one");
    EXPECT_EQ(again->data[CHAR_LV], 12);
    EXPECT_STREQ(ExtData_getString(CHAR_getExtData(again), "note"), "a|b");
    // putPet() never sets this; the restore makes the pet stay where it lay.
    EXPECT_EQ(again->data[CHAR_PET_KEEPSTILL], 1);
    EXPECT_EQ(MAP_getTopObj(__FILE__, __LINE__, 0, kFloorA, 7, 7)->objindex, again->data[CHAR_OBJINDEX]);
    EXPECT_EQ(MAP_getTopObj(__FILE__, __LINE__, 0, kFloorA, 7, 7)->deltime, NowTime.sec);
    const auto bird = cell(0, kFloorA, 8, 8);
    ASSERT_EQ(bird.size(), 1u) << out;
    Chara* mail = CHAR_getCharPointer(bird[0].second);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->data[CHAR_PET_MAILMODE], 2);
    // A function pointer cannot be carried over in the saved text, so the restore has to attach
    // the loop function to a mail pet again.
    EXPECT_NE(CHAR_getPtr<void>(mail, CHAR_LOOPFUNC_PTR), nullptr);
}

}  // namespace
