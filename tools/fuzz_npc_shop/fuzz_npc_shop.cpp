// Fuzzes what the trading NPCs read of a window reply and how they build window texts: the number
// readers (the exchange shops' pairs and the bank's fields too) never read past the text and store only
// 32-bit values, the slot reader keeps each slot once, the list keeps to its buffer and ends at the first row
// that does not fit, and centring keeps to its buffer and to whole characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "npc/npc_bankman.h"
#include "npc/npc_itemshop.h"
#include "npc/npc_judgeman.h"
#include "npc/npc_shop.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void readers(const std::string& text) {
    int v = 0;
    NPC_ShopReadInt(text.c_str(), &v);
    int out[8];
    const int n = NPC_ShopReadInts(text.c_str(), out, 8);
    check(n >= -1 && n <= 8);
    int slots[8];
    const int kept = NPC_ServiceReadSlots(text.c_str(), slots, 8);
    check(kept >= -1 && kept <= 8);
    // The field reader stops after 8 fields, the slot reader checks every number: they agree when the
    // text holds no more, and a refused field among the first 8 refuses both.
    const std::string read(text.c_str());
    if (std::count(read.begin(), read.end(), '|') < 8)
        check((kept < 0) == (n < 0));
    else
        check(n >= 0 || kept < 0);
    for (int i = 0; i < kept; ++i)
        for (int j = 0; j < i; ++j) check(slots[i] != slots[j]);
}

// The exchange shops' pairs: none when a number passes 32 bits, else at most half the fields.
void pairs(const std::string& text) {
    std::vector<NpcExchangePair> out;
    const bool ok = NPC_ExchangeReadPairs(text.c_str(), &out);
    check(ok || out.empty());
    size_t fields = 1;
    for (char c : text) fields += c == '|';
    check(out.size() <= fields / 2);
}

// The bank's fields: one more than the separators, and a number only of a field that holds one.
void bank(const std::string& text) {
    const NpcBankReply r(text.c_str());
    check(r.fields.size() == 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '|')));
    for (size_t i = 0; i <= r.fields.size(); ++i) {
        int v = 0;
        if (r.number(i, &v)) check(r.present(i) && i < r.fields.size());
    }
}

void list(const std::string& text) {
    NpcShopList l;
    size_t start = 0;
    bool ended = false;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        const std::string row =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const bool added = l.add(row.c_str());
        check(!(ended && added));
        ended = ended || !added;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    check(l.text().size() < NpcShopList::kSize);
}

void center(const std::string& text, NpcCenterStyle style) {
    char buf[1024];
    const size_t size = 1 + static_cast<unsigned char>(text.empty() ? 0 : text[0]) % sizeof buf;
    std::snprintf(buf, size, "%s", text.c_str());
    NPC_ShopCenterText(buf, size, style);
    check(std::strlen(buf) < size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string line = text.substr(0, text.find('\0'));
    readers(line);
    pairs(line);
    bank(line);
    list(text);
    center(line, NpcCenterStyle::HEALER);
    center(line, NpcCenterStyle::DOCTOR);
    center(line, NpcCenterStyle::PETSHOP);
    return 0;
}
