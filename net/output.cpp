// The output path: write buffers, plain and LZ4-framed flushes, and the queue of output that the
// socket did not take, retried ahead of anything newer so bytes leave in the order written.
#include "net/output.h"

#include <cstdarg>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "core/console.h"
#include "net/connect.h"
#include "net/lz4frame.h"

namespace {

// Carries protocol lines from a connection's write buffer to its socket. Writes append to the
// buffer and list the descriptor, CONNECT_flushAll walks that list, and CONNECT_flushWB frames
// larger fills and sends them. Bytes the socket does not take become chunks in one list shared by
// all connections, which CONNECT_sendQueued retries. While a connection has chunks waiting, its
// newer output stays behind them. Failures here only mark the connection closed, and QueueMutex
// guards the chunk list and its total.
const char* const kTag = "net";

// One block of unsent output. data is a malloc copy owned by the list and released by removeChunk
// or CONNECT_clearQueue.
struct QueuedChunk {
    char* data;
    int fd;
    int length;
    // Bytes the socket has already taken; the next try starts at this offset and length stays as
    // it was.
    int sent;
    // Sends that returned 0, counted over the chunk's whole life; the third closes the connection.
    int zeroSends;
};

std::mutex QueueMutex;
std::list<QueuedChunk> QueuedOutputList;
int QueuedChunkCount = 0;
// Entries with a positive write fill, so the flush step does not walk the whole table.
std::vector<int> FlushList;

int capacityOf(int fd) {
    return fd == KeshLinkFd ? CONNECT_KESH_BUFFER : CONNECT_WRITE_SIZE;
}

// Both marks matter: closed stops flushes and sends, and writeOverflow refuses further lines. The
// descriptor itself is not released here.
void overflowClose(int fd) {
    Connect& c = ConnectTable[fd];
    c.writeOverflow = 1;
    CONSOLE_yellow("%s:%d Can't Write fd=%d CdKey=[%s]\n", kTag, __LINE__, fd, c.cdkey);
    c.closed = 1;
}

// Removes a chunk; the caller holds QueueMutex.
std::list<QueuedChunk>::iterator removeChunk(std::list<QueuedChunk>::iterator it) {
    std::free(it->data);
    const int fd = it->fd;
    if (fd >= 0 && fd < ConnectTableSize) {
        Connect& c = ConnectTable[fd];
        if (c.queuedChunks > 0) --c.queuedChunks;
        // Takes off the full length because the full length was added on queueing: a 1000-byte
        // chunk with 400 bytes sent still counts as 1000 until it is removed.
        c.queuedBytes -= it->length;
        if (c.queuedBytes < 0 || c.queuedChunks == 0) c.queuedBytes = 0;
    }
    --QueuedChunkCount;
    return QueuedOutputList.erase(it);
}

}  // namespace

// Takes a line whole or not at all: returns length once it is in the buffer, or -1 with nothing
// appended.
int zqrpcClientWriteFunc(int fd, const char* data, int length) {
    if (fd < 0 || fd >= ConnectTableSize || !ConnectTable[fd].use) return -1;
    Connect& c = ConnectTable[fd];
    if (c.closed == 1) return -1;
    if (c.writeOverflow) {
        CONSOLE_yellow("%s:%d zqrpcClientWriteFunc: buffer overflow fd:%d\n", kTag, __LINE__, fd);
        return -1;
    }
    const int cap = capacityOf(fd);
    // A line larger than the whole buffer would not fit even after a flush, so none is tried.
    if (length > cap) {
        CONSOLE_yellow("%s:%d appendWB:err buffer over \n", kTag, __LINE__);
        overflowClose(fd);
        return -1;
    }
    if (c.writeFill + length > cap) {
        CONSOLE_printf("[WARN] Connect.wb is full, try force flush. (%s:%d) fd %d, size: %d:%d\n", kTag,
                       __LINE__, fd, length, static_cast<int>(strnlen(data, static_cast<size_t>(length))));
        // A successful flush leaves the fill at 0, its bytes sent or queued, and the line then
        // fits because length is at most cap.
        if (CONNECT_flushWB(fd) != 0 || c.writeFill != 0) {
            CONSOLE_yellow("%s:%d appendWB:err buffer over \n", kTag, __LINE__);
            overflowClose(fd);
            return -1;
        }
    }
    std::memcpy(c.wb + c.writeFill, data, static_cast<size_t>(length));
    // Only the step from empty to filled lists the descriptor. After a forced flush the fill is 0
    // but the old entry may remain, and flushListed prevents a second one.
    if (c.writeFill == 0 && length > 0 && !c.flushListed) {
        c.flushListed = 1;
        FlushList.push_back(fd);
    }
    c.writeFill += length;
    return length;
}

