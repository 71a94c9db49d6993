// Character persistence end to end on the real schema (SQLite temp file, and the test MariaDB when
// DRAVO_MYSQL_* is set): a full player saved by command 5 on a worker from its snapshot and loaded back
// by command 3 equals the original; the load's account locks; a failing step rolls the whole save
// back; the column lists of the item, pet, skill and address-book rows against the tables; pet-item rows
// placed by their place codes; the job queue's full answer, text clearing, failed-worker completions
// and the shutdown drain.

#include <memory>
#include <thread>

#include "char/char_base.h"
#include "char/char_save.h"
#include "core/alloc.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "db/db_char.h"
#include "db/db_char_tables.h"
#include "db/db_replies.h"
#include "db/migrations.h"
#include "ext/ext_data.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "net/connect.h"
#include "test_db_char_store.h"
#include "test_db_fixture.h"

namespace {

// Items, pets, jobs, rows and locks in these tests all carry this one account, so the row counts
// need no account filter.
constexpr const char* kAccount = "acct01";

// What the caught answers said. `failed` holds login failure texts, and the member slot test also
// appends its "logout ..." results there.
struct Replies {
    std::vector<std::string> failed;
    std::vector<std::string> notices;
    std::vector<Chara*> entered;
};
// The hooks are lambdas without captures, as plain function pointers need, so they reach the
// running test's `replies_` through this pointer. It is set in SetUp, and a hook called outside a
// test would dereference null.
Replies* g_replies = nullptr;

// One test run per engine: the parameter is false for SQLite and true for MariaDB. Tests build a
// player, let a worker thread run the database job, look at the job's node, and then call
// DB_runCompletions on their own thread, which plays the main loop. The node has to be read
// between those two steps, because the completion hands on or frees what the job carries.
class SaveLoad : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        mysql_ = GetParam();
        // A skip leaves SetUp here, before anything is opened; TearDown checks for that case.
        DBTEST_SKIP_WITHOUT_MYSQL(mysql_);
        dbtest::setSaveRules();
        GameRules.bankpage = 2;
        GameRules.maxtechlevel = 10;
        GameRules.maxallocpoint = 63;
        SetupConfig.walkinterval = 200;
        // A fatal failure inside a helper returns from the helper alone. This wrapper makes it end
        // SetUp too, so no later step runs on a database that did not open.
        ASSERT_NO_FATAL_FAILURE(store_.open(mysql_, "rec"));
        ASSERT_NO_FATAL_FAILURE(dbtest::addAccountRow(kAccount));
        // Room for three sets of the player's 12 items at once: the live character's, a snapshot's
        // and the loaded character's. The full-table test uses up the rest by allocating until it
        // is refused.
        ASSERT_EQ(ITEM_initItemArray(200), 1);
        ASSERT_EQ(CHAR_initCharArray(4, 16, 4), 1);
        // The queue test relies on this size: it fills eight nodes and expects the ninth job to be
        // refused.
        ASSERT_EQ(DB_initQueue(8), 1);
        // One connection that asked for the jobs.
        conns_ = std::make_unique<dbtest::LoaderConnections>();
        // This text travels with the load job and comes back as the IP of the tbl_lock2 row.
        std::strcpy(loader().peerText, "127.0.0.9");
        g_replies = &replies_;
        // The network layer's table finds the connection and ends its login step; the answers are caught.
        savedReplies_ = DB_getReplies();
        // Starts from the installed table, so the entries not replaced below keep working; the
        // completions still need them to find the connection.
        DbReplies hooks = savedReplies_;
        hooks.loginFailed = [](int, const char* text) { g_replies->failed.emplace_back(text); };
        hooks.enterWorld = [](Chara* c, int, int) { g_replies->entered.push_back(c); };
        hooks.lockNotice = [](const char* server, const char*) { g_replies->notices.emplace_back(server); };
        DB_setReplies(hooks);
    }
    void TearDown() override {
        // After a skip `savedReplies_` is still empty, and putting it back would wipe the
        // installed table.
        if (IsSkipped()) return;
        // The real table returns before the pointer is cleared, since the hooks dereference
        // `g_replies` unchecked.
        DB_setReplies(savedReplies_);
        g_replies = nullptr;
        conns_.reset();
        CHAR_endCharArray();
        ITEM_endItemArray();
        store_.close();
    }

    // Makes an item whose contents follow from its id, and returns its index in ITEM_itemArray.
    // The caller must store the index in a slot; the item itself knows its owner but not its
    // place.
    int item(int id, Chara* owner) {
        const int idx = ITEM_allocItemIndex();
        ITEM_initItemDefault(idx);
        ItemRecord& r = ITEM_itemArray[idx];
        r.used = 1;
        r.part.lifeState = ITEM_LIFE_MADE;
        // Each field of an item gets its own number, so a column written or read one place off
        // shows up as a mismatch: item 12 holds 1203 in field 3 and 1204 in field 4.
        for (int f = 0; f < ITEM_DATAINTNUM; ++f) r.part.data[f] = id * 100 + f;
        std::snprintf(r.part.str[ITEMSET_FIRSTNAME], 32, "item%d", id);
        std::strcpy(r.part.str[ITEMSET_TRUENAME], "\xb5\xc0\xbe\xdf");  // GBK text
        // The bar, comma and backslash are characters a text format might use as separators or
        // escapes; the memo must come back with them unchanged.
        std::strcpy(r.part.str[ITEMSET_MEMO], "m|e,m\\o");
        r.part.owner = owner;
        return idx;
    }

    // Makes a pet whose numbers, name and skills follow from n, so that two pets swapped by the
    // load cannot compare equal. The pet is linked to its owner here, but the caller has to put it
    // into a pet or bank slot.
    Chara* pet(Chara* owner, int n) {
        Chara* p = CHAR_takeFreeEntry(1);
        CHAR_clearChara(p);
        CHAR_initChara(p, CHAR_TYPEPET);
        CHAR_runInitCallbacks(p);
        // Slot s of pet n holds n * 1000 + s, so the value tells both the pet and the slot it came
        // from.
        for (int s = CHAR_BASEIMAGENUMBER; s <= CHAR_PET_ROOMY; ++s) p->data[s] = n * 1000 + s;
        // Written after the loop so that the fill cannot leave a made-up number as the type.
        p->data[CHAR_WHICHTYPE] = CHAR_TYPEPET;
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "pet%d", n);
        std::strcpy(CHAR_getChar(p, CHAR_OWNTITLE), "\xd0\xa1\xb9\xb7");
        std::strcpy(CHAR_getChar(p, CHAR_CDKEY), kAccount);
        std::strcpy(CHAR_getChar(p, CHAR_OWNERCDKEY), kAccount);
        std::strcpy(CHAR_getChar(p, CHAR_OWNERCHARANAME), "Hero");
        p->data[CHAR_FLG] = n;
        p->data[CHAR_PET_MAXWEIGHT] = 50 + n;
        for (int a = 0; a < 5; ++a) p->data[CHAR_PET_ALLOC + a] = n + a;
        CharaPetSkills* sk = CHAR_getPetSkills(p);
        for (int t = 0; t < 10; ++t) {
            // Three techniques are known and seven places are empty (-1). Pet 2 gets 520, 521 and
            // 522 with sequence numbers 1, 2 and 3.
            sk->techId[t] = t < 3 ? 500 + n * 10 + t : -1;
            sk->techSeqNo[t] = t < 3 ? t + 1 : -1;
        }
        // The pet number inside the text keeps the ids distinct: pet 2 gets
        // "uuid-pet-02-0123456789".
        std::snprintf(sk->uuid, sizeof sk->uuid, "uuid-pet-%02d-0123456789", n);
        ExtData_setInt(CHAR_getExtData(p), "petInt", n);
        ExtData_setString(CHAR_getExtData(p), "petText", "\xb3\xe8");
        // The owner is a pointer in memory, not one of the numbers filled above; expectSamePet
        // does not compare it.
        CHAR_setPtr(p, CHAR_PET_OWNER_PTR, owner);
        return p;
    }

    // The player of the issue: 3 pets, a bank pet, 12 items (bag, pool, house and on pets), skills,
    // address-book cards and extension data.
    Chara* makePlayer() {
        Chara* c = CHAR_takeFreeEntry(0);
        CHAR_clearChara(c);
        CHAR_initChara(c, CHAR_TYPEPLAYER);
        CHAR_runInitCallbacks(c);
        // The formula gives negative numbers for slots below 134 (slot 100 gives -100) and
        // positive ones from there on, so a column that loses the sign is noticed. The slots with
        // a meaning of their own are set after the loop.
        for (int s = CHAR_BASEIMAGENUMBER; s <= CHAR_ORIGINALIMAGENUMBER; ++s) c->data[s] = s * 3 - 400;
        c->data[CHAR_WHICHTYPE] = CHAR_TYPEPLAYER;
        c->data[CHAR_DATAPLACENUMBER] = 1;
        // The character has no number yet. The first DB_saveCharacter takes one from the account's
        // counter and writes it back here, which is why tests read the number only after that
        // save.
        c->data[CHAR_REGISTNUMBER] = 0;
        // Both limits lie above the highest places used below, bag slot 40 and pool slot 33.
        c->data[CHAR_ITEMLIMIT] = 48;
        c->data[CHAR_MAXPOOLITEMHAVELIMIT] = 40;
        c->data[CHAR_FLG] = 0x5a5;
        std::strcpy(CHAR_getChar(c, CHAR_NAME), "Hero");
        std::strcpy(CHAR_getChar(c, CHAR_OWNTITLE), "\xd3\xc2\xd5\xdf");
        std::strcpy(CHAR_getChar(c, CHAR_CDKEY), kAccount);
        CharaPlayerExt* ext = CHAR_getPlayerExt(c);
        for (int i = 0; i < 3; ++i) ext->pets[i] = pet(c, i + 1);
        // Pets 1 to 3 get sequence numbers 1 to 3; the two empty pet places hold -1.
        for (int i = 0; i < 5; ++i) ext->petSeqNo[i] = i < 3 ? i + 1 : -1;
        // Bank place 7 with the places before it empty: the load must restore the place number,
        // not just the order of the rows.
        ext->poolPets[7] = pet(c, 9);
        // pet() linked the owner, but a pet in the bank is kept without that link.
        CHAR_setPtr<Chara>(ext->poolPets[7], CHAR_PET_OWNER_PTR, nullptr);
        // Items 10 to 13 go to slots 2, 7, 12 and 17. The gaps between them reveal a load that
        // packs items together or shifts them.
        for (int s = 0; s < 4; ++s)
            c->data[CHAR_ITEMINDEX + s * 5 + 2] = item(10 + s, c);  // equipment and bag
        c->data[CHAR_ITEMINDEX + 40] = item(14, c);                 // second bag page
        ext->poolItems[0] = item(15, c);
        ext->poolItems[33] = item(16, c);
        ext->houseItems[19] = item(17, c);
        // Item extension rows have their own slot numbering; the round trip test looks for this
        // key at slot 1019, for house place 19.
        ExtData_setInt(ITEM_itemArray[ext->houseItems[19]].extData, "houseKey", 77);
        ExtData_setDouble(ITEM_itemArray[c->data[CHAR_ITEMINDEX + 2]].extData, "bagNum", 2.5);
        // Each pet holds one item in a different slot: pet 0 in slot 1, pet 1 in slot 2, pet 2 in
        // slot 3. A mix-up of pet and slot in the place code therefore changes the result.
        for (int i = 0; i < 3; ++i) {
            const int it = item(20 + i, ext->pets[i]);
            ext->pets[i]->data[CHAR_ITEMINDEX + i + 1] = it;
        }
        // The twelfth item, in slot 4 of the bank pet at place 7. Its extension key checks that
        // items held by a bank pet keep their extension data too.
        const int bankPetItem = item(23, ext->poolPets[7]);
        ext->poolPets[7]->data[CHAR_ITEMINDEX + 4] = bankPetItem;
        ExtData_setString(ITEM_itemArray[bankPetItem].extData, "onBankPet", "yes");
        // Three skills with gaps between them, which become three tbl_skill rows. Fields 0, 1, 2
        // and 5 are filled, and the round trip compares those same four.
        for (int s : {0, 3, 14}) {
            ext->skills[s][0] = 30 + s;
            ext->skills[s][1] = 5 + s;
            ext->skills[s][2] = 1000 + s;
            ext->skills[s][5] = s + 1;
        }
        // Every fifth title is set and the others are -1: title 45 is 145 and title 49 is empty,
        // which the round trip test reads straight from the Title49 column.
        for (int t = 0; t < CHAR_TITLEMAX; ++t) {
            ext->titles[t] = t % 5 == 0 ? 100 + t : -1;
            ext->titleMakers[t] = t % 5 == 0 ? 200 + t : -1;
        }
        // Two cards far apart, told apart by their levels, 40 and 99. The cards between them stay
        // unused.
        for (int card : {0, 59}) {
            AddressBookEntry& e = ext->addressBook[card];
            e.use = 1;
            e.level = 40 + card;
            e.graphicNo = 7;
            e.registSeq = 3;
            e.registNumber = 2;
            std::strcpy(e.cdkey, "friend");
            std::strcpy(e.charName, "Pal");
            std::strcpy(e.ownTitle, "t");
            e.guildId = 4;
            e.guildTitleId = 5;
        }
        for (int i = 0; i < 16; ++i) ext->globalFlags[i] = i * 7 - 3;
        for (int i = 0; i < 8; ++i) ext->globalFlagsT[i] = i * 11;
        // Seven numbers are copied over the start of the auxiliary data. The guild tests overwrite
        // the guild id, title and sequence after makePlayer, before they save.
        const int32_t aux[7] = {-1, -1, -1, 1, 2, 3, 4};
        std::memcpy(CHAR_getPlayerAux(c)->data, aux, sizeof aux);
        // One key of each kind: whole number, text and fraction. They make the three hook_charaExt
        // rows counted in the rollback test.
        ExtData_setInt(CHAR_getExtData(c), "EndEvent32", 1);
        ExtData_setString(CHAR_getExtData(c), "note", "\xc4\xe3\xba\xc3 world");
        ExtData_setDouble(CHAR_getExtData(c), "ratio", 0.125);
        return c;
    }

    // Queues a job and lets a worker thread run it; its completion is left to the caller.
    int runOnWorker(DbJob request) {
        // The index stays valid for DB_getJob until the completions run. The worker step below
        // takes whichever job is next, so callers start with no other job waiting.
        const int job = DB_addQue(&request, 1);
        EXPECT_GE(job, 0);
        // The step runs on a thread of its own, as in the server, and the join makes all it wrote
        // visible here, so the job can be read without a lock.
        std::thread worker([] { DB_workerStep(0); });
        worker.join();
        return job;
    }

    // Saves the way the running server does: the snapshot is made on this thread and the worker
    // gets the copy, while the live character goes along in payload2. Returns the job's result, 1
    // for a committed save and 0 for a failed one.
    int saveByCommand5(Chara* live) {
        DbJob request{};
        request.command = DBCMD_SAVE_CHAR;
        request.serial = -1;
        request.callback = -1;
        std::strcpy(request.cdkey, kAccount);
        request.payload1 = CHAR_makeSaveCopy(live);
        request.payload2 = live;
        EXPECT_NE(request.payload1, nullptr);
        const int job = runOnWorker(request);
        // Read before the completions run, since they release the node and it can then be taken by
        // another job.
        const int result = DB_getJob(job)->result;
        DB_runCompletions();
        return result;
    }

    // Runs the load worker for the character; the loaded record (still in payload1) or null.
    int loadJob(int regNo) {
        // What comes back is the job's index; the caller finds the character, the result and the
        // reason text in that node.
        DbJob request{};
        request.command = DBCMD_LOAD_CHAR;
        // The completion looks for the connection by this serial. If it no longer matches, the
        // loaded character is freed instead of entering the world.
        request.serial = dbtest::kLoaderSerial;
        request.fd = 1;
        request.callback = -1;
        request.arg = regNo;
        std::strcpy(request.cdkey, kAccount);
        std::strcpy(request.peerText, loader().peerText);  // copied from the connection when queued
        // Two 32-bit numbers that go with the job and are not freed here. The first, 9, is the
        // login's renewal flag, which the round trip test expects in the loaded character.
        auto* login = static_cast<int32_t*>(MyAlloc(8, __FILE__, __LINE__));
        login[0] = 9;
        login[1] = 0;
        request.payload2 = login;
        return runOnWorker(request);
    }

    // Reads one number from the first column, which may be a count or a plain value such as Gold.
    // A failing statement is reported with the engine's error but does not stop the test.
    int count(const char* sql) {
        SqlConn conn;
        int32_t n = -1;
        EXPECT_TRUE(conn.exec(sql, sqlInto(n))) << conn.lastError;
        return n;
    }

    bool mysql_ = false;
    dbtest::MigratedDatabase store_;
    Connect& loader() { return conns_->loader(); }
    std::unique_ptr<dbtest::LoaderConnections> conns_;
    // Lives in the fixture, so every test starts with empty lists.
    Replies replies_;
    DbReplies savedReplies_{};
};

