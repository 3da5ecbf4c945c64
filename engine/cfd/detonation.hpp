#pragma once
// *DETONATION: lighting times of high explosive meshed with solid elements of the explosive JWL
// material (type 71). Each command lights its region from a point or a geometry; the front runs
// straight where the charge allows it and bends around obstacles elsewhere. A command whose td
// is a function is deferred: armed at set-up (lighting time 1e20) and fired during the run in
// the first cycle in which the function is positive.
//
//   ip_detonation_idata  5 per command: curve indices of the xd, yd, zd and td functions, state
//                        (0 static, 1 armed, 2 fired)
//   ip_detonation_rdata  4 per command: the point (x, y, z) and the time of a deferred command,
//                        1e20 while armed
//
// Main thread only: at set-up and between two cycles.

#include <cstdint>
#include <vector>

namespace tervane {

// The three set-up steps: records, static lighting times with the echo, arming.
void detonation_setup();

// Fires the armed commands whose td function is positive at the current time.
void detonation_trigger();

// Direction 1 brings the solid history arrays from the devices, 2 takes them back; nothing
// without a GPU element phase.
void detonation_history_sync(std::int32_t direction);

// Mode 0: every command, initial mesh, echo. Mode 1: command k at firing, current mesh, only
// its parts' elements that have not failed.
void detonation_lighting_times(std::int32_t mode, std::int32_t k);

// t0 plus the arrival time of a front at distance d with velocity D and curvature data r0, A,
// in single precision.
float detonation_arrival_time(double t0, double d, double D, double r0, double A);

// The bucket grid of one command's selected nodes and the obstacle faces of its region.
struct DetonationGrid {
    double x0[3] = {0, 0, 0};      // lower corner
    double dx[3] = {1, 1, 1};      // cell sizes
    std::int32_t n[3] = {1, 1, 1}; // cell counts
    double spacing = 0.0;          // typical node spacing s
    double face_size_max = 0.0;
    std::vector<std::int32_t> node_start, node_list; // cells x fastest, from 0
    std::vector<std::int32_t> face_start, face_list;
    std::vector<std::int32_t> pair;       // per face: 1 paired, -1 never paired, 0 ordinary
    std::vector<float> normal;            // 3 per face
    std::vector<std::int32_t> use;        // per face: 1 boundary face of the region, else 0
    std::vector<std::int32_t> has_normal; // per face: 1 when a region element gave the normal
    // The obstacles the path test reads (unpaired boundary faces). Each stands in every cell
    // that the box of the points able to block (its shifted corners, grown by the barycentric
    // allowance) overlaps, one array per quantity: normal, the point of the side-test plane
    // (centre moved by 5% of the spacing along the normal), the face number and the cell of
    // its centre (three 1-based indices, the cell of the face list).
    std::vector<std::int32_t> obstacle_start;
    std::vector<double> ob_nx, ob_ny, ob_nz, ob_sx, ob_sy, ob_sz;
    std::vector<std::int32_t> ob_face, ob_cell;
    // How far beyond its ends a path can meet a blocking face along its own line: the
    // distance of the two test planes over the smallest |n . u| plus the worst bend of a face
    // out of its plane. And the rounding allowance of the cell arithmetic.
    double ob_reach = 0.0;
    double ob_round = 0.0;

    // Zero-based cell of coordinate x along axis a, clamped to the grid.
    std::int32_t cell(std::int32_t a, double x) const;
    // Cell range (1-based, inclusive) of [lo, hi] along axis a; empty when first > last.
    void range(std::int32_t a, double lo, double hi, std::int32_t& first, std::int32_t& last) const;
};

// Is the segment from point p (source node sn, 0 for a point) to node nt along u blocked by a
// boundary face of the region?
bool detonation_path_blocked(std::int32_t nt, std::int32_t sn, const double* p, const double* u,
                             const DetonationGrid& g);

// The set-up selection of command k (its corner nodes, increasing), its grid and obstacle set;
// false when it selects nothing.
bool detonation_region_grid(std::int32_t k, std::vector<std::int32_t>& nodes, DetonationGrid& g);

// Marks coincident opposite boundary faces as pairs.
void detonation_face_pairs(DetonationGrid& g);

} // namespace tervane
