#pragma once
// Pieces the character, item, pet and skill tests share: fresh character entries, items made by hand,
// a player with a bag on the floors of the character fixture and the item table beside it, skill
// slots set by hand, and small job, skill and technique files read through the server's readers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_services.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "skill/tech.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_map_fixture.h"

namespace worldtest {

// A fresh entry of character list `list`, cleared, made a `kind` and given its kind's callbacks.
inline Chara* newChara(int list, int kind) {
    Chara* c = CHAR_takeFreeEntry(list);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    CHAR_clearChara(c);
    CHAR_initChara(c, kind);
    EXPECT_EQ(CHAR_runInitCallbacks(c), 1);
    return c;
}

// A character entry taken and given back at once: its pointer and index name no character in use, as a
// deleted character's stale ones do.
inline Chara* releasedChara(int list, int kind) {
    Chara* c = newChara(list, kind);
    if (!c) return nullptr;
    c->data[CHAR_USE] = 0;
    CHAR_releaseEntry(CHAR_listOf(c), c);
    return c;
}

// A live item made by hand, judged unless leak is 0; -1 when the table is full.
inline int makeItem(int id, int type, int remain = 1, int max = 1, int leak = 1) {
    const int index = ITEM_allocItemIndex();
    EXPECT_GT(index, 0);
    if (index <= 0) return -1;
    ITEM_initItemDefault(index);
    ItemRecord& r = ITEM_itemArray[index];
    r.used = 1;
    r.part.data[ITEMSET_ID] = id;
    r.part.data[ITEMSET_TYPE] = type;
    r.part.data[ITEMSET_REMAIN] = remain;
    r.part.data[ITEMSET_MAXREMAIN] = max;
    r.part.data[ITEMSET_LEAKLEVEL] = leak;
    std::snprintf(r.part.str[ITEMSET_TRUENAME], 32, "item%d", id);
    return index;
}

// Skill slot s of a player: its id, level and experience, and its technique places (the rest empty).
inline void setSkillSlot(Chara* c, int s, int id, int level, int exp, const std::vector<int>& techs = {}) {
    int32_t* k = CHAR_getPlayerExt(c)->skills[s];
    k[0] = id;
    k[1] = level;
    k[2] = exp;
    for (int t = 0; t < CHAR_SKILLSLOTINTS - 6; ++t)
        k[6 + t] = t < static_cast<int>(techs.size()) ? techs[static_cast<size_t>(t)] : -1;
}

// The character fixture with an item table, no extra bag page and no script events: item tests place
// players with bags and make their items by hand.
class ItemFixture : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        setPages(0);
        ASSERT_EQ(ITEM_initItemArray(itemCount()), 1);
        NPC_Lua_ClearEvents();
        Script_Lua = nullptr;
    }
    void TearDown() override {
        NPC_Lua_ClearEvents();
        ITEM_endItemArray();
        chartest::CharFixture::TearDown();
    }
    // The size of the item table.
    virtual int itemCount() const { return 400; }
    // The bag rule: `pages` extra pages on a bag of every slot.
    static void setPages(int pages) {
        GameRules.extbagpage = pages;
        GameRules.defaultbagsize = CHAR_itemSlotNum();
    }
    // A logged-in player with connection fd at (x, y) of the town whose bag has every slot, showing its
    // first page.
    Chara* bagPlayer(int fd, const char* name, int x, int y) {
        Chara* p = player(fd, name, x, y);
        p->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
        p->data[CHAR_LEVELCAP] = 100;
        p->data[CHAR_SHOWNBAGPAGE] = 0;
        return p;
    }
    // The system messages ("Zd") sent to fd (the first player's by default), unescaped.
    static std::vector<std::string> messages(int fd = 1) {
        std::vector<std::string> out;
        for (const std::string& l : named(fd, "Zd")) {
            const auto f = chartest::fields(l);
            out.push_back(f.size() > 1 ? chartest::unescape(f[1]) : "");  // an empty text has no field
        }
        return out;
    }
    static std::string text(int id) { return TRANSLATE_getText(id); }
};

// ---- job, skill and technique files ---------------------------------------------------------------

// A row of a tab-separated data file.
inline std::string tabs(const std::vector<std::string>& cols) {
    std::string out;
    for (size_t i = 0; i < cols.size(); ++i) out += (i ? "\t" : "") + cols[i];
    return out + "\n";
}

// A job row: name, system name, id, kind, cost, fame, five skills, 23 equip levels, five skill levels.
inline std::string jobRow(const char* name, int id, int kind = 1) {
    std::vector<std::string> c = {name, name, std::to_string(id), std::to_string(kind), "0", "0"};
    for (int i = 0; i < 5; ++i) c.push_back("-1");
    for (int i = 0; i < 23 + 5; ++i) c.push_back("0");
    return tabs(c);
}

