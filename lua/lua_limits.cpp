// Limits on the script state. A count hook checks the call's deadline and the shutdown's hold every
// few thousand instructions; the state's allocator is wrapped to count what the state holds and
// refuse growth past the cap while a script runs. LuaJIT's compiled traces never call hooks (a count
// hook does not even keep a short loop from being compiled), so the compiler is off for this state:
// every loop then runs in the interpreter and reaches the hook. What the hook cannot stop is a
// single native function that runs long (a slow pattern match, a blocking query).

#include "lua/lua_limits.h"

#include <atomic>
#include <thread>

#include <luajit.h>

#include "lua/npc_lua.h"
#include "platform/clock.h"

namespace {

// Instructions between two checks: some 30 us of a tight loop, so the clock read costs next to nothing.
constexpr int kHookCount = 10000;

struct LimitState {
    lua_State* L = nullptr;
    int timeLimitMs = 0;
    int64_t memoryLimit = 0;
    lua_Alloc baseAlloc = nullptr;
    void* baseUd = nullptr;
    int64_t used = 0;        // bytes held through the allocator
    bool refused = false;    // an allocation was refused in the running call
    int depth = 0;           // guarded calls in progress on the thread that runs the state
    int64_t deadlineUs = 0;  // of the outermost call; 0: none
    bool overTime = false;   // the running call has been told it ran too long
};
LimitState Limits;

// The shutdown's hold: the thread that owns the state from then on, and the turns that threads have
// in progress on it (the shutdown waits for them to end).
std::atomic<std::thread::id> ClaimedBy{std::thread::id()};
std::atomic<int> TurnsInFlight{0};
thread_local int TurnDepth = 0;

bool claimedElsewhere() {
    const std::thread::id owner = ClaimedBy.load();
    return owner != std::thread::id() && owner != std::this_thread::get_id();
}

void* limitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    const int64_t old = ptr != nullptr ? static_cast<int64_t>(osize) : 0;
    const int64_t grown = static_cast<int64_t>(nsize) - old;
    if (grown > 0 && nsize != 0 && Limits.depth > 0 && Limits.memoryLimit > 0 &&
        Limits.used + grown > Limits.memoryLimit) {
        Limits.refused = true;
        return nullptr;  // the engine raises "not enough memory" in the script
    }
    void* result = Limits.baseAlloc(ud, ptr, osize, nsize);
    if (nsize == 0)
        Limits.used -= old;
    else if (result != nullptr)
        Limits.used += grown;
    return result;
}

void limitHook(lua_State* L, lua_Debug*) {
    if (claimedElsewhere()) luaL_error(L, "%s", LUA_TURN_STOPPED);
    if (Limits.deadlineUs == 0 || PLATFORM_monotonicUs() < Limits.deadlineUs) return;
    if (!Limits.overTime) {
        // From now on every instruction checks, so a script that catches the error gets no further.
        Limits.overTime = true;
        lua_sethook(L, limitHook, LUA_MASKCOUNT, 1);
    }
    luaL_error(L, "script call ran longer than %d ms", Limits.timeLimitMs);
}

// A script that switches the compiler back on would run out of the hook's reach.
int jitStaysOff(lua_State*) {
    return 0;
}

void keepCompilerOff(lua_State* L) {
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    lua_getglobal(L, "jit");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, jitStaysOff);
        lua_setfield(L, -2, "on");
    }
    lua_pop(L, 1);
}

}  // namespace

void LUA_installLimits(lua_State* L, int timeLimitMs, int64_t memoryLimitBytes) {
    if (L == nullptr) return;
    Limits.L = L;
    Limits.timeLimitMs = timeLimitMs > 0 ? timeLimitMs : 0;
    Limits.memoryLimit = memoryLimitBytes > 0 ? memoryLimitBytes : 0;
    if (Limits.baseAlloc == nullptr) {
        Limits.baseAlloc = lua_getallocf(L, &Limits.baseUd);
        // What the state already holds, as its collector counts it.
        Limits.used = static_cast<int64_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0);
        lua_setallocf(L, limitedAlloc, Limits.baseUd);
    }
    keepCompilerOff(L);
    lua_sethook(L, limitHook, LUA_MASKCOUNT, kHookCount);
}

LuaTurn::LuaTurn() {
    // Counted in flight before it looks at the hold, so a shutdown either sees this turn running or
    // the turn sees the hold.
    if (TurnDepth++ == 0) TurnsInFlight.fetch_add(1);
    ok_ = !claimedElsewhere();
}

LuaTurn::~LuaTurn() {
    if (--TurnDepth == 0) TurnsInFlight.fetch_sub(1);
}

int LUA_pcallLimited(lua_State* L, int nargs, int nresults) {
    const bool limited = L == Limits.L && L != nullptr;
    if (!limited) return lua_pcall(L, nargs, nresults, 0);
    LuaTurn turn;
    if (!turn.ok()) {
        lua_pop(L, nargs + 1);
        lua_pushstring(L, LUA_TURN_REFUSED);
        return LUA_ERRRUN;
    }
    const bool outermost = Limits.depth == 0;
    if (outermost) {
        Limits.refused = false;
        Limits.overTime = false;
        Limits.deadlineUs = Limits.timeLimitMs > 0
                                ? PLATFORM_monotonicUs() + static_cast<int64_t>(Limits.timeLimitMs) * 1000
                                : 0;
    }
    ++Limits.depth;
    const int status = lua_pcall(L, nargs, nresults, 0);
    --Limits.depth;
    if (!outermost) return status;
    Limits.deadlineUs = 0;
    if (Limits.overTime) lua_sethook(L, limitHook, LUA_MASKCOUNT, kHookCount);
    if (status == LUA_ERRMEM && Limits.refused) {
        // What the call built is garbage now; give it back before the next call needs the room.
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_pushfstring(L, "not enough memory (script memory limit of %d MB reached)",
                        static_cast<int>(Limits.memoryLimit >> 20));
    }
    return status;
}

int64_t LUA_limitedStateBytes() {
    return Limits.used;
}

void NPC_Lua_ClaimForShutdown(int waitMs) {
    ClaimedBy.store(std::this_thread::get_id());
    // This thread's own turn, if the shutdown started inside one, is not waited for.
    const int own = TurnDepth > 0 ? 1 : 0;
    for (int waited = 0; waited < waitMs && TurnsInFlight.load() > own; waited += 10) PLATFORM_sleepMs(10);
}
