/*
 * Drops material and part commands that repeat an earlier one of the same group, keeping the
 * first. command_data_compact copies the group's stored arrays into a CommandGroupData,
 * command_data_compact_in finds the copies there and closes the gaps, and the shortened arrays
 * then go back over the stored ones. Integers, reals, titles, markers and line positions are tied
 * together only by command order, so a removal has to reach each of them before the command count
 * is lowered. Data whose sizes do not fit the expected layout is left as it is.
 */
#include "model/command_compaction.hpp"

#include "core/command_source.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"

#include <algorithm>
#include <cstddef>

namespace tervane {

namespace {

constexpr std::size_t kMaterialInts = 2;
constexpr std::size_t kMaterialReals = 62;
constexpr std::size_t kPartReals = 8;
constexpr std::size_t kTitle = 160;

// Where each command's words lie in the arrays of its group.
struct Span {
    std::size_t first = 0;
    std::size_t length = 0;
};

// Compares by value, not by bits: 0.0 equals -0.0, and a record holding a NaN does not even equal
// itself, so it is never dropped as a copy.
bool reals_equal(const double* a, const double* b, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j)
        if (!(a[j] == b[j])) return false; // false for a NaN on either side
    return true;
}

// The integer records of the commands: fixed length, or (parts) a length word first.
bool integer_spans(const std::vector<std::int32_t>& ints, std::int32_t k, std::size_t count,
                   std::vector<Span>& spans) {
    spans.clear();
    std::size_t j = 0;
    for (std::size_t c = 0; c < count; ++c) {
        std::size_t length = kMaterialInts;
        if (k == kCompactPartGroup) {
            // A negative length word would wrap in the unsigned sum below, so it fails the whole
            // walk.
            if (j >= ints.size() || ints[j] < 0) return false;
            // The record counts its own length word: a word of 3 gives 7 integers, and the next
            // record starts 7 further on.
            length = static_cast<std::size_t>(ints[j]) + 4;
        }
        if (j + length > ints.size()) return false;
        spans.push_back({j, length});
        j += length;
    }
    return true;
}

// Closes the gaps in place. The spans ascend, so the target never lies beyond the source and no
// block is overwritten before it has been moved. With spans of 8 and the second of three removed,
// the third moves from 16 to 8 and the length becomes 16.
template <class T>
void keep_blocks(std::vector<T>& v, const std::vector<Span>& spans,
                 const std::vector<bool>& removed) {
    std::size_t to = spans.empty() ? 0 : spans.front().first;
    for (std::size_t c = 0; c < spans.size(); ++c) {
        if (removed[c]) continue;
        std::copy(v.begin() + static_cast<std::ptrdiff_t>(spans[c].first),
                  v.begin() + static_cast<std::ptrdiff_t>(spans[c].first + spans[c].length),
                  v.begin() + static_cast<std::ptrdiff_t>(to));
        to += spans[c].length;
    }
    v.resize(to);
}

std::vector<Span> fixed_spans(std::size_t count, std::size_t size) {
    std::vector<Span> spans(count);
    for (std::size_t c = 0; c < count; ++c)
        spans[c] = {c * size, size};
    return spans;
}

} // namespace