// A job master's job row: cost, fame, up to five required skills with their levels, every item level 99.
inline std::string masterJobRow(const std::string& name, int id, int cost, int fame = 0,
                                const std::vector<std::pair<int, int>>& skills = {}) {
    std::vector<std::string> c = {
        name, name, std::to_string(id), "1", std::to_string(cost), std::to_string(fame)};
    for (size_t i = 0; i < 5; ++i) c.push_back(i < skills.size() ? std::to_string(skills[i].first) : "-1");
    for (int i = 0; i < 23; ++i) c.push_back("99");
    for (size_t i = 0; i < 5; ++i) c.push_back(i < skills.size() ? std::to_string(skills[i].second) : "0");
    return tabs(c);
}

// A job line `id` whose ranks are the `jobs` job ids from `firstJob` on, rates 100 upwards, no fame limit.
inline std::string jobLineRow(int id, int firstJob, int jobs) {
    std::vector<std::string> c = {"line" + std::to_string(id), std::to_string(id)};
    for (int r = 0; r < 7; ++r) c.push_back(r < jobs ? std::to_string(firstJob + r) : "-1");
    for (int r = 0; r < 7; ++r) c.push_back(std::to_string(100 + r));
    c.push_back("0");
    return tabs(c);
}

// A skill row: name, then id, comment, kind, default maximum, exp table, cost, difficulty, equip,
// experience row id, slots, operation, population ratio, three gains, exp flag, jobs, rate.
struct SkillRow {
    const char* name;
    int id;
    int kind;
    int defaultMax;
    int expRow;
    int slots = 1;
    int operation = 0;
    int jobs = 0;
};
inline std::string skillRow(const SkillRow& r) {
    const auto n = [](int v) { return std::to_string(v); };
    return tabs({r.name, n(r.id), "0", n(r.kind), n(r.defaultMax), "0", "0", "0", "0", n(r.expRow),
                 n(r.slots), n(r.operation), "0", "0", "0", "0", "0", n(r.jobs), "100"});
}

// A technique row: name, handler, option, then id, comment, skill, level, field, target, cost,
// dressage, force points, remain and the two recipes.
struct TechRow {
    std::string name;
    int id;
    int comment = 0;
    int skill;
    int level;
    int field = 0;
    int target = 0;
    int forcePoint = 1;
    int remain = 0;
    int recipe1 = -1;
    int recipe2 = -1;
    std::string option = "";
    std::string handler = "TECH_None";
};
inline std::string techRow(const TechRow& r) {
    const auto n = [](int v) { return std::to_string(v); };
    return tabs({r.name, r.handler, r.option, n(r.id), n(r.comment), n(r.skill), n(r.level), n(r.field),
                 n(r.target), "0", "0", n(r.forcePoint), n(r.remain), n(r.recipe1), n(r.recipe2)});
}

// Writes `content` to the file `name` of `dir` and names it in the setup key.
template <size_t N>
void setupFile(char (&key)[N], const testenv::TempDir& dir, const char* name, const std::string& content) {
    const std::string path = dir.file(name);
    testenv::writeFile(path, content);
    std::snprintf(key, N, "%s", path.c_str());
}

// The skill limits of the skill tests: 15 slots, technique level 11, skill level 10.
inline void setSkillRules() {
    GameRules.maxskillnum = 15;
    GameRules.maxtechlevel = 11;
    GameRules.maxskilllevel = 10;
}

// Reads the job, skill, skill experience, skill level and technique files the setup names; a failure
// shows what the readers printed.
inline ::testing::AssertionResult readSkillTables() {
    testing::internal::CaptureStdout();
    const bool read = JOBS_readJobsFile() && SKILL_readSkillFile() && SKILL_readSkillExpFile() &&
                      SKILL_readSkillLvFile() && TECH_readTechFile();
    const std::string out = testing::internal::GetCapturedStdout();
    if (read) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << out;
}

// Reads the sample installation's enemy-base and enemy tables, quietly; levels up to 130 count, without
// the experience list.
inline void readSampleEnemies() {
    std::snprintf(SetupConfig.enemybasefile, sizeof SetupConfig.enemybasefile, "%s",
                  DRAVO_SOURCE_DIR "/sample/data/enemybase.txt");
    std::snprintf(SetupConfig.enemyfile, sizeof SetupConfig.enemyfile, "%s",
                  DRAVO_SOURCE_DIR "/sample/data/enemy.txt");
    maptest::captured([] {
        ASSERT_EQ(ENEMY_readEnemyBaseFile(), 1);
        ASSERT_EQ(ENEMY_readEnemyFile(), 1);
    });
    GameRules.maxlevel = 130;
    GameRules.useexplist = 0;
}

}  // namespace worldtest
