// Per-state element results of one family: volumes, nodal ranges, the quantity chunks of the
// family's list, the fixed measures, user history outputs, shell thickness, eroded elements.
// A family's chunks are planned first (one job each), laid out in the state's bytes, filled in
// one loop over its elements on the *SMP threads, and their ranges merged in plan order.

#include "output/element_writer.hpp"

#include "core/lane_width.hpp"
#include "core/lanes.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"
#include "output/history_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <span>
#include <string>

namespace trv_output {

namespace {

constexpr float kRangeStart = std::numeric_limits<float>::max(); // 3.4028235e38
// Floats in a cache line: the gap kept between accumulators that different threads write.
constexpr std::size_t kLineFloats = 64 / sizeof(float);
constexpr std::int32_t kCategoryElement = 1;
constexpr std::int32_t kLocationElement = 2;
constexpr std::int32_t kLocationShellList = 1;
constexpr std::int32_t kAttributeGenericScalar = 53;
constexpr std::int32_t kAttributeGenericNodeScalar = 54;
constexpr int kSelectorParameter = 79; // parameter 80, from 0

std::size_t count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool isTriangularShell(ElementType family) {
    return family == ElementType::TriangularShell;
}
bool isShell(ElementType family) {
    return family == ElementType::TriangularShell || family == ElementType::QuadrilateralShell;
}

// Slot of internal part p; every element's part is checked against the slots first.
std::size_t partSlot(std::int32_t p) {
    return static_cast<std::size_t>(p - 1);
}

// Checks every element's part against the slots (a part outside them would write past the
// range accumulators) and marks the parts the elements use.
void checkPartSlots(const ElementView& v, std::int32_t slots, std::vector<char>& used) {
    used.assign(count(slots), 0);
    for (std::int32_t e = 0; e < v.elementCount; ++e) {
        const std::int32_t p = v.partIndex[e];
        if (p < 1 || p > slots) {
            std::cerr << " Error: Element part index " << p << " outside the " << slots
                      << " range slots of the result output.\n";
            tervane::program_exit_(1);
        }
        used[static_cast<std::size_t>(p - 1)] = 1;
    }
}

// Thickness point read by layer l: bottom, middle and top of five points, else point l.
std::int32_t layerPoint(std::int32_t l, std::int32_t T, std::int32_t L) {
    return (T >= 5 && L == 3) ? 2 * l : l;
}

bool eroded(const ElementView& v, std::int32_t e) {
    return v.erosionFlags != nullptr && v.erosionFlags[e] != 0;
}

std::int32_t partOwner(const ElementView& v, std::int32_t slot) {
    return slot < v.partCount ? tervane::part_i2u(slot + 1) : 0;
}

bool isDamageChannel(std::int32_t c) {
    return c == 4 || c == 68 || c == 28 || c == 29 || c == 30 || c == 31;
}

// Written as selections, which keep the held value when v is not a number or an equal zero,
// as the tests would, and compile to minimum and maximum instructions.
inline void widen(float& lo, float& hi, float v) {
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
}

// Four floats side by side (four points, or four values of one), each lane rounded as the
// scalar form rounds it.
typedef float Float4 __attribute__((vector_size(16)));

// widen of four values side by side at lo[0..3] and hi[0..3], lane by lane as widen does it.
[[gnu::always_inline]] inline void widen4(float* lo, float* hi, const float* values) {
    Float4 v, l, h;
    std::memcpy(&v, values, sizeof v);
    std::memcpy(&l, lo, sizeof l);
    std::memcpy(&h, hi, sizeof h);
    l = v < l ? v : l;
    h = v > h ? v : h;
    std::memcpy(lo, &l, sizeof l);
    std::memcpy(hi, &h, sizeof h);
}

using Double4 = tervane::Lanes<4>;
typedef std::int32_t Int4 __attribute__((vector_size(16)));
typedef std::int64_t Long4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Double4 wide(Float4 x) {
    return __builtin_convertvector(x, Double4);
}

// Four consecutive records of n doubles as n vectors of their single-precision values, one
// lane per record: converted side by side first, then picked out of the floats.
template <int n>
[[gnu::always_inline]] inline void recordsToLanes(const double* d, Float4 (&v)[n]) {
    float f[4 * n];
#pragma GCC unroll 36
    for (int i = 0; i < 4 * n; ++i)
        f[i] = static_cast<float>(d[i]);
#pragma GCC unroll 9
    for (int i = 0; i < n; ++i)
        v[i] = Float4{f[i], f[n + i], f[2 * n + i], f[3 * n + i]};
}

// Where a point's stress measures cannot widen a row's ranges, known without the measures
// themselves. The principal values principalValues gives from third, s and r lie within
// e = 1e-5 (|third| + 2s) of third + 2s cos(a / 3 + 2 pi k / 3), a = acos(r) (far beyond what
// the roundings to single precision and the library's errors add), and so does every measure
// of them but the triaxiality (the mean over 3s, bounded through the two) and the Lode
// measures, which follow r within 1e-4 (|third| + 2s) / s. A row keeps the interval of r its
// Lode ranges stand for, made anew when they change. A point only widens a range by a value
// strictly outside it (widen keeps the first of equal values), so a point whose intervals lie
// within the ranges leaves every bit of them as it is.
} // namespace

struct LodeWindow {
    float lo = std::numeric_limits<float>::quiet_NaN(), hi = lo, lo30 = lo, hi30 = lo;
    double rlo = 2.0, rhi = -2.0; // r in [rlo, rhi]: the Lode measures widen nothing
};

namespace {

constexpr double kLodeDegrees = 19.09859263956068; // degrees of a third of the angle
constexpr double kHalfPi = 1.5707963267948966;

void renewLodeWindow(LodeWindow& w, const float* lo, const float* hi) {
    w.lo = lo[11];
    w.hi = hi[11];
    w.lo30 = lo[10];
    w.hi30 = hi[10];
    // The Lode angle in degrees is asin(x) kLodeDegrees; the normalised one a thirtieth of it.
    const double below = (std::max(double(w.lo), 30.0 * double(w.lo30)) + 1e-9) / kLodeDegrees;
    const double above = (std::min(double(w.hi), 30.0 * double(w.hi30)) - 1e-9) / kLodeDegrees;
    w.rlo = below < -1.6 ? -2.0 : below > kHalfPi - 1e-9 ? 2.0 : std::sin(below) + 1e-9;
    w.rhi = above > 1.6 ? 2.0 : above < -kHalfPi + 1e-9 ? -2.0 : std::sin(above) - 1e-9;
}

// A point's principal spread with cos(a / 3) and sin(a / 3) from thirdOfArcCosineNear (within
// 1e-8: 2e-8 s of the values, far below the bound e below).
struct SpreadAngles {
    PrincipalSpread p;
    double cosine, sine;
};

[[gnu::always_inline]] inline bool stressMeasuresInside(const SpreadAngles& angles, const float* lo,
                                                        const float* hi, LodeWindow& w) {
    const PrincipalSpread& p = angles.p;
    if (!p.spread) return false;
    const double third = p.third, s = p.s;
    const double scale = std::fabs(third) + 2.0 * s;
    const double e = 1e-5 * scale, spread = 1e-4 * scale; // delta = spread / s
    if (!(spread < 0.05 * s)) return false;               // also what is not finite
    const double cosine = angles.cosine, sine = angles.sine;
    const double d0 = 2.0 * s * cosine, d1 = s * (1.7320508075688772 * sine - cosine);
    const double d2 = -(d0 + d1);
    auto in = [&](int n, double v) { return v - e >= lo[n] && v + e <= hi[n]; };
    if (!(in(0, -third) && in(1, 3.0 * s) && in(2, third + d0) && in(3, third + d1) &&
          in(4, third + d2) && in(5, d0) && in(6, d1) && in(7, d2) && in(8, 0.5 * (d0 - d2))))
        return false;
    // Triaxiality: n / m for the mean n in [third - e, third + e] and the effective stress m in
    // [3s - e, 3s + e] (above 0 here) lies in [a, b] when n - a m and b m - n are not below 0
    // at the corners, with room for their roundings.
    const double a = lo[9], b = hi[9];
    const double nl = third - e, nh = third + e, ml = 3.0 * s - e, mh = 3.0 * s + e;
    const double ma = a >= 0.0 ? mh : ml, mb = b >= 0.0 ? ml : mh;
    const double room = 1e-12 * (std::fabs(third) + 1e3 * s * (std::fabs(a) + std::fabs(b)));
    if (!(nl - a * ma >= room && b * mb - nh >= room)) return false;
    if (!(w.lo == lo[11] && w.hi == hi[11] && w.lo30 == lo[10] && w.hi30 == hi[10]))
        renewLodeWindow(w, lo, hi);
    return (p.r - w.rlo) * s >= spread && (w.rhi - p.r) * s >= spread;
}

[[gnu::always_inline]] inline bool stressMeasuresInside(const Tensor6& c, const float* lo,
                                                        const float* hi, LodeWindow& w) {
    SpreadAngles a{principalSpread(c), 0.0, 0.0};
    if (!a.p.spread) return false;
    thirdOfArcCosineNear(a.p.r, a.cosine, a.sine);
    return stressMeasuresInside(a, lo, hi, w);
}

// Widens one row of tensor ranges (6 component minima, 6 maxima, then the measure minima and
// maxima) by a point's components and, for stress and strain, by their measures.
[[gnu::always_inline]] inline void widenTensorRow(std::int32_t kind, float* row, LodeWindow* window,
                                                  const Tensor6& c) {
    widen4(row, row + 6, c.data());
    widen(row[4], row[10], c[4]);
    widen(row[5], row[11], c[5]);
    if (kind == kTensorStress) {
        constexpr int n = kStressMeasureCount;
        if (stressMeasuresInside(c, row + 12, row + 12 + n, *window)) return;
        const auto m = stressMeasures(c);
        static_assert(n % 4 == 0);
        for (int i = 0; i < n; i += 4)
            widen4(row + 12 + i, row + 12 + n + i, m.data() + i);
    } else if (kind == kTensorStrain) {
        // The effective strain is the root of what strainMeasures takes it of, within its last
        // place; a root well within the range (which holds a value, so 0 <= a <= b) widens
        // nothing.
        const float volumetric = c[0] + c[1] + c[2];
        widen(row[12], row[14], volumetric);
        const double square = effectiveStrainSquare(c);
        const double a = row[13], b = row[15];
        if (a >= 0.0 && b >= a && square * (1.0 - 1e-12) >= a * a &&
            square * (1.0 + 1e-12) <= b * b)
            return;
        widen(row[13], row[15], strainMeasures(c)[1]);
    }
}

Tensor6 loadTensor(const double* t) {
    return {float(t[0]), float(t[1]), float(t[2]), float(t[3]), float(t[4]), float(t[5])};
}

constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr double kZeroTensor[6] = {0, 0, 0, 0, 0, 0};

// Writes the values of a chunk into space made for all of them at once; each element writes
// its own values (zeros for a record it has none of), so the elements can run on any thread.
struct FloatCursor {
    unsigned char* at;
    void put(float v) {
        std::memcpy(at, &v, sizeof v);
        at += sizeof v;
    }
    void put6(const Tensor6& t) {
        std::memcpy(at, t.data(), sizeof t);
        at += sizeof t;
    }
    void skip(std::size_t values) {
        std::memset(at, 0, 4 * values);
        at += 4 * values;
    }
};

// Every element's values of a chunk are computed on the *SMP threads, each into its own place,
// by the operations of one pass in element order. Their ranges are widened per range of the
// loop and folded in range order: widen keeps the first of equal values (+0 or -0), and the
// first range that holds an extreme comes first, so the fold gives the one pass's bits.
// A range runs as code built for the instruction set of the run's lane width (the wider ones
// give each value by the same operations, in fewer instructions).
template <class Body> void forElements(std::int32_t E, std::int64_t grain, Body&& body) {
    tervane::smp_for(E, grain, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
        tervane::lanes_run([&]<int>() {
            for (std::int64_t e = first; e < end; ++e)
                body(static_cast<std::int32_t>(e), k);
        });
    });
}

// Most accumulators the ranges of one loop keep in all: a model of very many parts gets fewer,
// longer ranges (the results do not depend on where they end).
constexpr std::size_t kPartialFloats = std::size_t{1} << 21;

// Fewest elements per range for ranges of rangeFloats accumulators each.
std::int64_t rangeGrain(std::int32_t E, std::size_t rangeFloats) {
    const std::size_t total = count(E) * rangeFloats;
    return std::max<std::int64_t>(
        1, static_cast<std::int64_t>((total + kPartialFloats - 1) / kPartialFloats));
}

// Ranges the element loop over E elements is cut into.
std::size_t loopRanges(std::int32_t E, std::int64_t grain) {
    return static_cast<std::size_t>(tervane::smp_ranges(E, grain, tervane::smp_threads()));
}

// Material type, history count and selector of a part's material.
struct PartMaterial {
    std::int32_t type = 0;
    std::int32_t historyCount = 0;
    std::int32_t selector = 0;
};

PartMaterial partMaterial(const MaterialView& m, std::int32_t part) {
    PartMaterial r;
    const std::int32_t material = m.partMaterials[part - 1];
    r.type = m.materialTypes[material - 1];
    if (m.typeTables != nullptr)
        r.historyCount = tervane::material_type_entry(m.typeTables->history_count, r.type);
    if (m.materialParameters != nullptr)
        r.selector = static_cast<std::int32_t>(std::lround(
            m.materialParameters[static_cast<std::size_t>(material - 1) * tervane::kMatParmWords +
                                 kSelectorParameter]));
    return r;
}

MinMax rangeRecord(std::string name, float lo, float hi, std::int32_t attribute,
                   std::int32_t quantity, std::int32_t location, std::int32_t owner,
                   std::int32_t layer) {
    MinMax r;
    r.name = std::move(name);
    r.minimum = lo;
    r.maximum = hi;
    r.category = kCategoryElement;
    r.attribute = attribute;
    r.quantity = quantity;
    r.location = location;
    r.owner = owner;
    r.layer = layer;
    return r;
}

// Positions in a point's block of the channels a history value is the largest of.
struct ChannelList {
    std::int32_t position[2];
    int count;
    bool damage; // never below 0
};

ChannelList channelList(std::int32_t channel, std::int32_t materialType, std::int32_t selector) {
    std::int32_t list[2] = {channel, -1};
    if (channel == kDamageChannel) {
        if (selector == 12 || selector == 2) {
            list[0] = 68;
            list[1] = 28;
        } else if (materialType == 55 || materialType == 53) {
            list[0] = 30;
            list[1] = 28;
        }
    }
    ChannelList r{{0, 0}, 0, isDamageChannel(channel)};
    for (std::int32_t c : list) {
        if (c < 0) continue;
        const std::int32_t v = historyVariableIndex(c, materialType);
        if (v != -1) r.position[r.count++] = v;
    }
    return r;
}

inline float channelValue(const ChannelList& list, const double* block) {
    double best = -1e20;
    for (int i = 0; i < list.count; ++i)
        best = std::max(block[list.position[i]], best);
    if (list.damage && best < 0.0) best = 0.0;
    return static_cast<float>(best);
}

// What a job reads of the elements of one part, set up once per part: whether they have
// values at all (else zeros), the history count and, for history values, the user variable
// (user types) or channel list; for back stress the variable's offset.
struct PartEntry {
    bool present = false;
    bool user = false;
    std::int32_t offset = 0;
    std::int32_t historyCount = 0;
    ChannelList list{{0, 0}, 0, false};
};

enum class JobKind { Volume, NodalVector, NodalScalar, History, Measure, Tensor, Thickness };

} // namespace

