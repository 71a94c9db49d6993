// Entry of every launcher process: records the arguments, serves --kill, or runs the window between kit start
// and stop.
#include <cstdlib>

#include "launcher_main.h"
#include "platform/launcher_text.h"
#include "platform/shell_process.h"
#include "platform/window_host.h"

int main(int argc, char** argv) {
    auto& args = LAUNCHER_argv();
    for (int i = 0; i < argc; ++i) args.push_back(LAUNCHER_Widen(argv[i]));
    for (int k = 0; k < argc; ++k) {
        if (args[k] == L"--kill") {
            // The argument after --kill, or none when it is the last one.
            const wchar_t* text = k + 1 < argc ? args[k + 1].c_str() : nullptr;
            SHELL_SendCtrlC(LAUNCHER_WideToInt(text, 0));
            std::exit(0);
        }
    }
    // Without a display there is no window to run: the launcher ends at once.
    if (!KIT_AppInit(argc, argv)) return 0;
    LAUNCHER_Main([] { return KIT_AppLoop(); });
    KIT_AppShutdown();
    return 0;
}
