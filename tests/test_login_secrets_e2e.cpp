// Hostile client logins against the real server: whatever shape the login line has, the password
// reaches no console line, no log and no other file of the installation, and a password longer
// than the bytes compared is refused.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::Line;
using testenv::SampleInstall;
using testenv::ServerProcess;

using e2e::kReady;
using e2e::kToken;
using e2e::nextNamed;
const std::string kFull = "Fifteen-bytes15";  // a password of exactly the 15 bytes compared

// Every file below dir, read whole, with its path in front.
std::string allFiles(const std::string& dir) {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            all += e.path().string() + ":\n" + testenv::readFile(e.path().string()) + "\n";
    return all;
}

struct HostileLogin {
    const char* what;
    std::string line;                  // as sent, line feed included
    std::string answer;                // the whV line expected
    std::vector<std::string> secrets;  // none of these may show anywhere
};

TEST(LoginSecretsE2E, NoLogDumpOrConsoleLineHoldsThePassword) {
    ASSERT_TRUE(e2e::accountToolBuilt()) << e2e::kNoAccountTool;
    SampleInstall inst;
    inst.setKey("dravo.cf", "logpacket", "1");  // the packet log as well as data/zqgen.log
    ASSERT_EQ(testenv::runAccountTool(inst.dir(), {"add", "alice"}, "pw-alice\n").first, 0);
    ASSERT_EQ(testenv::runAccountTool(inst.dir(), {"add", "frank"}, kFull + "\n").first, 0);
    const std::string longName(31, 'n');  // an account of the 31 bytes kept
    const std::vector<HostileLogin> cases = {
        {"a right password with a tail",
         "JFVf " + kToken + " " + kFull + "TailSecret frank 1.0 \n",
         "whV 3 faild \n",
         {kFull, "TailSecret"}},
        {"a long wrong password",
         "JFVf " + kToken + " LongWrongSecret-LongWrongSecret-0123456789 alice 1.0 \n",
         "whV 3 faild \n",
         {"LongWrongSecret"}},
        {"token and password separated by 0x17",
         "JFVf " + kToken + "\x17pw-alice alice 1.0 \n",
         "whV 0  \n",
         {"pw-alice"}},
        {"the password typed after the account, with a blank",
         Line("JFVf").s(kToken).s("").s("alice pw-alice").s("1.0").str(),
         "whV 3 faild \n",
         {"pw-alice"}},
        {"the password typed after a full-length account",
         "JFVf " + kToken + " x " + longName + "TypedSecret 1.0 \n",
         "whV 3 faild \n",
         {"TypedSecret"}},
    };
    ServerProcess server(inst.dir());
    ASSERT_TRUE(server.waitFor(kReady, 60)) << server.output();
    for (const auto& k : cases) {
        Client c;
        ASSERT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(inst.port()))) << k.what;
        ASSERT_TRUE(c.sendRaw(k.line)) << k.what;
        EXPECT_EQ(nextNamed(c, "whV").value_or("(none)"), k.answer) << k.what;
    }
    // The right 15 bytes alone log in.
    {
        Client c;
        ASSERT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(inst.port())));
        EXPECT_EQ(e2e::login(c, "frank", kFull).value_or("(none)"), "whV 0  \n");
    }
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(60), 0) << server.output();
    const std::string console = server.output();
    const std::string files = allFiles(inst.dir());
    for (const auto& k : cases)
        for (const auto& s : k.secrets) {
            EXPECT_EQ(console.find(s), std::string::npos) << k.what << ": " << s << " on the console";
            EXPECT_EQ(files.find(s), std::string::npos) << k.what << ": " << s << " in a file";
        }
    // The logs were written, with the login lines masked.
    EXPECT_NE(files.find("JFVf " + kToken + " ********"), std::string::npos);
    EXPECT_NE(files.find("alice********"), std::string::npos);
}

}  // namespace