// One chunk of a family's state, or one nodal range collection (which has no chunk).
struct ElementJob {
    JobKind kind = JobKind::Volume;
    std::string_view name;
    std::int32_t quantity = 0;
    std::int32_t channel = 0;    // History
    std::int32_t argument = 0;   // Measure
    std::int32_t tensorKind = 0; // Tensor
    std::int32_t active = 0;     // NodalScalar: active elements of the family
    const double* tensors = nullptr;
    const double* reference = nullptr;
    const double* vectors = nullptr;
    const float* scalars = nullptr;
    ElementWriter::VectorAttributes attributes{};
    Measure measure;
    const float* rateStep = nullptr;      // Measure: the effective strain rate over this step
    std::size_t perElement = 0;           // values per element in the chunk; 0: no chunk
    std::size_t valuesAt = 0;             // of the chunk's values in the writer's bytes
    std::size_t rows = 0;                 // scalar range rows
    std::size_t rowsAt = 0;               // of its rows in a loop range's accumulators
    std::vector<PartEntry> parts;         // per part (from 0), where the job reads materials
    std::vector<TensorRanges> tensorRows; // Tensor: per loop range
    std::vector<float> nodeValues;        // NodalVector: x, y, z, magnitude per node
};

struct ElementScratch::Data {
    std::vector<ElementJob> jobs; // the first jobCount are the plan
    std::size_t jobCount = 0;
    std::vector<char> usedParts;
    std::vector<PartMaterial> parts;
    std::size_t loops = 0;         // ranges of the element loop
    std::size_t rowCount = 0;      // rows of all jobs
    std::size_t rowStride = 0;     // floats from one loop range's rows to the next
    std::vector<float> lo, hi;     // per loop range, every job's rows
    std::vector<float> mins, maxs; // one job's rows folded
};

ElementScratch::ElementScratch() = default;
ElementScratch::~ElementScratch() = default;

ElementScratch::Data& ElementScratch::data() {
    if (!data_) data_ = std::make_unique<Data>();
    return *data_;
}

// The family a pass runs over: shape, views and its planned jobs.
struct ElementWriter::Pass {
    const ElementView& elements;
    const NodeView* nodes;
    const MaterialView* materials;
    ElementType family;
    std::int32_t S, A, N, P, R, T, L, nodesPerElement;
    ElementScratch::Data& scratch;

    std::int32_t E() const { return elements.elementCount; }
    bool triangles() const { return isTriangularShell(family); }
    bool shell() const { return isShell(family); }
    std::size_t layers() const { return count(L); }
    // Points written per element and layer (one for triangles, whose points are averaged).
    std::size_t points(std::int32_t n) const { return triangles() ? 1 : count(n); }

    // Starts a plan: checks the parts and sets up what the jobs read of their materials.
    void begin() const {
        checkPartSlots(elements, S, scratch.usedParts);
        scratch.jobCount = 0;
        if (materials == nullptr) return;
        scratch.parts.resize(count(S));
        for (std::size_t p = 0; p < scratch.usedParts.size(); ++p)
            if (scratch.usedParts[p] != 0)
                scratch.parts[p] = partMaterial(*materials, static_cast<std::int32_t>(p) + 1);
    }

