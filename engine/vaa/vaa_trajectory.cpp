#include "vaa/vaa_trajectory.hpp"

#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/progress.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/face_projection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/point_location.hpp"
#include "model/run_settings.hpp"
#include "model/triangle_distance.hpp"
#include "model/user_exports.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_faces.hpp"
#include "vaa/vaa_grid.hpp"
#include "vaa/vaa_sample_bodies.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <limits>
#include <new>

namespace tervane {

namespace {

constexpr double kDegree = 57.29577951308232;
constexpr double kRadian = 0.017453292519943295;
constexpr std::int32_t kMaxLayers = 1000;
constexpr std::int32_t kEdgeRecount = 10;
constexpr std::int32_t kAllocationFailed = 286;
constexpr float kFloatMax = 3.4028235e38F;
// Lines of a frame marched together before their commit: enough for every range of a split
// loop, few enough that their layer records (32 KB a line) stay small.
constexpr std::int64_t kLineBatch = 256;

void (*run_control_poll)() = nullptr;
VaaDeviceRun device_run = nullptr;
std::vector<std::int32_t> vital_fields;

// The layers a shot line has met, in the order met (layer j at [j - 1]); the open layer ends
// at the line's running sums.
struct LineLayers {
    std::array<std::int32_t, kMaxLayers> mat{}, pid{};
    std::array<double, kMaxLayers> t{}, p{}, ang{};
};

// The first arrival of a line in a vital volume: its damage ratio and the layers as they stood.
// Layers before the last two stay as they were when the line goes on; the last two can still
// change when more than kMaxLayers fold into layer kMaxLayers - 1, so they are kept here.
struct VolumeArrival {
    bool reached = false;
    double d = 0.0;
    std::int32_t c = 0;
    double t = 0.0, p = 0.0, t_prev = 0.0, p_prev = 0.0, ang_last = 0.0;
    std::int32_t mat_last = 0, pid_last = 0;
};

// What a line leaves for its commit. The lines of a frame run on the *SMP threads, each
// writing only its own trajectory's slots; what depends on the lines before it (the frame sums,
// the layer pool and its cumulative pointers, the progress count) is committed on the main
// thread in line order, so the files and arrays are the same for any thread count.
struct LineResult {
    bool reached = false; // protected-volume mode: the line reached the target
    double d = 0.0;
    std::int32_t c = 0;
    double t = 0.0, p = 0.0;
    LineLayers layers;
};

// What a thread needs of its own while it marches lines.
struct LineScratch {
    VaaConeScratch cones;
    std::vector<std::int32_t> vv_flags;
};

// Where a shot line is and what it has met: the march's view of the model and its state.
struct March {
    // Model and set-up.
    VaaWork& w;
    std::int32_t nh = 0, nv = 0, k = 0, frames = 0, vital = 0, spall = 0;
    std::int64_t ntraj = 0, nsteps = 0;
    std::int32_t n[3] = {1, 1, 1};
    std::int32_t curve_distance = 0, curve_armour = 0, curve_angle = 0, curve_first = 0;
    double lo[3] = {}, hi[3] = {}, cell[3] = {};
    double centre[3] = {}, rd = 0.0, rt = 0.0, h = 0.0, cref = 0.0, widest = 0.0;
    VaaSampleModel sm;
    std::vector<std::int32_t> membership;
    std::vector<float> sensitivity;
    // Results.
    std::vector<double>& table;                 // protected volume
    std::vector<std::vector<double>> vv_tables; // per vital volume
    std::vector<std::int64_t> pool_fill;        // per vital volume
    VaaArmourLocator loc;
    // Per range of a split loop, and per line of a batch (arrivals: vital volumes per line).
    std::vector<LineScratch> scratch;
    std::vector<LineResult> results;
    std::vector<VolumeArrival> arrivals;

    March(VaaWork& work, std::vector<double>& t) : w(work), table(t) {}

    const float* row(std::int32_t m) const { return sm.row(m); }
    bool has_row(std::int32_t m) const { return sm.has_row(m); }
    std::int32_t fragment_of(std::int32_t e, std::int32_t t) const { return sm.fragment_of(e, t); }

    double edge_factor(std::int32_t m, std::int32_t g, std::int64_t c, const double* x) const {
        return vaa_edge_factor(sm, m, g, c, x);
    }

