// Reads the launcher's config.json with nlohmann/json (kept out of every other launcher file).
#include "launcher_config.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

// Loads the whole file, parses it and copies the known keys into *cfg. An unreadable file is
// Missing and malformed JSON is Broken, and both leave *cfg as it was.
ConfigStatus LAUNCHER_ReadConfig(const std::string& path, LauncherConfig* cfg) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return ConfigStatus::Missing;
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) return ConfigStatus::Missing;
    // The false turns exceptions off; a syntax error yields a discarded value instead.
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return ConfigStatus::Broken;
    *cfg = LauncherConfig{};
    // Valid JSON of another kind, such as an array, counts as Ok with nothing set.
    if (!doc.is_object()) return ConfigStatus::Ok;
    auto str = [&](const char* key, std::string* out) {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_string()) return false;
        *out = it->get<std::string>();
        return true;
    };
    cfg->hasVorn = str("vorn", &cfg->vorn);
    cfg->hasExe = str("exe", &cfg->exe);
    str("ip", &cfg->ip);
    auto port = doc.find("port");
    if (port != doc.end()) {
        // Both "9000" and 9000 end up as the text 9000.
        if (port->is_string())
            cfg->port = port->get<std::string>();
        else if (port->is_number())
            cfg->port = port->dump();
    }
    return ConfigStatus::Ok;
}
