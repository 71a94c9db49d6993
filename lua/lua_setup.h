#pragma once
// The Setup script module's settings as the rest of the server reads them.

#include <cstdint>
#include <unordered_map>

// Job number -> highest fame a character of that job may reach, as scripts set it.
extern std::unordered_map<int32_t, int32_t> JobFameLimitMap;

// The fame limit of a job: the script's setting, else the default of its number range.
int32_t SETUP_getJobFameLimit(int32_t job);
