/*
 * Findings are gathered in memory as ordered key lists, and the complete TOML document is
 * rewritten each time one is finished. attn_open sets up the log with its engine table, attn_begin
 * starts an entry, the adding calls insert into it, and attn_end moves it to the finished entries
 * and writes the file. The state is one log and at most one open entry, both at file scope. The
 * adding calls reach that entry through open_entry, whose null result turns them into no-ops when
 * no log or no entry is there.
 */
#include "core/attn_log.hpp"

#include "core/version.hpp"
#include "core/text.hpp"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tervane {

namespace {

// A table that keeps its keys in insertion order. toml++ tables sort their keys, so each key
// is held in a table of its own and the document is rendered key by key.
class OrderedTable {
  public:
    // Blanks in the name are replaced before the duplicate check, so "dt sf" and "dt_sf" count as
    // the same key.
    template <class V> void insert(std::string_view name, V&& value) {
        std::string key(name);
        std::replace(key.begin(), key.end(), ' ', '_');
        // TOML forbids a key twice in one table; keep the later value under a free name.
        if (taken(key)) {
            std::string free;
            // The empty start value forces a first pass, which tries the suffix _2. With "note"
            // and "note_2" both present, the third "note" ends up as "note_3".
            for (int n = 2; free.empty() || taken(free); ++n)
                free = key + "_" + std::to_string(n);
            key = std::move(free);
        }
        toml::table one;
        one.insert(key, std::forward<V>(value));
        keys_.push_back(std::move(one));
    }

    // Each one-key table prints as its key and value without a header, so the caller has to write
    // the [engine] or [[log]] line first.
    void render(std::ostream& out) const {
        for (const toml::table& one : keys_)
            out << toml::toml_formatter{one, kFlags} << '\n';
    }

  private:
    // Texts as basic strings with escapes: a literal string cannot hold every user text (three
    // apostrophes in a row would end it early and spoil the document).
    static constexpr toml::format_flags kFlags =
        toml::toml_formatter::default_flags &
        ~(toml::format_flags::allow_literal_strings | toml::format_flags::allow_multi_line_strings);

    // A linear scan, run once per insert and once more for each candidate name tried.
    bool taken(const std::string& key) const {
        return std::any_of(keys_.begin(), keys_.end(),
                           [&key](const toml::table& one) { return one.contains(key); });
    }

    // One key per table, in insertion order; insert keeps the keys unique across the whole vector.
    std::vector<toml::table> keys_;
};

// The document as it stands in memory: target path, identification of the run, and the finished
// entries in the order attn_end received them.
struct SuspiciousParameterLog {
    std::string path;
    OrderedTable engine;
    std::vector<OrderedTable> entries;

    // 0 written, 1 the file could not be opened, 2 no path.
    int write() const {
        if (path.empty()) return 2;
        // Opening truncates the earlier document, which is why the engine table and all entries
        // are rendered again each time.
        std::ofstream out(path, std::ios::out | std::ios::trunc);
        if (!out) return 1;
        // In TOML a key belongs to the nearest header above it, so the engine keys must come
        // before the first [[log]].
        out << "[engine]\n";
        engine.render(out);
        for (const OrderedTable& entry : entries) {
            out << "\n[[log]]\n";
            entry.render(out);
        }
        return 0;
    }
};

// Null means that logging is off; attn_begin then starts nothing.
std::unique_ptr<SuspiciousParameterLog> attn_log;
// Holds a value only between attn_begin and attn_end.
std::optional<OrderedTable> attn_entry;

// The entry that adding calls go to, or nullptr when there is none.
OrderedTable* open_entry() {
    // The pointer refers into the optional, so it is good only until the entry is reset or
    // replaced.
    return attn_log && attn_entry ? &*attn_entry : nullptr;
}

// The build text as a number when it begins with one that fits 32 bits.
std::optional<std::int32_t> build_number(std::string_view build) {
    build = text::trim_left(build);
    // std::from_chars accepts a minus sign but no plus sign, so a leading plus is taken off first.
    // " +1234abc" gives 1234, while "9999999999" is out of range and yields no number.
    if (!build.empty() && build.front() == '+') build.remove_prefix(1);
    std::int32_t n = 0;
    const auto r = std::from_chars(build.data(), build.data() + build.size(), n);
    if (r.ec != std::errc()) return std::nullopt;
    return n;
}

// std::tm counts years from 1900 and months from 0, and tm_gmtoff is in seconds while the TOML
// offset is in minutes: 3600 becomes 60.
toml::date_time local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    return toml::date_time{toml::date{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday},
                           toml::time{lt.tm_hour, lt.tm_min, lt.tm_sec},
                           toml::time_offset{0, static_cast<int>(lt.tm_gmtoff / 60)}};
}

