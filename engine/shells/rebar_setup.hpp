#pragma once
// Reinforcing bars at set-up: chains of two-node trusses embedded in solid (concrete) hosts.
// All rebar state lives in fixed records of 100 words (1-based, word k of record n at
// (n - 1) x 100 + k):
//   ip_rebar_iglob / ip_rebar_rglob    per rebar part: 1 user part id / 1 truss mass,
//                                      2 kinetic, 3 elastic, 4 plastic, 5 bond-slip energy
//   ip_rebar_inode / ip_rebar_rnode    per rebar node: 2 model node, 3-4 host (element, family),
//                                      5 junction flag, 7 rebar part, 8 host part, 23-24 initial
//                                      host, 25-26 bending neighbours / 1-4 natural point in
//                                      the host, 21-24 in the initial host, 40 kink angle,
//                                      41 E, 42 initial yield, 43 diameter
//   ip_rebar_itruss / ip_rebar_rtruss  per truss: 1-2 end rebar nodes, 3 hardening curve,
//                                      6 rebar part, 7-8 end model nodes, 9 failed, 10 user
//                                      part id, 11 bending, 12 element id, 13 coupling springs
//                                      / 1 mass, 2 E, 3 area, 4 diameter, 5 initial length,
//                                      6 last length, 7 Wc, 8 damage, 9 plastic strain,
//                                      10 bond strength, 11 stress, 13 diameter kept, 14 C,
//                                      15 eps0, 17 step cap, 19 necking strain, 20 damage
//                                      regularisation, 21 bond-strength curve
// The truss count is element_counts.rebar (also read as rebar_element_count).
//
// Set-up order of the build: rebar_refine (mesh, on the command records, after the solid
// refinement); rebar_size, the arrays, component_rebar_input, rebar_geometry_assign,
// rebar_node_merge, rebar_initial_state (faces and edges phase); rebar_host_elements,
// rebar_coupling_springs (connectors), coupling_rebar_input, rebar_node_links (phase 21).
// Main thread only.

#include "core/named_arrays.hpp"
#include "model/element_types.hpp"

#include <cstdint>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kComponentRebarKeyword = 117;
inline constexpr std::int32_t kElementRebarKeyword = 118;
inline constexpr std::int32_t kInitialStateRebarKeyword = 170;
inline constexpr std::int32_t kCouplingRebarKeyword = 191;
inline constexpr std::int32_t kRebarMaterialType = 38;

extern std::int32_t rebar_node_count;
// Smallest critical step of all trusses; 1.0e20 before the first truss.
extern double rebar_dt_min;

void rebar_state_reset();

// Word w (from 1) of record n (from 1) of a rebar record array.
inline std::int64_t rebar_word(std::int32_t n, std::int32_t w) {
    return std::int64_t{n - 1} * kRebarTrussRecordSize + w;
}
inline std::int32_t& rebar_inode(std::int32_t n, std::int32_t w) {
    return at(ip_rebar_inode, rebar_word(n, w));
}
inline double& rebar_rnode(std::int32_t n, std::int32_t w) {
    return at(ip_rebar_rnode, rebar_word(n, w));
}
inline std::int32_t& rebar_itruss(std::int32_t n, std::int32_t w) {
    return at(ip_rebar_itruss, rebar_word(n, w));
}
inline double& rebar_rtruss(std::int32_t n, std::int32_t w) {
    return at(ip_rebar_rtruss, rebar_word(n, w));
}

// ---- Records and generation --------------------------------------------------------------

// Counts what the generation will make: sets rebar_node_count, element_counts.rebar and
// rebar_part_count and returns the model nodes the components add. Stops on an unknown part or
// node of an ELEMENT_REBAR record (messages 1, 16) and on a component whose extent and count
// of a direction disagree (message 94).
std::int32_t rebar_size();

// Creates the rebar arrays with the counts of rebar_size (nothing without a rebar part).
void rebar_arrays_create();

