#pragma once
// Limits on the script state: how long one call from the server may run, how much memory the state
// may hold, and the shutdown's hold on the state against a runaway call of another thread.

#include <cstdint>

#include <lua.hpp>

// Puts the limits on `L`: a call from the server ends with a script error once it has run
// `timeLimitMs` (0: no limit), and an allocation that would take the state past `memoryLimitBytes`
// while a call runs fails as "not enough memory" (0: no cap). The compiler is switched off for the
// state, since compiled loops never reach the hook that enforces the limits.
void LUA_installLimits(lua_State* L, int timeLimitMs, int64_t memoryLimitBytes);

// Texts of a call that a shutdown on another thread refused or stopped.
#define LUA_TURN_REFUSED "script call refused: the server is shutting down"
#define LUA_TURN_STOPPED "script call stopped: the server is shutting down"

// Held by server code around everything it does on the limited state. Not ok() when a shutdown on
// another thread holds the state: the caller then leaves the state alone and takes its default.
class LuaTurn {
  public:
    LuaTurn();
    ~LuaTurn();
    LuaTurn(const LuaTurn&) = delete;
    LuaTurn& operator=(const LuaTurn&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_ = true;
};

// LUA_pcallLimited (lua/npc_lua.h): the outermost call starts the clock, nested ones share its
// time; a call refused or stopped because a shutdown holds the state answers LUA_ERRRUN with its
// reason. The caller's own LuaTurn, taken before it touched the state, keeps that check free of races.

// Bytes the limited state holds as its allocator counts them (tests and diagnostics).
int64_t LUA_limitedStateBytes();
