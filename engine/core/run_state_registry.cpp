/*
 * Flattens the variables listed in the installed table into a record of reals and a record of
 * integers, and writes such records back. Sizes, fingerprint, packing and unpacking all walk the
 * same table in the same order, so an entry's position in a record follows from the entries before
 * it. Packing ends the integers with the fingerprint; unpacking checks both lengths and that word
 * before it touches a variable. A new kind needs its case in the word count, in pack and in unpack
 * alike.
 */
#include "core/run_state_registry.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tervane {

namespace {

// While this is null the table is empty: the records are then no reals and one integer, the
// fingerprint.
RunStateTable installed = nullptr;

// Decides which of the two records an entry belongs to; both length sums rely on it, so it must
// agree with the cases in pack and unpack.
bool is_real(StateKind k) {
    return k == StateKind::real || k == StateKind::single;
}

// Integer words of one entry.
std::int64_t integer_words(const RunStateEntry& e) {
    switch (e.kind) {
    case StateKind::long_int:
        return 2 * std::int64_t{e.count};
    case StateKind::text:
        // Rounds up to whole words: a text of 5 characters takes (5 + 3) / 4 = 2. Widening before
        // the sum keeps a large count from overflowing.
        return (std::int64_t{e.count} + 3) / 4;
    default:
        return e.count;
    }
}

// Continues a running checksum, so the table can be fed in piece by piece.
std::uint32_t crc_of(std::uint32_t crc, const void* data, std::size_t n) {
    return static_cast<std::uint32_t>(
        crc32_z(crc, static_cast<const Bytef*>(data), static_cast<z_size_t>(n)));
}

} // namespace

void run_state_table_install(RunStateTable table) {
    installed = table;
}

std::span<const RunStateEntry> run_state_table() {
    return installed ? installed() : std::span<const RunStateEntry>{};
}

std::int64_t run_state_real_words() {
    std::int64_t n = 0;
    for (const RunStateEntry& e : run_state_table())
        if (is_real(e.kind)) n += e.count;
    return n;
}

std::int64_t run_state_integer_words() {
    std::int64_t n = 1; // the fingerprint
    for (const RunStateEntry& e : run_state_table())
        if (!is_real(e.kind)) n += integer_words(e);
    return n;
}

std::uint32_t run_state_fingerprint() {
    // With a null buffer zlib returns the initial checksum value.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32_z(0L, Z_NULL, 0));
    for (const RunStateEntry& e : run_state_table()) {
        crc = crc_of(crc, e.name.data(), e.name.size());
        // The leading zero byte marks where the name ends. The count goes in byte by byte, lowest
        // first, so the result does not depend on the machine's byte order: 300 gives 44, 1, 0, 0.
        // Addresses are left out, as they may differ between runs.
        const unsigned char tail[6] = {0,
                                       static_cast<unsigned char>(e.kind),
                                       static_cast<unsigned char>(e.count & 0xff),
                                       static_cast<unsigned char>((e.count >> 8) & 0xff),
                                       static_cast<unsigned char>((e.count >> 16) & 0xff),
                                       static_cast<unsigned char>((e.count >> 24) & 0xff)};
        crc = crc_of(crc, tail, sizeof tail);
    }
    return crc;
}