// Compares two items by content: numbers, strings and extension data. Owners are left out because
// the two items belong to different characters. The asserts return from this function only, so the
// calling test goes on to its next check.
void expectSameItem(int a, int b, const std::string& where) {
    // Index 0 does not count as an item here, and a negative index marks an empty slot.
    ASSERT_GT(a, 0) << where;
    ASSERT_GT(b, 0) << where;
    const ItemPart& x = ITEM_itemArray[a].part;
    const ItemPart& y = ITEM_itemArray[b].part;
    for (int f = 0; f < ITEM_DATAINTNUM; ++f) EXPECT_EQ(x.data[f], y.data[f]) << where << " field " << f;
    for (int s = 0; s < ITEM_DATACHARNUM; ++s) EXPECT_STREQ(x.str[s], y.str[s]) << where << " string " << s;
    // With equal sizes, finding each key of the first item in the second also rules out extra keys
    // in the second.
    EXPECT_EQ(ITEM_itemArray[a].extData->map.size(), ITEM_itemArray[b].extData->map.size()) << where;
    for (const auto& [k, v] : ITEM_itemArray[a].extData->map)
        EXPECT_STREQ(ExtData_getString(ITEM_itemArray[b].extData, k.c_str()),
                     ExtData_getString(ITEM_itemArray[a].extData, k.c_str()))
            << where << " key " << k;
}

