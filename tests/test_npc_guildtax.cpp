// The guildtax NPC on fixture guilds: the fund window, the prepayment and its refusals, who is served,
// the daily charge after 06:00 with one charge a day for all such NPCs, the dissolution of a guild that
// cannot pay with the members' mail, and the rent step of a member's login.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "ext/keshsv.h"
#include "guild/guild_services.h"
#include "npc/npc_guildtax.h"
#include "test_npc_event_cmd_fixture.h"
#include "test_npc_type_fixture.h"

namespace {

// Drives the NPC through its registered handlers and checks what is left behind: windows sent,
// gold, guild fund and state, queued database jobs, log text and mail. Each test starts from one
// guild with a fund of 1000, a player with 1000 gold who is its master, and a clock at noon of day
// 0. Talks and replies go through the fixture's window helpers, while charging is driven by moving
// NowTime and calling the loop by hand. All steps share the global setup values, the guild list
// and NPC_guildTaxLastCharge, so a test that wants a fresh start must reset that time before the
// NPC is initialised again.
constexpr int kServer = 3;
constexpr int kGuildId = 30001;
// kMsgNotHere answers a talk, whereas kMsgNotServed answers a YES given after the guild stopped
// being served.
constexpr int kMsgFund = 2152, kMsgNotHere = 2153, kMsgAsk = 2154, kMsgNoGold = 2155, kMsgCeiling = 2156,
              kMsgPaid = 2157, kMsgPaidLog = 2158, kMsgNotServed = 2159;
constexpr int kMsgDissolvedForRent = 1473, kMsgRentDaysLeft = 1474;

// Seconds of a day at hh:mm UTC (the fixture's clock runs in UTC).
constexpr int32_t kDay0 = 1'800'000'000 - 1'800'000'000 % 86400;
// Day 0 starts at 1,799,971,200, the last midnight at or before 1,800,000,000. at(1, 6, 30) adds
// 86,400 + 21,600 + 1,800 seconds to it. The few days used here stay well inside int32_t.
constexpr int32_t at(int day, int hour, int minute = 0) {
    return kDay0 + day * 86400 + hour * 3600 + minute * 60;
}

// Builds the expected text from the same message table as the NPC, so the tests hold whatever
// wording the table has. The result becomes a std::string before the local buffer goes away.
template <typename... A>
std::string format(int id, A... args) {
    char buf[1024];
    return TRANSLATE_format(buf, sizeof buf, id, args...);
}
std::string text(int id) {
    return TRANSLATE_getText(id);
}

class GuildTax : public npctypetest::NpcTypeFixture<eventtest::EventCmdFixture> {
  protected:
    // The order matters: time zone and base fixture first, then the settings and the clock, and
    // the NPC last, because its initialisation reads the clock.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied into a string because the pointer from getenv may no longer be valid after
        // setenv. hadTz_ keeps a variable that was unset apart from one that was set but empty.
        savedTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
        NpcTypeFixture::SetUp();
        // The loops over DB_getJob in this fixture and in the payment test run to the same 64, so
        // a change here has to be made there too.
        ASSERT_EQ(DB_initQueue(64), 1);
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
        // The guild log is sent to a temporary file that logText() can read back.
        LogTypeTable[LOG_GUILD].file = log_;
        SetupConfig.servernumber = kServer;
        // Rent 100 a day, 500 for one payment, and a fund ceiling of 5000; the expected numbers in
        // the tests are worked out from these three.
        SetupConfig.daychargetouse = 100;
        SetupConfig.paymoneytoonce = 500;
        SetupConfig.beforehandgivemoney = 5000;
        // Zero means that no start has been recorded yet; the become() below then stores the
        // current time, noon of day 0, as the last charge.
        NPC_guildTaxLastCharge = 0;
        NowTime = ServerTime{at(0, 12), 0};
        guild = addGuild(kGuildId, kServer, 1000);
        join(talker, guild, 1, 0, true);
        talker->data[CHAR_GOLD] = 1000;
        become("guildtax");
        clearSent();
    }
    void TearDown() override {
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        // The table must let go of the file before it is closed, or a later guild log line would
        // write to a closed stream.
        LogTypeTable[LOG_GUILD].file = nullptr;
        std::fclose(log_);
        NPC_guildTaxLastCharge = 0;
        NpcTypeFixture::TearDown();
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The server number and the state decide whether the NPC serves and charges the guild, so
    // tests vary these two to make guilds that must be left alone.
    static GuildRecord* addGuild(int id, int server, int fund, int state = GUILD_STATE_ACTIVE) {
        GuildRecord* g = GUILD_allocGuild();
        EXPECT_NE(g, nullptr);
        g->guildID = id;
        g->serverNumber = server;
        g->guildMark = fund;
        g->state = state;
        std::snprintf(g->guildName, sizeof g->guildName, "G%d", id);
        GUILD_setDefaultTitles(g);
        GUILD_linkGuild(g);
        return g;
    }
    // The character as member `number` of the guild with the title; a master is the guild's master.
    static GuildMember* join(Chara* c, GuildRecord* g, int number, int title, bool master) {
        // Member numbers count from 1 and slots from 0: number 2 is members[1].
        GuildMember& m = g->members[number - 1];
        m.use = 1;
        m.registSeq = m.memberNumber = number;
        m.guildTitleId = m.memberTitle = title;
        m.registNumber = c->data[CHAR_REGISTNUMBER];
        m.serverNumber = SetupConfig.servernumber;
        m.guildId = g->guildID;
        std::snprintf(m.cdkey, sizeof m.cdkey, "%s", CHAR_getChar(c, CHAR_CDKEY));
        std::snprintf(m.charName, sizeof m.charName, "%s", CHAR_getChar(c, CHAR_NAME));
        m.owner = c;
        g->memberCount++;
        // The guild itself names its master by account and registration number. Title 0 alone does
        // not make a member the master, which the last test relies on.
        if (master) {
            std::snprintf(g->CdKey, sizeof g->CdKey, "%s", m.cdkey);
            g->RegistNumber = m.registNumber;
        }
        // Membership is held on both sides, in the guild's slot and on the character. The id and
        // the guild pointer have to agree, so both are set here.
        CharaPlayerAux* aux = CHAR_getPlayerAux(c);
        aux->data[CHAR_AUX_GUILDID] = g->guildID;
        aux->data[CHAR_AUX_TITLEID] = title;
        aux->data[CHAR_AUX_SEQUENCE] = number;
        CHAR_setPtr<GuildRecord>(c, CHAR_GUILD_PTR, g);
        return &m;
    }
    // Counts the backup jobs of one guild that are still waiting. Free slots come back as null and
    // are skipped, and the comparison adds 1 or 0.
    static int backups(int guildId) {
        int n = 0;
        for (int i = 0; i < 64; ++i)
            if (DbJob* j = DB_getJob(i); j && j->state == DBJOB_WAITING && j->command == DBCMD_BACKUP_GUILD)
                n += j->arg == guildId;
        return n;
    }
    std::string logText() {
        std::fflush(log_);
        std::rewind(log_);
        std::string out;
        char line[1024];
        while (std::fgets(line, sizeof line, log_)) out += line;
        // Returns to the end so that later log lines are appended. A stream used for both reading
        // and writing also needs a positioning call between the two.
        std::fseek(log_, 0, SEEK_END);
        return out;
    }
    // Talk, NEXT on the fund window: the question, cleared.
    Window ask() {
        talk();
        const Window fund = last();
        EXPECT_EQ(fund.number, NPC_GUILDTAX_WINDOW_FUND);
        reply(NPC_GUILDTAX_WINDOW_FUND, NPC_BUTTON_NEXT, "");
        return last();
    }
    // Goes through the callback stored on the NPC, so it also shows that the type's loop handler
    // was installed.
    void loop() { CHAR_getCallback<NpcLoopFunc>(npc, CHAR_LOOPFUNC_PTR)(npc); }

    GuildRecord* guild = nullptr;
    FILE* log_ = nullptr;
    std::string savedTz_;
    bool hadTz_ = false;
};

TEST_F(GuildTax, TheFundWindowShowsTheRentTheFundAndTheDaysLeft) {
    EXPECT_EQ(npc->data[CHAR_WHICHTYPE], NPC_KIND_GUILDTAX);
    // Days are the fund divided by the rent, cut towards zero: 1099 / 100 gives 10, 50 / 100 and
    // -50 / 100 give 0. With a rent of 0 the window shows the fund itself, 700, so nothing is
    // divided by zero.
    const struct {
        int fund, rent, days;
    } cases[] = {{1000, 100, 10}, {1099, 100, 10}, {50, 100, 0}, {700, 0, 700}, {-50, 100, 0}};
    for (const auto& c : cases) {
        guild->guildMark = c.fund;
        // Changed after the NPC was initialised, so the window has to take the rent from the setup
        // at each talk.
        SetupConfig.daychargetouse = c.rent;
        talk();
        const Window w = last();
        EXPECT_EQ(w, (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_NEXT, NPC_GUILDTAX_WINDOW_FUND, obj(npc),
                             format(kMsgFund, c.rent, c.fund, c.days)}))
            << c.fund << " " << c.rent;
    }
}

