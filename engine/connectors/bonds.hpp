#pragma once
// Bonded and spot-welded sheets of solid elements:
//   glue lines     (*CONNECTOR_GLUE_LINE): a strip of adhesive along a path between two
//                  surfaces, cut into glue points at a spacing close to dx;
//   glue surfaces  (*CONNECTOR_GLUE_SURFACE): every node of the first surface that faces the
//                  second becomes a glue point carrying its share of the surface's area;
//   spot welds     (*CONNECTOR_SPOT_WELD from a table of locations, *CONNECTOR_SPOT_WELD_NODE at
//                  nodes with a *PROP_SPOT_WELD): every pair of opposing sheet faces met at a
//                  location becomes a weld point.
// A glue point ties a point of face 1 to the material point of the element behind face 2 that
// coincided with it at set-up; a weld point ties the two faces (or the two elements behind them)
// at the weld. Each softens and fails under a mixed-mode law; the forces go into ip_node_force.
//
// Storage (1-based words; glue lines and glue surfaces share the point layout):
//   ip_glue_line_idata / _rdata    100 per glue line: glue_word::
//   ip_glue_point_idata / _rdata   20 per glue point: glue_point_word::
//   ip_glue_surf_idata / _rdata    100 per glue surface: glue_word::
//   ip_glue_spoint_idata / _rdata  20 per glue surface point: glue_point_word::
//   ip_sw_idata / ip_sw_rdata      100 per spot weld list: weld_list_word::
//   ip_sw_point_idata / _rdata     20 per weld point: weld_point_word::
// The points of a line, surface or list are its records first .. last; a glue line's range may
// end in empty records (points that found no face are dropped), and the weld point arrays may
// end in records no list uses.
//
// Set-up: model build, main thread. Forces: once per cycle after the spring forces, glue lines,
// then glue surfaces, then spot welds; the points are evaluated on the *SMP threads and their
// forces added to the nodes on the main thread in point order, so the results do not depend on
// the thread count.

#include <cstdint>
#include <span>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kBondRecordWords = 100; // glue lines, glue surfaces, weld lists
inline constexpr std::int32_t kBondPointWords = 20;   // glue points, weld points

// A glue line or glue surface.
namespace glue_word {
// integers
inline constexpr int id = 1;
inline constexpr int first = 2;  // first point
inline constexpr int last = 3;   // last point (first - 1 for none)
inline constexpr int closed = 4; // glue line: 1 on a closed path
// reals
inline constexpr int sig_f = 1;
inline constexpr int tau_f = 2;
inline constexpr int g_i = 3;
inline constexpr int g_ii = 4;
inline constexpr int kn = 5;         // normal stiffness per area
inline constexpr int kt = 6;         // shear stiffness per area
inline constexpr int step = 7;       // critical time step of the glue layer
inline constexpr int dissipated = 8; // run total
} // namespace glue_word

// A glue point of a line or surface.
namespace glue_point_word {
// integers
inline constexpr int face1 = 1;
inline constexpr int face2 = 2;
inline constexpr int host = 3;      // first owner element of face 2
inline constexpr int host_type = 4; // its ElementType
// reals
inline constexpr int position = 1; // x, y, z at set-up
inline constexpr int xi1 = 4;      // natural coordinates on face 1 (3)
inline constexpr int xi2 = 7;      // natural coordinates on face 2 (3)
inline constexpr int gap = 10;     // initial normal gap
inline constexpr int offset = 11;  // initial tangential offset
inline constexpr int area = 12;
inline constexpr int damage = 13;
inline constexpr int host_point = 14; // three natural coordinates in the host (host_point_pack)
inline constexpr int x1 = 17;         // the face 1 point, current
} // namespace glue_point_word

namespace weld_list_word {
// integers
inline constexpr int id = 1; // command id of a table list, property id of a node list
inline constexpr int first = 2;
inline constexpr int last = 3;
// reals
inline constexpr int fn = 1; // failure forces, 1.0e20 for "never"
inline constexpr int ft = 2;
inline constexpr int wn = 3; // failure energies
inline constexpr int wt = 4;
inline constexpr int k = 5;
inline constexpr int m = 6;
inline constexpr int r = 7;
inline constexpr int h = 8;
inline constexpr int dissipated = 9; // run total
inline constexpr int f0 = 10;        // pre-stress force, reached at t0
inline constexpr int u0 = 11;        // pre-stress offset
inline constexpr int t0 = 12;
} // namespace weld_list_word

