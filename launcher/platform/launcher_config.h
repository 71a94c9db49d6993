// Reading of the launcher's config.json (the native side needs the server path for --kill).
#pragma once

#include <string>

struct LauncherConfig {
    bool hasVorn = false;
    std::string vorn;  // the game server program
    bool hasExe = false;
    std::string exe;  // the game client program
    std::string ip;
    std::string port;  // a number or a text in the file; kept as written
};

enum class ConfigStatus { Ok, Missing, Broken };

// Reads a config.json; keys that are absent or not strings (port: not a string or number) stay unset.
ConfigStatus LAUNCHER_ReadConfig(const std::string& path, LauncherConfig* cfg);
