#include "gpu/vaa_frame.hpp"

#include "core/smp.hpp"
#include "gpu/vaa_constant_record.hpp"
#include "gpu/vaa_initializer.hpp"
#include "gpu/vaa_module.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

namespace tervane::gpu {

namespace {

constexpr double kRadian = 0.017453292519943295;
// Layer nodes a line may keep per volume: its share of the slice's node pool.
constexpr std::int64_t kNodesPerLineVolume = 10;

// What the per-sample pass leaves for one sample.
struct Sample {
    std::int32_t id = 0, type = 0; // the element found, else the last one tested
    float r = 0.0F;                // its equivalence factor
    double edge = 1.0;             // edge factor
    std::uint8_t cell = 0, masked = 0, found = 0, reached = 0;
};

// One layer start of a line: identifiers, thickness and path at its start, its angle.
struct Node {
    std::int32_t material = 0, part = 0;
    double t = 0.0, p = 0.0, angle = 0.0;
};

// What a line leaves per volume.
struct Reach {
    double t = 0.0, p = 0.0;
    std::int32_t layers = 0;
    bool overflow = false;
};

struct Run {
    const VaaFrameInputs& in;
    VaaSampleModel model;
    vaa::dp_params params{};
    std::int64_t volumes = 1, words = 1, lines = 0, capacity = 0, steps = 0, frames = 0,
                 run_lines = 0;
    std::int32_t curve[4] = {}; // gap length, thickness, angle, first layer; 0 none
    bool vital_mode = false, spall = false, widest = false, curves_threadsafe = true;
    double d[3] = {};

    std::vector<Sample> samples;           // line t of the slice at t steps ...
    std::vector<std::uint32_t> bits;       // vital volumes per sample, words per sample
    std::vector<std::uint8_t> line_hit;    // per line
    std::vector<std::uint8_t> path_cut;    // per line: its node share ran out
    std::vector<Node> nodes;               // per line, volumes kNodesPerLineVolume
    std::vector<std::int32_t> node_count;  // per line
    std::vector<Reach> reach;              // per (volume, line)
    std::vector<float> ratio, probability; // per (volume, line)
    std::vector<float> point;              // per (volume, line), 3 each
    std::vector<std::int32_t> count;       // per (volume, line): records kept in the slice
    std::vector<std::int32_t> offset;      // per (volume, line): first record in the slice
    std::vector<std::int32_t> rec_material, rec_part;
    std::vector<float> rec_thickness, rec_path, rec_angle; // per volume 10 C, line order
    std::vector<std::int64_t> slice_records, cursor;       // per volume
    std::vector<std::uint8_t> overflow;                    // per volume
    std::vector<VaaConeScratch> cones;                     // per range of the line pass

    explicit Run(const VaaFrameInputs& inputs) : in(inputs) {}

    void sample_point(std::int64_t line, std::int64_t s, std::uint32_t row0, double* x) const {
        const std::int64_t y = line / static_cast<std::int64_t>(params.lines);
        const std::int64_t z = line - y * static_cast<std::int64_t>(params.lines);
        vaa::dp_params p = params;
        p.row0 = row0;
        float q[3];
        vaa::samplePoint(p, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(y),
                         static_cast<std::uint32_t>(z), q);
        for (int a = 0; a < 3; ++a)
            x[a] = q[a];
    }

