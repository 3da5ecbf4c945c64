// The face loads of one cycle: each record's traction integrated over the current face with a
// fixed rule and shared among all nodes of the face by its shape functions, the pressure
// output records and the load_pressure.out lines.
#include "loads/air_blast.hpp"
#include "loads/face_loads.hpp"
#include "loads/face_loads_internal.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/vector_tensor.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_eval.hpp"
#include "model/command_titles.hpp"
#include "model/curves.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <type_traits>

namespace tervane {

using namespace fl;

namespace {

// Triangles: six points in area coordinates.
constexpr double kTriPoints[6][3] = {
    {0.108104, 0.445948, 0.445948}, {0.445948, 0.108104, 0.445948}, {0.445948, 0.445948, 0.108104},
    {0.816848, 0.091576, 0.091576}, {0.091576, 0.816848, 0.091576}, {0.091576, 0.091576, 0.816848}};
constexpr double kTriWeights[6] = {0.2233815, 0.2233815, 0.2233815,
                                   0.1099517, 0.1099517, 0.1099517};

// Quadrilaterals: 4 x 4 points, r fastest. The coordinates and weights are single-precision
// constants widened to double, which the results of earlier runs were made with.
constexpr double kOuter = -0.86110001802444458, kInner = -0.34000000357627869;
constexpr double kQuadCoord[4] = {kOuter, kInner, -kInner, -kOuter};
constexpr double kOuterWeight = 0.1206900030374527;
constexpr double kInnerWeight = 0.42598000168800354;
constexpr double kMixedWeight = 0.22665999829769135;

struct QuadRule {
    double local[16][3];
    double weight[16];
};
constexpr QuadRule quad_rule() {
    QuadRule q{};
    for (int s = 0; s < 4; ++s)
        for (int r = 0; r < 4; ++r) {
            const int i = 4 * s + r;
            q.local[i][0] = kQuadCoord[r];
            q.local[i][1] = kQuadCoord[s];
            q.local[i][2] = 0.0;
            const bool outer_r = r == 0 || r == 3, outer_s = s == 0 || s == 3;
            q.weight[i] = outer_r && outer_s     ? kOuterWeight
                          : !outer_r && !outer_s ? kInnerWeight
                                                 : kMixedWeight;
        }
    return q;
}
constexpr QuadRule kQuad = quad_rule();

// The node pairs of the linear faces, from 0: (1, 2), (1, 3), (2, 3).
constexpr int kPairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};

KindTable kind_table_make(std::int32_t kind) {
    KindTable k{};
    const FaceLoadRule rule = face_load_rule(kind);
    const bool triangle = kind == 1 || kind == 3 || kind == 5;
    const int stride = triangle ? 10 : kFaceNodesMax;
    k.points = rule.points;
    k.nodes = kFaceKindNodes[kind];
    k.weight = rule.weight;
    for (int i = 0; i < rule.points; ++i) {
        double local[3] = {rule.local[i][0], rule.local[i][1], rule.local[i][2]};
        double shape[kFaceNodesMax] = {}, dshape[2 * kFaceNodesMax] = {};
        if (triangle)
            tri_face_shape(shape, dshape, local, kind);
        else
            quad_face_shape(shape, dshape, local, kind);
        for (int j = 0; j < k.nodes; ++j) {
            k.n[i][j] = shape[j];
            k.dr[i][j] = dshape[j];
            k.ds[i][j] = dshape[stride + j];
            k.wn[i][j] = rule.weight[i] * shape[j];
        }
    }
    if (k.nodes <= 4)
        for (int m = 0; m < k.nodes; ++m)
            for (int p = 0; p < 3; ++p) {
                const int j = kPairs[p][0], l = kPairs[p][1];
                double c = 0.0;
                for (int i = 0; l < k.nodes && i < k.points; ++i)
                    c += k.wn[i][m] * (k.dr[i][j] * k.ds[i][l] - k.dr[i][l] * k.ds[i][j]);
                k.pair[m][p] = c;
            }
    return k;
}

// The same sums for a face of at most 4 nodes: its area vector is linear over the face, so
// the point sums reduce to three cross products of the corners taken from the first.
void linear_area_sums(int nodes, const KindTable& tab, const double (*xs)[3], double (*sums)[3]) {
    double y[4][3] = {};
    for (int j = 1; j < nodes; ++j)
        for (int k = 0; k < 3; ++k)
            y[j][k] = xs[j][k] - xs[0][k];
    double cross[3][3];
    for (int p = 0; p < 3; ++p)
        vec_cross(y[kPairs[p][0]], y[kPairs[p][1]], cross[p]);
    for (int m = 0; m < nodes; ++m)
        for (int k = 0; k < 3; ++k)
            sums[m][k] += tab.pair[m][0] * cross[0][k] + tab.pair[m][1] * cross[1][k] +
                          tab.pair[m][2] * cross[2][k];
}

// Sums over the points of w N_j a (a = g1 x g2, the point's area vector up to the kind's
// factor) for the NN nodes of a face: the force of a pressure of one value is C times them.
template <int NN>
void area_vector_sums(const KindTable& tab, const double (*xs)[3], double (*sums)[3]) {
    // Component-major copies padded to an even count (the table's values beyond the face's
    // nodes are 0), summed over the nodes in two interleaved lanes.
    constexpr int NP = (NN + 1) / 2 * 2;
    double x[3][NP] = {}, s[3][NP] = {};
    for (int j = 0; j < NN; ++j)
        for (int k = 0; k < 3; ++k)
            x[k][j] = xs[j][k];
    for (int i = 0; i < tab.points; ++i) {
        const double* dr = tab.dr[i];
        const double* ds = tab.ds[i];
        double g1[3], g2[3];
        for (int k = 0; k < 3; ++k) {
            double a0 = 0.0, a1 = 0.0, b0 = 0.0, b1 = 0.0;
            for (int j = 0; j < NP; j += 2) {
                a0 += dr[j] * x[k][j];
                a1 += dr[j + 1] * x[k][j + 1];
                b0 += ds[j] * x[k][j];
                b1 += ds[j + 1] * x[k][j + 1];
            }
            g1[k] = a0 + a1;
            g2[k] = b0 + b1;
        }
        double a[3];
        vec_cross(g1, g2, a);
        const double* wn = tab.wn[i];
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < NP; ++j)
                s[k][j] += wn[j] * a[k];
    }
    for (int j = 0; j < NN; ++j)
        for (int k = 0; k < 3; ++k)
            sums[j][k] += s[k][j];
}

