#pragma once
// Helpers for tests: temporary folders, a copy of the sample installation, running the server binary.

#include <string>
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

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Copies the bundled sample installation into dir.
void copySample(const std::string& dir);

struct RunResult {
    int exitCode = -1;   // exit status, or 128 + signal
    std::string out;     // standard output and standard error, interleaved
};
// Runs the server binary in `cwd` with `args`, feeding nothing on standard input, and waits at most
// timeoutSec seconds (then kills it and reports exit code -1).
RunResult runServer(const std::string& cwd, const std::vector<std::string>& args, int timeoutSec = 60,
                    const std::vector<std::string>& extraEnv = {});

}  // namespace testenv