// Stricter than the item comparison: the kind must match as well, so a whole number that comes
// back as text fails even if it reads the same. The size check comes first, and together with the
// lookup it proves that both key sets are equal.
void expectSameStore(const ExtData* a, const ExtData* b, const std::string& where) {
    ASSERT_EQ(a->map.size(), b->map.size()) << where;
    for (const auto& [k, v] : a->map) {
        const ExtValue* w = ExtData_find(b, k.c_str());
        ASSERT_NE(w, nullptr) << where << " key " << k;
        EXPECT_EQ(w->kind, v.kind) << where << " key " << k;
        EXPECT_EQ(w->i, v.i);
        EXPECT_DOUBLE_EQ(w->d, v.d);
        EXPECT_EQ(w->s, v.s);
    }
}

// Compares two pets by content, including their items and extension data. The null checks must be
// fatal, as everything below dereferences both pets.
void expectSamePet(Chara* a, Chara* b, const std::string& where) {
    ASSERT_NE(a, nullptr) << where;
    ASSERT_NE(b, nullptr) << where;
    for (int s = CHAR_WHICHTYPE; s <= CHAR_PET_ROOMY; ++s)
        EXPECT_EQ(a->data[s], b->data[s]) << where << " slot " << s;
    for (int s = 0; s < 5; ++s) EXPECT_STREQ(CHAR_getChar(a, s), CHAR_getChar(b, s)) << where;
    EXPECT_EQ(a->data[CHAR_FLG], b->data[CHAR_FLG]);
    EXPECT_EQ(a->data[CHAR_PET_MAXWEIGHT], b->data[CHAR_PET_MAXWEIGHT]);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(a->data[CHAR_PET_ALLOC + k], b->data[CHAR_PET_ALLOC + k]) << where;
    // Compared byte for byte, so the unused bytes behind the uuid's end count too.
    EXPECT_EQ(std::memcmp(CHAR_getPetSkills(a), CHAR_getPetSkills(b), sizeof(CharaPetSkills)), 0) << where;
    expectSameStore(CHAR_getExtData(a), CHAR_getExtData(b), where);
    for (int i = 0; i < 5; ++i) {
        const int x = a->data[CHAR_ITEMINDEX + i], y = b->data[CHAR_ITEMINDEX + i];
        // The two indexes differ by design, as each character has items of its own; what must
        // agree is whether the slot is filled.
        EXPECT_EQ(x < 0, y < 0) << where << " item " << i;
        if (x > 0 && y > 0) expectSameItem(x, y, where + " item");
    }
}

