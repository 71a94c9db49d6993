// The project's test client (see dravo_client.h). POSIX sockets and LZ4's own decoder.
#include "dravo_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <lz4.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dravo_client {

namespace {
// Speaks the line protocol from the client's side: it codes numbers and text, unpacks compressed
// frames and runs a non-blocking socket with timeouts. Received bytes go from pump through
// FrameDecoder::feed into one plain buffer, which two positions walk independently: scanLines
// looks for the login and logout answers, and readLine hands lines to the caller. The timing
// report has no thread or timer of its own; it is sent only while the caller is inside pump,
// readLine or waitClosed, or calls sendDueReport itself.
constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Encoder and decoder must hold the same dictionary bytes, because LZ4 matches are distances back
// into them.
constexpr size_t kDictKeep = 65536;  // LZ4 uses at most the last 64 KB of a dictionary
constexpr int kChunkOut = 16384;

// The inverse of kDigits, so both must keep the order digits, small letters, capitals: 'a' is 10,
// 'A' is 36, 'Z' is 61. Any other byte gives -1.
int digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 36;
    return -1;
}

// The steady clock does not jump when the system time is set, so deadlines built on it hold.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

// Base 62 with the highest digit first: 125 is 2 * 62 + 1 and becomes "21", -62 becomes "-10".
// Widening to 64 bits before negating keeps the smallest int32 from overflowing, and the do loop
// gives "0" for zero.
std::string encodeInt(int32_t value) {
    uint64_t mag =
        value < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
    std::string r;
    do {
        r.insert(r.begin(), kDigits[mag % 62]);
        mag /= 62;
    } while (mag);
    if (value < 0) r.insert(r.begin(), '-');
    return r;
}

// An empty field or one with a foreign byte gives 0, so a caller cannot tell it from a real zero.
// The sum is unsigned, so a value that is too large wraps modulo 2^32 without undefined behaviour.
int32_t decodeInt(std::string_view f) {
    if (f.empty()) return 0;
    bool neg = f[0] == '-';
    if (neg) f.remove_prefix(1);
    uint32_t v = 0;
    for (char c : f) {
        int d = digit(static_cast<unsigned char>(c));
        if (d < 0) return 0;
        v = v * 62u + static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(neg ? 0u - v : v);
}

std::string escape(std::string_view t) {
    std::string r;
    r.reserve(t.size() + 8);
    for (size_t i = 0; i < t.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        // A byte from 0x80 up starts a two-byte character whose second byte may equal a backslash.
        // The pair is copied whole so that byte is not escaped; a lone first byte at the end is
        // dropped.
        if (c >= 0x80) {
            if (i + 1 >= t.size()) break;
            r += t[i];
            r += t[++i];
        } else if (c == '\\') {
            r += "\\\\";
        } else if (c == ' ') {
            r += "\\S";
        } else if (c == '\n') {
            r += "\\n";
        } else if (c == '\r') {
            r += "\\r";
        } else {
            r += t[i];
        }
    }
    return r;
}

std::string unescape(std::string_view f) {
    std::string r;
    for (size_t i = 0; i < f.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(f[i]);
        if (c >= 0x80) {
            if (i + 1 >= f.size()) break;
            r += f[i];
            r += f[++i];
        } else if (c == '\\') {
            if (i + 1 >= f.size()) {
                r += '\\';
                break;
            }
            char n = f[++i];
            // Besides S, n and r, whatever follows the backslash is consumed and the pair becomes
            // one backslash.
            r += n == 'S' ? ' ' : n == 'n' ? '\n' : n == 'r' ? '\r' : '\\';
        } else {
            r += f[i];
        }
    }
    return r;
}

std::vector<std::string> splitFields(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // Two blanks in a row give an empty field in between, so later fields keep their index: "a  b"
    // yields "a", "" and "b".
    std::vector<std::string> out;
    if (line.empty()) return out;
    size_t start = 0;
    for (;;) {
        size_t b = line.find(' ', start);
        if (b == std::string_view::npos) {
            if (start < line.size()) out.emplace_back(line.substr(start));
            break;
        }
        out.emplace_back(line.substr(start, b - start));
        start = b + 1;
    }
    return out;
}

std::string readDictionaryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string d = ss.str();
    // Together with the constructor's cut this selects a window: of a 70000-byte file the first
    // 66560 bytes are read, and the last 65536 of those, from offset 1024, are used. An unreadable
    // file gives an empty dictionary.
    if (d.size() > 66560) d.resize(66560);
    return d;
}

FrameDecoder::FrameDecoder(std::string dictionary) : dict_(std::move(dictionary)) {
    if (dict_.size() > kDictKeep) dict_ = dict_.substr(dict_.size() - kDictKeep);
    if (dict_.size() < 8) dict_.clear();  // the encoder loads no dictionary this short
}

