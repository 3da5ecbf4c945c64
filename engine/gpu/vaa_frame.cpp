/*
 * Sends the shot lines of each view direction through the model and collects damage, impact points
 * and layer records for the whole run. VaaModule::run unpacks the record, checks it and picks the
 * device or the host route; vaaFrameRun is the host route. VaaFrameLoop::run sets each frame's
 * axes and cuts its square of lines into slices for a VaaSliceRunner, here Run, which samples a
 * slice, marches its lines and gives the results back through handOver. Slices must run one at a
 * time, since they reuse the same buffers and handOver appends records at a cursor per volume.
 */
#include "gpu/vaa_frame.hpp"

#include "core/smp.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/vaa_constant_record.hpp"
#include "gpu/vaa_frame_device.hpp"
#include "gpu/vaa_initializer.hpp"
#include "gpu/vaa_line_body.hpp"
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
#include <string>
#include <vector>

namespace tervane::gpu {

namespace {

constexpr double kRadian = 0.017453292519943295;
using vaa_line::kNodesPerLineVolume;
using vaa_line::Node;
using vaa_line::Reach;
using vaa_line::Sample;

// The host's slice runner. Its buffers are sized once in vaaFrameRun for the largest slice and
// then reused; per-volume arrays keep a stride of capacity lines even when a slice holds fewer.
struct Run final : VaaSliceRunner {
    const VaaFrameInputs& in;
    VaaFrameLoop* frame_loop = nullptr;
    std::vector<std::string>* trace = nullptr;
    // Scratch for the line pass when it stays on the calling thread. It is sized only for runs
    // with fragments.
    VaaConeScratch serial_cones;
    VaaSampleModel model;
    vaa::dp_params params{};
    std::int64_t volumes = 1, words = 1, lines = 0, capacity = 0, steps = 0, frames = 0,
                 run_lines = 0;
    std::int32_t curve[4] = {}; // gap length, thickness, angle, first layer; 0 none
    bool vital_mode = false, spall = false, widest = false, curves_threadsafe = true;
    // Shot direction of the current slice as doubles, kept equal to shape.d by slice().
    double d[3] = {};

    std::vector<Sample> samples;           // line t of the slice at t steps ...
    std::vector<std::uint32_t> bits;       // vital volumes per sample, words per sample
    std::vector<std::uint8_t> line_hit;    // per line
    std::vector<std::uint32_t> path_cut;   // per line: its node share ran out
    std::vector<Node> nodes;               // per line, volumes kNodesPerLineVolume
    std::vector<std::int32_t> node_count;  // per line
    std::vector<Reach> reach;              // per (volume, line)
    std::vector<float> ratio, probability; // per (volume, line)
    std::vector<float> point;              // per (volume, line), 3 each
    std::vector<std::int32_t> count;       // per (volume, line): records kept in the slice
    std::vector<std::int32_t> offset;      // per (volume, line): first record in the slice
    std::vector<std::int32_t> rec_material, rec_part;
    std::vector<float> rec_thickness, rec_path, rec_angle; // per volume 10 C, line order
    std::vector<std::int64_t> slice_records;               // per volume
    std::vector<std::uint32_t> overflow;                   // per volume
    std::vector<VaaConeScratch> cones;                     // per range of the line pass
    vaa_line::Shape shape;                                 // what the line body reads
    vaa_line::Out out;                                     // where it writes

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
    void slice(VaaFrameLoop& loop, const vaa::dp_params& p, std::int64_t slice_lines,
               std::int64_t g0) override;
};

void Run::find_elements(std::int64_t first, std::int64_t end, std::uint32_t row0) {
    // The fixed size is why refused() turns down a run with more vital volumes than
    // kVaaFrameMostVolumes.
    std::int32_t flags[kVaaFrameMostVolumes];
    // A range holds whole lines, each followed from its first sample as the march does: the
    // element found last starts the next sample's search.
    VaaLocateCache cache;
    for (std::int64_t i = first; i < end; ++i) {
        const std::int64_t t = i / steps, s = i - t * steps;
        // The buffers still hold the previous slice, so the sample and its membership words are
        // cleared before the early exit for points outside the grid.
        Sample& out = samples[std::size_t(i)];
        out = Sample{};
        std::uint32_t* w = bits.data() + i * words;
        std::fill_n(w, words, 0U);
        // The first sample of a line clears its hit flag and the search cache. This relies on a
        // range starting at a line's first sample; a range starting inside a line would carry on
        // with a stale flag.
        if (s == 0) {
            line_hit[std::size_t(t)] = 0;
            cache = VaaLocateCache{};
        }
        double x[3];
        sample_point(t, s, row0, x);
        const std::int64_t c = model.cell_of(x);
        // Cell 0 stands for a point in no cell; the sample stays blank with its cell flag at 0.
        if (c == 0) continue;
        out.cell = 1;
        VaaLocated at;
        // With vital volumes the search also fills one flag per volume, packed here 32 to a word:
        // volume 37 sets bit 5 of word 1. Only the other branch uses the cache.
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
        // A line counts as hit as soon as one sample found or reached an element or lies in a
        // vital volume. The flag is only raised here, so later blank samples do not undo it.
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
        // Needs the finished results of find_elements: the line's hit flag and the element of the
        // sample. Samples passed over keep the edge value of a fresh Sample.
        if (line_hit[std::size_t(t)] == 0 || q.found == 0 || !widest) continue;
        double x[3];
        sample_point(t, s, row0, x);
        // A material without a row in the table also leaves the edge value as it was.
        const std::int32_t m = element_mat(q.id, q.type);
        if (widest && model.has_row(m))
            q.edge =
                vaa_edge_factor(model, m, model.fragment_of(q.id, q.type), model.cell_of(x), x);
    }
}

// What a line of the host's slice reads: the per-sample pass's results and the host model.
struct HostLine {
    // The view refers to the Run and copies none of its buffers, so it must not outlive the march
    // it is built for.
    const Run& run;
    std::uint32_t row0;
    VaaConeScratch& sc;