    // Layers 1..c into the pool from entry base + 1 on, the open layer ending at (t, p); an
    // arrival gives the last two layers as they stood when it was recorded.
    void store_layers(std::int64_t base, std::int32_t c, double t, double p, const LineLayers& l,
                      const VolumeArrival* a) const {
        double t0 = 0.0, p0 = 0.0;
        for (std::int32_t j = 1; j <= c; ++j) {
            const auto i = std::size_t(j - 1);
            double te = j == c ? t : l.t[i], pe = j == c ? p : l.p[i];
            std::int32_t mat = l.mat[i], pid = l.pid[i];
            double ang = l.ang[i];
            if (a != nullptr && j == c - 1) {
                te = a->t_prev;
                pe = a->p_prev;
            }
            if (a != nullptr && j == c) {
                mat = a->mat_last;
                pid = a->pid_last;
                ang = a->ang_last;
            }
            const std::int64_t q = base + j;
            at(ip_va_layer_mat, q) = mat;
            at(ip_va_layer_pid, q) = pid;
            at(ip_va_layer_thick, q) = static_cast<float>(te - t0);
            at(ip_va_layer_lof, q) = static_cast<float>(pe - p0);
            at(ip_va_layer_ang, q) = static_cast<float>(ang);
            t0 = te;
            p0 = pe;
        }
    }

