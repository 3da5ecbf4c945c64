// The contiguous copy of the rebar node words of the cycle (shells/rebar_lines.hpp).

#include "shells/rebar_lines.hpp"

#include "core/named_arrays.hpp"
#include "model/element_types.hpp"
#include "shells/rebar_run.hpp"
#include "shells/rebar_setup.hpp"

#include <algorithm>

namespace tervane {

namespace {

// Keeps one module-wide copy of the rebar node records and moves words between the two. The first
// request builds the copy, later ones return it unchanged, and a routine that alters it sets dirty
// so that rebar_node_records_write has something to do. A reset drops the copy, and the next
// request reads the records again.
constexpr std::int64_t kW = kRebarTrussRecordSize;

RebarNodeLines lines;
bool built = false;

void lines_build(std::int32_t nodes) {
    const std::size_t n = static_cast<std::size_t>(std::max(nodes, 0));
    lines.line.assign(n, RebarNodeLine{});
    lines.stress.assign(n, 0.0);
    lines.excess.assign(3 * n, 0.0);
    lines.clearance.assign(n, 0.0);
    lines.bending.clear();
    lines.dirty = false;
    built = true;
    // With record arrays that are too small the lines stay zeroed, yet count as built, so they are
    // not tried again until a reset or a new node count.
    if (n == 0 || room(ip_rebar_inode) < kW * nodes || room(ip_rebar_rnode) < kW * nodes) return;
    // Shifted by one so that in[w] and rn[w] are word w of the record.
    const std::int32_t* ind = ptr(ip_rebar_inode) - 1;
    const double* rnd = ptr(ip_rebar_rnode) - 1;
    for (std::int32_t r = 1; r <= nodes; ++r) {
        const std::int32_t* in = ind + (r - 1) * kW;
        const double* rn = rnd + (r - 1) * kW;
        RebarNodeLine& q = lines.line[static_cast<std::size_t>(r - 1)];
        q.node = in[2];
        q.host = in[3];
        q.type = in[4];
        q.slipping = in[6];
        q.part = in[7];
        q.radius = rn[30];
        for (int k = 0; k < 4; ++k)
            q.s[k] = rn[1 + k];
        for (int k = 0; k < 3; ++k) {
            q.t[k] = rn[5 + k];
            q.h_prev[k] = rn[34 + k];
            q.x_prev[k] = rn[37 + k];
            lines.excess[3 * static_cast<std::size_t>(r - 1) + k] = rn[10 + k];
        }
        q.surface = rn[8];
        q.tau_f = rn[9];
        q.curve = rn[45];
        q.slip = rn[44];
        lines.stress[static_cast<std::size_t>(r - 1)] = rn[16];
        lines.clearance[static_cast<std::size_t>(r - 1)] = rn[33];
        // rebar_node_links clears both words unless a node has exactly two neighbours, so it must
        // run before the lines are built.
        if (in[25] != 0 && in[26] != 0) lines.bending.push_back(r);
    }
}

} // namespace

RebarNodeLines& rebar_node_lines() {
    const std::int32_t nodes = std::max(rebar_node_count, 0);
    // A rebuild overwrites the lines from the records. Words still waiting to be written are lost,
    // so write them before the node count changes.
    if (!built || lines.line.size() != static_cast<std::size_t>(nodes)) lines_build(nodes);
    return lines;
}

void rebar_node_records_write() {
    if (!built || !lines.dirty) return;
    const std::int64_t nodes = static_cast<std::int64_t>(lines.line.size());
    lines.dirty = false;
    if (room(ip_rebar_rnode) < kW * nodes) return;
    double* rnd = ptr(ip_rebar_rnode) - 1;
    for (std::int64_t r = 0; r < nodes; ++r) {
        double* rn = rnd + r * kW;
        const RebarNodeLine& q = lines.line[static_cast<std::size_t>(r)];
        // Only the words that live in the lines alone are copied back.
        for (int k = 0; k < 3; ++k) {
            rn[5 + k] = q.t[k];
            rn[10 + k] = lines.excess[static_cast<std::size_t>(3 * r + k)];
            rn[34 + k] = q.h_prev[k];
            rn[37 + k] = q.x_prev[k];
        }
        rn[8] = q.surface;
        rn[16] = lines.stress[static_cast<std::size_t>(r)];
        rn[33] = lines.clearance[static_cast<std::size_t>(r)];
    }
}

// Does not write first: pending changes go with the lines, and pointers into the vectors become
// invalid.
void rebar_node_lines_reset() {
    built = false;
    lines = RebarNodeLines{};
}

} // namespace tervane