    bool line_hit(std::int64_t t) const { return run.line_hit[std::size_t(t)] != 0; }
    // Samples and their bit words are addressed by line first, then step, the same order in which
    // find_elements fills them.
    Sample sample(std::int64_t t, std::int64_t s) const {
        return run.samples[std::size_t(t * run.steps + s)];
    }
    const std::uint32_t* bits(std::int64_t t, std::int64_t s) const {
        return run.bits.data() + (t * run.steps + s) * run.words;
    }
    void point(std::int64_t t, std::int64_t s, double* x) const { run.sample_point(t, s, row0, x); }
    vaa_line::Ids ids(const Sample& q) const {
        const std::int32_t m = element_mat(q.id, q.type), part = element_part(q.id, q.type);
        return {m, run.model.fragment_of(q.id, q.type), mat_i2u(m), part_i2u(part)};
    }
    bool has_row(std::int32_t m) const { return run.model.has_row(m); }
    const float* row(std::int32_t m) const { return run.model.row(m); }
    // The cosine is worked out from the element and the point at the time of the call, so the line
    // and sample numbers go unused.
    double cosine(const Sample& q, std::int64_t, std::int64_t, const double* x,
                  const double* d) const {
        return vaa_obliquity_cosine(run.model, q.id, q.type, x, d);
    }
    double curve(std::int32_t n, double x) const { return vaa_curve(n, x); }
    double damaged(const Sample& q, double k, const double* x, double r) const {
        return vaa_damaged(q.id, q.type, k, x, r);
    }
    // The cone works in the scratch handed in with this view, which is why ranges running side by
    // side each need their own when fragments are on.
    void spall(const double* x, const float* rw, std::int32_t left_e, std::int32_t left_t,
               float* probability, std::int64_t stride) const {
        vaa_spall_cone(run.model, sc, x, run.d, rw, left_e, left_t, probability, stride);
    }
};

void Run::line(std::int64_t t, std::uint32_t row0, VaaConeScratch& sc) {
    vaa_line::march(HostLine{*this, row0, sc}, shape, out, t);
}

// Records of the slice per volume in line order: a line's records go after those of the lines
// before it (the exclusive prefix sum of the counts); a volume's segment holds 10 per line.
void Run::lay_out(std::int64_t slice_lines, std::int64_t g0) {
    VaaFrameLoop& loop = *frame_loop;
    const std::int64_t C = capacity;
    // One line whose share of path nodes ran out is enough to raise the flag for the whole slice;
    // handOver prints a single message for it.
    bool path_overflow = false;
    for (std::int64_t t = 0; t < slice_lines; ++t)
        path_overflow = path_overflow || path_cut[std::size_t(t)] != 0;
    const vaa_line::Records rec{count.data(),         offset.data(),   rec_material.data(),
                                rec_part.data(),      rec_thickness.data(), rec_path.data(),
                                rec_angle.data()};
    // Runs on one thread after every line of the slice is marched, because a line's place depends
    // on the counts of the lines before it.
    for (std::int64_t k = 0; k < volumes; ++k) {
        bool cut = false;
        slice_records[std::size_t(k)] =
            vaa_line::volume_records(k, slice_lines, C, volumes, reach.data(), nodes.data(), rec, cut);
        overflow[std::size_t(k)] = cut ? 1 : 0;
    }

    // The results are bare pointers into this object's buffers. handOver copies what it needs and
    // may zero entries of count, so the next slice is free to overwrite them.
    VaaSliceResults r;
    r.ratio = ratio.data();
    r.probability = probability.data();
    r.point = point.data();
    r.count = count.data();
    r.material = rec_material.data();
    r.part = rec_part.data();
    r.thickness = rec_thickness.data();
    r.path = rec_path.data();
    r.angle = rec_angle.data();
    r.kept = slice_records.data();
    r.overflow = overflow.data();
    r.pathOverflow = path_overflow;
    loop.handOver(r, slice_lines, g0);
}

// The loop argument goes unused because lay_out reaches the same loop through frame_loop. The
// passes below depend on each other in order: samples, edges, lines, then the layout.
void Run::slice(VaaFrameLoop&, const vaa::dp_params& p, std::int64_t slice_lines,
                std::int64_t g0) {
    // The direction must be in place in both forms before a pass starts, since the search and the
    // spall cone read d while the shape carries its own copy for the march.
    params = p;
    for (int a = 0; a < 3; ++a) {
        d[a] = p.direction[a];
        shape.d[a] = p.direction[a];
    }
    const std::uint32_t r0 = p.row0;
    const std::int64_t slice_samples = slice_lines * steps;
    // The second argument keeps the samples of a line together in one range, as the search cache
    // and the clearing of the hit flag require.
    smp_for(slice_samples, steps, [&](std::int64_t first, std::int64_t end, int) {
        find_elements(first, end, r0);
    });
    bool any = false;
    for (std::int64_t t = 0; t < slice_lines; ++t)
        any = any || line_hit[std::size_t(t)] != 0;
    if (trace) trace->push_back("find_element");
    // A slice without a hit ends here unless fragments are on. Nothing is handed over, so the
    // run's arrays keep for these lines what they held before and the record cursors stay put.
    if (!any && !spall) return;
    if (widest)
        smp_for(slice_samples, steps, [&](std::int64_t first, std::int64_t end, int) {
            edges(first, end, r0);
        });
    // The trace names the device's steps in its order: here the edge step runs only with edge
    // widths, and the face angles are taken in the line pass at a layer's first sample.
    if (trace) trace->push_back("find_edges");
    if (trace) trace->push_back("find_angles");
    // One curve that is not thread-safe moves the whole line pass to the calling thread.
    if (curves_threadsafe) {
        smp_for(slice_lines, [&](std::int64_t first, std::int64_t end, int k) {
            // The range number picks the scratch, so no two ranges share one when fragments are
            // on.
            VaaConeScratch& sc = spall ? cones[std::size_t(k)] : serial_cones;
            for (std::int64_t t = first; t < end; ++t)
                line(t, r0, sc);
        });
    } else {
        // Curves given as functions are evaluated on this thread only.
        for (std::int64_t t = 0; t < slice_lines; ++t)
            line(t, r0, serial_cones);
    }
    if (trace) trace->push_back("vaa_compute");
    lay_out(slice_lines, g0);
    if (trace) trace->push_back("hand_over");
}

bool refused(const VaaFrameInputs& in) {
    const auto say = [](const char* text) {
        std::fputs(text, stderr);
        std::fputc('\n', stderr);
        return true;
    };
    // The buffers were laid out for the built sizes, so a run must agree with them. Masking and
    // fragments are compared as on or off only, as any nonzero value switches them on.
    if (in.vital != in.builtVital || in.partSlots != in.builtPartSlots ||
        (in.masking != 0) != (in.builtMasking != 0) ||
        (in.fragments != 0) != (in.builtFragments != 0))
        return say(" Inconsistent VAA membership dimensions");
    if (in.vital > kVaaFrameMostVolumes) return say(" VAA vital volumes exceed 1024");
    if (in.vital > 0 && (!in.model.membership || !in.volumeTable))
        return say(" Missing VAA vital-volume host buffers");
    if (in.masking != 0 && !in.model.masking_parts) return say(" Missing VAA masking host buffer");
    // Fragments are worked out per vital volume, so they are refused without one as well as when a
    // buffer is absent.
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
    return vaa_line::layer_offsets(counts, lines, segment, offsets, overflow);
}

// Keeps the longest run of lines from the start whose records fit in the room. The kept records
// stay contiguous, so one copy from the start of the segment takes them.
std::int64_t vaaKeepWholeLines(std::int32_t* counts, std::int64_t lines, std::int64_t room,
                               bool& overflow) {
    std::int64_t kept = 0;
    bool full = room <= 0;
    for (std::int64_t t = 0; t < lines; ++t) {
        // Once a line does not fit, the later ones are dropped too, even if small: counts 4, 5, 3,
        // 1 in a room of 10 keep 9 records and become 4, 5, 0, 0.
        if (!full && kept + counts[t] > room) full = true;
        if (full) {
            // Dropping an empty line loses nothing and raises no flag, except when there was no
            // room from the outset. The flag is never lowered, so a cut made earlier by the caller
            // survives.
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
        // Written as a negation so that a NaN ratio is skipped along with zero and negative ones.
        if (!(r > 0.0F)) continue;
        sums[0] += a;
        for (int j = 1; j <= 20; ++j)
            if (r >= threshold[j]) sums[j] += a;
    }
}

VaaFrameLoop::VaaFrameLoop(const VaaFrameInputs& in) : in_(in) {
    std::copy_n(in.counts, counts_.w.size(), counts_.w.begin());
    VaaGridGeometry geometry{};
    std::copy_n(in.geometry, geometry.w.size(), geometry.w.begin());
    // The block is built from the loop's own copy of the counts, so writing the record total into
    // the caller's counts at the end does not touch it.
    params_ = vaa::fillConstantRecord(counts_, geometry);
    vital_ = in.vital > 0;
    spall_ = in.fragments != 0;
    // A run without vital volumes is handled as one volume, which lets the indexing by volume and
    // line serve both cases.
    volumes_ = std::max<std::int64_t>(in.vital, 1);
    // Rounded up to whole words of 32 flags: 32 volumes need 1 word, 33 need 2.
    words_ = (volumes_ + 31) / 32;
    lines_ = params_.lines;
    rows_ = std::max<std::uint64_t>(in.rowsPerSlice, 1);
    // Most lines a slice can hold, and the stride between volumes in the slice buffers: 16 rows of
    // 100 lines give 1600.
    capacity_ = rows_ * lines_;
    steps_ = params_.steps;
    frames_ = counts_.w[14];
    runLines_ = frames_ * lines_ * lines_;
    // Records stored so far per volume; handOver writes at this position and moves it on.
    cursor_.assign(std::size_t(volumes_), 0);
}

void VaaFrameLoop::handOver(const VaaSliceResults& r, std::int64_t slice_lines, std::int64_t g0) {
    const std::int64_t C = capacity_;
    // Into the run's arrays; the record arrays hold 10 records per line of the run.
    for (std::int64_t k = 0; k < volumes_; ++k) {
        // The run's arrays are laid out by volume, then frame, row and line, while the slice's use
        // a stride of C, so both indices are needed even for a run of one slice.
        const std::int64_t dst = k * runLines_ + g0;
        for (std::int64_t t = 0; t < slice_lines; ++t) {
            const std::int64_t i = k * C + t;
            if (in_.damage) in_.damage[dst + t] = r.ratio[i];
            if (spall_ && in_.fragment && r.probability) in_.fragment[dst + t] = r.probability[i];
            if (in_.impact) std::copy_n(r.point + 3 * i, 3, in_.impact + 3 * (dst + t));
        }
        bool cut = r.overflow[k] != 0;
        // Trims the counts in place against the room left in the volume's part of the run arrays.
        // It must come before the counts are copied out below, or they would name records that
        // were not stored.
        const std::int64_t kept = vaaKeepWholeLines(r.count + k * C, slice_lines,
                                                    10 * runLines_ - cursor_[std::size_t(k)], cut);
        sliceOverflow_[std::size_t(k)] = cut ? 1 : 0;
        if (in_.layerCounts)
            for (std::int64_t t = 0; t < slice_lines; ++t)
                in_.layerCounts[dst + t] = r.count[k * C + t];
        // Each volume owns 10 records per line in both layouts. With 1000 lines in the run and a
        // cursor of 120, the second volume's records start at 10000 + 120.
        const std::int64_t from = k * 10 * C, to = k * 10 * runLines_ + cursor_[std::size_t(k)];
        // Copies the kept records of one array and passes over an output the caller did not
        // supply.
        const auto give = [&](const auto* src, auto* out) {
            if (out) std::copy_n(src + from, kept, out + to);
        };
        give(r.material, in_.layerMaterial);
        give(r.part, in_.layerPart);
        give(r.thickness, in_.layerThickness);
        give(r.path, in_.layerPath);
        give(r.angle, in_.layerAngle);
        sliceKept_[std::size_t(k)] = kept;
    }
    if (r.pathOverflow)
        std::fputs(" VAA shared layer path exceeds capacity; affected layer snapshots were "
                   "omitted\n",
                   stderr);
    // The cursors move only after all record arrays are copied, since those copies share one
    // starting position.
    for (std::int64_t k = 0; k < volumes_; ++k) {
        if (sliceOverflow_[std::size_t(k)] != 0)
            std::fprintf(stderr, " Number of layers for VAA volume %zu exceeds segment capacity\n",
                         static_cast<std::size_t>(k + 1));
        cursor_[std::size_t(k)] += sliceKept_[std::size_t(k)];
    }
}

std::int32_t VaaFrameLoop::run(VaaSliceRunner& slices) {
    const VaaFrameInputs& in = in_;
    const std::int64_t N = lines_, rows = rows_, C = capacity_, V = volumes_;
    sliceKept_.assign(std::size_t(V), 0);
    sliceOverflow_.assign(std::size_t(V), 0);
    const float W = params_.halfWidth;
    // Each line stands for a square of side 2W / N, and four times the square of W / N is its
    // area: W = 5 with N = 10 gives 4 x 0.25 = 1.
    const float cellWidth = W / static_cast<float>(N);
    const float area = 4.0F * cellWidth * cellWidth;
    // Held at 1 or more because the table index below divides by it.
    const std::int32_t nV = std::max(counts_.w[1], 1);
    std::vector<double> sums(21);

    for (std::int64_t f = 0; f < frames_; ++f) {
        // A stop request takes effect between frames. The work after the loop still runs, so the
        // counts and the total cover the frames already done.
        if (in.terminate && *in.terminate != 0) break;
        const auto started = std::chrono::steady_clock::now();
        const double hr = static_cast<double>(in.frameAngles[2 * f]) * kRadian;
        const double vr = static_cast<double>(in.frameAngles[2 * f + 1]) * kRadian;
        // The direction and the two axes below are perpendicular unit vectors. Angles of 0 and 0
        // give (1, 0, 0), (0, 1, 0) and (0, 0, 1), the axes fillConstantRecord starts with.
        const float dir[3] = {static_cast<float>(std::cos(hr) * std::cos(vr)),
                              static_cast<float>(std::sin(hr) * std::cos(vr)),
                              static_cast<float>(std::sin(vr))};
        // Depends on the horizontal angle alone, so it stays defined when the view points straight
        // up or down.
        const float u[3] = {static_cast<float>(-std::sin(hr)), static_cast<float>(std::cos(hr)),
                            0.0F};
        const float w[3] = {static_cast<float>(-std::cos(hr) * std::sin(vr)),
                            static_cast<float>(-std::sin(hr) * std::sin(vr)),
                            static_cast<float>(std::cos(vr))};
        for (int a = 0; a < 3; ++a) {
            params_.direction[a] = dir[a];
            params_.axisU[a] = u[a];
            params_.axisV[a] = w[a];
        }
        // The last slice takes the rows that are left: 10 rows in slices of 4 start at 0, 4 and 8
        // and hold 4, 4 and 2.
        for (std::int64_t row0 = 0; row0 < N; row0 += rows) {
            const std::int64_t slice_rows = std::min(rows, N - row0);
            const std::int64_t slice_lines = slice_rows * N;
            if (slice_lines == 0 || slice_lines > C) continue;
            params_.row0 = static_cast<std::uint32_t>(row0);
            params_.rows = static_cast<std::uint32_t>(slice_rows);
            // The last argument is the run-wide number of the slice's first line: frame index 2
            // with N = 10 and row 4 gives 200 + 40 = 240.
            slices.slice(*this, params_, slice_lines, f * N * N + row0 * N);
        }
        double centre[3], radius = params_.radius;
        for (int a = 0; a < 3; ++a)
            centre[a] = params_.centre[a];
        for (int a = 0; a < 3; ++a) {
            // The viewpoint lies 2R from the target centre, twice as far out as the start of the
            // shot lines.
            if (in.viewpoints)
                in.viewpoints[3 * f + a] = static_cast<float>(
                    centre[a] + 2.0 * radius * static_cast<double>(params_.direction[a]));
            if (in.axes) {
                in.axes[6 * f + a] = u[a];
                in.axes[6 * f + 3 + a] = w[a];
            }
        }
        // The statistics read the damage array, so they must wait until all slices of the frame
        // have been handed over.
        const std::int64_t frame_first = f * N * N;
        if (!vital_) {
            // Without vital volumes the frame's sums are written out at once, with a frame number
            // from 1 and the angles in radians. Without a damage array they are written as zeros.
            std::fill(sums.begin(), sums.end(), 0.0);
            if (in.damage) vaaFrameStatistics(in.damage + frame_first, N * N, area, sums.data());
            vaa_write_frame(f + 1, hr, vr, sums.data());
        } else if (in.damage) {
            for (std::int64_t k = 0; k < V; ++k) {
                std::fill(sums.begin(), sums.end(), 0.0);
                vaaFrameStatistics(in.damage + k * runLines_ + frame_first, N * N, area,
                                   sums.data());
                // The vertical angle runs fastest over the frames, and the table gives each
                // vertical angle 360 entries of 21 sums. With 3 vertical frames, frame index 7 is
                // vertical 1, horizontal 2: entry 362, word 7602. The sums are added to what the
                // table already holds.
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
                                          static_cast<std::int32_t>(frames_), ms)
                  << std::flush;
        vaa_run_control_poll();
    }

    std::cout << '\n' << std::flush;
    std::int64_t total = 0;
    for (std::int64_t k = 0; k < V; ++k) {
        // Turns the counts into running totals, so entry i is the end of line i's records: 2, 0, 3
        // becomes 2, 2, 5. This has to wait for the last frame, because handOver stores plain
        // counts, and it starts afresh for each volume.
        if (in.layerCounts) {
            std::int32_t* c = in.layerCounts + k * runLines_;
            for (std::int64_t i = 1; i < runLines_; ++i)
                c[i] += c[i - 1];
        }
        total += cursor_[std::size_t(k)];
    }
    // Reports the number of stored records to the caller through its own counts, not the loop's
    // copy.
    in.counts[10] = static_cast<std::int32_t>(vital_ ? total : cursor_[0]);
    return 0;
}

// The refusal comes first because the buffer sizes below follow from the volume count it checks.
std::int32_t vaaFrameRun(const VaaFrameInputs& in, std::vector<std::string>* trace) {
    if (refused(in)) return 1;
    VaaFrameLoop loop(in);
    Run run(in);
    run.frame_loop = &loop;
    run.trace = trace;
    const VaaGridCounts& counts = loop.counts();
    run.params = loop.params();
    run.model = in.model;
    // The host bodies take the step and the reference capacity from the constant block, so they
    // work with the same rounded floats as the device.
    run.model.h = run.params.step;
    run.model.cref = run.params.capacity;
    run.model.masking = in.masking != 0 ? run.model.masking : 0;
    run.vital_mode = in.vital > 0;
    run.spall = in.fragments != 0;
    run.model.vital = in.vital;
    run.volumes = loop.volumes();
    run.words = loop.words();
    run.widest = run.params.edgeSwitch > 0.0F;
    run.capacity = loop.capacity();
    run.steps = loop.steps();
    run.frames = loop.frames();
    run.run_lines = loop.runLines();
    // These keep the numbering of the counts, from 1 with 0 for none, unlike the 0-based numbers
    // in the constant block.
    for (int k = 0; k < 4; ++k)
        run.curve[k] = counts.w[std::size_t(20 + k)];
    for (int k = 0; k < 4; ++k)
        if (run.curve[k] != 0)
            run.curves_threadsafe = run.curves_threadsafe && vaa_curve_threadsafe(run.curve[k]);
    // Material rows hold 10 floats and are numbered from 1; column 5 holds a curve number stored
    // as a float, hence the rounding. These curves count towards thread safety as the four above
    // do.
    for (std::size_t m = 1; m * 10 <= run.model.material_words; ++m) {
        const auto n = static_cast<std::int32_t>(std::lround(run.model.row(std::int32_t(m))[5]));
        if (n != 0) run.curves_threadsafe = run.curves_threadsafe && vaa_curve_threadsafe(n);
    }

    const std::int64_t C = run.capacity, V = run.volumes;
    // One sample per step for each line of the largest slice, which makes memory grow with the
    // rows per slice.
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
    run.overflow.assign(std::size_t(V), 0);
    run.shape = vaaLineShape(loop, run.model.h, run.model.cref);
    // Holds addresses of the vectors sized above, so none of them may be resized from here on.
    run.out = {run.reach.data(),  run.ratio.data(),      run.probability.data(), run.point.data(),
               run.nodes.data(),  run.node_count.data(), run.path_cut.data()};
    // One scratch for each range the line pass can be split into, and none when fragments are off.
    run.cones.resize(std::size_t(run.spall ? smp_range_slots() : 0));
    for (VaaConeScratch& sc : run.cones)
        sc.size(run.model.elements, face_total, in.vital);
    if (run.spall) run.serial_cones.size(run.model.elements, face_total, in.vital);
    return loop.run(run);
}

// Gathers what the line body needs that stays fixed over the run. The shot direction is not set
// here, as it changes per frame; Run::slice fills it in.
vaa_line::Shape vaaLineShape(const VaaFrameLoop& loop, double h, double cref) {
    vaa_line::Shape sh;
    sh.volumes = loop.volumes();
    sh.words = loop.words();
    sh.capacity = loop.capacity();
    sh.steps = loop.steps();
    sh.vital = loop.vital();
    sh.spall = loop.spall();
    sh.widest = loop.params().edgeSwitch > 0.0F;
    for (int k = 0; k < 4; ++k)
        sh.curve[k] = loop.counts().w[std::size_t(20 + k)];
    sh.h = h;
    sh.cref = cref;
    return sh;
}

} // namespace tervane::gpu

namespace tervane::gpu {

// Returns 0 after a run and 1 when the record is refused. Each early return stops the check timer
// first, so the time of a refused run is still booked.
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
    // The model's grid is read from the counts and the geometry, so it is filled only when both
    // are there; their absence is reported further down.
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
            // Each cell size is computed in the model's own fields from the box ends, before any
            // constant block exists.
            m.cell[a] = (m.hi[a] - m.lo[a]) / m.n[a];
        }
        m.membership = static_cast<const std::int32_t*>(record.arrays2[0]);
        m.armour_parts = static_cast<const std::int32_t*>(record.arrays2[1]);
        m.sensitivity = static_cast<const float*>(record.arrays2[2]);
        m.masking_parts = static_cast<const std::int32_t*>(record.f39);
        m.part_flags = std::size_t(std::max(record.f41, 0));
        // Part slots number one more than the parts.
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
    // The sizes the module holds from its own set-up, against which the refusal compares those of
    // this record.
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
    // These three are read without a null check by the frame loop, so a run stops here if one is
    // absent.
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
    // The model and run tables go to the device buffers as for any device.
    uploadRun(record);
    // Under the CUDA backend the kernels run the slices on the module's device buffers; on host
    // devices the frame run reads the solver core's arrays through the host bodies. The fragment
    // cones have no device form, so a run with fragments takes the host bodies on any backend
    // rather than being refused.
    std::int32_t status = 0;
    // Launches set on the module take precedence over the backend, with or without fragments.
    if (launches_)
        status = vaaDeviceFrameRun(*this, in, *launches_, trace_);
    else if (cuda_launches() && in.fragments == 0)
        status = vaaDeviceFrameRun(*this, in, vaaCudaLaunches(), trace_);
    else
        status = vaaFrameRun(in, trace_);
    runTimer_.stop(0);
    return status;
}

} // namespace tervane::gpu
