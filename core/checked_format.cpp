// The checked formatter for texts that are not the program's own: it fills the caller's values only into
// conversions that fit them and copies everything else literally.

#include "core/checked_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Appends bytes to the destination, keeping room for the terminator and never cutting a double-byte
// character in two.
class Output {
  public:
    Output(char* dst, size_t size) : dst_(dst), size_(size) {}
    void put(const char* text, size_t n) {
        for (size_t i = 0; i < n && !full_;) {
            const bool pair = static_cast<unsigned char>(text[i]) >= 0x80 && i + 1 < n;
            const size_t step = pair ? 2 : 1;
            if (length_ + step + 1 > size_) {
                full_ = true;
                break;
            }
            std::memcpy(dst_ + length_, text + i, step);
            length_ += step;
            i += step;
        }
    }
    size_t finish() {
        if (size_ > 0) dst_[length_] = '\0';
        return length_;
    }

  private:
    char* dst_;
    size_t size_;
    size_t length_ = 0;
    bool full_ = false;
};

bool isFlag(char c) {
    return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// One conversion at text (which starts at "%"): its length, the letter and the flags, width and
// precision as a printf fragment; 0 when it is not a conversion this formatter fills.
size_t parseConversion(const char* text, char* letter, std::string* spec) {
    const char* p = text + 1;
    spec->assign("%");
    while (isFlag(*p)) spec->push_back(*p++);
    for (int n = 0; isDigit(*p); ++n) {
        if (n == 3) return 0;
        spec->push_back(*p++);
    }
    if (*p == '.') {
        spec->push_back(*p++);
        for (int n = 0; isDigit(*p); ++n) {
            if (n == 3) return 0;
            spec->push_back(*p++);
        }
    }
    if (*p == 'h')
        p += p[1] == 'h' ? 2 : 1;
    else if (*p == 'l')
        p += p[1] == 'l' ? 2 : 1;
    if (*p == '\0' || !std::strchr("diuxXocs", *p)) return 0;
    *letter = *p;
    return static_cast<size_t>(p + 1 - text);
}

// Removes the given flags from a conversion's printf fragment (the flags follow its "%").
void dropFlags(std::string* spec, const char* flags) {
    size_t end = 1;
    while (end < spec->size() && isFlag((*spec)[end])) ++end;
    for (size_t i = end; i-- > 1;)
        if (std::strchr(flags, (*spec)[i])) spec->erase(i, 1);
}

// A text conversion, laid out here rather than by printf so that a precision or a width never cuts a
// double-byte character or a long text: the precision keeps whole characters only, the width pads with
// blanks (on the right with "-").
void putText(Output& out, const std::string& spec, const char* text) {
    size_t width = 0;
    size_t precision = SIZE_MAX;
    bool left = false;
    size_t i = 1;
    for (; i < spec.size() && isFlag(spec[i]); ++i) left = left || spec[i] == '-';
    for (; i < spec.size() && isDigit(spec[i]); ++i) width = width * 10 + static_cast<size_t>(spec[i] - '0');
    if (i < spec.size() && spec[i] == '.') {
        precision = 0;
        for (++i; i < spec.size() && isDigit(spec[i]); ++i)
            precision = precision * 10 + static_cast<size_t>(spec[i] - '0');
    }
    size_t length = 0;
    while (text[length] != '\0') {
        const size_t step =
            static_cast<unsigned char>(text[length]) >= 0x80 && text[length + 1] != '\0' ? 2 : 1;
        if (length + step > precision) break;
        length += step;
    }
    const std::string pad(width > length ? width - length : 0, ' ');
    if (!left) out.put(pad.data(), pad.size());
    out.put(text, length);
    if (left) out.put(pad.data(), pad.size());
}

}  // namespace

size_t UTIL_formatChecked(char* dst, size_t size, const char* format,
                          std::initializer_list<CheckedArg> args) {
    Output out(dst, size);
    if (!format) return out.finish();
    const CheckedArg* next = args.begin();
    for (const char* p = format; *p != '\0';) {
        if (static_cast<unsigned char>(*p) >= 0x80 && p[1] != '\0') {
            out.put(p, 2);
            p += 2;
            continue;
        }
        if (*p != '%') {
            out.put(p++, 1);
            continue;
        }
        if (p[1] == '%') {
            out.put(p, 1);
            p += 2;
            continue;
        }
        char letter = 0;
        std::string spec;
        const size_t length = parseConversion(p, &letter, &spec);
        const bool fits = length > 0 && next != args.end() && next->isText == (letter == 's');
        if (!fits) {
            out.put(p++, 1);  // the "%" itself; what follows is copied as ordinary text
            continue;
        }
        if (letter == 's') {
            putText(out, spec, next->text);
        } else {
            char piece[1024];
            // Flags that printf leaves undefined for the letter are dropped, not passed on.
            dropFlags(&spec, letter == 'c'                                     ? "+ #0"
                             : letter == 'd' || letter == 'i' || letter == 'u' ? "#"
                                                                               : "");
            if (letter == 'c') {
                spec.push_back('c');
                std::snprintf(piece, sizeof piece, spec.c_str(), static_cast<int>(next->number));
            } else {
                // The server's values are 32-bit: an unsigned conversion shows a negative one as its 32
                // bits.
                const bool isSigned = letter == 'd' || letter == 'i';
                const bool fits32 = next->number >= INT32_MIN && next->number <= INT32_MAX;
                const long long value = isSigned || !fits32
                                            ? next->number
                                            : static_cast<long long>(static_cast<uint32_t>(next->number));
                spec.append("ll");
                spec.push_back(letter);
                std::snprintf(piece, sizeof piece, spec.c_str(), value);
            }
            out.put(piece, std::strlen(piece));
        }
        ++next;
        p += length;
    }
    return out.finish();
}
