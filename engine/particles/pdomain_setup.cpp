// The particle domain set-up: seeding, the domain echo, the sub-domain records and materials,
// the fill of every sub-domain's slice, its completion and the finishing of the domain.
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_state_read.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/title_tables.hpp"
#include "core/units.hpp"
#include "functions/function_eval.hpp"
#include "functions/random_generator.hpp"
#include "materials/mat_ceramic_icoce.hpp"
#include "model/command_counts.hpp"
#include "model/command_instance.hpp"
#include "model/command_words.hpp"
#include "model/coordinate_systems.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/part_boundaries.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "particles/packing_template.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace tervane {

PdomainSetupState pdomain_setup_state;

namespace {

PdomainDataPass data_pass = nullptr;

constexpr std::int32_t kSubDomainUnit = 130;
constexpr std::int32_t kDetonationKeyword = 134;
constexpr std::int32_t kInitialStressFunctionKeyword = 105;
constexpr std::int32_t kFlowStressKeyword = 236;
constexpr std::int32_t kGenerateDistributionKeyword = 220;
constexpr std::int32_t kWaterTunnelKeyword = 238;

namespace msg {
constexpr std::int32_t invalid_unit_system = 22, missing_subdomain = 326, invalid_curve = 10,
                       covolume = 249, gamma = 257, invalid_function = 143, fill_failed = 287;
}

constexpr double kInvFourThirdsPi = 0.23873241463784303; // 3 / (4 pi)
constexpr double kAirMolarInverse = 34.48275862068965;   // 1 / 0.029

std::int32_t round_int(double v) {
    return static_cast<std::int32_t>(std::lround(v));
}

// The per-particle arrays, particle a (from 1) at index a - 1.
struct Arrays {
    float *coord, *velo, *ini, *mass, *rad, *crad, *eint, *xi, *edet, *tdet, *vdet, *cinit;
    float *reactant, *oxygen, *relrate, *threshold, *tdeath, *soil, *sph, *hist;
    std::int32_t *leak, *active, *type, *id, *clamp;
    std::int64_t n = 0, n_soil = 0, n_sph = 0;

