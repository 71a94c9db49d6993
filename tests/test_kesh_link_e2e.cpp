// The companion link on the real server against a fake companion server: the login answer, a refused
// login that closes the link until the next login, a notice that makes the server ask for a card again,
// lines of other names, and the companion password kept off the console.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include "dravo_client.h"
#include "platform/socket.h"
#include "support/e2e_fake_companion.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using testenv::SampleInstall;
using testenv::ServerProcess;

constexpr const char* kSecret = "kesh-pass-9071";

using Fake = e2e::FakeCompanion;

TEST(KeshLinkE2E, LoginAnswersNoticesAndOtherNames) {
    Fake fake;
    ASSERT_TRUE(fake.ok());
    SampleInstall inst;
    inst.setKey("dravo.cf", "embeddedkeshsv", "0");
    inst.setKey("setup.cf", "keshserv", "127.0.0.1");
    inst.setKey("setup.cf", "keshservport", std::to_string(fake.port()));
    inst.setKey("setup.cf", "gameservname", "link-test");
    inst.setKey("setup.cf", "acpasswd", kSecret);
    inst.setKey("setup.cf", "servernumber", "1");
    ServerProcess server(inst.dir());
    const std::string login = "ACServerLogin link-test " + dravo_client::escape(kSecret) + " 1 \n";
    ASSERT_TRUE(fake.accept(30000));
    EXPECT_EQ(fake.line(10000), login) << server.output();
    ASSERT_TRUE(server.waitFor(e2e::kReady, 60)) << server.output();

    fake.send("ACServerLogin successful ok\n");
    EXPECT_TRUE(server.waitFor("KESHSV登录成功", 10)) << server.output();

    // A notice of a changed card: the server asks for it again.
    fake.send("Broadcast bob 1 offline\n");
    EXPECT_EQ(fake.lineStarting("DBGetEntryString", 10000),
              "DBGetEntryString db_addressbook " + dravo_client::escape("bob#1") + " 0 0 \n")
        << server.output();
    // Other names and wrongly cased ones are errors of the link's line, never a crash or an answer.
    fake.send("broadcast bob 1 offline\nMessageX a\nBroadcast\nDBGetEntryString\n");
    fake.send("Broadcast carol 2 online\n");
    EXPECT_EQ(fake.lineStarting("DBGetEntryString", 10000),
              "DBGetEntryString db_addressbook " + dravo_client::escape("carol#2") + " 0 0 \n")
        << server.output();

    // A client line of a companion name is an unknown message there: nothing is unlocked or answered.
    e2e::Client c = e2e::connect(inst.port());
    ASSERT_TRUE(c.sendRaw("ACUCheck alice \n"));
    ASSERT_TRUE(c.sendRaw("Broadcast bob 1 offline \n"));
    fake.send("Broadcast dave 3 param\n");
    EXPECT_EQ(fake.lineStarting("DBGetEntryString", 10000),
              "DBGetEntryString db_addressbook " + dravo_client::escape("dave#3") + " 0 0 \n");

    // A refused login closes the link; the server logs in again on a new one.
    fake.send("ACServerLogin failed word\n");
    EXPECT_TRUE(server.waitFor("KESHSV登录失败...[failed][word]", 10)) << server.output();
    ASSERT_TRUE(fake.accept(30000)) << server.output();
    EXPECT_EQ(fake.line(10000), login) << server.output();

    EXPECT_EQ(server.output().find(kSecret), std::string::npos);
}

// An account's character deletion tells the companion server to drop the card and both ranking
// entries, and tells the other servers.
class KeshDeleteE2E : public e2e::ServerTest {
  protected:
    Fake fake;
    void configure() override {
        ASSERT_TRUE(fake.ok());
        inst->setKey("dravo.cf", "embeddedkeshsv", "0");
        inst->setKey("setup.cf", "keshserv", "127.0.0.1");
        inst->setKey("setup.cf", "keshservport", std::to_string(fake.port()));
        inst->setKey("setup.cf", "acpasswd", kSecret);
        inst->setKey("setup.cf", "servernumber", "1");
        inst->setKey("dravo.cf", "logpacket", "1");
    }
    // The files of the installation other than setup.cf that hold `text`.
    std::vector<std::string> filesHolding(const std::string& text) const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(inst->dir())) {
            if (!e.is_regular_file() || e.path().filename() == "setup.cf") continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            if (all.str().find(text) != std::string::npos) out.push_back(e.path().string());
        }
        return out;
    }
};

TEST_F(KeshDeleteE2E, DeletionSendsItsFourLines) {
    ASSERT_TRUE(fake.accept(30000));
    ASSERT_EQ(fake.line(10000).rfind("ACServerLogin ", 0), 0u);
    fake.send("ACServerLogin successful ok\n");
    ASSERT_TRUE(server->waitFor("KESHSV登录成功", 10)) << server->output();
    e2e::Client c = e2e::loggedIn(inst->port(), "alice");
    c.sendLine(dravo_client::Line("Godf").i(3));
    const std::string key = dravo_client::escape("alice#3");
    EXPECT_EQ(fake.line(10000).rfind("DBDeleteEntryString db_addressbook " + key + " ", 0), 0u);
    EXPECT_EQ(fake.line(10000).rfind("DBDeleteEntryInt db_duel " + key + " ", 0), 0u);
    EXPECT_EQ(fake.line(10000).rfind("DBDeleteEntryInt db_gold " + key + " ", 0), 0u);
    EXPECT_EQ(fake.line(10000), "Broadcast alice 3 chardelete 0 \n");
    EXPECT_EQ(server->output().find(kSecret), std::string::npos);
    server->signal(SIGINT);
    server->wait(60);
    EXPECT_TRUE(filesHolding(kSecret).empty()) << filesHolding(kSecret)[0];
}

