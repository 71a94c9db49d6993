// The window kit's function table as the launcher sees it, its counted element handles and ElementHolder.
#pragma once

#include <map>
#include <string>

// One element of the page as the native side knows it (the root's window attributes), reference-counted.
struct KitElement;
using HELEMENT = KitElement*;

// Answers of the element operations.
enum : int { KIT_OK = 0, KIT_INVALID_HANDLE = 2 };

struct KitApi {
    int (*Element_UseElement)(HELEMENT he);    // +1 reference; KIT_INVALID_HANDLE for null
    int (*Element_UnuseElement)(HELEMENT he);  // -1 reference, freed at 0; KIT_INVALID_HANDLE for null
    // Copies an attribute's value; false when the element lacks it or the handle is null.
    bool (*Element_GetAttribute)(HELEMENT he, const char* name, std::string* value);
};

// The kit's table: fetched once, safe to call from several threads at once.
const KitApi* LAUNCHER_KitApi();

// A new element with the given attributes, holding one reference for its creator.
HELEMENT KIT_ElementCreate(std::map<std::string, std::string> attributes);
// The element's reference count (for checks); 0 for null.
int KIT_ElementRefCount(HELEMENT he);

// Holds one counted reference on an element for as long as it holds it.
class ElementHolder {
  public:
    explicit ElementHolder(HELEMENT he) { acquire(he); }
    ~ElementHolder() { release(); }
    ElementHolder(const ElementHolder&) = delete;
    ElementHolder& operator=(const ElementHolder&) = delete;

    void acquire(HELEMENT he) noexcept;
    void release() noexcept;
    HELEMENT get() const { return he_; }
    explicit operator bool() const { return he_ != nullptr; }
    // Reads an attribute through the kit; false when empty or the attribute is missing.
    bool attribute(const char* name, std::string* value) const;

  private:
    HELEMENT he_ = nullptr;
};
