// Capturing enemies with seal cards, in-process: the refusals in their order, the rate and its script
// event, the roll, the "SealEvent" verdict and the outcome on the user, the battle and the card, with
// the draws pinned and the turn movie read back.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_capture.h"
#include "battle/battle_entry.h"
#include "battle/battle_join.h"
#include "battle/battle_movie.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "char/chara_ident.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_handlers.h"
#include "lua/npc_lua.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"
#include "test_world_fixture.h"

namespace {

// Drives capture attempts with seal cards against a seated enemy and checks every trace they
// leave: pet lists, battle entries, the bag, script events, the turn movie, logs and messages. The
// fixture puts one user, one enemy and one card in a known state; tests then change single fields,
// register Lua answers, pin the random draws and call the card handler. Some tests skip the checks
// and draws by calling the result step directly, and others go through the item command. State
// carries over between attempts, so a test needs a new card, or a full reset, before it tries
// again.
constexpr int kSealJob = 90;  // the default capture job
constexpr int kOtherJob = 1;
constexpr int kSealSkill = 69;
constexpr int kBaseId = 7;
constexpr int kAlbumNo = 3;
constexpr int kLastAlbumBaseId = 8;  // a base whose album number is the last bit of the album
constexpr int kCardSlot = 8;
// Entries are numbered through both sides, so slot 0 of side 1 is entry 10 and slot 1 is entry 11.
// The movie writes them in hexadecimal, as dA and dB.
constexpr int kEnemyEntry = 10;
constexpr int kFirstTech = 6901;  // level 1, "AR:50"
constexpr int kHighTech = 6903;   // level 3, "AR:80": needs level 20

// The fields user, enemy and card describe the latest reset. A capture frees the enemy, so its
// pointer must not be followed after a successful attempt, and cards added later by a test do not
// update the card field.
class BattleCapture : public battletest::BattleFixture {
  protected:
    BattleCapture() : BattleFixture({.defaultRules = true, .fighting = true}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");  // the built-in catalogue alone
        readBases();
        // A failed assertion inside readBases returns from that helper alone, so SetUp has to ask
        // for the failure itself before it goes on.
        if (HasFatalFailure()) return;
        openBareScript();
        // Room for the pets a run makes and the enemies it seats.
        CHAR_endCharArray();
        // The character arrays are rebuilt before the user is created, because a pointer taken
        // from the old arrays would dangle.
        ASSERT_EQ(CHAR_initCharArray(4, 64, 16), 1);
        user = fighter(0, 0);
        fresh();
    }
    // The user alone on side 0 at level 10 of the capture job, without pets, knowing the album entry and
    // holding a new card, against one new enemy in entry 10.
    void fresh(int job = kSealJob) {
        // CHAR_removePet empties the slot and hands back the pet, which is then freed here.
        // Without this, pets captured in an earlier case would fill the list and lead to the
        // five-pet refusal.
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
            if (Chara* p = CHAR_removePet(user, i)) CHAR_freeChara(p);
        // Old enemies are found through their battle entries, so this sweep comes before the field
        // is cleared. The type check spares players that a test has seated on side 1.
        for (BattleEntry& e : BattleArray[battle].side[1].entry)
            if (Chara* c = BATTLE_getEntryChara(&e); c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEENEMY)
                CHAR_freeChara(c);
        clearField(Seated::kept);
        seat(battle, 0, 0, user);
        user->data[CHAR_LV] = 10;
        user->data[CHAR_LEVELCAP] = 200;
        user->data[CHAR_JOBANCESTRY] = job;
        user->data[CHAR_MAINJOB] = job;
        user->data[CHAR_CURRENTLUCK] = 5;
        user->data[CHAR_BATTLEFLG] = 0;
        // The album is a bit set of 32 words of 32 bits, so clearing it covers album numbers 1 to
        // 1024. Only the entry of the default enemy base is then set again.
        for (int i = 0; i < 32; ++i) user->data[CHAR_ALBUM + i] = 0;
        setAlbum(user, kAlbumNo);
        // The slot is emptied before the item is deleted, so the bag at no point refers to a
        // deleted item. A slot value of -1 means there is no card to remove.
        if (const int old = CHAR_getItemIndex(__FILE__, __LINE__, user, kCardSlot); old != -1) {
            CHAR_setItemIndex(__FILE__, __LINE__, user, kCardSlot, -1);
            ITEM_deleteItem(old, __FILE__, __LINE__);
        }
        card = newCard(user);
        enemy = newEnemy(0);
        // The movie is cleared last so that what a test reads back comes from its own attempt and
        // not from the setup.
        BATTLE_movieClear();
    }
    void TearDown() override {
        // Handlers registered by one test would otherwise still be there to answer the events of
        // the next.
        NPC_Lua_ClearEvents();
        BattleFixture::TearDown();
    }

