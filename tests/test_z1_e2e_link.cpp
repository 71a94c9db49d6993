// Guild changes of another server reaching the real server over a fake companion link: each notice
// of kind "guild" makes the server ask for the stored change, whose answer is applied (the guild log
// shows it); broken changes are dropped without harm; a change made here is stored and announced.
#include <gtest/gtest.h>

#include <string>

#include "dravo_client.h"
#include "support/e2e_fake_companion.h"
#include "support/e2e_login.h"

namespace {

// The server's own escaping of a field (the stored change is escaped once more on the link).
std::string field(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '|':
                out += "\\z";
                break;
            case '\\':
                out += "\\y";
                break;
            case ',':
                out += "\\c";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

class GuildLinkE2E : public e2e::ServerTest {
  protected:
    e2e::FakeCompanion fake;
    void configure() override {
        ASSERT_TRUE(fake.ok());
        inst->setKey("dravo.cf", "embeddedkeshsv", "0");
        inst->setKey("setup.cf", "keshserv", "127.0.0.1");
        inst->setKey("setup.cf", "keshservport", std::to_string(fake.port()));
        inst->setKey("setup.cf", "servernumber", "1");
    }
    // Announces the change `name` of guild number `number` and answers the server's question for it.
    void deliver(const std::string& name, int number, const std::string& payload) {
        const std::string key = dravo_client::escape(field(name + "#" + std::to_string(number)));
        fake.send("Broadcast " + dravo_client::escape(name) + " " + dravo_client::encodeInt(number) +
                  " guild " + dravo_client::encodeInt(1) + "\n");
        ASSERT_EQ(fake.lineStarting("DBGetEntryString", 10000),
                  "DBGetEntryString db_guild " + key + " 0 0 \n")
            << server->output();
        fake.send("DBGetEntryString successful " + dravo_client::escape(field(payload)) + " db_guild " + key +
                  "\n");
    }
};

TEST_F(GuildLinkE2E, ChangesOfAnotherServerAreApplied) {
    ASSERT_TRUE(fake.accept(30000));
    ASSERT_EQ(fake.line(10000).rfind("ACServerLogin ", 0), 0u);
    fake.send("ACServerLogin successful ok\n");
    ASSERT_TRUE(server->waitFor("KESHSV登录成功", 10)) << server->output();

    // Server 2 founds guild 20001, names it and sets a title.
    constexpr int kNumber = 2020001;
    deliver("GuildOrganization_0", kNumber, "0|acc_boss|2|2|1700000000|0");
    deliver("GuildInfo_0", kNumber, "0|" + field("Gam|ma") + "|Den|0");
    EXPECT_TRUE(logHas("guild.log",
                       "guildID=20001 CdKey=System registnumber=-1 name=OtherServer action=renameGuild "
                       "Gam|ma Den"))
        << server->output();
    deliver("GuildTitleName_3", kNumber, "0|3|Elder|72");
    EXPECT_TRUE(logHas("guild.log", "action=newTitleCreate titleID = 3 titleName = Elder commition = 72"))
        << server->output();

    // Changes of a guild nobody founded, and broken ones, are dropped; the link keeps working.
    deliver("GuildInfo_0", 2029999, "0|Nobody|Here|0");
    deliver("GuildUpdateAllMember_0", kNumber, "0|2147483647|||");
    deliver("GuildTitleName_99", kNumber, "0|99|X|1");
    deliver("GuildNothing_0", kNumber, "");
    EXPECT_TRUE(server->waitFor("receive Guild ID Err!(id:29999)", 10)) << server->output();
    deliver("GuildInfo_0", kNumber, "0|Delta||0");
    EXPECT_TRUE(logHas("guild.log", "action=renameGuild Delta Den")) << server->output();
    EXPECT_FALSE(logNow("guild.log", "Nobody"));

    // A guild of this server gets two members numbered alike from elsewhere: the home server
    // renumbers the newcomer and stores and announces that change, keyed by id + 1,000,000 x 1.
    constexpr int kHome = 2010001;
    deliver("GuildOrganization_0", kHome, "0|acc_boss|2|1|1700000000|0");
    deliver("GuildAddMember_5", kHome, "0|acc_ann|1|65535|Ann||5|0|10|2|7");
    deliver("GuildAddMember_5", kHome, "0|acc_bob|1|65535|Bob||5|0|10|2|7");
    const std::string key = dravo_client::escape(field("GuildUpdateMember_6#1010001"));
    EXPECT_EQ(fake.lineStarting("DBUpdateEntryString", 10000),
              "DBUpdateEntryString db_guild " + key + " " + dravo_client::escape(field("0|acc_bob|1|4|6")) +
                  " 0 0 \n")
        << server->output();
    EXPECT_EQ(fake.line(10000), "Broadcast " + dravo_client::escape("GuildUpdateMember_6") + " " +
                                    dravo_client::encodeInt(1010001) + " guild " +
                                    dravo_client::encodeInt(1) + " \n")
        << server->output();
}

}  // namespace
