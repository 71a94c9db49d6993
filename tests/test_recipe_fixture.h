#pragma once
// Fixture of the recipe tests: item templates, a crafting job with its skills and techniques read from
// small files, a recipe file read through the server's reader, and a logged-in crafter with a bag.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "char/char_data.h"
#include "core/codepage.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "item/item_recipe.h"
#include "item/item_services.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "support/test_env.h"
#include "test_world_fixture.h"

namespace recipetest {

constexpr int kSmith = 3;       // the crafter's job
constexpr int kJobClass = 30;   // the smithing skill's job class
constexpr int kSmithing = 205;  // crafting skill, up to level 5 for the smith
constexpr int kTailoring = 5;   // two more skills that make things
constexpr int kCarving = 7;
constexpr int kAppendTech = 9301;  // TECH_AppendJewel of smithing, 10 FP
constexpr int kTeachTech = 9302;   // a level-2 smithing technique that teaches recipe 4
constexpr int kSword = 100;        // level 3
constexpr int kGem = 200;          // level 2
constexpr int kWood = 300;         // level 1
constexpr int kRecipeSword = 3;    // the sword from two gems and a wood
constexpr int kRecipeTaught = 4;   // a wood from one wood, taught at smithing level 2
constexpr int kRecipeFar = 2050;   // a recipe number kept in the extension data

inline std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> out;
    size_t p = 0;
    for (;;) {
        const size_t q = line.find('\t', p);
        out.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) return out;
        p = q + 1;
    }
}

// The sample's potion row with another id and name: a template of the item data file.
inline std::string templateRow(int id, const char* name) {
    std::istringstream in(testenv::readFile(std::string(DRAVO_SAMPLE_DIR) + "/data/item.txt"));
    std::string line;
    while (std::getline(in, line)) {
        auto cols = tabFields(line);
        if (cols.size() != 104 || cols[11] != "12") continue;
        cols[0] = cols[1] = name;
        cols[5] = "";
        cols[11] = std::to_string(id);
        std::string out;
        for (size_t i = 0; i < cols.size(); ++i) out += (i ? "\t" : "") + cols[i];
        return out + "\n";
    }
    ADD_FAILURE() << "no potion row in the sample";
    return "";
}

// A recipe line: name, id, product, skill, experience, five materials and five counts ("" leaves a
// column empty).
inline std::string recipeLine(const std::string& name, const std::vector<std::string>& columns) {
    std::vector<std::string> cols = {name};
    cols.insert(cols.end(), columns.begin(), columns.end());
    return worldtest::tabs(cols);
}

// The text of a console line as the console shows it (UTF-8).
inline std::string consoleText(const char* gbk) {
    char* text = ICONV_toUtf8(gbk, nullptr, "GBK");
    std::string out = text ? text : "";
    std::free(text);
    return out;
}
inline std::string consoleMsg(int id, const char* file, int line) {
    char text[512];
    return consoleText(TRANSLATE_format(text, sizeof text, id, file, line));
}

class RecipeFixture : public worldtest::ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        using worldtest::setupFile;
        using worldtest::tabs;
        worldtest::setSkillRules();
        GameRules.maxcraftskilllevel = 11;
        setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", worldtest::jobRow("Smith", kSmith));
        setupFile(SetupConfig.skillfile, tmp, "skill.txt",
                  worldtest::skillRow({"Smithing", kSmithing, 1, 0, 1, 1, 0, kJobClass}) +
                      worldtest::skillRow({"Tailoring", kTailoring, 1, 0, 1}) +
                      worldtest::skillRow({"Carving", kCarving, 1, 0, 1}));
        setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt",
                  tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100", "2800", "3600", "4500"}));
        setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt",
                  tabs({"1", std::to_string(kSmithing), std::to_string(kSmith), "5"}));
        setupFile(
            SetupConfig.techfile, tmp, "tech.txt",
            worldtest::techRow(
                {"Jewel", kAppendTech, 0, kSmithing, 1, 0, 0, 10, 1, -1, -1, "", "TECH_AppendJewel"}) +
                worldtest::techRow({"Teach", kTeachTech, 0, kSmithing, 2, 0, 0, 0, 0, kRecipeTaught, -1}));
        ASSERT_TRUE(worldtest::readSkillTables());
        const std::string items = tmp.file("item.txt");
        testenv::writeFile(
            items, templateRow(kSword, "sword") + templateRow(kGem, "gem") + templateRow(kWood, "wood"));
        ASSERT_EQ(maptest::captured([&] { EXPECT_EQ(ITEM_readItemFileFrom(items.c_str()), 1); }).find("rror"),
                  std::string::npos);
        setTemplateLevel(kSword, 3);
        setTemplateLevel(kGem, 2);
        setTemplateLevel(kWood, 1);
    }
    void TearDown() override {
        ITEM_freeRecipeTables();
        ITEM_endItemSets();
        SKILL_freeTables();
        JOBS_freeTable();
        ItemFixture::TearDown();
    }
    static void setTemplateLevel(int id, int level) {
        ITEM_itemSetArray[ITEM_getItemSetIndex(id)].part.data[ITEMSET_LEVEL] = level;
    }
    // Writes the recipe file and reads it; the console output.
    std::string readRecipes(const std::string& content, int expect = 1) {
        worldtest::setupFile(SetupConfig.itemrecipefile, tmp, "itemrecipe.txt", content);
        return maptest::captured([&] { EXPECT_EQ(ITEM_readRecipeFile(), expect); });
    }
    // The two recipes of the crafter's skill.
    void readCraftRecipes() {
        readRecipes(recipeLine("Sword", {std::to_string(kRecipeSword), std::to_string(kSword),
                                         std::to_string(kSmithing), "5", std::to_string(kGem),
                                         std::to_string(kWood), "", "", "", "2", "1", "", "", ""}) +
                    recipeLine("Plank", {std::to_string(kRecipeTaught), std::to_string(kWood),
                                         std::to_string(kSmithing), "1", std::to_string(kWood), "", "", "",
                                         "", "1", "", "", "", ""}));
    }
    // A smith with connection fd whose skill slot 0 is smithing at `level` with the jewel technique.
    Chara* crafter(int fd, const char* name, int level) {
        Chara* c = bagPlayer(fd, name, 10 + fd, 10);
        c->data[CHAR_MAINJOB] = kSmith;
        c->data[CHAR_JOBANCESTRY] = kJobClass;
        c->data[CHAR_HAVESKILLLIMIT] = 10;
        worldtest::setSkillSlot(c, 0, kSmithing, level, 0, {kAppendTech});
        for (int s = 1; s < CHAR_MAXSKILLHAVE; ++s) CHAR_getPlayerExt(c)->skills[s][0] = -1;
        return c;
    }
};

}  // namespace recipetest
