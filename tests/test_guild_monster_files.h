/*
 * Copies the sample's five guild monster files into a given directory and points the matching
 * settings at the copies, so that a test can load real data.
 */
#pragma once
// The sample's five guild monster files copied into a test's directory, with the settings pointing at
// the copies.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "core/setup_config.h"

namespace guildtest {

inline void useSampleMonsterFiles(const std::string& dir) {
    const std::pair<char*, const char*> files[] = {
        {SetupConfig.guildmonsterfile, "guildmonster.txt"},
        {SetupConfig.guildmonsterrankfile, "guildmonsterrank.txt"},
        {SetupConfig.guildmonsteritemfile, "guildmonsteritem.txt"},
        {SetupConfig.guildmonsterfavoritefile, "guildmonsterfavorite.txt"},
        {SetupConfig.guildmonstertextfile, "guildmonstertext.txt"},
    };
    for (const auto& [field, name] : files) {
        const std::string copy = dir + "/" + name;
        std::filesystem::copy_file(std::string(DRAVO_SOURCE_DIR "/sample/data/") + name, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        // A path that filled the buffer would be cut by snprintf. The assertion ends just this
        // function, so a caller that must stop has to check for the failure itself.
        ASSERT_LT(copy.size(), sizeof SetupConfig.guildmonsterfile);
        std::snprintf(field, sizeof SetupConfig.guildmonsterfile, "%s", copy.c_str());
    }
}

}  // namespace guildtest
