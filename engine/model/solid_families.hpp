#pragma once
// One descriptor per solid element family (type codes 1..9): its counts, the widths of its
// per-element blocks, its nodal shares and its named arrays, in one row that the model build,
// the accessors, the stress update, the time step and the output read alike. Its kernels are its
// entry in elements/solid_families.hpp.
//
// A family's arrays are the catalogue names ip_<tag>_<name>. They hold the data of element e
// in a block of fixed width, element after element; per-point data keeps the element's points
// in point order within the block: (element, point, component).

#include "core/named_arrays.hpp"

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
inline constexpr std::int32_t kSolidFamilyCount = 9;

constexpr bool is_solid_type(std::int32_t t) {
    return t >= 1 && t <= kSolidFamilyCount;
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
    NamedArray<Pool::r> dmgb;      // dmgb_width
    NamedArray<Pool::r> eosdata;   // three blocks of count p values
    NamedArray<Pool::r> field;     // p F values (F defined fields)
    NamedArray<Pool::r> umat;      // 6 p: the stretch tensor of the kinematics
    NamedArray<Pool::r> uvec;      // 6 p: values kept for user material models
    NamedArray<Pool::r> dxi_dx;    // derivatives p: shape gradients on the current shape
    NamedArray<Pool::r> dxi_dy;    // derivatives p: the same on the reference shape
    NamedArray<Pool::r> uinv;      // 6 p: inverse of umat
    NamedArray<Pool::r> deps;      // 6 p: strain increment of the cycle, engineering shear
    NamedArray<Pool::i> invflg;    // 1 = a point's stretch was found inverted this cycle
    NamedArray<Pool::s> dmg;       // 3 dmgb_width
    NamedArray<Pool::s> dt;        // p: critical steps
    NamedArray<Pool::r> psmooth;   // p
    NamedArray<Pool::s> energy;
    NamedArray<Pool::r> size_sf;    // size_factors: direction factors, then the cap
    NamedArray<Pool::i> cluster_id; // cluster_ids
    NamedArray<Pool::s> thick;      // 4
    NamedArray<Pool::s> gpu_dmg;    // p
};

// Nodal shares as runs of local node positions: a run gives its share to the positions after
// the previous run's last up to its own last. Unused runs at the end are {0, 0}.
struct ShareRun {
    std::int32_t last;
    double share;
};
inline constexpr int kMaxShareRuns = 9;
using ShareRuns = ShareRun[kMaxShareRuns];

// Share of local node k (1..nodes of the family).
constexpr double run_share(const ShareRuns& runs, std::int32_t k) {
    for (const ShareRun& r : runs)
        if (k <= r.last) return r.share;
    return 0.0;
}

struct SolidFamily {
    std::int32_t code;
    const char* tag; // family tag of the named arrays
    std::int32_t nodes;
    std::int32_t corners;
    std::int32_t faces;
    std::int32_t edges;
    std::int32_t points;            // integration points
    std::int32_t order;             // polynomial order
    std::int32_t derivatives;       // shape-derivative values per point in dxi_dx and dxi_dy
    std::int32_t dmgb_width;        // damage values per element in dmgb
    std::int32_t size_factors;      // size scale factors per element in size_sf
    std::int32_t cluster_ids;       // cluster ids per element
    std::int32_t lone_corner_limit; // lone corners above which the element's size is capped
    double size_factor;             // factor of the size from the faces; 0: sized by its kinematics
    ShareRuns mass_shares;          // share of the element mass each node receives
    ShareRuns scaling_shares;       // share of the mass that mass scaling adds
    SolidFamilyArrays arrays;
};