    void refresh() {
        coord = ptr(ip_pdomain_coord);
        velo = ptr(ip_pdomain_velo);
        ini = ptr(ip_pdomain_ini_coord);
        mass = ptr(ip_pdomain_mass);
        rad = ptr(ip_pdomain_rad);
        crad = ptr(ip_pdomain_crad);
        eint = ptr(ip_pdomain_eint);
        xi = ptr(ip_pdomain_xi);
        edet = ptr(ip_pdomain_edet);
        tdet = ptr(ip_pdomain_tdet);
        vdet = ptr(ip_pdomain_vdet);
        cinit = ptr(ip_pdomain_cinit);
        reactant = ptr(ip_pdomain_reactant);
        oxygen = ptr(ip_pdomain_oxygen);
        relrate = ptr(ip_pdomain_relrate);
        threshold = ptr(ip_pdomain_threshold);
        tdeath = ptr(ip_pdomain_tdeath);
        soil = ptr(ip_pdomain_cmat_soil);
        sph = ptr(ip_pdomain_cmat_sph);
        hist = ptr(ip_pdomain_hist);
        leak = ptr(ip_pdomain_leak);
        active = ptr(ip_pdomain_active);
        type = ptr(ip_pdomain_type);
        id = ptr(ip_pdomain_id);
        clamp = ptr(ip_pdomain_clamp);
    }
    // Block b (from 1) of SPH particle j (from 1) of a blocked array of n_sph per block.
    float& sph_block(float* a, std::int32_t b, std::int64_t j) const {
        return a[(b - 1) * n_sph + j - 1];
    }
};

// One sub-domain as the set-up walks it.
struct Sub {
    std::int32_t k = 0; // position in the table, from 1
    std::int32_t kind = 0, material = 0, n = 0, a0 = 0, record = 0, id = 0, geometry = 0;
    std::int32_t instance = 0, title_flag = 0;
    std::string label, name;
    double V = 0.0, rho = 0.0, m0 = 0.0, T = 0.0, gamma = 0.0, xi = 0.0, phi = 0.0, fp = 0.0;
    double e = 0.0, M = 0.0, oxygen = 0.0, D = 0.0;
    std::int32_t velocity_curve = 0, function = 0;
    double reactant_term = 0.0, oxygen_term = 0.0, afterburn = 1.0, threshold_T = 0.0;
    double ks = 0.0, mu = 0.0, damping = 0.0, cap = 1.0;
    std::int32_t grains = 0;
    // SPH
    std::int32_t sph_record = 0, mat = 0, mat_type = 0, e2s = 0;
    double slide = 0.0, hf = 2.5, c1 = 0.0, c2 = 0.0, fs = 1.0, hist_value = 0.0;
    bool has_hist_value = false;
    double flow_start = 0.0; // metal: the yield curve at no plastic strain
    bool has_flow_start = false;
    double outer[6]{}, inner[6]{};
    // Results of the placement.
    std::int32_t g = 0;      // accepted candidates
    std::int32_t stored = 0; // slots used, at most n
    double rmax = 0.0, mmin = 1e10, mmax = 0.0, hmin = 1e10, hmax = 0.0;
    double volume_sum = 0.0, mass_sum = 0.0;
    bool list_volume = false; // an SPH sub-domain without geometry: volume and mass summed
};

struct Geometry {
    std::int32_t kind = 0;
    GeometryShape shape{};
};

// The whole set-up's working state.
struct Setup {
    Arrays a;
    double box[6]{};
    std::array<std::int32_t, 3> grid{};
    std::array<std::int32_t, 6> bc{}; // bcx0, bcy0, bcz0, bcx1, bcy1, bcz1
    std::array<bool, 6> on_plane{};   // faces on a symmetry plane, same order
    std::array<std::int64_t, 4> kinds{};
    std::int64_t n_total = 0;
    double A = 1, L = 1, C = 1, Eu = 1, Rm = 8.3145, Mair = 0.029;
    double S = 0.0, r1 = 0.0;
    std::vector<Geometry> geometries;       // per entry
    std::array<std::int64_t, 4> counters{}; // next free slot per kind
    std::int32_t sph_count = 0;
    std::int32_t part_records = 0; // records of element parts turned into particles
    // Time-step estimates.
    double dt_air = 1e20, dt_he1 = 1e20, dt_he2 = 1e20, dt_soil = 1e20;
    bool water_tunnel = false;
    bool echo = false;
    // Particles an earlier run saved, read into the top of every kind's range.
    bool loaded = false;
    double starts[4] = {1e20, 1e20, 1e20, 1e20}; // the four time-step results start from these
    // Points of the point list files an earlier run wrote (sub-domain id, size, x, y, z).
    std::vector<std::int32_t> point_ids;
    std::vector<float> point_sizes, point_x, point_y, point_z;
};

// ---- acceptance of a candidate -------------------------------------------------------------

std::int64_t occupancy_cell(const Setup& st, const double* x) {
    std::int64_t c[3];
    for (int k = 0; k < 3; ++k) {
        const std::int32_t N = st.grid[static_cast<std::size_t>(k)];
        const auto i =
            static_cast<std::int64_t>((x[k] - st.box[k]) * N / (st.box[3 + k] - st.box[k]));
        c[k] = std::min<std::int64_t>(i + 1, N);
    }
    return c[0] + st.grid[0] * (c[1] - 1) + std::int64_t{st.grid[0]} * st.grid[1] * (c[2] - 1);
}

bool occupied(const Setup& st, std::int32_t entry, std::int64_t cell) {
    const std::int64_t cells = std::int64_t{st.grid[0]} * st.grid[1] * st.grid[2];
    const std::int64_t w = cells * (entry - 1) + cell - 1;
    const auto& occ = pdomain_entries.occupancy;
    return w >= 0 && w < static_cast<std::int64_t>(occ.size()) &&
           occ[static_cast<std::size_t>(w)] != 0;
}

bool inside_geometry(const Geometry& g, const double* x) {
    std::int32_t in = 0;
    geometry_contains(x, g.shape, g.kind, in, 0.0);
    return in != 0;
}

// Box first, then the coarse occupancy cell, the own geometry and the later geometries. A later
// sub-domain without geometry holds no region of its own, so it takes nothing away.
bool accepted(const Setup& st, const Sub& s, bool occupancy_test, const double* x) {
    for (int k = 0; k < 3; ++k)
        if (x[k] < st.box[k] || x[k] > st.box[3 + k]) return false;
    const std::int64_t cell = occupancy_cell(st, x);
    if (occupancy_test && !occupied(st, s.k, cell)) return false;
    const auto& own = st.geometries[static_cast<std::size_t>(s.k - 1)];
    if (own.kind != 0 && !inside_geometry(own, x)) return false;
    const std::int32_t n = pdomain_entries.size();
    for (std::int32_t j = s.k + 1; j <= n; ++j) {
        const auto& later = st.geometries[static_cast<std::size_t>(j - 1)];
        if (later.kind != 0 && occupied(st, j, cell) && inside_geometry(later, x)) return false;
    }
    return true;
}

[[noreturn]] void fill_failed(const Sub& s) {
    msg_error(7000 + s.kind, s.instance, 2 + s.title_flag, 0, msg::fill_failed, 1);
    std::abort(); // msg_error with the stop flag does not return
}

// ---- discrete particles --------------------------------------------------------------------

// Thermal velocity component from one draw.
double thermal_component(double s_th) {
    const double u = random_draw_single();
    const double w = 1.0 - 2.0 * u;
    const std::int32_t k =
        std::min(std::max(static_cast<std::int32_t>(std::fabs(w) * 100.0), 1), 99);
    return (w < 0.0 ? -1.0 : 1.0) * s_th * kThermalSpeeds[static_cast<std::size_t>(k - 1)];
}

struct FillConstants {
    double q = 0.0, qc = 0.0, s_th = 0.0;
};

void store_discrete(Setup& st, Sub& s, std::int64_t a, const double* x, double r_t, double E,
                    const FillConstants& fc) {
    Arrays& p = st.a;
    const std::int64_t i = a - 1;
    for (int k = 0; k < 3; ++k) {
        p.coord[8 * i + k] = static_cast<float>(x[k]);
        p.ini[3 * i + k] = static_cast<float>(x[k]);
    }
    const auto m0 = static_cast<float>(s.m0);
    p.mass[i] = m0;
    p.velo[8 * i + 3] = m0;
    p.leak[i] = 0;
    const double R = r_t * fc.q * E;
    p.rad[i] = static_cast<float>(R);
    p.coord[8 * i + 3] = static_cast<float>(R);
    s.rmax = std::max(s.rmax, double(p.rad[i]));
    switch (s.kind) {
    case subdomain_kind::air: {
        double v[3];
        for (double& c : v)
            c = thermal_component(fc.s_th);
        const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        for (int k = 0; k < 3; ++k)
            p.velo[8 * i + k] = static_cast<float>(v[k]);
        p.eint[i] = static_cast<float>(v2 * 0.5 * s.xi * s.m0);
        p.oxygen[i] = static_cast<float>(s.m0 * s.oxygen);
        std::fill_n(p.edet + 5 * i, 5, 0.0f);
        p.xi[i] = static_cast<float>(s.xi);
        p.active[i] = 1;
        break;
    }
    case subdomain_kind::explosive: {
        double v[3];
        for (double& c : v)
            c = thermal_component(fc.s_th);
        const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        for (int k = 0; k < 3; ++k) {
            p.edet[5 * i + k] = static_cast<float>(v[k]);
            p.velo[8 * i + k] = 0.0f;
        }
        p.edet[5 * i + 3] = static_cast<float>(v2 * 0.5 * s.xi * s.m0);
        p.edet[5 * i + 4] = 0.0f;
        p.reactant[i] = static_cast<float>(s.m0 * s.reactant_term / s.rho);
        p.oxygen[i] = static_cast<float>(s.rho * s.oxygen_term / std::max(s.reactant_term, 1e-20));
        p.threshold[i] = static_cast<float>(12.47175 * st.Eu * s.xi * s.threshold_T * s.m0 / s.M);
        p.eint[i] = 0.0f;
        p.xi[i] = static_cast<float>(s.xi);
        float* ci = p.cinit + 5 * i;
        ci[0] = static_cast<float>(pdomain_entries.record[static_cast<std::size_t>(s.k - 1)][2]);
        ci[1] = static_cast<float>(s.function);
        ci[2] = 1.0f;
        ci[3] = static_cast<float>(R);
        ci[4] = static_cast<float>(st.r1 * fc.qc * E);
        p.relrate[i] = static_cast<float>(std::min(s.afterburn, 1.0));
        p.vdet[i] =
            s.velocity_curve != 0 ? -static_cast<float>(s.velocity_curve) : static_cast<float>(s.D);
        break;
    }
    default: { // soil
        for (int k = 0; k < 3; ++k)
            p.velo[8 * i + k] = 0.0f;
        std::fill_n(p.edet + 5 * i, 5, 0.0f);
        p.eint[i] = 0.0f;
        p.xi[i] = 0.0f;
        p.active[i] = 1;
        const std::int64_t j = a - (st.kinds[0] + st.kinds[1]);
        const std::int64_t S = p.n_soil;
        const double stiffness = s.ks * E / st.L;
        p.soil[j - 1] = static_cast<float>(stiffness);
        p.soil[S + j - 1] = static_cast<float>(s.mu);
        p.soil[2 * S + j - 1] =
            static_cast<float>(2.0 * std::sqrt(s.m0 * double(p.soil[j - 1])) * s.damping);
        p.soil[3 * S + j - 1] = static_cast<float>(s.cap);
        break;
    }
    }
}

void fill_discrete(Setup& st, Sub& s) {
    if (!(s.V > 0.0)) fill_failed(s); // no tile edge: nothing can be placed
    const double E0 = std::cbrt(s.V / (double(s.n) * 9.9e-5));
    FillConstants fc;
    const double frac = s.kind == subdomain_kind::explosive ? s.fp : s.phi;
    fc.q = std::cbrt(frac * kInvFourThirdsPi / st.S);
    if (s.kind == subdomain_kind::explosive)
        fc.qc = std::cbrt(s.phi * 2.38732414637843e-5 / (st.r1 * st.r1 * st.r1));
    if (s.kind != subdomain_kind::soil)
        fc.s_th = std::sqrt(s.T * st.Rm * kAirMolarInverse / st.A) * 1.4494;
    const double* b0 = s.outer;
    const double ext[3] = {s.outer[3] - s.outer[0], s.outer[4] - s.outer[1],
                           s.outer[5] - s.outer[2]};
    const bool occupancy_test = s.V <= 0.2 * ext[0] * ext[1] * ext[2];
    const bool exact = at(ip_pdomain_idata, 44) == 1;
    const auto& spheres = sphere_packing_table();
    const std::int64_t last = s.a0 + s.n - 1;

    double scale = 1.0, lo = 0.1, hi = 10.0, ratio = 1.0;
    std::int32_t pass = 0;
    std::int64_t g = 0;
    for (;;) {
        if (pass >= 18 && ratio < 1.0) break;
        const double E = scale * E0;
        std::fill(st.a.leak + s.a0 - 1, st.a.leak + last, 1);
        std::int64_t nc[3];
        for (int k = 0; k < 3; ++k)
            nc[k] = static_cast<std::int64_t>(ext[k] / E) + 1;
        if (exact) nc[0] *= 2;
        bool overflow = false, full = false;
        g = 0;
        std::int64_t a = s.a0;
        for (std::int64_t i = 1; i <= nc[0] && !full; ++i)
            for (std::int64_t j = 1; j <= nc[1] && !full; ++j)
                for (std::int64_t k = 1; k <= nc[2] && !full; ++k)
                    for (const PackedSphere& t : spheres) {
                        double x[3];
                        if (s.kind == subdomain_kind::explosive && exact) {
                            for (int c = 0; c < 3; ++c) {
                                const double u = random_draw_single();
                                x[c] = b0[c] + (s.outer[3 + c] - b0[c]) * u;
                            }
                        } else {
                            x[0] = b0[0] + (double(i - 1) + t.x) * E;
                            x[1] = b0[1] + (double(j - 1) + t.y) * E;
                            x[2] = b0[2] + (double(k - 1) + t.z) * E;
                        }
                        if (!accepted(st, s, occupancy_test, x)) continue;
                        ++g;
                        if (a > last) {
                            overflow = true;
                            continue;
                        }
                        store_discrete(st, s, a, x, t.r, E, fc);
                        ++a;
                        if (s.kind == subdomain_kind::air && exact && a > last) {
                            full = true;
                            break;
                        }
                    }
        ratio = double(g) / double(s.n);
        if (ratio < 1.0) hi = std::min(hi, scale);
        if (ratio > 1.0) lo = std::max(lo, scale);
        if (pass > 18) break;
        double next = scale * std::cbrt(ratio);
        if (next > hi || next < lo) next = 0.5 * (hi + lo);
        scale = next;
        ++pass;
        if (!(overflow || ratio < 0.98)) break;
    }
    s.g = static_cast<std::int32_t>(g);
    s.stored = static_cast<std::int32_t>(std::min<std::int64_t>(g, s.n));
    s.mmin = s.mmax = s.m0;

    const std::int32_t k = s.k;
    const Geometry& geo = st.geometries[static_cast<std::size_t>(k - 1)];
    const auto& rec = pdomain_entries.record[static_cast<std::size_t>(k - 1)];
    if (geo.kind == geo_kind::part && round_int(rec[0]) == 1)
        pdomain_bind_to_part(s.a0, s.stored, round_int(geo.shape[0]));
}

// "grains_" + position + ".k": one *COMPONENT_SPHERE per generated soil particle.
void grain_file(const Setup& st, const Sub& s) {
    const std::string path =
        output_file_path(OutputFile::OutputFolder) + "grains_" + std::to_string(s.k) + ".k";
    std::ofstream out(path, std::ios::trunc);
    if (!out) {
        command_stop(7000 + s.kind, s.instance, 2 + s.title_flag, 0,
                     "the grain file " + path + " cannot be written");
    }
    out << "*PARAMETER_DEFAULT\n";
    out << "N = " << ffmt::I(s.grains, 8) << '\n';
    out << "R = " << ffmt::E(st.a.rad[s.a0 - 1], 10, 3) << '\n';
    for (std::int64_t a = s.a0; a < s.a0 + s.stored; ++a) {
        const float* c = st.a.coord + 8 * (a - 1);
        out << "*COMPONENT_SPHERE\n";
        out << ffmt::I(a, 8) << ',' << ffmt::I(1, 8) << ", [%N]\n";
        out << ffmt::E(c[0], 10, 3) << ',' << ffmt::E(c[1], 10, 3) << ',' << ffmt::E(c[2], 10, 3)
            << ", [%R]\n";
    }
    out << "*END\n";
    out.close();
    if (!out)
        command_stop(7000 + s.kind, s.instance, 2 + s.title_flag, 0,
                     "the grain file " + path + " cannot be written");
}

// ---- SPH particles -------------------------------------------------------------------------

void sph_common(Setup& st, Sub& s, std::int64_t a, double h, double rho) {
    Arrays& p = st.a;
    const std::int64_t j = a - (st.kinds[0] + st.kinds[1] + st.kinds[2]);
    p.sph_block(p.sph, 1, j) = static_cast<float>(s.c1);
    p.sph_block(p.sph, 2, j) = static_cast<float>(h);
    p.sph_block(p.sph, 3, j) = static_cast<float>(rho);
    p.sph_block(p.hist, 14, j) = static_cast<float>(s.slide);
    if (s.has_hist_value) p.sph_block(p.hist, 4, j) = static_cast<float>(s.hist_value);
    // The metal model yields from the flow stress it carries: without a start value its first
    // step would yield from 0.
    if (s.has_flow_start) p.sph_block(p.hist, 5, j) = static_cast<float>(s.flow_start);
}

// The face codes as the holds read them (x0, x1, y0, y1, z0, z1). A face on a symmetry plane
// holds nothing, its particles move as their mirror images let them; the opposite face of the
// same axis keeps its holds, as the whole mirrored model has them on both outer faces.
constexpr std::array<std::int32_t, 3> kNoPlanes{};
std::array<std::int32_t, 6> hold_codes(const Setup& st) {
    std::array<std::int32_t, 6> c{};
    for (int k = 0; k < 3; ++k)
        for (int side = 0; side < 2; ++side) {
            const std::size_t f = static_cast<std::size_t>(3 * side + k);
            const std::int32_t code = st.bc[f];
            c[static_cast<std::size_t>(2 * k + side)] = code == 1 && st.on_plane[f] ? 0 : code;
        }
    return c;
}

void sph_store(Setup& st, Sub& s, std::int64_t a, const double* x, double size, double mass,
               double h, double clamp_d) {
    Arrays& p = st.a;
    const std::int64_t i = a - 1;
    for (int k = 0; k < 3; ++k) {
        p.coord[8 * i + k] = static_cast<float>(x[k]);
        p.ini[3 * i + k] = static_cast<float>(x[k]);
        p.velo[8 * i + k] = 0.0f;
    }
    p.coord[8 * i + 3] = static_cast<float>(size);
    p.rad[i] = static_cast<float>(size);
    p.mass[i] = static_cast<float>(mass);
    p.velo[8 * i + 3] = static_cast<float>(mass);
    p.leak[i] = 0;
    p.active[i] = 1;
    const std::array<std::int32_t, 6> codes = hold_codes(st);
    p.clamp[i] = pdomain_clamp_code(x, st.box, clamp_d, codes.data(), kNoPlanes);
    sph_common(st, s, a, h, s.rho);
}

void place_sph(Setup& st, Sub& s) {
    const Geometry& geo = st.geometries[static_cast<std::size_t>(s.k - 1)];
    const auto& rec = pdomain_entries.record[static_cast<std::size_t>(s.k - 1)];
    const std::int64_t last = s.a0 + s.n - 1;
    Arrays& p = st.a;

    if (geo.kind == 0) {
        // Particles from *PARTICLE_SPH_LIST in command order.
        s.list_volume = true;
        std::int64_t a = s.a0;
        const std::int32_t lists = cmd::count(kSphListKeyword);
        for (std::int32_t h = 1; h <= lists && a <= last; ++h) {
            const CommandInstance c{kSphListKeyword, h, 160};
            if (c.integer(1) != s.id) continue;
            const double x[3] = {c.real(1), c.real(2), c.real(3)};
            const double m = c.real(4), r = c.real(5);
            sph_store(st, s, a, x, 2.0 * r * s.fs, m, 2.0 * r * s.hf, 2.0 * r * s.fs);
            s.volume_sum += r * r * r;
            s.mass_sum += m;
            s.mmin = std::min(s.mmin, m);
            s.mmax = std::max(s.mmax, m);
            s.hmin = std::min(s.hmin, 2.0 * r * s.hf);
            s.hmax = std::max(s.hmax, 2.0 * r * s.hf);
            ++a;
        }
        // Then the points of the list files that name the sub-domain, in file order.
        for (std::size_t k = 0; k < st.point_ids.size() && a <= last; ++k) {
            if (st.point_ids[k] != s.id) continue;
            const double x[3] = {st.point_x[k], st.point_y[k], st.point_z[k]};
            const double size = st.point_sizes[k], m = s.rho * size * size * size;
            sph_store(st, s, a, x, size * s.fs, m, s.hf * size, size * s.fs);
            s.volume_sum += size * size * size;
            s.mass_sum += m;
            s.mmin = std::min(s.mmin, m);
            s.mmax = std::max(s.mmax, m);
            s.hmin = std::min(s.hmin, s.hf * size);
            s.hmax = std::max(s.hmax, s.hf * size);
            ++a;
        }
        s.g = s.stored = static_cast<std::int32_t>(a - s.a0);
        return;
    }

    if (geo.kind == geo_kind::part && s.e2s > 0) {
        // The whole slice waits at the origin for the part's elements to turn into particles.
        const std::int32_t part = part_u2i(round_int(geo.shape[0]), 0);
        const double d = rec[6] != 0.0 ? rec[6]
                         : part > 0    ? std::cbrt(part_volume(part) / double(s.n))
                                       : 0.0;
        if (part > 0) {
            at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 132) = s.k;
            at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 133) = d;
            at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 134) = s.n;
            at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 137) = s.e2s;
        }
        const double m = s.rho * d * d * d;
        for (std::int64_t a = s.a0; a <= last; ++a) {
            const std::int64_t i = a - 1;
            for (int k = 0; k < 3; ++k) {
                p.coord[8 * i + k] = 0.0f;
                p.ini[3 * i + k] = 0.0f;
                p.velo[8 * i + k] = 0.0f;
            }
            p.coord[8 * i + 3] = static_cast<float>(d);
            p.rad[i] = static_cast<float>(d);
            p.mass[i] = static_cast<float>(m);
            p.velo[8 * i + 3] = static_cast<float>(m);
            p.leak[i] = 1;
            p.active[i] = 0;
            const std::int64_t j = a - (st.kinds[0] + st.kinds[1] + st.kinds[2]);
            p.sph_block(p.sph, 1, j) = static_cast<float>(s.c1);
            p.sph_block(p.sph, 2, j) = static_cast<float>(2.5 * d);
            p.sph_block(p.sph, 3, j) = static_cast<float>(s.rho);
            p.sph_block(p.hist, 14, j) = static_cast<float>(s.slide);
        }
        s.g = s.stored = s.n;
        s.mmin = s.mmax = m;
        s.hmin = s.hmax = 2.5 * d;
        s.rmax = d;
        return;
    }

    // A lattice in the inner box, its spacing iterated to about the target count.
    const double X0[3] = {s.inner[0], s.inner[1], s.inner[2]};
    const double Dx[3] = {s.inner[3] - s.inner[0], s.inner[4] - s.inner[1],
                          s.inner[5] - s.inner[2]};
    const double outer_ext[3] = {s.outer[3] - s.outer[0], s.outer[4] - s.outer[1],
                                 s.outer[5] - s.outer[2]};
    const bool occupancy_test = s.V <= 0.2 * outer_ext[0] * outer_ext[1] * outer_ext[2];
    if (!(s.V > 0.0)) fill_failed(s);
    const double tf = st.water_tunnel ? 0.9 : 1.0, tc = st.water_tunnel ? 0.85 : 0.98;
    const std::int32_t csys = round_int(geo.shape[15]);
    double scale = 1.0, lo = 0.1, hi = 10.0, h = 0.0;
    std::int32_t pass = 0;
    std::vector<double> ratios;
    std::int64_t g = 0;
    for (;;) {
        std::fill(p.leak + s.a0 - 1, p.leak + last, 1);
        std::fill(p.clamp + s.a0 - 1, p.clamp + last, 0);
        bool overflow = false;
        const double cell = std::cbrt(scale * s.V / (0.99 * s.n));
        std::int64_t nc[3];
        for (int k = 0; k < 3; ++k)
            nc[k] = static_cast<std::int64_t>(Dx[k] / cell);
        const double d = std::min(
            {Dx[0] / double(nc[0] + 1), Dx[1] / double(nc[1] + 1), Dx[2] / double(nc[2] + 1)});
        h = d * s.hf;
        const double size = d * s.fs;
        g = 0;
        std::int64_t a = s.a0;
        for (std::int64_t i = 1; i <= nc[0] + 1; ++i)
            for (std::int64_t j = 1; j <= nc[1] + 1; ++j)
                for (std::int64_t k = 1; k <= nc[2] + 1; ++k) {
                    double P[3] = {X0[0] + (double(i) - 0.5) * Dx[0] / double(nc[0] + 1),
                                   X0[1] + (double(j) - 0.5) * Dx[1] / double(nc[1] + 1),
                                   X0[2] + (double(k) - 0.5) * Dx[2] / double(nc[2] + 1)};
                    if (csys > 0) {
                        double out[3];
                        csys_point_transform(P, out, csys, 0);
                        std::copy_n(out, 3, P);
                    }
                    if (!accepted(st, s, occupancy_test, P)) continue;
                    ++g;
                    if (a > last) {
                        overflow = true;
                        continue;
                    }
                    sph_store(st, s, a, P, size, s.m0, h, d);
                    ++a;
                }
        double b = double(g) / (double(s.n) * tf);
        if (b < 1.0) hi = std::min(hi, scale);
        if (b > 1.0) {
            overflow = true;
            b *= 1.01;
            lo = std::max(lo, scale);
        }
        double next = scale * std::cbrt(b);
        if (next > hi || next < lo) next = 0.5 * (hi + lo);
        if (overflow && pass > 50) next *= 1.001;
        ratios.push_back(b);
        if (pass > 5 && b < 1.0 && b == ratios[ratios.size() - 3]) break;
        const std::int32_t old = pass;
        ++pass;
        scale = next;
        if (!((old < 9 && b < tc) || (overflow && old < 99))) break;
    }
    s.g = static_cast<std::int32_t>(g);
    s.stored = static_cast<std::int32_t>(std::min<std::int64_t>(g, s.n));
    s.mmin = s.mmax = s.m0;
    s.hmin = s.hmax = h;
    for (std::int64_t a = s.a0; a < s.a0 + s.stored; ++a)
        s.rmax = std::max(s.rmax, double(p.rad[a - 1]));
    if (geo.kind == geo_kind::part)
        pdomain_part_velocity(s.a0, s.a0 + s.stored - 1, round_int(geo.shape[0]));
}

