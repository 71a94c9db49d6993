// A seeded run of many battles that keeps the books on pets, characters and items: players with full and
// empty pet lists capture with seal cards through the item command, escape with and without an escape
// item, mount and dismount their battle pets, drop their connections halfway through the real logout,
// are saved to a SQLite file by the periodic save and log in again from it, and every battle ends with
// everyone taken out. After each step each pet sits in exactly one owner's slot, no two live pets share
// an identifier, every card and escape item is spent exactly once, and after each battle the enemies'
// character entries are free again.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_join.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/chara_ident.h"
#include "char/enemy.h"
#include "core/alloc.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_char.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "item/item.h"
#include "item/item_fields.h"
#include "item/item_handlers.h"
#include "lua/npc_lua.h"
#include "net/char_login.h"
#include "net/connect.h"
#include "net/net_needs.h"
#include "skill/rebirth.h"
#include "skill/skill_services.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_db_fixture.h"
#include "test_world_fixture.h"

namespace {

using battletest::num;

constexpr int kSealJob = 90;
constexpr int kBaseId = 7;
constexpr int kAlbumNo = 3;
constexpr int kRidingSkill = 260;
constexpr int kRiderTech = 0x110F;
constexpr int kRiderPetTech = 0x1110;
constexpr int kRideImage = 101000;
constexpr int kCardSlot = 8;
constexpr int kEscapeSlot = 9;
constexpr int kEscapeItemEffect = 16;
constexpr int kSealEffect = 3;
constexpr int kMsgItemEscape = 352;
constexpr int kPlayers = 2;
constexpr int kEnemyEntry = 10;
constexpr int kLoginFloor = 1000;

std::vector<Chara*>* g_entered = nullptr;

int connectionOfSerial(int serial) {
    for (int fd = 0; fd < ConnectTableSize; ++fd)
        if (ConnectTable[fd].use && ConnectTable[fd].serial == serial) return fd;
    return -1;
}

class CaptureLedger : public battletest::BattleFixture {
  protected:
    CaptureLedger() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        worldtest::setSkillRules();
        const auto tech = [](const char* handler, int id) {
            return worldtest::techRow({.name = "T" + num(id),
                                       .id = id,
                                       .skill = kRidingSkill,
                                       .level = 1,
                                       .forcePoint = 10,
                                       .remain = 1,
                                       .option = "CH:100",
                                       .handler = handler});
        };
        readSkillFiles({.jobs = worldtest::jobRow("Tamer", kSealJob),
                        .skills = worldtest::skillRow({"Riding", kRidingSkill, 1, 0, 1}),
                        .skillExp = skillExpRow(2),
                        .skillLv = worldtest::tabs({"1", num(kRidingSkill), num(kSealJob), "10"}),
                        .techs = tech("TECH_Rider", kRiderTech) + tech("TECH_RiderPet", kRiderPetTech)});
        if (HasFatalFailure()) return;
        worldtest::setupFile(SetupConfig.ridepetfile, tmp, "ridepet.txt",
                             worldtest::tabs({num(kRideImage), "100", "190"}));
        ASSERT_EQ(TECH_readRidePetFile(), 1);
        std::vector<std::string> cols = {"base"};
        for (int k = 0; k < ENEMYBASE_INTNUM; ++k) cols.push_back("0");
        cols[1 + ENEMYBASE_ID] = num(kBaseId);
        cols[1 + ENEMYBASE_IMAGE] = num(kRideImage);
        cols[1 + ENEMYBASE_ALBUMNO] = num(kAlbumNo);
        worldtest::setupFile(SetupConfig.enemybasefile, tmp, "enemybase.txt", worldtest::tabs(cols));
        ASSERT_EQ(maptest::captured([] { ENEMY_readEnemyBaseFile(); }).find("rror"), std::string::npos);
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(8, 96, 32), 1);