// Takes over the bytes by copying them, so the caller may reuse its buffer at once. *remaining
// becomes 0 on every path, also when the bytes are dropped and the connection is marked closed.
void CONNECT_queueOutput(int fd, const char* data, int* remaining) {
    const int n = *remaining;
    if (n <= 0) {
        *remaining = 0;
        return;
    }
    Connect& c = ConnectTable[fd];
    // The companion link is exempt from the byte limit.
    if (fd != KeshLinkFd && c.queuedBytes + n > CONNECT_QUEUE_CAP) {
        CONSOLE_yellow("%s:%d output queue over %lld bytes fd=%d cdkey=[%s]\n", kTag, __LINE__,
                       static_cast<long long>(CONNECT_QUEUE_CAP), fd, c.cdkey);
        c.closed = 1;
        *remaining = 0;
        return;
    }
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
    if (!copy) {
        c.closed = 1;
        *remaining = 0;
        return;
    }
    std::memcpy(copy, data, static_cast<size_t>(n));
    std::lock_guard<std::mutex> lk(QueueMutex);
    QueuedOutputList.push_back(QueuedChunk{copy, fd, n, 0, 0});
    ++QueuedChunkCount;
    ++c.queuedChunks;
    c.queuedBytes += n;
    *remaining = 0;
}

// Returns 0 when the buffer has been emptied or had nothing in it, and -1 when the connection is
// unusable or fails during the send.
int CONNECT_flushWB(int fd) {
    if (fd < 0 || fd >= ConnectTableSize) return -1;
    Connect& c = ConnectTable[fd];
    if (!c.use || c.closed || c.writeFill < 0) return -1;
    if (c.writeFill == 0) return 0;
    const char* bytes = c.wb;
    int remaining = c.writeFill;
    if (c.writeFill >= LZ4FRAME_MIN_INPUT && c.preamble == 1) {
        const char* frame = nullptr;
        int frameLength = 0;
        if (!CONNECT_lz4Frame(c.wb, c.writeFill, &frame, &frameLength)) {
            c.writeFill = 0;
            return 0;
        }
        // The frame lies in the calling thread's output area, which the next frame overwrites; an
        // unsent rest therefore has to be copied into the queue before returning.
        bytes = frame;
        remaining = frameLength;
    }
    // Sending now would overtake the waiting chunks, so the bytes join the end of the queue. A
    // forced flush from a write can get here; CONNECT_flushAll skips such connections.
    if (c.queuedChunks > 0) {
        CONNECT_queueOutput(fd, bytes, &remaining);
        c.writeFill = 0;
        return 0;
    }
    // Repeats after partial sends: if 600 of 1000 bytes are taken and the socket then reports a
    // retry error, the last 400 are queued.
    for (;;) {
        PlatformSocket s = NET_getSocket(fd);
        if (s < 0) {
            c.closed = 1;
            return -1;
        }
        long n = PLATFORM_send(s, bytes, static_cast<size_t>(remaining));
        if (n > 0) {
            bytes += n;
            remaining -= static_cast<int>(n);
            if (remaining == 0) {
                c.writeFill = 0;
                return 0;
            }
            continue;
        }
        // A result of 0 is treated like a busy socket, and the socket error is read only for
        // negative results.
        if (n == 0 || PLATFORM_isRetryError(PLATFORM_socketError())) {
            CONNECT_queueOutput(fd, bytes, &remaining);
            c.writeFill = 0;
            return 0;
        }
        c.closed = 1;
        return -1;
    }
}