// ---- materials -----------------------------------------------------------------------------

const char* kind_name(std::int32_t kind) {
    switch (kind) {
    case subdomain_kind::air:
        return "Air";
    case subdomain_kind::explosive:
        return "High explosive";
    case subdomain_kind::soil:
        return "Soil";
    default:
        return "SPH";
    }
}

double mat_word(std::int32_t m, std::int32_t w) {
    return at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + w);
}

void materials(Setup& st, Sub& s) {
    const auto& r = pdomain_entries.record[static_cast<std::size_t>(s.k - 1)];
    const auto word = [&r](int w) { return r[static_cast<std::size_t>(w - 1)]; };
    const double A = st.A, L = st.L, C = st.C;
    const double dens = A / (L * L * L), energy = A / (L * C * C);
    const std::int32_t kw = 7000 + s.kind, line = 2 + s.title_flag;
    const std::int32_t i = s.material;
    switch (s.kind) {
    case subdomain_kind::air: {
        const auto& row = kAirMaterials[static_cast<std::size_t>(std::clamp(i, 1, 3) - 1)];
        s.name = std::string(row.name);
        if (i == 1) {
            s.rho = word(7) / dens;
            s.e = word(8) / energy;
            s.gamma = word(9);
            s.phi = word(10);
            s.M = word(11) != 0.0 ? word(11) / A : kAirMolarMass;
            s.oxygen = word(12);
            s.T = (s.gamma - 1.0) * s.e * s.M / (s.rho * kGasConstant);
        } else {
            s.gamma = row.gamma;
            s.T = row.temperature;
            s.rho = row.density;
            s.phi = row.covolume;
            s.e = i == 3 ? 0.0 : s.T * kGasConstant * s.rho / ((s.gamma - 1.0) * kAirMolarMass);
            s.M = kAirMolarMass;
            s.oxygen = kAirOxygenFraction;
        }
        s.xi = (5.0 / 3.0 - s.gamma) / (s.gamma - 1.0);
        break;
    }
    case subdomain_kind::explosive: {
        const auto& row = kExplosiveMaterials[static_cast<std::size_t>(std::clamp(i, 1, 17) - 1)];
        s.name = std::string(row.name);
        s.afterburn = 1.0;
        s.M = kAirMolarMass;
        if (i == 1) {
            s.rho = word(7) / dens;
            s.e = word(8) / energy;
            s.gamma = word(9);
            s.phi = word(10);
            s.D = word(11) * C / L;
            s.reactant_term = word(12) / energy;
            s.oxygen_term = word(13);
            s.afterburn = word(14) != 0.0 ? word(14) : 1.0;
            s.M = word(16) != 0.0 ? word(16) / A : kAirMolarMass;
            s.fp = 0.45;
            if (word(11) < 0.0) {
                const std::int32_t id = round_int(std::fabs(word(11)));
                s.velocity_curve = curve_index(id, 0);
                if (s.velocity_curve == 0)
                    msg_error_entity(kw, s.instance, line, 5, msg::invalid_curve, 1, id, 0, 0);
            }
            if (s.phi >= 0.74) msg_error(kw, s.instance, line, 4, msg::covolume, 1);
        } else {
            s.gamma = row.gamma;
            s.e = row.energy;
            s.rho = row.density;
            s.phi = row.covolume;
            s.fp = row.packing;
            s.D = row.velocity;
        }
        s.threshold_T = word(15);
        if (s.gamma <= 1.0) msg_error(kw, s.instance, line, 3, msg::gamma, 1);
        s.T = (0.029 * s.gamma - 0.029) * s.e / (s.rho * kGasConstant);
        s.xi = (5.0 / 3.0 - s.gamma) / (s.gamma - 1.0);
        if (const std::int32_t f = round_int(word(4)); f != 0) {
            s.function = curve_index(f, 0);
            if (s.function == 0)
                msg_error_entity(kw, s.instance, line, 4, msg::invalid_curve, 1, f, 0, 0);
        }
        break;
    }
    case subdomain_kind::soil: {
        const auto& row = kSoilMaterials[static_cast<std::size_t>(std::clamp(i, 1, 3) - 1)];
        s.name = std::string(row.name);
        if (i == 1) {
            s.rho = word(7) / dens;
            s.ks = word(8) / (A / (C * C));
            s.mu = word(9);
            s.damping = word(10);
            s.phi = word(11) != 0.0 ? word(11) : 0.6;
            s.cap = word(12) != 0.0 ? word(12) : 1.0;
            if (s.phi >= 0.74)
                command_stop(kw, s.instance, 3 + s.title_flag, 4,
                             "the fill fraction of a soil sub-domain must be smaller than 0.74");
        } else {
            s.rho = row.density;
            s.ks = row.stiffness;
            s.mu = row.friction;
            s.damping = row.damping;
            s.phi = row.fill;
            s.cap = row.shear_cap != 0.0f ? row.shear_cap : 1.0;
        }
        s.grains = round_int(word(5));
        break;
    }
    default: { // SPH: model units throughout
        s.sph_record = ++st.sph_count;
        std::int32_t* rec =
            ptr(ip_pdomain_isph) + std::int64_t{kSphRecordWords} * (s.sph_record - 1);
        const std::int32_t m = rec[0];
        s.mat = m;
        s.mat_type = m > 0 ? mat_type(m) : 0;
        s.rho = m > 0 ? mat_word(m, 1) : 0.0;
        double G = m > 0 ? mat_word(m, 197) : 0.0;
        s.e2s = round_int(word(4));
        if (s.e2s > 0) at(ip_pdomain_idata, 33) = 1;
        s.slide = word(5);
        s.hf = word(2) != 0.0 ? word(2) : 2.5;
        double K1 = 0.0, K2 = 0.0;
        const auto w = [m](std::int32_t j) { return mat_word(m, j); };
        const auto extra = [&w](std::int32_t j) {
            return w(j) + 0.2 * std::max(w(j + 1), 0.0) +
                   0.030000000000000006 * std::max(w(j + 2), 0.0);
        };
        switch (s.mat_type) {
        case 2:
        case 3:
        case 41:
        case 50:
            K1 = w(198);
            K2 = w(45) != 0.0 ? 10.0 * w(198) : w(198);
            s.has_hist_value = true;
            s.hist_value = s.mat_type == 2 ? w(12) : s.mat_type == 3 ? w(13) : w(75);
            at(ip_pdomain_idata, 30) = 1;
            if (const std::int32_t curve = round_int(w(7)); s.mat_type == 3 && curve > 0) {
                // The SPH step reads the curve with the plastic strain in the context, as here.
                eval_context[kContextPlasticStrain] = 0.0;
                s.flow_start = curve_value(curve, 0.0);
                s.has_flow_start = true;
            }
            if (s.mat_type == 50 && w(19) == 0.0)
                at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + 19) = 1e20;
            break;
        case 8:
            K1 = w(198);
            K2 = w(45) != 0.0 ? 10.0 * w(198) : w(198);
            G = w(7);
            if (w(7) > 0.0 || w(3) > 0.0) at(ip_pdomain_idata, 30) = 1;
            break;
        case 20:
            K1 = w(20);
            K2 = extra(20);
            break;
        case 21:
            K1 = w(22);
            K2 = extra(22);
            break;
        case 27:
            K1 = K2 = w(2) / (2.0 * w(3) + 2.0);
            s.hf = 2.5;
            break;
        case 53:
            K1 = K2 = w(15);
            break;
        case 55:
            K1 = w(15);
            K2 = extra(15);
            break;
        case 61:
            K1 = K2 = w(8);
            break;
        case 73:
            K1 = w(7);
            K2 = extra(7);
            break;
        default:
            s.hf = 0.0;
            break;
        }
        pdomain_setup_state.smoothing_max = std::max(pdomain_setup_state.smoothing_max, s.hf);
        s.c1 = s.rho > 0.0 ? std::sqrt((K1 + 1.3333 * G) / s.rho) : 0.0;
        s.c2 = s.rho > 0.0 ? std::sqrt((1.3333 * G + K2) / s.rho) : 0.0;
        const std::int32_t j = round_int(word(1));
        rec[4] = j == 1 ? 2 : j == 2 ? 0 : j == 3 ? 3 : j == 4 ? 4 : 1;
        s.fs = word(4) != 0.0 ? word(4) : 1.0;
        rec[5] = s.k;
        if (s.mat_type == 73 && m > 0)
            mat_ceramic_icoce_particle_init(
                ptr(ip_mat_parm) + std::int64_t{kMatParmWords} * (m - 1), ptr(ip_pdomain_hist),
                rec[2], rec[3], s.V, s.n, static_cast<std::int32_t>(st.a.n_sph));
        return;
    }
    }
    // Kinds 1 to 3 into model units.
    s.rho *= dens;
    s.D *= L / C;
    s.e *= energy;
    s.ks *= A / (C * C);
    s.reactant_term *= energy;
    s.M *= A;
}

