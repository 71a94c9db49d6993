// The built-in companion store: its queue, the two rankings and the kept mail (see ext/keshsv.h).

#include "ext/keshsv.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <strings.h>

#include "core/util.h"
#include "ext/ext_services.h"

namespace {

// Queues requests in one process-wide store and carries them out in the functions that take a
// KeshRequest, with results going back through the callbacks in Hooks rather than as return
// values. Store holds the queue, both rankings and the kept mail; until KESHSV_createStore has
// run, requests are dropped and mail for absent characters is not kept. A callback that is not
// installed is skipped. Mail is delivered at once or kept, and kept mail is tried again when an
// address-book request finds its account online. The code here takes no lock.
KeshLocalStore* Store = nullptr;
KeshStoreHooks Hooks = {};

constexpr const char* kOk = "successful";

bool sameTable(const std::string& table, const char* name) {
    return strcasecmp(table.c_str(), name) == 0;
}

// The index of mailCounts, for example "abc#2" for account abc and number 2. It is case-sensitive,
// like the comparisons in the mail list, so count and list agree on who a recipient is.
std::string countKey(const std::string& cdkey, int registNumber) {
    return cdkey + "#" + std::to_string(registNumber);
}

// Matches the table without regard to case and sets *name to the fixed lower-case spelling that
// replies carry. For any other table it returns null and leaves *name untouched.
KeshRanking* rankingOf(KeshLocalStore* store, const std::string& table, const char** name) {
    if (sameTable(table, "db_duel")) {
        *name = "db_duel";
        return &store->duel;
    }
    if (sameTable(table, "db_gold")) {
        *name = "db_gold";
        return &store->gold;
    }
    return nullptr;
}

// Without the hook everybody counts as offline. The card pointer is passed on as it is, and
// updateEntryString passes null, so an installed findOnline has to accept null.
bool online(const std::string& cdkey, std::string* card) {
    return Hooks.findOnline && Hooks.findOnline(cdkey.c_str(), card) != 0;
}

void handOverMail(KeshLocalStore* store, const std::string& cdkey, int registNumber) {
    // The mail leaves the store before any of it is delivered, because KESHSV_DeliverMessage may
    // put a message back: the account can be online with another character than the addressed one.
    // Such mail is then kept and counted anew, and the loop never walks the list it changes.
    KeshMessageList mail = KESHSV_TakeOfflineMessages(store, cdkey.c_str(), registNumber);
    for (const auto& m : mail)
        if (!m.fromCdkey.empty() && !m.toCdkey.empty() && !m.text.empty()) KESHSV_DeliverMessage(m);
    KESHSV_FreeMessageList(&mail);
}

void updateEntryString(KeshLocalStore* store, const KeshRequest& r) {
    if (sameTable(r.table, "db_addressbook")) {
        std::string cdkey;
        int reg = 0;
        KESHSV_splitKey(r.key, &cdkey, &reg);
        // The value is only echoed to the callback; nothing of it is stored here.
        if (Hooks.getEntryStringRecv)
            Hooks.getEntryStringRecv(kOk, r.value.c_str(), "db_addressbook", r.key.c_str());
        // A player's card is published at login: this is where the mail kept for him reaches him.
        if (online(cdkey, nullptr)) handOverMail(store, cdkey, reg);
    } else if (sameTable(r.table, "db_guild")) {
        if (Hooks.getEntryStringRecv)
            Hooks.getEntryStringRecv(kOk, r.value.c_str(), "db_guild", r.key.c_str());
    }
}

void getEntryString(KeshLocalStore* store, const KeshRequest& r) {
    // Other tables, db_guild included, get no reply at all.
    if (!sameTable(r.table, "db_addressbook")) return;
    std::string cdkey;
    int reg = 0;
    KESHSV_splitKey(r.key, &cdkey, &reg);
    std::string card;
    if (!online(cdkey, &card)) return;  // the asking card keeps its offline state
    if (Hooks.getEntryStringRecv)
        Hooks.getEntryStringRecv(kOk, card.c_str(), "db_addressbook", r.key.c_str());
    handOverMail(store, cdkey, reg);
}

void updateEntryInt(KeshLocalStore* store, const KeshRequest& r) {
    const char* name = nullptr;
    KeshRanking* ranking = rankingOf(store, r.table, &name);
    if (!ranking) return;
    KeshRankRow row;
    row.value = r.number;
    KESHSV_splitKey(r.key, &row.cdkey, &row.registNumber);
    row.label = r.label;
    KESHSV_UpdateRanking(ranking, row);
}

void getEntryRank(KeshLocalStore* store, const KeshRequest& r) {
    const char* name = nullptr;
    KeshRanking* ranking = rankingOf(store, r.table, &name);
    if (!ranking) return;
    std::string cdkey;
    int reg = 0;
    KESHSV_splitKey(r.key, &cdkey, &reg);
    // Ranks count from 0, and a key that is not listed gets the number of rows: with 3 rows the
    // ranks are 0 to 2 and 3 means not found.
    int rank = static_cast<int>(ranking->rows.size());
    for (size_t i = 0; i < ranking->rows.size(); ++i) {
        const KeshRankRow& row = ranking->rows[i];
        if (row.registNumber == reg && strcasecmp(row.cdkey.c_str(), cdkey.c_str()) == 0) {
            rank = static_cast<int>(i);
            break;
        }
    }
    if (Hooks.getEntryRankRecv) Hooks.getEntryRankRecv(kOk, rank, name, r.serial, r.object);
}

void getEntryByCount(KeshLocalStore* store, const KeshRequest& r) {
    const char* name = nullptr;
    KeshRanking* ranking = rankingOf(store, r.table, &name);
    if (!ranking) return;
    const int n = static_cast<int>(ranking->rows.size());
    int start = r.start;
    // Pulls a start near the end back so that the page is full. If a page were 10 rows, start 20
    // of 25 rows would become 15; with only 4 rows it would become -6, which the next line lifts
    // to 0.
    if (start > n - KESHSV_RANK_PAGE) start = n - KESHSV_RANK_PAGE;
    if (start < 0) start = 0;
    std::string rows;
    for (int i = start; i < start + KESHSV_RANK_PAGE && i < n; ++i) {
        const KeshRankRow& row = ranking->rows[static_cast<size_t>(i)];
        char label[256];
        UTIL_escapeField(row.label.c_str(), label, sizeof label);
        // One record is serial,index,cdkey#number,value,label and ends with "|". The label alone
        // goes through the escaping first, being free text between separators.
        rows += std::to_string(r.serial) + "," + std::to_string(i) + "," + row.cdkey + "#" +
                std::to_string(row.registNumber) + "," + std::to_string(row.value) + "," + label + "|";
    }
    // The start sent back is the adjusted one, so it matches the index in the first record.
    if (Hooks.getEntryByCountRecv)
        Hooks.getEntryByCountRecv(kOk, rows.c_str(), name, start, r.serial, r.object);
}

}  // namespace

