// The launcher's own window-kit table: counted element handles and the holder that keeps one referenced.
#include "kit_api.h"

#include <atomic>

struct KitElement {
    std::atomic<int> refs{1};
    std::map<std::string, std::string> attributes;
};

namespace {
int useElement(HELEMENT he) {
    if (!he) return KIT_INVALID_HANDLE;
    he->refs.fetch_add(1, std::memory_order_relaxed);
    return KIT_OK;
}

int unuseElement(HELEMENT he) {
    if (!he) return KIT_INVALID_HANDLE;
    if (he->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete he;
    return KIT_OK;
}

bool getAttribute(HELEMENT he, const char* name, std::string* value) {
    if (!he || !name) return false;
    auto it = he->attributes.find(name);
    if (it == he->attributes.end()) return false;
    if (value) *value = it->second;
    return true;
}
}  // namespace

const KitApi* LAUNCHER_KitApi() {
    // A function-local static is initialised once even when several threads ask at the same time.
    static const KitApi api{useElement, unuseElement, getAttribute};
    return &api;
}

HELEMENT KIT_ElementCreate(std::map<std::string, std::string> attributes) {
    auto* e = new KitElement;
    e->attributes = std::move(attributes);
    return e;
}

int KIT_ElementRefCount(HELEMENT he) {
    return he ? he->refs.load() : 0;
}

void ElementHolder::acquire(HELEMENT he) noexcept {
    he_ = LAUNCHER_KitApi()->Element_UseElement(he) == KIT_OK ? he : nullptr;
}

void ElementHolder::release() noexcept {
    if (he_) LAUNCHER_KitApi()->Element_UnuseElement(he_);
    he_ = nullptr;
}

bool ElementHolder::attribute(const char* name, std::string* value) const {
    return he_ && LAUNCHER_KitApi()->Element_GetAttribute(he_, name, value);
}