    // Writes two enemy bases to a temporary file and loads them: base 7 with album number 3, and
    // base 8 with album number 1024. The other numeric columns stay 0.
    void readBases() {
        std::string text;
        const int ids[] = {kBaseId, kLastAlbumBaseId};
        const int albums[] = {kAlbumNo, 1024};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> cols = {"base" + battletest::num(i)};
            for (int k = 0; k < ENEMYBASE_INTNUM; ++k) cols.push_back("0");
            // Column 0 holds the name, so each numeric field sits one place after its index.
            cols[1 + ENEMYBASE_ID] = battletest::num(ids[i]);
            cols[1 + ENEMYBASE_IMAGE] = "101000";
            cols[1 + ENEMYBASE_ALBUMNO] = battletest::num(albums[i]);
            text += worldtest::tabs(cols);
        }
        worldtest::setupFile(SetupConfig.enemybasefile, tmp, "enemybase.txt", text);
        testing::internal::CaptureStdout();
        const int read = ENEMY_readEnemyBaseFile();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(read, 1) << out;
    }
    // Album numbers start at 1, so number n is bit (n - 1) % 32 of word (n - 1) / 32. Number 3
    // sets bit 2 of word 0, and number 1024 sets bit 31 of word 31. The shift is unsigned because
    // bit 31 does not fit a signed 1. It is static so that the captureless lambdas of the case
    // tables can call it.
    static void setAlbum(Chara* c, int n) {
        c->data[CHAR_ALBUM + (n - 1) / 32] |= static_cast<int32_t>(1u << ((n - 1) % 32));
    }
    // A capturable level-10 enemy of base kBaseId at half HP in slot `pos` of side 1.
    Chara* newEnemy(int pos) {
        Chara* e = fighter(1, pos, CHAR_TYPEENEMY);
        e->data[CHAR_LV] = 10;
        e->data[CHAR_HP] = 500;
        e->data[CHAR_ENEMY_PETFLG] = 1;
        e->data[CHAR_ENEMY_BASEID] = kBaseId;
        e->data[CHAR_ENEMY_RARE] = 0;
        e->data[CHAR_ENEMY_MODCAPTUREDEFAULT] = 1;
        e->data[CHAR_TRIBE] = 0;
        std::snprintf(CHAR_getChar(e, CHAR_NAME), CHAR_STRING_LEN, "wolf%d", pos);
        // The identifier lets a test follow the enemy into the pet made from it, and lets the
        // seeded run look for the same identifier in two pets.
        if (CharaPetSkills* s = CHAR_getPetSkills(e))
            std::snprintf(s->uuid, sizeof s->uuid, "%s", CHARA_makeUniqueId().c_str());
        return e;
    }
    // A seal card of base rates 10-20 for `argument` in the bag of c, bound to its handler.
    static int newCard(Chara* c, const char* argument = "10", int slot = kCardSlot) {
        const int item = worldtest::makeItem(20800, 16);
        ItemRecord& r = ITEM_itemArray[item];
        // Effect 3 marks a seal card; the refusal table changes it to 4 and expects code -8. The
        // two values after it bound the base rate, which attempt pins to one number.
        r.part.data[ITEMSET_SPECIALEFFECT] = 3;
        r.part.data[ITEMSET_SPECIALEFFECTVALUE] = 10;
        r.part.data[ITEMSET_SPECIALEFFECTVALUE2] = 20;
        std::snprintf(r.part.str[ITEMSET_ARGUMENT], 32, "%s", argument);
        // The handler array begins at ITEMSET_INITFUNC, so the use function is stored at its
        // distance from that field.
        r.part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] = reinterpret_cast<ItemFunction>(&ITEM_useSeal);
        // Bag and item are linked both ways: the slot holds the item's index, and the item points
        // back at its holder.
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
        ITEM_setCharPointer(item, c);
        return item;
    }
    // A script handler of `event` that keeps its last argument in `seen` and answers `answer`
    // (a Lua expression of `v`, the last argument).
    void handle(const char* event, const std::string& answer) {
        const std::string fn = std::string("on") + event;
        ASSERT_EQ(scripttest::runChunk(L, "function " + fn + "(...) local a = {...}; local v = a[#a]; " +
                                              "seen_" + event + " = v; return " + answer + " end"),
                  "");
        NPC_Lua_RegisterEvent(event, fn.c_str());
    }
    std::string seen(const char* event) { return global((std::string("seen_") + event).c_str()); }
    // The attempt with the base draw and the roll pinned (the rest of the draws answer 0).
    void attempt(int base, int roll, Chara* target = nullptr, bool rolls = true) {
        QueuedRandom q;
        if (rolls) q.push(base).push(roll);
        q.setFallback(0);
        ITEM_useSeal(user, target ? target : enemy, kCardSlot, -1);
    }
    int pets(Chara* c) {
        int n = 0;
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i) n += CHAR_getPet(c, i) ? 1 : 0;
        return n;
    }
    bool cardGone() const { return CHAR_getItemIndex(__FILE__, __LINE__, user, kCardSlot) == -1; }

  public:
    // These are public because each test body belongs to a derived class, and the case lambdas
    // reach them through a BattleCapture reference, which C++ does not allow for protected
    // members.
    Chara* user = nullptr;
    Chara* enemy = nullptr;
    int card = -1;
};

