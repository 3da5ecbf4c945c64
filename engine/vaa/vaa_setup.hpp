#pragma once
// The two-pass set-up of a *VAA assessment on the host: frame angles, fragment map, curves,
// material rows, face properties, target and edge faces with their cell lists, the cells of
// the protected volume, the equivalence factor of each assessment element and the echo block
// "[ VULNERABLE AREA ASSESSMENT ]". Pass 1 counts the (edge face, cell) pairs, pass 2 fills
// their list and writes the echo. Main thread only.
//
// VaaMaterialRow, 10 four-byte reals per internal material: 1 equivalence factor, 2 edge width,
// 3 face-end value (negated when the row asks for it), 4 adjacency and 5 damage coefficient,
// 6 angle curve index, 7 angle scale, 8..10 the spall cone angle, height and intensity.
// ip_va_face_eprop: per face its edge width (-1 excludes it) and face-end value.
// ip_va_angle: (psi, theta) per frame in degrees, frame (ih - 1) nv + iv.

#include <cstdint>
#include <fstream>
#include <vector>

namespace tervane {

// The working arrays of one assessment on the host.
struct VaaWork {
    std::vector<std::int32_t> protected_parts; // parts + 1
    std::vector<std::int32_t> armour_parts;    // parts + 1
    std::vector<float> material_rows;          // 10 per material
    std::vector<std::int32_t> fragment_of;     // per user element id (from 1, entry id - 1)
    std::vector<std::int32_t> geometry_nodes;  // nodes + 1
    std::vector<std::int32_t> face_set_flags;  // faces + nodes
    std::vector<std::int32_t> edge_material;   // faces + 1
    std::vector<std::int32_t> edge_pointers;   // cells + 1
    std::vector<std::int32_t> edge_list;       // count of pass 1
};

// The fragment of every user element id u at u - 1 (0 none), from the fragment lists.
void vaa_fragment_map(std::vector<std::int32_t>& fragment_of);

// Allocates and clears the working arrays for the loaded model.
void vaa_work_allocate(VaaWork& w);

// Pass 1 or 2; pass 1 returns the number of (edge face, cell) pairs.
std::int64_t vaa_setup(std::int32_t pass, VaaWork& w);

// The host path of the assessment up to its trajectory analysis: working arrays, pass 1, the
// edge list sized from its count, pass 2, armour flags and the spall words of the material rows.
void vaa_host_setup(VaaWork& w);

// Marks the cells of ip_va_cell_target hit by a sample point of the element; the samples'
// density follows the nominal cell size. A hexahedron's counts follow its longest edge per
// direction, or with mean_edges (the older assessment) its mean edge vector.
void vaa_mark_element_cells(std::int32_t e, std::int32_t t, const double* x0, const double* cell,
                            const std::int32_t* n, double nominal, bool mean_edges = false);

// Opens "va.out" in the output folder and writes its 24 column labels; the file stays open
// for the frame rows.
void vaa_frame_table_header();
std::ofstream& vaa_frame_table();

// Material rows from the command's material table (internal material m at 10 (m - 1)); with
// checks, an unknown material, a capacity not above 0 or an unknown curve stops the run under
// the *TABLE command. Returns the largest edge width (column 3).
double vaa_material_rows(std::vector<float>& rows, bool checks);

// Face properties from the command's face property table into ip_va_face_eprop; returns the
// largest edge width (column 2).
double vaa_face_properties(std::vector<std::int32_t>& face_flags, bool checks);

} // namespace tervane