TEST_F(GuildTax, APaymentMovesTheAmountFromTheHandIntoTheFundAndIsLogged) {
    const Window question = ask();
    EXPECT_EQ(question, (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_YESNO, NPC_GUILDTAX_WINDOW_ASK, obj(npc),
                                format(kMsgAsk, 500)}));
    reply(NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_YES, "");
    // Takes the whole list instead of the last window, to prove that one YES brings exactly one
    // answer.
    const std::vector<Window> sent = windows();
    clearSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, NPC_GUILDTAX_WINDOW_RESULT, obj(npc),
                               format(kMsgPaid, 500)}));
    EXPECT_EQ(talker->data[CHAR_GOLD], 500);
    EXPECT_EQ(guild->guildMark, 1500);
    EXPECT_NE(logText().find(format(kMsgPaidLog, 500, 1500)), std::string::npos) << logText();
    // The payer's save is queued at once and carries the guild row with the new fund.
    const GuildSaveCopy* copy = nullptr;
    // Finds the payer's waiting save by its character pointer; the guild copy in that job must
    // already hold 1000 + 500.
    for (int i = 0; i < 64; ++i)
        if (DbJob* j = DB_getJob(i);
            j && j->state == DBJOB_WAITING && j->command == DBCMD_SAVE_CHAR && j->payload2 == talker)
            copy = j->guildCopy;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->saveRow, 1);
    EXPECT_EQ(copy->guild.guildMark, 1500);
    EXPECT_EQ(copy->guild.guildID, kGuildId);
    // The answered question cannot be answered again.
    reply(NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_YES, "");
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(guild->guildMark, 1500);
    EXPECT_EQ(talker->data[CHAR_GOLD], 500);
}

