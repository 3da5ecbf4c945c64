#include "particles/e2s_convert.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "model/command_counts.hpp"
#include "model/element_accessors.hpp"
#include "model/element_shapes.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"
#include "model/point_location.hpp"
#include "model/point_location_body.hpp"
#include "model/sensor_records.hpp"
#include "model/shape_values_body.hpp"
#include "model/solid_families.hpp"
#include "model/user_exports.hpp"
#include "particles/e2s_packing.hpp"
#include "particles/particle_ties.hpp"
#include "particles/pressure_smoothing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace tervane {

namespace {

E2sSensorRoutines sensor_routines;

constexpr std::int32_t kMaxCorners = 8;
constexpr std::int32_t kMaxSpecific = 10;

// One carried element history variable: element variable h into particle block b.
struct Carry {
    std::int32_t h;
    std::int32_t block;
    bool squared;
};
struct CarryRow {
    std::int32_t type;
    std::array<Carry, kMaxSpecific> carried;
    std::int32_t count;
};
// clang-format off
constexpr CarryRow kCarry[] = {
    {2, {{{6, 16, false}}}, 1},
    {3, {{{3, 6, true}, {4, 7, true}, {5, 5, false}}}, 3},
    {21, {{{3, 16, false}, {6, 18, false}, {7, 19, false}}}, 3},
    {27, {{{3, 16, false}}}, 1},
    {50, {{{3, 6, true}, {4, 7, true}, {7, 9, false}, {24, 18, false}}}, 4},
    {53, {{{2, 8, false}, {6, 3, false}}}, 2},
    {55, {{{2, 8, false}, {6, 3, false}}}, 2},
    {61, {{{1, 18, false}, {2, 19, false}, {3, 6, false}, {4, 7, false}, {5, 9, false},
           {7, 10, false}, {11, 20, false}, {12, 21, false}, {13, 5, false}, {14, 16, false}}}, 10},
    {73, {{{2, 8, false}}}, 1},
};
// clang-format on

const CarryRow* carry_row(std::int32_t type) {
    for (const CarryRow& r : kCarry)
        if (r.type == type) return &r;
    return nullptr;
}

// The sampled state of an eroding element at its corners.
struct Sample {
    std::int32_t corners = 0;
    double pressure[kMaxCorners] = {};
    double deviator[kMaxCorners][6] = {};
    double volumetric[kMaxCorners] = {};
    double plastic[kMaxCorners] = {};
    double damage[kMaxCorners] = {};
    double temperature[kMaxCorners] = {};
    double specific[kMaxCorners][kMaxSpecific] = {};
    const CarryRow* carry = nullptr;
    // The element's faces with the remaining neighbour across each, and the merge record of
    // the ties: the same for all of its particles.
    std::int32_t faces[6] = {};
    std::int32_t face_count = 0;
    std::int32_t neighbours[12] = {};
    std::int32_t merge_record = 0;
};

std::int32_t corner_count(std::int32_t t) {
    if (t == kTetLinear || t == kTetQuadratic || t == kTetCubic) return 4;
    if (t == kPrismLinear || t == kPrismQuadratic || t == kPrismCubic) return 6;
    return 8;
}

bool is_tet(std::int32_t t) {
    return t == kTetLinear || t == kTetQuadratic || t == kTetCubic;
}
bool is_prism(std::int32_t t) {
    return t == kPrismLinear || t == kPrismQuadratic || t == kPrismCubic;
}

Sample sample_element(std::int32_t e, std::int32_t t, std::int32_t matched) {
    Sample s;
    s.corners = corner_count(t);
    const std::int32_t mt = element_mat_type(e, t);
    const std::int32_t k_eps = material_type_entry(material_type_table.plastic_strain, mt);
    const std::int32_t k_dmg = material_type_entry(material_type_table.damage, mt);
    const std::int32_t k_tmp = material_type_entry(material_type_table.temperature, mt);
    s.carry = carry_row(matched);
    // The element's history block once, rather than looked up again for every variable of
    // every corner: value k of point q as ip_history_get gives it.
    std::int32_t stride = 0;
    const double* history = ip_history_block(e, t, stride);
    const auto history_at = [&](std::int32_t q, std::int32_t k) {
        return history != nullptr && k >= 1
                   ? history[std::int64_t{q - 1} * stride + (k - 1)]
                   : 0.0;
    };
    for (std::int32_t j = 1; j <= s.corners; ++j) {
        // The linear tetrahedron's single point stands for all four corners; the linear
        // pentahedron's corner j takes the point nearest it.
        const std::int32_t q = t == kTetLinear ? 1 : psmooth_corner_point(t, j);
        double st[6] = {0, 0, 0, 0, 0, 0}, eps[6] = {0, 0, 0, 0, 0, 0};
        ip_stress_global(e, t, q, st);
        ip_strain(e, t, q, eps);
        const double p = -(st[0] + st[1] + st[2]) / 3.0;
        s.pressure[j - 1] = p;
        for (int c = 0; c < 6; ++c)
            s.deviator[j - 1][c] = st[c] + (c < 3 ? p : 0.0);
        s.volumetric[j - 1] = eps[0] + eps[1] + eps[2];
        s.plastic[j - 1] = history_at(q, k_eps);
        s.damage[j - 1] = history_at(q, k_dmg);
        s.temperature[j - 1] = history_at(q, k_tmp);
        if (s.carry != nullptr)
            for (std::int32_t c = 0; c < s.carry->count; ++c)
                s.specific[j - 1][c] =
                    history_at(q, s.carry->carried[static_cast<std::size_t>(c)].h);
    }
    return s;
}

// Shape values at natural point xi of the linear element of t's shape, in corner order.
void corner_weights(std::int32_t t, const double* xi, double* n) {
    if (is_tet(t)) {
        shape_values(xi, kTetLinear, n);
    } else if (is_prism(t)) {
        // The higher pentahedra give a to nodes 1, 4 and c to 5, 6; the linear one the reverse.
        double p[4] = {xi[0], xi[1], xi[2], xi[3]};
        if (t != kPrismLinear) {
            p[0] = xi[2];
            p[2] = xi[0];
        }
        shape_values(p, kPrismLinear, n);
    } else {
        shape_values(xi, kHexLinear, n);
    }
}

bool inside(std::int32_t t, const double* s) {
    constexpr double kTol = 0.0001;
    if (is_tet(t)) return s[0] >= -kTol && s[1] >= -kTol && s[2] >= -kTol && s[3] >= -kTol;
    if (is_prism(t)) {
        const double c = t == kPrismLinear ? 1.0 - s[0] - s[1] : s[2];
        return s[0] >= -kTol && s[1] >= -kTol && c >= -kTol && std::abs(s[3]) <= 1.0 + kTol;
    }
    return std::abs(s[0]) <= 1.0 + kTol && std::abs(s[1]) <= 1.0 + kTol &&
           std::abs(s[2]) <= 1.0 + kTol;
}

struct PoolCounts {
    std::int64_t before = 0; // particles in front of the SPH ones
    std::int64_t n_sph = 0;
};

PoolCounts pool_counts() {
    PoolCounts p;
    const std::int32_t* id = ptr(ip_pdomain_idata);
    p.before = std::int64_t{id[0]} + id[1] + id[2];
    p.n_sph = id[3];
    return p;
}

// Ties particle p (at x) to the first face of e it lies on, within reach of it, that a
// remaining element shares: the same tie record as the ties of *MERGE, under the merge record
// after those of the commands. No tie when the tie arrays are full.
void particle_tie(std::int32_t t, std::int64_t p, const double* x, double reach, const Sample& s) {
    const std::int64_t capacity = room(ip_pdomain_imerge) / kParticleTieWords;
    if (particle_tie_count >= capacity || room(ip_pdomain_rmerge) < kParticleTieWords * capacity)
        return;
    for (std::int32_t i = 0; i < s.face_count; ++i) {
        const std::int32_t f = s.faces[i], ne = s.neighbours[2 * i], nt = s.neighbours[2 * i + 1];
        if (f <= 0 || ne <= 0) continue;
        double local[3] = {0.0, 0.0, 0.0}, dist = 0.0, outside = 0.0;
        face_project_point(x, f, local, dist, outside, 0);
        if (outside != 0.0 || !(std::abs(dist) < reach)) continue;
        const std::int64_t k = particle_tie_count++;
        std::int32_t* ti = ptr(ip_pdomain_imerge) + kParticleTieWords * k;
        float* tr = ptr(ip_pdomain_rmerge) + kParticleTieWords * k;
        std::int32_t word6 = 0, word5 = 0;
        face_kind_info(f, word6, word5);
        ti[0] = static_cast<std::int32_t>(p);
        ti[1] = s.merge_record;
        ti[2] = f;
        ti[3] = nt > t ? word6 : word5;
        for (int a = 0; a < 3; ++a)
            tr[a] = static_cast<float>(local[a]);
        tr[3] = static_cast<float>(std::abs(dist));
        tr[4] = at(ip_pdomain_mass, p);
        tr[5] = -1.0e20f; // the reference length is taken at the first evaluation
        tr[6] = tr[7] = tr[8] = 0.0f;
        if (room(ip_pdomain_element) >= 2 * p) {
            at(ip_pdomain_element, 2 * p - 1) = ne;
            at(ip_pdomain_element, 2 * p) = nt;
        }
        const std::int64_t c = p - std::int64_t{at(ip_pdomain_idata, 1)} - at(ip_pdomain_idata, 2);
        if (c >= 1 && room(ip_pdomain_cparm) >= c) at(ip_pdomain_cparm, c) = 1;
        return;
    }
}

// Rows of the sample mixed at each particle: pressure, the six deviatoric components, then
// the shape-weighted and the squared-weighted history values.
constexpr int kPressureRow = 0, kDeviatorRow = 1, kPlasticRow = 7, kTemperatureRow = 8,
              kVolumetricRow = 9, kDamageRow = 10, kSpecificRow = 11;
constexpr int kMixRows = kSpecificRow + kMaxSpecific;
// Rows are mixed four at a time; the spare rows of the last four are zero and not read.
constexpr int kMixGroup = 4;
constexpr int kMixRowsPadded = (kMixRows + kMixGroup - 1) / kMixGroup * kMixGroup;

// What the fill of one element's particles reads and writes, gathered once per element: the
// node lists, the sample as rows over the corners, and the particle arrays. Not copyable: the
// position routine keeps the address of the node list.
struct ElementNodes {
    std::int32_t ids[kMaxElementNodes] = {};
    ElementNodes(std::int32_t e, std::int32_t t) {
        if (element_node_count(t) > 0) element_nodes_(e, t, ids);
    }
};
struct ElementFill {
    std::int32_t t = 0;
    ElementNodes nodes;
    const std::int32_t* ids = nodes.ids;
    std::int32_t node_count = 0;
    bool linear = false; // the velocity weights are the corner weights
    locate_body::Nodes<locate_body::NodeCoords3> position;
    const double* node_velo = nullptr;
    std::int32_t corners = 0;
    // By corner, then row; the rows in use and which of them take the squared weights.
    double row[kMaxCorners][kMixRowsPadded] = {};
    std::int32_t rows = kSpecificRow;
    bool squared[kMixRowsPadded] = {};
    std::int32_t specific_block[kMaxSpecific] = {};
    std::int32_t specific_count = 0;
    float *coord = nullptr, *velo = nullptr, *pres = nullptr, *stress = nullptr, *hist = nullptr;
    std::int32_t *active = nullptr, *leak = nullptr;
    std::int64_t before = 0, n_sph = 0;