    // One shot line: trajectory traj through grid point (gu, gv) of the frame with axes d, e1,
    // e2. Writes the line's own slots and leaves the rest in out and arr (vital volumes).
    void trace(std::int64_t traj, const double* d, const double* e1, const double* e2, double gu,
               double gv, LineScratch& ls, LineResult& out, VolumeArrival* arr) const;
    // The line's share of the frame sums, the layer pool and the layer pointers.
    void commit(std::int64_t traj, std::int64_t frame_slot, double area, const LineResult& lr,
                const VolumeArrival* arr);
};

void March::trace(std::int64_t traj, const double* d, const double* e1, const double* e2, double gu,
                  double gv, LineScratch& ls, LineResult& out, VolumeArrival* arr) const {
    const bool vital_mode = vital > 0;
    out.reached = false;
    out.c = 0;
    for (std::int32_t v = 0; v < vital; ++v)
        arr[v] = VolumeArrival{};
    double p0[3], pe[3];
    for (std::int32_t a = 0; a < 3; ++a) {
        p0[a] = centre[a] + rt * (gu * e1[a] + gv * e2[a]) - rd * d[a];
        pe[a] = p0[a] + 2.5 * rd * d[a];
    }
    for (std::int32_t a = 0; a < 3; ++a)
        if ((p0[a] < lo[a] && pe[a] < lo[a]) || (p0[a] > hi[a] && pe[a] > hi[a])) return;

    LineLayers& ly = out.layers;
    // Every line starts with nothing cached, so that it does not depend on the line run before
    // it on the same thread. A line starts outside the domain box, and the armour keeps clear
    // of that box's faces, so what the previous line left cached was dropped at this line's
    // first step in the grid anyway.
    VaaLocateCache cache;
    double t = 0.0, p = 0.0, f_gap = 1.0, f_edge = 1.0, f_obl = 1.0;
    double g1 = 1.0, g2 = 1.0, g3 = 1.0;
    std::int32_t c = 0, layer_m = 0, layer_g = 0, prev_m = 0, left_e = 0, left_t = 0;
    std::int32_t countdown = 0;
    bool entry_set = false, reached_target = false, ended_gap = false;
    double entry[3] = {};
    VaaGap gap;
    const bool spall_sets = spall > 0;
    const auto spall_at = [&](const double* x) {
        if (prev_m != 0 && spall_sets && has_row(prev_m) && row(prev_m)[7] > 0.0F &&
            capacity_remaining(t, cref))
            vaa_spall_cone(sm, ls.cones, x, d, row(prev_m), left_e, left_t,
                           ptr(ip_va_fragment) + traj - 1, ntraj);
    };
    // The first arrival in vital volume v: its damage and hit point go to the line's slots,
    // its share of the sums and the pool to the commit.
    const auto vital_hit = [&](std::int32_t v, const double* hit) {
        const std::int64_t s = (v - 1) * ntraj + traj;
        VolumeArrival& a = arr[v - 1];
        a.reached = true;
        a.d = vaa_damage_ratio(cref, t);
        at(ip_va_damage, s) = static_cast<float>(a.d);
        for (std::int32_t q = 0; q < 3; ++q)
            at(ip_va_hit_coord, 3 * (s - 1) + q + 1) = static_cast<float>(hit[q]);
        a.c = c;
        a.t = t;
        a.p = p;
        if (c >= 2) {
            a.t_prev = ly.t[std::size_t(c - 2)];
            a.p_prev = ly.p[std::size_t(c - 2)];
        }
        if (c >= 1) {
            a.mat_last = ly.mat[std::size_t(c - 1)];
            a.pid_last = ly.pid[std::size_t(c - 1)];
            a.ang_last = ly.ang[std::size_t(c - 1)];
        }
    };

    std::int32_t* vv_flags = ls.vv_flags.data();
    for (std::int64_t i = 1; i <= nsteps; ++i) {
        double x[3];
        for (std::int32_t a = 0; a < 3; ++a)
            x[a] = pe[a] - static_cast<double>(i) * h * d[a];
        --countdown;
        const std::int64_t cl = loc.cell_of(x);
        if (cl == 0) continue;
        // An empty cell with nothing cached has nothing to find: answered without a call.
        const VaaLocated at_x =
            vital_mode ? vaa_vital_locate(sm, cl, x, d, vv_flags)
            : cache.e == 0 && loc.model.search_ptr[cl - 1] == loc.model.search_ptr[cl]
                ? VaaLocated{}
                : vaa_locate_cached(loc.model, cache, cl, x, d);
        if (at_x.masked) {
            c = 0;
            reached_target = false;
            break;
        }
        if (vital_mode)
            for (std::int32_t v = 1; v <= vital; ++v) {
                if (vv_flags[v - 1] == 0 || arr[v - 1].reached) continue;
                vital_hit(v, entry_set ? entry : x);
            }
        if (!at_x.found) {
            if (at_x.id < 1) {
                spall_at(x);
                left_e = left_t = 0;
                if (!vital_mode && at_x.reached) {
                    reached_target = true;
                    if (!entry_set) {
                        std::copy_n(x, 3, entry);
                        entry_set = true;
                    }
                    break;
                }
                prev_m = 0;
            }
            gap.no_armour(h);
            continue;
        }
        const std::int32_t e = at_x.id, et = at_x.type;
        const std::int32_t m = element_mat(e, et), part = element_part(e, et);
        const std::int32_t frag = fragment_of(e, et);
        if (prev_m != 0 && prev_m != m) spall_at(x);
        left_e = e;
        left_t = et;
        prev_m = m;
        if ((countdown < 1 || frag != layer_g || m != layer_m || ended_gap) && widest > 0.0 &&
            has_row(m)) {
            f_edge = edge_factor(m, frag, cl, x);
            countdown = kEdgeRecount;
        }
        if (!entry_set) {
            std::copy_n(x, 3, entry);
            entry_set = true;
            if (vital_mode)
                for (std::int32_t v = 1; v <= vital; ++v)
                    for (std::int32_t a = 0; a < 3; ++a)
                        at(ip_va_hit_coord, 3 * ((v - 1) * ntraj + traj - 1) + a + 1) =
                            static_cast<float>(x[a]);
        }
        bool new_layer = false;
        ended_gap = false;
        if (vaa_gap_close(gap, curve_distance, curve_armour, t, cref, g3, g1, g2, f_gap)) {
            ended_gap = true;
            new_layer = true;
        } else {
            new_layer = m != layer_m || frag != layer_g;
        }
        double r = at_x.r;
        if (new_layer) {
            if (c == 1 && curve_first != 0) t *= vaa_curve(curve_first, p);
            if (c == kMaxLayers) {
                // Layer 999 absorbs the layers beyond it; the newest is always the last.
                ly.t[kMaxLayers - 2] = t;
                ly.p[kMaxLayers - 2] = p;
            } else {
                if (c > 0) {
                    ly.t[std::size_t(c - 1)] = t;
                    ly.p[std::size_t(c - 1)] = p;
                }
                ++c;
            }
            ly.mat[std::size_t(c - 1)] = mat_i2u(m);
            ly.pid[std::size_t(c - 1)] = part_i2u(part);
            layer_m = m;
            layer_g = frag;
            double angle = 0.0;
            f_obl = vaa_obliquity_factor(sm, has_row(m) ? row(m) : nullptr,
                                         vaa_obliquity_cosine(sm, e, et, x, d), r, angle);
            ly.ang[std::size_t(c - 1)] = angle;
            if (curve_angle != 0) g3 = vaa_curve(curve_angle, angle);
        }
        if (has_row(m)) r = vaa_damaged(e, et, row(m)[4], x, r);
        t += f_gap * f_edge * f_obl * h * r;
        p += h;
        gap.state = VaaGap::State::in_armour;
    }

    if (c > 0) {
        ly.t[std::size_t(c - 1)] = t;
        ly.p[std::size_t(c - 1)] = p;
    }
    if (vital_mode || !reached_target) return;
    out.reached = true;
    out.d = vaa_damage_ratio(cref, t);
    out.c = c;
    out.t = t;
    out.p = p;
    at(ip_va_damage, traj) = static_cast<float>(out.d);
    for (std::int32_t a = 0; a < 3; ++a)
        at(ip_va_hit_coord, 3 * (traj - 1) + a + 1) = static_cast<float>(entry[a]);
}

void March::commit(std::int64_t traj, std::int64_t frame_slot, double area, const LineResult& lr,
                   const VolumeArrival* arr) {
    if (vital > 0) {
        for (std::int32_t v = 1; v <= vital; ++v) {
            const std::int64_t s = (v - 1) * ntraj + traj;
            std::int64_t& fill = pool_fill[std::size_t(v - 1)];
            at(ip_va_layer_ptr, s) = static_cast<std::int32_t>(fill);
            const VolumeArrival& a = arr[v - 1];
            if (!a.reached) continue;
            double* sums = vv_tables[std::size_t(v - 1)].data() + 21 * frame_slot;
            for (std::int32_t q = 0; q <= 20; ++q)
                if (vaa_reaches_level(a.d, q)) sums[q] += area;
            std::int32_t stored = 0;
            if (10 * ntraj >= fill + a.c + 1) {
                stored = a.c;
                store_layers((v - 1) * 10 * ntraj + fill, a.c, a.t, a.p, lr.layers, &a);
            }
            fill += stored;
            at(ip_va_layer_ptr, s) = static_cast<std::int32_t>(fill);
        }
        return;
    }
    const std::int64_t before = traj > 1 ? at(ip_va_layer_ptr, traj - 1) : 0;
    at(ip_va_layer_ptr, traj) = static_cast<std::int32_t>(before);
    if (!lr.reached) return;
    double* sums = table.data() + 21 * frame_slot;
    for (std::int32_t q = 0; q <= 20; ++q)
        if (vaa_reaches_level(lr.d, q)) sums[q] += area;
    if (before + 1 + lr.c <= 10 * ntraj) {
        store_layers(before, lr.c, lr.t, lr.p, lr.layers, nullptr);
        at(ip_va_layer_ptr, traj) += lr.c;
    }
}

template <class T> void allocate(std::vector<T>& v, std::size_t n, T value) {
    try {
        v.assign(n, value);
    } catch (const std::bad_alloc&) {
        msg_error(kVaaKeyword, 1, 0, 0, kAllocationFailed, 1);
        program_exit_(1);
    }
}

std::string fraction_fields(const double* sums, double area) {
    std::string s;
    for (std::int32_t k = 1; k <= 20; ++k)
        s += ffmt::F(area > 0.0 ? sums[k] * (1.0 / area) : 0.0, 6, 3);
    return s;
}

} // namespace

void VaaArmourLocator::load() {
    vaa_sample_model_cells(model);
    model.masking = vaa_masking_count_();
    allocate(masking_parts, std::size_t(part_total) + 1, 0);
    vaa_masking_part_flags(masking_parts);
    model.masking_parts = masking_parts.data();
    model.part_flags = masking_parts.size();
    cache_e = 0;
}

VaaLocated VaaArmourLocator::locate_search(std::int64_t c, const double* x, const double* d) {
    VaaLocateCache cache{
        cache_e, cache_t, cache_m, {cache_s[0], cache_s[1], cache_s[2], cache_s[3]}};
    const VaaLocated out = vaa_locate_cached(model, cache, c, x, d);
    cache_e = cache.e;
    cache_t = cache.t;
    cache_m = cache.m;
    std::copy_n(cache.s, 4, cache_s);
    return out;
}

void vaa_run_control_install(void (*poll)()) {
    run_control_poll = poll;
}

void vaa_write_vital_volume(std::int32_t v, std::int32_t nh, std::int32_t nv, const double* table,
                            std::int64_t stride_h, std::int64_t stride_v) {
    std::ofstream& out = vaa_frame_table();
    const float* angle = ptr(ip_va_angle);
    char title[161] = {};
    std::int32_t coid = 0, type = 0, id = 0;
    float s = 0.0F;
    vaa_vital_volume_get_(v, title, coid, type, id, s, 160);
    std::string name(title, 160);
    name.erase(name.find_last_not_of(' ') + 1);
    out << "#\n#% VITAL VOLUME ID " << ffmt::I(coid, 10) << "  NAME " << name << '\n';
    std::int64_t f = 0;
    for (std::int32_t ih = 1; ih <= nh; ++ih)
        for (std::int32_t iv = 1; iv <= nv; ++iv) {
            ++f;
            const double* sums = table + 21 * (stride_h * (ih - 1) + stride_v * (iv - 1));
            out << ffmt::I(f, 8) << ffmt::F(angle[2 * f - 2], 8, 2)
                << ffmt::F(angle[2 * f - 1], 8, 2) << ffmt::E(sums[0], 10, 3)
                << fraction_fields(sums, sums[0]) << '\n';
        }
}

void vaa_device_run_install(VaaDeviceRun run) {
    device_run = run;
}

void vaa_run_control_poll() {
    if (run_control_poll) run_control_poll();
}

void vaa_write_frame(std::int64_t frame, double psi, double theta, const double* sums) {
    std::ofstream& out = vaa_frame_table();
    out << vaa_frame_line(frame, psi, theta, sums) << '\n';
    out.flush();
}

double vaa_damage_ratio(double cref, double t) {
    return vaa_body::damage_ratio(cref, t);
}

bool vaa_reaches_level(double d, std::int32_t k) {
    return d >= static_cast<double>(k) * 0.1;
}

std::string vaa_frame_line(std::int64_t frame, double psi, double theta, const double* sums) {
    return vaa_frame_line_degrees(frame, psi * kDegree, theta * kDegree, sums, 8);
}

std::string vaa_frame_line_degrees(std::int64_t frame, double psi, double theta, const double* sums,
                                   std::int32_t angle_width) {
    return ffmt::I(frame, 8) + ffmt::F(psi, angle_width, 2) + ffmt::F(theta, angle_width, 2) +
           ffmt::E(sums[0], 10, 3) + fraction_fields(sums, sums[0]);
}

bool fragment_cone_valid(const float& alpha, const float& height, const float& intensity) {
    return std::isfinite(alpha) && std::isfinite(height) && std::isfinite(intensity) &&
           alpha > 0.0F && alpha < 180.0F && height > 0.0F && intensity >= 0.0F;
}

bool cone_contains_point(const float* apex, const float* axis, float height, float angle,
                         const float* point) {
    const float la = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (!(la > 0.0F)) return false;
    const float v[3] = {point[0] - apex[0], point[1] - apex[1], point[2] - apex[2]};
    const float c = (v[0] * axis[0] + v[1] * axis[1] + v[2] * axis[2]) / la;
    const float e = std::max({height, std::fabs(c), 1.0F}) * 3.8146973e-6F;
    if (c < -e || c > height + e) return false;
    const float radial = std::max(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] - c * c, 0.0F);
    const float reach = std::tan(angle * 0.008726647F) * std::max(c, 0.0F) + e;
    return radial <= reach * reach;
}