void area_vector_sums(int nodes, const KindTable& tab, const double (*xs)[3], double (*sums)[3]) {
    switch (nodes) {
    case 3:
        return area_vector_sums<3>(tab, xs, sums);
    case 4:
        return area_vector_sums<4>(tab, xs, sums);
    case 6:
        return area_vector_sums<6>(tab, xs, sums);
    case 9:
        return area_vector_sums<9>(tab, xs, sums);
    case 10:
        return area_vector_sums<10>(tab, xs, sums);
    default:
        return area_vector_sums<16>(tab, xs, sums);
    }
}

constexpr double kTiny = 1.0e-20;
constexpr int kFaceValueCurrent = 10; // columns of ip_face_val, from 1
constexpr int kFaceValuePeak = 6;
constexpr int kFaceValueImpulse = 5;

// Value of a function that depends on its abscissa alone, kept while the next face of the
// same load asks for the same function at the same abscissa.
struct CachedValue {
    std::int32_t function = 0;
    double x = 0.0;
    double value = 0.0;
    double get(std::int32_t n, double at) {
        if (n != function || at != x) {
            function = n;
            x = at;
            value = curve_value(n, at);
        }
        return value;
    }
};

void output_lines(double t) {
    if (echo_enabled == 0 || !io::unit_is_open(kLoadPressureUnit) || !text_cycle_due()) return;
    std::string line;
    for (std::int32_t h = 1; h <= state.pressure_commands; ++h) {
        const std::int64_t base = std::int64_t{kLoadOutputWords} * (state.force_commands + h - 1);
        const double* o = ptr(ip_load_routput) + base;
        line.clear();
        line += ffmt::E(t, 13, 6);
        line += ffmt::I(at(ip_load_ioutput, base + 1), 10);
        line += ffmt::E(std::sqrt(vec_dot(o, o)), 13, 5);
        for (int k : {0, 1, 2, 3, 4, 8})
            line += ffmt::E(o[k], 13, 5);
        result_line_write(kLoadPressureUnit, line);
    }
}