    ElementFill(std::int32_t e, std::int32_t type, const Sample& s, const PoolCounts& pool)
        : t(type), nodes(e, type), node_count(element_node_count(type)),
          linear(type == kTetLinear || type == kHexLinear || type == kPrismLinear),
          position(nodes.ids, type, locate_body::NodeCoords3{ptr(ip_node_coord)}) {
        node_velo = ptr(ip_node_velo);
        corners = s.corners;
        for (std::int32_t j = 0; j < corners; ++j) {
            row[j][kPressureRow] = s.pressure[j];
            for (int k = 0; k < 6; ++k)
                row[j][kDeviatorRow + k] = s.deviator[j][k];
            row[j][kPlasticRow] = s.plastic[j];
            row[j][kTemperatureRow] = s.temperature[j];
            row[j][kVolumetricRow] = s.volumetric[j];
            row[j][kDamageRow] = s.damage[j];
        }
        squared[kDamageRow] = true;
        if (s.carry != nullptr) {
            specific_count = s.carry->count;
            rows = kSpecificRow + specific_count;
            for (std::int32_t c = 0; c < specific_count; ++c) {
                const Carry& k = s.carry->carried[static_cast<std::size_t>(c)];
                specific_block[c] = k.block;
                squared[kSpecificRow + c] = k.squared;
                for (std::int32_t j = 0; j < corners; ++j)
                    row[j][kSpecificRow + c] = s.specific[j][c];
            }
        }
        coord = ptr(ip_pdomain_coord);
        velo = ptr(ip_pdomain_velo);
        pres = ptr(ip_pdomain_pres);
        hist = ptr(ip_pdomain_hist);
        active = ptr(ip_pdomain_active);
        leak = ptr(ip_pdomain_leak);
        before = pool.before;
        n_sph = pool.n_sph;
        if (room(ip_pdomain_stress) >= 6 * n_sph) stress = ptr(ip_pdomain_stress);
    }
    ElementFill(const ElementFill&) = delete;
    ElementFill& operator=(const ElementFill&) = delete;
};

typedef float Floats2 __attribute__((vector_size(2 * sizeof(float))));
typedef float Floats4 __attribute__((vector_size(4 * sizeof(float))));
typedef float Floats8 __attribute__((vector_size(8 * sizeof(float))));
// The lanes of v rounded to float as static_cast<float> rounds each, stored to to[0 .. W - 1].
template <int W> [[gnu::always_inline]] inline void store_floats(float* to, const Lanes<W>& v) {
    static_assert(W == 2 || W == 4 || W == 8, "a float vector of the lanes' width");
    using Floats =
        std::conditional_t<W == 2, Floats2, std::conditional_t<W == 4, Floats4, Floats8>>;
    const Floats x = __builtin_convertvector(v, Floats);
    std::memcpy(to, &x, sizeof x);
}

// Particles p0 .. p0 + count - 1 (count <= W) filled side by side, one per lane, from the
// element at natural points xi[0 .. count - 1]: position, velocity and state, each lane doing
// one particle's operations in their order. The linear hexahedron's positions and weights are
// taken in the lanes, the other shapes' one particle at a time.
template <int W>
[[gnu::always_inline]] inline void particles_fill(std::int64_t p0, std::int32_t count,
                                                  const double* const* xi, const Sample& s,
                                                  const ElementFill& f, double reach) {
    using Real = Lanes<W>;
    const Real zero = lanes_splat<W>(0.0);
    // A short group repeats its last particle in the spare lanes, which are not written out.
    const auto at_lane = [count](int q) { return q < count ? q : count - 1; };
    // Every lane of every corner weight is set below (the hexahedron has eight corners).
    Real x[3], v[3], n[kMaxCorners];
    static_assert(kMaxCorners == 8, "the hexahedron sets every corner weight");
    if (f.t == kHexLinear) {
        Real sn[3];
        for (int d = 0; d < 3; ++d)
            sn[d] = lanes_from<W>([&](int q) { return xi[at_lane(q)][d]; });
        f.position.hex_position(sn, x);
        // The weights, and the velocity summed over the nodes in order.
        shape_body::hex_linear_values(sn, n);
        v[0] = v[1] = v[2] = zero;
        for (std::int32_t k = 0; k < 8; ++k) {
            const double* u = f.node_velo + 3 * static_cast<std::int64_t>(f.ids[k] - 1);
            v[0] += n[k] * u[0];
            v[1] += n[k] * u[1];
            v[2] += n[k] * u[2];
        }
    } else {
        for (Real& c : n)
            c = zero;
        for (int q = 0; q < W; ++q) {
            const double* at = xi[at_lane(q)];
            double y[3], w[kMaxElementNodes];
            f.position.position(at, y);
            shape_body::evaluate(at, f.t, w, true);
            // Summed in registers, node by node: through memory each sum waits on its store.
            double v0 = 0.0, v1 = 0.0, v2 = 0.0;
            for (std::int32_t k = 0; k < f.node_count; ++k) {
                const double* u = f.node_velo + 3 * static_cast<std::int64_t>(f.ids[k] - 1);
                v0 += w[k] * u[0];
                v1 += w[k] * u[1];
                v2 += w[k] * u[2];
            }
            double c[kMaxCorners] = {};
            if (f.linear)
                for (std::int32_t j = 0; j < f.corners; ++j)
                    c[j] = w[j];
            else
                corner_weights(f.t, at, c);
            for (int d = 0; d < 3; ++d)
                set_lane<W>(x[d], q, y[d]);
            set_lane<W>(v[0], q, v0);
            set_lane<W>(v[1], q, v1);
            set_lane<W>(v[2], q, v2);
            for (int j = 0; j < kMaxCorners; ++j)
                set_lane<W>(n[j], q, c[j]);
        }
    }
    Real sum = zero, sq[kMaxCorners];
    for (std::int32_t j = 0; j < f.corners; ++j)
        sum += n[j] * n[j];
    for (std::int32_t j = 0; j < f.corners; ++j) {
        const Real q = n[j] * n[j] / sum;
        sq[j] = sum > 0.0 ? q : zero;
    }
    // Each row summed over the corners in order, with the shape or the squared weights; four
    // rows side by side, so that their independent sums fill each other's waits.
    Real mixed[kMixRowsPadded];
    static_assert(kMixGroup == 4, "four sums below");
    for (std::int32_t r = 0; r < f.rows; r += kMixGroup) {
        const Real *b0 = f.squared[r] ? sq : n, *b1 = f.squared[r + 1] ? sq : n,
                   *b2 = f.squared[r + 2] ? sq : n, *b3 = f.squared[r + 3] ? sq : n;
        Real m0 = zero, m1 = zero, m2 = zero, m3 = zero;
        for (std::int32_t j = 0; j < f.corners; ++j) {
            const double* w = f.row[j] + r;
            m0 += b0[j] * w[0];
            m1 += b1[j] * w[1];
            m2 += b2[j] * w[2];
            m3 += b3[j] * w[3];
        }
        mixed[r] = m0;
        mixed[r + 1] = m1;
        mixed[r + 2] = m2;
        mixed[r + 3] = m3;
    }
    const Real* dev = mixed + kDeviatorRow;
    const Real ss = dev[0] * dev[0] + dev[1] * dev[1] + dev[2] * dev[2] +
                    2.0 * (dev[3] * dev[3] + dev[4] * dev[4] + dev[5] * dev[5]);
    const Real equivalent = lanes_sqrt<W, InLanesRun>(1.5 * ss);
    const std::int64_t N = f.n_sph;
    // A whole group's particles are neighbours in every state array: their values go out
    // side by side, array by array in the order below, which leaves each word as the
    // one-at-a-time order does (the arrays are apart and the ties touch none of them).
    const bool whole = W > 1 && count == W;
    for (int q = 0; q < count; ++q) {
        const std::int64_t p = p0 + q;
        float* c = f.coord + 8 * (p - 1);
        float* u = f.velo + 8 * (p - 1);
        double y[3];
        for (int a = 0; a < 3; ++a) {
            y[a] = lane<W>(x[a], q);
            c[a] = static_cast<float>(y[a]);
            u[a] = static_cast<float>(lane<W>(v[a], q));
        }
        f.active[p - 1] = 1;
        f.leak[p - 1] = 0;
        particle_tie(f.t, p, y, reach, s);
        if (whole) continue;
        const auto value = [&](int r) { return static_cast<float>(lane<W>(mixed[r], q)); };
        const std::int64_t l = p - f.before;
        const float pressure = value(kPressureRow);
        f.pres[p - 1] = pressure;
        if (f.stress != nullptr)
            for (int k = 0; k < 6; ++k)
                f.stress[k * N + l - 1] = value(kDeviatorRow + k);
        float* h = f.hist + (l - 1);
        const auto block = [&](std::int32_t b) -> float& { return h[(b - 1) * N]; };
        block(1) = value(kPlasticRow);
        block(2) = static_cast<float>(lane<W>(equivalent, q));
        block(3) = value(kDamageRow);
        block(4) = value(kTemperatureRow);
        block(8) = value(kVolumetricRow);
        // The particle's pressure slot, which its force pass refreshes: until that pass runs
        // the particle's readers (its sensors, its first material update) would see 0.
        block(15) = pressure;
        block(17) = 1.0e10f;
        for (std::int32_t k = 0; k < f.specific_count; ++k)
            block(f.specific_block[k]) = value(kSpecificRow + k);
    }
    if constexpr (W > 1)
        if (whole) {
            const std::int64_t l = p0 - f.before;
            store_floats<W>(f.pres + (p0 - 1), mixed[kPressureRow]);
            if (f.stress != nullptr)
                for (int k = 0; k < 6; ++k)
                    store_floats<W>(f.stress + (k * N + l - 1), mixed[kDeviatorRow + k]);
            float* h = f.hist + (l - 1);
            const auto block = [&](std::int32_t b) { return h + (b - 1) * N; };
            store_floats<W>(block(1), mixed[kPlasticRow]);
            store_floats<W>(block(2), equivalent);
            store_floats<W>(block(3), mixed[kDamageRow]);
            store_floats<W>(block(4), mixed[kTemperatureRow]);
            store_floats<W>(block(8), mixed[kVolumetricRow]);
            store_floats<W>(block(15), mixed[kPressureRow]);
            std::fill_n(block(17), W, 1.0e10f);
            for (std::int32_t k = 0; k < f.specific_count; ++k)
                store_floats<W>(block(f.specific_block[k]), mixed[kSpecificRow + k]);
        }
}

// Particles p0, p0 + 1, ... from the natural points point(0), point(1), ... (count of them),
// W at a time (inside lanes_run).
template <int W, class Point>
[[gnu::always_inline]] inline void particles_fill_all(std::int64_t p0, std::int64_t count,
                                                      Point point, const Sample& s,
                                                      const ElementFill& f, double reach) {
    for (std::int64_t g = 0; g < count; g += W) {
        const auto here = static_cast<std::int32_t>(std::min<std::int64_t>(W, count - g));
        const double* xi[W];
        for (int q = 0; q < here; ++q)
            xi[q] = point(g + q);
        particles_fill<W>(p0 + g, here, xi, s, f, reach);
    }
}

void exhausted_warning(std::int32_t part) {
    double& warned = at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 136);
    if (warned != 0.0) return;
    warned = 1.0;
    const std::string line = " Warning: Too few SPH nodes allocated for E2S conversion of part " +
                             std::to_string(at(ip_part_i2u, part));
    const std::string block = "\n" + line + "\n\n";
    std::fwrite(block.data(), 1, block.size(), stdout);
    std::fflush(stdout);
    echo_write_line("");
    echo_write_line(line);
    echo_write_line("");
}

} // namespace

