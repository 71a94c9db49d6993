// Main configuration reader: the sample file, the host-specific variant, the line rules, the
// topdir prefix and the dump with its hidden passwords.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/setup_config.h"
#include "core/translate.h"
#include "support/test_env.h"

namespace {

// Gives the machine's name up to its first dot, so "node1.example" yields "node1". The tests
// append it to "setup.cf." to form the host-specific file name. An empty result means the name
// could not be read.
std::string hostName() {
    char host[128] = {};
    if (gethostname(host, sizeof host) != 0) return {};
    // POSIX does not promise a terminator when the name is cut to fit, so the last byte is set by
    // hand.
    host[sizeof host - 1] = '\0';
    // Without a dot strcspn returns the full length, and the write merely repeats the terminator.
    host[strcspn(host, ".")] = '\0';
    return host;
}

// Runs each test inside its own temporary directory, because the reader finds "setup.cf" relative
// to the working directory. SetupConfig is a global that outlives a test, so it is reset before
// each one.
class SetupConfigTest : public ::testing::Test {
  protected:
    // The path does not exist, so no catalogue file from the disk decides the texts. A test that
    // depends on a text checks first that it is not empty.
    static void SetUpTestSuite() { TRANSLATE_load("/nonexistent/msg.yml"); }

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        // Clearing the record also clears the configured file name, so the name has to be set
        // again after the reset, not before.
        SetupConfig = SetupConfigRecord{};
        strcpy(SetupConfig.configfilename, "setup.cf");
    }
    // Leaves the temporary directory before dir_ is destroyed, since members are destroyed only
    // after TearDown.
    void TearDown() override { (void)chdir(oldCwd_.c_str()); }

    // Writes setup.cf and reads it; returns the console output.
    std::string readWith(const std::string& content, int* result = nullptr) {
        // Only the file is replaced here. The record keeps what an earlier call in the same test
        // read, so a test that needs a fresh one must reset it itself.
        testenv::writeFile(dir_.file("setup.cf"), content);
        testing::internal::CaptureStdout();
        int r = CONFIG_readSetupFile();
        std::string out = testing::internal::GetCapturedStdout();
        if (result) *result = r;
        return out;
    }

    testenv::TempDir dir_;
    std::string oldCwd_;
};