void KESHSV_setHooks(const KeshStoreHooks& hooks) {
    Hooks = hooks;
}

KeshLocalStore* KESHSV_createStore() {
    if (!Store) Store = new KeshLocalStore();
    return Store;
}

KeshLocalStore* KESHSV_getStore() {
    return Store;
}

void KESHSV_resetStore() {
    // Overwrites the store in place, so pointers from KESHSV_createStore stay valid while queue,
    // rankings and mail start afresh. Hooks remain installed.
    if (Store) *Store = KeshLocalStore();
}

// Splits at the first '#': "abc#3" gives "abc" and 3. Without a '#' the whole key is the account,
// and the number is read from that same text.
void KESHSV_splitKey(const std::string& key, std::string* cdkey, int* registNumber) {
    const size_t hash = key.find('#');
    if (hash == std::string::npos) {
        *cdkey = key;
        *registNumber = UTIL_atoiClamped(key.c_str());
        return;
    }
    *cdkey = key.substr(0, hash);
    *registNumber = UTIL_atoiClamped(key.c_str() + hash + 1);
}

void KESHSV_PushRequest(KeshLocalStore* store, const KeshRequest& request) {
    if (store) store->queue.push_back(request);
}

void KESHSV_UpdateEntryInt(const char* table, const char* key, int value, int serial, int object,
                           const char* label) {
    KeshRequest r;
    r.kind = KESH_REQ_UPDATE_ENTRY_INT;
    // A null text becomes an empty one here and below, since a std::string must not be built from
    // a null pointer.
    r.table = table ? table : "";
    r.key = key ? key : "";
    r.number = value;
    r.label = label ? label : "";
    r.serial = serial;
    r.object = object;
    KESHSV_PushRequest(Store, r);
}

void KESHSV_Message(const char* fromCdkey, int fromRegistNumber, const char* toCdkey, int toRegistNumber,
                    const char* text, int option, int server, int target) {
    KeshRequest r;
    r.kind = KESH_REQ_MESSAGE;
    r.message.target = target;
    r.message.server = server;
    r.message.option = option;
    r.message.text = text ? text : "";
    r.message.toRegistNumber = toRegistNumber;
    r.message.toCdkey = toCdkey ? toCdkey : "";
    r.message.fromRegistNumber = fromRegistNumber;
    r.message.fromCdkey = fromCdkey ? fromCdkey : "";
    KESHSV_PushRequest(Store, r);
}

void KESHSV_SortRanking(KeshRanking* ranking, const KeshRankRow& row) {
    auto& rows = ranking->rows;
    auto higher = [](const KeshRankRow& a, const KeshRankRow& b) { return a.value > b.value; };
    // The binary search below needs descending values, so rows not yet marked as sorted are sorted
    // once; each insert then keeps the order. The stable sort leaves equal values in their
    // existing order.
    if (!ranking->sorted) {
        std::stable_sort(rows.begin(), rows.end(), higher);
        ranking->sorted = true;
    }
    // Before the first row of a value not above the new one: the newest of equal values stands first.
    auto at = std::partition_point(rows.begin(), rows.end(),
                                   [&row](const KeshRankRow& r) { return r.value > row.value; });
    // With values 9, 7, 7, 3 a new 7 goes in at index 1, ahead of the older sevens.
    rows.insert(at, row);
}