    ElementJob& add(JobKind kind) const {
        if (scratch.jobCount == scratch.jobs.size()) scratch.jobs.emplace_back();
        ElementJob& j = scratch.jobs[scratch.jobCount++];
        j.kind = kind;
        j.name = {};
        j.quantity = j.channel = j.argument = j.tensorKind = j.active = 0;
        j.tensors = j.reference = j.vectors = nullptr;
        j.scalars = nullptr;
        j.measure = nullptr;
        j.rateStep = nullptr;
        j.perElement = j.rows = 0;
        return j;
    }

    // Per-part entries of a job: only the parts the elements use are looked at.
    template <class Entry> void setParts(ElementJob& j, Entry&& entry) const {
        j.parts.resize(count(S));
        for (std::size_t p = 0; p < j.parts.size(); ++p)
            if (scratch.usedParts[p] != 0) j.parts[p] = entry(scratch.parts[p]);
    }

    std::span<ElementJob> jobs() const { return {scratch.jobs.data(), scratch.jobCount}; }
};

namespace {

using Pass = ElementWriter::Pass;

void addVolumes(const Pass& pass) {
    ElementJob& j = pass.add(JobKind::Volume);
    j.perElement = 1;
    // A solid or shell family keeps its points' volumes side by side, element after element:
    // read there directly, summed in the order element_volume sums them.
    const std::int32_t c = solverElementType(pass.family);
    tervane::NamedArray<tervane::Pool::r> volumes{0, 0};
    if (tervane::is_solid_type(c))
        volumes = tervane::solid_family(c).volume;
    else if (tervane::is_shell_family(c))
        volumes = tervane::shell_family(c).volume;
    else
        return;
    const std::int32_t points = tervane::element_point_count(c);
    if (points < 1 || tervane::room(volumes) < std::int64_t(pass.E()) * points) return;
    j.reference = tervane::ptr(volumes);
    j.argument = points;
}

void addNodalVector(const Pass& pass, const double* values, const double* reference,
                    const ElementWriter::VectorAttributes& attributes) {
    if (values == nullptr) return;
    ElementJob& j = pass.add(JobKind::NodalVector);
    j.vectors = values;
    j.reference = reference;
    j.attributes = attributes;
    j.rows = 4 * count(pass.S); // per slot: x, y, z, magnitude
}

void addNodalScalar(const Pass& pass, const float* values, std::int32_t active,
                    std::string_view name) {
    if (values == nullptr) return;
    ElementJob& j = pass.add(JobKind::NodalScalar);
    j.scalars = values;
    j.active = active;
    j.name = name;
    j.rows = count(pass.S);
}

void addHistory(const Pass& pass, std::string_view name, std::int32_t channel,
                std::int32_t quantity) {
    ElementJob& j = pass.add(JobKind::History);
    j.name = name;
    j.channel = channel;
    j.quantity = quantity;
    j.perElement = pass.points(pass.P) * pass.layers();
    j.rows = count(pass.S) * pass.layers();
    pass.setParts(j, [&](const PartMaterial& m) {
        PartEntry r;
        r.historyCount = m.historyCount;
        r.user = m.type >= 10 && m.type <= 19;
        if (r.user) {
            r.offset = channel - 50 * (m.type - 10);
            r.present = r.offset >= 0 && r.offset <= 49;
        } else {
            r.present = historyVariableIndex(channel, m.type) != -1;
            if (r.present) r.list = channelList(channel, m.type, m.selector);
        }
        return r;
    });
}

ElementJob& addMeasure(const Pass& pass, const double* tensors, const Measure& measure,
                       std::int32_t argument, std::string_view name, std::int32_t quantity) {
    ElementJob& j = pass.add(JobKind::Measure);
    j.tensors = tensors;
    j.measure = measure;
    j.argument = argument;
    j.name = name;
    j.quantity = quantity;
    j.perElement = pass.points(pass.P) * pass.layers();
    j.rows = count(pass.S) * pass.layers();
    pass.setParts(j, [](const PartMaterial& m) {
        PartEntry r;
        r.present = m.type != tervane::kRigidMaterial;
        return r;
    });
    return j;
}

void addTensor(const Pass& pass, const double* tensors, std::string_view name, std::int32_t kind) {
    ElementJob& j = pass.add(JobKind::Tensor);
    j.tensors = tensors;
    j.name = name;
    j.tensorKind = kind;
    j.perElement = 6 * pass.points(pass.P) * pass.layers();
    pass.setParts(j, [&](const PartMaterial& m) {
        PartEntry r;
        r.historyCount = m.historyCount;
        if (kind == kTensorBackStress) r.offset = historyVariableIndex(kBackStressChannel, m.type);
        r.present = m.type != tervane::kRigidMaterial && r.offset != -1;
        return r;
    });
}

void addThickness(const Pass& pass, std::string_view name, std::int32_t quantity) {
    ElementJob& j = pass.add(JobKind::Thickness);
    j.name = name;
    j.quantity = quantity;
    j.perElement = pass.points(pass.R);
    j.rows = count(pass.S);
}

// Accumulators of one loop range: lo and hi rows of every job.
struct RangeRows {
    float* lo;
    float* hi;
};

void fillVolume(const Pass& pass, const ElementJob& j, unsigned char* bytes, std::int32_t e) {
    FloatCursor out{bytes + j.valuesAt + 4 * std::size_t(e)};
    if (j.reference == nullptr) {
        out.put(static_cast<float>(tervane::element_volume(e + 1, solverElementType(pass.family))));
        return;
    }
    const double* v = j.reference + std::int64_t(e) * j.argument;
    double sum = 0.0;
    for (std::int32_t q = 0; q < j.argument; ++q)
        sum += v[q];
    out.put(static_cast<float>(sum));
}

// x, y, z and magnitude of node n's vector; not a number for a free node, which widen passes
// over as the element loop once skipped it.
void nodeVector(const ElementJob& j, const NodeView& nodes, std::int32_t n, float* out) {
    if (nodes.freeNodes != nullptr && nodes.freeNodes[n - 1] == 1) {
        std::fill(out, out + 4, std::numeric_limits<float>::quiet_NaN());
        return;
    }
    const double* v = j.vectors + 3 * static_cast<std::size_t>(n - 1);
    float x = float(v[0]), y = float(v[1]), z = float(v[2]);
    if (j.reference != nullptr) {
        const double* r = j.reference + 3 * static_cast<std::size_t>(n - 1);
        x -= float(r[0]);
        y -= float(r[1]);
        z -= float(r[2]);
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = float(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
}

// A node's vector is computed once per node when the family's corners are at least as many
// as the nodes (most corners repeat a node); a small family computes it per corner.
bool vectorsPerNode(const Pass& pass) {
    const std::int32_t nodes = pass.nodes->nodeCount;
    return nodes > 0 &&
           std::int64_t(pass.E()) * std::max(pass.nodesPerElement, 0) >= std::int64_t(nodes);
}

// Each node's values into its own place, on the *SMP threads.
void fillNodeVectors(const Pass& pass) {
    const NodeView& nodes = *pass.nodes;
    std::size_t vectorJobs = 0;
    for (ElementJob& j : pass.jobs()) {
        if (j.kind != JobKind::NodalVector) continue;
        j.nodeValues.resize(4 * count(nodes.nodeCount));
        ++vectorJobs;
    }
    if (vectorJobs == 0) return;
    const std::span<ElementJob> jobs = pass.jobs();
    tervane::smp_for(
        nodes.nodeCount, 1024, [&](std::int64_t first, std::int64_t end, std::int32_t) {
            for (ElementJob& j : jobs) {
                if (j.kind != JobKind::NodalVector) continue;
                float* values = j.nodeValues.data();
                for (std::int64_t i = first; i < end; ++i)
                    nodeVector(j, nodes, static_cast<std::int32_t>(i + 1), values + 4 * i);
            }
        });
}

void fillNodalVector(const Pass& pass, const ElementJob& j, bool perNode, RangeRows rows,
                     std::int32_t e) {
    const ElementView& elements = pass.elements;
    const NodeView& nodes = *pass.nodes;
    const std::size_t row = j.rowsAt + 4 * partSlot(elements.partIndex[e]);
    float* lo = rows.lo + row;
    float* hi = rows.hi + row;
    const std::size_t k = count(pass.nodesPerElement);
    const std::int32_t* conn = elements.connectivity + static_cast<std::size_t>(e) * k;
    for (std::size_t i = 0; i < k; ++i) {
        const std::int32_t n = conn[i];
        if (n < 1) continue;
        float own[4];
        const float* q = own;
        if (perNode && n <= nodes.nodeCount)
            q = j.nodeValues.data() + 4 * static_cast<std::size_t>(n - 1);
        else
            nodeVector(j, nodes, n, own);
        widen4(lo, hi, q);
    }
}

void fillNodalScalar(const Pass& pass, const ElementJob& j, RangeRows rows, std::int32_t e) {
    const ElementView& elements = pass.elements;
    const NodeView& nodes = *pass.nodes;
    if (elements.erosionFlags != nullptr && elements.erosionFlags[e] == 1) return;
    const std::size_t f = j.rowsAt + partSlot(elements.partIndex[e]);
    float& lo = rows.lo[f];
    float& hi = rows.hi[f];
    const std::size_t k = count(pass.nodesPerElement);
    const std::int32_t* conn = elements.connectivity + static_cast<std::size_t>(e) * k;
    for (std::size_t i = 0; i < k; ++i) {
        const std::int32_t n = conn[i];
        if (n < 1) continue;
        if (nodes.freeNodes != nullptr && nodes.freeNodes[n - 1] == 1) continue;
        widen(lo, hi, j.scalars[n - 1]);
    }
}

void fillHistory(const Pass& pass, const ElementJob& j, unsigned char* bytes, RangeRows rows,
                 std::int32_t e) {
    const ElementView& elements = pass.elements;
    const std::int32_t N = pass.N, P = pass.P, T = pass.T, L = pass.L;
    const std::size_t layers = pass.layers();
    FloatCursor out{bytes + j.valuesAt + 4 * std::size_t(e) * j.perElement};
    const std::size_t slot = partSlot(elements.partIndex[e]);
    const PartEntry& m = j.parts[slot];
    if (!m.present) {
        out.skip(j.perElement);
        return;
    }
    const std::int64_t start = elements.historyStarts[e];
    const std::int32_t H = m.historyCount;
    const bool update = !eroded(elements, e) || j.channel == kDamageChannel;
    float* lo = rows.lo + j.rowsAt + slot * layers;
    float* hi = rows.hi + j.rowsAt + slot * layers;
    auto value = [&](std::int32_t q, std::int32_t t) -> float {
        const std::int64_t at = start - 1 + std::int64_t(t) * N * H + std::int64_t(q) * H;
        if (m.user) return float(elements.history[at + m.offset]);
        return channelValue(m.list, elements.history + at);
    };
    if (pass.triangles()) {
        for (std::int32_t l = 0; l < L; ++l) {
            const std::int32_t t = layerPoint(l, T, L);
            float sum = 0.0f;
            for (std::int32_t q = 0; q < N; ++q)
                sum += value(q, t);
            const float v = sum * (1.0f / float(N));
            out.put(v);
            if (update) widen(lo[l], hi[l], v);
        }
    } else if (L == 1) {
        // One layer (the solids): the points' values one after another, their range held
        // aside from the chunk's bytes, and what the part reads of a point's block taken out
        // of the loop.
        const double* block = elements.history + (start - 1);
        auto points = [&](auto read) {
            float low = lo[0], high = hi[0];
            for (std::int32_t k = 0; k < P; ++k) {
                const float v = read(block + std::int64_t(k) * H);
                out.put(v);
                if (update) widen(low, high, v);
            }
            lo[0] = low;
            hi[0] = high;
        };
        if (m.user) {
            const std::int32_t offset = m.offset;
            points([offset](const double* b) { return float(b[offset]); });
        } else if (m.list.count == 1 && !m.list.damage) {
            // channelValue of a one-channel list.
            const std::int32_t position = m.list.position[0];
            points([position](const double* b) {
                return static_cast<float>(std::max(b[position], -1e20));
            });
        } else {
            const ChannelList list = m.list;
            points([list](const double* b) { return channelValue(list, b); });
        }
    } else {
        for (std::int32_t k = 0; k < P; ++k)
            for (std::int32_t l = 0; l < L; ++l) {
                const float v = value(k, layerPoint(l, T, L));
                out.put(v);
                if (update) widen(lo[l], hi[l], v);
            }
    }
}

// effectiveStrainRate of four consecutive increments (records of six), lane by lane by its
// operations.
[[gnu::always_inline]] inline Float4 effectiveStrainRates4(const double* increments, double dt) {
    if (!(dt > kNoStepYet)) return Float4{};
    Float4 t[6];
    recordsToLanes<6>(increments, t);
    const Double4 m = wide((t[0] + t[1] + t[2]) * -kThirdF);
    const Double4 exx = wide(t[0]) + m, eyy = wide(t[1]) + m, ezz = wide(t[2]) + m;
    const Double4 shear =
        wide(t[3]) * wide(t[3]) + wide(t[4]) * wide(t[4]) + wide(t[5]) * wide(t[5]);
    const Double4 rate =
        tervane::lanes_sqrt<4>((2.0 / 3.0) * (exx * exx + eyy * eyy + ezz * ezz + 0.5 * shear)) /
        dt;
    return __builtin_convertvector(rate, Float4);
}

void fillMeasure(const Pass& pass, const ElementJob& j, unsigned char* bytes, RangeRows rows,
                 std::int32_t e) {
    const ElementView& elements = pass.elements;
    const std::int32_t N = pass.N, P = pass.P, T = pass.T, L = pass.L;
    FloatCursor out{bytes + j.valuesAt + 4 * std::size_t(e) * j.perElement};
    const std::size_t slot = partSlot(elements.partIndex[e]);
    if (!j.parts[slot].present) {
        out.skip(j.perElement);
        return;
    }
    auto at = [&](std::int32_t q, std::int32_t t) -> Tensor6 {
        if (j.tensors == nullptr) return {};
        return loadTensor(j.tensors + ((std::int64_t(e) * T + t) * N + q) * 6);
    };
    const bool update = !eroded(elements, e);
    float* lo = rows.lo + j.rowsAt + slot * pass.layers();
    float* hi = rows.hi + j.rowsAt + slot * pass.layers();
    if (pass.triangles()) {
        for (std::int32_t l = 0; l < L; ++l) {
            const std::int32_t t = layerPoint(l, T, L);
            float sum = 0.0f;
            for (std::int32_t q = 0; q < N; ++q)
                sum += j.measure(at(q, t), j.argument);
            const float v = sum * (1.0f / float(N));
            out.put(v);
            if (update) widen(lo[l], hi[l], v);
        }
    } else if (L == 1 && j.rateStep != nullptr && j.tensors != nullptr) {
        // The solids' strain rates, four points at a time, their range held aside.
        const double* t = j.tensors + std::int64_t(e) * T * N * 6;
        const double dt = *j.rateStep;
        float low = lo[0], high = hi[0];
        auto put = [&](float v) {
            out.put(v);
            if (update) widen(low, high, v);
        };
        std::int32_t k = 0;
        for (; k + 4 <= P; k += 4) {
            const Float4 v = effectiveStrainRates4(t + 6 * k, dt);
            for (int i = 0; i < 4; ++i)
                put(v[i]);
        }
        for (; k < P; ++k)
            put(effectiveStrainRate(loadTensor(t + 6 * k), dt));
        lo[0] = low;
        hi[0] = high;
    } else {
        for (std::int32_t k = 0; k < P; ++k)
            for (std::int32_t l = 0; l < L; ++l) {
                const float v = j.measure(at(k, layerPoint(l, T, L)), j.argument);
                out.put(v);
                if (update) widen(lo[l], hi[l], v);
            }
    }
}

// The rotation of a tensor into local axes, over plain floats or over four points' lanes: s the
// six components (strain shear halved already), q the matrix by columns (Q(i, j) = q[3 j + i]),
// r the local components. Unrolled whole, so that the matrices stay in registers.
template <class F>
[[gnu::always_inline]] inline void rotateToLocal(const F (&s)[6], const F (&q)[9], F (&r)[6]) {
    const F sig[3][3] = {{s[0], s[3], s[5]}, {s[3], s[1], s[4]}, {s[5], s[4], s[2]}};
    F a[3][3]; // Q sigma
#pragma GCC unroll 3
    for (int i = 0; i < 3; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < 3; ++j)
            a[i][j] = q[i] * sig[0][j] + q[3 + i] * sig[1][j] + q[6 + i] * sig[2][j];
    auto rotated = [&](int i, int j) {
        return a[i][0] * q[j] + a[i][1] * q[3 + j] + a[i][2] * q[6 + j];
    };
    const F xx = rotated(0, 0), yy = rotated(1, 1);
    r[0] = xx;
    r[1] = yy;
    r[2] = (s[0] + s[1] + s[2]) - xx - yy;
    r[3] = rotated(0, 1);
    r[4] = rotated(1, 2);
    r[5] = rotated(2, 0);
}

// A NaN among the inputs always reaches the result, so the inputs need a look only when the
// result has one (infinite inputs can make one too and are written as they come).
Tensor6 zerosForNaNInput(const Tensor6& r, const float (&s)[6], const float (&q)[9]) {
    bool nan = false;
    for (float v : r)
        nan |= std::isnan(v);
    if (nan) {
        for (float v : s)
            if (std::isnan(v)) return {};
        for (float v : q)
            if (std::isnan(v)) return {};
    }
    return r;
}

// principalSpread and thirdOfArcCosineNear of four points side by side, lane by lane by the
// same operations (the lanes whose values are not spread are not read).
struct SpreadLanes {
    Double4 third, s, r, cosine, sine;
    Long4 spread;
};

[[gnu::always_inline]] inline SpreadLanes spreadLanes(const Float4 (&t)[6]) {
    SpreadLanes out;
    const Float4 i1 = t[0] + t[1] + t[2];
    const Double4 I1 = wide(i1), g = -I1;
    const Double4 i2 =
        wide(t[0] * t[1]) + wide(t[1] * t[2]) + wide(t[2] * t[0]) -
        (wide(t[3]) * wide(t[3]) + wide(t[4]) * wide(t[4]) + wide(t[5]) * wide(t[5]));
    const Double4 x = -g * g / 9.0 + i2 / 3.0;
    const Double4 zero{};
    const Double4 q = zero < x ? zero : x; // std::min(x, 0.0)
    out.third = I1 / 3.0;
    out.spread = q < -1e-50;
    const Double4 i3 = wide(t[0] * t[1] * t[2]) + 2.0 * wide(t[3]) * wide(t[4]) * wide(t[5]) -
                       wide(t[0]) * wide(t[4]) * wide(t[4]) - wide(t[1]) * wide(t[5]) * wide(t[5]) -
                       wide(t[2]) * wide(t[3]) * wide(t[3]);
    Double4 r =
        (i3 / 2.0 + I1 * I1 * I1 / 27.0 - I1 * i2 / 6.0) / tervane::lanes_sqrt<4>(-q * q * q);
    r = r < -1.0 ? zero - 1.0 : 1.0 < r ? zero + 1.0 : r; // std::clamp(r, -1.0, 1.0)
    out.r = r;
    out.s = tervane::lanes_sqrt<4>(-q);
    // thirdOfArcCosineNear
    const Double4 ax = (Double4)((Long4)r & std::numeric_limits<std::int64_t>::max());
    const Double4 x2 = ax * ax, x4 = x2 * x2;
    const Double4 p =
        (1.5707963050 + ax * -0.2145988016) + x2 * (0.0889789874 + ax * -0.0501743046) +
        x4 * ((0.0308918810 + ax * -0.0170881256) + x2 * (0.0066700901 + ax * -0.0012624911));
    const Double4 root = tervane::lanes_sqrt<4>(1.0 - ax) * (1.0 / 3.0);
    const Double4 a = r < 0.0 ? 1.0471975511965976 - root * p : root * p;
    const Double4 a2 = a * a, a4 = a2 * a2, a8 = a4 * a4;
    out.cosine = (1.0 + a2 * (-1.0 / 2)) + a4 * (1.0 / 24 + a2 * (-1.0 / 720)) +
                 a8 * ((1.0 / 40320 + a2 * (-1.0 / 3628800)) + a4 * (1.0 / 479001600));
    out.sine = a * ((1.0 + a2 * (-1.0 / 6)) + a4 * (1.0 / 120 + a2 * (-1.0 / 5040)) +
                    a8 * (1.0 / 362880 + a2 * (-1.0 / 39916800)));
    return out;
}

// stressMeasuresInside of four points against the same ranges: a lane is set where the point's
// measures cannot widen them. Ranges only widen, so a point found inside them stays inside
// after an earlier point of the four has widened them.
[[gnu::always_inline]] inline Long4 stressMeasuresInside4(const SpreadLanes& p, const float* lo,
                                                          const float* hi, LodeWindow& w) {
    const Double4 zero{};
    auto magnitude = [](Double4 v) {
        return (Double4)((Long4)v & std::numeric_limits<std::int64_t>::max());
    };
    const Double4 third = p.third, s = p.s;
    const Double4 scale = magnitude(third) + 2.0 * s;
    const Double4 e = 1e-5 * scale, spread = 1e-4 * scale;
    Long4 ok = p.spread & (spread < 0.05 * s);
    const Double4 d0 = 2.0 * s * p.cosine, d1 = s * (1.7320508075688772 * p.sine - p.cosine);
    const Double4 d2 = -(d0 + d1);
    auto in = [&](int n, Double4 v) {
        return (v - e >= zero + double(lo[n])) & (v + e <= zero + double(hi[n]));
    };
    ok &= in(0, -third) & in(1, 3.0 * s) & in(2, third + d0) & in(3, third + d1) &
          in(4, third + d2) & in(5, d0) & in(6, d1) & in(7, d2) & in(8, 0.5 * (d0 - d2));
    const double a = lo[9], b = hi[9];
    const Double4 nl = third - e, nh = third + e, ml = 3.0 * s - e, mh = 3.0 * s + e;
    const Double4 ma = a >= 0.0 ? mh : ml, mb = b >= 0.0 ? ml : mh;
    const Double4 room = 1e-12 * (magnitude(third) + 1e3 * s * (std::fabs(a) + std::fabs(b)));
    ok &= (nl - a * ma >= room) & (b * mb - nh >= room);
    if (!tervane::lanes_any<4>(ok)) return ok;
    if (!(w.lo == lo[11] && w.hi == hi[11] && w.lo30 == lo[10] && w.hi30 == hi[10]))
        renewLodeWindow(w, lo, hi);
    ok &= ((p.r - w.rlo) * s >= spread) & ((w.rhi - p.r) * s >= spread);
    return ok;
}

// Four consecutive points of a solid (records side by side) into local axes, their components
// written and their ranges widened in point order, as tensorsToLocal4 and widenTensorRow do
// them; the measures' checks are made ready for the four at once.
[[gnu::always_inline]] inline void solidPoints4(std::int32_t kind, float* row, LodeWindow* window,
                                                const double* tensors, const double* matrices,
                                                FloatCursor& out) {
    Float4 s[6], q[9], r[6];
    recordsToLanes<6>(tensors, s);
    recordsToLanes<9>(matrices, q);
    if (kind == kTensorStrain) {
        const Float4 half = {0.5f, 0.5f, 0.5f, 0.5f};
        s[3] *= half;
        s[4] *= half;
        s[5] *= half;
    }
    rotateToLocal(s, q, r);
    auto point = [&](int k) -> Tensor6 {
        return {r[0][k], r[1][k], r[2][k], r[3][k], r[4][k], r[5][k]};
    };
    Int4 numbers = r[0] == r[0];
    for (int i = 1; i < 6; ++i)
        numbers &= r[i] == r[i];
    if (!(numbers[0] && numbers[1] && numbers[2] && numbers[3]) ||
        (kind != kTensorStress && kind != kTensorStrain)) {
        for (int k = 0; k < 4; ++k) {
            Tensor6 x = point(k);
            if (numbers[k] == 0) {
                float sk[6], qk[9];
                for (int i = 0; i < 6; ++i)
                    sk[i] = s[i][k];
                for (int i = 0; i < 9; ++i)
                    qk[i] = q[i][k];
                x = zerosForNaNInput(x, sk, qk);
            }
            widenTensorRow(kind, row, window, x);
            out.put6(x);
        }
        return;
    }
    auto components = [&](const Tensor6& x) {
        widen4(row, row + 6, x.data());
        widen(row[4], row[10], x[4]);
        widen(row[5], row[11], x[5]);
    };
    if (kind == kTensorStress) {
        constexpr int n = kStressMeasureCount;
        const Long4 inside = stressMeasuresInside4(spreadLanes(r), row + 12, row + 12 + n, *window);
        for (int k = 0; k < 4; ++k) {
            const Tensor6 x = point(k);
            components(x);
            out.put6(x);
            if (inside[k] != 0) continue;
            const auto m = stressMeasures(x);
            for (int i = 0; i < n; i += 4)
                widen4(row + 12 + i, row + 12 + n + i, m.data() + i);
        }
        return;
    }
    // Strain: what widenTensorRow reads of the effective strain, for the four at once.
    const Float4 volumetric = r[0] + r[1] + r[2];
    const Double4 mean = (wide(r[0]) + wide(r[1]) + wide(r[2])) / 3.0;
    const Double4 exx = wide(r[0]) - mean, eyy = wide(r[1]) - mean, ezz = wide(r[2]) - mean;
    const Double4 shear =
        wide(r[3]) * wide(r[3]) + wide(r[4]) * wide(r[4]) + wide(r[5]) * wide(r[5]);
    const Double4 squares = (2.0 / 3.0) * (exx * exx + eyy * eyy + ezz * ezz + 2.0 * shear);
    for (int k = 0; k < 4; ++k) {
        const Tensor6 x = point(k);
        components(x);
        out.put6(x);
        widen(row[12], row[14], volumetric[k]);
        const double square = squares[k];
        const double a = row[13], b = row[15];
        if (a >= 0.0 && b >= a && square * (1.0 - 1e-12) >= a * a &&
            square * (1.0 + 1e-12) <= b * b)
            continue;
        widen(row[13], row[15], float(std::sqrt(square)));
    }
}

void fillTensor(const Pass& pass, ElementJob& j, unsigned char* bytes, std::int32_t range,
                std::int32_t e) {
    const ElementView& elements = pass.elements;
    const std::int32_t N = pass.N, P = pass.P, T = pass.T, L = pass.L;
    const std::int32_t kind = j.tensorKind;
    FloatCursor out{bytes + j.valuesAt + 4 * std::size_t(e) * j.perElement};
    const std::size_t slot = partSlot(elements.partIndex[e]);
    const PartEntry& m = j.parts[slot];
    if (!m.present) {
        out.skip(j.perElement);
        return;
    }
    TensorRanges& rows = j.tensorRows[static_cast<std::size_t>(range)];
    const bool active = !eroded(elements, e);
    const std::size_t row = slot * pass.layers();
    const std::int64_t start = kind == kTensorBackStress ? elements.historyStarts[e] : 0;
    auto source = [&](std::int32_t q, std::int32_t t) -> const double* {
        if (kind == kTensorBackStress)
            return elements.history +
                   (start - 1 + m.offset + (std::int64_t(t) * N + q) * m.historyCount);
        if (j.tensors == nullptr) return kZeroTensor;
        return j.tensors + ((std::int64_t(e) * T + t) * N + q) * 6;
    };
    auto matrix = [&](std::int32_t q, std::int32_t t) -> const double* {
        if (elements.orientation == nullptr) return kIdentity;
        if (pass.shell()) return elements.orientation + std::int64_t(e) * 9;
        return elements.orientation + ((std::int64_t(e) * T + t) * N + q) * 9;
    };
    if (pass.triangles()) {
        for (std::int32_t l = 0; l < L; ++l) {
            Tensor6 mean{};
            if (active) {
                const std::int32_t t = layerPoint(l, T, L);
                for (std::int32_t q = 0; q < N; ++q) {
                    const Tensor6 c = tensorToLocal(source(q, t), matrix(q, t), kind);
                    for (int i = 0; i < 6; ++i)
                        mean[i] += c[i];
                }
                for (float& v : mean)
                    v *= 1.0f / float(N);
                rows.update(row + static_cast<std::size_t>(l), mean);
            }
            out.put6(mean);
        }
    } else if (L == 1 && active) {
        // One layer (the solids): four points at a time, their ranges widened in point order.
        float* ranges = rows.rowFor(row);
        LodeWindow* window = rows.windowFor(row);
        // Stress and strain of the solids lie point after point, as do their axes.
        const bool sideBySide = kind != kTensorBackStress && j.tensors != nullptr &&
                                elements.orientation != nullptr && !pass.shell();
        std::int32_t k = 0;
        for (; k + 4 <= P && sideBySide; k += 4)
            solidPoints4(kind, ranges, window, source(k, 0), matrix(k, 0), out);
        for (; k + 4 <= P; k += 4) {
            const double* const tensors[4] = {source(k, 0), source(k + 1, 0), source(k + 2, 0),
                                              source(k + 3, 0)};
            const double* const matrices[4] = {matrix(k, 0), matrix(k + 1, 0), matrix(k + 2, 0),
                                               matrix(k + 3, 0)};
            Tensor6 c[4];
            tensorsToLocal4(tensors, matrices, kind, c);
            for (const Tensor6& x : c) {
                widenTensorRow(kind, ranges, window, x);
                out.put6(x);
            }
        }
        for (; k < P; ++k) {
            const Tensor6 c = tensorToLocal(source(k, 0), matrix(k, 0), kind);
            widenTensorRow(kind, ranges, window, c);
            out.put6(c);
        }
    } else {
        for (std::int32_t k = 0; k < P; ++k)
            for (std::int32_t l = 0; l < L; ++l) {
                Tensor6 c{};
                if (active) {
                    const std::int32_t t = layerPoint(l, T, L);
                    c = tensorToLocal(source(k, t), matrix(k, t), kind);
                    rows.update(row + static_cast<std::size_t>(l), c);
                }
                out.put6(c);
            }
    }
}

void fillThickness(const Pass& pass, const ElementJob& j, unsigned char* bytes, RangeRows rows,
                   std::int32_t e) {
    const ElementView& elements = pass.elements;
    const std::int32_t N = pass.N, R = pass.R, T = pass.T;
    FloatCursor out{bytes + j.valuesAt + 4 * std::size_t(e) * j.perElement};
    const std::size_t slot = j.rowsAt + partSlot(elements.partIndex[e]);
    float& lo = rows.lo[slot];
    float& hi = rows.hi[slot];
    const double* thick = elements.thickness;
    auto through = [&](std::int32_t q) {
        float sum = 0.0f;
        for (std::int32_t t = 0; t < T; ++t)
            sum += float(thick[(std::int64_t(e) * T + t) * N + q]);
        return sum;
    };
    const bool update = !eroded(elements, e);
    if (pass.triangles()) {
        float sum = 0.0f;
        for (std::int32_t q = 0; q < N; ++q)
            sum += through(q);
        const float v = sum * (1.0f / float(N));
        out.put(v);
        if (update) widen(lo, hi, v);
    } else {
        for (std::int32_t k = 0; k < R; ++k) {
            const float v = through(k);
            out.put(v);
            if (update) widen(lo, hi, v);
        }
    }
}

} // namespace

float historyChannelValue(std::int32_t channel, std::int32_t materialType, std::int32_t selector,
                          std::int64_t start, std::int32_t point, std::int32_t count,
                          std::int64_t layerOffset, const double* history) {
    return channelValue(channelList(channel, materialType, selector),
                        history + (start - 1 + layerOffset + std::int64_t(point) * count));
}

Tensor6 tensorToLocal(const double* tensor, const double* matrix, std::int32_t kind) {
    float s[6], q[9];
    for (int i = 0; i < 6; ++i)
        s[i] = static_cast<float>(tensor[i]);
#pragma GCC unroll 9
    for (int i = 0; i < 9; ++i)
        q[i] = static_cast<float>(matrix[i]);
    if (kind == kTensorStrain) {
        s[3] *= 0.5f;
        s[4] *= 0.5f;
        s[5] *= 0.5f;
    }
    float r[6];
    rotateToLocal(s, q, r);
    return zerosForNaNInput({r[0], r[1], r[2], r[3], r[4], r[5]}, s, q);
}

void tensorsToLocal4(const double* const (&tensors)[4], const double* const (&matrices)[4],
                     std::int32_t kind, Tensor6 (&out)[4]) {
    Float4 s[6], q[9];
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
        s[i] = Float4{float(tensors[0][i]), float(tensors[1][i]), float(tensors[2][i]),
                      float(tensors[3][i])};
#pragma GCC unroll 9
    for (int i = 0; i < 9; ++i)
        q[i] = Float4{float(matrices[0][i]), float(matrices[1][i]), float(matrices[2][i]),
                      float(matrices[3][i])};
    if (kind == kTensorStrain) {
        const Float4 half = {0.5f, 0.5f, 0.5f, 0.5f};
        s[3] *= half;
        s[4] *= half;
        s[5] *= half;
    }
    Float4 r[6];
    rotateToLocal(s, q, r);
    // Lanes that are numbers compare equal to themselves (all bits set).
    typedef std::int32_t Int4 __attribute__((vector_size(16)));
    Int4 numbers = r[0] == r[0];
    for (int i = 1; i < 6; ++i)
        numbers &= r[i] == r[i];
    for (int k = 0; k < 4; ++k) {
        if (numbers[k] != 0) {
            out[k] = {r[0][k], r[1][k], r[2][k], r[3][k], r[4][k], r[5][k]};
            continue;
        }
        float sk[6], qk[9];
        for (int i = 0; i < 6; ++i)
            sk[i] = s[i][k];
        for (int i = 0; i < 9; ++i)
            qk[i] = q[i][k];
        out[k] = zerosForNaNInput({r[0][k], r[1][k], r[2][k], r[3][k], r[4][k], r[5][k]}, sk, qk);
    }
}

TensorRanges::TensorRanges(std::size_t rows, std::int32_t kind) {
    reset(rows, kind);
}

TensorRanges::~TensorRanges() = default;
TensorRanges::TensorRanges(TensorRanges&&) noexcept = default;
TensorRanges& TensorRanges::operator=(TensorRanges&&) noexcept = default;

void TensorRanges::reset(std::size_t rows, std::int32_t kind) {
    rows_ = rows;
    kind_ = kind;
    derived_ = kind == kTensorStress ? kStressMeasureCount : kind == kTensorStrain ? 2 : 0;
    width_ = 12 + 2 * derived_;
    // A cache line's gap before and after the rows: the ranges of one loop, each widened by
    // its own thread at every point, never share a line.
    values_.resize(rows * static_cast<std::size_t>(width_) + 2 * kLineFloats);
    windows_.assign(kind == kTensorStress ? rows : 0, LodeWindow{});
    for (std::size_t r = 0; r < rows; ++r) {
        float* row = values_.data() + kLineFloats + r * static_cast<std::size_t>(width_);
        for (int i = 0; i < 6; ++i) {
            row[i] = kRangeStart;
            row[6 + i] = -kRangeStart;
        }
        for (int n = 0; n < derived_; ++n) {
            row[12 + n] = kRangeStart;
            row[12 + derived_ + n] = -kRangeStart;
        }
    }
}

const float* TensorRanges::at(std::size_t row) const {
    if (row >= rows_) {
        std::cerr << " Error: Tensor range row " << row << " outside " << rows_ << " rows.\n";
        tervane::program_exit_(1);
    }
    return values_.data() + kLineFloats + row * static_cast<std::size_t>(width_);
}

float* TensorRanges::rowFor(std::size_t row) {
    return const_cast<float*>(at(row));
}

LodeWindow* TensorRanges::windowFor(std::size_t row) {
    at(row);
    return windows_.data() + row;
}

void TensorRanges::update(std::size_t r, const Tensor6& c) {
    widenTensorRow(kind_, rowFor(r), windowFor(r), c);
}

void TensorRanges::fold(const TensorRanges& later) {
    const std::size_t n = std::min(rows_, later.rows_) * static_cast<std::size_t>(width_);
    const auto w = static_cast<std::size_t>(width_);
    const auto d = static_cast<std::size_t>(derived_);
    float* values = values_.data() + kLineFloats;
    const float* others = later.values_.data() + kLineFloats;
    for (std::size_t at = 0; at < n; ++at) {
        const std::size_t c = at % w;
        const bool minimum = c < 6 || (c >= 12 && c < 12 + d);
        float& v = values[at];
        const float o = others[at];
        if (minimum ? o < v : o > v) v = o;
    }
}

void TensorRanges::zero() {
    std::fill(values_.begin(), values_.end(), 0.0f);
}

void ElementWriter::appendResultHead(std::int32_t tag, std::int32_t state, ElementType family,
                                     std::int32_t kind, std::int32_t layers,
                                     std::string_view name) {
    appendHead(tag, state);
    appendI32(static_cast<std::int32_t>(family));
    appendI32(kind);
    appendI32(layers);
    appendName(name);
}

void ElementWriter::layOut(std::ostream& os, std::int32_t state, const Pass& pass) {
    const auto family = static_cast<std::int32_t>(pass.family);
    for (ElementJob& j : pass.jobs()) {
        if (j.perElement == 0) continue;
        const std::size_t values = count(pass.E()) * j.perElement;
        if (j.kind == JobKind::Volume) {
            prepareBuffer(12 + 4 * values, true);
            appendHead(1065, state);
            appendI32(family);
        } else {
            prepareBuffer(kResultChunkHead + 4 * values, true);
            if (j.kind == JobKind::Tensor)
                appendResultHead(kTensorChunk, state, pass.family, j.tensorKind, pass.L, j.name);
            else
                appendResultHead(kScalarChunk, state, pass.family, kScalarPerPoint,
                                 j.kind == JobKind::Thickness ? 1 : pass.L, j.name);
        }
        // Every value is written by the pass (zeros where an element has none).
        j.valuesAt = buffer_.size();
        buffer_.resize(j.valuesAt + 4 * values);
        writeChunk(os);
    }
}

void ElementWriter::runPass(std::ostream& os, std::int32_t state, RangeTable& ranges,
                            const Pass& pass) {
    if (sink_ == nullptr) {
        // The chunks are laid out before their values are known: without a sink they are
        // gathered in one and written when the pass is done.
        ChunkSink chunks;
        {
            ElementWriter inner(version_, flags_, switches(), attributes(), &chunks);
            inner.scratch_ = scratch_;
            inner.runPass(chunks, state, ranges, pass);
        }
        ByteBuffer framing;
        writeBytes(os, chunks.framed(flags_, framing));
        return;
    }
    layOut(os, state, pass);

    ElementScratch::Data& d = pass.scratch;
    const std::int32_t E = pass.E();
    std::size_t rowCount = 0, rangeFloats = 0;
    for (ElementJob& j : pass.jobs()) {
        j.rowsAt = rowCount;
        rowCount += j.rows;
        rangeFloats += 2 * j.rows;
        if (j.kind == JobKind::Tensor) rangeFloats += 36 * count(pass.S) * pass.layers();
    }
    const std::int64_t grain = rangeGrain(E, rangeFloats);
    d.loops = loopRanges(E, grain);
    d.rowCount = rowCount;
    // Ranges running side by side on the threads widen their rows at every value: a cache
    // line's gap between them keeps each range's rows in lines of its own.
    d.rowStride = rowCount + kLineFloats;
    d.lo.assign(d.loops * d.rowStride, kRangeStart);
    d.hi.assign(d.loops * d.rowStride, -kRangeStart);
    for (ElementJob& j : pass.jobs()) {
        if (j.kind != JobKind::Tensor) continue;
        const std::size_t rows = count(pass.S) * pass.layers();
        for (std::size_t k = 0; k < d.loops; ++k) {
            if (k < j.tensorRows.size())
                j.tensorRows[k].reset(rows, j.tensorKind);
            else
                j.tensorRows.emplace_back(rows, j.tensorKind);
        }
    }

    const bool perNode = pass.nodes != nullptr && vectorsPerNode(pass);
    if (perNode) fillNodeVectors(pass);

    unsigned char* bytes = buffer_.data();
    const std::span<ElementJob> jobs = pass.jobs();
    forElements(E, grain, [&](std::int32_t e, std::int32_t k) {
        const RangeRows rows{d.lo.data() + std::size_t(k) * d.rowStride,
                             d.hi.data() + std::size_t(k) * d.rowStride};
        for (ElementJob& j : jobs) {
            switch (j.kind) {
            case JobKind::Volume:
                fillVolume(pass, j, bytes, e);
                break;
            case JobKind::NodalVector:
                fillNodalVector(pass, j, perNode, rows, e);
                break;
            case JobKind::NodalScalar:
                fillNodalScalar(pass, j, rows, e);
                break;
            case JobKind::History:
                fillHistory(pass, j, bytes, rows, e);
                break;
            case JobKind::Measure:
                fillMeasure(pass, j, bytes, rows, e);
                break;
            case JobKind::Tensor:
                fillTensor(pass, j, bytes, k, e);
                break;
            case JobKind::Thickness:
                fillThickness(pass, j, bytes, rows, e);
                break;
            }
        }
    });
    finish(ranges, pass);
}

namespace {

// One job's rows of every loop range folded in range order into lo and hi.
void foldRows(const ElementScratch::Data& d, const ElementJob& j, std::vector<float>& lo,
              std::vector<float>& hi) {
    lo.assign(j.rows, kRangeStart);
    hi.assign(j.rows, -kRangeStart);
    for (std::size_t k = 0; k < d.loops; ++k) {
        const float* l = d.lo.data() + k * d.rowStride + j.rowsAt;
        const float* h = d.hi.data() + k * d.rowStride + j.rowsAt;
        for (std::size_t r = 0; r < j.rows; ++r) {
            if (l[r] < lo[r]) lo[r] = l[r];
            if (h[r] > hi[r]) hi[r] = h[r];
        }
    }
}

} // namespace

void ElementWriter::finish(RangeTable& ranges, const Pass& pass) {
    ElementScratch::Data& d = pass.scratch;
    std::vector<float>& mins = d.mins;
    std::vector<float>& maxs = d.maxs;
    const std::size_t S = count(pass.S);
    const std::size_t layers = pass.layers();
    const std::int32_t nodalLocation =
        pass.family == ElementType::CombinedShell ? kLocationShellList : kLocationElement;
    auto owner = [&](std::size_t f) {
        return partOwner(pass.elements, static_cast<std::int32_t>(f));
    };
    auto zeroWithoutActive = [&] {
        if (pass.A != 0) return;
        std::fill(mins.begin(), mins.end(), 0.0f);
        std::fill(maxs.begin(), maxs.end(), 0.0f);
    };
    for (ElementJob& j : pass.jobs()) {
        switch (j.kind) {
        case JobKind::Volume:
            break;
        case JobKind::NodalVector: {
            foldRows(d, j, mins, maxs);
            const ElementWriter::VectorAttributes& attr = j.attributes;
            for (std::size_t f = 0; f < S; ++f) {
                std::vector<MinMax>& slot = rangeSlot(ranges, f);
                const float* lo = mins.data() + 4 * f;
                const float* hi = maxs.data() + 4 * f;
                auto merge = [&](std::int32_t attribute, int i) {
                    mergeMinMax(slot,
                                rangeRecord(attributes().attributeName(attribute), lo[i], hi[i],
                                            attribute, attr.quantity, nodalLocation, owner(f), 1));
                };
                if (attr.magnitude >= 0) merge(attr.magnitude, 3);
                merge(attr.x, 0);
                merge(attr.y, 1);
                merge(attr.z, 2);
            }
            break;
        }
        case JobKind::NodalScalar:
            foldRows(d, j, mins, maxs);
            if (j.active == 0) {
                std::fill(mins.begin(), mins.end(), 0.0f);
                std::fill(maxs.begin(), maxs.end(), 0.0f);
            }
            for (std::size_t f = 0; f < S; ++f)
                mergeMinMax(rangeSlot(ranges, f), rangeRecord(std::string(j.name), mins[f], maxs[f],
                                                              kAttributeGenericNodeScalar, 0,
                                                              nodalLocation, owner(f), 1));
            break;
        case JobKind::History:
        case JobKind::Measure:
        case JobKind::Thickness: {
            foldRows(d, j, mins, maxs);
            zeroWithoutActive();
            const std::size_t rowLayers = j.kind == JobKind::Thickness ? 1 : layers;
            for (std::size_t f = 0; f < S; ++f) {
                std::vector<MinMax>& slot = rangeSlot(ranges, f);
                for (std::size_t l = 0; l < rowLayers; ++l) {
                    float lo = mins[f * rowLayers + l], hi = maxs[f * rowLayers + l];
                    if (j.kind == JobKind::History && j.channel == kDamageChannel)
                        lo = std::max(lo, 0.0f);
                    // A measure's range stays as folded.
                    if (j.kind != JobKind::Measure && lo > hi) lo = hi = 0.0f;
                    mergeMinMax(slot,
                                rangeRecord(std::string(j.name), lo, hi, kAttributeGenericScalar,
                                            j.quantity, kLocationElement, owner(f),
                                            static_cast<std::int32_t>(l) + 1));
                }
            }
            break;
        }
        case JobKind::Tensor: {
            TensorRanges& rows = j.tensorRows.front();
            for (std::size_t k = 1; k < d.loops; ++k)
                rows.fold(j.tensorRows[k]);
            if (pass.A == 0) rows.zero();
            const std::int32_t kind = j.tensorKind;
            const std::int32_t base = kind == kTensorStress ? 0 : kind == kTensorStrain ? 6 : 12;
            const std::int32_t componentQuantity = kind == kTensorStrain ? 32 : 31;
            for (std::size_t f = 0; f < S; ++f) {
                std::vector<MinMax>& slot = rangeSlot(ranges, f);
                for (std::size_t l = 0; l < layers; ++l) {
                    const std::size_t r = f * layers + l;
                    const auto layer = static_cast<std::int32_t>(l) + 1;
                    for (int i = 0; i < 6; ++i)
                        mergeMinMax(slot,
                                    rangeRecord(attributes().attributeName(base + i),
                                                rows.componentMin(r, i), rows.componentMax(r, i),
                                                base + i, componentQuantity, kLocationElement,
                                                owner(f), layer));
                    for (int n = 0; n < rows.derivedCount(); ++n) {
                        std::int32_t a, q;
                        if (kind == kTensorStress) {
                            a = 41 + n;
                            // Principal stresses: no range of their own.
                            if (a >= 43 && a <= 45) continue;
                            q = n == 0 ? 26 : n <= 8 ? 31 : 0;
                        } else {
                            a = 60 + n;
                            q = 32;
                        }
                        mergeMinMax(slot, rangeRecord(attributes().attributeName(a),
                                                      rows.derivedMin(r, n), rows.derivedMax(r, n),
                                                      a, q, kLocationElement, owner(f), layer));
                    }
                }
            }
            break;
        }
        }
    }
}

void ElementWriter::writeErodedElements(std::ostream& os, std::int32_t state,
                                        const std::int32_t* erosion, std::int32_t n,
                                        ElementType family) {
    const std::int32_t c = solverElementType(family);
    prepareBuffer(12 + 4 * count(n), true);
    appendHead(1016, state);
    appendI32(static_cast<std::int32_t>(family));
    for (std::int32_t i = 1; i <= n; ++i)
        if (erosion != nullptr && erosion[i - 1] == 1) appendI32(element_i2u_(i, c));
    writeChunk(os);
}

void ElementWriter::writeHistoryScalar(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                       const ElementView& elements, const MaterialView& materials,
                                       std::int32_t S, std::int32_t A, std::int32_t N,
                                       std::int32_t P, std::int32_t T, std::int32_t L,
                                       std::string_view name, std::int32_t channel,
                                       ElementType family, std::int32_t quantity) {
    const Pass pass{elements, nullptr, &materials, family,          S, A, N, P, P,
                    T,        L,       0,          scratch_->data()};
    pass.begin();
    addHistory(pass, name, channel, quantity);
    runPass(os, state, ranges, pass);
}

void ElementWriter::writeThickness(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                   const ElementView& elements, std::int32_t S, std::int32_t A,
                                   std::int32_t N, std::int32_t R, std::int32_t T,
                                   std::string_view name, ElementType family,
                                   std::int32_t quantity) {
    const Pass pass{elements, nullptr, nullptr, family, S, A, N, R, R, T, 1, 0, scratch_->data()};
    pass.begin();
    addThickness(pass, name, quantity);
    runPass(os, state, ranges, pass);
}

void ElementWriter::writeTensor(std::ostream& os, std::int32_t state, RangeTable& ranges,
                                const ElementView& elements, const MaterialView& materials,
                                const double* tensors, std::int32_t S, std::int32_t A,
                                std::int32_t N, std::int32_t P, std::int32_t T, std::int32_t L,
                                std::string_view name, ElementType family, std::int32_t kind) {
    const Pass pass{elements, nullptr, &materials, family,          S, A, N, P, P,
                    T,        L,       0,          scratch_->data()};
    pass.begin();
    addTensor(pass, tensors, name, kind);
    runPass(os, state, ranges, pass);
}

void ElementWriter::writeData(std::ostream& os, std::int32_t state, RangeTable& ranges,
                              const std::vector<ContourHistory>& histories,
                              const ElementView& elements, const NodeView& nodes,
                              const MaterialView& materials, const PdomainView& particles,
                              std::int32_t slotCount, std::int32_t nodesPerElement, std::int32_t N,
                              std::int32_t R, std::int32_t T, std::int32_t layerCount,
                              float timeStep, ElementType family) {
    const std::int32_t E = elements.elementCount;
    if (E <= 0) return;
    const std::int32_t L = std::max(layerCount, 1);
    const std::int32_t S = slotCount;
    std::int32_t A = E;
    if (family != ElementType::CombinedShell && elements.erosionFlags != nullptr)
        A = static_cast<std::int32_t>(
            std::count(elements.erosionFlags, elements.erosionFlags + E, 0));
    const std::int32_t P = (flags_ & kFlagReducedPoints) != 0 ? R : N;

    if (nodes.nodeSplit != 0)
        writeConnectivity(os, state, elements.connectivity, nodes.splitMap, nodesPerElement, E,
                          nodes.nodeSplit, family);

    const Pass pass{elements, &nodes, &materials,      family,          S, A, N, P, R,
                    T,        L,      nodesPerElement, scratch_->data()};
    pass.begin();
    addVolumes(pass);

    const OutputAttributeSettings& settings = switches();
    addNodalVector(pass, nodes.coordinates, nullptr, {18, 19, 20, -1, 7});
    addNodalVector(pass, nodes.coordinates, nodes.initialCoordinates, {21, 22, 23, 24, 10});
    if (attributeWritten(settings, AttributeSetting::FeVectorVelocity))
        addNodalVector(pass, nodes.velocities, nullptr, {25, 26, 27, 28, 40});
    if (attributeWritten(settings, AttributeSetting::FeVectorAcceleration))
        addNodalVector(pass, nodes.accelerations, nullptr, {29, 30, 31, 32, 1});
    if (attributeWritten(settings, AttributeSetting::FeVectorContactForce))
        addNodalVector(pass, nodes.contactForces, nullptr, {63, 64, 65, 66, 13});

    const OutputAttributeTable& names = attributes();
    using AE = AttributeEntry;
    auto scalarRanges = [&](const float* values, AE entry) {
        addNodalScalar(pass, values, A, names.entry(entry));
    };
    scalarRanges(nodes.contactPenetration, AE::ContactPenetration);
    scalarRanges(nodes.addedMass, AE::AddedMassPercent);
    if (nodes.frictionSwitch != 0) scalarRanges(nodes.frictionEnergy, AE::FrictionEnergy);
    if (nodes.thicknessSwitch != 0) {
        scalarRanges(nodes.thicknessReduction, AE::ThicknessReduction);
        scalarRanges(nodes.thickness, AE::Thickness);
    }
    if (particles.impulseSwitch != 0)
        scalarRanges(nodes.impulseIntensity, particles.particleCount > 0
                                                 ? AE::BlastImpulseIntensity
                                                 : AE::BlastAndSPHImpulseIntensity);

    if (family != ElementType::CombinedShell) {
        const Measure strainRate = effectiveStrainRateMeasure(timeStep);
        for (const ContourHistory& h : histories) {
            if (!h.active) continue;
            if (h.chunkTag == kTensorChunk) {
                if (h.tensorKind == kTensorStress)
                    addTensor(pass, elements.stress, h.name, kTensorStress);
                else if (h.tensorKind == kTensorStrainRate)
                    addMeasure(pass, elements.strainIncrement, strainRate, 0, h.name, h.quantity)
                        .rateStep = &timeStep;
                else
                    addTensor(pass, elements.strain, h.name, h.tensorKind);
            } else if (h.chunkTag == kScalarChunk) {
                addHistory(pass, h.name, h.channel, h.quantity);
            }
        }

        auto measureChunk = [&](const double* tensors, const Measure& measure,
                                std::int32_t argument, AE entry, std::int32_t quantity) {
            addMeasure(pass, tensors, measure, argument, names.entry(entry), quantity);
        };
        const bool stressListed = std::any_of(histories.begin(), histories.end(), [](auto& h) {
            return h.chunkTag == kTensorChunk && h.tensorKind == kTensorStress;
        });
        if (!stressListed) {
            measureChunk(elements.stress, pressure, 0, AE::Pressure, 26);
            measureChunk(elements.stress, effectiveStress, 0, AE::EffectiveStress, 31);
        }
        if (attributeWritten(settings, AttributeSetting::FeScalarEffStressSigned))
            measureChunk(elements.stress, signedEffectiveStress, 0, AE::EffectiveStressSigned, 31);
        if (attributeWritten(settings, AttributeSetting::FeScalarPrincipalStress)) {
            const AE stresses[3] = {AE::FirstPrincipalStress, AE::SecondPrincipalStress,
                                    AE::ThirdPrincipalStress};
            for (std::int32_t k = 0; k < 3; ++k)
                measureChunk(elements.stress, principalValue, k, stresses[k], 31);
        }
        if (attributeWritten(settings, AttributeSetting::FeScalarPrincipalStrain)) {
            // Stored strains carry engineering shear; principal strains need tensor shear.
            const Measure principalStrain = [](const Tensor6& t, std::int32_t k) {
                Tensor6 h = t;
                h[3] *= 0.5f;
                h[4] *= 0.5f;
                h[5] *= 0.5f;
                return principalValue(h, k);
            };
            const AE strains[3] = {AE::FirstPrincipalStrain, AE::SecondPrincipalStrain,
                                   AE::ThirdPrincipalStrain};
            for (std::int32_t k = 0; k < 3; ++k)
                measureChunk(elements.strain, principalStrain, k, strains[k], 32);
        }

        if (materials.userOutputSwitches != nullptr) {
            for (std::int32_t j = 0; j < kUserOutputSlots; ++j) {
                if (materials.userOutputSwitches[j] != 1) continue;
                std::string_view name;
                if (materials.userOutputNames != nullptr) {
                    const char* field =
                        materials.userOutputNames + std::size_t(j) * kUserOutputNameWidth;
                    std::size_t n = 0;
                    while (n < std::size_t(kUserOutputNameWidth) && field[n] != '\0')
                        ++n;
                    name = std::string_view(field, n);
                }
                addHistory(pass, name, j, 0);
            }
        }
        if (isShell(family) && elements.thickness != nullptr)
            addThickness(pass, names.entry(AE::Thickness), 18);
    }
    runPass(os, state, ranges, pass);

    if (A < E) writeErodedElements(os, state, elements.erosionFlags, E, family);
}

} // namespace trv_output
