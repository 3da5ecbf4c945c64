#pragma once
// Meshes generated from component definitions (*COMPONENT_<kind>). Each command is turned into
// nodes and linear hexahedra (or pentahedra) that are appended to the stored NODE,
// ELEMENT_SOLID and ELEMENT_LPRISM command records, so that everything built later treats them
// as read input. Runs before the node and element tables exist.
//
// Stored COMPONENT command (KeywordId 92), one instance per command:
//   integers  kind (1 box, 2 sphere, 3 bolt, 4 pipe, 5 cylinder, 6 irregular box, 7 prepacked
//             sphere), include index of the file holding the command
//   reals     87, line 1 reals 1-8, line 2 reals 9-16, line 3 reals 17-23, lines 4-11 eight each
//   text      160-character title (blank when absent)
// Real 1 is the component id, real 2 the part id; integer quantities are rounded from reals.
//
// Two passes: pass 1 checks every command, writes the "[ COMPONENT DEFINITIONS ]" echo and
// counts; the caller grows the records by those counts; pass 2 appends. Node user ids continue
// the largest NODE id; element ids continue element_id_max (model/model_counts.hpp), one
// sequence for hexahedra and pentahedra, and pass 2 numbers from the same start as pass 1.
// Messages name the command by the family 2000 + kind.

#include <cstdint>
#include <string_view>

namespace tervane {

inline constexpr std::int32_t kComponentKeyword = 92;
inline constexpr std::int32_t kComponentReals = 87;
inline constexpr std::int32_t kComponentInts = 2;
inline constexpr std::int32_t kRemeshBoxWords = 100;
// A single box may have at most this many elements (message 308 above it).
inline constexpr std::int64_t kComponentBoxElementsMax = 10'000'000;

// Records appended to ip_remesh_box (100 integers each) by pass 2.
extern std::int32_t remesh_box_count;
// Entries of the analytic rigid shape list (ip_efc_idata, ip_efc_rdata: 100 words each) taken
// by rigid cylinders in pass 1.
extern std::int32_t rigid_shape_count;
// No box appended and no node id handed out.
void components_reset();

struct ComponentCounts {
    std::int64_t nodes = 0;
    std::int64_t hexahedra = 0;
    std::int64_t pentahedra = 0;
};

// One pass over every component command (pass 1 or 2). Pass 2 expects the NODE integer and
// real records and the ELEMENT_SOLID and ELEMENT_LPRISM integer records to have room for what
// pass 1 counted, and ip_remesh_box room for 100 integers per command.
ComponentCounts component_definitions(std::int32_t pass);

// The whole component step of the model build: creates the component arrays, runs both passes,
// grows the records in between and adds the counts to the keyword counts, node_total and
// element_counts. Does nothing without component commands. Pass 2 writing other than pass 1
// counted stops the run.
void components_setup();

// Generator of COMPONENT_BOX (kind 1) and COMPONENT_BOX_IRREGULAR (kind 6) for command c (its
// reals r, 87 of them), title already normalised with its blank flag.
void component_box(std::int32_t c, std::int32_t kind, const double* r, std::int32_t include,
                   std::string_view title, std::int32_t blank, std::int32_t pass,
                   ComponentCounts& counts);

// Generators of the other kinds, same arguments. The sphere takes its message family (2002, or
// 2007 for the spheres of a prepacked command); the prepacked kind calls it once per sphere.
void component_sphere(std::int32_t c, std::int32_t family, const double* r, std::int32_t include,
                      std::string_view title, std::int32_t blank, std::int32_t pass,
                      ComponentCounts& counts);
void component_sphere_prepacked(std::int32_t c, const double* r, std::int32_t include,
                                std::string_view title, std::int32_t blank, std::int32_t pass,
                                ComponentCounts& counts);
void component_cylinder(std::int32_t c, const double* r, std::int32_t include,
                        std::string_view title, std::int32_t blank, std::int32_t pass,
                        ComponentCounts& counts);
void component_pipe(std::int32_t c, const double* r, std::int32_t include,
                    std::string_view title, std::int32_t blank, std::int32_t pass,
                    ComponentCounts& counts);
void component_bolt(std::int32_t c, const double* r, std::int32_t include, std::string_view title,
                    std::int32_t blank, std::int32_t pass, ComponentCounts& counts);

// Takes the next rigid shape entry; for kind 5 fills it with a cylinder of the part (internal
// index): record holds the end points A, B and the radii R1, R2 (R2 = 0: R1, also in the
// record), the points placed at origin + (p - origin) along e1, e2, e3.
void cylinder_rigid_shape_add(double* record, const double origin[3], const double e1[3],
                              const double e2[3], const double e3[3], std::int32_t kind,
                              std::int32_t part_index);

} // namespace tervane
