#pragma once
// Helpers for tests: temporary folders, a copy of the sample installation, running the server binary.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testenv {

// A fresh temporary directory, removed when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Working directory moved into a fresh temporary folder while the object lives (a failed move, either
// way, is a test failure).
class InTempDir {
  public:
    InTempDir();
    ~InTempDir();
    InTempDir(const InTempDir&) = delete;
    InTempDir& operator=(const InTempDir&) = delete;
    const std::string& path() const { return tmp_.path(); }

  private:
    TempDir tmp_;
    std::string old_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Copies the bundled sample installation into dir.
void copySample(const std::string& dir);

struct RunResult {
    int exitCode = -1;  // exit status, or 128 + signal
    std::string out;    // standard output and standard error, interleaved
};
// Runs the server binary in `cwd` with `args`, feeding nothing on standard input, and waits at most
// timeoutSec seconds (then kills it and reports exit code -1).
class ServerProcess;
RunResult runServer(const std::string& cwd, const std::vector<std::string>& args, int timeoutSec = 60,
                    const std::vector<std::string>& extraEnv = {});

}  // namespace testenv

namespace testenv {

// A copy of the sample installation in a temporary folder, listening on a free port.
class SampleInstall {
  public:
    SampleInstall();
    const std::string& dir() const { return tmp_.path(); }
    std::string file(const std::string& name) const { return tmp_.file(name); }
    int port() const { return port_; }
    // The port of the scripts' HTTP server (HttpPort of lua/services_conf.lua).
    int httpPort() const { return httpPort_; }
    // Replaces (or appends) `key=value` in a key=value configuration file of the copy.
    void setKey(const std::string& file, const std::string& key, const std::string& value);

  private:
    void quietShips();

    TempDir tmp_;
    int port_ = 0;
    int httpPort_ = 0;
};

// A free TCP port on 127.0.0.1 at the moment of asking.
int freePort();

// The server binary running in the background. A thread of its own reads the output as it comes, as
// an operator's console does: a server whose pipe filled while a test waited on a client would block
// on its next console line and stop its world.
class ServerProcess {
  public:
    // openFileLimit above 0 sets the child's soft and hard limit on open descriptors before it runs
    // the server (as "ulimit -n" would).
    ServerProcess(const std::string& cwd, const std::vector<std::string>& args = {},
                  const std::vector<std::string>& extraEnv = {}, long openFileLimit = 0);
    ~ServerProcess();  // kills the process if it still runs
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    // Waits until the output contains `text` (true) or the process ended / the time ran out (false).
    bool waitFor(const std::string& text, int timeoutSec);
    void signal(int sig);
    // Waits for the end; the exit code (128 + signal when killed), or -1 on time-out.
    int wait(int timeoutSec);
    int pid() const { return pid_; }
    std::string output();

  private:
    void readOutput(int fd);  // the reader thread: until the pipe's end or the stop
    int pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
    std::mutex mutex_;
    std::condition_variable grew_;
    std::string out_;    // guarded by mutex_
    bool eof_ = false;   // guarded by mutex_
    bool stop_ = false;  // guarded by mutex_
    std::thread reader_;
};

// Runs the account tool on the installation in `dir` with `input` on standard input: exit code and output.
std::pair<int, std::string> runAccountTool(const std::string& dir, const std::vector<std::string>& args,
                                           const std::string& input = "");

// Counts the non-overlapping occurrences of `needle`.
int countOf(const std::string& hay, const std::string& needle);

// UTF-8 text in the server's character set (GBK), as catalogue texts reach a client.
std::string gbk(const std::string& utf8);

}  // namespace testenv
