#include "core/io_units.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace tervane::io {
namespace {

struct Unit {
    std::FILE* file = nullptr;
    std::string path;
    bool writes = false;
};

std::mutex& table_mutex() {
    static std::mutex m;
    return m;
}

std::map<int, Unit>& table() {
    static std::map<int, Unit> t;
    return t;
}

// The first text that failed to reach its file (disk full, device error): results lost while
// the run goes on must not end in a run that says it succeeded.
std::atomic<bool> write_failed{false};
std::string failure_path;
std::string failure_reason;

void note_failure(const std::string& path, int error) {
    std::lock_guard<std::mutex> lock(table_mutex());
    if (write_failed.load(std::memory_order_relaxed)) return;
    failure_path = path;
    failure_reason = error != 0 ? std::strerror(error) : "write error";
    write_failed.store(true, std::memory_order_release);
}

// Flushes a stream and says whether everything written to it so far reached the system.
bool flush_ok(const Unit& u) {
    if (!u.writes) return true;
    std::FILE* f = u.file;
    errno = 0;
    const bool ok = std::fflush(f) == 0 && !std::ferror(f);
    return ok;
}

} // namespace

bool unit_open(int unit, const std::string& path, OpenMode mode, bool binary) {
    unit_close(unit);
    const char* m = nullptr;
    switch (mode) {
    case OpenMode::Replace:
        m = binary ? "wb" : "w";
        break;
    case OpenMode::Append:
        m = binary ? "ab" : "a";
        break;
    case OpenMode::Read:
        m = binary ? "rb" : "r";
        break;
    case OpenMode::CreateNew:
        m = binary ? "wbx" : "wx";
        break;
    }
    std::FILE* f = std::fopen(path.c_str(), m);
    if (!f) return false;
    std::lock_guard<std::mutex> lock(table_mutex());
    table()[unit] = Unit{f, path, mode != OpenMode::Read};
    return true;
}

std::FILE* unit_file(int unit) {
    std::lock_guard<std::mutex> lock(table_mutex());
    auto it = table().find(unit);
    return it == table().end() ? nullptr : it->second.file;
}

bool unit_is_open(int unit) {
    return unit_file(unit) != nullptr;
}

std::string unit_path(int unit) {
    std::lock_guard<std::mutex> lock(table_mutex());
    auto it = table().find(unit);
    return it == table().end() ? std::string() : it->second.path;
}

void unit_write(int unit, std::string_view line) {
    std::FILE* f = unit_file(unit);
    if (!f) return;
    errno = 0;
    const bool ok =
        std::fwrite(line.data(), 1, line.size(), f) == line.size() && std::fputc('\n', f) != EOF;
    if (!ok) note_failure(unit_path(unit), errno);
}

bool unit_write_record(int unit, const void* data, std::size_t bytes) {
    std::FILE* f = unit_file(unit);
    if (!f || bytes > 0x7fffffffu) return false;
    const std::int32_t marker = static_cast<std::int32_t>(bytes);
    bool ok = std::fwrite(&marker, 4, 1, f) == 1;
    if (bytes) ok = ok && std::fwrite(data, 1, bytes, f) == bytes;
    ok = ok && std::fwrite(&marker, 4, 1, f) == 1;
    return ok;
}

bool unit_read_record(int unit, std::string& out) {
    std::FILE* f = unit_file(unit);
    if (!f) return false;
    std::int32_t head = 0, tail = 0;
    if (std::fread(&head, 4, 1, f) != 1 || head < 0) return false;
    out.resize(static_cast<std::size_t>(head));
    if (head && std::fread(out.data(), 1, out.size(), f) != out.size()) return false;
    return std::fread(&tail, 4, 1, f) == 1 && tail == head;
}

namespace {
// Closes a unit's stream; a file kept (not deleted) whose last bytes did not reach it is
// noted as failed.
void close_checked(const Unit& u, bool delete_file) {
    const bool flushed = flush_ok(u);
    const int error = errno;
    const bool closed = std::fclose(u.file) == 0;
    if (delete_file)
        std::remove(u.path.c_str());
    else if (u.writes && (!flushed || !closed))
        note_failure(u.path, flushed ? errno : error);
}
} // namespace

void unit_close(int unit, bool delete_file) {
    Unit u;
    {
        std::lock_guard<std::mutex> lock(table_mutex());
        auto it = table().find(unit);
        if (it == table().end()) return;
        u = it->second;
        table().erase(it);
    }
    close_checked(u, delete_file);
}

void unit_flush(int unit) {
    Unit u;
    {
        std::lock_guard<std::mutex> lock(table_mutex());
        auto it = table().find(unit);
        if (it == table().end()) return;
        u = it->second;
    }
    if (!flush_ok(u)) note_failure(u.path, errno);
}

void unit_flush_range(int first, int last) {
    std::vector<std::pair<std::string, int>> failed;
    {
        std::lock_guard<std::mutex> lock(table_mutex());
        for (auto it = table().lower_bound(first); it != table().end() && it->first <= last; ++it)
            if (!flush_ok(it->second)) failed.emplace_back(it->second.path, errno);
    }
    for (const auto& [path, error] : failed)
        note_failure(path, error);
}

void unit_flush_all() {
    unit_flush_range(INT_MIN, INT_MAX);
}

void unit_close_all() {
    std::map<int, Unit> all;
    {
        std::lock_guard<std::mutex> lock(table_mutex());
        all.swap(table());
    }
    for (auto& [n, u] : all)
        close_checked(u, false);
}

bool unit_write_failed() {
    return write_failed.load(std::memory_order_acquire);
}

std::string unit_write_failure() {
    std::lock_guard<std::mutex> lock(table_mutex());
    if (!write_failed.load(std::memory_order_relaxed)) return {};
    return " Error: writing " + failure_path + " failed: " + failure_reason;
}

void unit_write_failure_reset() {
    std::lock_guard<std::mutex> lock(table_mutex());
    write_failed.store(false, std::memory_order_relaxed);
    failure_path.clear();
    failure_reason.clear();
}

} // namespace tervane::io