void e2s_sensor_routines_install(E2sSensorRoutines routines) {
    sensor_routines = routines;
}

double e2s_mass_factor(double element_mass, std::int32_t particles, double nominal_mass) {
    if (particles <= 0 || !(nominal_mass > 0.0)) return 1.0;
    return std::clamp(element_mass / (particles * nominal_mass), 0.9, 1.5);
}

void e2s_convert(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t) || pdomain_count <= 0 || room(ip_pdomain_idata) < 50) return;
    const std::int32_t part = element_part(e, t);
    if (part < 1) return;
    const double* pr = &at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 1);
    const auto S = static_cast<std::int32_t>(std::lround(pr[131]));
    if (S <= 0) return;
    const bool relax = at(ip_pdomain_idata, 50) != 0;
    if (relax && at(ip_pdomain_idata, 45) == 0) e2s_relax_grid_build();
    const std::int32_t* sub = &at(ip_pdomain_isub, 100 * std::int64_t{S - 1} + 1);
    const std::int64_t first = sub[4], last = sub[5];
    const std::int32_t sub_type = sub[7] > 0 ? mat_type(sub[7]) : 0;
    const std::int32_t own_type = element_mat_type(e, t);
    const std::int32_t matched = own_type == sub_type ? own_type : 0;
    std::int64_t R = std::max<std::int64_t>(std::llround(pr[134]), first - 1);
    if (R >= last) {
        exhausted_warning(part);
        return;
    }
    const PoolCounts pool = pool_counts();
    Sample sample = sample_element(e, t, matched);
    if (room(ip_pdomain_imerge) >= kParticleTieWords) { // else no particle can be tied
        element_faces(e, t, sample.faces, sample.face_count);
        element_face_neighbours(e, t, sample.neighbours);
        sample.merge_record = command_count("MERGE") + 1;
    }
    const double Q = pr[132];
    const auto kind = static_cast<std::int32_t>(std::lround(pr[136]));
    const double V = element_volume(e, t), V0 = element_ini_volume(e, t);
    const double r = V0 > 0.0 ? V / V0 : 1.0;
    const double aM = r > 1.1 ? std::max(1.0, std::cbrt(r - 0.1)) : 1.0;
    const bool hcp = kind == 2;
    const double reach = (hcp ? 0.9 : 0.8) * Q;
    const double a = hcp ? aM * Q / 0.89 : 10.0 * aM * Q;
    const double cell[3] = {hcp ? kHcpCell[0] : 1.0, hcp ? kHcpCell[1] : 1.0,
                            hcp ? kHcpCell[2] : 1.0};
    const double origin[3] = {hcp ? 0.0 : pr[19], hcp ? 0.0 : pr[20], hcp ? 0.0 : pr[21]};
    const std::int32_t points = hcp ? 8 : 1000;
    double box[6];
    element_bbox(e, t, box);
    const double grow = 0.1 * Q;
    std::int64_t lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        const double size = cell[k] * a;
        lo[k] = static_cast<std::int64_t>(std::floor((box[k] - grow - origin[k]) / size));
        hi[k] = static_cast<std::int64_t>(std::floor((box[k + 3] + grow - origin[k]) / size));
    }
    const std::int64_t start = R + 1;
    // The lattice points near the element first, then their natural points in one batch: the
    // element is the same for all of them.
    static thread_local std::vector<double> candidates, natural;
    candidates.clear();
    // Each coordinate of a lattice point depends on its cell index on that axis and its
    // pattern point only: the coordinates and the box and symmetry tests per axis first, then
    // the points in the order of the scan. The tests' outcomes are bit sets, 64 pattern points
    // a word, so that a cell's points passing along all three axes are the set bits of three
    // words' intersection.
    static thread_local std::vector<double> axis_x[3];
    static thread_local std::vector<std::uint64_t> axis_ok[3];
    const std::int32_t words = (points + 63) / 64;
    bool none = false;
    for (int c = 0; c < 3; ++c) {
        const std::int64_t cells = hi[c] - lo[c] + 1;
        none = none || cells <= 0;
        if (none) break;
        axis_x[c].resize(static_cast<std::size_t>(cells * points));
        axis_ok[c].assign(static_cast<std::size_t>(cells * words), 0);
        const bool mirror = symmetry_switches[static_cast<std::size_t>(c)] == 1;
        for (std::int64_t i = 0; i < cells; ++i)
            for (std::int32_t k = 0; k < points; ++k) {
                const double tc = hcp ? kHcpPoints[k][c] : double(kRandomPacking[k][c]);
                const double x = origin[c] + (double(lo[c] + i) * cell[c] + tc) * a;
                axis_x[c][static_cast<std::size_t>(i * points + k)] = x;
                const bool ok = x >= box[c] - grow && x <= box[c + 3] + grow &&
                                (!mirror || !(std::abs(x) < 0.2 * Q));
                axis_ok[c][static_cast<std::size_t>(i * words + k / 64)] |= std::uint64_t{ok}
                                                                            << (k % 64);
            }
    }
    for (std::int64_t ix = 0; !none && ix <= hi[0] - lo[0]; ++ix)
        for (std::int64_t iy = 0; iy <= hi[1] - lo[1]; ++iy)
            for (std::int64_t iz = 0; iz <= hi[2] - lo[2]; ++iz) {
                const std::uint64_t* ok_x = axis_ok[0].data() + ix * words;
                const std::uint64_t* ok_y = axis_ok[1].data() + iy * words;
                const std::uint64_t* ok_z = axis_ok[2].data() + iz * words;
                const double* x = axis_x[0].data() + ix * points;
                const double* y = axis_x[1].data() + iy * points;
                const double* z = axis_x[2].data() + iz * points;
                for (std::int32_t w = 0; w < words; ++w)
                    for (std::uint64_t set = ok_x[w] & ok_y[w] & ok_z[w]; set != 0;
                         set &= set - 1) {
                        const std::int32_t k = 64 * w + std::countr_zero(set);
                        candidates.push_back(x[k]);
                        candidates.push_back(y[k]);
                        candidates.push_back(z[k]);
                    }
            }
    const auto found = static_cast<std::int32_t>(candidates.size() / 3);
    natural.assign(4 * static_cast<std::size_t>(found), 0.0);
    solid_inverse_map_many(e, t, candidates.data(), found, natural.data(), 0.0);
    // The points inside, as many as the pool takes, in the order of the scan.
    static thread_local std::vector<std::int32_t> kept;
    kept.clear();
    bool ran_out = false;
    for (std::int32_t k = 0; k < found; ++k) {
        if (!inside(t, natural.data() + 4 * std::size_t(k))) continue;
        if (R + std::int64_t(kept.size()) >= last) {
            ran_out = true;
            break;
        }
        kept.push_back(k);
    }
    if (relax) {
        for (const std::int32_t k : kept) {
            const std::int64_t p = ++R;
            float* c = &at(ip_pdomain_coord, 8 * (p - 1) + 1);
            for (int d = 0; d < 3; ++d)
                c[d] = static_cast<float>(candidates[3 * std::size_t(k) + d]);
        }
    } else {
        const ElementFill fill(e, t, sample, pool);
        const auto point = [&](std::int64_t q) {
            return natural.data() + 4 * std::size_t(kept[std::size_t(q)]);
        };
        lanes_run([&]<int N>() {
            particles_fill_all<N>(R + 1, std::int64_t(kept.size()), point, sample, fill, reach);
        });
        R += std::int64_t(kept.size());
    }
    // Mass is lost with the points left over: say so at the conversion that ran out.
    if (ran_out) exhausted_warning(part);
    const std::int64_t made = R - start + 1;
    if (relax && made > 0) {
        e2s_relax(e, t, start, R, Q);
        candidates.clear();
        for (std::int64_t p = start; p <= R; ++p) {
            const float* c = &at(ip_pdomain_coord, 8 * (p - 1) + 1);
            const double x[3] = {c[0], c[1], c[2]};
            candidates.insert(candidates.end(), x, x + 3);
        }
        natural.assign(4 * static_cast<std::size_t>(made), 0.0);
        solid_inverse_map_many(e, t, candidates.data(), static_cast<std::int32_t>(made),
                               natural.data(), 0.0);
        const ElementFill relaxed(e, t, sample, pool);
        const auto point = [&](std::int64_t q) { return natural.data() + 4 * std::size_t(q); };
        lanes_run(
            [&]<int N>() { particles_fill_all<N>(start, made, point, sample, relaxed, reach); });
    }
    if (kind == 1 && made > 0) {
        const float m0 = at(ip_pdomain_velo, 8 * (first - 1) + 4);
        const double f = e2s_mass_factor(element_mass(e, t), static_cast<std::int32_t>(made), m0);
        const auto m = static_cast<float>(f * m0);
        for (std::int64_t p = start; p <= R; ++p) {
            at(ip_pdomain_mass, p) = m;
            at(ip_pdomain_velo, 8 * (p - 1) + 4) = m;
        }
    }
    if (sensor_routines.find != nullptr && sensor_routines.assign != nullptr) {
        std::int32_t count = 0;
        static thread_local std::vector<std::int32_t> sensors, taken;
        static thread_local std::vector<double> positions;
        // Room for every sensor record, as the sensor list may name any of them.
        const std::int64_t records = room(ip_sensor_idata) / kSensorIntWords;
        const auto room_for = static_cast<std::int32_t>(std::max<std::int64_t>(records, 1));
        sensors.resize(static_cast<std::size_t>(room_for));
        taken.resize(static_cast<std::size_t>(room_for));
        positions.resize(3 * static_cast<std::size_t>(room_for));
        sensor_routines.find(e, t, count, sensors.data(), positions.data());
        for (std::int32_t k = 0; k < count; ++k) {
            // A sensor whose element yielded no particle gets none (and reports zeros).
            std::int32_t best = 0;
            double nearest = 0.0;
            for (std::int64_t p = start; p <= R; ++p) {
                const float* c = &at(ip_pdomain_coord, 8 * (p - 1) + 1);
                double d = 0.0;
                for (int a3 = 0; a3 < 3; ++a3) {
                    const double u =
                        double(c[a3]) - positions[3 * static_cast<std::size_t>(k) + a3];
                    d += u * u;
                }
                if (best == 0 || d < nearest) {
                    best = static_cast<std::int32_t>(p);
                    nearest = d;
                }
            }
            taken[static_cast<std::size_t>(k)] = best;
        }
        if (count > 0) sensor_routines.assign(count, sensors.data(), taken.data());
    }
    at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 135) = static_cast<double>(R);
}

} // namespace tervane
