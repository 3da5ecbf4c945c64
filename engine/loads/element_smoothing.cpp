// *LOAD_ELEMENT_SMOOTHING: input, echo and the per-cycle velocity relaxation of the
// higher-order nodes of quadratic and cubic solids.
#include "loads/radial_deformation.hpp"
#include "loads/smoothing.hpp"

#include "core/echo.hpp"
#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "loads/load_commands.hpp"
#include "model/command_instance.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

namespace {

namespace word {
constexpr std::int32_t t_dec = 1, vdiff_min = 2, t_beg = 3, t_end = 4, xi = 5;
}

void (*energy_sink)(double) = nullptr;

// One higher-order node: its target velocity is sum w_s v_s over the sources s; it takes
// a T G and each source gives a w_s T G back (G = target - own velocity).
struct Rule {
    std::int8_t node = 0; // local, from 0
    std::int8_t count = 0;
    std::array<std::int8_t, 8> source{};
    std::array<double, 8> weight{};
    std::array<double, 8> given{}; // a w_s: what source s gives back per unit of T G
    double a = 0.0;
};

constexpr std::int8_t kTetEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {1, 3}, {2, 3}, {0, 3}};
constexpr std::int8_t kHexEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr std::int8_t kHexFaces[6][4] = {{0, 4, 7, 3}, {1, 2, 6, 5}, {0, 1, 5, 4},
                                         {3, 7, 6, 2}, {0, 3, 2, 1}, {4, 5, 6, 7}};
constexpr std::int8_t kTetFaces[4][3] = {{0, 2, 1}, {0, 1, 3}, {2, 3, 1}, {0, 3, 2}};
// Cubic hexahedron: face-node weights on the face's corners, one row per face node.
constexpr float kCubicFace[4][4] = {{0.4444f, 0.2222f, 0.1111f, 0.2222f},
                                    {0.2222f, 0.4444f, 0.2222f, 0.1111f},
                                    {0.1111f, 0.2222f, 0.4444f, 0.2222f},
                                    {0.2222f, 0.1111f, 0.2222f, 0.4444f}};
// Cubic hexahedron: interior-node weights on the eight corners.
constexpr float kCubicInterior[8][8] = {
    {0.2963f, 0.14815f, 0.07407f, 0.14815f, 0.14815f, 0.07407f, 0.03704f, 0.07407f},
    {0.14815f, 0.2963f, 0.14815f, 0.07407f, 0.07407f, 0.14815f, 0.07407f, 0.03704f},
    {0.07407f, 0.14815f, 0.2963f, 0.14815f, 0.03704f, 0.07407f, 0.14815f, 0.07407f},
    {0.14815f, 0.07407f, 0.14815f, 0.2963f, 0.07407f, 0.03704f, 0.07407f, 0.14815f},
    {0.14815f, 0.07407f, 0.03704f, 0.07407f, 0.2963f, 0.14815f, 0.07407f, 0.14815f},
    {0.07407f, 0.14815f, 0.07407f, 0.03704f, 0.14815f, 0.2963f, 0.14815f, 0.07407f},
    {0.03704f, 0.07407f, 0.14815f, 0.07407f, 0.07407f, 0.14815f, 0.2963f, 0.14815f},
    {0.07407f, 0.03704f, 0.07407f, 0.14815f, 0.14815f, 0.07407f, 0.14815f, 0.2963f}};

Rule rule(std::int32_t node, std::initializer_list<std::int8_t> sources,
          std::initializer_list<double> weights, double a) {
    Rule r;
    r.node = static_cast<std::int8_t>(node);
    r.a = a;
    std::copy(sources.begin(), sources.end(), r.source.begin());
    std::copy(weights.begin(), weights.end(), r.weight.begin());
    r.count = static_cast<std::int8_t>(sources.size());
    for (std::size_t j = 0; j < r.weight.size(); ++j)
        r.given[j] = a * r.weight[j];
    return r;
}

