// Command-line text of the launcher: the process argument list, wide/narrow conversion and number reading.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The launcher's command-line arguments as wide strings, argv[0] first; filled once by main().
std::vector<std::wstring>& LAUNCHER_argv();

// A narrow (UTF-8, the system's multibyte text here) copy of a wide text; short copies stay inline.
struct NarrowText {
    char inlineBuf[16];
    char* ptr = nullptr;
    uint32_t len = 0;
    explicit NarrowText(const wchar_t* text);
    ~NarrowText();
    NarrowText(const NarrowText&) = delete;
    NarrowText& operator=(const NarrowText&) = delete;
};

// Reads a decimal integer like strtol with base 10, clamped to the 32-bit range; def when no digit.
int32_t LAUNCHER_TextToInt(const char* text, int32_t def);
// The same for a wide text (the process id after --kill).
int32_t LAUNCHER_WideToInt(const wchar_t* text, int32_t def);

std::wstring LAUNCHER_Widen(std::string_view utf8);
std::string LAUNCHER_Narrow(std::wstring_view wide);

// True when an argument equals name exactly (same case, whole argument).
bool LAUNCHER_HasArg(const std::vector<std::wstring>& args, const wchar_t* name);

// The start page: "this://app/index.htm", or in debug mode a file address built from --ui or the
// current folder. exists() tells whether a candidate page is there (errors count as absent).
std::string LAUNCHER_PageAddress(const std::vector<std::wstring>& args, const std::string& cwd,
                                 const std::function<bool(const std::string&)>& exists);
