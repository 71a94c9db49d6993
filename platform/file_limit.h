#pragma once
// The process's limit on open descriptors: reading it and raising the soft limit towards the hard one.

// The soft and hard limits on open descriptors; -1 stands for no limit (or one that cannot be read).
struct PlatformFileLimit {
    long long soft;
    long long hard;
};

// The limits in force now.
PlatformFileLimit PLATFORM_openFileLimit();
// Raises the soft limit to `wanted`, or to the hard limit when that is lower; never lowers it.
// Returns the limits in force afterwards.
PlatformFileLimit PLATFORM_raiseOpenFileLimit(long long wanted);