TEST_F(BattleCapture, ARateOfOneHundredMakesThePetTakesTheEnemyOutAndSpendsTheCard) {
    handle("BattleSealRateEvent", "100");
    // List 1 counts the pets in use and list 2 the enemies, so a capture must move one count up
    // and the other down.
    const int pets0 = CHAR_getListStats(1).taken;
    const int others0 = CHAR_getListStats(2).taken;
    user->data[CHAR_GETPETCOUNT] = 4;
    user->data[CHAR_CAPTURECOUNT] = 2;
    user->data[CHAR_BATTLESKILLEXP] = 0;
    // Copied as a string before the attempt, since the capture frees the enemy that holds it.
    const std::string enemyId = CHAR_getPetSkills(enemy)->uuid;
    // Roll 99 is the highest and still lies below the rate of 100, so the capture is certain.
    attempt(10, 99);
    EXPECT_EQ(movie(), "ITM|e6|a0|dA|1|");
    EXPECT_EQ(user->data[CHAR_BATTLESKILLEXP], 0) << "no capture skill, no skill experience";
    Chara* pet = CHAR_getPet(user, 0);
    ASSERT_NE(pet, nullptr);
    EXPECT_EQ(pet->data[CHAR_WHICHTYPE], CHAR_TYPEPET);
    EXPECT_STREQ(CHAR_getChar(pet, CHAR_NAME), "wolf0");
    EXPECT_EQ(pet->data[CHAR_PET_GETLV], 10);
    EXPECT_EQ(pet->data[CHAR_PET_VARIABLELOYALTY], 0);
    // The pet carries the enemy's identifier, and the enemy that held it is gone.
    EXPECT_EQ(CHAR_getPetSkills(pet)->uuid, enemyId);
    // Two empty identifiers would also compare equal, so this keeps the check above it from
    // passing for nothing.
    EXPECT_FALSE(enemyId.empty());
    EXPECT_EQ(user->data[CHAR_GETPETCOUNT], 5);
    EXPECT_EQ(user->data[CHAR_CAPTURECOUNT], 3);
    EXPECT_EQ(BATTLE_getEntryChara(battle, kEnemyEntry), nullptr);
    EXPECT_EQ(CHAR_getListStats(1).taken, pets0 + 1);
    EXPECT_EQ(CHAR_getListStats(2).taken, others0 - 1);  // the enemy's entry is free again
    EXPECT_TRUE(cardGone());
    // Counts the pet messages by the slot number in their second field. A capture must send every
    // slot at least once, the empty ones included.
    int isSy[CHAR_MAXPETHAVE] = {};
    for (const std::string& l : named(fd, "IsSy")) {
        const auto f = chartest::fields(l);
        for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
            if (f.size() > 1 && f[1] == std::to_string(i)) ++isSy[i];
    }
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) EXPECT_GE(isSy[i], 1) << "slot " << i;
}

