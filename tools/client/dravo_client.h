#pragma once
// The project's test client: connects to the server, optionally announces compressed output,
// decodes framed output with the dictionary, splits lines into fields, and encodes and decodes
// the protocol's values. It shares no code with the server, so it checks the server's codec.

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
    }
    const FrameDecoder& decoder() const { return decoder_; }
    void shutdownSend();
    void close();
    bool peerClosed() const { return closed_; }

  private:
    int fd_ = -1;
    bool closed_ = false;
    bool recordRaw_ = false;
    int recvBuffer_ = 0;
    std::string raw_;
    std::string plain_;
    size_t plainPos_ = 0;  // lines before it were taken; compacted now and then
    FrameDecoder decoder_;
};

}  // namespace dravo_client