// Saves the player directly, saves it again through the queue, checks the place codes in the rows,
// then loads a second copy and compares the two while both are in memory.
TEST_P(SaveLoad, FullCharacterRoundTripsThroughCommandsFiveAndThree) {
    Chara* live = makePlayer();
    // Creation: no row yet, the account's counter gives the registration number.
    ASSERT_EQ(DB_saveCharacter(live), 1);
    // The character and the account's counter must agree on the number. The next save finds a
    // number already set and must not draw another.
    EXPECT_EQ(live->data[CHAR_REGISTNUMBER], 7);
    EXPECT_EQ(count("SELECT SequenceNumber FROM tbl_user"), 7);
    live->data[CHAR_GOLD] = 123456;  // gold changes, then the periodic save
    ASSERT_EQ(saveByCommand5(live), 1);
    EXPECT_EQ(count("SELECT SequenceNumber FROM tbl_user"), 7);  // saving again keeps the number
    // 5 in the bag, 2 in the pool, 1 in the house, 3 on the carried pets and 1 on the bank pet.
    // The pets are 3 carried and 1 in the bank.
    EXPECT_EQ(count("SELECT count(*) FROM tbl_item"), 12);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_pet"), 4);
    // The place code holds both pet and slot: 2574 is 2500 + 7 * 10 + 4, slot 4 of the bank pet at
    // place 7.
    EXPECT_EQ(count("SELECT count(*) FROM tbl_item WHERE IsPoolItem = 25 AND ItemDataPlaceNumber = 2574"), 1);
    // 2023 is 2000 + 2 * 10 + 3, slot 3 of the third carried pet.
    EXPECT_EQ(count("SELECT count(*) FROM tbl_item WHERE IsPoolItem = 20 AND ItemDataPlaceNumber = 2023"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_item WHERE IsPoolItem = 2 AND ItemDataPlaceNumber = 19"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_pet WHERE IsPoolPet = 1 AND PetDataPlaceNumber = 7"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM hook_itemExt WHERE slot = 1019"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM hook_itemExt WHERE slot = 2574"), 1);
    // The bank pet at place 7 has two keys, petInt and petText, and each is a row of its own.
    EXPECT_EQ(count("SELECT count(*) FROM hook_petExt WHERE slot = 107"), 2);
    EXPECT_EQ(count("SELECT Title49 FROM tbl_character"), -1);
    EXPECT_EQ(count("SELECT Gold FROM tbl_character"), 123456);

    const int job = loadJob(7);
    DbJob* j = DB_getJob(job);
    // The node is examined before DB_runCompletions; until then the loaded character still belongs
    // to the job.
    ASSERT_EQ(j->result, 1) << j->text;
    auto* loaded = static_cast<Chara*>(j->payload1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, live);
    // A load that succeeds leaves its locks in place: one row for the account, naming this server,
    // and one for the peer's address.
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock WHERE ServerName = 'srv-a' AND RegistNumber = 7"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock2 WHERE IP = '127.0.0.9'"), 1);

    // The loaded character is expected to carry the current time here, so the live one is given it
    // before all slots are compared.
    live->data[CHAR_LASTSAVETIME] = static_cast<int32_t>(NowTime.sec);
    live->data[CHAR_RENEWALFLG] = 9;  // the login request's renewal flag replaces the stored one
    for (int s = CHAR_WHICHTYPE; s <= CHAR_ORIGINALIMAGENUMBER; ++s)
        EXPECT_EQ(loaded->data[s], live->data[s]) << "slot " << s;
    for (int s = 0; s < 3; ++s) EXPECT_STREQ(CHAR_getChar(loaded, s), CHAR_getChar(live, s));
    EXPECT_EQ(loaded->data[CHAR_FLG], live->data[CHAR_FLG]);
    const CharaPlayerExt* a = CHAR_getPlayerExt(live);
    const CharaPlayerExt* b = CHAR_getPlayerExt(loaded);
    EXPECT_EQ(std::memcmp(a->petSeqNo, b->petSeqNo, sizeof a->petSeqNo), 0);
    EXPECT_EQ(std::memcmp(a->titles, b->titles, sizeof a->titles), 0);
    EXPECT_EQ(std::memcmp(a->titleMakers, b->titleMakers, sizeof a->titleMakers), 0);
    EXPECT_EQ(std::memcmp(a->globalFlags, b->globalFlags, sizeof a->globalFlags), 0);
    EXPECT_EQ(std::memcmp(a->globalFlagsT, b->globalFlagsT, sizeof a->globalFlagsT), 0);
    EXPECT_EQ(std::memcmp(CHAR_getPlayerAux(live), CHAR_getPlayerAux(loaded), sizeof(CharaPlayerAux)), 0);
    // Fields 3 and 4 are left out; makePlayer does not set them.
    for (int s = 0; s < 15; ++s)
        for (int k : {0, 1, 2, 5}) EXPECT_EQ(a->skills[s][k], b->skills[s][k]) << "skill " << s << "/" << k;
    for (int card = 0; card < ADDRESSBOOK_MAX; ++card) {
        const AddressBookEntry &x = a->addressBook[card], &y = b->addressBook[card];
        EXPECT_EQ(x.use, y.use) << card;
        // On an unused card only the flag has to agree.
        if (!x.use) continue;
        EXPECT_EQ(x.level, y.level);
        EXPECT_EQ(x.graphicNo, y.graphicNo);
        EXPECT_EQ(x.registSeq, y.registSeq);
        EXPECT_EQ(x.registNumber, y.registNumber);
        EXPECT_STREQ(x.cdkey, y.cdkey);
        EXPECT_STREQ(x.charName, y.charName);
        EXPECT_STREQ(x.ownTitle, y.ownTitle);
        EXPECT_EQ(x.guildId, y.guildId);
        EXPECT_EQ(x.guildTitleId, y.guildTitleId);
    }
    expectSameStore(CHAR_getExtData(live), CHAR_getExtData(loaded), "character");
    // An empty slot must stay empty and a filled one filled, over the whole bag; the contents are
    // compared where both have an item.
    for (int s = 0; s < CHAR_itemSlotNum(); ++s) {
        const int x = live->data[CHAR_ITEMINDEX + s], y = loaded->data[CHAR_ITEMINDEX + s];
        EXPECT_EQ(x < 0, y < 0) << "slot " << s;
        if (x > 0 && y > 0) expectSameItem(x, y, "bag " + std::to_string(s));
    }
    for (int i = 0; i < CHAR_poolItemNum(); ++i) {
        EXPECT_EQ(a->poolItems[i] < 0, b->poolItems[i] < 0) << "pool " << i;
        if (a->poolItems[i] > 0 && b->poolItems[i] > 0)
            expectSameItem(a->poolItems[i], b->poolItems[i], "pool");
    }
    expectSameItem(a->houseItems[19], b->houseItems[19], "house");
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(a->pets[k] == nullptr, b->pets[k] == nullptr) << k;
        if (a->pets[k]) expectSamePet(a->pets[k], b->pets[k], "pet " + std::to_string(k));
    }
    expectSamePet(a->poolPets[7], b->poolPets[7], "bank pet");

    // The completion hands the character to the world once no other character of the account is in it.
    live->data[CHAR_ACTIVE] = 0;
    DB_runCompletions();
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(replies_.entered.size(), 1u);
    EXPECT_EQ(replies_.entered[0], loaded);
}

