// Stand-in game server for the launcher tests: prints its folder, waits for SIGINT, then shuts down "in
// order".
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

static volatile sig_atomic_t gStop = 0;
static void onInt(int) {
    gStop = 1;
}

int main() {
    char cwd[PATH_MAX] = "?";
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '?';
    std::printf("fake server up, pid %d, folder %s\n", static_cast<int>(getpid()), cwd);
    std::fflush(stdout);
    if (const char* log = std::getenv("FAKE_SERVER_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "start %d %s\n", static_cast<int>(getpid()), cwd);
            std::fclose(f);
        }
    }
    struct sigaction sa = {};
    sa.sa_handler = onInt;
    sigaction(SIGINT, &sa, nullptr);
    while (!gStop) pause();
    std::printf("orderly shutdown\n");
    std::fflush(stdout);
    usleep(1500 * 1000);  // the real server takes a while to save everything
    if (const char* log = std::getenv("FAKE_SERVER_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "orderly shutdown %d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    return 0;
}