namespace weld_point_word {
// integers
inline constexpr int self = 1;
inline constexpr int face_a = 2;
inline constexpr int face_b = 3;
inline constexpr int element_a = 4; // 0 when anchored on the faces
inline constexpr int element_b = 5;
inline constexpr int type_a = 6;
inline constexpr int type_b = 7;
// reals
inline constexpr int xi_a = 3;      // natural coordinates on face A (2)
inline constexpr int xi_b = 5;      // on face B (2)
inline constexpr int point_a = 7;   // in element A (3, host_point_pack)
inline constexpr int point_b = 10;  // in element B (3)
inline constexpr int damage = 13;   // 1 = failed
inline constexpr int weld = 14;     // weld point, current
inline constexpr int axis = 17;     // unit(n_A - n_B), current
inline constexpr int rest_gap = 20; // anchored on the faces: the initial gap; else 0
} // namespace weld_point_word

// ---- Set-up (model build) -------------------------------------------------------------------

// Pass 1 echoes the title and starts glue_line.out, checks every command and counts the glue
// points into `points`; pass 2 (the point arrays grown by 20 per counted point) places, attaches
// and weighs them and echoes each line. Both passes lower spring_setup_step to each line's step.
// Errors stop the run naming the command, instance, line and field: 244 unknown path, 141
// unknown entity, 38 pr outside [0, 0.5); h, rho or E not above 0; a path of several pieces.
void glue_line_input(std::int32_t pass, std::int32_t& points);

// The glue points of a glue line along a path of one piece (x, y, z per path point): n points
// per segment, n the segment's length over dx rounded (at least 1), at t = l / n formed in
// single precision, each carrying half of the strip on either side; an open path ends in a point
// of its own, a closed one (last point = first) gives its last half to its first point; a path
// of one point gives a disc of diameter width. Out: x, y, z and area per point. False, and no
// points, when there would be more than `most`.
bool glue_path_points(std::span<const double> path, double dx, double width, std::int64_t most,
                      std::vector<double>& points, bool& closed);

// The same for glue surfaces (arrays of 100 per command made before pass 1).
void glue_surface_input(std::int32_t pass, std::int32_t& points);

// Pass 1 counts the spot weld lists and weld points; pass 2 (arrays of 100 per list and 20 per
// point) fills them, adds the weld masses and echoes. spot_weld_count is set to the lists.
// Errors: 16 unknown node, 216 unknown table, 141 unknown entity, 281 m = 0, 282 k = 0, 217
// ductility too small, and a node weld whose property id names no *PROP_SPOT_WELD.
void spot_weld_input(std::int32_t pass, std::int32_t& lists, std::int32_t& points);

// ---- Once per cycle, main thread ------------------------------------------------------------

// Each lowers time_data[kSpringStep] to its bounds, writes its text result rows when due and
// hands the energies to the sink; nothing without its feature.
void glue_line_forces();
void glue_surface_forces();
void spot_weld_forces();

// Where the energies go after each of the three: the glue energies of glue lines and surfaces
// together (elastic now, dissipated over the run) and those of the spot welds.
using BondEnergySink = void (*)(double glue_elastic, double glue_dissipated, double weld_elastic,
                                double weld_dissipated);
void bond_energy_sink_set(BondEnergySink sink);

// Start values of the module data (a new run; tests).
void bonds_reset();

// ---- The laws of one point, pure functions --------------------------------------------------

// Glue line: gap g (3) from the face 1 point to the host point and the mean normal m (unit);
// damage D (in, out) grows when the traction passes the mixed-mode strength (only when sig_f
// and tau_f are both not 0) and softens linearly to the fracture energies. Out: force F (3)
// on face 1, elastic energy e and the dissipated energy of this step.
struct GlueLineLaw {
    double sig_f, tau_f, g_i, g_ii, kn, kt;
};
void glue_line_point_law(const GlueLineLaw& law, const double* g, const double* m, double area,
                         double& damage, double* force, double& elastic, double& dissipated);

// Glue surface: quadratic softening from the strength to the fracture energy; the normal force
// acts in compression as in tension. Out as above; `dissipated` is this step's share.
using GlueSurfaceLaw = GlueLineLaw;
void glue_surface_point_law(const GlueSurfaceLaw& law, const double* g, const double* d,
                            double area, double& damage, double* force, double& elastic,
                            double& dissipated);

// Spot weld: the force magnitude F at elongation delta for the mix c2 = cos^2 of the angle
// between the weld and its axis, with damage (in, out) growing linearly from Fn, Ft to the
// energies Wn, Wt; dissipated is this step's share. A direction whose energy is reached before
// its strength (2 W / F_f <= F_f / k: a failure force given as 0 is 1.0e20) never damages.
struct SpotWeldLaw {
    double fn, ft, wn, wt, k;
};
double spot_weld_point_law(const SpotWeldLaw& law, double delta, double c2, double& damage,
                           double& dissipated);

} // namespace tervane