#define TERVANE_SOLID_ARRAYS(f)                                                                    \
    SolidFamilyArrays {                                                                            \
        ip_##f##_node, ip_##f##_pid, ip_##f##_i2u, ip_##f##_fail, ip_##f##_ext, ip_##f##_restart,  \
            ip_##f##_inifmat_flg, ip_##f##_face, ip_##f##_edge, ip_##f##_lochis, ip_##f##_mass,    \
            ip_##f##_esize, ip_##f##_tstiff, ip_##f##_stiffness, ip_##f##_mscale, ip_##f##_sms,    \
            ip_##f##_volume, ip_##f##_inivol, ip_##f##_stress, ip_##f##_strain, ip_##f##_fmat,     \
            ip_##f##_ini_fmat, ip_##f##_rmat, ip_##f##_eint, ip_##f##_history, ip_##f##_dmgb,      \
            ip_##f##_eosdata, ip_##f##_field, ip_##f##_umat, ip_##f##_uvec, ip_##f##_dxi_dx,       \
            ip_##f##_dxi_dy, ip_##f##_uinv, ip_##f##_deps, ip_##f##_invflg, ip_##f##_dmg,          \
            ip_##f##_dt, ip_##f##_psmooth, ip_##f##_energy, ip_##f##_size_sf, ip_##f##_cluster_id, \
            ip_##f##_thick, ip_##f##_gpu_dmg                                                       \
    }