// Each case starts from a state that passes every check and then breaks one thing, so the code
// received names that check. The level rows fix the limit: against a level-10 user, level 15
// passes and level 16 is refused.
TEST_F(BattleCapture, RefusalsComeInTheirOrderAndStillSpendTheCard) {
    struct Case {
        const char* what;
        void (*shape)(BattleCapture&);
        int code;  // what "SealEvent" receives; 1 when every check passed (the rate is 100)
    };
    const Case cases[] = {
        {"every check passes", [](BattleCapture&) {}, 1},
        {"the enemy may not become a pet", [](BattleCapture& t) { t.enemy->data[CHAR_ENEMY_PETFLG] = 0; },
         -2},
        {"five pets",
         [](BattleCapture& t) {
             for (int i = 0; i < CHAR_MAXPETHAVE; ++i) petOf(t.user, i);
         },
         -3},
        {"a level-16 enemy against level 10", [](BattleCapture& t) { t.enemy->data[CHAR_LV] = 16; }, -4},
        {"a level-15 enemy against level 10", [](BattleCapture& t) { t.enemy->data[CHAR_LV] = 15; }, 1},
        {"capture forbidden",
         [](BattleCapture& t) { t.enemy->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_NOCAPTURE; }, -5},
        {"an unknown enemy base", [](BattleCapture& t) { t.enemy->data[CHAR_ENEMY_BASEID] = 99; }, -2},
        {"not in the album", [](BattleCapture& t) { t.user->data[CHAR_ALBUM] = 0; }, -6},
        {"the album's last bit",
         [](BattleCapture& t) {
             t.enemy->data[CHAR_ENEMY_BASEID] = kLastAlbumBaseId;
             setAlbum(t.user, 1024);
         },
         1},
        {"no item",
         [](BattleCapture& t) {
             CHAR_setItemIndex(__FILE__, __LINE__, t.user, kCardSlot, -1);
             ITEM_deleteItem(t.card, __FILE__, __LINE__);
         },
         -7},
        {"not a seal card",
         [](BattleCapture& t) { ITEM_itemArray[t.card].part.data[ITEMSET_SPECIALEFFECT] = 4; }, -8},
        {"no argument", [](BattleCapture& t) { ITEM_itemArray[t.card].part.str[ITEMSET_ARGUMENT][0] = '\0'; },
         -9},
        {"a card of another tribe",
         [](BattleCapture& t) { std::snprintf(ITEM_itemArray[t.card].part.str[ITEMSET_ARGUMENT], 32, "3"); },
         -10},
        {"a card of the enemy's own tribe",
         [](BattleCapture& t) {
             t.enemy->data[CHAR_TRIBE] = 3;
             std::snprintf(ITEM_itemArray[t.card].part.str[ITEMSET_ARGUMENT], 32, "3");
         },
         1},
        {"tribe 9 with an any-tribe card", [](BattleCapture& t) { t.enemy->data[CHAR_TRIBE] = 9; }, -11},
    };
    handle("BattleSealRateEvent", "100");
    // The answer 0 also stops the cases that pass every check, so all rows can expect the same
    // movie, a seated enemy and a spent card.
    handle("SealEvent", "0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        c.shape(*this);
        testing::internal::CaptureStdout();
        attempt(10, 99);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(seen("SealEvent"), std::to_string(c.code));
        EXPECT_EQ(movie(), "ITM|e6|a0|dA|0|");
        EXPECT_EQ(BATTLE_getEntryChara(battle, kEnemyEntry), enemy);
        EXPECT_TRUE(cardGone());
        // Code -9 is the one refusal here that is also expected to print an error.
        if (c.code == -9) {
            EXPECT_NE(out.find("error:option"), std::string::npos) << out;
        }
    }
}

TEST_F(BattleCapture, TheScriptVerdictOverrulesARefusalButNeverMakesAPetOfANonEnemy) {
    handle("SealEvent", "1");
    user->data[CHAR_ALBUM] = 0;  // refusal -6
    attempt(0, 0, nullptr, false);
    EXPECT_EQ(seen("SealEvent"), "-6");
    EXPECT_EQ(movie(), "ITM|e6|a0|dA|1|");
    EXPECT_NE(CHAR_getPet(user, 0), nullptr);

    BATTLE_movieClear();
    Chara* other = fighter(1, 1);  // a player on the enemy side
    // The first attempt spent its card, and without a new one the user would no longer be holding
    // a seal card.
    newCard(user);
    const int pets0 = CHAR_getListStats(1).taken;
    attempt(0, 0, other, false);
    EXPECT_EQ(seen("SealEvent"), "-1");
    EXPECT_EQ(movie(), "ITM|e6|a0|dB|0|");
    EXPECT_EQ(CHAR_getListStats(1).taken, pets0);
    EXPECT_EQ(BATTLE_getEntryChara(battle, kEnemyEntry + 1), other);

    // Called directly with a capture, a non-enemy target stays as it is.
    BATTLE_movieClear();
    newCard(user);
    // BATTLE_sealResult applies an outcome without the checks, the draws or the script, and its
    // last argument is the outcome asked for. The target's type must therefore be tested there as
    // well.
    BATTLE_sealResult(user, other, kCardSlot, 1);
    EXPECT_EQ(movie(), "ITM|e6|a0|dB|0|");
    EXPECT_EQ(CHAR_getListStats(1).taken, pets0);
}

