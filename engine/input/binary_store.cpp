#include "input/binary_store.hpp"

#include <fstream>
#include <iterator>
#include <vector>

namespace tervane {

namespace {

struct Blob {
    std::string name;
    std::string bytes;
};

// Load order; lookups take the first entry of a name.
std::vector<Blob> store;

const Blob* find(std::string_view name) {
    for (const Blob& b : store)
        if (b.name == name) return &b;
    return nullptr;
}

} // namespace

void bindata_load_(const char* name, const void* data, const std::int32_t& length,
                   std::int32_t& status) {
    if (!name || find(name)) return;
    Blob b{name, {}};
    if (length >= 1) {
        b.bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
    } else {
        std::ifstream in(b.name, std::ios::binary);
        if (!in) {
            status = 1;
            return;
        }
        b.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    store.push_back(std::move(b));
    status = 0;
}

bool bindata_exists_(const char* name) {
    return name && find(name) != nullptr;
}

void bindata_clear_() {
    store.clear();
}

std::string bindata_bytes(std::string_view name) {
    const Blob* b = find(name);
    return b ? b->bytes : std::string();
}

} // namespace tervane