// ---- completion of a sub-domain ------------------------------------------------------------

// Label lines of the particle-domain echo: labels padded to the 30 characters of the field.
void echo_int(std::string_view label, std::int32_t v) {
    echo_title(echo_label(label), v, 30, 1);
}
void echo_r(std::string_view label, double v) {
    echo_real(echo_label(label), v, 30);
}
void echo_s(std::string_view label, std::string_view v) {
    echo_string(echo_label(label), v, 30, static_cast<std::int32_t>(v.size()));
}

void complete(Setup& st, Sub& s) {
    Arrays& p = st.a;
    const auto& rec = pdomain_entries.record[static_cast<std::size_t>(s.k - 1)];
    const std::int32_t line = 2 + s.title_flag;
    const bool reserved = s.kind == subdomain_kind::sph && s.e2s > 0 &&
                          st.geometries[static_cast<std::size_t>(s.k - 1)].kind == geo_kind::part;
    if (s.g == 0) msg_error(7000 + s.kind, s.instance, line, 0, msg::fill_failed, 1);
    const std::int32_t echoed = std::min(s.n, s.g);
    std::int64_t n = s.n;
    // A domain of air alone: the last record's slice runs to the last air slot, over the slots
    // kept for prescribed states.
    if (st.kinds[0] == st.n_total && s.record == pdomain_setup_state.records && s.record > 0)
        n = st.kinds[0] - s.a0 + 1;
    const std::int64_t end = s.a0 + n - 1;

    // Deactivation times: a negative field names a curve, kept as minus its index.
    double td = rec[5] == 0.0 ? 1e20 : rec[5];
    if (td < 0.0) {
        const std::int32_t id = round_int(std::fabs(td));
        const std::int32_t index = curve_index(id, 0);
        if (index == 0)
            msg_error_entity(7000 + s.kind, s.instance, line, 0, msg::invalid_function, 1, id, 0,
                             0);
        std::fill(p.tdeath + s.a0 - 1, p.tdeath + end, -static_cast<float>(index));
    } else {
        std::fill(p.tdeath + s.a0 - 1, p.tdeath + end, static_cast<float>(td));
    }
    if (s.kind == subdomain_kind::soil && s.grains > 0) grain_file(st, s);

    if (!reserved)
        for (std::int64_t a = s.a0 + s.stored; a <= end; ++a) {
            p.leak[a - 1] = 1;
            p.mass[a - 1] = static_cast<float>(s.m0);
            p.velo[8 * (a - 1) + 3] = static_cast<float>(s.m0);
            p.xi[a - 1] = static_cast<float>(s.xi);
        }
    for (std::int64_t a = s.a0; a < s.a0 + s.stored; ++a) {
        p.type[a - 1] = s.id;
        p.id[a - 1] = s.k;
    }

    std::int32_t* isub = ptr(ip_pdomain_isub) + 100 * std::int64_t{s.k - 1};
    float* rsub = ptr(ip_pdomain_rsub) + 100 * std::int64_t{s.k - 1};
    isub[0] = 0;
    isub[1] = s.kind;
    isub[2] = s.material;
    isub[4] = s.a0;
    isub[5] = st.water_tunnel ? s.a0 + s.n - 1 : s.a0 + s.stored - 1;
    isub[6] = s.id;
    isub[7] = s.kind == subdomain_kind::sph ? s.mat : 0;
    rsub[10] = static_cast<float>(kAirMolarMass * st.A);

    if (s.kind == subdomain_kind::air || s.kind == subdomain_kind::explosive)
        for (std::int64_t a = s.a0; a < s.a0 + s.stored; ++a) {
            const std::int64_t i = a - 1;
            if (s.kind == subdomain_kind::air) {
                const float* v = p.velo + 8 * i;
                pdomain_setup_state.energy +=
                    p.eint[i] + 0.5 * p.mass[i] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            } else {
                const float* v = p.edet + 5 * i;
                pdomain_setup_state.energy +=
                    p.reactant[i] + v[3] +
                    0.5 * p.mass[i] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            }
        }

    if (s.kind == subdomain_kind::sph) {
        const std::int32_t first = s.a0, last = s.a0 + s.stored - 1;
        if (cmd::count(kInitialStressFunctionKeyword) > 0)
            pdomain_initial_stress(s.id, s.mat, s.mat_type, first, last);
        if (cmd::count(kFlowStressKeyword) > 0)
            pdomain_flow_stress_variation(s.id, s.mat, s.mat_type, first, last);
    }

    // The record's title: the label cut to 100 characters.
    if (s.record > 0) {
        char* t = ptr(ip_pdomain_title) + std::int64_t{kSubdomainTitleLength} * (s.record - 1);
        std::string title = s.label.substr(0, kSubdomainTitleLength);
        title.resize(kSubdomainTitleLength, ' ');
        std::copy(title.begin(), title.end(), t);
    }

    if (st.echo) {
        echo_s("  TITLE", s.label);
        echo_int("  Sub-domain ID", s.id);
        if (s.kind == subdomain_kind::sph) {
            std::int32_t geometry = s.geometry;
            if (geometry == 0) {
                const std::int32_t c = cmd::count(kGenerateDistributionKeyword);
                for (std::int32_t h = 1; h <= c; ++h) {
                    const CommandInstance gi{kGenerateDistributionKeyword, h, 160};
                    if (gi.integer(1) == s.id) {
                        geometry = gi.integer(3);
                        break;
                    }
                }
            }
            echo_int("  Geometry ID", geometry);
            echo_int("  Material ID", s.mat > 0 ? mat_i2u(s.mat) : 0);
            echo_r("  Deactivation time", td);
            echo_int("  correction", round_int(rec[0]));
            echo_s("  E2S", s.e2s == 0 ? "no" : s.e2s == 1 ? "random packing" : "HCP");
            if (at(ip_pdomain_idata, 50) != 0) {
                echo_s("  E2S relaxation", "yes");
                echo_r("  E2S relax max displacement", at(ip_pdomain_rdata, 90));
                echo_r("  E2S relax support", at(ip_pdomain_rdata, 91));
                echo_r("  E2S relax tolerance", at(ip_pdomain_rdata, 92));
            } else {
                echo_s("  E2S relaxation", "no");
            }
            echo_int("  slide", round_int(s.slide));
        } else {
            echo_int("  Geometry ID", s.geometry);
            echo_s("  Material type", s.name);
            echo_r("  Density", s.rho);
            if (s.kind == subdomain_kind::soil) {
                echo_r("  Grain contact stiffness", s.ks);
                echo_r("  Grain contact friction", s.mu);
                echo_r("  Grain contact damping", s.damping);
                echo_r("  Fill fraction", s.phi);
                echo_r("  Shear cap", s.cap);
            } else {
                echo_r("  Specific internal energy", s.e);
                echo_r("  gamma", s.gamma);
                echo_r("  Co-volume", s.phi);
                if (s.kind == subdomain_kind::explosive) {
                    if (s.velocity_curve != 0)
                        echo_int("  Detonation velocity curve", s.velocity_curve);
                    else
                        echo_r("  Detonation velocity", s.D);
                }
            }
            echo_r("  Deactivation time", td);
        }
        const double volume = s.list_volume ? s.volume_sum : s.V * double(s.g) / double(s.n);
        const double mass = s.list_volume ? s.mass_sum : volume * s.rho;
        echo_r("  Volume", volume);
        echo_r("  Mass", mass);
        echo_r("  Internal energy", volume * s.e);
        echo_int("  Number of particles", echoed);
        echo_r("  Particle mass (min)", s.mmin);
        echo_r("  Particle mass (max)", s.mmax);
        if (s.kind == subdomain_kind::sph) {
            echo_r("  Smoothing length (min)", s.hmin);
            echo_r("  Smoothing length (max)", s.hmax);
        } else {
            echo_r("  Particle radius", s.rmax);
        }
        echo_blank();
    }

    // Stable time-step estimates.
    const double R1 = p.rad[s.a0 - 1];
    switch (s.kind) {
    case subdomain_kind::air:
        if (s.T > 0.0)
            st.dt_air = std::min(st.dt_air, std::sqrt(st.Mair / (s.T * 24.9435 * st.Eu)) * R1);
        break;
    case subdomain_kind::explosive: {
        const double w = 1.0 / std::sqrt(s.T * 24.9435 * st.Eu * kAirMolarInverse / st.A);
        st.dt_he1 = std::min(st.dt_he1, R1 * 0.04 * w);
        st.dt_he2 = std::min(st.dt_he2, R1 * 3.5 * w);
        break;
    }
    case subdomain_kind::soil: {
        const std::int64_t j = s.a0 + s.stored - 1 - (st.kinds[0] + st.kinds[1]);
        const double ks = j >= 1 ? p.soil[j - 1] : 0.0;
        const double c = s.damping;
        if (ks > 0.0)
            st.dt_soil =
                std::min(st.dt_soil, (std::sqrt(c * c + 1.0) - c) * std::sqrt(s.m0 / ks) * 0.45);
        break;
    }
    default:
        if (s.hf * s.c2 > 0.0)
            pdomain_setup_state.sph_step =
                std::min(pdomain_setup_state.sph_step, s.hmin * 0.7 / (s.hf * s.c2));
        break;
    }
}

