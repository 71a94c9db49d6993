// Native script modules of the launcher's window kit: registry, per-page contexts and calls from page
// scripts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One call of a native function by a page script (arguments and the pending reply); see window_host.cpp.
struct KitCall;
using KitNativeFn = void (*)(KitCall& call);

struct KitExport {
    const char* name;
    int length;  // the function's declared argument count, as scripts see it
    KitNativeFn fn;
};

// The native modules of one page load; a new page gets a new context with a new serial.
struct ScriptContext {
    uint64_t serial = 0;
    struct Module {
        std::vector<KitExport> exports;
        bool importable = false;  // served as a script module under "@native/<name>.mjs"
    };
    std::map<std::string, Module> modules;
};

using ModuleInit = void (*)(ScriptContext& ctx);

// Adds an initialiser run for every new script context; called by static registrars.
bool LAUNCHER_RegisterModule(ModuleInit init);
// Makes new script contexts of this thread run the registered initialisers.
void LAUNCHER_InstallModuleHook();
// Runs every registered initialiser, in registration order, for a new context.
void LAUNCHER_RunModuleInits(ScriptContext& ctx);
// True once the hook is installed on the calling thread.
bool LAUNCHER_ModuleHookInstalled();

void KIT_DefineModule(ScriptContext& ctx, const std::string& name, std::vector<KitExport> exports,
                      bool importable);
// JavaScript source of an importable module: one exported function per export, forwarding to native code.
std::string KIT_ModuleSource(const ScriptContext& ctx, const std::string& name);
const KitExport* KIT_FindExport(const ScriptContext& ctx, const std::string& module, const std::string& fn);

// ---- argument conversions and replies (window thread only) ----
size_t KIT_ArgCount(KitCall& call);
// A text argument: missing or undefined gives "", other values their string form.
std::string KIT_ArgString(KitCall& call, size_t i);
// A process id: numbers cut toward zero, booleans 0/1, numeric strings their value; anything else 0.
int KIT_ArgInt(KitCall& call, size_t i);
bool KIT_ArgBool(KitCall& call, size_t i);
// An argument vector: an array of texts, or one text split at blanks; missing gives none.
std::vector<std::string> KIT_ArgList(KitCall& call, size_t i);
// Bytes of a text or a byte array argument.
std::string KIT_ArgBytes(KitCall& call, size_t i);

void KIT_ReplyJson(KitCall& call, const std::string& json);
void KIT_ReplyError(KitCall& call, const std::string& message);
std::string KIT_JsonString(const std::string& text);

// A reply kept for a worker: completed later on the window thread, dropped when its page has gone.
struct KitDeferred;
KitDeferred* KIT_Defer(KitCall& call);
// Posts the result to the window thread (callable from any thread); the deferred reply is consumed.
void KIT_Complete(KitDeferred* deferred, std::string json);
// True when the page of this call is still the current page.
bool KIT_CallIsCurrent(KitCall& call);

bool KIT_Debug();