TEST_F(GuildTax, APaymentIsRefusedWithoutGoldOrAboveTheCeiling) {
    // Both limits are met exactly: 500 gold is enough for 500, and 4500 + 500 = 5000 is allowed
    // while 4501 + 500 = 5001 is not. The last row fails both checks and expects the gold message,
    // so gold is checked first.
    const struct {
        int gold, fund;
        int msg;  // 0: paid
    } cases[] = {
        {499, 1000, kMsgNoGold}, {500, 1000, 0},        {1000, 4501, kMsgCeiling},
        {1000, 4500, 0},         {0, 5000, kMsgNoGold},
    };
    for (const auto& c : cases) {
        talker->data[CHAR_GOLD] = c.gold;
        guild->guildMark = c.fund;
        ask();
        reply(NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_YES, "");
        const Window w = last();
        EXPECT_EQ(w.number, NPC_GUILDTAX_WINDOW_RESULT);
        EXPECT_EQ(w.buttons, NPC_BUTTON_OK);
        EXPECT_EQ(w.text, c.msg ? text(c.msg) : format(kMsgPaid, 500)) << c.gold << " " << c.fund;
        EXPECT_EQ(talker->data[CHAR_GOLD], c.msg ? c.gold : c.gold - 500);
        EXPECT_EQ(guild->guildMark, c.msg ? c.fund : c.fund + 500);
    }
}

TEST_F(GuildTax, AGuildNoLongerServedWhileTheQuestionIsOpenIsRefused) {
    ask();
    // The state changes between question and answer, so the YES must check the guild again instead
    // of relying on the check made at the talk.
    guild->state = GUILD_STATE_DISSOLVING;
    reply(NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_YES, "");
    EXPECT_EQ(last(), (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, NPC_GUILDTAX_WINDOW_RESULT, obj(npc),
                              text(kMsgNotServed)}));
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    EXPECT_EQ(guild->guildMark, 1000);
}