// With luck 5 at half HP the formula gives 10 x 2 x 5 / 10 x 1/2 = 5. Outside the capture jobs
// that becomes 2.5, rounded to 3. A rare rate of -10 makes the divisor 0, which must give rate 0
// and not a division by zero.
TEST_F(BattleCapture, TheRateFollowsLuckLevelRarityHpAndTheCaptureJobs) {
    struct Case {
        const char* what;
        int job, luck, rarity, hp, maxHp, rareRate0;
        int rate;
    };
    // base 10, modifier 1, level 10, no skill bonus: 10 x 2 x luck / (rare rate + 10) x (1 - hp / max)
    const Case cases[] = {
        {"a capture job at half HP", kSealJob, 5, 0, 500, 1000, 0, 5},
        {"outside the capture jobs: divided by 2 and rounded", kOtherJob, 5, 0, 500, 1000, 0, 3},
        {"full HP", kSealJob, 5, 0, 1000, 1000, 0, 0},
        {"rarity 2", kSealJob, 100, 2, 500, 1000, 0, 3},
        {"a rarity above the tables reads as 2", kSealJob, 100, 7, 500, 1000, 0, 3},
        {"a rarity below the tables reads as 0", kSealJob, 100, -3, 500, 1000, 0, 100},
        {"a zero level divisor", kSealJob, 100, 0, 500, 1000, -10, 0},
        {"no maximum HP", kSealJob, 100, 0, 0, 0, 0, 0},
    };
    // Passing the value through lets the test read the computed rate as the script receives it.
    handle("BattleSealRateEvent", "v");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        // This rule is shared by all cases, so each row sets it, which also undoes the -10 of an
        // earlier row.
        GameRules.sealrarerate[0] = c.rareRate0;
        user->data[CHAR_JOBANCESTRY] = c.job;
        user->data[CHAR_MAINJOB] = c.job;
        user->data[CHAR_CURRENTLUCK] = c.luck;
        enemy->data[CHAR_ENEMY_RARE] = c.rarity;
        enemy->data[CHAR_HP] = c.hp;
        enemy->data[CHAR_MAXHP] = c.maxHp;
        attempt(10, 0);
        EXPECT_EQ(seen("BattleSealRateEvent"), std::to_string(c.rate));
        // Roll 0 captures at any rate above 0, so the enemy may be gone by now and a pet may have
        // been made.
        fresh();
    }
}

// A roll captures when it is below the rate: 49 succeeds at rate 50 and 50 fails. The cap comes
// after the script's answer, since an outsider given 100 against a level-1 target still fails on
// roll 4.
TEST_F(BattleCapture, TheRollAndTheLevelOneCap) {
    struct Case {
        const char* what;
        int job, level;
        std::string rate;
        int roll;
        bool captured;
    };
    const Case cases[] = {
        {"rate 100, roll 99", kSealJob, 10, "100", 99, true},
        {"rate 0, roll 0", kSealJob, 10, "0", 0, false},
        {"rate 50, roll 49", kSealJob, 10, "50", 49, true},
        {"rate 50, roll 50", kSealJob, 10, "50", 50, false},
        {"a level-1 target caps an outsider at 4: roll 3", kOtherJob, 1, "100", 3, true},
        {"a level-1 target caps an outsider at 4: roll 4", kOtherJob, 1, "100", 4, false},
        {"the capture job is not capped", kSealJob, 1, "100", 50, true},
        {"a script rate below -100 captures without a verdict", kSealJob, 10, "-150", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(c.job);
        enemy->data[CHAR_LV] = c.level;
        handle("BattleSealRateEvent", c.rate);
        attempt(10, c.roll);
        EXPECT_EQ(CHAR_getPet(user, 0) != nullptr, c.captured);
        EXPECT_EQ(movie(), c.captured ? "ITM|e6|a0|dA|1|" : "ITM|e6|a0|dA|0|");
    }
}

// Roll 30 is not below rate 30, so the script receives -100 - 30 = -130. That range keeps a failed
// roll apart from the refusal codes -1 to -11.
TEST_F(BattleCapture, AFailedRollHandsTheScriptMinusOneHundredLessTheRate) {
    handle("BattleSealRateEvent", "30");
    handle("SealEvent", "0");
    attempt(10, 30);
    EXPECT_EQ(seen("SealEvent"), "-130");
    EXPECT_EQ(CHAR_getPet(user, 0), nullptr);
}

TEST_F(BattleCapture, AVerdictHandlerWithoutAScriptStateCapturesNothing) {
    // Registered directly, so the event has a handler while no Lua state is left to run it. Roll 0
    // is the most favourable one, which leaves the missing verdict as the reason for the failure.
    NPC_Lua_RegisterEvent("SealEvent", "onSealEvent");
    closeScript();
    testing::internal::CaptureStdout();
    attempt(10, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Script_Lua is NULL"), std::string::npos) << out;
    EXPECT_EQ(movie(), "ITM|e6|a0|dA|0|");
    EXPECT_TRUE(cardGone());
}

// Unlike a refusal, an attempt in the wrong battle mode leaves no movie entry and does not cost
// the card.
TEST_F(BattleCapture, NothingHappensOutsideTheCommandModes) {
    user->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_INIT;
    attempt(10, 0);
    EXPECT_EQ(movie(), "");
    EXPECT_FALSE(cardGone());
}

TEST_F(BattleCapture, FivePetsKeepTheEnemyAndThePets) {
    handle("BattleSealRateEvent", "100");
    // The pointers are kept to show that each slot still holds the same pet, and not merely that
    // five pets remain.
    Chara* had[CHAR_MAXPETHAVE];
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) had[i] = petOf(user, i);
    attempt(10, 0);
    EXPECT_EQ(movie(), "ITM|e6|a0|dA|0|");
    EXPECT_TRUE(cardGone());
    EXPECT_EQ(BATTLE_getEntryChara(battle, kEnemyEntry), enemy);
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) EXPECT_EQ(CHAR_getPet(user, i), had[i]);

    // Told to capture anyway, the pet cannot be made: the outcome stays 0.
    BATTLE_movieClear();
    newCard(user);
    BATTLE_sealResult(user, enemy, kCardSlot, 1);
    EXPECT_EQ(movie(), "ITM|e6|a0|dA|0|");
    EXPECT_EQ(BATTLE_getEntryChara(battle, kEnemyEntry), enemy);
}