void run_state_pack(std::vector<double>& reals, std::vector<std::int32_t>& integers) {
    reals.clear();
    integers.clear();
    reals.reserve(static_cast<std::size_t>(run_state_real_words()));
    integers.reserve(static_cast<std::size_t>(run_state_integer_words()));
    for (const RunStateEntry& e : run_state_table()) {
        const auto n = static_cast<std::size_t>(e.count);
        switch (e.kind) {
        case StateKind::real: {
            const auto* v = static_cast<const double*>(e.address);
            reals.insert(reals.end(), v, v + n);
            break;
        }
        case StateKind::single: {
            const auto* v = static_cast<const float*>(e.address);
            for (std::size_t i = 0; i < n; ++i)
                reals.push_back(static_cast<double>(v[i]));
            break;
        }
        case StateKind::integer: {
            const auto* v = static_cast<const std::int32_t*>(e.address);
            integers.insert(integers.end(), v, v + n);
            break;
        }
        // Each value is loaded on its own; the entry is not captured as one consistent snapshot.
        case StateKind::atomic: {
            const auto* v = static_cast<const std::atomic<std::int32_t>*>(e.address);
            for (std::size_t i = 0; i < n; ++i)
                integers.push_back(v[i].load());
            break;
        }
        case StateKind::long_int: {
            // Signed 64-bit variables are also read through the unsigned type, which the language
            // allows, so the shift below brings in zeros.
            const auto* v = static_cast<const std::uint64_t*>(e.address);
            for (std::size_t i = 0; i < n; ++i) {
                integers.push_back(static_cast<std::int32_t>(v[i] & 0xffffffffu));
                integers.push_back(static_cast<std::int32_t>(v[i] >> 32));
            }
            break;
        }
        case StateKind::flag: {
            const auto* v = static_cast<const bool*>(e.address);
            for (std::size_t i = 0; i < n; ++i)
                integers.push_back(v[i] ? 1 : 0);
            break;
        }
        case StateKind::text: {
            const auto& s = *static_cast<const std::string*>(e.address);
            // The text is cut or blank-padded to exactly n characters, then padded to whole words:
            // "abc" with a count of 5 becomes 8 characters, two words.
            std::string field(n, ' ');
            field.replace(0, std::min(s.size(), n), s, 0, n);
            field.resize(4 * ((n + 3) / 4), ' ');
            for (std::size_t i = 0; i < field.size(); i += 4) {
                std::int32_t w = 0;
                // Copies the bytes as they lie in memory; unpack does the reverse the same way.
                std::memcpy(&w, field.data() + i, 4);
                integers.push_back(w);
            }
            break;
        }
        }
    }
    // Must come last, because unpack looks for it in the final word.
    integers.push_back(static_cast<std::int32_t>(run_state_fingerprint()));
}

bool run_state_unpack(std::span<const double> reals, std::span<const std::int32_t> integers,
                      std::string& reason) {
    const auto real_words = static_cast<std::size_t>(run_state_real_words());
    const auto integer_count = static_cast<std::size_t>(run_state_integer_words());
    // Checked first: the expected integer count is at least 1, so the last word read below exists.
    if (reals.size() != real_words || integers.size() != integer_count) {
        reason = "its run state holds " + std::to_string(reals.size()) + " reals and " +
                 std::to_string(integers.size()) + " integers, this program's " +
                 std::to_string(real_words) + " and " + std::to_string(integer_count);
        return false;
    }
    // Catches tables of equal length but different layout, such as two integer entries that have
    // changed places.
    if (static_cast<std::uint32_t>(integers.back()) != run_state_fingerprint()) {
        reason = "its run state lists other variables than this program's";
        return false;
    }
    // Read positions in the two records; each case must advance its own by exactly the words that
    // pack wrote for the entry.
    std::size_t r = 0, k = 0;
    for (const RunStateEntry& e : run_state_table()) {
        const auto n = static_cast<std::size_t>(e.count);
        switch (e.kind) {
        case StateKind::real:
            std::copy_n(reals.data() + r, n, static_cast<double*>(e.address));
            r += n;
            break;
        case StateKind::single: {
            auto* v = static_cast<float*>(e.address);
            for (std::size_t i = 0; i < n; ++i)
                v[i] = static_cast<float>(reals[r++]);
            break;
        }
        case StateKind::integer:
            std::copy_n(integers.data() + k, n, static_cast<std::int32_t*>(e.address));
            k += n;
            break;
        case StateKind::atomic: {
            auto* v = static_cast<std::atomic<std::int32_t>*>(e.address);
            for (std::size_t i = 0; i < n; ++i)
                v[i].store(integers[k++]);
            break;
        }
        case StateKind::long_int: {
            auto* v = static_cast<std::uint64_t*>(e.address);
            for (std::size_t i = 0; i < n; ++i) {
                // Going through the unsigned 32-bit type prevents sign extension: a low word
                // stored as -1 must fill only the lower half and leave the high word intact.
                const auto low = static_cast<std::uint32_t>(integers[k++]);
                const auto high = static_cast<std::uint32_t>(integers[k++]);
                v[i] = (std::uint64_t{high} << 32) | low;
            }
            break;
        }
        case StateKind::flag: {
            auto* v = static_cast<bool*>(e.address);
            for (std::size_t i = 0; i < n; ++i)
                v[i] = integers[k++] != 0;
            break;
        }
        case StateKind::text: {
            const std::size_t words = (n + 3) / 4;
            std::string field(4 * words, ' ');
            std::memcpy(field.data(), integers.data() + k, field.size());
            k += words;
            // Drops the word padding first, then the trailing blanks. An all-blank field becomes
            // empty, since npos + 1 is 0; blanks that ended the original text are not restored.
            field.resize(n);
            field.erase(field.find_last_not_of(' ') + 1);
            *static_cast<std::string*>(e.address) = field;
            break;
        }
        }
    }
    return true;
}

} // namespace tervane