// ---- domain echo ---------------------------------------------------------------------------

std::int32_t domain_int(std::int64_t j) {
    return j <= cmd::int_length(kPdomainKeyword) ? cmd::int_word(kPdomainKeyword, j) : 0;
}

void domain_echo(const Setup& st) {
    if (!st.echo) return;
    echo_title("[ PARTICLE DOMAIN ]", 0, 19, 0);
    echo_blank();
    const std::int32_t type = domain_int(1), id = domain_int(2);
    echo_s("  Entity type", type == 0 && id == 0 ? std::string("0") : entity_type_name(type));
    echo_int("  Entity ID", id == -100 ? 0 : id);
    echo_int("  Total number of particles", static_cast<std::int32_t>(st.n_total));
    const float* rd = ptr(ip_pdomain_rdata);
    echo_r("  Friction coefficient", rd[17]);
    echo_r("  Penalty stiffness", std::fabs(rd[18]));
    echo_r("  Temporal impulse smoothing", rd[26]);
    echo_s("  Spatial impulse smoothing", rd[27] >= 1.0f ? "yes" : "no ");
    const char* corners[6] = {"  x0", "  y0", "  z0", "  x1", "  y1", "  z1"};
    for (int k = 0; k < 6; ++k)
        echo_r(corners[k], rd[k]);
    const char* faces[6] = {"  bcx0", "  bcy0", "  bcz0", "  bcx1", "  bcy1", "  bcz1"};
    for (int k = 0; k < 6; ++k)
        echo_int(faces[k], st.bc[static_cast<std::size_t>(k)]);
    echo_int("  ctype", domain_int(9));
    switch (at(ip_pdomain_idata, 38)) {
    case 0:
        echo_s("  SPH kernel type", "cubic spline");
        break;
    case 1:
        echo_s("  SPH kernel type", "Wendland C2");
        break;
    case 2:
        echo_s("  SPH kernel type", "Wendland C4");
        break;
    default:
        break;
    }
    echo_blank();
}

// Step 6 of the preparation: faces of the box that lie on a symmetry plane.
void symmetry_flags(Setup& st) {
    std::int32_t* id = ptr(ip_pdomain_idata);
    for (int k = 0; k < 6; ++k)
        st.bc[static_cast<std::size_t>(k)] = id[19 + k];
    const double tol = time_data[kSymmetryTolerance];
    if (room(ip_symm_plane_dir) >= 9 && room(ip_symm_plane_coord) >= 9)
        for (int k = 0; k < 3; ++k) {
            if (symmetry_switches[static_cast<std::size_t>(k)] != 1) continue;
            const std::int64_t w = 4 * k + 1;
            if (at(ip_symm_plane_dir, w) != 1.0) continue;
            const double c = at(ip_symm_plane_coord, w);
            for (const int f : {k, 3 + k})
                if (std::fabs(c - st.box[f]) <= tol) {
                    st.bc[static_cast<std::size_t>(f)] = 1;
                    st.on_plane[static_cast<std::size_t>(f)] = true;
                }
        }
    // Without the plane records the planes lie through the origin, as the SPH images take them.
    if (room(ip_symm_plane_dir) < 9 || room(ip_symm_plane_coord) < 9)
        for (int k = 0; k < 3; ++k)
            for (const int f : {k, 3 + k})
                if (symmetry_switches[static_cast<std::size_t>(k)] == 1 &&
                    std::fabs(st.box[f]) <= tol)
                    st.on_plane[static_cast<std::size_t>(f)] = true;
    for (int k = 0; k < 6; ++k) {
        auto& f = st.bc[static_cast<std::size_t>(k)];
        if (f > 1) f = 1;
        id[19 + k] = f;
    }
}