TEST_F(BattleCapture, ATargetOutsideTheBattleIsNotCaptured) {
    BattleEntry* e = entryOf(enemy);
    // Only the entry is emptied; the enemy itself stays alive. No pet may be made from it, and it
    // must not be freed.
    BATTLE_setEntryChara(e, nullptr);  // no longer standing in the battle
    const int pets0 = CHAR_getListStats(1).taken;
    BATTLE_sealResult(user, enemy, kCardSlot, 1);
    EXPECT_EQ(CHAR_getListStats(1).taken, pets0);
    EXPECT_EQ(CHAR_getPet(user, 0), nullptr);
    EXPECT_TRUE(CHAR_CheckCharPointer(enemy));
}

TEST_F(BattleCapture, ACaptureIsLoggedAndToldToTheBattlesDebugReaders) {
    SetupConfig.battledebugmsg = 1;
    user->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    // The log path has to be set before the log is opened, and the log is flushed further down
    // before the file is read back.
    std::snprintf(LogTypeTable[LOG_PET].path, sizeof LogTypeTable[LOG_PET].path, "%s",
                  tmp.file("pet.log").c_str());
    openItemLog();
    // These four values come back in the log line as (0,100,7,8).
    user->data[CHAR_MAPID] = 0;
    user->data[CHAR_FLOOR] = 100;
    user->data[CHAR_X] = 7;
    user->data[CHAR_Y] = 8;
    handle("BattleSealRateEvent", "100");
    attempt(10, 99);
    ASSERT_NE(CHAR_getPet(user, 0), nullptr);
    const std::string userName = CHAR_getChar(user, CHAR_NAME);
    const std::vector<std::string> said = messages(fd);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0], TRANSLATE_format(nullptr, 0, 1950, "wolf0", userName.c_str()));
    LOG_flushAll();
    const std::string log = testenv::readFile(tmp.file("pet.log"));
    EXPECT_NE(log.find(userName + "\twolf0:"), std::string::npos) << log;
    EXPECT_NE(log.find(":Lv 10=Get,(0,100,7,8)"), std::string::npos) << log;

    // Five pets and a script that captures anyway: no pet can be made, and the readers are told so.
    fresh();
    user->data[CHAR_FLG] |= 1 << CHAR_FLG_BATTLEINFO;
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
        if (!CHAR_getPet(user, i)) petOf(user, i);
    handle("SealEvent", "1");
    // Drops the message of the first capture, so the count of one below belongs to the second
    // attempt.
    clearSent();
    attempt(10, 99);
    EXPECT_EQ(seen("SealEvent"), "-3");
    EXPECT_EQ(movie(), "ITM|e6|a0|dA|0|");
    const std::vector<std::string> refused = messages(fd);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0], TRANSLATE_format(nullptr, 0, 731, userName.c_str()));
    SetupConfig.battledebugmsg = 0;
}