// A player who enters publishes its card and the "param" notice and asks for its waiting mail; mail
// from the link reaches the holder of the sender's card and is acknowledged to the link.
class KeshPlayerE2E : public KeshDeleteE2E {};

TEST_F(KeshPlayerE2E, EnteringPublishesTheCardAndMailFromTheLinkIsAcknowledged) {
    ASSERT_TRUE(fake.accept(30000));
    ASSERT_EQ(fake.line(10000).rfind("ACServerLogin ", 0), 0u);
    fake.send("ACServerLogin successful ok\n");
    ASSERT_TRUE(server->waitFor("KESHSV登录成功", 10)) << server->output();

    // Log in and make the character; its registration number comes with the creation answer.
    e2e::Player alice;
    ASSERT_TRUE(alice.c.connect("127.0.0.1", static_cast<uint16_t>(inst->port())));
    alice.c.sendLine(e2e::loginLine("alice", e2e::password("alice")));
    ASSERT_EQ(alice.next("whV", 20000).value_or(""), "whV 0  \n");
    alice.c.sendLine(e2e::create("alice_hero"));
    const auto made = alice.next("DZ", 20000);
    ASSERT_TRUE(made);
    const auto f = e2e::fieldsOf(*made, e2e::TrailingEmpty::Drop);
    ASSERT_EQ(f.at(1), "successful") << *made;
    const int regnum = dravo_client::decodeInt(f.at(2));
    const std::string cdkey = "alice";
    // Alice holds a card of bob's character 1 (card 0), so his mail is shown to her.
    e2e::exec(
        "INSERT INTO tbl_addressbook (CdKey, RegistNumber, DataPlaceNumber, Level, GraphicNo, "
        "RegistSeqNumber, ToRegistNumber, ToCdKey, CharName, OwnTitle, ToGuildID, ToGuildTitleID) "
        "VALUES ('" +
        cdkey + "', " + std::to_string(regnum) + ", 0, 1, 100002, 1, 1, 'bob', 'bob_hero', '', -1, 0)");
    alice.c.sendLine(e2e::enterLine(regnum));
    ASSERT_EQ(alice.next("hPUd", 20000).value_or(""), "hPUd successful  \n");

    // The card, the notice and the mail request come in this order among the link's lines.
    const std::string key = dravo_client::escape(cdkey + "#" + std::to_string(regnum));
    const std::string card = "DBUpdateEntryString db_addressbook " + key + " ";
    const std::string param = "Broadcast " + cdkey + " " + std::to_string(regnum) + " param 0 \n";
    const std::string flush = "MessageFlush " + cdkey + " " + std::to_string(regnum) + " \n";
    std::vector<std::string> got;
    int cardAt = -1, paramAt = -1, flushAt = -1;
    for (int i = 0; i < 100 && flushAt < 0; ++i) {
        std::string l = fake.line(20000);
        if (l.empty()) break;
        got.push_back(l);
        const int at = static_cast<int>(got.size()) - 1;
        if (cardAt < 0 && l.rfind(card, 0) == 0) cardAt = at;
        if (paramAt < 0 && l == param) paramAt = at;
        if (flushAt < 0 && l == flush) flushAt = at;
    }
    std::string all;
    for (const std::string& l : got) all += l;
    ASSERT_GE(cardAt, 0) << all << server->output();
    EXPECT_LT(cardAt, paramAt) << all;
    EXPECT_LT(paramAt, flushAt) << all;
    // <key> <card> <connection serial> 0, the card of an online character of server 1 at level 1.
    const auto cardFields = e2e::split(got[cardAt], ' ');
    ASSERT_EQ(cardFields.size(), 7u) << got[cardAt];
    const auto cardParts = e2e::split(dravo_client::unescape(cardFields[3]), '|');
    ASSERT_EQ(cardParts.size(), 6u) << got[cardAt];
    EXPECT_EQ(cardParts[0], "1") << got[cardAt];
    EXPECT_EQ(cardParts[1], "1") << got[cardAt];
    EXPECT_EQ(cardParts[5], "") << got[cardAt];
    EXPECT_GE(std::stoi(cardFields[4]), 0) << got[cardAt];
    EXPECT_EQ(cardFields[5], "0") << got[cardAt];
    EXPECT_EQ(cardFields[6], "\n") << got[cardAt];

    // Bob's mail from server 2: alice sees it as mail of card 0 and the link gets the acknowledgement.
    alice.skipAll();
    fake.send("Message " + dravo_client::escape("bob") + " 1 " + dravo_client::escape(cdkey) + " " +
              std::to_string(regnum) + " " + dravo_client::escape("hi") + " 0 2 7\n");
    const auto mail = alice.next("Mhbt", 20000);
    ASSERT_TRUE(mail) << server->output();
    const auto m = e2e::fieldsOf(*mail);
    EXPECT_EQ(dravo_client::decodeInt(m.at(1)), 0) << *mail;
    EXPECT_EQ(m.at(2), "hi") << *mail;
    EXPECT_EQ(fake.lineStarting("MessageAck", 20000),
              "MessageAck " + cdkey + " " + std::to_string(regnum) + " successful 7 \n")
        << server->output();
}

}  // namespace
