// The "@shell" native module: start programs, watch, show and hide them, Ctrl-C, find by path, list folders.
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>

#include "console_window.h"
#include "kit_modules.h"
#include "shell_process.h"

namespace {
// launch(path, params, hidden): params is an argument vector (or one text split at blanks).
void SHELL_Launch(KitCall& call) {
    std::string path = KIT_ArgString(call, 0);
    std::vector<std::string> params = KIT_ArgList(call, 1);
    bool hidden = KIT_ArgBool(call, 2);
    int master = -1;
    // When nothing was started the result is 0 and master stays -1; the page then gets 0 and no
    // console is attached.
    int pid = SHELL_Spawn(path, params, true, &master);
    if (pid > 0) CONSOLE_Attach(pid, master, path, hidden);
    KIT_ReplyJson(call, std::to_string(pid));
}

void SHELL_Show(KitCall& call) {
    KIT_ReplyJson(call, CONSOLE_Show(KIT_ArgInt(call, 0)) ? "true" : "false");
}
void SHELL_Hide(KitCall& call) {
    KIT_ReplyJson(call, CONSOLE_Hide(KIT_ArgInt(call, 0)) ? "true" : "false");
}

void SHELL_CtrlCCall(KitCall& call) {
    // The reply says nothing about delivery: SHELL_CtrlC returns true whether or not its copy of
    // the launcher started.
    SHELL_CtrlC(KIT_ArgInt(call, 0));
    KIT_ReplyJson(call, "true");
}

void SHELL_IsLiveCall(KitCall& call) {
    KIT_ReplyJson(call, SHELL_IsLive(KIT_ArgInt(call, 0)) ? "true" : "false");
}

// Starts one detached worker; a worker that cannot be started rejects the promise.
template <typename Work>
void runWorker(KitCall& call, Work work) {
    KitDeferred* deferred = KIT_Defer(call);
    try {
        // The handler returns while the worker may still run, so the thread owns work with its
        // captured arguments and takes the deferred pointer, not the call.
        std::thread([deferred, work = std::move(work)]() mutable {
            KIT_Complete(deferred, work());
        }).detach();
    } catch (const std::system_error& e) {
        // The std::thread constructor throws when no thread can be created; no worker exists then,
        // so the deferred call is completed here.
        KIT_Complete(deferred, "null");
        std::fprintf(stderr, "launcher: cannot start a worker: %s\n", e.what());
    }
}

void shell_findPid(KitCall& call) {
    std::string path = KIT_ArgString(call, 0);
    runWorker(call, [path] {
        std::string json = "[";
        // Anything beyond the opening bracket means an element is already there, so a comma is
        // due: ids 12 and 40 give [12,40].
        for (int pid : SHELL_FindPidsByPath(path)) json += (json.size() > 1 ? "," : "") + std::to_string(pid);
        return json + "]";
    });
}

void shell_readdir(KitCall& call) {
    std::string folder = KIT_ArgString(call, 0);
    // Read before the worker starts and captured by value, like the folder.
    bool debug = KIT_Debug();
    runWorker(call, [folder, debug] {
        std::vector<ShellDirEntry> entries;
        // A folder that is missing or unreadable yields what was found up to the error.
        SHELL_ReadDirTree(folder, entries);
        if (debug) std::printf("dir lookup %d\n", static_cast<int>(entries.size()));
        std::string json = "[";
        for (const auto& e : entries) {
            if (json.size() > 1) json += ',';
            json +=
                "{\"path\":" + KIT_JsonString(e.path) + ",\"isDir\":" + (e.isDir ? "true" : "false") + "}";
        }
        if (debug) {
            std::printf("find = %d\nresolve = 1\ncall %d\n", static_cast<int>(entries.size()),
                        static_cast<int>(entries.size()));
            std::fflush(stdout);
        }
        return json + "]";
    });
}

void SHELL_ModuleInit(ScriptContext& ctx) {
    // Built on the first call and kept for later ones. The number beside a name is how many
    // arguments its handler reads.
    static const std::vector<KitExport> SHELL_ExportTable = {
        {"launch", 3, SHELL_Launch},    {"show", 1, SHELL_Show},          {"hide", 1, SHELL_Hide},
        {"ctrl_c", 1, SHELL_CtrlCCall}, {"is_live", 1, SHELL_IsLiveCall}, {"find_pid", 1, shell_findPid},
        {"readdir", 1, shell_readdir},
    };
    KIT_DefineModule(ctx, "@shell", SHELL_ExportTable, true);
}

// Initialising this constant registers the module during static initialisation, so nothing outside
// has to name SHELL_ModuleInit, which the unnamed namespace hides.
const bool gShellRegistered = LAUNCHER_RegisterModule(SHELL_ModuleInit);
}  // namespace