// Rate 100 makes both jobs capture, and the level-10 enemy keeps the outsider clear of the level-1
// cap. The fame is then the only difference between the rows.
TEST_F(BattleCapture, OnlyTheCaptureJobClassEarnsFameForACapture) {
    struct Case {
        const char* what;
        int jobClass;
        int fame;
    };
    const Case cases[] = {
        {"job class 90", kSealJob, 50},
        {"another job class", 2, 0},
    };
    handle("BattleSealRateEvent", "100");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh(c.jobClass);
        user->data[CHAR_FAME] = 0;
        user->data[CHAR_FAMEGETVALUE] = 1000;
        attempt(10, 99);
        ASSERT_NE(CHAR_getPet(user, 0), nullptr);
        EXPECT_EQ(user->data[CHAR_FAME], c.fame);
    }
}

TEST_F(BattleCapture, ABattleNoLongerRunningShowsTheOwnerNoPet) {
    const int pets0 = CHAR_getListStats(1).taken;
    clearSent();
    // The battle is marked as not running just for the call and is restored before the checks. The
    // card is spent, but no pet may be made, not even briefly, as the absence of pet messages
    // shows.
    BattleArray[battle].use = 0;
    BATTLE_sealResult(user, enemy, kCardSlot, 1);
    BattleArray[battle].use = 1;
    EXPECT_EQ(movie(), "ITM|e6|a0|dA|0|");
    EXPECT_EQ(CHAR_getListStats(1).taken, pets0);
    EXPECT_TRUE(named(fd, "IsSy").empty()) << "no pet appeared and went again";
    EXPECT_EQ(BATTLE_getEntryChara(battle, kEnemyEntry), enemy);
    EXPECT_TRUE(cardGone());
}

TEST_F(BattleCapture, TheCaptureSkillAddsItsLastUsableTechniqueBonus) {
    worldtest::setSkillRules();
    GameRules.maxskillnum = 21;
    using worldtest::tabs;
    const auto n = [](int v) { return std::to_string(v); };
    readSkillFiles(
        {.jobs = worldtest::jobRow("Tamer", kSealJob),
         .skills = worldtest::skillRow({"Seal", kSealSkill, 1, 10, 1}),
         .skillExp = skillExpRow(10),
         .skillLv = tabs({"1", n(kSealSkill), n(kSealJob), "10"}),
         .techs =
             worldtest::techRow(
                 {.name = "Seal1", .id = kFirstTech, .skill = kSealSkill, .level = 1, .option = "AR:50"}) +
             worldtest::techRow(
                 {.name = "Seal3", .id = kHighTech, .skill = kSealSkill, .level = 3, .option = "AR:80"})});
    if (HasFatalFailure()) return;
    user->data[CHAR_HAVESKILLLIMIT] = 2;
    // With luck at 0 the technique bonus alone supplies the rate.
    user->data[CHAR_CURRENTLUCK] = 0;
    worldtest::setSkillSlot(user, 1, kSealSkill, 1, 0, {kFirstTech, kHighTech});
    handle("BattleSealRateEvent", "v");
    // 10 x 50 / 10 x 1/2: the level-3 technique needs level 20.
    const int exp0 = CHAR_getSkillExp(__FILE__, __LINE__, user, 1);
    // Roll 99 fails at rates 25 and 40 alike, so the same enemy stays at half HP for all three
    // attempts and only the card has to be replaced.
    attempt(10, 99);
    EXPECT_EQ(seen("BattleSealRateEvent"), "25");
    EXPECT_GT(CHAR_getSkillExp(__FILE__, __LINE__, user, 1), exp0) << "the attempt trains the capture skill";
    // At level 20 the last technique counts: 10 x 80 / 10 x 1/2.
    user->data[CHAR_LV] = 20;
    newCard(user);
    attempt(10, 99);
    EXPECT_EQ(seen("BattleSealRateEvent"), "40");
    // Held at a level cap of 19, it does not.
    user->data[CHAR_LEVELCAP] = 19;
    newCard(user);
    attempt(10, 99);
    EXPECT_EQ(seen("BattleSealRateEvent"), "25");
}

TEST_F(BattleCapture, TwoCardsOnOneEnemyInATurnMakeOnePet) {
    handle("BattleSealRateEvent", "100");
    Chara* other = fighter(0, 1);
    other->data[CHAR_LV] = 10;
    setAlbum(other, kAlbumNo);
    const int otherCard = newCard(other);
    // Both commands are given before either player acts, so the second still aims at an entry that
    // the first has emptied by then. The second player keeps the card.
    command(user, BATTLE_COM_ITEM, kEnemyEntry, kCardSlot);
    command(other, BATTLE_COM_ITEM, kEnemyEntry, kCardSlot);
    QueuedRandom q;
    // The queued draws serve the first attempt. The fallback 0 would give the second a winning
    // roll too, so luck is not what stops it.
    q.push(10).push(0);
    q.setFallback(0);
    act(user, 0);
    act(other, 1);
    EXPECT_EQ(pets(user) + pets(other), 1);
    EXPECT_EQ(pets(user), 1);
    EXPECT_TRUE(cardGone());
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, other, kCardSlot), otherCard);
}

