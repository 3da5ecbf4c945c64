#include "input/binary_store.hpp"

#include "core/run_state.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tervane {

namespace {

// One named entry. A file entry reads straight from its open file; a memory entry from its
// private copy of the bytes.
struct BinaryBlob {
    bool file = false;
    std::string name;
    std::FILE* stream = nullptr; // file entries
    std::string bytes;           // memory entries
    std::int64_t position = 0;   // memory entries
    std::int64_t remaining = 0;  // unread bytes of the current (sub-)record; 0 at a boundary
    std::int32_t leading = 0;    // leading marker of the current (sub-)record, as read
    std::int64_t size = 0;

    BinaryBlob() = default;
    BinaryBlob(const BinaryBlob&) = delete;
    BinaryBlob& operator=(const BinaryBlob&) = delete;
    ~BinaryBlob() {
        if (stream != nullptr) std::fclose(stream);
    }

    std::int64_t tell() const {
        return file ? static_cast<std::int64_t>(ftello(stream)) : position;
    }

    // Bytes delivered (fewer than n only at the end of the data).
    std::size_t read(void* to, std::size_t n) {
        if (file) return std::fread(to, 1, n, stream);
        const std::size_t left = static_cast<std::size_t>(size - position);
        const std::size_t k = n < left ? n : left;
        if (k > 0) std::memcpy(to, bytes.data() + position, k);
        position += static_cast<std::int64_t>(k);
        return k;
    }
};

// Load order; emptied slots stay where they are.
std::vector<std::unique_ptr<BinaryBlob>> slots;

BinaryBlob* find(std::string_view name) {
    for (auto& b : slots)
        if (b && b->name == name) return b.get();
    return nullptr;
}

[[noreturn]] void fatal(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    program_exit_(1);
}

[[noreturn]] void truncated(const BinaryBlob& b) {
    fatal(" Error: " + b.name + ": binary data end inside a record");
}

void read_exact(BinaryBlob& b, void* to, std::int64_t n) {
    if (n > 0 && b.read(to, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n))
        truncated(b);
}

std::int32_t read_marker(BinaryBlob& b) {
    std::int32_t m = 0;
    read_exact(b, &m, 4);
    return m;
}

std::int64_t magnitude(std::int32_t m) {
    return m < 0 ? -std::int64_t{m} : std::int64_t{m};
}

// Starts the (sub-)record whose leading marker comes next. A record whose payload and trailing
// marker would run past the end of the data is refused here, before any of it is handed out.
void record_open(BinaryBlob& b) {
    b.leading = read_marker(b);
    b.remaining = magnitude(b.leading);
    if (b.remaining + 4 > b.size - b.tell()) truncated(b);
}

// Reads the trailing marker of the (sub-)record just consumed and checks its magnitude.
void record_close(BinaryBlob& b) {
    const std::int64_t t = magnitude(read_marker(b));
    if (t != magnitude(b.leading)) {
        char line[128];
        std::snprintf(line, sizeof line, "Unmatched record marker size! %lld != %d",
                      static_cast<long long>(t), b.leading);
        fatal(line);
    }
}

void blob_destroy(std::unique_ptr<BinaryBlob>& slot) {
    if (slot && slot->file) std::clearerr(slot->stream);
    slot.reset();
}

} // namespace

void bindata_load_(const char* name, const void* data, const std::int32_t& length,
                   std::int32_t& status) {
    if (name == nullptr || find(name) != nullptr) return;
    auto b = std::make_unique<BinaryBlob>();
    b->name = name;
    if (length >= 1) {
        b->bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
        b->size = length;
    } else {
        b->file = true;
        b->stream = std::fopen(name, "rb");
        if (b->stream == nullptr || fseeko(b->stream, 0, SEEK_END) != 0 ||
            (b->size = static_cast<std::int64_t>(ftello(b->stream))) < 0 ||
            fseeko(b->stream, 0, SEEK_SET) != 0) {
            status = 1;
            return;
        }
    }
    b->remaining = 0;
    status = 0;
    slots.push_back(std::move(b));
}

void bindata_find_(const char* name) {
    if (name == nullptr) return;
    for (auto it = slots.begin(); it != slots.end(); ++it) {
        if (!*it || (*it)->name != name) continue;
        BinaryBlob& b = **it;
        if (!b.file) {
            b.position = 0;
            b.remaining = 0;
            return;
        }
        blob_destroy(*it);
        slots.erase(it);
        return;
    }
}

void readBinaryValues(const char* name, std::int32_t& end, void* buffer, const std::int32_t& count,
                      const std::int32_t& width) {
    BinaryBlob* found = name != nullptr ? find(name) : nullptr;
    if (found == nullptr) fatal(" Binary data not available!");
    BinaryBlob& b = *found;
    if (count < 0 || width < 0)
        fatal(" Error: " + b.name + ": binary data asked for " + std::to_string(count) +
              " values of " + std::to_string(width) + " bytes");
    if (b.tell() == b.size) {
        end = 1;
        return;
    }
    std::int64_t want = std::int64_t{count} * std::int64_t{width};
    char* to = static_cast<char*>(buffer);
    if (b.remaining == 0) record_open(b);
    // A record continued beyond this sub-record (negative leading marker) hands its sub-records
    // over one after another.
    while (want > b.remaining && b.leading < 0) {
        read_exact(b, to, b.remaining);
        to += b.remaining;
        want -= b.remaining;
        b.remaining = 0;
        record_close(b);
        record_open(b);
    }
    if (want > b.remaining) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "File override! Trying to read %lld which is larger than %zu",
                      static_cast<long long>(want), static_cast<std::size_t>(b.remaining));
        fatal(line);
    }
    read_exact(b, to, want);
    b.remaining -= want;
    if (b.remaining == 0) {
        record_close(b);
        // The record goes on in its next sub-record.
        if (b.leading < 0) record_open(b);
    }
    end = b.tell() == b.size ? 1 : 0;
}

void bindata_read_int_(const char* name, std::int32_t& end, std::int32_t* buffer,
                       const std::int32_t& count) {
    readBinaryValues(name, end, buffer, count, 4);
}

void bindata_read_real_(const char* name, std::int32_t& end, double* buffer,
                        const std::int32_t& count) {
    readBinaryValues(name, end, buffer, count, 8);
}

void bindata_read_char_(const char* name, std::int32_t& end, char* buffer,
                        const std::int32_t& count) {
    readBinaryValues(name, end, buffer, count, 1);
}

bool bindata_exists_(const char* name) {
    return name != nullptr && find(name) != nullptr;
}

void bindata_clear_() {
    for (auto& slot : slots)
        blob_destroy(slot);
}

std::string bindata_bytes(std::string_view name) {
    const BinaryBlob* b = find(name);
    return b != nullptr && !b->file ? b->bytes : std::string();
}

} // namespace tervane