TEST_F(GuildTax, PlayersOfNoServedGuildSeeTheRefusalAndCannotGoOn) {
    GuildRecord* other = addGuild(40001, kServer + 1, 1000);
    const struct {
        const char* what;
        void (*set)(Chara*, GuildRecord* own, GuildRecord* other);
    } cases[] = {
        {"no guild", [](Chara* c, GuildRecord*, GuildRecord*) { GUILD_clearCharGuild(c); }},
        {"another server's guild",
         [](Chara* c, GuildRecord*, GuildRecord* o) {
             // Only the character's side is moved to the other guild; the own guild's slot still
             // lists the player, and the NPC must go by the character.
             CHAR_getPlayerAux(c)->data[CHAR_AUX_GUILDID] = o->guildID;
             CHAR_setPtr<GuildRecord>(c, CHAR_GUILD_PTR, o);
         }},
        {"a guild being dissolved",
         [](Chara*, GuildRecord* g, GuildRecord*) { g->state = GUILD_STATE_DISSOLVING; }},
    };
    for (const auto& c : cases) {
        // Each case spoils the membership or the guild's state, so both are restored before the
        // next one.
        join(talker, guild, 1, 0, true);
        guild->state = GUILD_STATE_ACTIVE;
        c.set(talker, guild, other);
        talk();
        EXPECT_EQ(last(), (Window{NPC_WINDOW_MESSAGE, NPC_BUTTON_OK, NPC_GUILDTAX_WINDOW_FUND, obj(npc),
                                  text(kMsgNotHere)}))
            << c.what;
        // The refusal carries the same window number as the fund window. NEXT, a button it does
        // not offer, must therefore not lead to the question.
        for (int button : {NPC_BUTTON_NEXT, NPC_BUTTON_OK}) {
            talk();
            // Reading the window also clears it, so the check below sees only what the reply
            // brings.
            last();
            reply(NPC_GUILDTAX_WINDOW_FUND, button, "");
            EXPECT_TRUE(windows().empty()) << c.what;
        }
        // The question was not sent in this state, so a YES to it must not take gold.
        reply(NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_YES, "");
        EXPECT_TRUE(windows().empty()) << c.what;
    }
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
}

TEST_F(GuildTax, OtherRepliesAndFarPlayersChangeNothing) {
    // NO to the question; answers of windows never sent.
    ask();
    reply(NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_NO, "");
    // The NO has already ended the exchange, so neither this nor the YES after it may bring a
    // window or a payment.
    reply(NPC_GUILDTAX_WINDOW_RESULT, NPC_BUTTON_OK, "");
    reply(NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_YES, "");
    EXPECT_TRUE(windows().empty());
    // Three cells away: neither a talk nor a reply.
    ask();
    // Moved only after the question is open, so it is the distance that makes the YES fail.
    talker->data[CHAR_X] = npc->data[CHAR_X] - 3;
    reply(NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_YES, "");
    talk();
    EXPECT_TRUE(windows().empty());
    EXPECT_EQ(talker->data[CHAR_GOLD], 1000);
    EXPECT_EQ(guild->guildMark, 1000);
}

TEST_F(GuildTax, TheFirstChargeComesAtTheNextSixOClock) {
    const struct {
        int startHour;
        // A start at 05:00 is due at 06:00 the same day, a start at 07:00 the next day. A start at
        // exactly 06:00 counts as past that day's mark and also waits until the next day.
        int32_t notYet, due;
    } cases[] = {{5, at(0, 5, 59), at(0, 6)}, {7, at(1, 5, 59), at(1, 6)}, {6, at(1, 5, 59), at(1, 6, 1)}};
    for (const auto& c : cases) {
        NPC_guildTaxLastCharge = 0;
        guild->guildMark = 1000;
        NowTime.sec = at(0, c.startHour);
        become("guildtax");
        EXPECT_EQ(NPC_guildTaxLastCharge, at(0, c.startHour));
        NowTime.sec = c.notYet;
        loop();
        EXPECT_EQ(guild->guildMark, 1000) << c.startHour;
        NowTime.sec = c.due;
        loop();
        EXPECT_EQ(guild->guildMark, 900) << c.startHour;
        // The time of the loop call is stored, not the 06:00 mark: the third case leaves 06:01
        // here.
        EXPECT_EQ(NPC_guildTaxLastCharge, c.due);
        loop();
        EXPECT_EQ(guild->guildMark, 900) << "once a day";
    }
}

