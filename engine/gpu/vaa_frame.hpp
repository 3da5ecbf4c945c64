#pragma once
// The device assessment's frame run on host devices: per frame an N x N grid of shot lines,
// processed a slice of rows at a time. Over a slice, first every sample point on its own (the
// element that holds it, then on the lines that hit anything its edge factor and obliquity
// cosine), then every line on its own in sample order (thickness, layers, damage ratios,
// impact points, fragment cones), each on the *SMP threads; then, on the calling thread and
// in line order, the layer records are counted per (volume, line) and laid out by an exclusive
// prefix sum, so records, overflows and va.out are the same for any thread count.
//
// Result arrays (the caller hands them over cleared; V = max(volumes, 1), L = frames N N,
// g = f N N + row N + column): damage, fragment [V][L]; impact [V][L][3]; layer counts
// [V][L], running sums over each volume at the end; the five layer arrays [V][10 L];
// viewpoints [F][3]; axes [F][6] (u then w); volume table [V][90][360][21], frame f at
// [f mod nV][f div nV].

#include "gpu/vaa_constant_record.hpp"
#include "gpu/vaa_line_body.hpp"
#include "vaa/vaa_samples.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

struct VaaFrameInputs {
    VaaSampleModel model;               // h and cref are set by the run from the records
    std::int32_t* counts = nullptr;     // 24 words, VaaGridCounts layout; word 10 is written
    const float* geometry = nullptr;    // 29 words, VaaGridGeometry layout
    const float* frameAngles = nullptr; // [F][2] degrees, horizontal outer
    std::int32_t* terminate = nullptr;  // the run-control file's terminate request
    std::uint64_t rowsPerSlice = 1;

    // What is asked for, and what the module was built with.
    std::int32_t vital = 0, partSlots = 0, masking = 0, fragments = 0;
    std::int32_t builtVital = 0, builtPartSlots = 0, builtMasking = 0, builtFragments = 0;
    // Read by the fragment cones through the model; here only checked for presence.
    const double* faceNormals = nullptr;
    const double* faceCentres = nullptr;
    const double* faceAreas = nullptr;

    float* viewpoints = nullptr;
    float* axes = nullptr;
    float* damage = nullptr;
    float* fragment = nullptr;
    float* impact = nullptr;
    std::int32_t* layerCounts = nullptr;
    std::int32_t* layerMaterial = nullptr;
    std::int32_t* layerPart = nullptr;
    float* layerThickness = nullptr;
    float* layerPath = nullptr;
    float* layerAngle = nullptr;
    double* volumeTable = nullptr;
};

inline constexpr std::int32_t kVaaFrameMostVolumes = 1024;
inline constexpr std::int64_t kVaaVolumeTableWords = 90LL * 360 * 21;

// The refusals on standard error (1), or every frame until done or a terminate request (0).
// trace, when given, receives the steps of every slice in the order they ran.
std::int32_t vaaFrameRun(const VaaFrameInputs& in, std::vector<std::string>* trace = nullptr);

// One slice's host arrays as the hand-over reads them: per (volume, line) at k C + t, records
// 10 C per volume in line order, per volume the records kept and the overflow flag.
struct VaaSliceResults {
    const float* ratio = nullptr;
    const float* probability = nullptr;
    const float* point = nullptr;
    std::int32_t* count = nullptr; // the room rule may lower them
    const std::int32_t* material = nullptr;
    const std::int32_t* part = nullptr;
    const float* thickness = nullptr;
    const float* path = nullptr;
    const float* angle = nullptr;
    const std::int64_t* kept = nullptr;
    const std::uint32_t* overflow = nullptr;
    bool pathOverflow = false;
};

class VaaFrameLoop;
// What runs one slice of a frame: the block holds the frame's axes, row0 and rows; the slice
// has `lines` lines from run line g0. It hands its results over (VaaFrameLoop::handOver) unless
// no line met anything and no fragments fly.
class VaaSliceRunner {
  public:
    virtual ~VaaSliceRunner() = default;
    virtual void slice(VaaFrameLoop& loop, const vaa::dp_params& params, std::int64_t lines,
                       std::int64_t g0) = 0;
};

// The frames of a run, whichever side runs the slices: per frame the axes, the slices, the
// viewpoint, the statistics, the progress line and the run-control poll; the completion.
class VaaFrameLoop {
  public:
    explicit VaaFrameLoop(const VaaFrameInputs& in);
    std::int32_t run(VaaSliceRunner& slices);
    // A slice's results into the run's arrays, with the overflow messages.
    void handOver(const VaaSliceResults& r, std::int64_t lines, std::int64_t g0);

    const vaa::dp_params& params() const { return params_; }
    const VaaGridCounts& counts() const { return counts_; }
    std::int64_t volumes() const { return volumes_; }
    std::int64_t words() const { return words_; }
    std::int64_t capacity() const { return capacity_; }
    std::int64_t steps() const { return steps_; }
    std::int64_t frames() const { return frames_; }
    std::int64_t runLines() const { return runLines_; }
    bool vital() const { return vital_; }
    bool spall() const { return spall_; }

  private:
    const VaaFrameInputs& in_;
    VaaGridCounts counts_{};
    vaa::dp_params params_{};
    bool vital_ = false, spall_ = false;
    std::int64_t volumes_ = 1, words_ = 1, lines_ = 0, rows_ = 1, capacity_ = 0, steps_ = 0,
                 frames_ = 0, runLines_ = 0;
    std::vector<std::int64_t> cursor_, sliceKept_;
    std::vector<std::uint8_t> sliceOverflow_;
};

// What the line body reads of the run: sizes, switches and curves (the direction is per frame).
vaa_line::Shape vaaLineShape(const VaaFrameLoop& loop, double h, double cref);
// The refusals alone: true (with the message on standard error) when the run would refuse.
bool vaaFrameRefused(const VaaFrameInputs& in);

// The layer records of one volume in a slice, in line order: offsets are the exclusive prefix
// sum of the counts. A line whose records do not fit in the segment (its slots are taken all
// the same) keeps none: its count becomes 0 and overflow is set. Returns the records kept.
std::int64_t vaaLayerOffsets(std::int32_t* counts, std::int64_t lines, std::int64_t segment,
                             std::int32_t* offsets, bool& overflow);
// The lines, from the first, whose records fit in room; from the first that does not, every
// count becomes 0 (and overflow is set), so that the counts describe the records kept.
// Returns the records kept.
std::int64_t vaaKeepWholeLines(std::int32_t* counts, std::int64_t lines, std::int64_t room,
                               bool& overflow);

// The frame statistics of one volume over the frame's lines: [0] the area of the lines with a
// ratio above 0, [j] of those at or above j 0.1f; every line stands for area.
void vaaFrameStatistics(const float* ratios, std::int64_t lines, float area, double* sums);

} // namespace tervane::gpu
