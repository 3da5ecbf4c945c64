#pragma once
// Element type codes, their fixed properties, the shell families' named arrays and the element
// counts per type. The solid families' codes, counts and arrays are their descriptors
// (model/solid_families.hpp).
//
// An element is always named by the pair (internal index from 1 within its type, type code):
//   1 linear tetrahedron      tetl    4 nodes   1 point     7 linear pentahedron     pril
//   2 linear hexahedron       hexl    8 nodes   8 points    8 quadratic pentahedron  priq
//   3 quadratic tetrahedron   tetq   10 nodes   4 points    9 cubic pentahedron      pric
//   4 quadratic hexahedron    hexq   27 nodes  27 points   91 triangular shell       shellt
//   5 cubic tetrahedron       tetc   20 nodes  10 points   92 quadrilateral shell    shellq
//   6 cubic hexahedron        hexc   64 nodes  64 points  100 any shell, input order  shell
//  101 two-node line (geometry of a rebar truss), 200 rebar truss element: both address the
//  truss by its index in the rebar truss records (ip_rebar_itruss, 100 integers each).

#include "core/named_arrays.hpp"
#include "model/solid_families.hpp"

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kShellTri = 91;
inline constexpr std::int32_t kShellQuad = 92;
inline constexpr std::int32_t kShellList = 100;
inline constexpr std::int32_t kLine2 = 101;
inline constexpr std::int32_t kRebarTruss = 200;

// Words of a rebar truss record in ip_rebar_itruss.
inline constexpr std::int32_t kRebarTrussRecordSize = 100;
inline constexpr std::int32_t kRebarWordNode1 = 7;
inline constexpr std::int32_t kRebarWordNode2 = 8;
inline constexpr std::int32_t kRebarWordFail = 9;
inline constexpr std::int32_t kRebarWordPartId = 10; // user id of the truss's part

// Most nodes any element type has: the size of a node buffer for a code not fixed beforehand.
inline constexpr std::int32_t kMaxElementNodes = 64;
// Most integration points any element type has.
inline constexpr std::int32_t kMaxElementPoints = 64;

constexpr bool is_shell_family(std::int32_t t) {
    return t == kShellTri || t == kShellQuad;
}

// Fixed properties of a type code; all zero (tag "") for a code that is no element type.
struct ElementTypeInfo {
    const char* tag;    // family tag of the named arrays
    std::int32_t nodes; // nodes per element
    std::int32_t corners;
    std::int32_t faces; // faces per element (1 for the shell list, 0 for shell families)
    std::int32_t edges;
    std::int32_t points; // integration points (0 where there are none)
    std::int32_t order;  // polynomial order of a solid type, 0 otherwise
};

constexpr ElementTypeInfo element_type_info(std::int32_t t) {
    if (is_solid_type(t)) {
        const SolidFamily& d = solid_descriptor(t);
        return {d.tag, d.nodes, d.corners, d.faces, d.edges, d.points, d.order};
    }
    switch (t) {
    case 91:
        return {"shellt", 3, 3, 0, 3, 15, 0};
    case 92:
        return {"shellq", 4, 4, 0, 4, 20, 0};
    case 100:
        return {"shell", 4, 4, 1, 4, 0, 0};
    case 101:
        return {"", 2, 2, 0, 0, 0, 0};
    case 200:
        return {"", 2, 2, 0, 0, 0, 0};
    default:
        return {"", 0, 0, 0, 0, 0, 0};
    }
}

constexpr std::int32_t element_node_count(std::int32_t t) {
    return element_type_info(t).nodes;
}
constexpr std::int32_t element_corner_count(std::int32_t t) {
    return element_type_info(t).corners;
}
constexpr std::int32_t element_face_count(std::int32_t t) {
    return element_type_info(t).faces;
}
constexpr std::int32_t element_edge_count(std::int32_t t) {
    return element_type_info(t).edges;
}
constexpr std::int32_t element_point_count(std::int32_t t) {
    return element_type_info(t).points;
}
// The same by its run-wide name (1..9 solids, 91 and 92 shells; 0 for no element type).
constexpr int points_per_element(int element_type) {
    return element_point_count(element_type);
}
constexpr std::int32_t element_order(std::int32_t t) {
    return element_type_info(t).order;
}

// Values of the damage block dmgb per element of a solid type.
constexpr std::int32_t element_dmgb_width(std::int32_t t) {
    return is_solid_type(t) ? solid_descriptor(t).dmgb_width : 0;
}

// The named arrays of one shell family (91 or 92; widths for p = 15 or 20 points).
struct ShellFamilyArrays {
    NamedArray<Pool::i> to_shell; // index in the shell list (type 100)
    NamedArray<Pool::i> pid;
    NamedArray<Pool::i> fail;
    NamedArray<Pool::l> lochis;
    NamedArray<Pool::r> mass;
    NamedArray<Pool::r> volume;    // p
    NamedArray<Pool::r> inivol;    // p
    NamedArray<Pool::r> stress;    // 6 p
    NamedArray<Pool::r> strain;    // 6 p
    NamedArray<Pool::r> rmat;      // 9 per element
    NamedArray<Pool::s> eint;      // p
    NamedArray<Pool::r> zpos;      // p
    NamedArray<Pool::r> stiffness; // 6
    NamedArray<Pool::r> history;   // p h
};

// Arrays of shell family 91 or 92 (any other code gives 91's record).
const ShellFamilyArrays& shell_family(std::int32_t t);

// True when the array has room (it was created by the model build).
template <Pool P> inline bool allocated(NamedArray<P> a) {
    return room(a) > 0;
}

// ElementCountTable: elements per type, filled by the model build; every per-family loop
// runs from 1 to its count.
struct ElementCountTable {
    std::array<std::int32_t, 9> solid{}; // code 1 at [0]
    std::int32_t shellt = 0;             // code 91
    std::int32_t shellq = 0;             // code 92
    std::int32_t shell = 0;              // code 100
    std::int32_t rebar = 0;              // codes 101 and 200
};
extern ElementCountTable element_counts;

// Count of elements of type t; 0 for a code that is no element type.
std::int32_t element_count(std::int32_t t);

} // namespace tervane
