#pragma once
// The built-in companion store: the request queue that stands in for the companion server while the
// game rule embeddedkeshsv is on, the gold and duel rankings, and the mail kept for players who are
// not online. Everything runs on the main-loop thread; the store answers through the hooks that the
// companion protocol installs.

#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

constexpr int KESHSV_RANK_MAX = 110;        // rows a ranking keeps after an update
constexpr int KESHSV_RANK_PAGE = 10;        // rows of one ranking page
constexpr int KESHSV_MAIL_PER_PLAYER = 10;  // stored mails of one recipient
constexpr int KESHSV_MAIL_MAX = 1000;       // stored mails in all

enum KeshRequestKind : uint8_t {
    KESH_REQ_UPDATE_ENTRY_STRING = 0,
    KESH_REQ_DELETE_ENTRY_STRING = 1,
    KESH_REQ_GET_ENTRY_STRING = 2,
    KESH_REQ_UPDATE_ENTRY_INT = 3,
    KESH_REQ_DELETE_ENTRY_INT = 5,
    KESH_REQ_BROADCAST = 6,
    KESH_REQ_MESSAGE = 7,
    KESH_REQ_GET_ENTRY_RANK = 8,
    KESH_REQ_GET_ENTRY_BY_COUNT = 9,
    KESH_REQ_NONE = 255,
};

struct KeshRankRow {
    int32_t value = 0;
    std::string cdkey;
    int32_t registNumber = 0;
    std::string label;
};

struct KeshRanking {
    std::vector<KeshRankRow> rows;  // highest value first once sorted
    bool sorted = false;
};

// The body of one mail.
struct KeshMessageRecord {
    int32_t target = 0;  // the server the sender believed the recipient to be on
    int32_t server = 0;  // the sender's server
    int32_t option = 0;  // the mail kind bits
    std::string text;
    int32_t toRegistNumber = 0;
    std::string toCdkey;
    int32_t fromRegistNumber = 0;
    std::string fromCdkey;
};

// One queued request; `kind` tells which fields mean something (the rest stay empty).
struct KeshRequest {
    uint8_t kind = KESH_REQ_NONE;
    std::string table;
    std::string key;
    std::string value;          // 0: the entry's value
    std::string label;          // 3: the ranking label
    std::string name;           // 6: the broadcast's name
    std::string notice;         // 6: the broadcast's kind
    int32_t number = 0;         // 6: the broadcast's number; 3: the ranking value
    int32_t flag = 0;           // 6
    int32_t requester = 0;      // 0
    int32_t serial = 0;         // 1, 2, 3, 5, 8, 9
    int32_t descriptor = 0;     // 2
    int32_t object = 0;         // 3, 8, 9
    int32_t start = 0;          // 9
    KeshMessageRecord message;  // 7
};

using KeshMessageList = std::list<KeshMessageRecord>;

struct KeshLocalStore {
    std::deque<KeshRequest> queue;
    KeshRanking gold;
    KeshRanking duel;
    std::unordered_map<std::string, int32_t> mailCounts;  // "{}#{}" of the recipient
    KeshMessageList mail;                                 // oldest first
};

// What the store answers through and what it asks of the world; installed by the companion protocol.
struct KeshStoreHooks {
    void (*getEntryStringRecv)(const char* result, const char* value, const char* table, const char* key);
    void (*getEntryRankRecv)(const char* result, int rank, const char* table, int serial, int object);
    void (*getEntryByCountRecv)(const char* result, const char* rows, const char* table, int start,
                                int serial, int object);
    void (*messageRecv)(const char* fromCdkey, int fromRegistNumber, const char* toCdkey, int toRegistNumber,
                        const char* text, int option, int target);
    // 1 when a player of this account is online here; the card "%d|%d|%s|%d|%d|" (server 1) into `card`.
    int (*findOnline)(const char* cdkey, std::string* card);
    // 1 when this very character (account id and registration number) is online here.
    int (*characterOnline)(const char* cdkey, int registNumber);
};
void KESHSV_setHooks(const KeshStoreHooks& hooks);

// The store of this run (made once, never freed), or null while the built-in store is off.
KeshLocalStore* KESHSV_createStore();
KeshLocalStore* KESHSV_getStore();
// Drops the store's contents (tests start each case anew).
void KESHSV_resetStore();

void KESHSV_PushRequest(KeshLocalStore* store, const KeshRequest& request);
// A ranking entry for the queue; `label` is the entry's text as the page shows it (not escaped).
void KESHSV_UpdateEntryInt(const char* table, const char* key, int value, int serial, int object,
                           const char* label = nullptr);
void KESHSV_Message(const char* fromCdkey, int fromRegistNumber, const char* toCdkey, int toRegistNumber,
                    const char* text, int option, int server, int target);
void KESHSV_SortRanking(KeshRanking* ranking, const KeshRankRow& row);
// An update of a ranking from the queue: kept only when it enters the best 110.
void KESHSV_UpdateRanking(KeshRanking* ranking, const KeshRankRow& row);
void KESHSV_DeliverMessage(const KeshMessageRecord& message);
KeshMessageList KESHSV_TakeOfflineMessages(KeshLocalStore* store, const char* cdkey, int registNumber);
void KESHSV_FreeMessageList(KeshMessageList* list);
// The queue step's handlers of kinds 0, 2 and 3 (7, 8 and 9 are in ext/ext_services.h).
void KESHSV_UpdateEntryString(KeshRequest* request);
void KESHSV_GetEntryString(KeshRequest* request);
void KESHSV_UpdateEntryIntRequest(KeshRequest* request);
// Splits a player key at its first "#": a key without one is the account id and its own number.
void KESHSV_splitKey(const std::string& key, std::string* cdkey, int* registNumber);