std::string FrameDecoder::decodeFrame(std::string_view frame, const std::string& dictionary, int* chunks) {
    if (frame.size() < 4) throw std::runtime_error("frame shorter than its header");
    const auto* p = reinterpret_cast<const unsigned char*>(frame.data());
    uint32_t header = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    if ((header & 0xFF000000u) != 0xEF000000u) throw std::runtime_error("not a frame");
    size_t total = header & 0x00FFFFFFu;
    if (total != frame.size()) throw std::runtime_error("frame length mismatch");
    // LZ4 keeps a pointer to the dictionary, so this copy has to live until the last chunk is
    // decoded.
    std::string d = dictionary;
    if (d.size() > kDictKeep) d = d.substr(d.size() - kDictKeep);
    if (d.size() < 8) d.clear();
    LZ4_streamDecode_t sd;
    LZ4_setStreamDecode(&sd, d.data(), static_cast<int>(d.size()));
    std::string out;
    out.reserve(total * 4);
    // Decoded chunks are kept contiguous so each may refer to the ones before it.
    std::string buf(((total / 2) + 1) * kChunkOut, '\0');
    size_t outPos = 0, pos = 4;
    int n = 0;
    while (pos < total) {
        if (pos + 2 > total) throw std::runtime_error("truncated chunk length");
        size_t len = (size_t{p[pos]} << 8) | p[pos + 1];
        pos += 2;
        if (len == 0 || pos + len > total) throw std::runtime_error("bad chunk length");
        // The buffer has its full size from the start because LZ4 also keeps pointers into it, and
        // growing it would move the earlier chunks. A 100-byte frame gets room for 51 chunks of
        // 16384 bytes.
        if (buf.size() < outPos + kChunkOut) throw std::runtime_error("too many chunks");
        int r = LZ4_decompress_safe_continue(&sd, frame.data() + pos, buf.data() + outPos,
                                             static_cast<int>(len), kChunkOut);
        if (r < 0) throw std::runtime_error("LZ4 block does not decode");
        outPos += static_cast<size_t>(r);
        pos += len;
        ++n;
    }
    if (chunks) *chunks = n;
    return buf.substr(0, outPos);
}

// Bytes may be split anywhere: a partial header or frame waits in pending_ for the next call,
// while a plain line is passed on piece by piece.
std::string FrameDecoder::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::string out;
    size_t pos = 0;
    while (pos < pending_.size()) {
        if (inPlainLine_) {
            size_t lf = pending_.find('\n', pos);
            if (lf == std::string::npos) {
                out.append(pending_, pos, std::string::npos);
                pos = pending_.size();
                break;
            }
            out.append(pending_, pos, lf + 1 - pos);
            pos = lf + 1;
            inPlainLine_ = false;
            continue;
        }
        // 0xEF counts as a frame only at the start of a line or right after a frame; inside a
        // plain line it may be part of a character, and inPlainLine_ remembers that between calls.
        if (static_cast<unsigned char>(pending_[pos]) == 0xEF) {
            if (pending_.size() - pos < 4) break;
            const auto* p = reinterpret_cast<const unsigned char*>(pending_.data() + pos);
            size_t total = ((size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3]);
            if (total < 4) throw std::runtime_error("bad frame header");
            if (pending_.size() - pos < total) break;
            int c = 0;
            out += decodeFrame(std::string_view(pending_).substr(pos, total), dict_, &c);
            ++frames_;
            chunks_ += c;
            pos += total;
            continue;
        }
        inPlainLine_ = true;
    }
    pending_.erase(0, pos);
    return out;
}

Client::~Client() {
    close();
}

Client::Client(Client&& o) noexcept {
    *this = std::move(o);
}

Client& Client::operator=(Client&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        // The source gives up the descriptor, or its destructor would close the socket now owned
        // here.
        o.fd_ = -1;
        closed_ = o.closed_;
        recordRaw_ = o.recordRaw_;
        recvBuffer_ = o.recvBuffer_;
        raw_ = std::move(o.raw_);
        plain_ = std::move(o.plain_);
        plainPos_ = o.plainPos_;
        scanPos_ = o.scanPos_;
        decoder_ = std::move(o.decoder_);
        reportOn_ = o.reportOn_;
        reportMs_ = o.reportMs_;
        inWorld_ = o.inWorld_;
        nextReportMs_ = o.nextReportMs_;
        reportsSent_ = o.reportsSent_;
    }
    return *this;
}

