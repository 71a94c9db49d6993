// A character with a skill, its techniques and a pet made from a sample enemy, end to end: the rows are
// written into the installation's SQLite file by the server's own save, from a player, an enemy and a
// pet made in this process on the sample tables; the real server then logs the character in and the
// test client sees the job, the skill slots, the technique list, the pet and its birth techniques; the
// pet's identifier is the same after the logout save; pet points and the pet name over the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_skill_send.h"
#include "char/enemy.h"
#include "char/pet.h"
#include "core/game_rules.h"
#include "core/msgtext.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_char_columns.h"
#include "db/db_services.h"
#include "dravo_client.h"
#include "orm/sql_conn.h"
#include "skill/jobs.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Client;
using dravo_client::decodeInt;
using dravo_client::Line;
using e2e::fieldsOf;

constexpr const char* kAccount = "tamer";
constexpr int kSkillId = 1;  // the sample's first skill, of job 1's class
constexpr int kSkillLevel = 3;
constexpr int kSkillExp = 350;

std::string number(int v) {
    return std::to_string(v);
}

class PetLoginE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {kAccount}; }
    int readySeconds() const override { return 120; }
    void TearDown() override {
        server.reset();
        CHAR_endCharArray();
        ServerTest::TearDown();
    }

    // The sample tables this process needs, read as the server reads them (the working directory is
    // the installation's).
    void readTables() {
        CONFIG_readGameRules("dravo");
        ASSERT_EQ(CONFIG_readSetupFile(), 1);
        testing::internal::CaptureStdout();
        const bool read = JOBS_readJobsFile() && SKILL_readSkillFile() && SKILL_readSkillExpFile() &&
                          SKILL_readSkillLvFile() && TECH_readTechFile() && ENEMY_readEnemyBaseFile() &&
                          ENEMY_readEnemyFile() && MSG_readMsgTxtFile();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(read) << out;
        ASSERT_EQ(CHAR_initCharArray(4, 8, 8), 1);
    }

    // The account's stored character `regNo` as a player entry of this process.
    Chara* loadPlayer(int regNo) {
        Chara* c = CHAR_takeFreeEntry(0);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        CHAR_clearChara(c);
        CHAR_initChara(c, CHAR_TYPEPLAYER);
        SqlConn conn;
        EXPECT_TRUE(conn.ok());
        const std::string sql =
            "SELECT " + DB_characterSelectList() + " from tbl_character WHERE CdKey=? and RegistNumber=?";
        SqlRows rows = ORM_selectRows(conn, sql.c_str(), conn.lastError, kAccount, regNo);
        EXPECT_TRUE(rows && rows.next()) << conn.lastError;
        if (!rows) return nullptr;
        DB_characterRowToChara(rows.row(), c);
        c->data[CHAR_USE] = 1;
        c->data[CHAR_FD] = -1;
        return c;
    }

    // The lines of a login, from hPUd up to and including tq and a little after.
    static std::vector<std::vector<std::string>> enter(Client& c, int regNo) {
        c.sendLine(e2e::enterLine(regNo));
        std::vector<std::vector<std::string>> lines;
        bool seenTq = false;
        for (int idle = 0; idle < (seenTq ? 3 : 80);) {
            auto line = c.readLine(100);
            if (!line) {
                ++idle;
                continue;
            }
            lines.push_back(fieldsOf(*line));
            if (lines.back()[0] == "tq") {
                seenTq = true;
                idle = 0;
            }
        }
        EXPECT_TRUE(seenTq);
        return lines;
    }
    static std::vector<std::vector<std::string>> named(const std::vector<std::vector<std::string>>& lines,
                                                       const std::string& name) {
        std::vector<std::vector<std::string>> out;
        for (const auto& l : lines)
            if (l[0] == name) out.push_back(l);
        return out;
    }
    static std::string uuidOfPet() {
        return e2e::text("SELECT UUID FROM tbl_pet WHERE CdKey='" + std::string(kAccount) + "'");
    }
};