void KESHSV_UpdateRanking(KeshRanking* ranking, const KeshRankRow& row) {
    auto& rows = ranking->rows;
    // In a full ranking a new value must beat the last row: if that holds 50, another 50 is turned
    // away, while 51 enters and the resize below cuts off the row pushed past the limit.
    if (rows.size() >= static_cast<size_t>(KESHSV_RANK_MAX) && rows.back().value >= row.value) return;
    KESHSV_SortRanking(ranking, row);
    if (rows.size() > static_cast<size_t>(KESHSV_RANK_MAX)) rows.resize(static_cast<size_t>(KESHSV_RANK_MAX));
}

void KESHSV_DeliverMessage(const KeshMessageRecord& m) {
    if (m.toCdkey == "GrpMsg") {  // group mail is handed on at once and never kept
        if (Hooks.messageRecv)
            Hooks.messageRecv(m.fromCdkey.c_str(), m.fromRegistNumber, "GrpMsg", m.toRegistNumber,
                              m.text.c_str(), m.option, 0);
        return;
    }
    // Only the addressed character takes the mail now: another character of the same account online
    // would leave it neither delivered nor kept.
    if (Hooks.characterOnline && Hooks.characterOnline(m.toCdkey.c_str(), m.toRegistNumber)) {
        if (Hooks.messageRecv)
            Hooks.messageRecv(m.fromCdkey.c_str(), m.fromRegistNumber, m.toCdkey.c_str(), m.toRegistNumber,
                              m.text.c_str(), m.option, 0);
        return;
    }
    if (!Store) return;
    KeshLocalStore& s = *Store;
    // Makes room in the whole store by dropping the oldest mail, whoever it is for. Its
    // recipient's count goes down before pop_front, as `old` refers into the list; a count that
    // reaches 0 loses its entry.
    while (s.mail.size() >= static_cast<size_t>(KESHSV_MAIL_MAX)) {
        const KeshMessageRecord& old = s.mail.front();
        auto it = s.mailCounts.find(countKey(old.toCdkey, old.toRegistNumber));
        if (it != s.mailCounts.end() && --it->second <= 0) s.mailCounts.erase(it);
        s.mail.pop_front();
    }
    int32_t& count = s.mailCounts[countKey(m.toCdkey, m.toRegistNumber)];
    // Counts the new message before it is in the list. If the limit were 20 and 20 were kept, the
    // count becomes 21, the recipient's oldest message is erased, and the count is set back to 20
    // to include the one appended at the end.
    ++count;
    if (count > KESHSV_MAIL_PER_PLAYER) {
        int extra = count - KESHSV_MAIL_PER_PLAYER;
        for (auto it = s.mail.begin(); it != s.mail.end() && extra > 0;) {
            if (it->toCdkey == m.toCdkey && it->toRegistNumber == m.toRegistNumber) {
                it = s.mail.erase(it);
                --extra;
            } else {
                ++it;
            }
        }
        count = KESHSV_MAIL_PER_PLAYER;
    }
    s.mail.push_back(m);
}

KeshMessageList KESHSV_TakeOfflineMessages(KeshLocalStore* store, const char* cdkey, int registNumber) {
    KeshMessageList taken;
    if (!store || !cdkey) return taken;
    auto it = store->mailCounts.find(countKey(cdkey, registNumber));
    // No count entry means no kept mail, which saves walking the list. The entry can go as a whole
    // because the loop below takes out everything for this recipient.
    if (it == store->mailCounts.end()) return taken;
    store->mailCounts.erase(it);
    for (auto m = store->mail.begin(); m != store->mail.end();) {
        if (m->toCdkey == cdkey && m->toRegistNumber == registNumber) {
            // The successor is fetched before the splice: afterwards m belongs to `taken`, and
            // advancing it would no longer walk the store's list. Splicing to the end keeps the
            // oldest message first.
            auto next = std::next(m);
            taken.splice(taken.end(), store->mail, m);
            m = next;
        } else {
            ++m;
        }
    }
    return taken;
}

void KESHSV_FreeMessageList(KeshMessageList* list) {
    if (list) list->clear();
}

void KESHSV_HandleMessage(KeshRequest* request) {
    const KeshMessageRecord& m = request->message;
    // Mail lacking a sender, a recipient or a text is dropped silently. No check of Store is
    // needed here, since group mail and mail to a character online are delivered without one.
    if (m.fromCdkey.empty() || m.toCdkey.empty() || m.text.empty()) return;
    KESHSV_DeliverMessage(m);
}

void KESHSV_GetEntryRank(KeshRequest* request) {
    if (Store) getEntryRank(Store, *request);
}

void KESHSV_GetEntryByCount(KeshRequest* request) {
    if (Store) getEntryByCount(Store, *request);
}

void KESHSV_UpdateEntryString(KeshRequest* request) {
    if (Store) updateEntryString(Store, *request);
}

void KESHSV_GetEntryString(KeshRequest* request) {
    if (Store) getEntryString(Store, *request);
}

void KESHSV_UpdateEntryIntRequest(KeshRequest* request) {
    if (Store) updateEntryInt(Store, *request);
}