float dot_positive_scaled(float s, const float* n, const float* u) {
    return std::max(0.0F, (n[0] * u[0] + n[1] * u[1] + n[2] * u[2]) * s);
}

float spall_area_density(float p, float dist, float h, float angle) {
    if (p <= 0.0F) return 0.0F;
    const float r = std::sin(angle * 0.008726647F) * std::max(dist, h);
    const float b = 3.1415927F * r * r;
    return std::isfinite(b) && b > 0.0F ? p / b : kFloatMax;
}

std::int32_t segment_step_count(float length, float h) {
    const float b = 10.0F * h;
    if (length <= b || b <= 0.0F) return 0;
    const float steps = std::ceil((length - b) / b);
    return steps < 2.0e9F ? static_cast<std::int32_t>(steps)
                          : std::numeric_limits<std::int32_t>::max();
}

float fragment_probability_combine(float p, float s, float intensity, float load) {
    p = std::clamp(p, 0.0F, 1.0F);
    if (p >= 1.0F || !(s > 0.0F) || !(intensity > 0.0F) || !(load > 0.0F)) return p;
    float c = 1.0F;
    const float d = intensity * s;
    if (std::isfinite(s) && std::isfinite(intensity) && std::isfinite(load) && std::isfinite(d))
        c = d < 1.0F / load ? s * intensity * load : 1.0F;
    return std::clamp(p + (1.0F - p) * c, 0.0F, 1.0F);
}