TEST_F(SetupConfigTest, SampleFileFillsTheRecord) {
    testenv::writeFile(dir_.file("setup.cf"), testenv::readFile(std::string(DRAVO_SAMPLE_DIR) + "/setup.cf"));
    testing::internal::CaptureStdout();
    ASSERT_EQ(CONFIG_readSetupFile(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(SetupConfig.port, 9030);
    EXPECT_EQ(SetupConfig.dbengine, 1);
    EXPECT_EQ(SetupConfig.reuseaddr, 1);   // ON
    EXPECT_EQ(SetupConfig.nocompress, 0);  // OFF
    // Tunable sizes are checked for a usable minimum only, so the sample's numbers can change
    // without touching this test.
    EXPECT_GE(SetupConfig.usememoryunit, 1);
    EXPECT_GE(SetupConfig.usememoryunitnum, 1);
    EXPECT_GT(SetupConfig.fdnum, 0);
    EXPECT_GT(SetupConfig.dbquenum, 0);
    EXPECT_GT(SetupConfig.authquenum, 0);
    EXPECT_GT(SetupConfig.objnum, 0);
    EXPECT_GT(SetupConfig.itemnum, 0);
    EXPECT_GT(SetupConfig.battlenum, 0);
    EXPECT_GT(SetupConfig.CharSaveinterval, 0);
    EXPECT_STREQ(SetupConfig.logdir, "log");
    EXPECT_STREQ(SetupConfig.logconfname, "log.conf");
    EXPECT_STREQ(SetupConfig.topdir, ".");
    EXPECT_STREQ(SetupConfig.itemfile, "./data/item.txt");  // prefixed with topdir
    EXPECT_STREQ(SetupConfig.npcfile, "data/npc.txt");      // used as written
    EXPECT_STREQ(SetupConfig.msgtxtfile, "data/msgtxt.txt");
    EXPECT_STREQ(SetupConfig.storedir, "./data/store");
}

TEST_F(SetupConfigTest, HostSpecificFileWins) {
    std::string host = hostName();
    ASSERT_FALSE(host.empty());
    // The two files carry different ports, so 2222 proves which one was read. This one must exist
    // before readWith starts the reader.
    testenv::writeFile(dir_.file("setup.cf." + host), "port=2222\n");
    std::string out = readWith("port=1111\n");
    EXPECT_EQ(SetupConfig.port, 2222);
    EXPECT_EQ(out.find("setup.cf." + host), std::string::npos) << out;  // no "cannot be opened" note
}

TEST_F(SetupConfigTest, PlainFileUsedWhenNoHostFileAndSaysSo) {
    int r = 0;
    std::string out = readWith("port=1111\n", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(SetupConfig.port, 1111);
    // The note is built from catalogue text 228, so its wording is checked only when that text is
    // present.
    if (TRANSLATE_getText(228)[0] != '\0') {
        EXPECT_NE(out.find("setup.cf." + hostName()), std::string::npos) << out;
    }
}

TEST_F(SetupConfigTest, NoFileAtAllFails) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(CONFIG_readSetupFile(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't open setup.cf"), std::string::npos) << out;
}

TEST_F(SetupConfigTest, LineRules) {
    std::string out = readWith(
        "# comment line\n"
        "  PORT =  9000 \n"         // blanks removed, key case-blind
        "fdnum=77#not a comment\n"  // digits then text: 77
        "dbport=abc\n"              // not a number: 0
        "reuseaddr=ON\n"
        "nodelay=on\n"  // lower case is not ON
        "betaserver=OFF\n"
        "gameservname=my server\r\n"  // blank inside a text removed, CR cut
        "acserv=a=b\n"                // only up to the second "="
        "keshserv=\n"                 // empty value
        "dbengine=5\n"
        "dbengine=6\n"        // a key given twice takes the later value
        "nosuchkey=1\n"       // unknown: silent
        "servernumber\n"      // known key without "=": reported with its line number
        "acservport=70000\n"  // 16-bit field keeps the low bits
        "debuglevel=300\n"    // 8-bit field keeps the low bits
        "allowerrornum=-12\n");
    EXPECT_EQ(SetupConfig.port, 9000);
    EXPECT_EQ(SetupConfig.fdnum, 77);
    EXPECT_EQ(SetupConfig.dbport, 0);
    EXPECT_EQ(SetupConfig.reuseaddr, 1);
    EXPECT_EQ(SetupConfig.nodelay, 0);
    EXPECT_EQ(SetupConfig.betaserver, 0);
    EXPECT_STREQ(SetupConfig.gameservname, "myserver");
    EXPECT_STREQ(SetupConfig.acserv, "a");
    EXPECT_STREQ(SetupConfig.keshserv, "");
    EXPECT_EQ(SetupConfig.dbengine, 6);
    // 70000 - 65536 leaves 4464.
    EXPECT_EQ(SetupConfig.acservport, 70000 & 0xFFFF);
    // 300 - 256 leaves 44.
    EXPECT_EQ(SetupConfig.debuglevel, 300 & 0xFF);
    EXPECT_EQ(SetupConfig.allowerrornum, -12);
    EXPECT_NE(out.find("Find error at setup.cf in line 14"), std::string::npos) << out;
    EXPECT_EQ(out.find("nosuchkey"), std::string::npos) << out;
}

TEST_F(SetupConfigTest, TopdirPrefix) {
    readWith("topdir=.\nitemfile=data/item.txt\nnpcfile=data/npc\n");
    EXPECT_STREQ(SetupConfig.itemfile, "./data/item.txt");
    EXPECT_STREQ(SetupConfig.mapdir, "./");  // prefixed even when unset
    EXPECT_STREQ(SetupConfig.npcfile, "data/npc");

    // Without this reset the "." from the first read would remain as topdir and hide the case of
    // an unset one.
    SetupConfig = SetupConfigRecord{};
    strcpy(SetupConfig.configfilename, "setup.cf");
    readWith("itemfile=data/item.txt\n");
    // The slash is added even to an empty topdir, which turns the relative path into an absolute
    // one.
    EXPECT_STREQ(SetupConfig.itemfile, "/data/item.txt");
}

TEST_F(SetupConfigTest, OverlongValuesAreCutAndReported) {
    std::string longName(70, 'a');
    std::string out = readWith("topdir=" + std::string(40, 't') + "\nitemfile=" + longName + "\n" +
                               "extraipaddress=" + std::string(30, '1') + "\n");
    EXPECT_EQ(strlen(SetupConfig.extraipaddress), 21u);
    // Cut to 63 bytes when read, then cut again after the prefix.
    EXPECT_EQ(strlen(SetupConfig.itemfile), 63u);
    // The 40 bytes of topdir and the slash take 41 of the 63, leaving room for 22 of the name's
    // letters.
    EXPECT_EQ(std::string(SetupConfig.itemfile).substr(0, 41), std::string(40, 't') + "/");
    EXPECT_NE(out.find("buffer over"), std::string::npos) << out;
}

TEST_F(SetupConfigTest, LongAndOddLinesNeverCrash) {
    std::string junk(1000, 'x');
    // A reader that blindly stepped over two bytes at a lead byte would swallow the "=" after the
    // lone \xC4.
    std::string gbkKey = "\xC4\xE3=1\n\xC4=2\n";  // double-byte key text, a lead byte just before "="
    int r = 0;
    // The valid port comes last, after the overlong and malformed lines, so reading 1234 shows
    // that none of them ended the parse early and that it replaced the 600-digit value.
    readWith(junk + "\n" + "port=" + std::string(600, '9') + "\n" + gbkKey + "=\n==\n\n\r\nport=1234", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(SetupConfig.port, 1234);  // the last line without a line feed still counts
}

TEST_F(SetupConfigTest, DumpHidesPasswords) {
    // Each password has its own distinctive text, so a leak of one can't be mistaken for another
    // or for an ordinary value.
    readWith(
        "acpasswd=secretAC\nchatmagicpasswd=secretGM\ndbpassword=secretDB\nport=9030\n"
        "servernumber=7\nfilesearchnum=5\nversion_conf=vc.txt\ndebuglevel=2\nlogconfname=log.conf\n");
    testing::internal::CaptureStdout();
    CONFIG_dump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("secretAC"), std::string::npos);
    EXPECT_EQ(out.find("secretGM"), std::string::npos);
    EXPECT_EQ(out.find("secretDB"), std::string::npos);
    EXPECT_NE(out.find("AccountServerLoginPasswd: ********\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ChatMagicPasswd: ********\n"), std::string::npos) << out;
    EXPECT_NE(out.find("DebugLevel: 2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Wait at Port: 9030\n"), std::string::npos) << out;
    EXPECT_NE(out.find("servernumber : 7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("NPCfilesearchnum  5\n"), std::string::npos) << out;
    EXPECT_NE(out.find("LogConfigFilename: log.conf\n"), std::string::npos) << out;
    EXPECT_NE(out.find("version_conf : vc.txt\n"), std::string::npos) << out;
    // First and last lines in their order.
    EXPECT_EQ(out.rfind("DebugLevel", 0), 0u) << out;
    // A missing "Logdir" gives npos, the largest value, and fails the comparison too.
    EXPECT_LT(out.find("Logdir"), out.find("ChatMagicPasswd"));
}

}  // namespace
