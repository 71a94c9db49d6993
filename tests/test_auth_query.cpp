// The account check of the authentication workers against tbl_user on a fresh SQLite file: the
// refusals of the check in order, the per-address limit, the cleaning of the account id, and the
// password storage (hash strings verified, plain values compared and upgraded).

#include <sodium.h>

#include "core/game_rules.h"
#include "db/migrations.h"
#include "net/auth.h"
#include "test_db_fixture.h"

namespace {

class AuthQuery : public ::testing::Test {
  protected:
    void SetUp() override {
        dbtest::configureSqlite();
        ORM_initSessionPool();
        testing::internal::CaptureStdout();
        DB_runMigrations();
        testing::internal::GetCapturedStdout();
        GameRules.loginnum = 5;
        char hash[256];
        ASSERT_TRUE(AUTH_hashPassword("sesame", hash, sizeof hash));
        addUser("ann", "ann", hash, 1, 1, 0);
        addUser("blk", "blk", hash, 1, 1, 4);
        addUser("off", "off", hash, 0, 1, 0);
        addUser("old", "old", "plain-pw", 1, 1, 0);
        addUser("key1", "other", hash, 1, 1, 0);  // bound key whose account id differs
        addUser("free", "free2", hash, 1, 0, 0);  // unbound key: only the password counts
        addUser("dup1", "twin", hash, 1, 0, 0);
        addUser("dup2", "twin", hash, 1, 0, 0);
        addUser("a/b`c", "a/b`c", hash, 1, 1, 0);
    }
    void TearDown() override {
        GameRules.loginnum = 5;
        ORM_closeSessionPool();
    }

    void addUser(const char* cdkey, const char* id, const char* pw, int enable, int use, int bad) {
        SqlConn conn;
        ASSERT_TRUE(
            conn.exec("INSERT INTO tbl_user (CdKey,SequenceNumber,AccountID,AccountPassWord,EnableFlg,UseFlg,"
                      "BadMsg,DownFlg,ExpFlg) VALUES (?,0,?,?,?,?,?,0,0)",
                      cdkey, id, pw, int32_t(enable), int32_t(use), int32_t(bad)))
            << conn.lastError;
    }
    int query(std::string id, const char* pw, int32_t* block = nullptr, const char* ip = "10.0.0.1") {
        int32_t dummy = -7;
        testing::internal::CaptureStdout();
        const int r = AUTH_queryAccount(id.data(), pw, block ? block : &dummy, ip);
        lastOut = testing::internal::GetCapturedStdout();
        return r;
    }
    std::string stored(const char* cdkey) {
        SqlConn conn;
        std::string v;
        conn.exec("SELECT AccountPassWord FROM tbl_user WHERE CdKey=?", cdkey, sqlInto(v));
        return v;
    }