TEST_F(GuildTax, AllGuildtaxNpcsChargeAGuildOnceADay) {
    // A second NPC of the same type, initialised eight hours after the first.
    Chara* second = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 20, 20);
    NPC_setCharaHandlers(second, NpcTypeTable[NPC_findTypeByName("guildtax")].handlers);
    NowTime.sec = at(0, 20);
    ASSERT_EQ(NpcTypeTable[NPC_findTypeByName("guildtax")].handlers.init(second), 1);
    EXPECT_EQ(NPC_guildTaxLastCharge, at(0, 12)) << "the first NPC's start stays";
    // The first loop takes 100 and stores 06:30; the second NPC finds the day's charge done, and
    // so do both at 23:00.
    NowTime.sec = at(1, 6, 30);
    loop();
    NPC_GuildTaxLoop(second);
    NowTime.sec = at(1, 23);
    NPC_GuildTaxLoop(second);
    loop();
    EXPECT_EQ(guild->guildMark, 900);
    // Only 23 and a half hours after the last charge, yet due: passing 06:00 counts, not a full
    // day gone by. The second NPC goes first this time, so either one can make the charge.
    NowTime.sec = at(2, 6);
    NPC_GuildTaxLoop(second);
    loop();
    EXPECT_EQ(guild->guildMark, 800);
}

TEST_F(GuildTax, OnlyActiveGuildsOfThisServerAreCharged) {
    GuildRecord* other = addGuild(40001, kServer + 1, 1000);
    GuildRecord* dissolving = addGuild(30002, kServer, 1000, GUILD_STATE_DISSOLVING);
    // A guild that is created but not yet active is neither charged nor dissolved.
    GuildRecord* waiting = addGuild(30003, kServer, 1000, GUILD_STATE_CREATED);
    GuildRecord* second = addGuild(30004, kServer, 250);
    NowTime.sec = at(1, 7);
    loop();
    EXPECT_EQ(guild->guildMark, 900);
    EXPECT_EQ(second->guildMark, 150);
    EXPECT_EQ(other->guildMark, 1000);
    EXPECT_EQ(dissolving->guildMark, 1000);
    EXPECT_EQ(waiting->guildMark, 1000);
    EXPECT_EQ(waiting->state, GUILD_STATE_CREATED);
}

TEST_F(GuildTax, AFundOfOneDayPaysThenTheGuildIsDissolvedAndItsMembersMailed) {
    // 100 - 100 leaves 0, which still counts as paid. The next day 0 - 100 gives -100, and falling
    // below zero is what dissolves the guild.
    guild->guildMark = 100;
    NowTime.sec = at(1, 6);
    loop();
    EXPECT_EQ(guild->guildMark, 0);
    EXPECT_EQ(guild->state, GUILD_STATE_ACTIVE);
    EXPECT_TRUE(systemLines().empty());
    // An ordinary charge queues no backup; the dissolution queues one.
    EXPECT_EQ(backups(kGuildId), 0);
    NowTime.sec = at(2, 6);
    loop();
    EXPECT_EQ(guild->guildMark, -100);
    EXPECT_EQ(guild->state, GUILD_STATE_DISSOLVING);
    const std::vector<std::string> lines = systemLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), text(kMsgDissolvedForRent)), lines.end())
        << ::testing::PrintToString(lines);
    EXPECT_EQ(backups(kGuildId), 1);
    EXPECT_EQ(CHAR_getPlayerAux(talker)->data[CHAR_AUX_GUILDID], -1);
    // Dissolving: never charged again.
    NowTime.sec = at(3, 6);
    loop();
    EXPECT_EQ(guild->guildMark, -100);
    EXPECT_EQ(backups(kGuildId), 1);
}

