// The extension data store and its encoded form (BSON through nlohmann/json, then base64).

#include "ext/ext_data.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <nlohmann/json.hpp>
#include <vector>

namespace {

// atoi's reading: blanks, a sign, digits up to the first other character; saturated instead of
// overflowing.
int32_t leadingInt(const char* s) {
    // Null text reads as 0, and so does text without leading digits; "12abc" gives 12.
    if (!s) return 0;
    errno = 0;
    // strtoll works in 64 bits and clamps at its own limits, so the two range checks below see
    // even very long digit runs correctly: "99999999999" ends as INT32_MAX.
    const long long v = std::strtoll(s, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Casting a NaN or an out-of-range double to int32_t is undefined, so these cases are settled
// before the cast. The cast drops the fraction towards zero: -2.9 gives -2.
int32_t truncateDouble(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(d);
}

// The index of a character is its 6-bit value; base64Value is the inverse and must change together
// with this table.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

ExtData* ExtData_create() {
    ExtData* store = new (std::nothrow) ExtData;
    if (!store) return nullptr;
    store->map.max_load_factor(1.0f);
    return store;
}

void ExtData_destroy(ExtData* store) {
    delete store;
}

void ExtData_clear(ExtData* store) {
    if (store) store->map.clear();
}

size_t ExtData_size(const ExtData* store) {
    return store ? store->map.size() : 0;
}

// The returned pointer stays valid while other keys are added, since a rehash of an unordered_map
// does not move its elements; erasing the key or clearing the store ends it.
const ExtValue* ExtData_find(const ExtData* store, const char* key) {
    if (!store || !key) return nullptr;
    auto it = store->map.find(key);
    return it == store->map.end() ? nullptr : &it->second;
}

// Converts whatever kind is stored: the double 3.9 and the text "3.9" both read as 3. An absent
// key cannot be told from a stored 0 here; ExtData_find can tell them apart.
int32_t ExtData_getInt(const ExtData* store, const char* key) {
    const ExtValue* v = ExtData_find(store, key);
    if (!v) return 0;
    switch (v->kind) {
        case ExtValue::Int:
            return v->i;
        case ExtValue::Double:
            return truncateDouble(v->d);
        case ExtValue::Text:
            return leadingInt(v->s.c_str());
    }
    return 0;
}

void ExtData_setInt(ExtData* store, const char* key, int32_t value) {
    if (!store || !key) return;
    ExtValue& v = store->map[key];
    v.kind = ExtValue::Int;
    v.i = value;
    // kind alone says which member counts, so a stale d may remain; the text is emptied because it
    // no longer belongs to the value.
    v.s.clear();
}

const char* ExtData_getString(const ExtData* store, const char* key) {
    const ExtValue* v = ExtData_find(store, key);
    if (!v) return nullptr;
    // This pointer leads into the entry itself and holds until that entry is changed or removed.
    if (v->kind == ExtValue::Text) return v->s.c_str();
    thread_local char buffer[64];
    if (v->kind == ExtValue::Int)
        std::snprintf(buffer, sizeof buffer, "%d", v->i);
    else
        std::snprintf(buffer, sizeof buffer, "%.2f", v->d);
    return buffer;
}

void ExtData_setString(ExtData* store, const char* key, const char* text) {
    if (!store || !key) return;
    ExtValue& v = store->map[key];
    v.kind = ExtValue::Text;
    v.s = text ? text : "";
}

void ExtData_setDouble(ExtData* store, const char* key, double value) {
    if (!store || !key) return;
    ExtValue& v = store->map[key];
    v.kind = ExtValue::Double;
    v.d = value;
    v.s.clear();
}

void ExtData_erase(ExtData* store, const char* key) {
    if (store && key) store->map.erase(key);
}

void ExtData_copyInto(ExtData* dst, const ExtData* src) {
    if (!dst || !src || dst == src) return;
    for (const auto& [key, value] : src->map) dst->map[key] = value;
}

std::string ExtData_base64Encode(const unsigned char* data, size_t size) {
    std::string out;
    // Every started group of three bytes takes four characters: 5 bytes give (5 + 2) / 3 * 4 = 8.
    out.reserve((size + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for sizes 0 and 1.
    for (; i + 2 < size; i += 3) {
        // Three bytes form one 24-bit number that is cut into four 6-bit indexes: "Man" is
        // 0x4D616E, which gives 19, 22, 5, 46 and so "TWFu".
        const uint32_t n = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One or two bytes are left over; the missing low bits count as zero. A single "M" gives
    // 0x4D0000, indexes 19 and 16, and so "TQ==".
    if (i < size) {
        uint32_t n = uint32_t{data[i]} << 16;
        if (i + 1 < size) n |= uint32_t{data[i + 1]} << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// An empty text decodes to no bytes and succeeds. After a failure inside the loop, out may still
// hold the groups decoded so far, so its content counts only when the result is true.
bool ExtData_base64Decode(const char* text, std::string& out) {
    out.clear();
    if (!text) return false;
    const size_t len = std::strlen(text);
    if (len % 4 != 0) return false;
    out.reserve(len / 4 * 3);
    for (size_t i = 0; i < len; i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            // Padding is accepted only in the last two places of the final group: a byte needs at
            // least two characters. The zero keeps the combined number defined.
            if (c == '=' && i + 4 == len && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) return false;  // a letter after padding
            v[k] = base64Value(c);
            if (v[k] < 0) return false;
        }
        const uint32_t n =
            (uint32_t(v[0]) << 18) | (uint32_t(v[1]) << 12) | (uint32_t(v[2]) << 6) | uint32_t(v[3]);
        out += static_cast<char>((n >> 16) & 0xff);
        // Each "=" removes one byte from the end: "TQ==" has pad 2 and yields just "M", a group
        // with one "=" yields two bytes.
        if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
        if (pad < 1) out += static_cast<char>(n & 0xff);
    }
    return true;
}

int CHAR_extDataToBson(const ExtData* store, char** text) {
    if (!text) return -1;
    *text = nullptr;
    try {
        // nlohmann's object is an ordered map over std::string, whose comparison is unsigned bytewise:
        // the document does not depend on the hash map's iteration order.
        nlohmann::json doc = nlohmann::json::object();
        // A null store leaves the empty object, which still encodes: its BSON is 5 bytes long, so
        // the text has 8 characters.
        if (store) {
            for (const auto& [key, value] : store->map) {
                switch (value.kind) {
                    case ExtValue::Int:
                        doc[key] = value.i;
                        break;
                    case ExtValue::Double:
                        doc[key] = value.d;
                        break;
                    case ExtValue::Text:
                        doc[key] = value.s;
                        break;
                }
            }
        }
        const std::vector<uint8_t> bson = nlohmann::json::to_bson(doc);
        const std::string encoded = ExtData_base64Encode(bson.data(), bson.size());
        // The extra byte holds the terminator, which the returned length leaves out. malloc pairs
        // with the free in ExtData_freeText.
        char* out = static_cast<char*>(std::malloc(encoded.size() + 1));
        if (!out) return -1;
        std::memcpy(out, encoded.c_str(), encoded.size() + 1);
        *text = out;
        return static_cast<int>(encoded.size());
    } catch (const std::exception&) {
        // Exceptions of the library or of an allocation end here, before *text is set, so the
        // caller finds it null.
        return -1;
    }
}

void ExtData_freeText(char* text) {
    std::free(text);
}

// Merges into the store: keys that the text does not name keep their values, so a caller who wants
// an exact copy clears the store first.
bool ExtData_fromBson(ExtData* store, const char* text) {
    if (!store || !text) return false;
    if (!text[0]) return true;
    std::string bytes;
    if (!ExtData_base64Decode(text, bytes)) return false;
    try {
        // The whole document is parsed before the first entry is set; malformed BSON throws here
        // and leaves the store as it was.
        const nlohmann::json doc =
            nlohmann::json::from_bson(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
        if (!doc.is_object()) return false;
        for (const auto& [key, value] : doc.items()) {
            // BSON may carry 64-bit integers, which are clamped to the 32-bit range: 3000000000
            // becomes INT32_MAX. Values that are neither number nor string are skipped.
            if (value.is_number_integer()) {
                const int64_t v = value.get<int64_t>();
                ExtData_setInt(
                    store, key.c_str(),
                    static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v)));
            } else if (value.is_number_float()) {
                ExtData_setDouble(store, key.c_str(), value.get<double>());
            } else if (value.is_string()) {
                ExtData_setString(store, key.c_str(), value.get_ref<const std::string&>().c_str());
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// ExtData_setFromDb picks its reading by these codes, so both must agree, also with rows already
// saved.
int ExtData_dbType(const ExtValue& value) {
    return value.kind == ExtValue::Text ? 0 : (value.kind == ExtValue::Int ? 1 : 2);
}

std::string ExtData_dbText(const ExtValue& value) {
    // Large enough for "%f" of the largest double, which has 309 digits before the point.
    char buffer[512];
    switch (value.kind) {
        case ExtValue::Text:
            return value.s;
        case ExtValue::Int:
            std::snprintf(buffer, sizeof buffer, "%d", value.i);
            return buffer;
        case ExtValue::Double:
            // Six decimals are kept, so 0.1234567 comes back from the database as 0.123457.
            std::snprintf(buffer, sizeof buffer, "%f", value.d);
            return buffer;
    }
    return {};
}

void ExtData_setFromDb(ExtData* store, const char* key, const char* val, int valType) {
    if (!store || !key) return;
    // A null value thus reads as 0, 0.0 or an empty text, depending on the type code.
    if (!val) val = "";
    if (valType == 1)
        ExtData_setInt(store, key, leadingInt(val));
    else if (valType == 2)
        ExtData_setDouble(store, key, std::atof(val));
    else
        ExtData_setString(store, key, val);
}