bool capacity_remaining(double t, double cref) {
    return vaa_body::capacity_remaining(t, cref);
}

namespace {

// The frames on the assessment's device: its module writes the frame lines and the per-line
// arrays; the vital-volume blocks and the record total follow as after the host march.
void device_analysis(March& mv, VaaWork& w, std::int64_t slots) {
    // The module writes hit points only where a line reaches a volume: the rest reads 0.
    std::fill_n(ptr(ip_va_hit_coord), 3 * slots, 0.0F);
    std::vector<double> tables;
    allocate(tables, std::size_t(std::max(mv.vital, 0)) * std::size_t(kVaaDeviceTableWords), 0.0);
    VaaDeviceArrays a;
    a.work = &w;
    a.vital = mv.vital;
    a.parts = part_total;
    a.masking = mv.sm.masking;
    a.spall = mv.spall;
    a.membership = mv.membership.data();
    a.masking_parts = const_cast<std::int32_t*>(mv.sm.masking_parts);
    a.sensitivity = mv.sensitivity.data();
    a.tables = tables.data();
    // A refused record computed nothing: the run must not end as if it had.
    if (device_run(a) != 0) program_exit_(1);
    std::ofstream& out = vaa_frame_table();
    for (std::int32_t v = 1; v <= mv.vital; ++v)
        vaa_write_vital_volume(v, mv.nh, mv.nv,
                               tables.data() + std::int64_t{v - 1} * kVaaDeviceTableWords, 1,
                               kVaaMaxHorizontalFrames);
    out.flush();
    std::int64_t stored = 0;
    if (mv.ntraj > 0)
        for (std::int32_t v = 1; v <= std::max(mv.vital, 1); ++v)
            stored += at(ip_va_layer_ptr, std::int64_t{v} * mv.ntraj);
    vaa_int(11) = static_cast<std::int32_t>(stored);
}

} // namespace