// A seeded run of battles against two capturable enemies: players with zero to five pets try their
// cards at random rates, some leave the battle halfway, and every battle ends with everyone taken out.
TEST_F(BattleCapture, ASeededRunKeepsEachPetInOneSlotAndEveryEntryAccountedFor) {
    std::srand(20261219);
    // Both ends are included: rnd(0, 1) gives 0 or 1.
    const auto rnd = [](int lo, int hi) { return lo + std::rand() % (hi - lo + 1); };
    handle("BattleSealRateEvent", "capture_rate");
    fresh();
    Chara* players[2] = {user, fighter(0, 1)};
    int captures = 0, attempts = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        clearField(Seated::kept);
        // Counted before the two enemies are made, so the count must return to this number whether
        // they were captured or taken out at the end.
        const int others0 = CHAR_getListStats(2).taken;
        for (int p = 0; p < 2; ++p) {
            Chara* c = players[p];
            seat(battle, 0, p, c);
            c->data[CHAR_LV] = 10;
            c->data[CHAR_JOBANCESTRY] = kSealJob;
            c->data[CHAR_BATTLEFLG] = 0;
            setAlbum(c, kAlbumNo);
            for (int i = 0; i < CHAR_MAXPETHAVE; ++i)
                if (Chara* old = CHAR_removePet(c, i)) CHAR_freeChara(old);
            const int start = rnd(0, CHAR_MAXPETHAVE);
            for (int i = 0; i < start; ++i) petOf(c, i);
        }
        newEnemy(0);
        newEnemy(1);
        const int pets0 = CHAR_getListStats(1).taken;
        int made = 0;
        for (int turn = 0; turn < 3; ++turn) {
            for (int p = 0; p < 2; ++p) {
                Chara* c = players[p];
                // A player who left in an earlier turn no longer stands in this entry and sits out
                // the rest of the round.
                if (BATTLE_getEntryChara(battle, p) != c) continue;
                if (rnd(0, 4) == 0) {  // leaves the battle halfway
                    BATTLE_ExitChara(c, battle);
                    continue;
                }
                const int target = kEnemyEntry + rnd(0, 1);
                if (CHAR_getItemIndex(__FILE__, __LINE__, c, kCardSlot) == -1) newCard(c);
                // About half the attempts get rate 100 and the others -5 to 60, so that successes,
                // failed rolls and rates of zero or less all occur.
                ASSERT_EQ(exec("capture_rate = " + std::to_string(rnd(0, 1) ? 100 : rnd(-5, 60))), "");
                const int before = pets(c);
                command(c, BATTLE_COM_ITEM, target, kCardSlot);
                QueuedRandom q;
                // One number answers every draw of the attempt, the base rate as well as the roll.
                q.setFallback(rnd(0, 99));
                act(c, p);
                made += pets(c) - before;
                ++attempts;
            }
        }
        EXPECT_EQ(CHAR_getListStats(1).taken, pets0 + made);
        captures += made;
        BATTLE_ExitAll(battle);
        // The enemies' entries are all free again; each captured one is one pet in one slot.
        EXPECT_EQ(CHAR_getListStats(2).taken, others0);
        std::vector<std::string> ids;
        std::vector<const Chara*> seenPets;
        for (Chara* c : players) {
            for (int i = 0; i < CHAR_MAXPETHAVE; ++i) {
                Chara* pet = CHAR_getPet(c, i);
                if (!pet) continue;
                EXPECT_EQ(CHAR_getPetOwner(pet), c);
                EXPECT_EQ(CHAR_getPetSlot(pet), i);
                EXPECT_TRUE(CHAR_CheckCharPointer(pet));
                for (const Chara* other : seenPets) EXPECT_NE(other, pet);
                seenPets.push_back(pet);
                // Pets without an identifier are left out, since their empty strings would count
                // as duplicates.
                if (const CharaPetSkills* s = CHAR_getPetSkills(pet); s && s->uuid[0]) {
                    for (const std::string& id : ids) EXPECT_NE(id, s->uuid);
                    ids.emplace_back(s->uuid);
                }
            }
        }
        BattleArray[battle].use = 1;  // the next round fights in the same record
    }
    // The run went through both outcomes.
    EXPECT_GT(captures, 0);
    // At least one attempt must have failed, otherwise the run would have tested successful
    // captures alone.
    EXPECT_LT(captures, attempts);
}

}  // namespace