// Two ways for a login to fail: the character has no row, or another server holds the account's
// lock. The connection must get an answer in both cases.
TEST_P(SaveLoad, FailedLoadsRemoveTheirLocksAndLockedAccountsAreRefused) {
    // No character row: "load failed", the lock rows written first are gone again.
    const int job = loadJob(3);
    // No character has been saved in this test, so number 3 cannot exist.
    EXPECT_EQ(DB_getJob(job)->result, 0);
    EXPECT_STREQ(DB_getJob(job)->text, "load failed");
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock2"), 0);
    DB_runCompletions();  // the failed worker's completion still runs, with result 0 and the reason
    ASSERT_EQ(replies_.failed.size(), 1u);
    EXPECT_EQ(replies_.failed[0], "load failed");
    // The completion also ended the connection's login step, so the client can try again.
    EXPECT_EQ(loader().loginState, 0);

    {
        SqlConn conn;
        // The row stands for a second server that has the account logged in.
        ASSERT_TRUE(
            conn.exec("INSERT INTO tbl_lock (CdKey,ServerName,RegistNumber,LoginTime) VALUES (?,'srv-b',1,1)",
                      kAccount));
    }
    const int locked = loadJob(3);
    // The worker's text carries the holder's name behind a colon. The completion splits it: the
    // client is told only "locked", and the name goes to the lock notice for that server.
    EXPECT_STREQ(DB_getJob(locked)->text, "locked:srv-b");
    DB_runCompletions();
    ASSERT_EQ(replies_.failed.size(), 2u);
    EXPECT_EQ(replies_.failed[1], "locked");
    ASSERT_EQ(replies_.notices.size(), 1u);
    EXPECT_EQ(replies_.notices[0], "srv-b");
    // The unlock goes by account, so it removes the row although it names the other server.
    EXPECT_EQ(DB_unlockAccount(kAccount), 1);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock"), 0);
}