// ---- records -------------------------------------------------------------------------------

// Record numbers by kind (air first, "VOID" air none) and the part records in between.
std::int32_t record_kind(std::int32_t code) {
    if (code <= 0) return 0;
    return code < 2000 ? 1 : code < 3000 ? 2 : code < 4000 ? 3 : 4;
}

void records_prepare(Setup& st, std::vector<std::int32_t>& record_of) {
    const SubDomainEntries& e = pdomain_entries;
    const std::int32_t n = e.size();
    // Records the data pass left in front of the table: counted by kind, their ids made unique,
    // kept aside with their titles while the table is built again.
    std::int32_t* ipart = ptr(ip_pdomain_ipart);
    const std::int64_t held = std::min<std::int64_t>(
        room(ip_pdomain_ipart) / kRecordWordsPerSubdomain, kSubdomainRecordRoom);
    std::array<std::int32_t, 5> loaded{};
    bool any = false;
    for (std::int64_t r = 1; st.loaded && r <= held; ++r) {
        std::int32_t* w = ipart + kRecordWordsPerSubdomain * (r - 1);
        const std::int32_t k = record_kind(w[1]);
        ++loaded[static_cast<std::size_t>(k)];
        any = any || k != 0;
        for (std::int64_t q = 1; q < r; ++q)
            if (w[0] > 0 && w[0] == ipart[kRecordWordsPerSubdomain * (q - 1)]) w[0] += 1000;
    }
    std::vector<std::int32_t> saved;
    std::string saved_titles;
    if (any) {
        const std::int64_t kept = std::min<std::int64_t>(held, kSubdomainRecordMax);
        saved.assign(ipart, ipart + kRecordWordsPerSubdomain * kept);
        saved_titles.assign(ptr(ip_pdomain_title),
                            static_cast<std::size_t>(std::min<std::int64_t>(
                                room(ip_pdomain_title), kSubdomainTitleLength * kept)));
    }
    std::fill_n(ipart, room(ip_pdomain_ipart), 0);
    std::fill_n(ptr(ip_pdomain_title), room(ip_pdomain_title), ' ');
    std::array<std::int32_t, 5> filled{}; // by kind; [0] "VOID" air
    for (std::int32_t k = 0; k < n; ++k) {
        const auto q = static_cast<std::size_t>(k);
        if (e.count[q] == 0) continue;
        if (e.code[q] == kVoidAirCode)
            ++filled[0];
        else
            ++filled[static_cast<std::size_t>(std::clamp(e.code[q] / 1000, 1, 4))];
    }
    PartRecordCounts counts;
    counts.air_records = filled[1];
    counts.explosive_records = filled[2];
    counts.soil_records = filled[3];
    counts.loaded_air = loaded[1];
    counts.loaded_explosive = loaded[2];
    pdomain_part_records(3, counts);
    const std::int32_t he_parts = counts.explosive_records - filled[2];
    const std::int32_t soil_parts = counts.soil_records - filled[3];
    // Every kind's new records (sub-domains, then parts), then its loaded ones: the order of
    // the slots, whose loaded particles sit at the top of each kind's range.
    std::array<std::int32_t, 5> next{}, after{};
    next[1] = 1;
    after[1] = filled[1] + 1;
    next[2] = after[1] + loaded[1];
    after[2] = next[2] + filled[2] + he_parts;
    next[3] = after[2] + loaded[2];
    after[3] = next[3] + filled[3] + soil_parts;
    next[4] = after[3] + loaded[3];
    after[4] = next[4] + filled[4];
    record_of.assign(static_cast<std::size_t>(n), 0);
    for (std::int32_t k = 0; k < n; ++k) {
        const auto q = static_cast<std::size_t>(k);
        if (e.count[q] == 0 || e.code[q] == kVoidAirCode) continue;
        record_of[q] = next[static_cast<std::size_t>(std::clamp(e.code[q] / 1000, 1, 4))]++;
    }
    std::int32_t last = after[4] - 1 + loaded[4];
    const auto records_room = static_cast<std::int32_t>(
        std::min<std::int64_t>({room(ip_pdomain_ipart) / kRecordWordsPerSubdomain,
                                room(ip_pdomain_title) / kSubdomainTitleLength}));
    for (std::size_t r = 0; r < saved.size() / kRecordWordsPerSubdomain; ++r) {
        const std::int32_t* w = saved.data() + kRecordWordsPerSubdomain * r;
        const auto k = static_cast<std::size_t>(record_kind(w[1]));
        if (k == 0) continue;
        const std::int32_t to = after[k]++;
        if (to > records_room) continue;
        std::copy_n(w, kRecordWordsPerSubdomain,
                    ipart + kRecordWordsPerSubdomain * std::int64_t{to - 1});
        const std::size_t from = kSubdomainTitleLength * r;
        if (from + kSubdomainTitleLength <= saved_titles.size())
            std::copy_n(saved_titles.data() + from, kSubdomainTitleLength,
                        ptr(ip_pdomain_title) + std::int64_t{kSubdomainTitleLength} * (to - 1));
    }
    last = std::min(last, records_room);
    pdomain_setup_state.records = last;
    st.part_records = he_parts + soil_parts;
    st.geometries.assign(static_cast<std::size_t>(n), Geometry{});
    for (std::int32_t k = 0; k < n; ++k) {
        std::int32_t g = e.geometry[static_cast<std::size_t>(k)];
        if (g == 0) continue;
        Geometry& geo = st.geometries[static_cast<std::size_t>(k)];
        geometry_fetch(g, geo.kind, geo.shape, 0);
    }
}

// The records of element parts turned into particles.
void part_records_finish(Setup& st) {
    if (pdomain_module.part_particles == 0) return;
    const auto& vol = pdomain_entries.volume;
    const double Amean = std::cbrt(vol[static_cast<std::size_t>(pdomain_entries.size())]);
    at(ip_pdomain_rdata, 77) = static_cast<float>(0.1 * Amean);
    std::int32_t* ipart = ptr(ip_pdomain_ipart);
    Arrays& p = st.a;
    for (std::int32_t r = 1; r <= kSubdomainRecordMax; ++r) {
        std::int32_t* w = ipart + kRecordWordsPerSubdomain * std::int64_t{r - 1};
        if (w[3] == 0 || w[9] == 1) continue; // word 10 marks a loaded record
        const std::int32_t part = part_u2i(w[0], 0);
        if (part == 0) continue;
        const std::int32_t m = part_mat(part), t = mat_type(m);
        const double rho = mat_word(m, 1), Ep = mat_word(m, 198);
        const double rp = part_real(part, static_cast<PartReal>(122));
        const double w49 = part_real(part, static_cast<PartReal>(49));
        const std::string label = title_label(title_copy(part), w[0], kPartTitleLength);
        char* title = ptr(ip_pdomain_title) + std::int64_t{kSubdomainTitleLength} * (r - 1);
        for (std::int32_t c = 0; c < kSubdomainTitleLength; ++c)
            title[c] = c < static_cast<std::int32_t>(label.size())
                           ? label[static_cast<std::size_t>(c)]
                           : ' ';
        const double gamma = t == 39 ? mat_word(m, 8) : t == 46 ? 1.4 : 5.0 / 3.0;
        const std::int32_t count = w[2];
        const double Vp = part_volume(part);
        double mass = 0.0, radius = 0.0;
        std::int64_t first = 0;
        const bool gas = t == 39 || t == 46 || w49 > 0.0;
        if (gas) {
            mass = Vp * rho / (count * 0.9);
            const double rc = std::cbrt(Vp * 3.0 * 0.3 / (count * 11.309733552923255));
            if (rp != 0.0) {
                mass *= std::pow(rp / rc, 3);
                radius = rp;
            } else {
                radius = rc;
            }
            first = st.counters[1];
            st.counters[1] += count;
        } else {
            radius = rp != 0.0 ? rp : 0.1 * std::cbrt(Vp / std::max(part_element_count(part), 1));
            mass = 8.0 * rho * radius * radius * radius;
            first = st.counters[2];
            st.counters[2] += count;
            const std::int64_t S = p.n_soil;
            for (std::int64_t a = first; a < first + count; ++a) {
                const std::int64_t j = a - (st.kinds[0] + st.kinds[1]);
                if (j < 1 || j > S) continue;
                const double k1 = Ep * 0.046416 * radius / st.r1;
                p.soil[j - 1] = static_cast<float>(k1);
                p.soil[S + j - 1] = 0.0f;
                p.soil[2 * S + j - 1] = static_cast<float>(0.01 * std::sqrt(k1 * mass));
                p.soil[3 * S + j - 1] = 1.0f;
            }
            if (Ep > 0.0) st.dt_soil = std::min(st.dt_soil, std::sqrt(rho / Ep) * radius);
        }
        w[4] = static_cast<std::int32_t>(first);
        if (st.echo) {
            echo_s("  Sub-domain type", gas ? "High explosive" : "Soil");
            echo_int("  Sub-domain ID", w[0]);
            echo_int("  Part ID", w[0]);
            echo_int("  Number of particles", count);
            echo_r("  Particle mass", mass);
            echo_r("  Particle radius", radius);
            echo_blank();
        }
        const float x0 = static_cast<float>(st.box[0] - Amean),
                    y0 = static_cast<float>(st.box[1] - Amean),
                    z0 = static_cast<float>(st.box[2] - Amean);
        const float xi = static_cast<float>(std::max((5.0 / 3.0 - gamma) / (gamma - 1.0), 1e-10));
        for (std::int64_t a = first; a < first + count && a <= st.n_total; ++a) {
            const std::int64_t i = a - 1;
            p.coord[8 * i] = x0;
            p.coord[8 * i + 1] = y0;
            p.coord[8 * i + 2] = z0;
            p.coord[8 * i + 3] = static_cast<float>(radius);
            p.rad[i] = static_cast<float>(radius);
            for (int k = 0; k < 3; ++k)
                p.velo[8 * i + k] = 0.0f;
            p.mass[i] = static_cast<float>(mass);
            p.velo[8 * i + 3] = static_cast<float>(mass);
            p.leak[i] = 2;
            p.xi[i] = xi;
            std::fill_n(p.edet + 5 * i, 5, 0.0f);
            p.type[i] = w[0];
            p.vdet[i] = 1e-10f;
        }
    }
}

