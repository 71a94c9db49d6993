#pragma once
// What the in-process tests of the game-master commands share: the command tables made ready with a
// debugger list of the test's own, and a reply line as the game master's client reads it.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "char/char_services.h"
#include "char/chat_magic.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "item/item_recipe.h"
#include "support/test_env.h"
#include "test_char_fixture.h"

namespace chattest {

// The command tables ready, the account check of the command lines off, and the debugger list
// holding `accounts` (one a line), written into the test's own folder.
inline void listGameMasters(const testenv::TempDir& tmp, const std::string& accounts) {
    CHATMAGIC_initHashes();
    CHATMAGIC_clearCDKeyList();
    SetupConfig.chatmagiccdkeycheck = 0;
    const std::string path = tmp.file("gm.txt");
    testenv::writeFile(path, accounts);
    maptest::captured([&] { ASSERT_EQ(CHAR_initDebuggerListFrom(path.c_str()), 1); });
}

// An empty debugger list again, so no later test finds the accounts listed.
inline void clearGameMasters(const testenv::TempDir& tmp) {
    const std::string path = tmp.file("no_gm.txt");
    testenv::writeFile(path, "");
    maptest::captured([&] { EXPECT_EQ(CHAR_initDebuggerListFrom(path.c_str()), 1); });
}

// The recipe table read from one recipe line (name, id, item, skill, exp, materials A-E, counts A-E)
// written into the test's own folder.
inline void readRecipes(const testenv::TempDir& tmp, const std::string& rows) {
    const std::string path = tmp.file("recipe.txt");
    testenv::writeFile(path, rows);
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    maptest::captured([&] { ASSERT_EQ(ITEM_readRecipeStream(f, "recipe.txt"), 1); });
    std::fclose(f);
}

// A reply line without speaker, its text field-escaped as every spoken line is.
inline chartest::Zdr line(const std::string& text, int color = 0) {
    char escaped[1024];
    UTIL_escapeField(text.c_str(), escaped, sizeof escaped);
    return {-1, std::string("P|") + escaped, color, 0};
}

}  // namespace chattest