// Makes the pet insert fail in the middle of a save and checks that rows written or deleted
// earlier in the same save are back.
TEST_P(SaveLoad, AFailingStepRollsTheWholeSaveBack) {
    Chara* live = makePlayer();
    live->data[CHAR_GOLD] = 1000;
    ASSERT_EQ(DB_saveCharacter(live), 1);
    {
        SqlConn conn;
        // Both triggers refuse each insert into tbl_pet, in the syntax of the engine at hand.
        const char* trigger =
            mysql_
                ? "CREATE TRIGGER no_pets BEFORE INSERT ON tbl_pet FOR EACH ROW SIGNAL SQLSTATE '45000' SET "
                  "MESSAGE_TEXT = 'no pets'"
                : "CREATE TRIGGER no_pets BEFORE INSERT ON tbl_pet BEGIN SELECT RAISE(ABORT, 'no pets'); END";
        ASSERT_TRUE(conn.exec(trigger)) << conn.lastError;
    }
    // Gold and the number of items change before the failing save, so a partial save would show as
    // 2000 gold or 11 item rows.
    live->data[CHAR_GOLD] = 2000;
    CharaPlayerExt* ext = CHAR_getPlayerExt(live);
    ITEM_deleteItem(ext->poolItems[0], __FILE__, __LINE__);
    // The slot must be emptied with the item, or the snapshot would follow an index that no longer
    // holds one.
    ext->poolItems[0] = -1;
    // The capture redirects the whole process's output, so it also catches what the worker thread
    // prints.
    testing::internal::CaptureStdout();
    EXPECT_EQ(saveByCommand5(live), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("err:insert pet"), std::string::npos) << out;
    // The previous save is intact: gold, all 12 item rows, the pets and the extension rows.
    EXPECT_EQ(count("SELECT Gold FROM tbl_character"), 1000);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_item"), 12);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_pet"), 4);
    // One row for each of EndEvent32, note and ratio; the 3 skill rows are places 0, 3 and 14.
    EXPECT_EQ(count("SELECT count(*) FROM hook_charaExt"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_skill"), 3);
}

// Fills the queue to its limit, then lets the drain carry out the waiting jobs, first unlocks and
// then a save.
TEST_P(SaveLoad, QueueAnswersFullClearsNodeTextAndDrainsAtShutdown) {
    DbJob request{};
    request.command = DBCMD_UNLOCK;
    request.serial = -1;
    request.callback = -1;
    std::strcpy(request.cdkey, kAccount);
    // An empty queue hands out its nodes in order, 0 to 7. The same request can be queued
    // repeatedly, as it owns no payload.
    for (int i = 0; i < 8; ++i) ASSERT_EQ(DB_addQue(&request, 1), i);
    testing::internal::CaptureStdout();
    EXPECT_EQ(DB_addQue(&request, 1), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("err:cannot add db que"), std::string::npos);
    // The first node carried a reply text; once taken again it starts empty.
    DB_setText(DB_getJob(0), "old reply");
    // The jobs all belong to one account and so run one after another; the drain still has to
    // finish all eight and give back their nodes.
    EXPECT_EQ(DB_finishQueuedJobs(1000), 8);
    EXPECT_EQ(DB_getQueueCounts().free, 8);
    EXPECT_EQ(DB_addQue(&request, 1), 0);
    EXPECT_STREQ(DB_getJob(0)->text, "");
    DB_finishQueuedJobs(1000);

    // A waiting save is carried out by the drain, before the shutdown's own save would run.
    Chara* live = makePlayer();
    ASSERT_EQ(DB_saveCharacter(live), 1);
    live->data[CHAR_GOLD] = 4242;
    DbJob save{};
    save.command = DBCMD_SAVE_CHAR;
    save.serial = -1;
    save.callback = -1;
    std::strcpy(save.cdkey, kAccount);
    save.payload1 = CHAR_makeSaveCopy(live);
    save.payload2 = live;
    // Counted after the snapshot was made, so it includes the live character's 12 items and the
    // snapshot's 12. The drain must free the second set and leave the first.
    const int usedBefore = ITEM_getUsedCount();
    ASSERT_GE(DB_addQue(&save, 1), 0);
    DB_finishQueuedJobs(1000);
    EXPECT_EQ(count("SELECT Gold FROM tbl_character"), 4242);
    EXPECT_EQ(ITEM_getUsedCount(), usedBefore - 12);  // the snapshot's item copies are gone
    EXPECT_EQ(DB_getQueueCounts().free, 8);
}

// Compares each column list, name by name, with what the migrated table really has. A migration
// that adds or moves a column of these tables has to change the list as well.
TEST_P(SaveLoad, ColumnListsNameTheColumnsOfTheirTablesInOrder) {
    // The names are read from a fetched row, so each table needs at least one; this player has
    // items, pets, skills and cards.
    ASSERT_EQ(DB_saveCharacter(makePlayer()), 1);
    const struct {
        const char* sql;
        std::span<const std::string_view> columns;
    } cases[] = {
        {"SELECT * FROM tbl_item", DB_itemColumns},
        {"SELECT * FROM tbl_pet", DB_petColumns},
        {"SELECT * FROM tbl_skill", DB_skillColumns},
        {"SELECT * FROM tbl_addressbook", DB_addressBookColumns},
    };
    SqlConn conn;
    for (const auto& c : cases) {
        SqlRow row;
        ASSERT_TRUE(conn.exec(c.sql, sqlInto(row))) << c.sql << ": " << conn.lastError;
        ASSERT_TRUE(conn.gotData()) << c.sql;
        // The sizes must agree before the loop, which uses one index for both.
        ASSERT_EQ(row.size(), c.columns.size()) << c.sql;
        for (size_t i = 0; i < c.columns.size(); ++i)
            EXPECT_EQ(row.columnName(i), c.columns[i]) << c.sql << " column " << i;
    }
}

// Adds item rows by hand with good and bad place codes. Good ones must land on the named pet; bad
// ones must be reported and skipped without failing the load.
TEST_P(SaveLoad, PetItemRowsLandOnThePetAndSlotTheirPlaceNames) {
    Chara* live = makePlayer();
    ASSERT_EQ(DB_saveCharacter(live), 1);
    const int32_t regNo = live->data[CHAR_REGISTNUMBER];
    // Rows written beside the save's own: group, place, and where the item must end up.
    enum Outcome { LANDS, BAD_SLOT, NO_PET };
    // Taking the base from the place leaves pet * 10 + slot. 2013 is pet 1, slot 3; 2016 is slot
    // 6, which a pet does not have; 1995 lies below its base; 2050 is pet 5, past the five places;
    // 2533 is bank place 3, which is empty; 2572 is bank pet 7, slot 2. Both landing slots are
    // free in makePlayer.
    const struct {
        int32_t group, place;
        Outcome outcome;
        int pet, slot;  // LANDS: pet index in the group and item slot
    } cases[] = {
        {DB_petItemGroup(DB_PETITEM_CARRIED_BASE), 2013, LANDS, 1, 3},
        {DB_petItemGroup(DB_PETITEM_CARRIED_BASE), 2016, BAD_SLOT, 0, 0},
        {DB_petItemGroup(DB_PETITEM_CARRIED_BASE), 1995, BAD_SLOT, 0, 0},
        {DB_petItemGroup(DB_PETITEM_CARRIED_BASE), 2050, NO_PET, 0, 0},
        {DB_petItemGroup(DB_PETITEM_POOL_BASE), 2533, NO_PET, 0, 0},
        {DB_petItemGroup(DB_PETITEM_POOL_BASE), 2572, LANDS, 7, 2},
        {DB_petItemGroup(DB_PETITEM_HOUSE_BASE), 4001, NO_PET, 0, 0},
    };
    {
        SqlConn conn;
        // The ids run from 901 in the order of the cases, and the checking loop below counts the
        // same way to match each row with its case.
        int32_t id = 900;
        for (const auto& c : cases) {
            ++id;
            // The weight differs per row, from 11 for id 901 to 17 for id 907, so a wrong item on
            // a pet also shows in the pet's total.
            const int32_t weight = id - 890;
            ASSERT_TRUE(
                conn.exec("INSERT INTO tbl_item (CdKey, RegistNumber, IsPoolItem, ItemDataPlaceNumber, Id, "
                          "Weight) VALUES (?, ?, ?, ?, ?, ?)",
                          kAccount, regNo, c.group, c.place, id, weight))
                << conn.lastError;
        }
    }
    testing::internal::CaptureStdout();
    const int job = loadJob(regNo);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(DB_getJob(job)->result, 1) << DB_getJob(job)->text;
    auto* loaded = static_cast<Chara*>(DB_getJob(job)->payload1);
    const CharaPlayerExt* ext = CHAR_getPlayerExt(loaded);
    int32_t id = 900;
    // The expected number of messages is taken from the table of cases: two bad slots and three
    // missing pets.
    int badSlots = 0, noPets = 0;
    for (const auto& c : cases) {
        ++id;
        const std::string where = "place " + std::to_string(c.place);
        if (c.outcome == BAD_SLOT) ++badSlots;
        if (c.outcome == NO_PET) ++noPets;
        if (c.outcome != LANDS) continue;
        const Chara* pet =
            c.group == DB_petItemGroup(DB_PETITEM_POOL_BASE) ? ext->poolPets[c.pet] : ext->pets[c.pet];
        ASSERT_NE(pet, nullptr) << where;
        // An index into ITEM_itemArray, which the load gave out; the id inside the item ties it to
        // the inserted row.
        const int index = pet->data[CHAR_ITEMINDEX + c.slot];
        ASSERT_GT(index, 0) << where;
        EXPECT_EQ(ITEM_itemArray[index].part.data[ITEMSET_ID], id) << where;
        EXPECT_EQ(ITEM_itemArray[index].part.owner, pet) << where;
        int weight = 0;  // the pet carries the weight of every item it holds
        // Adds up all slots, because the pet also holds the item makePlayer gave it.
        for (int i = 0; i < DB_PETITEM_SLOTS; ++i)
            if (pet->data[CHAR_ITEMINDEX + i] > 0)
                weight += ITEM_itemArray[pet->data[CHAR_ITEMINDEX + i]].part.data[ITEMSET_WEIGHT];
        EXPECT_EQ(pet->data[CHAR_PET_WEIGHT], weight) << where;
    }
    auto lines = [&](const char* text) {
        int n = 0;
        // Moves on one character after each hit, so every occurrence is counted.
        for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(lines("Invalid Pet item equip"), badSlots) << out;
    EXPECT_EQ(lines("Invalid Pet pointer"), noPets) << out;
}

// Counts occurrences of the text, which equals the number of lines as long as a message holds it
// once.
int linesWith(const std::string& out, const char* text) {
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
}

// The pets' entries follow the players' in CHAR_charaArray, so the scan starts at CHAR_playerNum.
int usedPetEntries() {
    int n = 0;
    for (int i = CHAR_playerNum; i < CHAR_playerNum + CHAR_petNum; ++i)
        n += CHAR_charaArray[i].data[CHAR_USE] != 0;
    return n;
}

// Loads the same character with the item table full, nearly full and free. A load that runs out
// must still read the remaining rows, then fail and give everything back.
TEST_P(SaveLoad, ItemRowsBeyondAFullTableAreAllReadThenTheLoadFails) {
    Chara* live = makePlayer();
    ASSERT_EQ(DB_saveCharacter(live), 1);
    const int32_t regNo = live->data[CHAR_REGISTNUMBER];
    // The saved character has 8 rows of its own (5 bag, 2 pool, 1 house) and 4 on its pets. (Two rows
    // for one place cannot be stored: the item table's key is the account, number, group and place.)
    const struct {
        const char* what;
        int freeItems;  // item entries left free for the load, -1 all of them
        int result;
        const char* text;
        // One message per item row of the character's own that finds no entry: with 3 free, 8 - 3
        // = 5, and with none free, 8. The pets' rows add none to this count.
        int fullLines, takenLines;
    } cases[] = {
        {"full after three rows", 3, 0, "empty resource", 5, 0},
        {"full before the first row", 0, 0, "empty resource", 8, 0},
        {"every entry free", -1, 1, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> held;
        if (c.freeItems >= 0) {
            // Takes entries until the table refuses, then returns as many as the case wants free.
            for (int i; (i = ITEM_allocItemIndex()) >= 0;) held.push_back(i);
            for (int k = 0; k < c.freeItems; ++k) {
                ITEM_releaseItemIndex(__FILE__, __LINE__, held.back());
                held.pop_back();
            }
        }
        // Counted with the held entries included, so a failed load must come back to exactly this
        // number.
        const int itemsBefore = ITEM_getUsedCount();
        const int petsBefore = usedPetEntries();
        testing::internal::CaptureStdout();
        const int job = loadJob(regNo);
        const std::string out = testing::internal::GetCapturedStdout();
        DbJob* j = DB_getJob(job);
        EXPECT_EQ(j->result, c.result) << out;
        EXPECT_STREQ(j->text, c.text);
        EXPECT_EQ(linesWith(out, "err: item full"), c.fullLines) << out;
        EXPECT_EQ(linesWith(out, "err: invalid itemdataplace"), c.takenLines) << out;
        // These four lines are printed once per load, also by the loads that fail.
        EXPECT_EQ(linesWith(out, "debug num = 431"), 1) << out;
        EXPECT_EQ(linesWith(out, "field num = 391"), 1) << out;
        EXPECT_EQ(linesWith(out, "column num = 431"), 1) << out;
        EXPECT_EQ(linesWith(out, "table name = tbl_character"), 1) << out;
        auto* loaded = static_cast<Chara*>(j->payload1);
        if (c.result == 0) {
            // Everything the load took is back: items, pets, and the account's lock rows.
            EXPECT_EQ(loaded, nullptr);
            EXPECT_EQ(ITEM_getUsedCount(), itemsBefore);
            EXPECT_EQ(usedPetEntries(), petsBefore);
            EXPECT_EQ(count("SELECT count(*) FROM tbl_lock"), 0);
            EXPECT_EQ(count("SELECT count(*) FROM tbl_lock2"), 0);
        } else {
            ASSERT_NE(loaded, nullptr);
            const int index = loaded->data[CHAR_ITEMINDEX + 2];
            ASSERT_GT(index, 0);
            EXPECT_EQ(ITEM_itemArray[index].part.data[ITEMSET_ID],
                      ITEM_itemArray[live->data[CHAR_ITEMINDEX + 2]].part.data[ITEMSET_ID]);
            EXPECT_EQ(ITEM_getUsedCount(), itemsBefore + 12);
            // Takes the character out of the job, so the completion below cannot hand it on after
            // it is freed here.
            j->payload1 = nullptr;
            // The belongings go first, since they are found through the character's slots.
            DB_freeCharaBelongings(loaded);
            CHAR_freeChara(loaded);
            EXPECT_EQ(DB_unlockAccount(kAccount), 1);
        }
        // Gives the held entries back, so the next case starts from the same table.
        for (int i : held) ITEM_releaseItemIndex(__FILE__, __LINE__, i);
        DB_runCompletions();
    }
}

// Checks what the worker alone does about a guild, with the character taken from the job before
// the completion runs.
TEST_P(SaveLoad, GuildRowGivesServerNumberOrLetsTheCharacterGo) {
    Chara* live = makePlayer();
    CharaPlayerAux* aux = CHAR_getPlayerAux(live);
    aux->data[CHAR_AUX_GUILDID] = 5;
    aux->data[CHAR_AUX_TITLEID] = 2;
    // This sequence number has to turn up as registSeq in the member entry built for the
    // character.
    aux->data[CHAR_AUX_SEQUENCE] = 8;
    ASSERT_EQ(DB_saveCharacter(live), 1);
    const int32_t regNo = live->data[CHAR_REGISTNUMBER];
    const struct {
        const char* what;
        bool guildRow;
        // Guild id and title stay 5 and 2 even when the row is gone, because the worker only notes
        // the absence. The server number comes from the row, 3, and is 1 without one.
        int serverNumber, guildId, titleId;
    } cases[] = {
        {"guild row of server 3", true, 3, 5, 2},
        {"guild row gone", false, 1, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            SqlConn conn;
            // Removes the row of the round before, so each case decides for itself whether there
            // is one.
            ASSERT_TRUE(conn.exec("DELETE FROM tbl_guild"));
            if (c.guildRow) {
                ASSERT_TRUE(conn.exec(
                    "INSERT INTO tbl_guild (guildID, serverNumber, guildName) VALUES (5, 3, 'Band')"))
                    << conn.lastError;
            }
        }
        const int job = loadJob(regNo);
        DbJob* j = DB_getJob(job);
        ASSERT_EQ(j->result, 1) << j->text;
        auto* loaded = static_cast<Chara*>(j->payload1);
        // From here on the character belongs to the test, which frees it at the end of the round.
        j->payload1 = nullptr;
        EXPECT_EQ(loaded->data[CHAR_GUILD_SERVERNUMBER], c.serverNumber);
        const CharaPlayerAux* got = CHAR_getPlayerAux(loaded);
        EXPECT_EQ(got->data[CHAR_AUX_GUILDID], c.guildId);
        EXPECT_EQ(got->data[CHAR_AUX_TITLEID], c.titleId);
        GuildRecord* guild = CHAR_getGuild(loaded);
        if (c.guildRow) {
            // The guild is read for this character with its members from their rows; the worker reads
            // only rows and links nothing.
            ASSERT_NE(guild, nullptr);
            EXPECT_EQ(guild->guildID, 5);
            EXPECT_EQ(guild->serverNumber, 3);
            const GuildMember* entry = GUILD_getMyMemberEntry(loaded);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->registSeq, 8);
            // The list belongs to the main loop, so a guild read on a worker must not appear in it
            // yet.
            EXPECT_EQ(GUILD_list, nullptr);
            EXPECT_EQ(j->guildRowGone, 0);
            // The record the load read for this character alone goes with the character's release.
        } else {
            // The row's absence is noted: the completion lets the character go unless the guild list
            // holds the guild.
            EXPECT_EQ(guild, nullptr);
            EXPECT_EQ(j->guildRowGone, 1);
        }
        DB_freeCharaBelongings(loaded);
        CHAR_freeChara(loaded);
        EXPECT_EQ(DB_unlockAccount(kAccount), 1);
        DB_runCompletions();
    }
}

// Here the guild is already in the list. The completion has to find the character's slot, correct
// its title or drop the membership, and the logout has to undo the link.
TEST_P(SaveLoad, LoginTakesTheMemberSlotAndLogoutLetsItGo) {
    Chara* live = makePlayer();
    CHAR_getPlayerAux(live)->data[CHAR_AUX_GUILDID] = 5;
    ASSERT_EQ(DB_saveCharacter(live), 1);
    // The saved original must not count as in the world, or the loaded copy of the same account
    // would not be let in.
    live->data[CHAR_ACTIVE] = 0;
    const int32_t regNo = live->data[CHAR_REGISTNUMBER];
    // Title 40 is cut to 31, the last one, while 7 is kept. Title -1 means the member has left.
    // State 2 is a guild being dissolved: the title is still corrected and reported, but the
    // character loses the guild all the same.
    const struct {
        const char* what;
        int used, title, state;
        bool stays;
        int title31Lines, leftLines;
        int wantTitle;
    } cases[] = {
        {"title above the last", 1, 40, 0, true, 1, 0, 31},
        {"title in range", 1, 7, 0, true, 0, 0, 7},
        {"member who left", 1, -1, 0, false, 0, 1, -1},
        {"guild being dissolved", 1, 40, 2, false, 1, 1, -1},
    };
    DbReplies hooks = DB_getReplies();
    // Logout results go into the same list as failures, with a prefix that tells them apart.
    hooks.logoutDone = [](int, const char* result, const char*) {
        g_replies->failed.push_back(std::string("logout ") + result);
    };
    DB_setReplies(hooks);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GuildRecord guild{};
        std::vector<GuildMember> members(GUILD_MEMBER_MAX);
        guild.members = members.data();
        guild.guildID = 5;
        guild.serverNumber = 1;
        guild.state = c.state;
        guild.memberCount = 10;  // a member leaving does not dissolve it
        std::strcpy(guild.guildName, "Band");
        // Place 3, with empty ones before it: the slot has to be found by account and registration
        // number.
        GuildMember& slot = guild.members[3];
        slot.use = c.used;
        slot.registNumber = regNo;
        std::strcpy(slot.cdkey, kAccount);
        slot.guildTitleId = slot.memberTitle = c.title;
        // The list now points at a local record, so it must be emptied before the round ends.
        GUILD_list = &guild;
        replies_.entered.clear();
        loadJob(regNo);
        // Moves the clock between load and completion, so that lastUpdate can only match if the
        // completion set it.
        NowTime.sec += 10;
        testing::internal::CaptureStdout();
        DB_runCompletions();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(replies_.entered.size(), 1u) << out;
        Chara* loaded = replies_.entered[0];
        // The message names the title as it was before the correction.
        EXPECT_EQ(linesWith(out, "GuildTitleIdError!! (guild=5,title=40)"), c.title31Lines) << out;
        // A member who got out is named; a dissolving guild names itself.
        EXPECT_EQ(linesWith(out, "(Hero)") + linesWith(out, "(Band)"), c.leftLines) << out;
        const CharaPlayerAux* aux = CHAR_getPlayerAux(loaded);
        if (c.stays) {
            EXPECT_EQ(slot.owner, loaded);
            EXPECT_EQ(slot.serverNumber, 1);
            EXPECT_EQ(slot.guildTitleId, c.wantTitle);
            EXPECT_EQ(aux->data[CHAR_AUX_TITLEID], c.wantTitle);
            EXPECT_EQ(guild.lastUpdate, NowTime.sec);
            EXPECT_EQ(CHAR_getGuild(loaded), &guild);
            // The logout save lets the slot go: no character, and a titled member's server is 0.
            NowTime.sec += 10;
            DbJob request{};
            request.command = DBCMD_SAVE_LOGOUT;
            request.serial = dbtest::kLoaderSerial;
            request.fd = 1;
            request.callback = -1;
            std::strcpy(request.cdkey, kAccount);
            // The logout carries the character itself, not a snapshot. Its completion releases the
            // entry, so this branch frees nothing.
            request.payload1 = loaded;
            runOnWorker(request);
            DB_runCompletions();
            ASSERT_FALSE(replies_.failed.empty());
            EXPECT_EQ(replies_.failed.back(), "logout successful");
            EXPECT_EQ(slot.owner, nullptr);
            EXPECT_EQ(slot.serverNumber, 0);
            EXPECT_EQ(guild.lastUpdate, NowTime.sec);
            EXPECT_EQ(loaded->data[CHAR_USE], 0);
        } else {
            // The slot is open to a new member, and the character no longer names the guild.
            EXPECT_EQ(slot.use, 0);
            EXPECT_EQ(aux->data[CHAR_AUX_GUILDID], -1);
            EXPECT_EQ(CHAR_getGuild(loaded), nullptr);
            DB_freeCharaBelongings(loaded);
            CHAR_freeChara(loaded);
            // No logout save runs in this branch, so the lock the load took has to be removed by
            // hand.
            EXPECT_EQ(DB_unlockAccount(kAccount), 1);
        }
        EXPECT_EQ(count("SELECT count(*) FROM tbl_lock"), 0);
        GUILD_list = nullptr;
    }
}

// The guild list starts empty here. First the completion has to link the record the worker read;
// then, with the row deleted, it has to clear the character's guild.
TEST_P(SaveLoad, LoginLinksTheGuildTheLoadReadAndAddsTheMissingEntry) {
    Chara* live = makePlayer();
    CharaPlayerAux* aux = CHAR_getPlayerAux(live);
    aux->data[CHAR_AUX_GUILDID] = 5;
    aux->data[CHAR_AUX_TITLEID] = 2;
    aux->data[CHAR_AUX_SEQUENCE] = 8;
    ASSERT_EQ(DB_saveCharacter(live), 1);
    live->data[CHAR_ACTIVE] = 0;
    {
        SqlConn conn;
        ASSERT_TRUE(
            conn.exec("INSERT INTO tbl_guild (guildID, serverNumber, guildName) VALUES (5, 1, 'Band')"))
            << conn.lastError;
    }
    // The worker reads the guild into the job's character; nothing is in the list until the
    // completions run.
    loadJob(live->data[CHAR_REGISTNUMBER]);
    testing::internal::CaptureStdout();
    DB_runCompletions();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(replies_.entered.size(), 1u) << out;
    Chara* loaded = replies_.entered[0];
    // The record the worker read is linked into the list on the main loop, with the character's entry.
    GuildRecord* guild = GUILD_getGuild(5);
    ASSERT_NE(guild, nullptr);
    EXPECT_EQ(CHAR_getGuild(loaded), guild);
    const GuildMember* slot = GUILD_getMyMemberEntry(loaded);
    ASSERT_NE(slot, nullptr);
    // No member row was inserted, so title and sequence come from the character's own saved data.
    EXPECT_EQ(slot->guildTitleId, 2);
    EXPECT_EQ(slot->registSeq, 8);
    EXPECT_EQ(slot->owner, loaded);
    DB_freeCharaBelongings(loaded);
    CHAR_freeChara(loaded);
    EXPECT_EQ(DB_unlockAccount(kAccount), 1);
    // Once linked, the record no longer goes with the character and is freed separately. The
    // character goes first, as the two point at each other. The second half needs the list empty
    // again.
    GUILD_freeGuild(guild);
    // The row gone and the list without the guild: the login lets the character go.
    {
        SqlConn conn;
        ASSERT_TRUE(conn.exec("DELETE FROM tbl_guild"));
    }
    replies_.entered.clear();
    loadJob(live->data[CHAR_REGISTNUMBER]);
    testing::internal::CaptureStdout();
    DB_runCompletions();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(replies_.entered.size(), 1u);
    loaded = replies_.entered[0];
    // Unlike the worker, which keeps the id, the completion resets it, as neither a row nor a
    // listed guild is left.
    EXPECT_EQ(CHAR_getPlayerAux(loaded)->data[CHAR_AUX_GUILDID], -1);
    EXPECT_EQ(CHAR_getPlayerAux(loaded)->data[CHAR_AUX_SEQUENCE], -1);
    EXPECT_EQ(CHAR_getGuild(loaded), nullptr);
    EXPECT_EQ(GUILD_list, nullptr);
    DB_freeCharaBelongings(loaded);
    CHAR_freeChara(loaded);
    EXPECT_EQ(DB_unlockAccount(kAccount), 1);
}

// The connection is gone by the time the load completes. The character must not stay in memory,
// and the account must not stay locked.
TEST_P(SaveLoad, LoadNobodyWaitsForIsFreedAndItsUnlockQueued) {
    Chara* live = makePlayer();
    ASSERT_EQ(DB_saveCharacter(live), 1);
    const int usedItems = ITEM_getUsedCount();
    loadJob(live->data[CHAR_REGISTNUMBER]);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock"), 1);
    // The job still carries the old serial, so the completion finds no connection for it.
    loader().serial = 78;  // the connection went away while the worker ran
    DB_runCompletions();
    loader().serial = dbtest::kLoaderSerial;
    // Back to the count before the load: the 12 loaded items were freed with the character.
    EXPECT_EQ(ITEM_getUsedCount(), usedItems);
    // The main loop did not touch the database: the unlock waits for a worker.
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock"), 1);
    EXPECT_EQ(DB_getQueueCounts().waiting, 1);
    // Runs the queued unlock, which removes both lock rows.
    std::thread worker([] { DB_workerStep(0); });
    worker.join();
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM tbl_lock2"), 0);
    // Completes the unlock job too, so no node is in use at TearDown.
    DB_runCompletions();
}

// The MariaDB half is skipped in SetUp when no test server is configured; the SQLite half needs
// nothing but a temporary file.
INSTANTIATE_TEST_SUITE_P(Engines, SaveLoad, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MariaDB" : "SQLite";
                         });

}  // namespace
