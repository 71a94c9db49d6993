#pragma once
// The project's test client: connects to the server, optionally announces compressed output,
// decodes framed output with the dictionary, splits lines into fields, and encodes and decodes
// the protocol's values. It shares no code with the server, so it checks the server's codec.
// Like a real client it sends its timing report while a character is in the world.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravo_client {

// Values of the line protocol.
std::string encodeInt(int32_t value);
int32_t decodeInt(std::string_view field);
std::string escape(std::string_view text);
std::string unescape(std::string_view field);
// Splits one line (line feed and carriage return dropped) at blanks; a final blank opens no field.
std::vector<std::string> splitFields(std::string_view line);

// Builds a protocol line: name, each field followed by one blank, a line feed.
class Line {
  public:
    explicit Line(std::string_view name) : text_(name) { text_ += ' '; }
    Line& i(int32_t v) {
        text_ += encodeInt(v);
        text_ += ' ';
        return *this;
    }
    Line& s(std::string_view v) {
        text_ += escape(v);
        text_ += ' ';
        return *this;
    }
    std::string str() const { return text_ + "\n"; }

  private:
    std::string text_;
};

// Decodes the server's output stream: frames (header 0xEF000000 | length, then chunks of a 16-bit
// length and an LZ4 block, decoded as one stream that starts with the dictionary) and plain lines.
class FrameDecoder {
  public:
    explicit FrameDecoder(std::string dictionary = {});
    // Feeds received bytes; returns the plain bytes they complete. Throws std::runtime_error on a
    // frame that does not decode.
    std::string feed(std::string_view bytes);
    int framesDecoded() const { return frames_; }
    int chunksDecoded() const { return chunks_; }
    // Decodes exactly one frame; throws when it is malformed.
    static std::string decodeFrame(std::string_view frame, const std::string& dictionary,
                                   int* chunks = nullptr);

  private:
    std::string dict_;
    std::string pending_;
    bool inPlainLine_ = false;
    int frames_ = 0;
    int chunks_ = 0;
};

std::string readDictionaryFile(const std::string& path);

// Text between a terminal's character set and the server's (GBK), through iconv. Bytes that do not
// convert become '?', so a line is never lost.
std::string convertText(std::string_view text, const char* from, const char* to);
// The character set of the current locale (after setlocale(LC_CTYPE, "")); the plain C locale
// counts as UTF-8, as on the server's console.
std::string terminalCodeset();
class TextConverter {
  public:
    explicit TextConverter(std::string terminal = terminalCodeset());
    std::string toServer(std::string_view typed) const;
    std::string fromServer(std::string_view received) const;
    const std::string& terminal() const { return terminal_; }

  private:
    std::string terminal_;
    bool same_ = false;
};

class Client {
  public:
    Client() = default;
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    Client(Client&& o) noexcept;
    Client& operator=(Client&& o) noexcept;

    // Connects (blocking, with a timeout); sends the preamble "ZBQR \n" first when asked.
    bool connect(const std::string& host, uint16_t port, bool preamble = false, int timeoutMs = 5000);
    void setDictionary(std::string dictionary) { decoder_ = FrameDecoder(std::move(dictionary)); }
    // Receive buffer of the next connect (0: the system default). Set before connecting, a small
    // one keeps the peer's window small: a client that reads nothing then backs up the server.
    void setReceiveBuffer(int bytes) { recvBuffer_ = bytes; }
    bool isOpen() const { return fd_ >= 0; }
    int socket() const { return fd_; }
    // Sends all bytes (blocking); false when the connection failed.
    bool sendRaw(std::string_view bytes);
    bool sendLine(const Line& line) { return sendRaw(line.str()); }
    // Receives what is there within timeoutMs into the plain buffer; false when the peer closed.
    bool pump(int timeoutMs);
    // The next complete line of plain output (with its line feed), waiting at most timeoutMs.
    std::optional<std::string> readLine(int timeoutMs = 2000);
    // Reads until the server closes the connection or timeoutMs passes; true when it closed.
    bool waitClosed(int timeoutMs = 2000);
    // Raw bytes as received (before decoding), kept when recordRaw is on.
    void recordRaw(bool on) { recordRaw_ = on; }
    const std::string& raw() const { return raw_; }
    // Plain output not yet taken by readLine.
    std::string plain() const { return plain_.substr(plainPos_); }
    size_t plainSize() const { return plain_.size() - plainPos_; }
    void clearPlain() {
        plain_.clear();
        plainPos_ = 0;
        scanPos_ = 0;
    }
    const FrameDecoder& decoder() const { return decoder_; }

    // The timing report: once the server answers a character login ("hPUd successful") the client
    // sends "DE" at once and then every `seconds` (a real client's period, 60 by default as the sample's
    // `fctime`) from its pump and readLine calls, until the logout answer ("HMNy successful"). A test that
    // wants a quiet client turns it off.
    void setTimingReport(bool on, int seconds = kTimingReportSeconds) {
        reportOn_ = on;
        reportMs_ = static_cast<int64_t>(seconds) * 1000;
    }
    bool inWorld() const { return inWorld_; }
    int reportsSent() const { return reportsSent_; }
    // Milliseconds until the next report is due (0 when due now), -1 when none is due.
    int msUntilReport() const;
    // Sends the report when it is due; pump calls it.
    void sendDueReport();
    static constexpr int kTimingReportSeconds = 60;
    void shutdownSend();
    void close();
    bool peerClosed() const { return closed_; }

  private:
    void scanLines();  // notes the character login and logout answers in new plain lines
    int fd_ = -1;
    bool closed_ = false;
    bool recordRaw_ = false;
    int recvBuffer_ = 0;
    std::string raw_;
    std::string plain_;
    size_t plainPos_ = 0;  // lines before it were taken; compacted now and then
    size_t scanPos_ = 0;   // lines before it were looked at by scanLines
    FrameDecoder decoder_;
    bool reportOn_ = true;
    int64_t reportMs_ = int64_t{kTimingReportSeconds} * 1000;
    bool inWorld_ = false;
    int64_t nextReportMs_ = 0;
    int reportsSent_ = 0;
};

}  // namespace dravo_client
