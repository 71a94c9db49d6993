#pragma once
// A fake companion server for end-to-end tests: it listens on a free port, takes the game server's
// link and reads its lines and writes lines to it.

#include <chrono>
#include <string>

#include "platform/socket.h"

namespace e2e {

class FakeCompanion {
  public:
    FakeCompanion() {
        listen_ = PLATFORM_tcpSocket();
        ok_ = listen_ >= 0 && PLATFORM_bindListen(listen_, 0, 5, "127.0.0.1");
        port_ = ok_ ? PLATFORM_localPort(listen_) : 0;
    }
    ~FakeCompanion() {
        drop();
        PLATFORM_closeSocket(listen_);
    }
    bool ok() const { return ok_; }
    int port() const { return port_; }
    bool accept(int timeoutMs) {
        drop();
        if (!PLATFORM_waitReadable(listen_, timeoutMs)) return false;
        link_ = PLATFORM_accept(listen_, nullptr);
        return link_ >= 0;
    }
    // The next whole line from the server ("" when none came in time).
    std::string line(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (buffer_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            if (!PLATFORM_waitReadable(link_, 50)) continue;
            char buf[4096];
            long n = PLATFORM_recv(link_, buf, sizeof buf);
            if (n <= 0) break;
            buffer_.append(buf, static_cast<size_t>(n));
        }
        const size_t nl = buffer_.find('\n');
        if (nl == std::string::npos) return {};
        std::string got = buffer_.substr(0, nl + 1);
        buffer_.erase(0, nl + 1);
        return got;
    }
    // The next line that starts with `prefix`, passing over others.
    std::string lineStarting(const std::string& prefix, int timeoutMs) {
        for (int i = 0; i < 50; ++i) {
            std::string got = line(timeoutMs);
            if (got.empty() || got.rfind(prefix, 0) == 0) return got;
        }
        return {};
    }
    void send(const std::string& text) { PLATFORM_send(link_, text.data(), text.size()); }
    void drop() {
        if (link_ >= 0) PLATFORM_closeSocket(link_);
        link_ = PLATFORM_INVALID_SOCKET;
        buffer_.clear();
    }

  private:
    PlatformSocket listen_ = PLATFORM_INVALID_SOCKET;
    PlatformSocket link_ = PLATFORM_INVALID_SOCKET;
    std::string buffer_;
    bool ok_ = false;
    int port_ = 0;
};

}  // namespace e2e