TEST_F(GuildTax, AMemberOnAnotherServerIsMailedThroughTheCompanionStore) {
    // Mail for members on other servers then lands in the local store's queue, where the test can
    // read it.
    GameRules.embeddedkeshsv = 1;
    KeshLocalStore* store = KESHSV_createStore();
    ASSERT_NE(store, nullptr);
    KESHSV_resetStore();
    // Filled by hand instead of through join(), since this member has no character on this server.
    GuildMember& away = guild->members[1];
    away.use = 1;
    away.registSeq = away.memberNumber = 2;
    away.guildTitleId = away.memberTitle = GUILD_TITLE_NONE;
    away.registNumber = 9;
    away.serverNumber = kServer + 2;
    std::snprintf(away.cdkey, sizeof away.cdkey, "awayAcc");
    guild->memberCount++;
    guild->guildMark = 50;
    NowTime.sec = at(1, 6);
    loop();
    EXPECT_EQ(guild->state, GUILD_STATE_DISSOLVING);
    // The messages are copied out because the store is emptied before they are checked.
    std::vector<KeshMessageRecord> mails;
    for (const KeshRequest& r : store->queue)
        if (r.kind == KESH_REQ_MESSAGE && r.message.toCdkey == "awayAcc") mails.push_back(r.message);
    // Put back before the ASSERT below, which would leave the test at once and let the changed
    // rule reach later tests.
    KESHSV_resetStore();
    GameRules.embeddedkeshsv = 0;
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].fromCdkey, "system");
    EXPECT_EQ(mails[0].fromRegistNumber, 0);
    EXPECT_EQ(mails[0].toRegistNumber, 9);
    EXPECT_EQ(mails[0].text, text(kMsgDissolvedForRent));
    EXPECT_EQ(mails[0].option, 4);
    // The mail carries both the sending server and the one where the member's slot says the member
    // is.
    EXPECT_EQ(mails[0].server, kServer);
    EXPECT_EQ(mails[0].target, kServer + 2);
}

TEST_F(GuildTax, AFundAlreadyBelowZeroDissolvesWithoutMail) {
    // The fund is already negative, so nothing is taken and it stays at -1. That differs from a
    // fund of 0, which drops to -100 and brings the mail.
    guild->guildMark = -1;
    NowTime.sec = at(1, 6);
    loop();
    EXPECT_EQ(guild->guildMark, -1);
    EXPECT_EQ(guild->state, GUILD_STATE_DISSOLVING);
    const std::vector<std::string> lines = systemLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), text(kMsgDissolvedForRent)), lines.end());
    EXPECT_EQ(backups(kGuildId), 1);
}

TEST_F(GuildTax, TheMastersLoginTellsTheDaysLeftWhenTheyAreFew) {
    // The line appears up to ten whole days: 1099 / 100 = 10 is told, 1100 / 100 = 11 is not. A
    // fund of 0 is told as 0 days, while a negative fund, a rent of 0 or a login value of 0 gives
    // no line.
    const struct {
        int fund, rent, login;
        int days;  // -1: no line
    } cases[] = {
        {1000, 100, 1, 10}, {1099, 100, 1, 10}, {1100, 100, 1, -1}, {0, 100, 1, 0},
        {-1, 100, 1, -1},   {500, 100, 0, -1},  {500, 0, 1, -1},
    };
    for (const auto& c : cases) {
        guild->guildMark = c.fund;
        SetupConfig.daychargetouse = c.rent;
        clearSent();
        GUILD_rentNotice(talker, c.login);
        const std::vector<std::string> lines = systemLines();
        if (c.days < 0)
            EXPECT_TRUE(lines.empty()) << c.fund << " " << c.rent << " " << c.login;
        else
            EXPECT_EQ(lines, std::vector<std::string>{format(kMsgRentDaysLeft, c.days)}) << c.fund;
    }
}

TEST_F(GuildTax, AnotherHolderOfTheMastersTitleLosesItWhileRentIsCharged) {
    Chara* other = player(3, "Bob", 30, 30);
    // Set before join(), which copies the number into the member slot.
    other->data[CHAR_REGISTNUMBER] = 7;
    // Holds title 0 without being recorded as the guild's master, which is the case the rent step
    // corrects.
    GuildMember* m = join(other, guild, 2, 0, false);
    join(talker, guild, 1, 0, true);
    SetupConfig.daychargetouse = 0;
    GUILD_rentNotice(other, 1);
    EXPECT_EQ(m->guildTitleId, 0) << "no rent, no change";
    SetupConfig.daychargetouse = 100;
    GUILD_rentNotice(other, 1);
    // The title must go from the guild's slot and from the character alike, and without a system
    // line to the player.
    EXPECT_EQ(m->guildTitleId, GUILD_TITLE_NONE);
    EXPECT_EQ(CHAR_getPlayerAux(other)->data[CHAR_AUX_TITLEID], GUILD_TITLE_NONE);
    EXPECT_TRUE(systemMessages(3).empty());
    GUILD_rentNotice(talker, 0);
    EXPECT_EQ(guild->members[0].guildTitleId, 0) << "the master keeps it";
}

}  // namespace