bool Client::connect(const std::string& host, uint16_t port, bool preamble, int timeoutMs) {
    close();
    closed_ = false;
    inWorld_ = false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    sockaddr_in a = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
    freeaddrinfo(res);
    a.sin_port = htons(port);
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set before connecting, because TCP settles its window scale during the handshake.
    if (recvBuffer_ > 0) setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &recvBuffer_, sizeof recvBuffer_);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // A non-blocking connect normally reports EINPROGRESS. The socket turns writable on
        // success and on failure alike, so SO_ERROR has to be read for the outcome.
        if (errno != EINPROGRESS) return close(), false;
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return close(), false;
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) return close(), false;
    }
    if (preamble && !sendRaw("ZBQR \n")) return false;
    return true;
}

// The kernel may take only part of the bytes, so the loop goes on from off. The 5 seconds apply to
// each wait, not to the whole call, and after false the peer may already have part of the line.
bool Client::sendRaw(std::string_view bytes) {
    size_t off = 0;
    while (off < bytes.size()) {
        if (fd_ < 0) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, where SIGPIPE
        // would end the process.
        ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Passing the timeout without data still returns true; false means there is no usable connection.
// Once data arrives, it reads until the socket is empty.
bool Client::pump(int timeoutMs) {
    if (fd_ < 0 || closed_) return false;
    sendDueReport();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        sendDueReport();
        return true;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            std::string_view v(buf, static_cast<size_t>(n));
            if (recordRaw_) raw_.append(v);
            plain_ += decoder_.feed(v);
            continue;
        }
        // Runs before the result is judged, so answers that came just ahead of a close are
        // noticed, and a login answer triggers its first report within the same call.
        scanLines();
        if (n == 0) {
            closed_ = true;
            return false;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            sendDueReport();
            return true;
        }
        closed_ = true;
        return false;
    }
}

std::optional<std::string> Client::readLine(int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        size_t lf = plain_.find('\n', plainPos_);
        if (lf != std::string::npos) {
            std::string line = plain_.substr(plainPos_, lf + 1 - plainPos_);
            plainPos_ = lf + 1;
            // Taken lines are erased only once they exceed 64 KB and half the buffer, which avoids
            // moving text on each call. scanPos_ must have passed them too, or the unsigned
            // subtraction would wrap.
            if (plainPos_ > 65536 && plainPos_ * 2 > plain_.size() && scanPos_ >= plainPos_) {
                plain_.erase(0, plainPos_);
                scanPos_ -= plainPos_;
                plainPos_ = 0;
            }
            return line;
        }
        int64_t left = end - nowMs();
        if (left <= 0 || closed_) return std::nullopt;
        // Short waits of at most 50 ms let pump check the report often. If the peer closes during
        // one, complete lines already buffered are still returned; an unfinished last line is not.
        if (!pump(static_cast<int>(left > 50 ? 50 : left)) && closed_) {
            size_t lf2 = plain_.find('\n', plainPos_);
            if (lf2 == std::string::npos) return std::nullopt;
        }
    }
}

// Lines received meanwhile stay in the buffer for readLine.
bool Client::waitClosed(int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    while (!closed_) {
        int64_t left = end - nowMs();
        if (left <= 0) return false;
        pump(static_cast<int>(left > 50 ? 50 : left));
    }
    return true;
}

void Client::scanLines() {
    static constexpr std::string_view kEntered = "hPUd successful ";
    static constexpr std::string_view kLeft = "HMNy successful ";
    for (;;) {
        // A line without its line feed is left for the next call, so an answer split over two
        // receives is still recognized.
        const size_t lf = plain_.find('\n', scanPos_);
        if (lf == std::string::npos) return;
        const std::string_view line(plain_.data() + scanPos_, lf - scanPos_);
        if (line.substr(0, kEntered.size()) == kEntered) {
            inWorld_ = true;
            nextReportMs_ = nowMs();
        } else if (line.substr(0, kLeft.size()) == kLeft) {
            inWorld_ = false;
        }
        scanPos_ = lf + 1;
    }
}

int Client::msUntilReport() const {
    if (!reportOn_ || !inWorld_ || fd_ < 0 || closed_) return -1;
    const int64_t left = nextReportMs_ - nowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

void Client::sendDueReport() {
    if (msUntilReport() != 0) return;
    // Counted from now, not from the missed time, so a long pause causes one report and no burst.
    // It is set before sending, so a failed send waits a full period too.
    nextReportMs_ = nowMs() + (reportMs_ > 0 ? reportMs_ : 1000);
    if (sendRaw("DE \n")) ++reportsSent_;
}

// Ends only the sending side: the peer sees the end of input, while its remaining output can still
// be received.
void Client::shutdownSend() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// Resetting fd_ makes a second call harmless. closed_ is left alone, since it records what the
// peer did.
void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace dravo_client