TEST_F(PetLoginE2E, SkillTechniquesAndAPetFromAnEnemyReachTheClientAndThePetKeepsItsIdentifier) {
    // The character, made by the server.
    int regNo = -1;
    {
        Client c = e2e::loggedIn(inst->port(), kAccount);
        const auto made = e2e::createChar(c, e2e::create("tamer_hero"));
        ASSERT_FALSE(made.empty());
        ASSERT_EQ(made[1], "successful");
        regNo = decodeInt(made[2]);
    }
    // Its skill, techniques and pet, made here on the sample tables and saved by the server's save.
    ASSERT_NO_FATAL_FAILURE(readTables());
    Chara* player = loadPlayer(regNo);
    ASSERT_NE(player, nullptr);
    const int skillRow = SKILL_getSkillIndex(kSkillId);
    ASSERT_GE(skillRow, 0);
    player->data[CHAR_JOBANCESTRY] = SKILL_getInt(skillRow, SKILL_JOBS);  // its own class: costs halved
    const int techs[2] = {100, 101};
    int32_t* slot = CHAR_getPlayerExt(player)->skills[0];
    slot[0] = kSkillId;
    slot[1] = kSkillLevel;
    slot[2] = kSkillExp;
    slot[5] = 1;
    slot[6] = techs[0];
    slot[7] = techs[1];
    ASSERT_GT(ENEMY_getEnemyNum(), 0);
    Chara* enemy = ENEMY_createEnemy(-1, 0, 0, 0);
    ASSERT_NE(enemy, nullptr);
    Chara* pet = PET_createPetFromEnemy(player, enemy);
    ASSERT_NE(pet, nullptr);
    pet->data[CHAR_LEVELUPPOINT] = 2;
    const int strength = pet->data[CHAR_STR];
    const std::string uuid = CHAR_getPetSkills(pet)->uuid;
    ASSERT_FALSE(uuid.empty());
    std::vector<int> birthTechs;
    for (int t : CHAR_getPetSkills(pet)->techId)
        if (t >= 0 && TECH_getTechIndex(t) >= 0) birthTechs.push_back(t);
    ASSERT_FALSE(birthTechs.empty());
    ASSERT_EQ(DB_saveCharacter(player), 1);
    EXPECT_EQ(uuidOfPet(), uuid);

    Client c = e2e::loggedIn(inst->port(), kAccount);
    const auto lines = enter(c, regNo);

    // "jv": job 1's kind and name.
    const int jobRow = JOB_getJobArrayIndex(player->data[CHAR_MAINJOB]);
    ASSERT_GE(jobRow, 0);
    const auto jv = named(lines, "jv");
    ASSERT_EQ(jv.size(), 1u);
    EXPECT_EQ(decodeInt(jv[0][1]), JOB_getInt(jobRow, JOBS_WHICHASSORT));
    EXPECT_EQ(jv[0][2], JOB_getChar(jobRow, JOBS_NAME));

    // "cNE": the skill's name, level, experience, the job's maximum and the next level's experience.
    const auto cne = named(lines, "cNE");
    ASSERT_FALSE(cne.empty());
    const std::string expectedSkill =
        "0|" + number(kSkillId) + "|" + SKILL_getName(skillRow) + "|" + number(kSkillLevel) + "|" +
        number(kSkillExp) + "|" + number(SKILL_getMaxLevelForJob(skillRow, player->data[CHAR_MAINJOB])) +
        "|" + number(SKILL_getLevelExp(SKILL_getInt(skillRow, SKILL_S_TABLE), kSkillLevel + 1)) + "|";
    EXPECT_EQ(cne[0][1].rfind(expectedSkill, 0), 0u) << cne[0][1];
    EXPECT_NE(cne[0][1].find("|1|"), std::string::npos);

    // "Rspn" for skill slot 0. Technique places are not stored: the login's recalculation derives them
    // from the skill's level and sends the list it filled, then the login sends every slot's list. The
    // sample skill's two techniques (levels 1 and 2) each give way to the next, so a level-3 skill
    // under job 1 holds only the second: its name, comment and cost, and nothing of the first.
    const auto rspn = named(lines, "Rspn");
    ASSERT_EQ(rspn.size(), 2u);
    for (int id : techs) EXPECT_GE(TECH_getTechIndex(id), 0);
    const int held = TECH_getTechIndex(techs[1]);
    const std::string entry =
        std::string(CHAR_getTechName(held)) + "|" + TECH_getCommentText(held) + "|" +
        number(CHAR_techListCost(player, skillRow, TECH_getInt(held, TECH_FORCEPOINT))) + "|";
    for (const auto& list : rspn) {
        EXPECT_EQ(decodeInt(list[1]), 0);
        ASSERT_GT(list.size(), 2u);
        EXPECT_EQ(list[2].rfind(entry, 0), 0u) << list[2];
        EXPECT_EQ(list[2].find(CHAR_getTechName(TECH_getTechIndex(techs[0]))), std::string::npos) << list[2];
        EXPECT_EQ(std::count(list[2].begin(), list[2].end(), '|'), 6) << list[2];  // one entry of six fields
    }

    // "AU" for the pet's slot and "OBee" with its birth techniques.
    const auto au = named(lines, "AU");
    ASSERT_FALSE(au.empty());
    EXPECT_EQ(decodeInt(au[0][1]), 0);
    EXPECT_NE(au[0][2], "0");
    const auto obee = named(lines, "OBee");
    ASSERT_EQ(obee.size(), 1u);
    EXPECT_EQ(decodeInt(obee[0][1]), 0);
    for (int id : birthTechs) {
        const int ti = TECH_getTechIndex(id);
        EXPECT_NE(obee[0][2].find("|" + number(id) + "|" + CHAR_getTechName(ti) + "|"), std::string::npos)
            << obee[0][2];
    }

    // A pet point: the strength field of the pet line, then the points left.
    c.sendLine(Line("kjSK").i(0).i(1));
    const auto point = e2e::nextNamed(c, "AU");
    ASSERT_TRUE(point);
    EXPECT_EQ(fieldsOf(*point)[2], "4|" + number((strength + 100) / 100) + "|");
    const auto left = e2e::nextNamed(c, "sA");
    ASSERT_TRUE(left);
    EXPECT_EQ(decodeInt(fieldsOf(*left)[1]), 0);
    EXPECT_EQ(decodeInt(fieldsOf(*left)[2]), 1);
    // A name for the pet; then, once another account's name stands on it, message 784.
    c.sendLine(Line("ycX").i(0).s("Bubbles"));
    ASSERT_TRUE(e2e::nextNamed(c, "IsSy"));
    e2e::leave(c);
    EXPECT_EQ(e2e::text("SELECT Name FROM tbl_pet WHERE CdKey='tamer'"), CHAR_getChar(pet, CHAR_NAME));
    EXPECT_EQ(e2e::text("SELECT UserPetName FROM tbl_pet WHERE CdKey='tamer'"), "Bubbles");
    EXPECT_EQ(e2e::text("SELECT NamedCdKey FROM tbl_pet WHERE CdKey='tamer'"), kAccount);
    EXPECT_EQ(e2e::value("SELECT LevelUpPoint FROM tbl_pet WHERE CdKey='tamer'"), 1);
    e2e::exec("UPDATE tbl_pet SET NamedCdKey='someone' WHERE CdKey='tamer'");
    Client again = e2e::loggedIn(inst->port(), kAccount);
    enter(again, regNo);
    again.sendLine(Line("ycX").i(0).s("Mine"));
    const auto refused = e2e::nextNamed(again, "Zd");
    ASSERT_TRUE(refused);
    EXPECT_EQ(fieldsOf(*refused)[1], testenv::gbk("无法替宠物命名。"));
    e2e::leave(again);
    EXPECT_EQ(uuidOfPet(), uuid);
}

}  // namespace