// Fills the rebar records: parts, the nodes and trusses of ELEMENT_REBAR, the generated grids
// of COMPONENT_REBAR (model nodes after last_node, user ids after last_id), the echo block,
// the part table of rebar.out (echo on) and the part masses.
void component_rebar_input(std::int32_t last_node, std::int32_t last_id);

// The material values a truss takes from the rebar material of its part.
struct RebarMaterialValues {
    double density = 0.0, young = 0.0, diameter = 0.0;
    std::int32_t curve = 0; // hardening curve index
    double c = 0.0, eps0 = 0.0, wc = 0.0, tauf = 0.0;
    std::int32_t tauf_curve = 0, bend = 0;
    double regularisation = 0.0;
};

// Material values of internal part p for a truss; false when its material is not the rebar
// material. A zero diameter stops the run (message 206 against the PART command); a rebar
// material without hardening curve stops it against the material.
bool rebar_material_values(std::int32_t p, RebarMaterialValues& v);

// 0.5 for each global symmetry plane on which both points lie (within its tolerance).
double rebar_symmetry_factor(const double* x1, const double* x2);

// The material words of truss t (ends in words 7 and 8) for a bar of this length: curve,
// bending, mass, modulus, area and diameter with the symmetry factor, bond strength, necking
// strain; lowers rebar_dt_min by its axial and bending steps.
void rebar_truss_section(std::int32_t t, const RebarMaterialValues& v, double length);

// Completes truss t: lengths, element id, step cap, the section, half the mass to each end.
void rebar_truss_init(std::int32_t t, const RebarMaterialValues& v, std::int32_t element_id);

// ---- Node merging, initial states, refinement and part change ----------------------------

// Merges the rebar nodes of the two part selections of each MERGE_DUPLICATED_NODES command
// that lie closer than its tolerance; trusses re-pointed, masses moved to the kept node.
void rebar_node_merge();

// Copies diameter, initial length, damage, plastic strain and stress of INITIAL_STATE_REBAR
// records into the trusses of their element ids (the last record of an id wins).
void rebar_initial_state();

// Moves the trusses of CHANGE_PART_ID commands whose midpoint lies in the geometry to the new
// part and refills their material words; the counts go to the command's echo.
void rebar_geometry_assign();

// ---- Hosts, coupling commands and node links ---------------------------------------------

// Bucket grid over the eligible solid elements (corner nodes all in parts with a material):
// at most one bucket per model node and 5 entries per node, coarsened by 0.9 until it fits.
class RebarHostGrid {
  public:
    // with_material: the element itself must have a material too.
    explicit RebarHostGrid(bool with_material);
    bool empty() const { return entries_.empty(); }
    // First candidate (last entered first) whose inside test accepts the point; false when
    // none. s: the natural coordinates (4).
    bool find(const double* point, double tolerance, std::int32_t& element, std::int32_t& family,
              double* s) const;
    std::int64_t bucket_count() const { return std::int64_t{n_[0]} * n_[1] * n_[2]; }
    std::int64_t entry_count() const { return static_cast<std::int64_t>(entries_.size()); }

  public:
    // An eligible element and the box of its corner nodes.
    struct Candidate {
        std::int32_t element;
        std::int8_t family;
        double lo[3], hi[3];
    };

  private:
    double x0_[3] = {}, scale_[3] = {};
    std::int32_t n_[3] = {1, 1, 1};
    std::vector<Candidate> candidates_;
    std::vector<std::int64_t> start_;              // bucket + 1
    std::vector<std::int32_t> entries_;            // candidate (from 0), per bucket in entry order
    std::int64_t bucket_of(const double* x) const; // -1: no bucket
};

// Inside test of the natural point s of a family-t element.
bool rebar_host_inside(std::int32_t t, const double* s);

// Finds the host of every rebar node (node words 3, 4, 8, 23, 24; reals 1-4, 21-24).
void rebar_host_elements();

// Applies the COUPLING_REBAR commands (release or delete what leaves the concrete) and writes
// the [ COUPLING REBAR ] echo.
void coupling_rebar_input();

// Material values per node, bending neighbours and kink angles.
void rebar_node_links();

} // namespace tervane
