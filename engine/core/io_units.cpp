#include "core/io_units.hpp"

#include <cstdint>
#include <map>
#include <mutex>

namespace tervane::io {
namespace {

struct Unit {
    std::FILE* file = nullptr;
    std::string path;
};

std::mutex& table_mutex() {
    static std::mutex m;
    return m;
}

std::map<int, Unit>& table() {
    static std::map<int, Unit> t;
    return t;
}

} // namespace

bool unit_open(int unit, const std::string& path, OpenMode mode, bool binary) {
    unit_close(unit);
    const char* m = nullptr;
    switch (mode) {
    case OpenMode::Replace: m = binary ? "wb" : "w"; break;
    case OpenMode::Append: m = binary ? "ab" : "a"; break;
    case OpenMode::Read: m = binary ? "rb" : "r"; break;
    case OpenMode::CreateNew: m = binary ? "wbx" : "wx"; break;
    }
    std::FILE* f = std::fopen(path.c_str(), m);
    if (!f) return false;
    std::lock_guard<std::mutex> lock(table_mutex());
    table()[unit] = Unit{f, path};
    return true;
}

std::FILE* unit_file(int unit) {
    std::lock_guard<std::mutex> lock(table_mutex());
    auto it = table().find(unit);
    return it == table().end() ? nullptr : it->second.file;
}

bool unit_is_open(int unit) { return unit_file(unit) != nullptr; }

std::string unit_path(int unit) {
    std::lock_guard<std::mutex> lock(table_mutex());
    auto it = table().find(unit);
    return it == table().end() ? std::string() : it->second.path;
}

void unit_write(int unit, std::string_view line) {
    std::FILE* f = unit_file(unit);
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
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

void unit_close(int unit, bool delete_file) {
    Unit u;
    {
        std::lock_guard<std::mutex> lock(table_mutex());
        auto it = table().find(unit);
        if (it == table().end()) return;
        u = it->second;
        table().erase(it);
    }
    std::fclose(u.file);
    if (delete_file) std::remove(u.path.c_str());
}

void unit_flush(int unit) {
    if (std::FILE* f = unit_file(unit)) std::fflush(f);
}

void unit_flush_range(int first, int last) {
    std::lock_guard<std::mutex> lock(table_mutex());
    for (auto it = table().lower_bound(first); it != table().end() && it->first <= last; ++it)
        std::fflush(it->second.file);
}

void unit_flush_all() {
    std::lock_guard<std::mutex> lock(table_mutex());
    for (auto& [n, u] : table()) std::fflush(u.file);
}

void unit_close_all() {
    std::map<int, Unit> all;
    {
        std::lock_guard<std::mutex> lock(table_mutex());
        all.swap(table());
    }
    for (auto& [n, u] : all) std::fclose(u.file);
}

} // namespace tervane::io