    void find_elements(std::int64_t first, std::int64_t end, std::uint32_t row0);
    void edges(std::int64_t first, std::int64_t end, std::uint32_t row0);
    void line(std::int64_t t, std::uint32_t row0, VaaConeScratch& sc);
    void lay_out(std::int64_t slice_lines, std::int64_t g0);
    double curve_at(std::int32_t n, double x) const { return vaa_curve(n, x); }
};

void Run::find_elements(std::int64_t first, std::int64_t end, std::uint32_t row0) {
    std::int32_t flags[kVaaFrameMostVolumes];
    // A range holds whole lines, each followed from its first sample as the march does: the
    // element found last starts the next sample's search.
    VaaLocateCache cache;
    for (std::int64_t i = first; i < end; ++i) {
        const std::int64_t t = i / steps, s = i - t * steps;
        Sample& out = samples[std::size_t(i)];
        out = Sample{};
        std::uint32_t* w = bits.data() + i * words;
        std::fill_n(w, words, 0U);
        if (s == 0) {
            line_hit[std::size_t(t)] = 0;
            cache = VaaLocateCache{};
        }
        double x[3];
        sample_point(t, s, row0, x);
        const std::int64_t c = model.cell_of(x);
        if (c == 0) continue;
        out.cell = 1;
        VaaLocated at;
        if (vital_mode) {
            at = vaa_vital_locate(model, c, x, d, flags);
            for (std::int64_t k = 0; k < volumes; ++k)
                if (flags[k] != 0) w[k / 32] |= 1U << (k % 32);
        } else {
            at = vaa_locate_cached(model, cache, c, x, d);
        }
        out.id = at.id;
        out.type = at.type;
        out.r = static_cast<float>(at.r);
        out.masked = at.masked;
        out.found = at.found;
        out.reached = at.reached;
        bool any = at.found || at.reached;
        for (std::int64_t j = 0; j < words; ++j)
            any = any || w[j] != 0;
        if (any) line_hit[std::size_t(t)] = 1;
    }
}

void Run::edges(std::int64_t first, std::int64_t end, std::uint32_t row0) {
    for (std::int64_t i = first; i < end; ++i) {
        const std::int64_t t = i / steps, s = i - t * steps;
        Sample& q = samples[std::size_t(i)];
        if (line_hit[std::size_t(t)] == 0 || q.found == 0 || !widest) continue;
        double x[3];
        sample_point(t, s, row0, x);
        const std::int32_t m = element_mat(q.id, q.type);
        if (widest && model.has_row(m))
            q.edge =
                vaa_edge_factor(model, m, model.fragment_of(q.id, q.type), model.cell_of(x), x);
    }
}

// One shot line in sample order: the march of the host assessment over what the samples met.
void Run::line(std::int64_t t, std::uint32_t row0, VaaConeScratch& sc) {
    const std::int64_t C = capacity;
    for (std::int64_t k = 0; k < volumes; ++k) {
        const std::int64_t i = k * C + t;
        reach[std::size_t(i)] = Reach{};
        ratio[std::size_t(i)] = 0.0F;
        probability[std::size_t(i)] = 0.0F;
        std::fill_n(point.data() + 3 * i, 3, 0.0F);
    }
    node_count[std::size_t(t)] = 0;
    path_cut[std::size_t(t)] = 0;
    if (line_hit[std::size_t(t)] == 0 && !spall) return;

    const double h = model.h, cref = model.cref;
    const std::int64_t node_room = kNodesPerLineVolume * volumes;
    Node* line_nodes = nodes.data() + t * node_room;
    double T = 0.0, P = 0.0, f_gap = 1.0, f_edge = 1.0, f_obl = 1.0, g1 = 1.0, g2 = 1.0, g3 = 1.0;
    std::int32_t c = 0, layer_m = 0, layer_g = 0, prev_m = 0, left_e = 0, left_t = 0;
    std::int64_t reached_count = 0;
    bool entry_set = false, intact = true;
    double entry[3] = {};
    std::uint32_t reached[kVaaFrameMostVolumes / 32] = {};
    VaaGap gap;

    const auto hit = [&](std::int64_t k, const double* x) {
        const std::int64_t i = k * C + t;
        ratio[std::size_t(i)] = static_cast<float>(vaa_damage_ratio(cref, T));
        for (int a = 0; a < 3; ++a)
            point[std::size_t(3 * i + a)] = static_cast<float>(entry_set ? entry[a] : x[a]);
        Reach& r = reach[std::size_t(i)];
        r.t = T;
        r.p = P;
        if (c > 0) {
            if (!intact || c > node_count[std::size_t(t)])
                r.overflow = true;
            else
                r.layers = c;
        }
        ++reached_count;
    };
    const auto spall_at = [&](const double* x) {
        if (prev_m != 0 && spall && model.has_row(prev_m) && model.row(prev_m)[7] > 0.0F &&
            capacity_remaining(T, cref))
            vaa_spall_cone(model, sc, x, d, model.row(prev_m), left_e, left_t,
                           probability.data() + t, C);
    };

    bool reached_target = false;
    for (std::int64_t s = 0; s < steps; ++s) {
        const Sample& q = samples[std::size_t(t * steps + s)];
        if (q.cell == 0) continue;
        const std::uint32_t* w = bits.data() + (t * steps + s) * words;
        bool marked = false;
        for (std::int64_t j = 0; j < words && vital_mode; ++j)
            marked = marked || w[j] != 0;
        // A step that meets nothing, where no material run is open, only lengthens the gap.
        if (q.found == 0 && q.reached == 0 && q.masked == 0 && !marked && q.id >= 1) {
            gap.no_armour(h);
            continue;
        }
        if (q.found == 0 && q.reached == 0 && q.masked == 0 && !marked && prev_m == 0 &&
            left_e == 0) {
            gap.no_armour(h);
            continue;
        }
        double x[3];
        sample_point(t, s, row0, x);
        if (q.masked != 0) {
            c = 0;
            break;
        }
        if (vital_mode) {
            for (std::int64_t k = 0; k < volumes; ++k) {
                const std::uint32_t bit = 1U << (k % 32);
                if ((w[k / 32] & bit) == 0 || (reached[k / 32] & bit) != 0) continue;
                reached[k / 32] |= bit;
                hit(k, x);
            }
            if (!spall && reached_count >= volumes) break;
        }
        if (q.found == 0) {
            if (q.id < 1) {
                spall_at(x);
                left_e = left_t = 0;
                if (!vital_mode && q.reached != 0) {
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
        const std::int32_t e = q.id, et = q.type;
        const std::int32_t m = element_mat(e, et), part = element_part(e, et);
        const std::int32_t frag = model.fragment_of(e, et);
        if (prev_m != 0 && prev_m != m) spall_at(x);
        left_e = e;
        left_t = et;
        prev_m = m;
        if (widest && model.has_row(m)) f_edge = q.edge;
        if (!entry_set) {
            std::copy_n(x, 3, entry);
            entry_set = true;
        }
        const bool after_gap = vaa_gap_close(gap, curve[0], curve[1], T, cref, g3, g1, g2, f_gap);
        const bool new_layer = after_gap || m != layer_m || frag != layer_g;
        double r = q.r;
        if (new_layer) {
            if (c == 1 && curve[3] != 0) T *= curve_at(curve[3], P);
            double angle = 0.0;
            // Only a layer's first sample reads its face angle: the search of the element's and
            // its neighbours' faces is left out everywhere else.
            f_obl = vaa_obliquity_factor(model, model.has_row(m) ? model.row(m) : nullptr,
                                         vaa_obliquity_cosine(model, e, et, x, d), r, angle);
            if (intact) {
                std::int32_t& n = node_count[std::size_t(t)];
                if (n < node_room) {
                    line_nodes[n] = Node{mat_i2u(m), part_i2u(part), T, P, angle};
                    ++n;
                } else {
                    intact = false;
                    path_cut[std::size_t(t)] = 1;
                }
            }
            ++c;
            layer_m = m;
            layer_g = frag;
            if (curve[2] != 0) g3 = curve_at(curve[2], angle);
        }
        if (model.has_row(m)) r = vaa_damaged(e, et, model.row(m)[4], x, r);
        T += f_gap * f_edge * f_obl * h * r;
        P += h;
        gap.state = VaaGap::State::in_armour;
    }
    if (!vital_mode && reached_target) hit(0, entry);
}

// Records of the slice per volume in line order: a line's records go after those of the lines
// before it (the exclusive prefix sum of the counts); a volume's segment holds 10 per line.
void Run::lay_out(std::int64_t slice_lines, std::int64_t g0) {
    const std::int64_t C = capacity, segment = 10 * slice_lines, node_room = 10 * volumes;
    bool path_overflow = false;
    for (std::int64_t t = 0; t < slice_lines; ++t)
        path_overflow = path_overflow || path_cut[std::size_t(t)] != 0;
    for (std::int64_t k = 0; k < volumes; ++k) {
        bool cut = false;
        std::int32_t* n = count.data() + k * C;
        for (std::int64_t t = 0; t < slice_lines; ++t) {
            const Reach& r = reach[std::size_t(k * C + t)];
            cut = cut || r.overflow;
            n[t] = r.layers;
        }
        std::int32_t* offsets = offset.data() + k * C;
        slice_records[std::size_t(k)] = vaaLayerOffsets(n, slice_lines, segment, offsets, cut);
        overflow[std::size_t(k)] = cut ? 1 : 0;
        for (std::int64_t t = 0; t < slice_lines; ++t) {
            const std::int64_t L = n[t];
            if (L == 0) continue;
            const Reach& r = reach[std::size_t(k * C + t)];
            const Node* nd = nodes.data() + t * node_room;
            const std::int64_t base = k * 10 * C + offsets[t];
            for (std::int64_t j = 0; j < L; ++j) {
                const double te = j + 1 < L ? nd[j + 1].t : r.t;
                const double pe = j + 1 < L ? nd[j + 1].p : r.p;
                rec_material[std::size_t(base + j)] = nd[j].material;
                rec_part[std::size_t(base + j)] = nd[j].part;
                rec_thickness[std::size_t(base + j)] = static_cast<float>(te - nd[j].t);
                rec_path[std::size_t(base + j)] = static_cast<float>(pe - nd[j].p);
                rec_angle[std::size_t(base + j)] = static_cast<float>(nd[j].angle);
            }
        }
    }

    // Into the run's arrays; the record arrays hold 10 records per line of the run.
    for (std::int64_t k = 0; k < volumes; ++k) {
        const std::int64_t dst = k * run_lines + g0;
        for (std::int64_t t = 0; t < slice_lines; ++t) {
            const std::int64_t i = k * C + t;
            if (in.damage) in.damage[dst + t] = ratio[std::size_t(i)];
            if (spall && in.fragment) in.fragment[dst + t] = probability[std::size_t(i)];
            if (in.impact) std::copy_n(point.data() + 3 * i, 3, in.impact + 3 * (dst + t));
        }
        bool cut = overflow[std::size_t(k)] != 0;
        const std::int64_t kept = vaaKeepWholeLines(count.data() + k * C, slice_lines,
                                                    10 * run_lines - cursor[std::size_t(k)], cut);
        overflow[std::size_t(k)] = cut ? 1 : 0;
        if (in.layerCounts)
            for (std::int64_t t = 0; t < slice_lines; ++t)
                in.layerCounts[dst + t] = count[std::size_t(k * C + t)];
        const std::int64_t from = k * 10 * C, to = k * 10 * run_lines + cursor[std::size_t(k)];
        const auto give = [&](const auto& src, auto* out) {
            if (out) std::copy_n(src.data() + from, kept, out + to);
        };
        give(rec_material, in.layerMaterial);
        give(rec_part, in.layerPart);
        give(rec_thickness, in.layerThickness);
        give(rec_path, in.layerPath);
        give(rec_angle, in.layerAngle);
        slice_records[std::size_t(k)] = kept;
    }
    if (path_overflow)
        std::fputs(" VAA shared layer path exceeds capacity; affected layer snapshots were "
                   "omitted\n",
                   stderr);
    for (std::int64_t k = 0; k < volumes; ++k) {
        if (overflow[std::size_t(k)] != 0)
            std::fprintf(stderr, " Number of layers for VAA volume %zu exceeds segment capacity\n",
                         static_cast<std::size_t>(k + 1));
        cursor[std::size_t(k)] += slice_records[std::size_t(k)];
    }
}

bool refused(const VaaFrameInputs& in) {
    const auto say = [](const char* text) {
        std::fputs(text, stderr);
        std::fputc('\n', stderr);
        return true;
    };
    if (in.vital != in.builtVital || in.partSlots != in.builtPartSlots ||
        (in.masking != 0) != (in.builtMasking != 0) ||
        (in.fragments != 0) != (in.builtFragments != 0))
        return say(" Inconsistent VAA membership dimensions");
    if (in.vital > kVaaFrameMostVolumes) return say(" VAA vital volumes exceed 1024");
    if (in.vital > 0 && (!in.model.membership || !in.volumeTable))
        return say(" Missing VAA vital-volume host buffers");
    if (in.masking != 0 && !in.model.masking_parts) return say(" Missing VAA masking host buffer");
    if (in.fragments != 0 &&
        (in.vital <= 0 || !in.fragment || !in.model.armour_parts || !in.model.sensitivity ||
         !in.faceNormals || !in.faceCentres || !in.faceAreas))
        return say(" Missing VAA fragment host buffers");
    return false;
}

} // namespace

bool vaaFrameRefused(const VaaFrameInputs& in) {
    return refused(in);
}

std::int64_t vaaLayerOffsets(std::int32_t* counts, std::int64_t lines, std::int64_t segment,
                             std::int32_t* offsets, bool& overflow) {
    std::int64_t slot = 0, stored = 0;
    for (std::int64_t t = 0; t < lines; ++t) {
        const std::int64_t n = counts[t];
        offsets[t] = static_cast<std::int32_t>(stored);
        if (n == 0) continue;
        // A refused line's slots stay taken, as the device's counter keeps them.
        const std::int64_t first = slot;
        slot += n;
        if (n > segment || first > segment - n) {
            overflow = true;
            counts[t] = 0;
            continue;
        }
        stored += n;
    }
    return stored;
}

std::int64_t vaaKeepWholeLines(std::int32_t* counts, std::int64_t lines, std::int64_t room,
                               bool& overflow) {
    std::int64_t kept = 0;
    bool full = room <= 0;
    for (std::int64_t t = 0; t < lines; ++t) {
        if (!full && kept + counts[t] > room) full = true;
        if (full) {
            if (counts[t] != 0 || room <= 0) overflow = true;
            counts[t] = 0;
        }
        kept += counts[t];
    }
    return kept;
}

void vaaFrameStatistics(const float* ratios, std::int64_t lines, float area, double* sums) {
    const double a = area;
    float threshold[21] = {};
    for (int j = 1; j <= 20; ++j)
        threshold[j] = static_cast<float>(j) * 0.1F;
    for (std::int64_t g = 0; g < lines; ++g) {
        const float r = ratios[g];
        if (!(r > 0.0F)) continue;
        sums[0] += a;
        for (int j = 1; j <= 20; ++j)
            if (r >= threshold[j]) sums[j] += a;
    }
}

std::int32_t vaaFrameRun(const VaaFrameInputs& in) {
    if (refused(in)) return 1;
    Run run(in);
    VaaGridCounts counts{};
    VaaGridGeometry geometry{};
    std::copy_n(in.counts, counts.w.size(), counts.w.begin());
    std::copy_n(in.geometry, geometry.w.size(), geometry.w.begin());
    run.params = vaa::fillConstantRecord(counts, geometry);
    run.model = in.model;
    run.model.h = run.params.step;
    run.model.cref = run.params.capacity;
    run.model.masking = in.masking != 0 ? run.model.masking : 0;
    run.vital_mode = in.vital > 0;
    run.spall = in.fragments != 0;
    run.model.vital = in.vital;
    run.volumes = std::max<std::int64_t>(in.vital, 1);
    run.words = (run.volumes + 31) / 32;
    run.widest = run.params.edgeSwitch > 0.0F;
    const std::int64_t N = run.params.lines;
    const std::int64_t rows = std::max<std::uint64_t>(in.rowsPerSlice, 1);
    run.capacity = rows * N;
    run.steps = run.params.steps;
    run.frames = counts.w[14];
    run.run_lines = run.frames * N * N;
    for (int k = 0; k < 4; ++k)
        run.curve[k] = counts.w[std::size_t(20 + k)];
    for (int k = 0; k < 4; ++k)
        if (run.curve[k] != 0)
            run.curves_threadsafe = run.curves_threadsafe && vaa_curve_threadsafe(run.curve[k]);
    for (std::size_t m = 1; m * 10 <= run.model.material_words; ++m) {
        const auto n = static_cast<std::int32_t>(std::lround(run.model.row(std::int32_t(m))[5]));
        if (n != 0) run.curves_threadsafe = run.curves_threadsafe && vaa_curve_threadsafe(n);
    }

    const std::int64_t C = run.capacity, V = run.volumes;
    const std::size_t samples = std::size_t(C * run.steps);
    run.samples.resize(samples);
    run.bits.resize(samples * std::size_t(run.words));
    run.line_hit.resize(std::size_t(C));
    run.path_cut.resize(std::size_t(C));
    run.nodes.resize(std::size_t(C * kNodesPerLineVolume * V));
    run.node_count.resize(std::size_t(C));
    run.reach.resize(std::size_t(V * C));
    run.ratio.resize(std::size_t(V * C));
    run.probability.resize(std::size_t(V * C));
    run.point.resize(std::size_t(3 * V * C));
    run.count.resize(std::size_t(V * C));
    run.offset.resize(std::size_t(V * C));
    for (auto* v : {&run.rec_material, &run.rec_part})
        v->resize(std::size_t(10 * V * C));
    for (auto* v : {&run.rec_thickness, &run.rec_path, &run.rec_angle})
        v->resize(std::size_t(10 * V * C));
    run.slice_records.assign(std::size_t(V), 0);
    run.cursor.assign(std::size_t(V), 0);
    run.overflow.assign(std::size_t(V), 0);
    run.cones.resize(std::size_t(run.spall ? smp_range_slots() : 0));
    for (VaaConeScratch& sc : run.cones)
        sc.size(run.model.elements, face_total, in.vital);
    VaaConeScratch serial_cones;
    if (run.spall) serial_cones.size(run.model.elements, face_total, in.vital);

    const float W = run.params.halfWidth;
    const float cellWidth = W / static_cast<float>(N);
    const float area = 4.0F * cellWidth * cellWidth;
    const std::int32_t nV = std::max(counts.w[1], 1);
    std::vector<double> sums(21);

    for (std::int64_t f = 0; f < run.frames; ++f) {
        if (in.terminate && *in.terminate != 0) break;
        const auto started = std::chrono::steady_clock::now();
        const double hr = static_cast<double>(in.frameAngles[2 * f]) * kRadian;
        const double vr = static_cast<double>(in.frameAngles[2 * f + 1]) * kRadian;
        const float dir[3] = {static_cast<float>(std::cos(hr) * std::cos(vr)),
                              static_cast<float>(std::sin(hr) * std::cos(vr)),
                              static_cast<float>(std::sin(vr))};
        const float u[3] = {static_cast<float>(-std::sin(hr)), static_cast<float>(std::cos(hr)),
                            0.0F};
        const float w[3] = {static_cast<float>(-std::cos(hr) * std::sin(vr)),
                            static_cast<float>(-std::sin(hr) * std::sin(vr)),
                            static_cast<float>(std::cos(vr))};
        for (int a = 0; a < 3; ++a) {
            run.params.direction[a] = dir[a];
            run.params.axisU[a] = u[a];
            run.params.axisV[a] = w[a];
            run.d[a] = dir[a];
        }
        for (std::int64_t row0 = 0; row0 < N; row0 += rows) {
            const std::int64_t slice_rows = std::min(rows, N - row0);
            const std::int64_t slice_lines = slice_rows * N;
            if (slice_lines == 0 || slice_lines > C) continue;
            run.params.rows = static_cast<std::uint32_t>(slice_rows);
            const auto r0 = static_cast<std::uint32_t>(row0);
            const std::int64_t slice_samples = slice_lines * run.steps;
            smp_for(slice_samples, run.steps, [&](std::int64_t first, std::int64_t end, int) {
                run.find_elements(first, end, r0);
            });
            bool any = false;
            for (std::int64_t t = 0; t < slice_lines; ++t)
                any = any || run.line_hit[std::size_t(t)] != 0;
            if (!any && !run.spall) continue;
            if (run.widest)
                smp_for(slice_samples, run.steps, [&](std::int64_t first, std::int64_t end, int) {
                    run.edges(first, end, r0);
                });
            if (run.curves_threadsafe) {
                smp_for(slice_lines, [&](std::int64_t first, std::int64_t end, int k) {
                    VaaConeScratch& sc = run.spall ? run.cones[std::size_t(k)] : serial_cones;
                    for (std::int64_t t = first; t < end; ++t)
                        run.line(t, r0, sc);
                });
            } else {
                // Curves given as functions are evaluated on this thread only.
                for (std::int64_t t = 0; t < slice_lines; ++t)
                    run.line(t, r0, serial_cones);
            }
            run.lay_out(slice_lines, f * N * N + row0 * N);
        }
        double centre[3], radius = run.params.radius;
        for (int a = 0; a < 3; ++a)
            centre[a] = run.params.centre[a];
        for (int a = 0; a < 3; ++a) {
            if (in.viewpoints)
                in.viewpoints[3 * f + a] = static_cast<float>(
                    centre[a] + 2.0 * radius * static_cast<double>(run.params.direction[a]));
            if (in.axes) {
                in.axes[6 * f + a] = u[a];
                in.axes[6 * f + 3 + a] = w[a];
            }
        }
        const std::int64_t frame_first = f * N * N;
        if (!run.vital_mode) {
            std::fill(sums.begin(), sums.end(), 0.0);
            if (in.damage) vaaFrameStatistics(in.damage + frame_first, N * N, area, sums.data());
            vaa_write_frame(f + 1, hr, vr, sums.data());
        } else if (in.damage) {
            for (std::int64_t k = 0; k < V; ++k) {
                std::fill(sums.begin(), sums.end(), 0.0);
                vaaFrameStatistics(in.damage + k * run.run_lines + frame_first, N * N, area,
                                   sums.data());
                double* cell =
                    in.volumeTable + k * kVaaVolumeTableWords + 21 * ((f % nV) * 360 + f / nV);
                for (int j = 0; j < 21; ++j)
                    cell[j] += sums[std::size_t(j)];
            }
        }
        const float ms =
            std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started)
                .count();
        std::cout << vaaFrameProgressLine(static_cast<std::int32_t>(f + 1),
                                          static_cast<std::int32_t>(run.frames), ms)
                  << std::flush;
        vaa_run_control_poll();
    }

    std::cout << '\n' << std::flush;
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < V; ++k) {
        if (in.layerCounts) {
            std::int32_t* c = in.layerCounts + k * run.run_lines;
            for (std::int64_t i = 1; i < run.run_lines; ++i)
                c[i] += c[i - 1];
        }
        total += run.cursor[std::size_t(k)];
    }
    in.counts[10] = static_cast<std::int32_t>(run.vital_mode ? total : run.cursor[0]);
    return 0;
}

} // namespace tervane::gpu

namespace tervane::gpu {

std::int32_t VaaModule::run(VaaRunParam record) {
    checkTimer_.start(0);
    if (!prepareRun(record)) {
        checkTimer_.stop(0);
        return 1;
    }
    // The record as the solver entries pack it: field i of the run record at arrays1[i] up to
    // the frame angles, then the vital-volume and fragment buffers, the masking flags and the
    // four values.
    const auto field = [&](int i) { return record.arrays1[i]; };
    const auto* counts = static_cast<std::int32_t*>(field(30));
    const auto* geometry = static_cast<const float*>(field(31));
    VaaFrameInputs in;
    if (counts && geometry) {
        VaaSampleModel& m = in.model;
        m.host = vaa_host_elements();
        m.search_ptr = static_cast<const std::int32_t*>(field(12));
        m.search_list = static_cast<const std::int32_t*>(field(13));
        m.edge_pointers = static_cast<const std::int32_t*>(field(20));
        m.edge_list = static_cast<const std::int32_t*>(field(21));
        m.edge_material = static_cast<const std::int32_t*>(field(22));
        m.element_id = static_cast<const std::int32_t*>(field(24));
        m.element_type = static_cast<const std::int32_t*>(field(25));
        m.element_rha = static_cast<const float*>(field(27));
        m.material_rows = static_cast<const float*>(field(28));
        m.material_words = 10 * std::size_t(std::max(material_total, 0));
        m.fragment_ids = static_cast<const std::int32_t*>(field(29));
        m.fragment_count = std::size_t(std::max(element_id_max, 0));
        m.elements = std::max(counts[9], 0);
        for (int a = 0; a < 3; ++a) {
            m.n[a] = counts[5 + a];
            m.lo[a] = geometry[8 + a];
            m.hi[a] = geometry[11 + a];
            m.cell[a] = (m.hi[a] - m.lo[a]) / m.n[a];
        }
        m.membership = static_cast<const std::int32_t*>(record.arrays2[0]);
        m.armour_parts = static_cast<const std::int32_t*>(record.arrays2[1]);
        m.sensitivity = static_cast<const float*>(record.arrays2[2]);
        m.masking_parts = static_cast<const std::int32_t*>(record.f39);
        m.part_flags = std::size_t(std::max(record.f41, 0));
        m.parts = record.f41 - 1;
        m.masking = record.f42;
    }
    in.counts = static_cast<std::int32_t*>(field(30));
    in.geometry = geometry;
    in.frameAngles = static_cast<const float*>(field(32));
    in.terminate = terminate_;
    in.rowsPerSlice = rowMultiple_;
    in.vital = record.f40;
    in.partSlots = record.f41;
    in.masking = record.f42;
    in.fragments = record.f43;
    in.builtVital = static_cast<std::int32_t>(vitalVolumes_);
    in.builtPartSlots = static_cast<std::int32_t>(partSlots_);
    in.builtMasking = maskingOn_ ? 1 : 0;
    in.builtFragments = spallOn_ ? 1 : 0;
    in.faceNormals = static_cast<const double*>(field(17));
    in.faceCentres = static_cast<const double*>(field(18));
    in.faceAreas = static_cast<const double*>(field(19));
    in.viewpoints = static_cast<float*>(field(0));
    in.axes = static_cast<float*>(field(1));
    in.damage = static_cast<float*>(field(2));
    in.fragment = static_cast<float*>(field(3));
    in.impact = static_cast<float*>(field(4));
    in.layerCounts = static_cast<std::int32_t*>(field(5));
    in.layerMaterial = static_cast<std::int32_t*>(field(6));
    in.layerPart = static_cast<std::int32_t*>(field(7));
    in.layerThickness = static_cast<float*>(field(8));
    in.layerPath = static_cast<float*>(field(9));
    in.layerAngle = static_cast<float*>(field(10));
    in.volumeTable = static_cast<double*>(record.arrays2[3]);
    if (!in.counts || !in.geometry || !in.frameAngles) {
        std::fputs(" Missing VAA runtime parameter buffers\n", stderr);
        checkTimer_.stop(0);
        return 1;
    }
    if (vaaFrameRefused(in)) {
        checkTimer_.stop(0);
        return 1;
    }
    checkTimer_.stop(0);
    runTimer_.start(0);
    // The model and run tables go to the device buffers as for any device; on host devices the
    // frame run reads the solver core's arrays that the record points to.
    uploadRun(record);
    const std::int32_t status = vaaFrameRun(in);
    runTimer_.stop(0);
    return status;
}

} // namespace tervane::gpu
