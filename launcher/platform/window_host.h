// The launcher's window kit on GTK 3 + WebKitGTK: one page window, the "this://app/" scheme, native calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct KitWindow;

// Window creation flags, as the launcher passes them.
enum : unsigned { KIT_WINDOW_MAIN = 0x80, KIT_WINDOW_ENABLE_DEBUG = 0x200 };

bool KIT_AppInit(int argc, char** argv);  // false without a display
int KIT_AppLoop();                        // runs until the main window has closed
void KIT_AppShutdown();                   // lets consoles of running children finish, then returns

// Debug mode: the inspector, and the page's console and the kit's diagnostics on standard output.
void KIT_InstallDebugOutput();
bool KIT_OpenArchive(const uint8_t* block, size_t size);
KitWindow* KIT_CreateWindow(unsigned flags);
void KIT_SetMediaType(KitWindow* w, const char* media);
void KIT_SetGlobalString(const char* name, const char* value);
void KIT_SetGlobalBool(const char* name, bool value);
void KIT_LoadUrl(KitWindow* w, const std::string& url);
// "shown": the window appears once its page has given its size (or could not be loaded).
void KIT_SetWindowState(KitWindow* w, const char* state);

// Prints one diagnostic line in debug mode: severity 0 info, 1 warning, 2 error; subsystem 0 DOM, 3 script.
void KIT_DebugLine(int severity, int subsystem, const std::string& text);
