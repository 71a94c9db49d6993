// The launcher's UI main routine: prepares the kit, opens the UI archive, creates the window and loads the
// page.
#include "launcher_main.h"

#include <unistd.h>

#include <climits>
#include <clocale>
#include <filesystem>
#include <vector>

#include "platform/kit_modules.h"
#include "platform/launcher_text.h"
#include "platform/window_host.h"

extern const uint8_t LAUNCHER_UiArchive[];
extern const size_t LAUNCHER_UiArchiveSize;

int LAUNCHER_Main(std::function<int()> run) {
    // The archive is a constant block of the program: it stays in place for as long as the kit reads it.
    const std::vector<std::wstring> args = LAUNCHER_argv();
    bool debug = LAUNCHER_HasArg(args, L"--debug");
    if (debug) KIT_InstallDebugOutput();
    LAUNCHER_InstallModuleHook();
    KIT_OpenArchive(LAUNCHER_UiArchive, LAUNCHER_UiArchiveSize);
    std::setlocale(LC_ALL, "zn_CN.GBK");  // the name is refused on most systems; nothing depends on it
    // Ctrl-C in a debug terminal ends the launcher as the system's default does; nothing to install.

    KitWindow* window = KIT_CreateWindow(KIT_WINDOW_MAIN | KIT_WINDOW_ENABLE_DEBUG);
    KIT_SetMediaType(window, "desktop,dravo");
    KIT_SetGlobalString("__VERSION", "1.0.0");
    KIT_SetGlobalBool("__DEBUG", debug);

    char cwd[PATH_MAX] = "";
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '\0';
    std::string address = LAUNCHER_PageAddress(args, cwd, [](const std::string& page) {
        std::error_code ec;
        return std::filesystem::exists(page, ec);
    });
    KIT_LoadUrl(window, address);
    KIT_SetWindowState(window, "shown");
    int result = run();
    run = nullptr;
    return result;
}
