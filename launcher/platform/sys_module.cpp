// The native half of the kit's "@sys" module: current folder, canonical paths, reading and writing files.
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "kit_modules.h"
#include "shell_process.h"

namespace {
// Answers the page's calls for the current folder, canonical paths and file contents. A whole file
// is read in one call, while writing goes through a handle: sysOpen enters a descriptor in
// gOpenFiles, sysWrite looks it up and sysClose removes it. Defining the module again closes
// whatever is still in that table. This limit is 64 MiB.
constexpr std::streamsize kMaxRead = 64 << 20;  // the page reads small settings files

std::map<int, int> gOpenFiles;  // handle -> descriptor, for the page's open files
// Not reset when the module is defined again, so a handle kept from an earlier page does not match
// a newly opened file.
int gNextHandle = 1;

void sysCwd(KitCall& call) {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return KIT_ReplyError(call, std::strerror(errno));
    KIT_ReplyJson(call, KIT_JsonString(buf));
}

void sysRealpath(KitCall& call) {
    std::string path = KIT_ArgString(call, 0);
    std::string real = SHELL_RealPath(path);
    if (real.empty()) return KIT_ReplyError(call, "realpath: " + path + ": " + std::strerror(errno));
    KIT_ReplyJson(call, KIT_JsonString(real));
}

void sysReadFile(KitCall& call) {
    std::string path = KIT_ArgString(call, 0);
    std::ifstream in(path, std::ios::binary);
    if (!in) return KIT_ReplyError(call, "readFile: " + path + ": " + std::strerror(errno));
    std::string data;
    // One byte more than the limit is requested, so a file of exactly 67108864 bytes passes and a
    // longer one shows itself by its count.
    data.resize(static_cast<size_t>(kMaxRead) + 1);
    in.read(data.data(), kMaxRead + 1);
    // Reaching the end early sets the fail bit on a normal short file, so bad() is tested instead.
    if (in.bad() || in.gcount() > kMaxRead)
        return KIT_ReplyError(call, "readFile: " + path + ": cannot be read");
    data.resize(static_cast<size_t>(in.gcount()));
    // Base64 carries arbitrary bytes through a JSON string. GLib allocates the text, hence g_free.
    gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
    KIT_ReplyJson(call, KIT_JsonString(b64));
    g_free(b64);
}

void sysOpen(KitCall& call) {
    std::string path = KIT_ArgString(call, 0);
    std::string mode = KIT_ArgString(call, 1);
    int flags = O_RDONLY;
    // 'w' empties the file and wins over 'a'; a mode with neither opens for reading.
    if (mode.find('w') != std::string::npos)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (mode.find('a') != std::string::npos)
        flags = O_WRONLY | O_CREAT | O_APPEND;
    int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return KIT_ReplyError(call, "open: " + path + ": " + std::strerror(errno));
    int handle = gNextHandle++;
    gOpenFiles[handle] = fd;
    KIT_ReplyJson(call, std::to_string(handle));
}

void sysWrite(KitCall& call) {
    auto it = gOpenFiles.find(KIT_ArgInt(call, 0));
    if (it == gOpenFiles.end()) return KIT_ReplyError(call, "write: file is not open");
    std::string data = KIT_ArgBytes(call, 1);
    size_t done = 0;
    // write may accept fewer bytes than offered or be interrupted, so the rest is offered again.
    // Empty data replies 0 without a write.
    while (done < data.size()) {
        ssize_t n = write(it->second, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return KIT_ReplyError(call, std::string("write: ") + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
    KIT_ReplyJson(call, std::to_string(done));
}

void sysClose(KitCall& call) {
    auto it = gOpenFiles.find(KIT_ArgInt(call, 0));
    if (it == gOpenFiles.end()) return KIT_ReplyJson(call, "false");
    int rc = close(it->second);
    // Linux releases the descriptor even when close reports an error, so the handle goes in both
    // cases and is not closed twice.
    gOpenFiles.erase(it);
    if (rc != 0) return KIT_ReplyError(call, std::string("close: ") + std::strerror(errno));
    KIT_ReplyJson(call, "true");
}
}  // namespace

void KIT_DefineSysModule(ScriptContext& ctx) {
    // Files a previous page left open are closed with it.
    for (auto& [handle, fd] : gOpenFiles) close(fd);
    gOpenFiles.clear();
    KIT_DefineModule(ctx, "@sys",
                     {{"cwd", 0, sysCwd},
                      {"realpath", 1, sysRealpath},
                      {"readFile", 1, sysReadFile},
                      {"open", 2, sysOpen},
                      {"write", 2, sysWrite},
                      {"close", 1, sysClose}},
                     false);
}