// The records of loaded particles: count, mass and last mass from the slots of their id.
void loaded_records_echo(Setup& st) {
    Arrays& p = st.a;
    const SubDomainEntries& e = pdomain_entries;
    const std::int32_t records = std::min(pdomain_setup_state.records, kSubdomainRecordMax);
    for (std::int32_t r = 1; r <= records; ++r) {
        const std::int32_t* w =
            ptr(ip_pdomain_ipart) + kRecordWordsPerSubdomain * std::int64_t{r - 1};
        if (w[9] != 1 || w[1] == 0) continue;
        const std::int32_t kind = record_kind(w[1]), id = w[0];
        std::int64_t count = 0, lo = 0, hi = 0;
        double mass = 0.0, last = 0.0, h = 0.0, slide = 0.0;
        for (std::int64_t i = 0; i < st.n_total; ++i) {
            if (p.type[i] != id) continue;
            ++count;
            mass += p.mass[i];
            last = p.mass[i];
            if (lo == 0) lo = i + 1;
            hi = i + 1;
        }
        const std::int64_t sph0 = st.kinds[0] + st.kinds[1] + st.kinds[2];
        if (kind == subdomain_kind::sph && hi > sph0) {
            h = p.sph_block(p.sph, 2, hi - sph0);
            slide = p.sph_block(p.hist, 14, hi - sph0);
        }
        if (kind == subdomain_kind::sph && lo > 0)
            for (std::int32_t k = 1; k <= e.size(); ++k)
                if (e.id[static_cast<std::size_t>(k - 1)] == id) {
                    std::int32_t* isub = ptr(ip_pdomain_isub) + 100 * std::int64_t{k - 1};
                    isub[4] = static_cast<std::int32_t>(lo);
                    isub[5] = static_cast<std::int32_t>(hi);
                    isub[6] = id;
                }
        if (!st.echo) continue;
        const std::string title(ptr(ip_pdomain_title) +
                                    std::int64_t{kSubdomainTitleLength} * (r - 1),
                                kSubdomainTitleLength);
        const double death = lo > 0 ? p.tdeath[lo - 1] : 1e20;
        echo_s("  Sub-domain type", kind_name(kind));
        echo_s("  TITLE", title);
        echo_int("  Sub-domain ID", id);
        if (kind == subdomain_kind::sph) {
            const std::int32_t m = w[1] - 4000;
            echo_int("  Material ID", m >= 1 ? mat_i2u(m) : 0);
            echo_r("  Mass", mass);
            echo_int("  Number of particles", static_cast<std::int32_t>(count));
            echo_r("  Particle mass", last);
            echo_r("  Smoothing length", h);
            echo_r("  Deactivation time", death);
            echo_int("  slide", round_int(slide));
        } else {
            const std::int32_t i = w[1] % 1000;
            const std::string_view name =
                kind == subdomain_kind::air
                    ? kAirMaterials[static_cast<std::size_t>(std::clamp(i, 1, 3) - 1)].name
                : kind == subdomain_kind::explosive
                    ? kExplosiveMaterials[static_cast<std::size_t>(std::clamp(i, 1, 17) - 1)].name
                    : kSoilMaterials[static_cast<std::size_t>(std::clamp(i, 1, 3) - 1)].name;
            echo_s("  Material type", name);
            if (kind == subdomain_kind::air) {
                echo_r("  Particle mass", last);
                echo_int("  Number of particles", static_cast<std::int32_t>(count));
                echo_r("  Mass", mass);
            } else {
                echo_r("  Mass", mass);
                echo_int("  Number of particles", static_cast<std::int32_t>(count));
                echo_r("  Particle mass", last);
            }
            echo_r("  Deactivation time", death);
        }
        echo_blank();
    }
}

void domain_finish(Setup& st) {
    Arrays& p = st.a;
    // Title table.
    const std::int32_t records = pdomain_setup_state.records;
    // Loaded particles can make more records than the deck has sub-domains: every record's
    // row needs its id.
    if (room(ip_pdomain_subid) < std::min(records, kSubdomainRecordMax)) {
        db_room_at_least(ip_pdomain_subid, std::min(records, kSubdomainRecordMax));
        st.a.refresh();
    }
    const std::int32_t* ipart = ptr(ip_pdomain_ipart);
    for (std::int32_t r = 1; r <= std::min(records, kSubdomainRecordMax); ++r) {
        const std::int32_t* w = ipart + kRecordWordsPerSubdomain * std::int64_t{r - 1};
        if (w[1] == 0) continue;
        const std::string_view title(ptr(ip_pdomain_title) +
                                         std::int64_t{kSubdomainTitleLength} * (r - 1),
                                     kSubdomainTitleLength);
        title_table_row(kSubDomainUnit, title, kSubdomainTitleLength, w[0]);
        if (room(ip_pdomain_subid) >= r) at(ip_pdomain_subid, r) = w[0];
    }
    title_table_close(kSubDomainUnit);
    pdomain_setup_state.records -= st.part_records;

    // Loaded explosive particles (the top of the range) keep their lighting times and state.
    const std::int64_t he0 = st.kinds[0] + 1,
                       he1 = st.kinds[0] + st.kinds[1] - pdomain_module.loaded_kinds[1];
    for (std::int64_t a = he0; a <= he1; ++a)
        p.tdet[a - 1] = 1e10f;

    double t1 = st.starts[0], t2 = st.starts[1];
    pdomain_detonation_setup(static_cast<std::int32_t>(he0), static_cast<std::int32_t>(he1), t1,
                             t2);
    st.a.refresh();

    // Air slots that neither a new sub-domain filled nor the state files did (those kept for
    // prescribed states sit between the new and the loaded air) are free: left live, they
    // would all stand at the origin and collide with one another.
    if (pdomain_module.loaded_kinds[0] > 0)
        for (std::int64_t a = 1; a <= st.kinds[0] - pdomain_module.loaded_kinds[0]; ++a)
            if (p.type[a - 1] == 0) p.leak[a - 1] = 1;

    // Group numbers: a new group where a nonzero id differs from the slot before, and where a
    // kind or a kind's loaded particles begin. Groups are the records' numbers, and loaded
    // particles have records of their own behind their kind's new ones, so a new sub-domain
    // with a loaded one's id must not merge with it (the rows of every later record would
    // take the id of the record before). Free slots in front of the first id (below loaded
    // air) join the first group.
    {
        std::array<std::int64_t, 8> cuts{};
        cuts.fill(-1);
        std::int64_t kind_start = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const std::int64_t n = st.kinds[k], loaded = pdomain_module.loaded_kinds[k];
            cuts[2 * k] = kind_start;
            if (loaded > 0 && loaded < n) cuts[2 * k + 1] = kind_start + n - loaded;
            kind_start += n;
        }
        std::int32_t group = 1, previous = 0;
        bool started = false, cut = false;
        for (std::int64_t i = 0; i < st.n_total; ++i) {
            if (std::find(cuts.begin(), cuts.end(), i) != cuts.end()) cut = true;
            const std::int32_t own = p.type[i];
            if (own != 0) {
                if (started && (own != previous || cut)) ++group;
                started = true;
                cut = false;
            }
            p.type[i] = group;
            if (started) previous = own;
        }
    }

    // Explosive lit at the start.
    for (std::int64_t a = he0; a <= he1; ++a) {
        const std::int64_t i = a - 1;
        if (!(p.tdet[i] < 0.0f) || p.vdet[i] == 0.0f) continue;
        p.active[i] = 1;
        p.rad[i] = p.cinit[5 * i + 4];
        p.coord[8 * i + 3] = p.cinit[5 * i + 4];
        float* v = p.velo + 8 * i;
        float* vp = p.edet + 5 * i;
        const double old2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
        const double p2 = double(vp[0]) * vp[0] + double(vp[1]) * vp[1] + double(vp[2]) * vp[2];
        for (int k = 0; k < 3; ++k) {
            v[k] += vp[k];
            vp[k] = 0.0f;
        }
        const double new2 = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
        p.eint[i] += static_cast<float>(vp[3] + 0.5 * p.mass[i] * (old2 + p2 - new2));
        vp[3] = 0.0f;
    }

    float* rd = ptr(ip_pdomain_rdata);
    pdomain_setup_state.particle_step = std::min(
        {st.starts[2], pdomain_setup_state.particle_step, st.dt_air, st.dt_he1, st.dt_soil});
    time_data[kParticleStep] = pdomain_setup_state.particle_step;
    for (int k = 0; k < 6; ++k)
        rd[6 + k] = static_cast<float>(st.box[k]);
    rd[44] = static_cast<float>(t1);
    rd[45] = static_cast<float>(t2);
    rd[46] = static_cast<float>(pdomain_setup_state.particle_step);
    rd[47] = static_cast<float>(std::min({st.starts[3], st.dt_soil, st.dt_air, st.dt_he2}));

    // Particle search grid.
    const double D[3] = {st.box[3] - st.box[0], st.box[4] - st.box[1], st.box[5] - st.box[2]};
    const double e =
        std::cbrt(D[1] * D[2] * 100.0 * D[0] / double(std::max<std::int64_t>(st.n_total, 1)));
    std::int32_t nc[3];
    for (int k = 0; k < 3; ++k) {
        nc[k] = std::max(static_cast<std::int32_t>(D[k] / e), 1);
        at(ip_pdomain_idata, 10 + k) = nc[k];
    }
    pdomain_setup_state.surface_cells = 2 * (nc[1] * (nc[2] + nc[0]) + nc[2] * nc[0]);

    // Record numbers of the slots that no sub-domain claimed.
    std::int64_t start = 1;
    for (std::int32_t r = 1; r <= kSubdomainRecordMax; ++r) {
        const std::int32_t count = ipart[kRecordWordsPerSubdomain * std::int64_t{r - 1} + 2];
        for (std::int64_t a = start; a < start + count && a <= st.n_total; ++a)
            if (p.id[a - 1] == 0) p.id[a - 1] = r;
        start += count;
    }

    for (std::int64_t i = 0; i < st.n_total; ++i) {
        if (p.tdeath[i] == 0.0f) p.tdeath[i] = 1e20f;
        p.crad[i] = -p.rad[i];
    }
}

} // namespace

void pdomain_data_pass_install(PdomainDataPass pass) {
    data_pass = pass;
}

