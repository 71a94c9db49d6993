// Registry of the launcher's native script modules and the source of the modules pages import.
#include "kit_modules.h"

#include <cstdio>

namespace {
// Gathers initialisers in one process-wide list, runs them to fill a page's ScriptContext with
// named modules, and serves those modules as lookups or as JavaScript source. The list is a
// function-local static, so registrars in other files can use it during static initialisation,
// whatever order the files start in. An initialiser registered after LAUNCHER_RunModuleInits has
// no effect on the context already filled.
std::vector<ModuleInit>& moduleInitList() {
    static std::vector<ModuleInit> list;
    return list;
}
// Kept per thread: installing the hook on one thread leaves it off on the others.
thread_local bool tHookInstalled = false;
}  // namespace

bool LAUNCHER_RegisterModule(ModuleInit init) {
    moduleInitList().push_back(init);
    return true;
}

void LAUNCHER_InstallModuleHook() {
    tHookInstalled = true;
}
bool LAUNCHER_ModuleHookInstalled() {
    return tHookInstalled;
}

void LAUNCHER_RunModuleInits(ScriptContext& ctx) {
    for (ModuleInit init : moduleInitList()) init(ctx);
}

void KIT_DefineModule(ScriptContext& ctx, const std::string& name, std::vector<KitExport> exports,
                      bool importable) {
    // Defining a name again replaces its exports and importable flag instead of adding to them.
    auto& m = ctx.modules[name];
    m.exports = std::move(exports);
    m.importable = importable;
}

// The result points into the context's own vector, so it is valid only until the module is
// redefined or the context goes.
const KitExport* KIT_FindExport(const ScriptContext& ctx, const std::string& module, const std::string& fn) {
    auto it = ctx.modules.find(module);
    if (it == ctx.modules.end()) return nullptr;
    for (const auto& e : it->second.exports)
        if (fn == e.name) return &e;
    return nullptr;
}

std::string KIT_ModuleSource(const ScriptContext& ctx, const std::string& name) {
    auto it = ctx.modules.find(name);
    if (it == ctx.modules.end() || !it->second.importable) return {};
    std::string src = "// Native module " + name + ": each call is answered by the launcher process.\n";
    for (const auto& e : it->second.exports) {
        std::string params;
        // A length of 2 gives "a0,a1". The names only set the function's visible length; the body
        // forwards all actual arguments.
        for (int i = 0; i < e.length; ++i) params += (i ? ",a" : "a") + std::to_string(i);
        src += "export function " + std::string(e.name) + "(" + params + ") { return globalThis.__kit.call(" +
               KIT_JsonString(name) + ", " + KIT_JsonString(e.name) + ", Array.from(arguments)); }\n";
    }
    return src;
}

std::string KIT_JsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned bytes keep UTF-8 bytes from 0x80 up out of the control-character test below.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    // U+2028/2029 are valid in JSON and in modern JavaScript alike; nothing more to escape.
    return out + "\"";
}