std::vector<Rule> family_rules(std::int32_t t) {
    std::vector<Rule> rules;
    switch (t) {
    case 3:
        for (int j = 0; j < 6; ++j)
            rules.push_back(rule(4 + j, {kTetEdges[j][0], kTetEdges[j][1]}, {0.5, 0.5}, 0.5));
        break;
    case 4:
        for (int j = 0; j < 12; ++j)
            rules.push_back(rule(8 + j, {kHexEdges[j][0], kHexEdges[j][1]}, {0.5, 0.5}, 0.125));
        for (int j = 0; j < 6; ++j) {
            const auto* c = kHexFaces[j];
            rules.push_back(
                rule(20 + j, {c[0], c[1], c[2], c[3]}, {0.25, 0.25, 0.25, 0.25}, 0.125));
        }
        rules.push_back(rule(26, {0, 1, 2, 3, 4, 5, 6, 7},
                             {0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125, 0.125}, 0.125));
        break;
    case 5:
        for (int j = 0; j < 6; ++j) {
            const auto* c = kTetEdges[j];
            rules.push_back(rule(4 + 2 * j, {c[0], c[1]}, {2.0 / 3.0, 1.0 / 3.0}, 0.5));
            rules.push_back(rule(5 + 2 * j, {c[1], c[0]}, {2.0 / 3.0, 1.0 / 3.0}, 0.5));
        }
        for (int j = 0; j < 4; ++j) {
            const auto* c = kTetFaces[j];
            rules.push_back(
                rule(16 + j, {c[0], c[1], c[2]}, {1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0}, 0.5));
        }
        break;
    case 6:
        for (int j = 0; j < 12; ++j) {
            const auto* c = kHexEdges[j];
            rules.push_back(rule(8 + 2 * j, {c[0], c[1]}, {2.0 / 3.0, 1.0 / 3.0}, 0.125));
            rules.push_back(rule(9 + 2 * j, {c[1], c[0]}, {2.0 / 3.0, 1.0 / 3.0}, 0.125));
        }
        for (int j = 0; j < 6; ++j) {
            const auto* c = kHexFaces[j];
            for (int k = 0; k < 4; ++k) {
                const auto* w = kCubicFace[k];
                rules.push_back(rule(32 + 4 * j + k, {c[0], c[1], c[2], c[3]},
                                     {w[0], w[1], w[2], w[3]}, 0.125));
            }
        }
        for (int k = 0; k < 8; ++k) {
            Rule r = rule(56 + k, {0, 1, 2, 3, 4, 5, 6, 7}, {}, 0.125);
            for (int s = 0; s < 8; ++s)
                r.weight[static_cast<std::size_t>(s)] = kCubicInterior[k][s];
            for (int s = 0; s < 8; ++s)
                r.given[static_cast<std::size_t>(s)] = r.a * r.weight[static_cast<std::size_t>(s)];
            rules.push_back(r);
        }
        break;
    default:
        break;
    }
    return rules;
}

const std::vector<Rule>& rules_of(std::int32_t t) {
    static const std::array<std::vector<Rule>, 10> table = [] {
        std::array<std::vector<Rule>, 10> r;
        for (std::int32_t k = 1; k <= 9; ++k)
            r[static_cast<std::size_t>(k)] = family_rules(k);
        return r;
    }();
    return table[static_cast<std::size_t>(t)];
}

// Consecutive rules of one family with the same source count.
struct Run {
    std::int32_t first = 0, count = 0, sources = 0;
};

const std::vector<Run>& runs_of(std::int32_t t) {
    static const std::array<std::vector<Run>, 10> table = [] {
        std::array<std::vector<Run>, 10> r;
        for (std::int32_t k = 1; k <= 9; ++k) {
            const std::vector<Rule>& rules = rules_of(k);
            for (std::size_t j = 0; j < rules.size(); ++j) {
                std::vector<Run>& runs = r[static_cast<std::size_t>(k)];
                if (runs.empty() || runs.back().sources != rules[j].count)
                    runs.push_back(Run{static_cast<std::int32_t>(j), 0, rules[j].count});
                ++runs.back().count;
            }
        }
        return r;
    }();
    return table[static_cast<std::size_t>(t)];
}

[[gnu::always_inline]] inline void store_pair(double* a, Lanes<2> x) {
    std::memcpy(a, &x, sizeof x);
}

// One rule on one element, its source count fixed so the loops over the sources unroll; x
// and y side by side in two lanes, z alone.
template <std::int32_t C>
[[gnu::always_inline]] inline void smooth_node(const Rule& rl, const std::int32_t* nodes,
                                               double big_t, const double* v, double* p) {
    const std::int64_t h = nodes[rl.node] - 1;
    if (h < 0) return;
    Lanes<2> g = -load_lanes<2>(v + 3 * h);
    double gz = -v[3 * h + 2];
    std::int64_t src[C];
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < C; ++j) {
        src[j] = 3 * std::int64_t{nodes[rl.source[static_cast<std::size_t>(j)]] - 1};
        const double w = rl.weight[static_cast<std::size_t>(j)];
        g += w * load_lanes<2>(v + src[j]);
        gz += w * v[src[j] + 2];
    }
    const double at_h = rl.a * big_t;
    store_pair(p + 3 * h, load_lanes<2>(p + 3 * h) + at_h * g);
    p[3 * h + 2] += at_h * gz;