        // The database: a SQLite file in a folder of this test, its tables made by the migrations.
        dir_ = std::make_unique<dbtest::InTempDir>();
        dbtest::configureSqlite();
        ORM_initSessionPool();
        {
            dbtest::ScriptState migrations;
            const std::string out = maptest::captured([] { DB_runMigrations(); });
            ASSERT_EQ(out.find("failed"), std::string::npos) << out;
        }
        ASSERT_EQ(DB_initQueue(16), 1);
        saved_ = DB_getReplies();
        DbReplies r = saved_;
        r.findBySerial = connectionOfSerial;
        // The login sequence of the network layer puts the loaded character into the world.
        r.enterWorld = [](Chara* c, int serial, int fd) {
            LoginEvent(c, serial, fd);
            g_entered->push_back(c);
        };
        r.logoutDone = [](int fd, const char*, const char*) { ConnectTable[fd].chara = nullptr; };
        DB_setReplies(r);
        g_entered = &entered_;

        openBareScript();
        ASSERT_EQ(scripttest::runChunk(L, "function onRate() return capture_rate end"), "");
        NPC_Lua_RegisterEvent("BattleSealRateEvent", "onRate");
        for (int p = 0; p < kPlayers; ++p) {
            Chara* c = fighter(0, p);
            fds_[p] = fd;
            std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "Tamer%d", p);
            std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "acc_ledger%d", p);
            std::snprintf(ConnectTable[fd].cdkey, sizeof ConnectTable[fd].cdkey, "acc_ledger%d", p);
            c->data[CHAR_DATAPLACENUMBER] = 0;
            c->data[CHAR_REGISTNUMBER] = 0;
            SqlConn conn;
            ASSERT_TRUE(
                conn.exec("INSERT INTO tbl_user (CdKey, SequenceNumber, AccountID, AccountPassWord) "
                          "VALUES (?, 0, ?, 'pw')",
                          CHAR_getChar(c, CHAR_CDKEY), CHAR_getChar(c, CHAR_CDKEY)))
                << conn.lastError;
            ASSERT_EQ(DB_saveCharacter(c), 1) << "the character's first row";
            players_[p] = c;
            regNo_[p] = c->data[CHAR_REGISTNUMBER];
        }
        items_ = ITEM_getUsedCount();
    }
    // The floor of the login point, where a player logging in again arrives.
    void customiseFloors(std::vector<maptest::FloorSpec>& floors) override {
        floors.emplace_back(kLoginFloor, "login", 160, 160);  // the built-in point is (141, 148)
    }
    void TearDown() override {
        DB_finishQueuedJobs(1000);
        DB_setReplies(saved_);
        g_entered = nullptr;
        NPC_Lua_ClearEvents();
        TECH_freeRidePetTable();
        ORM_closeSessionPool();
        BattleFixture::TearDown();
    }

    int rnd(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<unsigned>(hi - lo + 1)); }

    // ---- the books -------------------------------------------------------------------------------

    static int pets(Chara* c) {
        int n = 0;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) n += CHAR_getPet(c, i) ? 1 : 0;
        return n;
    }
    static int bagItems(Chara* c) {
        int n = 0;
        for (int i = 0; i < CHAR_itemSlotNum(); ++i) n += CHAR_getItemIndex(__FILE__, __LINE__, c, i) > 0;
        return n;
    }
    // Every live pet in exactly one slot of a player in the world, each slot's pet pointing back at its
    // owner and place, and no identifier twice among the live pets.
    void checkPets(const std::string& where) {
        SCOPED_TRACE(where);
        std::map<const Chara*, int> places;
        const DbQueueCounts jobs = DB_getQueueCounts();
        const bool idle = jobs.waiting == 0 && jobs.running == 0;
        if (idle) leaving_.clear();  // every logout save has completed and freed its player
        std::vector<Chara*> holders(std::begin(players_), std::end(players_));
        holders.insert(holders.end(), leaving_.begin(), leaving_.end());
        for (Chara* c : holders) {
            if (!c) continue;
            for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
                Chara* pet = CHAR_getPet(c, i);
                if (!pet) continue;
                ++places[pet];
                EXPECT_TRUE(CHAR_CheckCharPointer(pet) && pet->data[CHAR_USE]) << "slot " << i;
                EXPECT_EQ(CHAR_getPetOwner(pet), c) << "slot " << i;
                EXPECT_EQ(CHAR_getPetSlot(pet), i);
            }
        }
        // No entry of the battle points at a freed record or at another player's pet.
        for (BattleSide& side : BattleArray[battle].side) {
            for (BattleEntry& e : side.entry) {
                Chara* in = BATTLE_getEntryChara(&e);
                if (!in) continue;
                EXPECT_TRUE(in->data[CHAR_USE]) << "an entry holds a freed record";
                if (in->data[CHAR_WHICHTYPE] == CHAR_TYPEPET) {
                    EXPECT_EQ(places[in], 1) << "a pet in the battle that no player holds";
                }
            }
        }
        std::set<std::string> ids;
        int live = 0;
        for (int i = CHAR_playerNum; i < CHAR_playerNum + CHAR_petNum; ++i) {
            const Chara* pet = &CHAR_charaArray[i];
            if (!pet->data[CHAR_USE]) continue;
            ++live;
            EXPECT_EQ(places[pet], 1) << "pet " << CHAR_getChar(const_cast<Chara*>(pet), CHAR_NAME)
                                      << " held in " << places[pet] << " slots";
            const CharaPetSkills* s = CHAR_getPetSkills(const_cast<Chara*>(pet));
            ASSERT_NE(s, nullptr);
            EXPECT_NE(s->uuid[0], '\0');
            EXPECT_TRUE(ids.insert(s->uuid).second) << "identifier " << s->uuid << " twice";
        }
        // A captured enemy hands its identifier to its pet and is gone.
        for (int i = CHAR_playerNum + CHAR_petNum; i < CHAR_charaNum; ++i) {
            Chara* other = &CHAR_charaArray[i];
            if (!other->data[CHAR_USE] || other->data[CHAR_WHICHTYPE] != CHAR_TYPEENEMY) continue;
            const CharaPetSkills* s = CHAR_getPetSkills(other);
            if (s && s->uuid[0]) {
                EXPECT_TRUE(ids.insert(s->uuid).second) << "enemy " << s->uuid << " twice";
            }
        }
        EXPECT_EQ(live, CHAR_getListStats(1).taken);
        EXPECT_EQ(static_cast<int>(places.size()), live);
        // A queued save holds copies of the items until its worker has written them.
        if (idle) {
            EXPECT_EQ(ITEM_getUsedCount(), items_) << "items made less items spent";
        }
    }

    // ---- the cast -------------------------------------------------------------------------------

    Chara* newPet(Chara* owner, int slot) {
        Chara* pet = petOf(owner, slot);
        std::snprintf(CHAR_getChar(pet, CHAR_NAME), 32, "pup%d", ++made_);
        std::snprintf(CHAR_getPetSkills(pet)->uuid, 64, "%s", CHARA_makeUniqueId().c_str());
        pet->data[CHAR_LV] = 31;
        pet->data[CHAR_BASEBASEIMAGENUMBER] = kRideImage;
        pet->data[CHAR_BASEIMAGENUMBER] = kRideImage;
        return pet;
    }
    Chara* newEnemy(int pos) {
        Chara* e = fighter(1, pos, CHAR_TYPEENEMY);
        e->data[CHAR_LV] = 10;
        e->data[CHAR_HP] = 500;
        e->data[CHAR_ENEMY_PETFLG] = 1;
        e->data[CHAR_ENEMY_BASEID] = kBaseId;
        e->data[CHAR_ENEMY_MODCAPTUREDEFAULT] = 1;
        e->data[CHAR_BASEBASEIMAGENUMBER] = kRideImage;
        std::snprintf(CHAR_getChar(e, CHAR_NAME), CHAR_STRING_LEN, "wolf%d", pos);
        std::snprintf(CHAR_getPetSkills(e)->uuid, 64, "%s", CHARA_makeUniqueId().c_str());
        return e;
    }
    int newCard(Chara* c) {
        const int item = worldtest::makeItem(20800, 16);
        ItemRecord& r = ITEM_itemArray[item];
        r.part.data[ITEMSET_SPECIALEFFECT] = kSealEffect;
        r.part.data[ITEMSET_SPECIALEFFECTVALUE] = 10;
        r.part.data[ITEMSET_SPECIALEFFECTVALUE2] = 20;
        std::snprintf(r.part.str[ITEMSET_ARGUMENT], 32, "10");
        bindSeal(item);
        CHAR_setItemIndex(__FILE__, __LINE__, c, kCardSlot, item);
        ITEM_setCharPointer(item, c);
        ++items_;
        return item;
    }
    // The use function of a seal card, which the item data file binds by name in the server.
    static void bindSeal(int item) {
        ITEM_itemArray[item].part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
            reinterpret_cast<ItemFunction>(&ITEM_useSeal);
    }
    int newEscapeItem(Chara* c, int remain) {
        const int item = worldtest::makeItem(2020, 20, remain, 5);
        ITEM_setInt(item, ITEMSET_SPECIALEFFECT, kEscapeItemEffect);
        CHAR_setItemIndex(__FILE__, __LINE__, c, kEscapeSlot, item);
        ITEM_setCharPointer(item, c);
        ++items_;
        return item;
    }
    static void setAlbum(Chara* c, int n) {
        c->data[CHAR_ALBUM + (n - 1) / 32] |= static_cast<int32_t>(1u << ((n - 1) % 32));
    }

    // Player p into its place of side 0 with a pet list as the round draws it: empty, full or as it was,
    // and maybe its battle pet five places behind, ready to ride.
    void enter(int p) {
        Chara* c = players_[p];
        // A ride kept from the last battle ends on the field first.
        if (c->data[CHAR_RIDEPET] >= 0) maptest::captured([&] { PET_recallWalkingPet(c); });
        EXPECT_EQ(c->data[CHAR_RIDEPET], -1);
        seat(battle, 0, p, c);
        c->data[CHAR_LV] = 20;
        c->data[CHAR_LEVELCAP] = 200;
        c->data[CHAR_JOBANCESTRY] = kSealJob;
        c->data[CHAR_MAINJOB] = kSealJob;
        c->data[CHAR_CURRENTLUCK] = 5;
        c->data[CHAR_BATTLEFLG] = 0;
        c->data[CHAR_HP] = c->data[CHAR_MAXHP] = 1000;
        c->data[CHAR_FP] = c->data[CHAR_MAXFP] = 100;
        c->data[CHAR_DEFAULTPET] = -1;
        c->data[CHAR_RIDEPET] = -1;
        setAlbum(c, kAlbumNo);
        worldtest::setSkillSlot(c, 0, kRidingSkill, 1, 0, {kRiderTech});
        switch (rnd(0, 3)) {
            case 0:  // an empty pet list: the pets are released
                for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
                    if (Chara* old = CHAR_removePet(c, i)) CHAR_freeChara(old);
                break;
            case 1:  // a full one
                for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
                    if (!CHAR_getPet(c, i)) newPet(c, i);
                break;
            default:
                break;
        }
        std::vector<int> held;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
            if (CHAR_getPet(c, i)) held.push_back(i);
        if (held.empty() || rnd(0, 2) == 0) return;
        const int slot = held[rnd(0, static_cast<int>(held.size()) - 1)];
        Chara* pet = CHAR_getPet(c, slot);
        c->data[CHAR_DEFAULTPET] = slot;
        seat(battle, 0, p + 5, pet);
        pet->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
        pet->data[CHAR_HP] = pet->data[CHAR_MAXHP] = 500;
        pet->data[CHAR_FP] = pet->data[CHAR_MAXFP] = 50;
        pet->data[CHAR_BATTLEFLG] = 0;
        pet->data[CHAR_FLG] &= ~(1 << CHAR_FLG_DIED);
        pet->data[CHAR_BASEBASEIMAGENUMBER] = kRideImage;
        for (int s = CHAR_BATTLECOM2; s <= CHAR_BATTLECOM6; ++s) pet->data[s] = -1;
    }

    // ---- the steps ------------------------------------------------------------------------------

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // A seal card on one of the enemies through the item command; the card goes with the token.
    void capture(int p) {
        Chara* c = players_[p];
        if (CHAR_getItemIndex(__FILE__, __LINE__, c, kCardSlot) <= 0) newCard(c);
        const int card = CHAR_getItemIndex(__FILE__, __LINE__, c, kCardSlot);
        const int target = kEnemyEntry + rnd(0, 1);
        Chara* enemy = BATTLE_getEntryChara(battle, target);
        ASSERT_EQ(exec("capture_rate = " + num(rnd(0, 2) ? 100 : rnd(-5, 60))), "");
        const int before = pets(c);
        const int enemies = CHAR_getListStats(2).taken;
        clearBuffers();
        command(c, BATTLE_COM_ITEM, target, kCardSlot);
        {
            QueuedRandom q;
            q.setFallback(rnd(0, 99));
            act(c, p);
        }
        const std::string m = movie();
        const int tokens = count(m, "ITM|e6|");
        ASSERT_LE(tokens, 1) << m;
        const bool spent = CHAR_getItemIndex(__FILE__, __LINE__, c, kCardSlot) != card;
        EXPECT_EQ(spent, tokens == 1) << m;
        if (spent) {
            --items_;
            EXPECT_FALSE(ITEM_itemArray[card].used) << "the spent card is gone";
        }
        const bool caught = m.find("|1|", m.find("ITM|e6|")) != std::string::npos && tokens == 1;
        EXPECT_EQ(pets(c), before + (caught ? 1 : 0)) << m;
        if (caught) {
            EXPECT_EQ(BATTLE_getEntryChara(battle, target), nullptr);
            EXPECT_EQ(CHAR_getListStats(2).taken, enemies - 1) << "the enemy's entry is free";
            ++captures_;
        } else {
            EXPECT_EQ(BATTLE_getEntryChara(battle, target), enemy);
        }
        ++attempts_;
    }

    // A riding pair's item command comes from the pet, whose bag does not hold the rider's card: the
    // card stays, nobody is captured.
    void riddenCard(int p) {
        Chara* c = players_[p];
        Chara* pet = CHAR_getPet(c, c->data[CHAR_RIDEPET]);
        ASSERT_NE(pet, nullptr);
        if (CHAR_getItemIndex(__FILE__, __LINE__, c, kCardSlot) <= 0) newCard(c);
        const int card = CHAR_getItemIndex(__FILE__, __LINE__, c, kCardSlot);
        const int before = pets(c);
        clearBuffers();
        command(pet, BATTLE_COM_ITEM, kEnemyEntry + rnd(0, 1), kCardSlot);
        {
            QueuedRandom q;
            q.setFallback(0);
            act(pet, p);
        }
        const std::string m = movie();
        const bool spent = CHAR_getItemIndex(__FILE__, __LINE__, c, kCardSlot) != card;
        EXPECT_EQ(spent, count(m, "ITM|e6|") == 1) << m;
        if (spent) --items_;
        EXPECT_EQ(pets(c), before) << m;
    }

    // The escape command, with an escape item in the bag or without; the player's battle pet leaves
    // with it.
    void escape(int p) {
        Chara* c = players_[p];
        int item = CHAR_getItemIndex(__FILE__, __LINE__, c, kEscapeSlot);
        if (item <= 0 && rnd(0, 1)) item = newEscapeItem(c, rnd(1, 2));
        const int remain = item > 0 ? ITEM_getInt(item, ITEMSET_REMAIN) : 0;
        const std::string itemText =
            item > 0 ? TRANSLATE_format(nullptr, 0, kMsgItemEscape, ITEM_getTrueName(item)) : "";
        Chara* actor = BATTLE_getEntryChara(battle, p);  // the ridden pet stands for a rider
        ASSERT_NE(actor, nullptr);
        Chara* battlePet = BATTLE_getEntryChara(battle, p + 5);
        clearBuffers();
        clearSent();
        command(actor, BATTLE_COM_ESCAPE, -1);
        {
            QueuedRandom q;
            q.setFallback(rnd(0, 99));
            act(actor, p);
        }
        const std::string m = movie();
        ASSERT_EQ(count(m, "ESC|e"), 1) << m;
        const bool away = m.find("|f0|") == std::string::npos;
        int told = 0;
        for (const std::string& line : systemMessages(c->data[CHAR_FD])) told += line == itemText;
        if (item > 0 && actor == c) {
            EXPECT_TRUE(away) << "an escape item always gets its holder away";
            EXPECT_EQ(told, 1);
            if (remain - 1 < 1) {
                EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, c, kEscapeSlot), -1);
                --items_;
            } else {
                EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), remain - 1);
            }
        } else {
            // A riding pair escapes as the pet, which carries no bag.
            EXPECT_EQ(told, 0);
            if (item > 0) {
                EXPECT_EQ(ITEM_getInt(item, ITEMSET_REMAIN), remain);
            }
        }
        if (away) {
            EXPECT_LT(BATTLE_getCharaEntryPos(battle, c), 0);
            EXPECT_EQ(BATTLE_getEntryChara(battle, p), nullptr) << "the place is empty, ridden or not";
            for (int e = 0; e < BATTLE_ENTRY_MAX; ++e) {
                Chara* in = BATTLE_getEntryChara(&BattleArray[battle].side[0].entry[e]);
                EXPECT_TRUE(!in || in->data[CHAR_WHICHTYPE] != CHAR_TYPEPET || CHAR_getPetOwner(in) != c)
                    << "a pet of the escaped player stays in entry " << e;
            }
            if (battlePet) {
                EXPECT_LT(BATTLE_getCharaEntryPos(battle, battlePet), 0) << "the pet leaves too";
            }
            EXPECT_EQ(c->data[CHAR_BATTLEMODE], BATTLE_CHARMODE_FINAL);
        }
    }

    // A battle pet without a rider never gets away: it stays in its place, its owner keeps it.
    void petEscape(int p) {
        Chara* pet = BATTLE_getEntryChara(battle, p + 5);
        clearBuffers();
        command(pet, BATTLE_COM_ESCAPE, -1);
        {
            QueuedRandom q;
            q.setFallback(rnd(0, 99));
            act(pet, p + 5);
        }
        EXPECT_EQ(movie(), "ESC|e" + battletest::hex(p + 5) + "|f0|");
        EXPECT_EQ(BATTLE_getEntryChara(battle, p + 5), pet);
        EXPECT_EQ(BATTLE_getEntryChara(battle, p), players_[p]);
    }

    // The player mounts its battle pet, or a riding pair dismounts.
    void ride(int p) {
        Chara* c = players_[p];
        clearBuffers();
        if (c->data[CHAR_RIDEPET] >= 0) {
            Chara* pet = CHAR_getPet(c, c->data[CHAR_RIDEPET]);
            ASSERT_NE(pet, nullptr);
            command(pet, BATTLE_COM_RIDER, -1, kRiderPetTech);
            act(pet, p);
            EXPECT_EQ(c->data[CHAR_RIDEPET], -1) << movie();
            EXPECT_EQ(BATTLE_getEntryChara(battle, p), c);
            EXPECT_EQ(BATTLE_getEntryChara(battle, p + 5), pet) << "the pet is back in its column";
            return;
        }
        Chara* pet = BATTLE_getEntryChara(battle, p + 5);
        if (!pet || c->data[CHAR_DEFAULTPET] < 0) return;
        command(c, BATTLE_COM_RIDER, -1, kRiderTech);
        command(pet, BATTLE_COM_RIDER, -1, kRiderPetTech);
        act(c, p);
        if (c->data[CHAR_RIDEPET] >= 0) {
            EXPECT_EQ(CHAR_getPet(c, c->data[CHAR_RIDEPET]), pet);
            EXPECT_EQ(BATTLE_getEntryChara(battle, p), pet) << movie();
            ++mounts_;
        }
    }

    // The connection drops: the real logout takes the player out of the battle and saves it; the
    // save's completion frees it with its pets and items.
    void logout(int p, bool now = true) {
        Chara* c = players_[p];
        const int gone = bagItems(c);
        left_[p] = petIds(c);
        const int petsGone = pets(c);
        const int pets0 = CHAR_getListStats(1).taken;
        const int players0 = CHAR_getListStats(0).taken;
        const DbQueueCounts jobs = DB_getQueueCounts();
        const bool pendingBefore = jobs.waiting != 0 || jobs.running != 0;
        const std::string out = maptest::captured([&] {
            EXPECT_EQ(NET_charaDropFromWorld(fds_[p], c), 1);
            if (now) DB_finishQueuedJobs(1000);
        });
        EXPECT_LT(BATTLE_getCharaEntryPos(battle, c), 0);
        for (int e = 0; e < BATTLE_ENTRY_MAX; ++e)
            EXPECT_NE(BATTLE_getEntryChara(&BattleArray[battle].side[0].entry[e]), c);
        if (now && !pendingBefore) {
            EXPECT_EQ(c->data[CHAR_USE], 0) << out;
            EXPECT_EQ(CHAR_getListStats(1).taken, pets0 - petsGone) << out;
            EXPECT_EQ(CHAR_getListStats(0).taken, players0 - 1);
        } else if (now) {
            EXPECT_EQ(c->data[CHAR_USE], 0) << out;  // the queued saves before it completed too
        } else {
            leaving_.push_back(c);  // its pets stay with it until the save's completion frees them
        }
        items_ -= gone;
        players_[p] = nullptr;
        ++logouts_;
    }

    // The player logs in again: the load job reads it back from the file.
    void login(int p) {
        const int fd = fds_[p];
        Connect& k = ConnectTable[fd];
        k.chara = nullptr;
        entered_.clear();
        DbJob request{};
        request.command = DBCMD_LOAD_CHAR;
        request.serial = k.serial;
        request.fd = fd;
        request.callback = -1;
        request.arg = regNo_[p];
        std::snprintf(request.cdkey, sizeof request.cdkey, "acc_ledger%d", p);
        auto* extra = static_cast<int32_t*>(MyAlloc(2 * sizeof(int32_t), __FILE__, __LINE__));
        extra[0] = 0;
        extra[1] = 0;
        request.payload2 = extra;
        const std::string out = maptest::captured([&] {
            ASSERT_GE(DB_addQue(&request, 1), 0);
            DB_finishQueuedJobs(1000);
        });
        ASSERT_EQ(entered_.size(), 1u) << out;
        Chara* c = entered_[0];
        ASSERT_TRUE(CHAR_CheckCharPointer(c) && c->data[CHAR_USE]) << out;
        ASSERT_EQ(k.chara, c) << out;
        for (int i = 0; i < CHAR_itemSlotNum(); ++i) {
            const int item = CHAR_getItemIndex(__FILE__, __LINE__, c, i);
            if (item <= 0) continue;
            ++items_;
            if (ITEM_getInt(item, ITEMSET_SPECIALEFFECT) == kSealEffect) bindSeal(item);
        }
        players_[p] = c;
        EXPECT_EQ(petIds(c), left_[p]) << "the pets that logged out come back, each once";
        EXPECT_EQ(c->data[CHAR_RIDEPET], -1);
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
            if (Chara* pet = CHAR_getPet(c, i)) {
                EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), nullptr);
            }
    }

    // The periodic save of a player, through the database worker.
    // The periodic save of a player, written by the database worker at once or left queued for the next
    // steps (a save already queued is not queued twice).
    void save(int p, bool now = true) {
        const bool queued = CHAR_getWorkFlg(__FILE__, __LINE__, players_[p], CHAR_WORKFLG_SAVED) != 0;
        const std::string out = maptest::captured([&] {
            EXPECT_EQ(CHAR_charSave(players_[p]), queued ? 0 : 1);
            if (now) DB_finishQueuedJobs(1000);
        });
        if (now) {
            EXPECT_EQ(CHAR_getWorkFlg(__FILE__, __LINE__, players_[p], CHAR_WORKFLG_SAVED), 0) << out;
        }
        ++saves_;
    }
    // The identifiers of c's pets.
    static std::multiset<std::string> petIds(Chara* c) {
        std::multiset<std::string> ids;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
            if (Chara* pet = CHAR_getPet(c, i)) ids.insert(CHAR_getPetSkills(pet)->uuid);
        return ids;
    }

    std::mt19937 rng_;
    Chara* players_[kPlayers] = {};
    int fds_[kPlayers] = {};
    int regNo_[kPlayers] = {};
    std::multiset<std::string> left_[kPlayers];
    std::vector<Chara*> entered_;
    std::vector<Chara*> leaving_;  // logged out, their saves still queued
    std::unique_ptr<dbtest::InTempDir> dir_;
    DbReplies saved_{};
    int items_ = 0;  // the items the run made and did not spend
    int made_ = 0;
    int captures_ = 0, attempts_ = 0, mounts_ = 0, logouts_ = 0, saves_ = 0;
};