void pdomain_setup() {
    Setup st;
    PdomainSetupState& md = pdomain_setup_state;
    md = PdomainSetupState{};
    st.echo = echo_enabled != 0;
    st.water_tunnel = cmd::count(kWaterTunnelKeyword) > 0;

    // Points saved by an earlier run become SPH particles of the sub-domains they name.
    std::int32_t points = 0;
    particle_state_read(1, points, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (points > 0) {
        const auto n = static_cast<std::size_t>(points);
        st.point_ids.assign(n, 0);
        for (auto* v : {&st.point_sizes, &st.point_x, &st.point_y, &st.point_z})
            v->assign(n, 0.0f);
        particle_state_read(2, points, st.point_ids.data(), st.point_sizes.data(),
                            st.point_x.data(), st.point_y.data(), st.point_z.data());
    }

    pdomain_seed_generator();
    st.S = packing_template_cube_sum();
    st.r1 = packing_template_radius[0][0];

    const std::int32_t* id = ptr(ip_pdomain_idata);
    for (int k = 0; k < 4; ++k)
        st.kinds[static_cast<std::size_t>(k)] = id[k];
    st.n_total = st.kinds[0] + st.kinds[1] + st.kinds[2] + st.kinds[3];
    st.a.n = st.n_total;
    st.a.n_soil = st.kinds[2];
    st.a.n_sph = st.kinds[3];
    st.counters = {1, st.kinds[0] + 1, st.kinds[0] + st.kinds[1] + 1,
                   st.kinds[0] + st.kinds[1] + st.kinds[2] + 1};
    const float* rd = ptr(ip_pdomain_rdata);
    for (int k = 0; k < 6; ++k)
        st.box[k] = rd[k];
    st.grid = pdomain_module.grid;
    symmetry_flags(st);

    if (current_unit_system == 0) msg_error(kPdomainKeyword, 1, 0, 0, msg::invalid_unit_system, 1);
    domain_echo(st);

    // Particles an earlier run saved in particle state files: into the top of every kind's
    // range, their sub-domain records in front of the record table for the numbering below.
    if (pdomain_module.loaded) {
        std::fill_n(ptr(ip_pdomain_ipart), room(ip_pdomain_ipart), 0);
        std::fill_n(ptr(ip_pdomain_title), room(ip_pdomain_title), ' ');
        float* rdw = ptr(ip_pdomain_rdata);
        rdw[44] = 1e20f;
        rdw[45] = 0.0f;
        rdw[46] = rdw[47] = 0.0f;
        pdomain_module.records_own = pdomain_module.records - pdomain_module.loaded_records;
        st.loaded = (data_pass != nullptr ? data_pass(0) : binary_include_particle_read(0)) > 0;
        pdomain_module.records_own = 0;
        if (st.loaded) {
            md.smoothing_max = 3.0;
            for (int k = 0; k < 4; ++k)
                st.starts[k] = rdw[44 + k];
            // The SPH step bound is not saved: the loaded particles give it from their
            // smoothing lengths and wave speeds, as new ones do (else the first step is
            // unbounded).
            const std::int64_t n4 = id[3];
            const float* cmat = ptr(ip_pdomain_cmat_sph);
            const double hf =
                pdomain_module.smoothing_factor > 0.0 ? pdomain_module.smoothing_factor : 2.5;
            for (std::int64_t q = n4 - pdomain_module.loaded_kinds[3]; q < n4; ++q) {
                const double c = cmat[q], h = cmat[n4 + q];
                if (c > 0.0 && h > 0.0) md.sph_step = std::min(md.sph_step, h * 0.7 / (hf * c));
            }
        }
    }

    st.a.refresh();
    // The wall holds are not saved: a loaded SPH particle near a held face, by the rule new
    // ones follow, is held where it stands when it is at rest along every held axis (a held
    // particle never leaves its place and its velocity there is zeroed every cycle; one that
    // flowed up to the face moves).
    if (st.loaded) {
        constexpr std::int32_t kAxes[8] = {0, 1, 2, 4, 3, 6, 5, 7};
        Arrays& p = st.a;
        const std::array<std::int32_t, 6> codes = hold_codes(st);
        for (std::int64_t i = st.n_total - pdomain_module.loaded_kinds[3]; i < st.n_total; ++i) {
            const double x[3] = {p.coord[8 * i], p.coord[8 * i + 1], p.coord[8 * i + 2]};
            for (int k = 0; k < 3; ++k)
                p.ini[3 * i + k] = p.coord[8 * i + k];
            const std::int32_t code =
                pdomain_clamp_code(x, st.box, p.rad[i], codes.data(), kNoPlanes);
            bool at_rest = code > 0 && code <= 7;
            for (int k = 0; k < 3 && at_rest; ++k)
                if ((kAxes[code] >> k) & 1) at_rest = p.velo[8 * i + k] == 0.0f;
            p.clamp[i] = at_rest ? code : 0;
        }
    }
    // Particles read from files name their sub-domain; none may name one the deck lacks.
    const SubDomainEntries& e = pdomain_entries;
    for (std::int64_t i = 0; i < st.n_total; ++i) {
        const std::int32_t t = st.a.type[i];
        if (t != 0 && std::find(e.id.begin(), e.id.end(), t) == e.id.end())
            msg_error_entity(kPdomainKeyword, 1, 0, 0, msg::missing_subdomain, 1, t, 0, 0);
    }

    // SPH history blocks one after the other.
    const std::int32_t sph_records = at(ip_pdomain_idata, 40);
    std::int32_t* isph = ptr(ip_pdomain_isph);
    for (std::int32_t r = 2; r <= sph_records; ++r) {
        std::int32_t* w = isph + std::int64_t{kSphRecordWords} * (r - 1);
        const std::int32_t* prev = w - kSphRecordWords;
        if (w[2] <= prev[3]) {
            const std::int32_t shift = prev[3] - w[2] + 1;
            w[2] += shift;
            w[3] += shift;
        }
    }

    st.A = current_unit_factors[0];
    st.L = current_unit_factors[1];
    st.C = current_unit_factors[2];
    st.Eu = st.A * st.L * st.L / (st.C * st.C);
    st.Rm = kGasConstant * st.Eu;
    st.Mair = kAirMolarMass * st.A;

    std::vector<std::int32_t> record_of;
    records_prepare(st, record_of);
    st.a.refresh();
    if (st.echo) {
        echo_title("[ PARTICLE SUB-DOMAINS ]", 0, 30, 0);
        echo_blank();
    }
    if (io::unit_is_open(kSubDomainUnit)) {
        const std::string rule = "#" + std::string(102, '-') + "|--------|";
        io::unit_write(kSubDomainUnit, rule);
        io::unit_write(kSubDomainUnit,
                       "#" + std::string(48, ' ') + "title" + std::string(49, ' ') + "|   id   |");
        io::unit_write(kSubDomainUnit, rule);
    }
    if (st.loaded) loaded_records_echo(st);

    const std::int32_t n = e.size();
    for (std::int32_t k = 1; k <= n; ++k) {
        const auto q = static_cast<std::size_t>(k - 1);
        if (e.count[q] == 0) continue;
        Sub s;
        s.k = k;
        s.kind = e.code[q] / 1000;
        s.material = e.code[q] % 1000;
        s.n = e.count[q];
        s.id = e.id[q];
        s.geometry = e.geometry[q];
        s.instance = e.instance[q];
        s.title_flag = e.title_flag[q];
        s.record = record_of[q];
        s.V = e.volume[q];
        const std::size_t kind_slot = static_cast<std::size_t>(std::clamp(s.kind, 1, 4) - 1);
        s.a0 = static_cast<std::int32_t>(st.counters[kind_slot]);
        st.counters[kind_slot] += s.n;

        const CommandInstance c{kSubdomainKeyword, s.instance, 80};
        bool titled = false;
        const std::string title = c.title(titled);
        s.label = title_label(title, s.id, 80);

        const Geometry& geo = st.geometries[q];
        if (geo.kind != 0) {
            float lo0[3], hi0[3], lo1[3], hi1[3];
            geometry_bounding_box(geo.shape, geo.kind, lo0, hi0, 0);
            geometry_bounding_box(geo.shape, geo.kind, lo1, hi1, 1);
            bool same = true;
            for (int j = 0; j < 3; ++j) {
                s.outer[j] = std::max<double>(lo0[j], st.box[j]);
                s.outer[3 + j] = std::min<double>(hi0[j], st.box[3 + j]);
                same = same && lo0[j] == lo1[j] && hi0[j] == hi1[j];
            }
            for (int j = 0; j < 3; ++j) {
                s.inner[j] = same ? s.outer[j] : lo1[j];
                s.inner[3 + j] = same ? s.outer[3 + j] : hi1[j];
            }
        } else {
            std::copy_n(st.box, 6, s.outer);
            std::copy_n(st.box, 6, s.inner);
        }

        materials(st, s);
        st.a.refresh();
        if (s.record > 0) {
            std::int32_t* w =
                ptr(ip_pdomain_ipart) + kRecordWordsPerSubdomain * std::int64_t{s.record - 1};
            w[0] = s.id;
            w[1] = e.code[q];
            w[2] = s.n;
        }
        s.m0 = s.rho * s.V / double(s.n);
        if (st.echo) echo_s("  Sub-domain type", kind_name(s.kind));
        if (s.kind == subdomain_kind::sph)
            place_sph(st, s);
        else
            fill_discrete(st, s);
        st.a.refresh();
        complete(st, s);
        st.a.refresh();
    }

    // The air slots kept for prescribed states count with the last air record.
    if (const std::int32_t prescribed = cmd::count(kPrescribeStateKeyword); prescribed > 0) {
        std::int32_t last_air = 0;
        for (std::int32_t r = 1; r <= kSubdomainRecordMax; ++r) {
            const std::int32_t code =
                at(ip_pdomain_ipart, kRecordWordsPerSubdomain * std::int64_t{r - 1} + 2);
            if (code >= 1000 && code < 2000) last_air = r;
        }
        if (last_air > 0)
            at(ip_pdomain_ipart, kRecordWordsPerSubdomain * std::int64_t{last_air - 1} + 3) +=
                1000000 * prescribed;
    }

    part_records_finish(st);
    domain_finish(st);
}

void pdomain_setup_reset() {
    pdomain_setup_state = PdomainSetupState{};
}

} // namespace tervane
