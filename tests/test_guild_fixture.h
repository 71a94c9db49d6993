#pragma once
// Fixture of the guild tests: players on a floor with connections, the message catalogue, a database
// queue that only collects jobs, the guild id slots of server 3, and the GUILD log read back.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "core/log.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "test_char_fixture.h"

namespace guildtest {

class GuildFixture : public chartest::CharFixture {
  protected:
    // Jobs are only collected, never run: room for every one a long run queues.
    static constexpr int kQueueSize = 2048;
    void SetUp() override {
        CharFixture::SetUp();
        // Room for a guild of seven players and a few NPCs.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(8, 4, 8), 1);
        TRANSLATE_load("/nonexistent/msg.yml");
        SetupConfig.servernumber = 3;
        SetupConfig.guildnum = 64;
        SetupConfig.beforemoney = 5000;
        ASSERT_EQ(DB_initQueue(kQueueSize), 1);
        initSlots();
        log_ = std::tmpfile();
        ASSERT_NE(log_, nullptr);
        LogTypeTable[LOG_GUILD].file = log_;
    }
    void TearDown() override {
        for (int id : textOverrides_) MSG_setMsgTextOverride(id, nullptr);
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        LogTypeTable[LOG_GUILD].file = nullptr;
        std::fclose(log_);
        CharFixture::TearDown();
    }
    // The floors the halls and breeding rooms are copied from.
    static void addHallTemplates(std::vector<maptest::FloorSpec>& floors) {
        for (int id = 59660; id <= 59667; ++id) floors.emplace_back(id, "template", 100, 100);
    }
    // Message text `id` reads `text` until the test ends.
    void setText(int id, const std::string& text) {
        textOverrides_.push_back(id);
        MSG_setMsgTextOverride(id, text.c_str());
    }
    // The id slots as start-up makes them (without the guild load, which needs a database).
    static void initSlots() { ASSERT_EQ(GUILD_initIdSlots(), 1); }
    // A player in no guild.
    Chara* member(int fd, const char* name, int x = 10, int y = 10) {
        Chara* c = player(fd, name, x, y);
        c->data[CHAR_REGISTNUMBER] = fd;
        c->data[CHAR_LV] = 10 + fd;
        c->data[CHAR_FACEIMAGENUMBER] = 200 + fd;
        GUILD_clearCharGuild(c);
        return c;
    }
    // A guild founded by `master` (and its party) whose database row was written.
    GuildRecord* found(Chara* master, const char* name = "Alpha", const char* room = "Hall") {
        GUILD_createGuild(master, name, room);
        GuildRecord* g = GUILD_listTail;
        EXPECT_TRUE(g && g->state == GUILD_STATE_CREATED);
        if (!g || g->state != GUILD_STATE_CREATED) return nullptr;
        GUILD_createGuildDone(master, g, 1);
        return g;
    }
    // Queued jobs of a command, in queue order.
    static std::vector<DbJob*> jobs(int command) {
        std::vector<DbJob*> out;
        for (int i = 0; i < kQueueSize; ++i)
            if (DbJob* j = DB_getJob(i); j && j->state == DBJOB_WAITING && j->command == command)
                out.push_back(j);
        return out;
    }
    // The actions of the GUILD log lines written so far.
    std::vector<std::string> logActions() {
        std::fflush(log_);
        std::rewind(log_);
        std::vector<std::string> out;
        char line[1024];
        while (std::fgets(line, sizeof line, log_)) {
            std::string s(line);
            const size_t a = s.find("action=");
            const size_t e = s.rfind(" (");
            if (a != std::string::npos && e != std::string::npos && e > a)
                out.push_back(s.substr(a + 7, e - a - 7));
        }
        std::fseek(log_, 0, SEEK_END);
        return out;
    }
    static std::string text(int id) { return TRANSLATE_getText(id); }
    // A catalogue text with its arguments filled in.
    template <typename... A>
    static std::string format(int id, A... args) {
        char buf[1024];
        return TRANSLATE_format(buf, sizeof buf, id, args...);
    }
    // Used entries whose title is not -1.
    static int counted(const GuildRecord* g) {
        int n = 0;
        for (int i = 0; i < GUILD_MEMBER_MAX; ++i) n += g->members[i].use && g->members[i].guildTitleId != -1;
        return n;
    }
    static int auxOf(Chara* c, int field) { return CHAR_getPlayerAux(c)->data[field]; }

    FILE* log_ = nullptr;
    std::vector<int> textOverrides_;
};

}  // namespace guildtest
