// The item save text: every field under its short key ("key=value|..."), read back by key.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/util.h"
#include "ext/ext_data.h"
#include "item/item.h"

namespace {

constexpr const char* kSrc = "item/item";
constexpr int kTextMax = 32766;
constexpr int kElementMax = 127;

#define ITEM_FIELD_KEY(name, field, key, value, meaning) key,
constexpr const char* kIntKeys[] = {ITEM_INT_FIELD_LIST(ITEM_FIELD_KEY)};
constexpr const char* kStrKeys[] = {ITEM_STR_FIELD_LIST(ITEM_FIELD_KEY)};
#undef ITEM_FIELD_KEY

// The lists number their fields 0, 1, 2, ... without a gap, so a key's place is its field.
#define ITEM_FIELD_NUMBER(name, field, key, value, meaning) field,
constexpr int kIntFields[] = {ITEM_INT_FIELD_LIST(ITEM_FIELD_NUMBER)};
constexpr int kStrFields[] = {ITEM_STR_FIELD_LIST(ITEM_FIELD_NUMBER)};
#undef ITEM_FIELD_NUMBER

template <int N>
constexpr bool numberedInOrder(const int (&fields)[N]) {
    for (int i = 0; i < N; ++i)
        if (fields[i] != i) return false;
    return true;
}
static_assert(sizeof kIntKeys / sizeof kIntKeys[0] == ITEM_DATAINTNUM, "one key per integer field");
static_assert(sizeof kStrKeys / sizeof kStrKeys[0] == ITEM_DATACHARNUM, "one key per string field");
static_assert(numberedInOrder(kIntFields) && numberedInOrder(kStrFields), "item fields listed out of order");

constexpr const char* kJsonKey = "json";

}  // namespace

int ITEM_checkSaveKeys() {
    const char* keys[ITEM_DATAINTNUM + ITEM_DATACHARNUM];
    int n = 0;
    for (const char* k : kIntKeys) keys[n++] = k;
    for (const char* k : kStrKeys) keys[n++] = k;
    if (!UTIL_checkDuplicates(keys, n)) {
        CONSOLE_printf("%s:%d ITEM_set????data is overlapped.\nIt is not allowed\n", kSrc, __LINE__);
        return 0;
    }
    return 1;
}

const char* ITEM_makeItemString(const ItemPart* item, int itemIndex) {
    thread_local std::string text;
    text.clear();
    if (!item) return text.c_str();
    char element[kElementMax + 1 + 64];
    // "key=value|" built by hand: the floor object backup writes this text for every item lying on
    // the floors, and a formatted print per field would make that pass slow.
    for (int f = 0; f < ITEM_DATAINTNUM; ++f) {
        const size_t keyLen = std::strlen(kIntKeys[f]);
        std::memcpy(element, kIntKeys[f], keyLen);
        char* p = element + keyLen;
        *p++ = '=';
        p = std::to_chars(p, element + sizeof element - 1, item->data[f]).ptr;
        *p++ = '|';
        const int len = static_cast<int>(p - element);
        if (static_cast<int>(text.size()) + len > kTextMax) {
            CONSOLE_printf("%s:%d err : buffer over\n", kSrc, __LINE__);
            break;
        }
        text.append(element, static_cast<size_t>(len));
    }
    char escaped[kElementMax + 1];
    for (int f = 0; f < ITEM_DATACHARNUM; ++f) {
        if (!item->str[f][0]) continue;
        UTIL_escapeField(item->str[f], escaped, sizeof escaped);
        int len = std::snprintf(element, sizeof element, "%s=%s|", kStrKeys[f], escaped);
        if (len > kElementMax) len = kElementMax;  // one element is at most 127 bytes
        if (static_cast<int>(text.size()) + len > kTextMax) {
            CONSOLE_printf("%s:%d err : buffer over\n", kSrc, __LINE__);
            break;
        }
        text.append(element, static_cast<size_t>(len));
    }
    char* json = nullptr;
    const int jsonLen = CHAR_extDataToBson(ITEM_getExtData(itemIndex), &json);
    if (json && static_cast<int>(text.size()) <= kTextMax - 5) {
        text += kJsonKey;
        text += '=';
        if (jsonLen > 0 && static_cast<int>(text.size()) + jsonLen <= kTextMax) text.append(json, jsonLen);
    }
    ExtData_freeText(json);
    if (!text.empty() && text.back() == '|') text.pop_back();
    return text.c_str();
}

int ITEM_makeItemFromString(const char* text) {
    const int index = ITEM_allocItemIndex();
    if (index < 0) return -1;
    ITEM_initItemDefault(index);
    ItemRecord& r = ITEM_itemArray[index];
    bool intDone[ITEM_DATAINTNUM] = {};
    bool strDone[ITEM_DATACHARNUM] = {};
    const char* p = text ? text : "";
    std::string element;
    while (*p) {
        const char* bar = std::strchr(p, '|');
        const size_t len = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        element.assign(p, len);
        p += len + (bar ? 1 : 0);
        if (element.empty()) continue;
        const size_t eq = element.find('=');
        std::string key = element.substr(0, eq == std::string::npos ? element.size() : eq);
        if (key == kJsonKey) {
            // The extension text is read whole: cutting it would lose the whole store.
            ExtData_fromBson(r.extData, eq == std::string::npos ? "" : element.c_str() + eq + 1);
            continue;
        }
        if (element.size() > 511) element.resize(511);
        if (key.size() > 255) key.resize(255);
        std::string value =
            eq == std::string::npos || eq + 1 > element.size() ? std::string() : element.substr(eq + 1);
        if (value.size() > 255) value.resize(255);
        bool matched = false;
        // The search starts at the first key not matched yet, so a text in writer order finds every
        // key at once and a text that lists a key early still finds the ones before it.
        int f = 0;
        while (f < ITEM_DATAINTNUM && intDone[f]) ++f;
        for (; f < ITEM_DATAINTNUM; ++f) {
            if (!intDone[f] && key == kIntKeys[f]) {
                r.part.data[f] = std::atoi(value.c_str());
                intDone[f] = matched = true;
                break;
            }
        }
        if (!matched) {
            int g = 0;
            while (g < ITEM_DATACHARNUM && strDone[g]) ++g;
            for (; g < ITEM_DATACHARNUM; ++g) {
                if (!strDone[g] && key == kStrKeys[g]) {
                    UTIL_unescapeField(value.data());
                    strcpysafe(kSrc, __LINE__, r.part.str[g], ITEM_STRLEN, value.c_str());
                    strDone[g] = matched = true;
                    break;
                }
            }
        }
        if (!matched) CONSOLE_printf("%s:%d ??? : %s[%s]\n", kSrc, __LINE__, text, key.c_str());
    }
    ITEM_resolveHandlers(&r.part);
    r.part.lifeState = ITEM_LIFE_LOADED;
    return index;
}
