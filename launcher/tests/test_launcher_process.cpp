// Process services against a stand-in server: start on a pty in its folder, find, watch, stop by SIGINT.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell_process.h"

namespace fs = std::filesystem;

namespace {
// Runs the process services against a real child: SetUp copies the fake server into a folder of
// its own, start spawns it on a pty, and the tests read its terminal output to learn how far it
// has come before they signal it. The folder carries the process id, so a search by path meets
// only this run's server. Pids given out by start are kept in started_, and TearDown kills what is
// still live before it deletes the folder, also after a failed assertion.
class LauncherProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("launcher_proc_" + std::to_string(getpid()));
        // Clears what an earlier run with the same process id may have left; copy_file fails when
        // its target exists.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "srv");
        server_ = (dir_ / "srv" / "dravo").string();
        fs::copy_file(LAUNCHER_FAKE_SERVER, server_);
        fs::permissions(server_, fs::perms::owner_all);
    }
    void TearDown() override {
        // SIGKILL cannot be caught, so the blocking waitpid ends, and it reaps the child so that
        // no zombie stays behind.
        for (int pid : started_)
            if (SHELL_IsLive(pid)) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        fs::remove_all(dir_);
    }
    // Reads the terminal until want appears or two seconds pass.
    static bool readUntil(int fd, const std::string& want, std::string* seen) {
        // The limit is four seconds on the steady clock, which a change of the system time does
        // not move.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        while (seen->find(want) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{fd, POLLIN, 0};
            // A timeout or an interrupted poll goes back to the deadline check, so the limit is
            // noticed within about 100 ms even when the server is silent.
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = read(fd, buf, sizeof buf);
            // On Linux, reading a pty master fails once the other side is closed, so nothing more
            // can arrive and waiting on would be pointless.
            if (n <= 0) return seen->find(want) != std::string::npos;
            seen->append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    // Polls up to 100 times at 50 ms, so a server gets about five seconds to end.
    static bool waitDead(int pid) {
        for (int i = 0; i < 100; ++i) {
            if (!SHELL_IsLive(pid)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    int start(int* master) {
        int pid = SHELL_Spawn(server_, {}, true, master);
        // Only a real pid is recorded: 0 means the spawn failed, and kill with 0 would address the
        // test's own process group.
        if (pid > 0) started_.push_back(pid);
        return pid;
    }
    static std::string runShell(const std::string& cmd) {
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        char buf[256];
        while (p && fgets(buf, sizeof buf, p)) out += buf;
        if (p) pclose(p);
        return out;
    }
    fs::path dir_;
    std::string server_;
    std::vector<int> started_;
};
}  // namespace

TEST(LauncherProcessBasics, WorkingFolderAndLiveness) {
    EXPECT_EQ(SHELL_WorkingFolder("/opt/dravo/dravo"), "/opt/dravo");
    EXPECT_EQ(SHELL_WorkingFolder("dravo"), "");
    // The root keeps its slash, while a bare file name above yields an empty folder.
    EXPECT_EQ(SHELL_WorkingFolder("/dravo"), "/");
    EXPECT_EQ(SHELL_WorkingFolder("C:\\game\\q.exe"), "");  // backslashes are no separators here
    EXPECT_FALSE(SHELL_IsLive(0));
    EXPECT_FALSE(SHELL_IsLive(-1));
    EXPECT_TRUE(SHELL_IsLive(getpid()));
    // A failed start is reported as 0 to the caller, also when no place for the master descriptor
    // is given.
    EXPECT_EQ(SHELL_Spawn("/nonexistent/dravo", {}, true, nullptr), 0);
    EXPECT_EQ(SHELL_Spawn("", {}, false, nullptr), 0);
    EXPECT_TRUE(SHELL_FindPidsByPath("/nonexistent/dravo").empty());
}

TEST_F(LauncherProcessTest, StartsOnItsTerminalInItsFolderAndStopsInOrder) {
    int master = -1;
    int pid = start(&master);
    ASSERT_GT(pid, 0);
    ASSERT_GE(master, 0);
    std::string out;
    // Waiting for this line proves both the working folder and that the server is running before
    // it is searched for or signalled. The text stays in out, and later reads append to it.
    ASSERT_TRUE(readUntil(master, "folder " + (dir_ / "srv").string(), &out)) << out;
    EXPECT_TRUE(SHELL_IsLive(pid));
    EXPECT_EQ(getpgid(pid), pid);  // new session, leads its group
    EXPECT_EQ(getsid(pid), pid);
    auto pids = SHELL_FindPidsByPath(server_);
    // Comparing the whole vector also rules out a second match or a duplicate of the same pid.
    EXPECT_EQ(pids, std::vector<int>{pid});
    std::string upper = server_;
    upper[upper.size() - 1] = 'O';  // Linux paths are case-sensitive
    EXPECT_TRUE(SHELL_FindPidsByPath(upper).empty());

    // The --kill check refuses what is not the configured server, and signals nothing then.
    testing::internal::CaptureStderr();
    EXPECT_EQ(SHELL_SendCtrlCTo(pid, "/bin/sh"), 0);
    // Process 1 exists but does not run server_, so being live is not enough to be accepted.
    EXPECT_EQ(SHELL_SendCtrlCTo(1, server_), 0);
    EXPECT_EQ(SHELL_SendCtrlCTo(0, server_), 0);
    // For kill, a negative number names a process group, and the server leads one with its own
    // pid, so this value would reach it if passed on unchecked.
    EXPECT_EQ(SHELL_SendCtrlCTo(-pid, server_), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to attach to console. Error: "), std::string::npos) << err;
    // Gives a wrongly sent signal time to take effect; without the pause the liveness check could
    // pass too early.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(SHELL_IsLive(pid));

    EXPECT_EQ(SHELL_SendCtrlCTo(pid, server_), 1);
    EXPECT_TRUE(readUntil(master, "orderly shutdown", &out)) << out;
    // The server prints its line before it exits, so seeing the text does not yet mean that the
    // process is gone.
    EXPECT_TRUE(SHELL_IsLive(pid));  // still saving
    EXPECT_TRUE(waitDead(pid));
    EXPECT_FALSE(SHELL_IsLive(pid));  // reaped, and stays dead
    EXPECT_TRUE(SHELL_FindPidsByPath(server_).empty());
    close(master);
}

// Drives the built launcher through a shell, from the folder with config.json, because the server
// to accept is read from there.
TEST_F(LauncherProcessTest, KillModeOfTheLauncherBinary) {
    // The configured path is relative: srv/dravo from dir_ has to match the full path the server
    // was started with.
    std::ofstream(dir_ / "config.json") << "{\"vorn\": \"srv/dravo\"}";
    int master = -1;
    int pid = start(&master);
    ASSERT_GT(pid, 0);
    std::string out;
    ASSERT_TRUE(readUntil(master, "fake server up", &out));
    std::string cd = "cd '" + dir_.string() + "' && ";
    // Numbers that are not the server, and no number at all: the failure line, exit code 0, no signal.
    for (const std::string& arg : std::vector<std::string>{"abc", "1", "", "-5", std::to_string(getpid())}) {
        // The quotes keep the empty argument as an argument, and 2>&1 brings the failure line into
        // the captured text. The appended echo reports the launcher's exit code, which is 0 even
        // on refusal.
        std::string res = runShell(cd + "'" LAUNCHER_BINARY "' --kill '" + arg + "' 2>&1; echo rc=$?");
        EXPECT_NE(res.find("Failed to attach to console. Error: "), std::string::npos) << arg << ": " << res;
        EXPECT_NE(res.find("rc=0"), std::string::npos) << res;
    }
    EXPECT_NE(runShell(cd + "'" LAUNCHER_BINARY "' --kill 2>&1").find("Failed to attach"), std::string::npos);
    EXPECT_TRUE(SHELL_IsLive(pid));
    std::string res =
        runShell(cd + "'" LAUNCHER_BINARY "' --debug --kill " + std::to_string(pid) + " 7 2>&1; echo rc=$?");
    // An exact match shows that success prints nothing, and that --debug before and an extra 7
    // after the pid do no harm.
    EXPECT_EQ(res, "rc=0\n");
    EXPECT_TRUE(readUntil(master, "orderly shutdown", &out)) << out;
    EXPECT_TRUE(waitDead(pid));
    close(master);
}

TEST_F(LauncherProcessTest, ReadDirTreeListsFoldersFirst) {
    fs::create_directories(dir_ / "bin" / "MUB1");
    std::ofstream(dir_ / "bin" / "Graphic_1.bin") << "x";
    std::ofstream(dir_ / "bin" / "MUB1" / "Graphic_MUB1_2.bin") << "x";
    std::vector<ShellDirEntry> entries;
    ASSERT_TRUE(SHELL_ReadDirTree((dir_ / "bin").string(), entries));
    // The three are MUB1, Graphic_1.bin and the file inside MUB1; the starting folder itself is
    // not listed.
    ASSERT_EQ(entries.size(), 3u);
    size_t folderAt = 99, innerAt = 99;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].path == (dir_ / "bin" / "MUB1").string()) {
            folderAt = i;
            EXPECT_TRUE(entries[i].isDir);
        }
        if (entries[i].path == (dir_ / "bin" / "MUB1" / "Graphic_MUB1_2.bin").string()) {
            innerAt = i;
            EXPECT_FALSE(entries[i].isDir);
        }
    }
    // Only a folder coming before its own content is required; the place of Graphic_1.bin is left
    // open.
    EXPECT_LT(folderAt, innerAt);
    std::vector<ShellDirEntry> none;
    EXPECT_TRUE(SHELL_ReadDirTree((dir_ / "srv").string(), none));
    // The single entry is the server copy made by SetUp.
    EXPECT_EQ(none.size(), 1u);
    EXPECT_FALSE(SHELL_ReadDirTree((dir_ / "missing").string(), none));
}