// The overpressure of air-blast record r (words ir, rr) at the current time. Its blast is
// computed at the record's first cycle and kept while the record's words stay; out of line, so
// that the face loop stays small.
[[gnu::noinline]] double blast_record_pressure(std::int32_t r, const std::int32_t* ir, double* rr) {
    if (blasts.size() <= static_cast<std::size_t>(r))
        blasts.resize(static_cast<std::size_t>(face_load_count));
    BlastOfRecord& k = blasts[static_cast<std::size_t>(r)];
    if (k.charge != rr[7] || k.distance != rr[1] || k.angle != rr[2] || k.ground != ir[2])
        k = {rr[7], rr[1], rr[2], ir[2], air_blast_shock(rr[7], rr[1], rr[2], ir[2])};
    return air_blast_pressure(k.shock, rr[8], rr[9]);
}

} // namespace

const KindTable& fl::kind_table(std::int32_t kind) {
    static const KindTable tables[6] = {kind_table_make(1), kind_table_make(2), kind_table_make(3),
                                        kind_table_make(4), kind_table_make(5), kind_table_make(6)};
    return tables[kind - 1];
}

FaceLoadRule face_load_rule(std::int32_t kind) {
    if (kind == 1 || kind == 3 || kind == 5) return {6, kTriPoints, kTriWeights};
    return {16, kQuad.local, kQuad.weight};
}