void CONNECT_flushAll() {
    if (FlushList.empty()) return;
    // Entries listed during this walk (a flush cannot add any) wait for the next sweep.
    std::vector<int> list;
    list.swap(FlushList);
    for (int fd : list) {
        if (fd < 0 || fd >= ConnectTableSize) continue;
        Connect& c = ConnectTable[fd];
        // Cleared before the flush so that the descriptor can be listed again for the next sweep.
        c.flushListed = 0;
        if (!c.use || c.closed || c.writeFill <= 0) continue;
        if (c.queuedChunks > 0) {
            // Behind a queue: keep the buffer until the queue is empty.
            c.flushListed = 1;
            FlushList.push_back(fd);
            continue;
        }
        CONNECT_flushWB(fd);
        if (c.use && c.writeFill > 0 && !c.flushListed) {
            c.flushListed = 1;
            FlushList.push_back(fd);
        }
    }
    if (!list.empty() && FlushList.empty()) {
        list.clear();
        FlushList.swap(list);  // keep the capacity
    }
}

void CONNECT_sendQueued() {
    std::lock_guard<std::mutex> lk(QueueMutex);
    // A chunk that has to wait holds back every later chunk of its connection in this walk:
    // sending one of those now would put its bytes on the wire ahead of the waiting ones.
    static std::vector<uint32_t> heldBack;
    // Number of the current walk. heldBack[fd] equal to it means held back in this walk, so the
    // marks need no clearing between calls.
    static uint32_t walk = 0;
    if (heldBack.size() < static_cast<size_t>(ConnectTableSize))
        heldBack.assign(static_cast<size_t>(ConnectTableSize), 0);
    // When the counter wraps to 0 it would match untouched entries, so the marks are wiped and
    // counting restarts at 1.
    if (++walk == 0) {
        std::fill(heldBack.begin(), heldBack.end(), 0);
        walk = 1;
    }
    for (auto it = QueuedOutputList.begin(); it != QueuedOutputList.end();) {
        const int fd = it->fd;
        // A held-back connection that has since been closed fails this test and falls through to
        // the removal below.
        if (fd >= 0 && fd < ConnectTableSize && heldBack[static_cast<size_t>(fd)] == walk &&
            ConnectTable[fd].use && !ConnectTable[fd].closed) {
            ++it;
            continue;
        }
        if (fd < 0 || fd >= ConnectTableSize || !ConnectTable[fd].use ||
            ConnectTable[fd].state != CONNECT_STATE_LOGIN || ConnectTable[fd].closed) {
            it = removeChunk(it);
            continue;
        }
        Connect& c = ConnectTable[fd];
        bool keep = false;
        for (;;) {
            PlatformSocket s = NET_getSocket(fd);
            if (s < 0) {
                c.closed = 1;
                break;
            }
            long n = PLATFORM_send(s, it->data + it->sent, static_cast<size_t>(it->length - it->sent));
            if (n > 0) {
                // Progress is kept in the chunk: with 400 of 1000 bytes taken before a retry
                // error, the next walk sends the other 600.
                it->sent += static_cast<int>(n);
                if (it->sent >= it->length) break;
                continue;
            }
            if (n < 0 && PLATFORM_isRetryError(PLATFORM_socketError())) {
                keep = true;
                break;
            }
            if (n == 0) {
                if (++it->zeroSends < 3) {
                    keep = true;
                    break;
                }
                c.closed = 1;
                break;
            }
            c.closed = 1;
            break;
        }
        if (keep) {
            heldBack[static_cast<size_t>(fd)] = walk;
            ++it;
            continue;
        }
        // Reached when the chunk is fully sent or its connection was just closed; later chunks of
        // a closed connection are removed as the walk meets them.
        it = removeChunk(it);
    }
}

// Without this, leftover chunks would go to whichever connection uses the same number next. Takes
// QueueMutex itself, so the caller must not hold it.
void CONNECT_dropQueued(int fd) {
    std::lock_guard<std::mutex> lk(QueueMutex);
    for (auto it = QueuedOutputList.begin(); it != QueuedOutputList.end();) {
        if (it->fd == fd)
            it = removeChunk(it);
        else
            ++it;
    }
}

int CONNECT_queuedChunkCount() {
    std::lock_guard<std::mutex> lk(QueueMutex);
    return QueuedChunkCount;
}

void CONNECT_clearQueue() {
    std::lock_guard<std::mutex> lk(QueueMutex);
    // Frees the data directly and leaves the per-connection counts as they are, so the connection
    // table is not accessed.
    for (auto& ch : QueuedOutputList) std::free(ch.data);
    QueuedOutputList.clear();
    QueuedChunkCount = 0;
    FlushList.clear();
}