#pragma GCC unroll 8
    for (std::int32_t j = 0; j < C; ++j) {
        const double b = rl.given[static_cast<std::size_t>(j)] * big_t;
        store_pair(p + src[j], load_lanes<2>(p + src[j]) - b * g);
        p[src[j] + 2] -= b * gz;
    }
}

double* rdata(std::int32_t k) {
    return ptr(ip_elsmooth_rdata) + std::int64_t{kSmoothingWords} * (k - 1) - 1;
}

} // namespace

void element_smoothing_energy_sink_set(void (*sink)(double)) {
    energy_sink = sink;
}

void element_smoothing_input(std::int32_t pass, std::int32_t& entries) {
    const std::int32_t s = cmd::count(kElementSmoothingKeyword);
    at(ip_elsmooth_ptr, 1) = 1;
    // Pass 2 lays the entries out again from the first, at the places pass 1 counted.
    if (pass == 2) entries = 0;
    std::vector<std::int32_t> marks;
    for (std::int32_t k = 1; k <= s; ++k) {
        const CommandInstance c{kElementSmoothingKeyword, k, 160};
        bool titled = false;
        const std::string title = c.title(titled);
        std::int32_t type = c.integer(3), id = c.integer(4);
        if (type == entity_all) type = entity_part_set, id = kAllPartsWithMaterial;
        std::int32_t n = 0;
        for (const std::int32_t t : {3, 4, 5, 6, 8, 9}) {
            const std::int32_t count = element_count(t);
            if (count <= 0) continue;
            marks.assign(static_cast<std::size_t>(count), 0);
            entity_element_flags(type, id, t, marks, kElementSmoothingKeyword);
            for (std::int32_t e = 1; e <= count; ++e) {
                if (marks[static_cast<std::size_t>(e - 1)] == 0) continue;
                ++n;
                ++entries;
                if (pass == 2) {
                    at(ip_elsmooth_list, 2 * std::int64_t{entries} - 1) = e;
                    at(ip_elsmooth_list, 2 * std::int64_t{entries}) = t;
                }
            }
        }
        if (pass != 1) continue;
        at(ip_elsmooth_ptr, k + 1) = entries + 1;
        at(ip_elsmooth_idata, std::int64_t{kSmoothingWords} * (k - 1) + 1) = c.integer(1);
        at(ip_elsmooth_idata, std::int64_t{kSmoothingWords} * (k - 1) + 2) = n;
        double* r = rdata(k);
        r[word::t_dec] = c.real(1);
        r[word::xi] = c.real(2) == 0.0 ? 1.0 : c.real(2);
        r[word::t_beg] = c.real(3);
        r[word::t_end] = c.real(4) == 0.0 ? 1.0e20 : c.real(4);
        r[word::vdiff_min] = c.real(5);
        if (k == 1) {
            constexpr std::string_view kTitle = "[ ELEMENT SMOOTHING ]";
            echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
            echo_blank();
        }
        echo_title(load_echo_label("COMMAND ID"), c.integer(1), 30, 1);
        echo_string(load_echo_label("TITLE"), text::trim(title), 30, 160);
        echo_string(load_echo_label("Entity type"), entity_type_name(type), 30, 20);
        echo_title(load_echo_label("Entity ID"), id == kAllPartsWithMaterial ? 0 : c.integer(4), 30,
                   1);
        echo_real(load_echo_label("tdec"), r[word::t_dec], 30);
        echo_real(load_echo_label("xi"), r[word::xi], 30);
        echo_real(load_echo_label("t_beg"), r[word::t_beg], 30);
        echo_real(load_echo_label("t_end"), r[word::t_end], 30);
        echo_title(load_echo_label("Number of elements"), n, 30, 1);
        echo_real(load_echo_label("vdiff_min"), r[word::vdiff_min], 30);
        echo_blank();
    }
    // The increments of the cycle live in the shared per-node scratch, sized here so that the
    // cycle grows no pool.
    if (pass == 2 && room(ip_scratch_2) < 3 * std::int64_t{node_total})
        db_resize(ip_scratch_2, 0, 3 * std::int64_t{node_total} - room(ip_scratch_2));
}