// Returns one flag per command, counted from 0. All false means d is unchanged, whether there was
// no copy or the layout did not fit. For commands A B A C the third flag is set and A B C remain.
std::vector<bool> command_data_compact_in(CommandGroupData& d, std::int32_t k, std::int32_t count) {
    const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
    std::vector<bool> removed(n, false);
    if (n < 2 || (k != kCompactMaterialGroup && k != kCompactPartGroup)) return removed;
    const std::size_t reals = k == kCompactMaterialGroup ? kMaterialReals : kPartReals;
    std::vector<Span> int_spans;
    if (!integer_spans(d.ints, k, n, int_spans) || d.reals.size() < n * reals ||
        d.text.size() < n * kTitle)
        return removed;
    // Markers that do not pair with the commands would be shifted out of step with them.
    const bool markers = !d.int_markers.empty() || !d.real_markers.empty();
    if (markers && (d.int_markers.size() != n * kMaterialInts ||
                    d.real_markers.size() != n * kMaterialReals))
        return removed;

    // Titles take no part, so commands differing only there are copies and the earliest title
    // survives. Lengths are compared first, which keeps the integer comparison inside b's record.
    const auto same = [&](std::size_t a, std::size_t b) {
        const Span& ia = int_spans[a];
        const Span& ib = int_spans[b];
        return ia.length == ib.length &&
               std::equal(d.ints.begin() + static_cast<std::ptrdiff_t>(ia.first),
                          d.ints.begin() + static_cast<std::ptrdiff_t>(ia.first + ia.length),
                          d.ints.begin() + static_cast<std::ptrdiff_t>(ib.first)) &&
               reals_equal(d.reals.data() + a * reals, d.reals.data() + b * reals, reals);
    };
    // Equality of present commands is transitive (a NaN makes a command equal to none), so
    // marking against the earliest copy removes what the pairwise walk with shifts removes.
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (removed[i]) continue;
        for (std::size_t j = i + 1; j < n; ++j)
            if (!removed[j] && same(i, j)) removed[j] = any = true;
    }
    if (!any) return removed;

    keep_blocks(d.ints, int_spans, removed);
    keep_blocks(d.reals, fixed_spans(n, reals), removed);
    // keep_blocks works on vectors, so the text passes through one.
    std::vector<char> text(d.text.begin(), d.text.end());
    keep_blocks(text, fixed_spans(n, kTitle), removed);
    d.text.assign(text.begin(), text.end());
    if (markers) {
        keep_blocks(d.int_markers, fixed_spans(n, kMaterialInts), removed);
        keep_blocks(d.real_markers, fixed_spans(n, kMaterialReals), removed);
    }
    return removed;
}

namespace {

// Copies the used part of group k, so the stored arrays stay untouched until a removal is certain.
template <Pool P> auto stored(NamedArray<P> a, std::int32_t k) {
    const NamedArray<P> s = sub(a, k);
    const std::int64_t n = used_length(s);
    const pool_elem_t<P>* p = ptr(s);
    return std::vector<pool_elem_t<P>>(p, p + std::max<std::int64_t>(n, 0));
}

// Writes v back over the stored values and lowers the used end to its length.
template <Pool P, class V> void restore(NamedArray<P> a, std::int32_t k, const V& v) {
    const NamedArray<P> s = sub(a, k);
    const std::int64_t n = used_length(s);
    const auto kept = static_cast<std::int64_t>(v.size());
    // Also covers an array that was empty from the start, such as unused markers.
    if (kept >= n) return;
    std::copy(v.begin(), v.end(), ptr(s));
    // The negative length takes the surplus off the end: 480 stored and 320 kept gives -160.
    db_append(a, k, nullptr, -static_cast<std::int32_t>(n - kept));
}

} // namespace

// k counts from 1. Line positions are removed from the highest command down, so the numbers still
// to be visited stay valid.
void command_data_compact(std::int32_t k) {
    const std::int32_t count = keyword_counts[static_cast<std::size_t>(k - 1)];
    if (count < 2) return;
    CommandGroupData d;
    d.ints = stored(ip_ikey, k);
    d.reals = stored(ip_rkey, k);
    const std::vector<char> text = stored(ip_ckey, k);
    d.text.assign(text.begin(), text.end());
    // For parts the marker vectors stay empty, which skips the marker size check.
    if (k == kCompactMaterialGroup) {
        d.int_markers = stored(ip_ifcn, k);
        d.real_markers = stored(ip_rfcn, k);
    }
    const std::vector<bool> removed = command_data_compact_in(d, k, count);
    const auto gone = static_cast<std::int32_t>(std::count(removed.begin(), removed.end(), true));
    if (gone == 0) return;

    restore(ip_ikey, k, d.ints);
    restore(ip_rkey, k, d.reals);
    restore(ip_ckey, k, d.text);
    if (k == kCompactMaterialGroup) {
        restore(ip_ifcn, k, d.int_markers);
        restore(ip_rfcn, k, d.real_markers);
    }
    // Messages about the commands that stay name their own lines.
    for (std::int32_t c = count; c >= 1; --c)
        if (removed[static_cast<std::size_t>(c - 1)]) command_position_remove(k, c);
    keyword_counts[static_cast<std::size_t>(k - 1)] = count - gone;
}

} // namespace tervane