TEST_F(CaptureLedger, ASeededRunKeepsEveryPetItemAndEntryAccountedFor) {
    unsigned seed = 20261219;
    if (const char* s = std::getenv("DRAVO_LEDGER_SEED"))
        seed = static_cast<unsigned>(std::strtoul(s, 0, 10));
    rng_.seed(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (DRAVO_LEDGER_SEED repeats it)");
    checkPets("start");
    for (int round = 0; round < 60 && !HasFailure(); ++round) {
        SCOPED_TRACE("battle " + std::to_string(round));
        clearField(Seated::kept);
        BattleArray[battle].use = 1;
        for (int p = 0; p < kPlayers; ++p) {
            if (!players_[p]) login(p);
            if (HasFatalFailure()) return;
            checkPets("after login");
            enter(p);
        }
        newEnemy(0);
        newEnemy(1);
        const int others0 = CHAR_getListStats(2).taken - 2;
        checkPets("set up");
        for (int turn = 0; turn < 4; ++turn) {
            for (int p = 0; p < kPlayers; ++p) {
                Chara* c = players_[p];
                if (!c) continue;
                // Still standing in its place, as itself or as the pet it rides.
                const bool riding = c->data[CHAR_RIDEPET] >= 0;
                if (BATTLE_getEntryChara(battle, p) != (riding ? CHAR_getPet(c, c->data[CHAR_RIDEPET]) : c)) {
                    // Out of the battle already: its connection may still drop, or the save come round.
                    const int what = rnd(0, 5);
                    if (what == 0) logout(p, rnd(0, 1) == 0);
                    if (what == 1) save(p, rnd(0, 1) == 0);
                    if (HasFatalFailure()) return;
                    checkPets("turn " + std::to_string(turn) + " player " + std::to_string(p) + " outside");
                    continue;
                }
                const int what = rnd(0, 9);
                std::string step;
                if (what == 0) {
                    step = "logout";
                    logout(p, rnd(0, 1) == 0);
                } else if (what == 1) {
                    step = "save";
                    save(p, rnd(0, 1) == 0);
                } else if (what == 2 && !riding && BATTLE_getEntryChara(battle, p + 5)) {
                    step = "pet escape";
                    petEscape(p);
                } else if (what <= 3) {
                    step = "escape";
                    escape(p);
                } else if (what <= 5 || (riding && what <= 7)) {
                    step = riding ? "dismount" : "mount";
                    ride(p);
                } else if (riding) {
                    step = "card while riding";
                    riddenCard(p);
                } else {
                    step = "capture";
                    capture(p);
                }
                if (HasFatalFailure()) return;
                checkPets("turn " + std::to_string(turn) + " player " + std::to_string(p) + " " + step);
            }
        }
        // The battle ends: won through the whole end of a battle, which frees its record, or everyone
        // taken out at once.
        if (rnd(0, 1)) {
            BattleArray[battle].winSide = 0;
            maptest::captured([&] { BATTLE_FinishBattle(battle); });
            EXPECT_EQ(BattleArray[battle].use, 0);
            battle = fightingBattle();
            ASSERT_GE(battle, 0);
        } else {
            maptest::captured([&] { BATTLE_ExitAll(battle); });
        }
        for (BattleSide& side : BattleArray[battle].side)
            for (BattleEntry& e : side.entry) EXPECT_EQ(BATTLE_getEntryChara(&e), nullptr);
        EXPECT_EQ(CHAR_getListStats(2).taken, others0) << "the enemies' entries are free again";
        // A ride with steps left goes on outside the battle, the pet carrying its rider.
        for (Chara* c : players_) {
            if (!c || c->data[CHAR_RIDEPET] < 0) continue;
            Chara* pet = CHAR_getPet(c, c->data[CHAR_RIDEPET]);
            ASSERT_NE(pet, nullptr);
            EXPECT_EQ(CHAR_getPtr<Chara>(pet, CHAR_PET_RIDER_PTR), c);
        }
        checkPets("battle end");
        // Between battles: the periodic save, or a connection that drops on the field (a ride with
        // steps left ends with the logout).
        for (int p = 0; p < kPlayers; ++p) {
            if (!players_[p]) continue;
            const int what = rnd(0, 7);
            if (what == 0) save(p, rnd(0, 1) == 0);
            if (what == 1) logout(p);
            if (HasFatalFailure()) return;
        }
        checkPets("between battles");
    }
    std::printf("captures %d of %d attempts, %d mounts, %d logouts, %d saves\n", captures_, attempts_,
                mounts_, logouts_, saves_);
    EXPECT_GT(captures_, 0);
    EXPECT_LT(captures_, attempts_);
    EXPECT_GT(mounts_, 0);
    EXPECT_GT(logouts_, 0);
    EXPECT_GT(saves_, 0);
}

}  // namespace
