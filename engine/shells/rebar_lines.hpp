#pragma once
// The rebar node words the cycle reads every step, out of the 800-byte node records into
// contiguous lines: the truss pass, the coupling, the host following and the contact stream
// through them instead of touching a handful of cache lines per record.
//
// Two kinds of words. Those that change rarely (host and family, slip flag, natural point,
// bond strength and its curve, radius, accumulated slip, axial velocity of a slipping node) are
// written to the records as well whenever they change, so the records always hold them. Those
// that change every step (bar direction and bond surface 5-8, axial excess 10-12, bond stress
// 16, contact clearance 33, last host point and node position 34-39) live in the lines only and
// reach the records through rebar_node_records_write (text output, continuation database).
// The lines are built from the records on first use; rebar_node_lines_reset forgets them.

#include <cstdint>
#include <vector>

namespace tervane {

struct alignas(64) RebarNodeLine {
    // The host following reads the first 64 bytes only.
    std::int32_t node = 0;     // model node (int word 2)
    std::int32_t host = 0;     // host element, 0 none (3)
    std::int32_t type = 0;     // host family (4)
    std::int32_t slipping = 0; // slip flag (6)
    std::int32_t part = 0;     // rebar part (7)
    std::int32_t unused = 0;
    double radius = 0.0; // largest live half diameter (real word 30)
    double s[4] = {};    // natural point in the host (1-4)
    // The coupling reads these besides.
    double t[3] = {};      // unit bar direction (5-7)
    double surface = 0.0;  // bond surface (8)
    double tau_f = 0.0;    // bond strength (9)
    double curve = 0.0;    // bond-strength curve (45)
    double slip = 0.0;     // accumulated slip (44)
    double h_prev[3] = {}; // host point of the last coupling (34-36)
    double x_prev[3] = {}; // node position of the last coupling (37-39)
};
static_assert(sizeof(RebarNodeLine) == 192);

struct RebarNodeLines {
    std::vector<RebarNodeLine> line; // node r at r - 1
    std::vector<double> stress;      // bond stress, node r at r - 1
    std::vector<double> excess;      // axial force excess, 3 per node
    std::vector<double> clearance;   // contact clearance, node r at r - 1
    std::vector<std::int32_t> bending; // the nodes with two linked neighbours, ascending
    bool dirty = false;                // the records lack words the lines changed
};

// The lines of the records, built when missing or when the node count changed. A cycle
// routine that changes a line-only word sets `dirty`.
RebarNodeLines& rebar_node_lines();

} // namespace tervane