void vaa_trajectory_analysis(VaaWork& w, std::vector<double>& table) {
    timer_start_(kTimerAssessment);
    March mv(w, table);
    mv.nh = vaa_int(1);
    mv.nv = vaa_int(2);
    mv.k = vaa_int(3);
    mv.ntraj = vaa_int(5);
    for (std::int32_t a = 0; a < 3; ++a)
        mv.n[a] = vaa_int(6 + a);
    mv.frames = vaa_int(15);
    mv.curve_distance = vaa_int(21);
    mv.curve_armour = vaa_int(22);
    mv.curve_angle = vaa_int(23);
    mv.curve_first = vaa_int(24);
    double dd = 0.0, td = 0.0;
    for (std::int32_t a = 0; a < 3; ++a) {
        mv.lo[a] = vaa_real(9 + a);
        mv.hi[a] = vaa_real(12 + a);
        mv.cell[a] = (mv.hi[a] - mv.lo[a]) / mv.n[a];
        dd += (mv.hi[a] - mv.lo[a]) * (mv.hi[a] - mv.lo[a]);
        const double tlo = vaa_real(15 + a), thi = vaa_real(18 + a);
        mv.centre[a] = (tlo + thi) / 2.0;
        td += (thi - tlo) * (thi - tlo);
    }
    dd = std::sqrt(dd);
    mv.rd = dd / 2.0;
    mv.rt = std::sqrt(td) / 2.0;
    const double tol = vaa_real(21);
    mv.cref = vaa_real(22);
    mv.widest = vaa_real(27);
    const double span = 1.75 * dd;
    mv.nsteps = tol * mv.cref > 0.0
                    ? static_cast<std::int64_t>(std::floor(span / (0.25 * tol * mv.cref))) + 1
                    : 1;
    mv.h = span / static_cast<double>(mv.nsteps);
    mv.vital = vaa_vital_volume_count_();
    mv.spall = vaa_spall_count_();

    const std::size_t parts = std::size_t(part_total) + 1;
    const std::int64_t slots = mv.ntraj * std::max(mv.vital, 1);
    const std::size_t frame_words = 21 * std::size_t(mv.nh) * std::size_t(mv.nv);
    allocate(table, frame_words, 0.0);
    allocate(mv.pool_fill, std::size_t(std::max(mv.vital, 1)), std::int64_t{0});
    if (mv.vital > 0) {
        allocate(mv.membership, parts * std::size_t(mv.vital), 0);
        vaa_vital_volume_elements_(mv.membership.data());
        allocate(mv.sensitivity, std::size_t(mv.vital), 0.0F);
        char title[160];
        for (std::int32_t v = 1; v <= mv.vital; ++v) {
            std::int32_t coid = 0, type = 0, id = 0;
            vaa_vital_volume_get_(v, title, coid, type, id, mv.sensitivity[std::size_t(v - 1)],
                                  160);
        }
        mv.vv_tables.resize(std::size_t(mv.vital));
        for (auto& t : mv.vv_tables)
            allocate(t, frame_words, 0.0);
    }
    std::fill_n(ptr(ip_va_damage), slots, 0.0F);
    std::fill_n(ptr(ip_va_hit_coord), 3 * slots, std::numeric_limits<float>::quiet_NaN());
    std::fill_n(ptr(ip_va_fragment), std::max<std::int64_t>(mv.vital * mv.ntraj, 1), 0.0F);
    std::fill_n(ptr(ip_va_layer_ptr), slots, 0);
    mv.loc.load();
    mv.sm = mv.loc.model;
    vaa_sample_model_work(mv.sm, w);
    mv.sm.membership = mv.membership.data();
    mv.sm.vital = mv.vital;
    mv.sm.parts = part_total;
    mv.sm.sensitivity = mv.sensitivity.data();
    mv.sm.h = mv.h;
    mv.sm.cref = mv.cref;

    if (device_run != nullptr && gpu_phase_switches[kGpuAssessment] > 0) {
        device_analysis(mv, w, slots);
        timer_stop_(kTimerAssessment);
        return;
    }

    const std::int64_t k2 = std::int64_t{mv.k} * mv.k;
    // The lines go to the *SMP threads only where every curve they read can be evaluated
    // beside others; a curve that keeps a cache in its record is read by one thread.
    bool threaded = smp_threads() > 1;
    for (std::int32_t n : {mv.curve_distance, mv.curve_armour, mv.curve_angle, mv.curve_first})
        if (n != 0) threaded = threaded && vaa_curve_threadsafe(n);
    for (std::size_t m = 1; m * 10 <= mv.sm.material_words; ++m) {
        const auto n = static_cast<std::int32_t>(std::lround(mv.sm.row(std::int32_t(m))[5]));
        if (n != 0) threaded = threaded && vaa_curve_threadsafe(n);
    }
    const std::size_t ranges = threaded ? std::size_t(smp_range_slots()) : 1;
    const std::int64_t batch = std::min<std::int64_t>(k2, threaded ? kLineBatch : 1);
    try {
        mv.scratch.resize(ranges);
        for (LineScratch& ls : mv.scratch) {
            ls.cones.size(mv.spall > 0 ? vaa_int(10) : 0, mv.spall > 0 ? face_total : 0, mv.vital);
            ls.vv_flags.assign(std::size_t(std::max(mv.vital, 1)), 0);
        }
        mv.results.resize(std::size_t(batch));
        mv.arrivals.resize(std::size_t(batch) * std::size_t(std::max(mv.vital, 1)));
    } catch (const std::bad_alloc&) {
        msg_error(kVaaKeyword, 1, 0, 0, kAllocationFailed, 1);
        program_exit_(1);
    }
    const std::size_t per_line = std::size_t(std::max(mv.vital, 1));

    const float share = 1.0F / static_cast<float>(static_cast<double>(mv.frames) * k2);
    std::int64_t counter = 0;
    std::int32_t mark = 1;
    const double area = (2.0 * mv.rt / mv.k) * (2.0 * mv.rt / mv.k);
    std::ofstream& out = vaa_frame_table();
    std::int64_t traj = 0;
    for (std::int32_t f = 1; f <= mv.frames; ++f) {
        if (run_control.terminate == 1) break;
        const std::int32_t ih = (f - 1) / mv.nv + 1, iv = (f - 1) % mv.nv + 1;
        const double psi = at(ip_va_angle, 2 * std::int64_t{f} - 1) * kRadian;
        const double theta = at(ip_va_angle, 2 * std::int64_t{f}) * kRadian;
        const double d[3] = {std::cos(theta) * std::cos(psi), std::cos(theta) * std::sin(psi),
                             std::sin(theta)};
        const double e1[3] = {-std::sin(psi), std::cos(psi), 0.0};
        const double e2[3] = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2],
                              d[0] * e1[1] - d[1] * e1[0]};
        const std::int64_t slot = (ih - 1) + std::int64_t{mv.nh} * (iv - 1);
        // Line n of the frame (from 0) runs through grid row n / K + 1, column n mod K + 1.
        const auto run_line = [&](std::int64_t n, std::int64_t b, LineScratch& ls) {
            const std::int64_t r = n / mv.k + 1, q = n % mv.k + 1;
            const double gu = mv.k == 1 ? 0.0 : 2.0 * double(q - 1) / (mv.k - 1) - 1.0;
            const double gv = mv.k == 1 ? 0.0 : 2.0 * double(r - 1) / (mv.k - 1) - 1.0;
            mv.trace(traj + n + 1, d, e1, e2, gu, gv, ls, mv.results[std::size_t(b)],
                     mv.arrivals.data() + std::size_t(b) * per_line);
        };
        for (std::int64_t first = 0; first < k2; first += batch) {
            const std::int64_t count = std::min(batch, k2 - first);
            if (threaded)
                smp_for(count, [&](std::int64_t b0, std::int64_t b1, std::int32_t range) {
                    for (std::int64_t b = b0; b < b1; ++b)
                        run_line(first + b, b, mv.scratch[std::size_t(range)]);
                });
            else
                for (std::int64_t b = 0; b < count; ++b)
                    run_line(first + b, b, mv.scratch[0]);
            for (std::int64_t b = 0; b < count; ++b) {
                mv.commit(traj + first + b + 1, slot, area, mv.results[std::size_t(b)],
                          mv.arrivals.data() + std::size_t(b) * per_line);
                ++counter;
                const auto percent =
                    static_cast<std::int32_t>(static_cast<float>(counter) * share * 100.0F);
                if (mark < percent) {
                    std::string text = "Trajectory " + ffmt::I(counter, 9);
                    text.erase(11, text.find_first_not_of(' ', 11) - 11);
                    progress_show_(mark, text.substr(0, 60));
                    ++mark;
                }
            }
        }
        traj += k2;
        if (mv.vital == 0) {
            vaa_write_frame(f, psi, theta, table.data() + 21 * slot);
        }
        for (std::int32_t a = 0; a < 3; ++a) {
            at(ip_va_coord, 3 * std::int64_t{f - 1} + a + 1) =
                static_cast<float>(mv.centre[a] + 2.0 * mv.rd * d[a]);
            at(ip_va_dir, 6 * std::int64_t{f - 1} + a + 1) = static_cast<float>(e1[a]);
            at(ip_va_dir, 6 * std::int64_t{f - 1} + a + 4) = static_cast<float>(e2[a]);
        }
        if (run_control_poll) run_control_poll();
    }
    // The lines of frames a terminate request left out cross no layer: their pointers carry
    // the last one on, so that the result database finds the pool in order.
    for (std::int64_t n = traj + 1; n <= mv.ntraj; ++n) {
        if (mv.vital == 0) at(ip_va_layer_ptr, n) = n > 1 ? at(ip_va_layer_ptr, n - 1) : 0;
        for (std::int32_t v = 1; v <= mv.vital; ++v)
            at(ip_va_layer_ptr, (v - 1) * mv.ntraj + n) =
                static_cast<std::int32_t>(mv.pool_fill[std::size_t(v - 1)]);
    }
    for (std::int32_t v = 1; v <= mv.vital; ++v)
        vaa_write_vital_volume(v, mv.nh, mv.nv, mv.vv_tables[std::size_t(v - 1)].data(), 1, mv.nh);
    out.flush();
    std::int64_t stored = 0;
    if (mv.vital > 0)
        for (std::int64_t fill : mv.pool_fill)
            stored += fill;
    else
        stored = mv.ntraj > 0 ? at(ip_va_layer_ptr, mv.ntraj) : 0;
    vaa_int(11) = static_cast<std::int32_t>(stored);
    timer_stop_(kTimerAssessment);
}

void vaa_run() {
    run_settings.no_dump = 1;
    if (room(ip_va_idata) >= 17 && vaa_int(17) == 1) {
        // No device serves the assessment here, and the model built for one is not ours.
        std::cout << "GpuSolver: VAA initialization cannot fall back to CPU execution" << std::endl;
        program_exit_(1);
    }
    VaaWork work;
    vaa_host_setup(work);
    std::vector<double> table;
    vaa_trajectory_analysis(work, table);
    vaa_frame_table().close();
    // The vital-volume count comes from the accessors (the parser's instances while it runs);
    // the fields the database takes come from the same place, so the two cannot disagree.
    const std::int32_t vital = vaa_vital_volume_count_();
    allocate(vital_fields, 3 * std::size_t(std::max(vital, 0)), 0);
    char title[160];
    for (std::int32_t v = 1; v <= vital; ++v) {
        float s = 0.0F;
        std::int32_t* f = vital_fields.data() + 3 * std::size_t(v - 1);
        vaa_vital_volume_get_(v, title, f[0], f[1], f[2], s, 160);
    }
    vaa_count = vital;
    vaa_flag = 1;
}

const std::vector<std::int32_t>& vaa_vital_volume_fields() {
    return vital_fields;
}

} // namespace tervane