void element_smoothing_apply() {
    const std::int64_t s = room(ip_elsmooth_ptr) - 1;
    const std::int64_t n = node_total;
    if (s < 1 || room(ip_scratch_2) < 3 * n) return;
    const double t = time_data[kCurrentTime], dt = time_data[kTimeStep];
    double* p = ptr(ip_scratch_2);
    std::fill_n(p, 3 * n, 0.0);
    double* v = ptr(ip_node_velo);
    const std::int32_t* list = ptr(ip_elsmooth_list);
    const std::int32_t* first = ptr(ip_elsmooth_ptr);
    // The arrays of each smoothed family, looked up once.
    struct Family {
        const std::vector<Rule>* rules = nullptr;
        const std::vector<Run>* runs = nullptr;
        const std::int32_t* node = nullptr;
        const std::int32_t* fail = nullptr;
        const double* mass = nullptr;
        const float* step = nullptr;
        std::int32_t width = 0;
    } families[10];
    for (const std::int32_t ft : {3, 4, 5, 6}) {
        if (element_count(ft) <= 0) continue;
        const SolidFamilyArrays& fa = solid_family(ft);
        families[ft] = {&rules_of(ft), &runs_of(ft), ptr(fa.node),          ptr(fa.fail),
                        ptr(fa.mass),  ptr(fa.dt),   element_node_count(ft)};
    }
    bool any = false;
    for (std::int32_t k = 1; k <= s; ++k) {
        const double* r = rdata(k);
        if (!(r[word::t_beg] < t && t < r[word::t_end])) continue;
        const double scale = 0.05 * r[word::xi], t_dec = r[word::t_dec];
        // Neighbouring elements mostly share tau (t_dec above their steps, or equal steps):
        // the last factor is kept, not formed again.
        double last_tau = std::numeric_limits<double>::quiet_NaN(), last_d = scale;
        for (std::int32_t q = first[k - 1]; q < first[k]; ++q) {
            const std::int32_t e = list[2 * (q - 1)] - 1;
            const Family& fam = families[std::clamp(list[2 * (q - 1) + 1], 0, 9)];
            if (fam.rules == nullptr || fam.fail[e] != 0) continue;
            const double tau = std::max(t_dec, double{fam.step[e]});
            if (!(tau == last_tau)) {
                last_tau = tau;
                last_d = tau > 0.0 ? (1.0 - std::exp(-dt / tau)) * scale : scale;
            }
            const double d = last_d;
            const double big_t = d * fam.mass[e];
            const std::int32_t* nodes = fam.node + std::int64_t{e} * fam.width;
            // The rules in their order, run by run of one source count.
            const Rule* rules = fam.rules->data();
            for (const Run& run : *fam.runs) {
                const Rule* r0 = rules + run.first;
                const Rule* r1 = r0 + run.count;
                switch (run.sources) {
                case 2:
                    for (const Rule* rl = r0; rl != r1; ++rl)
                        smooth_node<2>(*rl, nodes, big_t, v, p);
                    break;
                case 3:
                    for (const Rule* rl = r0; rl != r1; ++rl)
                        smooth_node<3>(*rl, nodes, big_t, v, p);
                    break;
                case 4:
                    for (const Rule* rl = r0; rl != r1; ++rl)
                        smooth_node<4>(*rl, nodes, big_t, v, p);
                    break;
                default: // eight: the interior nodes
                    for (const Rule* rl = r0; rl != r1; ++rl)
                        smooth_node<8>(*rl, nodes, big_t, v, p);
                    break;
                }
            }
            any = true;
        }
    }
    if (!any) return;
    // Nodes held by a radial deformation keep their velocity, in its window or not.
    if (radial_deformation_present()) {
        const std::int64_t commands = room(ip_radial_def_idata) / kRadialWords;
        for (std::int64_t c = 0; c < commands; ++c)
            for (std::int32_t j = at(ip_radial_def_idata, kRadialWords * c + 1);
                 j <= at(ip_radial_def_idata, kRadialWords * c + 2); ++j)
                std::fill_n(p + 3 * std::int64_t{at(ip_radial_def_list, j) - 1}, 3, 0.0);
    }
    const double* mass = ptr(ip_node_mass);
    double removed = 0.0;
    // Compiled for the run's lane width: the four-lane forms are one vector operation each
    // where the CPU has AVX, with the same bits at any width.
    lanes_run([&]<int>() {
        for (std::int64_t j = 0; j < n; ++j) {
            const double m = mass[j];
            double* vj = v + 3 * j;
            const double* pj = p + 3 * j;
            // No increment or no mass: nothing changes (and nothing to divide by).
            if ((pj[0] == 0.0 && pj[1] == 0.0 && pj[2] == 0.0) || !(m > 0.0)) continue;
            const Lanes<4> old{vj[0], vj[1], vj[2], 0.0};
            const Lanes<4> now = old + Lanes<4>{pj[0], pj[1], pj[2], 0.0} / m; // one division
            const Lanes<4> old2 = old * old, now2 = now * now;
            const double before = old2[0] + old2[1] + old2[2];
            const double after = now2[0] + now2[1] + now2[2];
            store_pair(vj, Lanes<2>{now[0], now[1]});
            vj[2] = now[2];
            removed += 0.5 * m * (before - after);
        }
    });
    if (energy_sink) energy_sink(removed);
}

} // namespace tervane