// Code order: family 1 (tetl) first.
// clang-format off
inline constexpr SolidFamily kSolidFamilies[kSolidFamilyCount] = {
    {.code = kTetLinear, .tag = "tetl", .nodes = 4, .corners = 4, .faces = 4, .edges = 6,
     .points = 1, .order = 1, .derivatives = 12, .dmgb_width = 1, .size_factors = 2,
     .cluster_ids = 1, .lone_corner_limit = 2, .size_factor = 2.7,
     .mass_shares = {{4, 0.25}},
     .scaling_shares = {{4, 0.25}},
     .arrays = TERVANE_SOLID_ARRAYS(tetl)},
    {.code = kHexLinear, .tag = "hexl", .nodes = 8, .corners = 8, .faces = 6, .edges = 12,
     .points = 8, .order = 1, .derivatives = 9, .dmgb_width = 8, .size_factors = 4,
     .cluster_ids = 3, .lone_corner_limit = 4, .size_factor = 0.96,
     .mass_shares = {{8, 0.125}},
     .scaling_shares = {{8, 0.125}},
     .arrays = TERVANE_SOLID_ARRAYS(hexl)},
    {.code = kTetQuadratic, .tag = "tetq", .nodes = 10, .corners = 4, .faces = 4, .edges = 6,
     .points = 4, .order = 2, .derivatives = 12, .dmgb_width = 4, .size_factors = 2,
     .cluster_ids = 1, .lone_corner_limit = 2, .size_factor = 1.5,
     .mass_shares = {{4, 0.15625}, {10, 0.0625}},
     .scaling_shares = {{4, 0.15625}, {10, 0.0625}},
     .arrays = TERVANE_SOLID_ARRAYS(tetq)},
    {.code = kHexQuadratic, .tag = "hexq", .nodes = 27, .corners = 8, .faces = 6, .edges = 12,
     .points = 27, .order = 2, .derivatives = 9, .dmgb_width = 8, .size_factors = 4,
     .cluster_ids = 3, .lone_corner_limit = 4, .size_factor = 0.8,
     .mass_shares = {{8, 125.0 / 1728.0}, {20, 50.0 / 1728.0}, {26, 20.0 / 1728.0},
                     {27, 8.0 / 1728.0}},
     .scaling_shares = {{8, 0.07233796296296297}, {20, 0.028935185185185185},
                        {26, 0.011574074074074073}, {27, 0.004629629629629629}},
     .arrays = TERVANE_SOLID_ARRAYS(hexq)},
    {.code = kTetCubic, .tag = "tetc", .nodes = 20, .corners = 4, .faces = 4, .edges = 6,
     .points = 10, .order = 3, .derivatives = 12, .dmgb_width = 4, .size_factors = 2,
     .cluster_ids = 1, .lone_corner_limit = 2, .size_factor = 1.2000000000000002,
     .mass_shares = {{4, 0.095}, {16, 0.033778}, {20, 0.053667}},
     .scaling_shares = {{4, 0.09}, {16, 0.032}, {20, 0.064}},
     .arrays = TERVANE_SOLID_ARRAYS(tetc)},
    {.code = kHexCubic, .tag = "hexc", .nodes = 64, .corners = 8, .faces = 6, .edges = 12,
     .points = 64, .order = 3, .derivatives = 9, .dmgb_width = 8, .size_factors = 4,
     .cluster_ids = 3, .lone_corner_limit = 4, .size_factor = 0.0,
     .mass_shares = {{8, 1.0 / 27.0}, {32, 1.0 / 54.0}, {56, 1.0 / 108.0}, {64, 1.0 / 216.0}},
     .scaling_shares = {{8, 0.037037037037037035}, {32, 0.018518518518518517},
                        {56, 0.009259259259259259}, {64, 0.004629629629629629}},
     .arrays = TERVANE_SOLID_ARRAYS(hexc)},
    {.code = kPrismLinear, .tag = "pril", .nodes = 6, .corners = 6, .faces = 5, .edges = 9,
     .points = 6, .order = 1, .derivatives = 9, .dmgb_width = 6, .size_factors = 3,
     .cluster_ids = 2, .lone_corner_limit = 3, .size_factor = 0.8,
     .mass_shares = {{6, 1.0 / 6.0}},
     .scaling_shares = {{6, 0.16666666666666666}},
     .arrays = TERVANE_SOLID_ARRAYS(pril)},
    // The quadratic pentahedron's size is never capped for lone corners.
    {.code = kPrismQuadratic, .tag = "priq", .nodes = 18, .corners = 6, .faces = 5, .edges = 9,
     .points = 9, .order = 2, .derivatives = 12, .dmgb_width = 6, .size_factors = 3,
     .cluster_ids = 2, .lone_corner_limit = 64, .size_factor = 0.5,
     .mass_shares = {{6, 0.088235}, {15, 0.031372}, {18, 0.062745}},
     .scaling_shares = {{6, 0.088235}, {15, 0.031372}, {18, 0.062745}},
     .arrays = TERVANE_SOLID_ARRAYS(priq)},
    // Node-position classes: corners, edge nodes on the two triangles and on the three edges
    // joining them (9, 10, 13..16) among positions 7..24, then the quadrilateral-face (25..36),
    // triangle-face (37, 38) and interior nodes.
    {.code = kPrismCubic, .tag = "pric", .nodes = 40, .corners = 6, .faces = 5, .edges = 9,
     .points = 28, .order = 3, .derivatives = 12, .dmgb_width = 6, .size_factors = 3,
     .cluster_ids = 2, .lone_corner_limit = 3, .size_factor = 0.5,
     .mass_shares = {{6, 25.0 / 448.0}, {8, 5.0 / 224.0}, {10, 25.0 / 896.0}, {12, 5.0 / 224.0},
                     {16, 25.0 / 896.0}, {24, 5.0 / 224.0}, {36, 5.0 / 448.0},
                     {38, 0.03198939732142857}, {40, 0.015994977937745194}},
     .scaling_shares = {{6, 0.055803571428571425}, {8, 0.022321428571428572},
                        {10, 0.027901785714285712}, {12, 0.022321428571428572},
                        {16, 0.027901785714285712}, {24, 0.022321428571428572},
                        {36, 0.011160714285714286}, {38, 0.03198939732142857},
                        {40, 0.015994977937745194}},
     .arrays = TERVANE_SOLID_ARRAYS(pric)},
};
// clang-format on
#undef TERVANE_SOLID_ARRAYS

// Descriptor of solid family t (1..9); t outside gives family 1's, so callers test first.
constexpr const SolidFamily& solid_descriptor(std::int32_t t) {
    return kSolidFamilies[is_solid_type(t) ? t - 1 : 0];
}

// Arrays of solid family t (1..9); t outside gives family 1's record, so callers test first.
constexpr const SolidFamilyArrays& solid_family(std::int32_t t) {
    return solid_descriptor(t).arrays;
}

} // namespace tervane