    std::string lastOut;
    dbtest::InTempDir dir_;
    dbtest::ScriptState script_;
};

TEST_F(AuthQuery, RefusalsInOrder) {
    struct Case {
        const char* id;
        const char* pw;
        int result;
        const char* line;  // part of the console line, or "" for none
    } cases[] = {
        {"ann", "sesame", 0, ""},
        {"ann", "sesame!", -1, ""},
        {"ann", "", -1, ""},
        {"nobody", "sesame", -1, "Can't Find CDKEY nobody"},
        {"off", "sesame", -1, "is not Enabled"},
        {"other", "sesame", -1, "is NotMatch Real=[key1]"},
        {"free2", "sesame", 0, ""},
        {"twin", "sesame", -1, "Duplicate CDKEY=[twin]"},
        {"bad\x01id", "sesame", -1, "Err CDKEY"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(query(c.id, c.pw), c.result) << c.id << "/" << c.pw;
        EXPECT_NE(lastOut.find(c.line), std::string::npos) << c.id << ": " << lastOut;
        // The password never reaches the console.
        if (c.pw[0]) {
            EXPECT_EQ(lastOut.find(c.pw), std::string::npos) << lastOut;
        }
    }
}

TEST_F(AuthQuery, BlockValueOnlyWhenAccepted) {
    int32_t block = -7;
    EXPECT_EQ(query("blk", "sesame", &block), 0);
    EXPECT_EQ(block, 4);
    block = -7;
    EXPECT_EQ(query("blk", "nope", &block), -1);
    EXPECT_EQ(block, -7);
}

TEST_F(AuthQuery, AccountIdIsCleanedBeforeTheLookUp) {
    // '%' and '\' become '/', both quotation marks the grave accent.
    EXPECT_EQ(query("a%b'c", "sesame"), 0);
    EXPECT_EQ(query("a\\b\"c", "sesame"), 0);
    std::string id = "a%b'c";
    int32_t block = 0;
    testing::internal::CaptureStdout();
    AUTH_queryAccount(id.data(), "sesame", &block, "10.0.0.1");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(id, "a/b`c");
}

TEST_F(AuthQuery, AddressLimit) {
    SqlConn conn;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(conn.exec("INSERT INTO tbl_lock2 (CdKey, IP) VALUES (?, '10.0.0.9')", std::to_string(i)));
    EXPECT_EQ(query("ann", "sesame", nullptr, "10.0.0.9"), 8);
    EXPECT_EQ(query("ann", "sesame", nullptr, "10.0.0.8"), 0);
    GameRules.loginnum = 6;
    EXPECT_EQ(query("ann", "sesame", nullptr, "10.0.0.9"), 0);
    // 0 switches the limit off: the table is not even read.
    GameRules.loginnum = 0;
    ASSERT_TRUE(conn.exec("DROP TABLE tbl_lock2"));
    EXPECT_EQ(query("ann", "sesame", nullptr, "10.0.0.9"), 0);
    // A count that cannot be read refuses.
    GameRules.loginnum = 5;
    EXPECT_EQ(query("ann", "sesame", nullptr, "10.0.0.9"), 8);
}

TEST_F(AuthQuery, PlainStoredValueIsUpgradedToItsHash) {
    EXPECT_EQ(query("old", "plain-px"), -1);
    EXPECT_EQ(stored("old"), "plain-pw");
    EXPECT_EQ(query("old", "plain-pw"), 0);
    const std::string now = stored("old");
    EXPECT_TRUE(AUTH_isPasswordHash(now.c_str())) << now;
    EXPECT_EQ(query("old", "plain-pw"), 0);
    EXPECT_EQ(query("old", now.c_str()), -1);  // the hash itself is no password
}

// The cost every fresh string carries: 19 MiB (19456 KiB), 2 passes, 1 lane.
constexpr char kCurrentCost[] = "$argon2id$v=19$m=19456,t=2,p=1$";

TEST_F(AuthQuery, HashOfAnEarlierCostIsRewrittenAtTheNextLogin) {
    // A string of the earlier cost (libsodium's interactive limits, 64 MiB).
    char old[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(old, "sesame", 6, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    ASSERT_EQ(std::string(old).find(kCurrentCost), std::string::npos) << old;
    addUser("was", "was", old, 1, 1, 0);
    EXPECT_EQ(query("was", "sesame!"), -1);
    EXPECT_EQ(stored("was"), old);  // a wrong password rewrites nothing
    EXPECT_EQ(query("was", "sesame"), 0);
    const std::string now = stored("was");
    EXPECT_EQ(now.rfind(kCurrentCost, 0), 0u) << now;
    EXPECT_EQ(query("was", "sesame"), 0);
    EXPECT_EQ(stored("was"), now);  // a string of the current cost stays as it is
    EXPECT_EQ(query("was", "sesame!"), -1);
}

TEST(AuthPassword, HashesAreSaltedAndChecked) {
    char a[256], b[256];
    ASSERT_TRUE(AUTH_hashPassword("pw", a, sizeof a));
    ASSERT_TRUE(AUTH_hashPassword("pw", b, sizeof b));
    EXPECT_STRNE(a, b);
    EXPECT_TRUE(AUTH_isPasswordHash(a));
    EXPECT_EQ(std::string(a).rfind(kCurrentCost, 0), 0u) << a;
    bool upgrade = true;
    EXPECT_TRUE(AUTH_checkPassword(a, "pw", &upgrade));
    EXPECT_FALSE(upgrade);
    EXPECT_FALSE(AUTH_checkPassword(a, "pW", &upgrade));
    EXPECT_TRUE(AUTH_checkPassword("plain", "plain", &upgrade));
    EXPECT_TRUE(upgrade);
    for (const char* wrong : {"plai", "plainx", "", "Plain"})
        EXPECT_FALSE(AUTH_checkPassword("plain", wrong, &upgrade));
    EXPECT_FALSE(AUTH_hashPassword("pw", a, 16));  // too small for the string
}

}  // namespace
