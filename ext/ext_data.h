#pragma once
// The extension data store of characters, items and floors: a small key-value map of text, 32-bit
// integer and double values, saved as the base64 text of one BSON document inside its owner's save text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

struct ExtValue {
    enum Kind : uint8_t { Text = 0, Int = 1, Double = 2 };
    Kind kind = Int;
    int32_t i = 0;
    double d = 0.0;
    std::string s;
};

struct ExtData {
    std::unordered_map<std::string, ExtValue> map;
};

// A new empty store (one bucket, maximum load factor 1.0); null when memory cannot be had.
ExtData* ExtData_create();
void ExtData_destroy(ExtData* store);
// Removes every entry; the store itself stays.
void ExtData_clear(ExtData* store);
size_t ExtData_size(const ExtData* store);

// A null store reads as empty and ignores writes; a null key reads as absent.
int32_t ExtData_getInt(const ExtData* store, const char* key);
void ExtData_setInt(ExtData* store, const char* key, int32_t value);
// Text values are returned in place; integers ("%d") and doubles ("%.2f") through a 64-byte buffer of
// the calling thread that the next such call overwrites. Null when absent.
const char* ExtData_getString(const ExtData* store, const char* key);
void ExtData_setString(ExtData* store, const char* key, const char* text);
void ExtData_setDouble(ExtData* store, const char* key, double value);
void ExtData_erase(ExtData* store, const char* key);
const ExtValue* ExtData_find(const ExtData* store, const char* key);
// Copies every entry of src into dst, replacing equal keys and keeping dst's other keys.
void ExtData_copyInto(ExtData* dst, const ExtData* src);

// The encoded form: BSON of the entries in ascending byte order of their keys, as standard base64 with
// padding. Writes a heap text (release with ExtData_freeText) into *text and returns its length; on a
// failure *text is null and the result -1.
int CHAR_extDataToBson(const ExtData* store, char** text);
void ExtData_freeText(char* text);
// Reads an encoded form back into the store (equal keys are replaced). An empty text is an empty store.
// False (store unchanged) when the text is not base64 of a BSON document.
bool ExtData_fromBson(ExtData* store, const char* text);

// The value encoding of the extension rows in the database: type code 0 text, 1 integer ("%d"),
// 2 number ("%f").
int ExtData_dbType(const ExtValue& value);
std::string ExtData_dbText(const ExtValue& value);
// Stores a row's value under key by its type code (any code but 1 and 2 reads as text).
void ExtData_setFromDb(ExtData* store, const char* key, const char* val, int valType);

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string ExtData_base64Encode(const unsigned char* data, size_t size);
// False on a character outside the alphabet or a bad length.
bool ExtData_base64Decode(const char* text, std::string& out);
