#pragma once
// Element type codes, their fixed properties, the per-family named arrays and the element
// counts per type.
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
//
// Per-family arrays hold the data of element e in a block of fixed width, element after
// element; per-point data keeps the element's points in point order within the block:
// (element, point, component).

#include "core/named_arrays.hpp"

#include <array>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kTetLinear = 1;
inline constexpr std::int32_t kHexLinear = 2;
inline constexpr std::int32_t kTetQuadratic = 3;
inline constexpr std::int32_t kHexQuadratic = 4;
inline constexpr std::int32_t kTetCubic = 5;
inline constexpr std::int32_t kHexCubic = 6;
inline constexpr std::int32_t kPrismLinear = 7;
inline constexpr std::int32_t kPrismQuadratic = 8;
inline constexpr std::int32_t kPrismCubic = 9;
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

constexpr bool is_solid_type(std::int32_t t) {
    return t >= 1 && t <= 9;
}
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
    switch (t) {
    case 1:
        return {"tetl", 4, 4, 4, 6, 1, 1};
    case 2:
        return {"hexl", 8, 8, 6, 12, 8, 1};
    case 3:
        return {"tetq", 10, 4, 4, 6, 4, 2};
    case 4:
        return {"hexq", 27, 8, 6, 12, 27, 2};
    case 5:
        return {"tetc", 20, 4, 4, 6, 10, 3};
    case 6:
        return {"hexc", 64, 8, 6, 12, 64, 3};
    case 7:
        return {"pril", 6, 6, 5, 9, 6, 1};
    case 8:
        return {"priq", 18, 6, 5, 9, 9, 2};
    case 9:
        return {"pric", 40, 6, 5, 9, 28, 3};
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
    constexpr std::int32_t w[10] = {0, 1, 8, 4, 8, 4, 8, 6, 6, 6};
    return is_solid_type(t) ? w[t] : 0;
}

// The named arrays of one solid family (widths per element; p points, n nodes).
struct SolidFamilyArrays {
    NamedArray<Pool::i> node;        // n internal node indices
    NamedArray<Pool::i> pid;         // internal part index
    NamedArray<Pool::i> i2u;         // user element id
    NamedArray<Pool::i> fail;        // failure flag, 0 = not failed
    NamedArray<Pool::i> ext;         // 1 = on the outer surface
    NamedArray<Pool::i> restart;     // 1 = marked
    NamedArray<Pool::i> inifmat_flg; // 1 once an initial deformation gradient was stored
    NamedArray<Pool::i> face;        // global face index per local face
    NamedArray<Pool::i> edge;        // global edge index per local edge
    NamedArray<Pool::l> lochis;      // first history position of the element
    NamedArray<Pool::r> mass;
    NamedArray<Pool::r> esize;
    NamedArray<Pool::r> tstiff;
    NamedArray<Pool::r> stiffness; // 6
    NamedArray<Pool::r> mscale;    // 2
    NamedArray<Pool::s> sms;       // 3: scale factor, second factor, mass scale
    NamedArray<Pool::r> volume;    // p
    NamedArray<Pool::r> inivol;    // p
    NamedArray<Pool::r> stress;    // 6 p (xx, yy, zz, xy, yz, zx)
    NamedArray<Pool::r> strain;    // 6 p, engineering shear
    NamedArray<Pool::r> fmat;      // 9 p
    NamedArray<Pool::r> ini_fmat;  // 9 p
    NamedArray<Pool::r> rmat;      // 9 p
    NamedArray<Pool::s> eint;      // p
    NamedArray<Pool::r> history;   // p h, point after point
    NamedArray<Pool::r> dmgb;      // element_dmgb_width
    NamedArray<Pool::r> eosdata;   // three blocks of count p values
    NamedArray<Pool::r> field;     // p F values (F defined fields)
    NamedArray<Pool::r> umat;      // 6 p: the stretch tensor of the kinematics
    NamedArray<Pool::r> uvec;      // 6 p: values kept for user material models
};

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

// Arrays of solid family t (1..9); t outside gives family 1's record, so callers test first.
const SolidFamilyArrays& solid_family(std::int32_t t);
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