// Shared by the integer and real adding calls; the shape of the TOML value follows from row_length
// and the number of values left after capping.
template <class T>
void add_values(std::string_view name, std::span<const T> values, std::int32_t count,
                std::int32_t row_length) {
    OrderedTable* entry = open_entry();
    if (entry == nullptr || count <= 0) return;
    const std::size_t n = std::min(static_cast<std::size_t>(count), values.size());
    if (n == 0) return;
    // Values are widened to the 64-bit integer or double that TOML values are held in.
    const auto as_toml = [](T v) {
        if constexpr (std::is_integral_v<T>)
            return static_cast<std::int64_t>(v);
        else
            return static_cast<double>(v);
    };
    if (row_length > 0) {
        const std::size_t width = static_cast<std::size_t>(row_length);
        toml::array rows;
        // Seven values with a row length of 3 give rows of 3, 3 and 1; the inner bound n keeps the
        // last row inside the data.
        for (std::size_t first = 0; first < n; first += width) {
            toml::array row;
            for (std::size_t k = first; k < std::min(n, first + width); ++k)
                row.push_back(as_toml(values[k]));
            rows.push_back(std::move(row));
        }
        // The trailing blanks of the padded name go here, because insert would turn them into
        // underscores.
        entry->insert(text::trim_right(name), std::move(rows));
    } else if (n == 1) {
        entry->insert(text::trim_right(name), as_toml(values[0]));
    } else {
        toml::array flat;
        for (std::size_t k = 0; k < n; ++k)
            flat.push_back(as_toml(values[k]));
        entry->insert(text::trim_right(name), std::move(flat));
    }
}

} // namespace

// Any earlier log is discarded together with its entries, and an entry still open is dropped so
// that it cannot end up in the new log.
void attn_log_open(std::string_view path, std::string_view version, std::string_view build) {
    attn_entry.reset();
    attn_log = std::make_unique<SuspiciousParameterLog>();
    attn_log->path = std::string(path);
    OrderedTable& engine = attn_log->engine;
    engine.insert("description", "This is a log file that reports suspicious input parameters");
    engine.insert("engine_version", std::string(version));
    if (const auto n = build_number(build))
        engine.insert("engine_build", static_cast<std::int64_t>(*n));
    else
        engine.insert("engine_build", std::string(build));
    engine.insert("timestamp", local_now());
}

void attn_log_close() {
    attn_entry.reset();
    attn_log.reset();
}

void attn_open(std::string_view path) {
    attn_log_open(path, version_text(), build_text());
}

void attn_begin(std::int32_t tag) {
    if (!attn_log) return;
    // emplace destroys an unfinished entry before the new one starts empty.
    attn_entry.emplace();
    if (tag != -1) attn_entry->insert("tag", static_cast<std::int64_t>(tag));
}

// Because everything is rewritten, the cost of a call grows with the number of entries already
// finished.
void attn_end() {
    if (!open_entry()) return;
    attn_log->entries.push_back(std::move(*attn_entry));
    // A moved-from optional still holds a value, so without this reset later adding calls would go
    // on filling an entry that is already filed.
    attn_entry.reset();
    attn_log->write(); // a failed write is tried again with the next entry
}

void attn_add_int(std::string_view name, std::int32_t value) {
    add_values(name, std::span<const std::int32_t>(&value, 1), 1, 0);
}

void attn_add_real(std::string_view name, double value) {
    add_values(name, std::span<const double>(&value, 1), 1, 0);
}

void attn_add_string(std::string_view name, std::string_view value) {
    // A count of 1 stores the trimmed text whole, and the width of 0 plays no part.
    attn_add_string_array(name, text::trim_right(value), 1, 0);
}

void attn_add_int_array(std::string_view name, std::span<const std::int32_t> values,
                        std::int32_t count, std::int32_t row_length) {
    add_values(name, values, count, row_length);
}

void attn_add_real_array(std::string_view name, std::span<const double> values, std::int32_t count,
                         std::int32_t row_length) {
    add_values(name, values, count, row_length);
}

void attn_add_string_array(std::string_view name, std::string_view packed, std::int32_t count,
                           std::int32_t width) {
    OrderedTable* entry = open_entry();
    if (entry == nullptr || count <= 0) return;
    // The single text is stored as it comes, trailing blanks included; attn_add_string trims
    // before it calls.
    if (count == 1) {
        entry->insert(text::trim_right(name), std::string(packed));
        return;
    }
    toml::array pieces;
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        // substr throws when its start lies beyond the end, so the start is capped. "ab  cd" with
        // width 4 and count 3 gives "ab", "cd" and an empty string.
        const std::size_t first = std::min(i * w, packed.size());
        std::string_view piece = packed.substr(first, w);
        const std::size_t keep = piece.find_last_not_of(" \t\n\v\f\r");
        piece = keep == std::string_view::npos ? std::string_view() : piece.substr(0, keep + 1);
        pieces.push_back(std::string(piece));
    }
    entry->insert(text::trim_right(name), std::move(pieces));
}

} // namespace tervane
