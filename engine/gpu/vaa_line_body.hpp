#pragma once
// One shot line of a slice in sample order, and the layer records of one volume of a slice in
// line order: the bodies that the host-device frame run calls on its threads and the CUDA line
// kernels (gpu/cuda/kernel_vaa_frame.cu) call per thread. A source tells what each sample met
// and how the model is read; the outputs are plain arrays, so either side owns them.

#include "core/device_callable.hpp"
#include "vaa/vaa_sample_bodies.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tervane::gpu::vaa_line {

// Layer nodes a line may keep per volume: its share of the slice's node pool.
inline constexpr std::int64_t kNodesPerLineVolume = 10;
inline constexpr std::int32_t kMostVolumes = 1024;

// What one sample left for its line.
struct Sample {
    std::int32_t id = 0, type = 0; // the element found, else the last one tested
    float r = 0.0F;                // its equivalence factor
    double edge = 1.0;             // edge factor
    std::uint8_t cell = 0, masked = 0, found = 0, reached = 0;
    std::int32_t entry = 0; // the found element's place in the element arrays, from 1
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

// The element of a material sample as a layer names it.
struct Ids {
    std::int32_t material = 0, fragment = 0, userMaterial = 0, userPart = 0;
};

struct Shape {
    std::int64_t volumes = 1, words = 1, capacity = 0, steps = 0;
    bool vital = false, spall = false, widest = false;
    std::int32_t curve[4] = {}; // gap length, thickness, angle, first layer; 0 none
    double h = 0.0, cref = 0.0, d[3] = {};
};

// Line t's results: per (volume, line) at k C + t, per line at t, nodes from t 10 V.
struct Out {
    Reach* reach = nullptr;
    float* ratio = nullptr;
    float* probability = nullptr;
    float* point = nullptr; // 3 per entry
    Node* nodes = nullptr;
    std::int32_t* nodeCount = nullptr;
    std::uint32_t* pathCut = nullptr;
};

// The march of the host assessment over what line t's samples met. The source S gives:
// sample(t, s), bits(t, s) (the vital-volume words), point(t, s, x), ids(sample), has_row(m),
// row(m), cosine(sample, t, s, x, d) (|n . d| of the layer's face, -1 none), curve(n, x),
// damaged(sample, k, x, r) and spall(x, row, left_e, left_t, probability, stride).
template <class S> TV_HD void march(const S& src, const Shape& sh, const Out& out, std::int64_t t) {
    const std::int64_t C = sh.capacity, volumes = sh.volumes, words = sh.words;
    for (std::int64_t k = 0; k < volumes; ++k) {
        const std::int64_t i = k * C + t;
        out.reach[i] = Reach{};
        out.ratio[i] = 0.0F;
        if (out.probability) out.probability[i] = 0.0F;
        for (int a = 0; a < 3; ++a)
            out.point[3 * i + a] = 0.0F;
    }
    out.nodeCount[t] = 0;
    out.pathCut[t] = 0;
    if (!src.line_hit(t) && !sh.spall) return;

    const double h = sh.h, cref = sh.cref;
    const std::int64_t node_room = kNodesPerLineVolume * volumes;
    Node* line_nodes = out.nodes + t * node_room;
    double T = 0.0, P = 0.0, f_gap = 1.0, f_edge = 1.0, f_obl = 1.0, g1 = 1.0, g2 = 1.0, g3 = 1.0;
    std::int32_t c = 0, layer_m = 0, layer_g = 0, prev_m = 0, left_e = 0, left_t = 0;
    std::int64_t reached_count = 0;
    bool entry_set = false, intact = true;
    double entry[3] = {};
    std::uint32_t reached[kMostVolumes / 32] = {};
    VaaGap gap;
    const auto curve = [&](std::int32_t n, double x) { return src.curve(n, x); };

    const auto hit = [&](std::int64_t k, const double* x) {
        const std::int64_t i = k * C + t;
        out.ratio[i] = static_cast<float>(vaa_body::damage_ratio(cref, T));
        for (int a = 0; a < 3; ++a)
            out.point[3 * i + a] = static_cast<float>(entry_set ? entry[a] : x[a]);
        Reach& r = out.reach[i];
        r.t = T;
        r.p = P;
        if (c > 0) {
            if (!intact || c > out.nodeCount[t])
                r.overflow = true;
            else
                r.layers = c;
        }
        ++reached_count;
    };
    const auto spall_at = [&](const double* x) {
        if (prev_m != 0 && sh.spall && src.has_row(prev_m) && src.row(prev_m)[7] > 0.0F &&
            vaa_body::capacity_remaining(T, cref))
            src.spall(x, src.row(prev_m), left_e, left_t, out.probability + t, C);
    };

    bool reached_target = false;
    for (std::int64_t s = 0; s < sh.steps; ++s) {
        const Sample q = src.sample(t, s);
        if (q.cell == 0) continue;
        const std::uint32_t* w = src.bits(t, s);
        bool marked = false;
        for (std::int64_t j = 0; j < words && sh.vital; ++j)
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
        src.point(t, s, x);
        if (q.masked != 0) {
            c = 0;
            break;
        }
        if (sh.vital) {
            for (std::int64_t k = 0; k < volumes; ++k) {
                const std::uint32_t bit = 1U << (k % 32);
                if ((w[k / 32] & bit) == 0 || (reached[k / 32] & bit) != 0) continue;
                reached[k / 32] |= bit;
                hit(k, x);
            }
            if (!sh.spall && reached_count >= volumes) break;
        }
        if (q.found == 0) {
            if (q.id < 1) {
                spall_at(x);
                left_e = left_t = 0;
                if (!sh.vital && q.reached != 0) {
                    reached_target = true;
                    if (!entry_set) {
                        for (int a = 0; a < 3; ++a)
                            entry[a] = x[a];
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
        const Ids id = src.ids(q);
        const std::int32_t m = id.material, frag = id.fragment;
        if (prev_m != 0 && prev_m != m) spall_at(x);
        left_e = e;
        left_t = et;
        prev_m = m;
        if (sh.widest && src.has_row(m)) f_edge = q.edge;
        if (!entry_set) {
            for (int a = 0; a < 3; ++a)
                entry[a] = x[a];
            entry_set = true;
        }
        const bool after_gap =
            vaa_body::gap_close(gap, sh.curve[0], sh.curve[1], T, cref, g3, g1, g2, f_gap, curve);
        const bool new_layer = after_gap || m != layer_m || frag != layer_g;
        double r = q.r;
        if (new_layer) {
            if (c == 1 && sh.curve[3] != 0) T *= src.curve(sh.curve[3], P);
            double angle = 0.0;
            // Only a layer's first sample reads its face angle.
            f_obl = vaa_body::obliquity_factor(cref, src.has_row(m) ? src.row(m) : nullptr,
                                               src.cosine(q, t, s, x, sh.d), r, angle, curve);
            if (intact) {
                std::int32_t& n = out.nodeCount[t];
                if (n < node_room) {
                    line_nodes[n] = Node{id.userMaterial, id.userPart, T, P, angle};
                    ++n;
                } else {
                    intact = false;
                    out.pathCut[t] = 1;
                }
            }
            ++c;
            layer_m = m;
            layer_g = frag;
            if (sh.curve[2] != 0) g3 = src.curve(sh.curve[2], angle);
        }
        if (src.has_row(m)) r = src.damaged(q, src.row(m)[4], x, r);
        T += f_gap * f_edge * f_obl * h * r;
        P += h;
        gap.state = VaaGap::State::in_armour;
    }
    if (!sh.vital && reached_target) hit(0, entry);
}

// The layer records of one volume in a slice, in line order: offsets are the exclusive prefix
// sum of the counts. A line whose records do not fit in the segment (its slots are taken all
// the same) keeps none: its count becomes 0 and overflow is set. Returns the records kept.
TV_HD inline std::int64_t layer_offsets(std::int32_t* counts, std::int64_t lines,
                                        std::int64_t segment, std::int32_t* offsets,
                                        bool& overflow) {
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

// Volume k's records of a slice of `lines` lines (capacity C, V volumes): the counts from what
// each line left, their offsets, and the records written there from each line's nodes.
struct Records {
    std::int32_t* count = nullptr;                     // per (volume, line)
    std::int32_t* offset = nullptr;                    // per (volume, line)
    std::int32_t *material = nullptr, *part = nullptr; // per volume 10 C
    float *thickness = nullptr, *path = nullptr, *angle = nullptr;
};
TV_HD inline std::int64_t volume_records(std::int64_t k, std::int64_t lines, std::int64_t C,
                                         std::int64_t volumes, const Reach* reach,
                                         const Node* nodes, const Records& rec, bool& cut) {
    const std::int64_t segment = 10 * lines, node_room = kNodesPerLineVolume * volumes;
    std::int32_t* n = rec.count + k * C;
    for (std::int64_t t = 0; t < lines; ++t) {
        const Reach& r = reach[k * C + t];
        cut = cut || r.overflow;
        n[t] = r.layers;
    }
    std::int32_t* offsets = rec.offset + k * C;
    const std::int64_t kept = layer_offsets(n, lines, segment, offsets, cut);
    for (std::int64_t t = 0; t < lines; ++t) {
        const std::int64_t L = n[t];
        if (L == 0) continue;
        const Reach& r = reach[k * C + t];
        const Node* nd = nodes + t * node_room;
        const std::int64_t base = k * 10 * C + offsets[t];
        for (std::int64_t j = 0; j < L; ++j) {
            const double te = j + 1 < L ? nd[j + 1].t : r.t;
            const double pe = j + 1 < L ? nd[j + 1].p : r.p;
            rec.material[base + j] = nd[j].material;
            rec.part[base + j] = nd[j].part;
            rec.thickness[base + j] = static_cast<float>(te - nd[j].t);
            rec.path[base + j] = static_cast<float>(pe - nd[j].p);
            rec.angle[base + j] = static_cast<float>(nd[j].angle);
        }
    }
    return kept;
}

} // namespace tervane::gpu::vaa_line