void face_load_apply() {
    const std::int32_t records = face_load_count;
    if (records <= 0) return;
    const PoolGuard guard("the face loads");
    const auto& td = time_data;
    const double t = td[kCurrentTime], dt = td[kTimeStep];
    const std::int32_t nf = face_total;
    const std::int64_t nodes = node_total;

    double* out = ptr(ip_load_routput);
    const std::int64_t first_record = std::int64_t{kLoadOutputWords} * state.force_commands;
    for (std::int32_t h = 0; h < state.pressure_commands; ++h) {
        double* o = out + first_record + std::int64_t{kLoadOutputWords} * h;
        for (int k : {0, 1, 2, 3, 5, 6, 7})
            o[k] = 0.0;
    }

    const std::int32_t* iface = ptr(ip_load_iface);
    double* rface = ptr(ip_load_rface);
    const std::int32_t* face1 = ptr(ip_face_1);
    const std::int32_t* face4 = ptr(ip_face_4);
    const std::int32_t* face5 = ptr(ip_face_5);
    const std::int32_t* face_ext = ptr(ip_face_ext);
    const double* area = ptr(ip_face_area);
    const double* norm = ptr(ip_face_norm);
    const double* centre = ptr(ip_face_center);
    const double* x = ptr(ip_node_coord);
    const double* x0 = ptr(ip_node_ini_coord);
    const double* v = ptr(ip_node_velo);
    double* ef = ptr(ip_node_eforce);
    const std::int32_t* merge = room(ip_node_merge) >= nodes ? ptr(ip_node_merge) : nullptr;
    const std::int32_t* n2f = room(ip_merge_n2f) >= nodes ? ptr(ip_merge_n2f) : nullptr;
    double* pforce = room(ip_node_pforce) >= 3 * nodes ? ptr(ip_node_pforce) : nullptr;
    const std::int64_t columns = std::int64_t{kFaceValueCount} * nf;
    float* fval = room(ip_face_val) >= columns ? ptr(ip_face_val) : nullptr;
    const float* fini =
        room(ip_face_ini_val) >= 6 * std::int64_t{nf} ? ptr(ip_face_ini_val) : nullptr;
    auto& ctx = eval_context;

    CachedValue main_value, scale_value, velocity_value[3];
    // The field function of the last record that had one, and what it reads of the context.
    EvalSlotView field_view;
    for (std::int32_t r = 0; r < records; ++r) {
        const std::int32_t* ir = iface + std::int64_t{kFaceLoadWords} * r;
        double* rr = rface + std::int64_t{kFaceLoadWords} * r;
        const std::int32_t f = ir[0], c = ir[1], record = ir[7], s = ir[9];
        const std::int64_t fi = f - 1;
        double* o = record != 0 ? out + std::int64_t{kLoadOutputWords} * (record - 1) : nullptr;
        double volume = kTiny, volume0 = kTiny, work = 0.0;
        if (o != nullptr) {
            o[3] += area[fi];
            for (int k = 0; k < 3; ++k)
                o[5 + k] -= area[fi] * centre[3 * fi + k] * norm[3 * fi + k];
            volume = std::max(o[8], kTiny);
            volume0 = std::max(o[9], kTiny);
            work = o[4];
        }
        // An air-blast face (function 0): the charge words, active from 0 to its end time, and
        // one pressure over the whole face.
        const bool blast = c == 0;
        const std::int32_t mode = blast ? 0 : ir[2], merge_switch = blast ? 1 : ir[3];
        const double start = blast ? 0.0 : rr[1], end = blast ? rr[6] : rr[2];
        const double standoff = rr[4];
        const double sigma = s != 0 ? scale_value.get(s, t) : rr[0];
        if (face_ext[fi] == 0 || t < start || t > end) continue;
        double blast_pressure = 0.0;
        if (blast) {
            blast_pressure = sigma * blast_record_pressure(r, ir, rr);
            if (ir[8] == 1 && blast_pressure <= 0.0) blast_pressure = 0.0;
        }
        const double tau = t - start;
        const bool shear = mode == -1;
        double u[3] = {0.0, 0.0, 0.0};
        if (shear)
            for (int k = 0; k < 3; ++k)
                if (ir[4 + k] != 0) u[k] = velocity_value[k].get(ir[4 + k], tau);

        rr[3] = 0.0;
        const std::int32_t* corner = face1 + 6 * fi;
        const std::int32_t kind = corner[4];
        const KindTable& tab = kind_table(kind);
        // The face with its node count known to the compiler, so that its point loops unroll.
        const auto face = [&](auto node_count) {
            constexpr int nn = decltype(node_count)::value;
            double force[kFaceNodesMax][3];
            for (int j = 0; j < nn; ++j)
                force[j][0] = force[j][1] = force[j][2] = 0.0;
            // The face's nodes: corners, then its higher-order nodes. A quadrilateral whose
            // fourth corner repeats its third (or is 0) has the third again in its shape.
            std::int32_t fn[kFaceNodesMax];
            const bool quad_kind = kind == 2 || kind == 4 || kind == 6;
            const int corner_count = quad_kind ? 4 : 3;
            for (int j = 0; j < corner_count; ++j)
                fn[j] = corner[j];
            if (quad_kind && fn[3] == 0) fn[3] = fn[2];
            int listed = corner_count;
            for (std::int32_t j = face4[fi]; j < face4[fi + 1] && listed < nn; ++j)
                fn[listed++] = face5[j - 1];
            if (listed < nn) return; // a face without its higher-order nodes cannot be loaded
            double xs[kFaceNodesMax][3];
            for (int j = 0; j < nn; ++j)
                for (int k = 0; k < 3; ++k)
                    xs[j][k] = x[3 * std::int64_t{fn[j] - 1} + k];
            const bool triangle = kind == 1 || kind == 3 || kind == 5;
            const int corners = triangle ? 3 : 4;
            const bool field = !blast && curve_kind(c) == kCurveFieldFunction;
            if (field && field_view.slot != c) field_view = function_eval_view(c);
            // The point values a field function reads; a shear load needs the point velocity
            // for its direction as well.
            const bool need_x = field && field_view.reads(kContextPoint, kContextPoint + 2);
            const bool need_x0 = field && field_view.reads(kContextPoint0, kContextPoint0 + 2);
            const bool need_normal = field && field_view.reads(159, 161);
            const bool need_v = field && (shear || field_view.reads(kContextVelocity, 158));
            const bool need_faces =
                field && (field_view.reads(251, 256) || field_view.reads(261, 266));
            // The mean corner velocity stands for the face's velocity where no field function asks
            // for the point's own.
            double vbar[3] = {0.0, 0.0, 0.0};
            if (shear && !field)
                for (int j = 0; j < corners; ++j)
                    for (int k = 0; k < 3; ++k)
                        vbar[k] += v[3 * std::int64_t{fn[j] - 1} + k] / corners;
            // The normal of a flipped face points away from its free side.
            const double outward = face_ext[fi] == -1 ? -1.0 : 1.0;
            const double* nf_unit = norm + 3 * fi;
            const double area_factor = (triangle ? 0.5 : 1.0) * outward;
            const bool unit_normal = field || shear || mode >= 1;
            // The face values of the first point: current, peak and impulse of the pressure.
            const auto face_values = [&](double cval) {
                if (fval == nullptr) return;
                float& current = fval[(kFaceValueCurrent - 1) * std::int64_t{nf} + fi];
                float& peak = fval[(kFaceValuePeak - 1) * std::int64_t{nf} + fi];
                float& impulse = fval[(kFaceValueImpulse - 1) * std::int64_t{nf} + fi];
                current = static_cast<float>(current - cval);
                peak = std::max(peak, current);
                impulse = static_cast<float>(impulse - dt * cval);
            };
            if (!unit_normal) {
                // One pressure over the whole face: node j takes C times the sum over the points
                // of w N_j a.
                const double cval = blast ? -blast_pressure : -sigma * main_value.get(c, tau);
                if (nn <= 4)
                    linear_area_sums(nn, tab, xs, force);
                else
                    area_vector_sums(nn, tab, xs, force);
                double weights = 0.0;
                for (int i = 0; i < tab.points; ++i)
                    weights += tab.weight[i];
                const double scale = cval * area_factor;
                for (int j = 0; j < nn; ++j)
                    for (int k = 0; k < 3; ++k)
                        force[j][k] *= scale;
                rr[3] = weights * cval;
                face_values(cval);
            }
            // What a field function reads of the face as a whole.
            const auto face_context = [&] {
                if (!need_faces) return;
                for (int k = 1; k <= 6; ++k) {
                    ctx[250 + k] = fini ? fini[(k - 1) * std::int64_t{nf} + fi] : 0.0;
                    ctx[260 + k] = fval ? fval[(k - 1) * std::int64_t{nf} + fi] : 0.0;
                }
            };
            // The initial positions and velocities of the nodes, which a field function reads at
            // every point.
            double x0s[kFaceNodesMax][3], vs[kFaceNodesMax][3];
            for (int j = 0; need_x0 && j < nn; ++j)
                for (int k = 0; k < 3; ++k)
                    x0s[j][k] = x0[3 * std::int64_t{fn[j] - 1} + k];
            for (int j = 0; need_v && j < nn; ++j)
                for (int k = 0; k < 3; ++k)
                    vs[j][k] = v[3 * std::int64_t{fn[j] - 1} + k];
            if (field) {
                // The load's own clock: a field function reads its time as the time since the
                // load's start.
                ctx[kContextTime] = tau;
                ctx[167] = standoff;
                ctx[240] = volume;
                ctx[241] = volume0;
                ctx[243] = work;
                face_context();
            }
            for (int i = 0; unit_normal && i < tab.points; ++i) {
                const double* shape = tab.n[i];
                const double* dr = tab.dr[i];
                const double* ds = tab.ds[i];
                // Sums in scalars, so that they stay in registers over the unrolled node loop.
                double g1x = 0.0, g1y = 0.0, g1z = 0.0, g2x = 0.0, g2y = 0.0, g2z = 0.0;
                #pragma GCC unroll 16
                for (int j = 0; j < nn; ++j) {
                    g1x += dr[j] * xs[j][0];
                    g1y += dr[j] * xs[j][1];
                    g1z += dr[j] * xs[j][2];
                    g2x += ds[j] * xs[j][0];
                    g2y += ds[j] * xs[j][1];
                    g2z += ds[j] * xs[j][2];
                }
                const double g1[3] = {g1x, g1y, g1z}, g2[3] = {g2x, g2y, g2z};
                // a: the area vector of the point (the face's area is the weighted sum of |a|).
                double a[3];
                vec_cross(g1, g2, a);
                a[0] *= area_factor;
                a[1] *= area_factor;
                a[2] *= area_factor;
                double n[3] = {a[0], a[1], a[2]};
                const double jac = std::sqrt(vec_dot(a, a));
                if (jac != 0.0) {
                    const double inv = 1.0 / jac;
                    n[0] *= inv, n[1] *= inv, n[2] *= inv;
                }

                const double* vel = vbar;
                double vp[3];
                // The point's values by the shape functions, each only when it is read.
                const auto interpolate = [&](const double (*at_nodes)[3], double* p) {
                    double px = 0.0, py = 0.0, pz = 0.0;
                    #pragma GCC unroll 16
                    for (int j = 0; j < nn; ++j) {
                        px += shape[j] * at_nodes[j][0];
                        py += shape[j] * at_nodes[j][1];
                        pz += shape[j] * at_nodes[j][2];
                    }
                    p[0] = px, p[1] = py, p[2] = pz;
                };
                if (need_x) interpolate(xs, &ctx[kContextPoint]);
                if (need_normal)
                    for (int k = 0; k < 3; ++k)
                        ctx[159 + k] = n[k];
                if (need_x0) interpolate(x0s, &ctx[kContextPoint0]);
                if (need_v) {
                    interpolate(vs, vp);
                    vel = vp;
                }

                double cval = 0.0, along_t = 0.0, along_n = 0.0;
                double tangent[3] = {0.0, 0.0, 0.0};
                if (shear) {
                    double w[3];
                    for (int k = 0; k < 3; ++k)
                        w[k] = vel[k] - u[k];
                    const double rn = vec_dot(w, n);
                    if (field) {
                        for (int k = 0; k < 3; ++k)
                            ctx[155 + k] = w[k];
                        ctx[158] = rn;
                        ctx[169] = std::sqrt(std::max(vec_dot(w, w) - rn * rn, 0.0));
                    }
                    const double traction =
                        field ? curve_value_fresh(field_view, tau) : main_value.get(c, tau);
                    double e[3], length = 0.0;
                    const double wn = vec_dot(w, nf_unit);
                    for (int k = 0; k < 3; ++k)
                        e[k] = w[k] - wn * nf_unit[k];
                    vec_normalize(e, length);
                    std::copy(e, e + 3, tangent);
                    along_t = -sigma * traction * jac;
                } else {
                    if (need_v) {
                        for (int k = 0; k < 3; ++k)
                            ctx[155 + k] = vel[k];
                        ctx[158] = vec_dot(vel, n);
                    }
                    const double p =
                        field ? curve_value_fresh(field_view, tau) : main_value.get(c, tau);
                    cval = -sigma * p;
                    if (mode < 1) {
                        along_n = jac * cval;
                    } else {
                        // A hole face pushed along another face's normal: its in-plane part acts
                        // along the unit in-plane direction of that normal.
                        const double* b = norm + 3 * std::int64_t{mode - 1};
                        const double sn = vec_dot(b, n);
                        double length = 0.0;
                        for (int k = 0; k < 3; ++k)
                            tangent[k] = b[k] - sn * n[k];
                        vec_normalize(tangent, length);
                        along_t = std::sqrt(std::max(1.0 - sn * sn, 0.0)) * jac * cval;
                        along_n = jac * cval * sn;
                    }
                }
                if (i == 0) {
                    face_values(cval);
                    if (field) face_context(); // the later points see the updated values
                }
                const double tx = along_t * tangent[0] + along_n * n[0];
                const double ty = along_t * tangent[1] + along_n * n[1];
                const double tz = along_t * tangent[2] + along_n * n[2];
                const double* wn = tab.wn[i];
                #pragma GCC unroll 16
                for (int j = 0; j < nn; ++j) {
                    force[j][0] += wn[j] * tx;
                    force[j][1] += wn[j] * ty;
                    force[j][2] += wn[j] * tz;
                }
                rr[3] += tab.weight[i] * cval;
            }

            for (int j = 0; j < nn; ++j) {
                const std::int64_t node = fn[j] - 1;
                if (merge_switch == 1 && merge != nullptr && merge[node] != 0 &&
                    (n2f == nullptr || n2f[node] >= 0))
                    continue;
                const double* fj = force[j];
                for (int k = 0; k < 3; ++k)
                    ef[3 * node + k] += fj[k];
                if (o != nullptr) {
                    for (int k = 0; k < 3; ++k)
                        o[k] += fj[k];
                    o[4] += vec_dot(fj, v + 3 * node) * dt;
                }
                if (impulse_intensity_switch == 2 && pforce != nullptr)
                    pforce[3 * node] += std::sqrt(vec_dot(fj, fj)) * dt;
            }
            if (impulse_intensity_switch == 2) impulse_intensity_switch = 1;
            if (field) ctx[kContextTime] = t;
        };
        switch (tab.nodes) {
        case 3:
            face(std::integral_constant<int, 3>{});
            break;
        case 4:
            face(std::integral_constant<int, 4>{});
            break;
        case 6:
            face(std::integral_constant<int, 6>{});
            break;
        case 9:
            face(std::integral_constant<int, 9>{});
            break;
        case 10:
            face(std::integral_constant<int, 10>{});
            break;
        default:
            face(std::integral_constant<int, 16>{});
            break;
        }
    }

    // Enclosed volume: the three estimates agree for a closed surface. The volume of the first
    // cycle is kept as the initial one whatever the run's start time; records that come with
    // their initial volume keep it.
    const bool first_cycle = t == time_start;
    for (std::int32_t h = 0; h < state.pressure_commands; ++h) {
        double* o = out + first_record + std::int64_t{kLoadOutputWords} * h;
        const double a = std::max({o[5], o[6], o[7]});
        const double b = std::min({o[5], o[6], o[7]});
        const double vol =
            (a - b) / std::max(std::abs(a), 1.0e-10) < 0.01 ? std::abs(a + b) / 2 : 0.0;
        o[8] = vol;
        if (first_cycle && o[9] == 0.0) o[9] = vol;
    }
    output_lines(t);
}

} // namespace tervane
