#pragma once
// GlobalRealState and GlobalIntegerState: every module variable of the solver core that a later
// cycle reads, flattened into one record of 8-byte reals and one of 4-byte integers, so that
// the continuation database can save the run wholesale and a continued run reads it back into
// the same variables.
//
// The variables are listed once, in one table (app/run_state_table.cpp), in a fixed order that
// does not depend on static initialisation. This layer only knows the entries: a name, a kind,
// an address and a count. The table is installed at engine start (callbacks_install).
//
//   real record     the real entries in table order, time_data first; 4-byte reals are widened
//   integer record  the integer entries in table order (8-byte integers as two words, low word
//                   first; flags as 0 or 1; texts four characters per word, blank-padded),
//                   then one word: the fingerprint of the table's names, kinds and counts
//
// A record read back must have the lengths and the fingerprint of the running program's table;
// otherwise nothing is changed. Main thread only.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tervane {

enum class StateKind : std::uint8_t {
    real,     // double
    single,   // float, stored widened
    integer,  // std::int32_t (also an enumeration of that size)
    atomic,   // std::atomic<std::int32_t>
    long_int, // std::int64_t or std::uint64_t: two words
    flag,     // bool: one word
    text,     // std::string of at most count characters: (count + 3) / 4 words
};

struct RunStateEntry {
    std::string_view name;
    StateKind kind = StateKind::integer;
    void* address = nullptr;
    std::int32_t count = 1; // values; characters for a text
};

namespace detail {
template <class T> struct StateScalar;
template <> struct StateScalar<double> {
    static constexpr StateKind kind = StateKind::real;
};
template <> struct StateScalar<float> {
    static constexpr StateKind kind = StateKind::single;
};
template <> struct StateScalar<std::int32_t> {
    static constexpr StateKind kind = StateKind::integer;
};
template <> struct StateScalar<std::int64_t> {
    static constexpr StateKind kind = StateKind::long_int;
};
template <> struct StateScalar<std::uint64_t> {
    static constexpr StateKind kind = StateKind::long_int;
};
template <> struct StateScalar<bool> {
    static constexpr StateKind kind = StateKind::flag;
};
template <> struct StateScalar<std::atomic<std::int32_t>> {
    static constexpr StateKind kind = StateKind::atomic;
};

// The scalar type and number of scalars of a variable: itself, or the elements of nested
// fixed-size arrays, which are contiguous.
template <class T> struct StateShape {
    using scalar = std::conditional_t<std::is_enum_v<T>, std::int32_t, T>;
    static constexpr std::size_t count = 1;
    static_assert(!std::is_enum_v<T> || sizeof(T) == sizeof(std::int32_t));
};
template <class T, std::size_t N> struct StateShape<T[N]> {
    using scalar = typename StateShape<T>::scalar;
    static constexpr std::size_t count = N * StateShape<T>::count;
};
template <class T, std::size_t N> struct StateShape<std::array<T, N>> {
    using scalar = typename StateShape<T>::scalar;
    static constexpr std::size_t count = N * StateShape<T>::count;
    static_assert(sizeof(std::array<T, N>) == N * sizeof(T));
};
} // namespace detail

// An entry for a variable of any supported scalar type, or a fixed-size array of them.
template <class T> RunStateEntry state_entry(std::string_view name, T& variable) {
    using Shape = detail::StateShape<T>;
    return RunStateEntry{name, detail::StateScalar<typename Shape::scalar>::kind,
                         static_cast<void*>(&variable), static_cast<std::int32_t>(Shape::count)};
}

// n values of a scalar type from address (a record kept as plain scalars).
template <class T> RunStateEntry state_values(std::string_view name, T* first, std::int32_t n) {
    return RunStateEntry{name, detail::StateScalar<T>::kind, static_cast<void*>(first), n};
}

// A text of at most width characters.
inline RunStateEntry state_text(std::string_view name, std::string& text, std::int32_t width) {
    return RunStateEntry{name, StateKind::text, static_cast<void*>(&text), width};
}

using RunStateTable = std::span<const RunStateEntry> (*)();

// The table of the running program; without one installed the table is empty.
void run_state_table_install(RunStateTable table);
std::span<const RunStateEntry> run_state_table();

// Lengths of the two records (the integer record with its fingerprint word).
std::int64_t run_state_real_words();
std::int64_t run_state_integer_words();

// CRC-32 of the table's names, kinds and counts: equal fingerprints, equal layouts.
std::uint32_t run_state_fingerprint();

// The two records from the current values.
void run_state_pack(std::vector<double>& reals, std::vector<std::int32_t>& integers);

// Puts the records back into the variables. When a length or the fingerprint differs from the
// running program's table, nothing is changed, reason says what differs and false is returned.
bool run_state_unpack(std::span<const double> reals, std::span<const std::int32_t> integers,
                      std::string& reason);

} // namespace tervane
