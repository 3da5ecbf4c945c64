/*
 * Builds the host-side tables of an assessment run from the command words, the model arrays and
 * the solver's lookup functions: the cell grid, the frame angles, the elements and faces listed
 * per cell, the material rows and the fragment numbers. The steps run in a fixed order from
 * build(), because later ones read what earlier ones stored: part roles and grid bounds feed the
 * element binning, and the material rows decide which faces are binned. They share the counts_ and
 * geometry_ records, where a word's position is its meaning. Cell positions are computed from the
 * bounds as rounded to 4-byte reals in geometry_, not from the doubles behind them. A failed check
 * throws, and build() then empties the tables before passing the exception on.
 */
#include "gpu/vaa_initializer.hpp"

#include "elements/element_axes.hpp"
#include "fracture/fragment_finder.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/point_location.hpp"
#include "model/sets.hpp"
#include "model/user_exports.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

namespace tervane::gpu {

namespace {

// 2147483648, the first value that no longer fits a signed 32-bit integer; held in 64 bits so that
// sizes can be compared with it before they are narrowed.
constexpr std::int64_t kLimit31 = std::int64_t{1} << 31;
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();
// The largest finite 4-byte real, written as a double so that real4 can test a value before
// converting it.
constexpr double kFloatMax = 3.4028234663852886e38;
// Means no value yet, both for the bounds of an empty box and for a thickness that was not found.
// estimateThickness counts lengths from 1e10 up as unset, so this must stay well above that.
constexpr double kUnset = 1.0e20;
constexpr std::int32_t kFaceSetKeyword = 13;
// Entity kinds as the command words give them. kEntityAll is rewritten as the part set
// kAllPartsWithMaterial before parts or nodes are looked up.
constexpr std::int32_t kEntityPart = 6;
constexpr std::int32_t kEntityPartSet = 7;
constexpr std::int32_t kEntityAll = 100;
// Corner nodes per solid type code 1 to 9, read at [t - 1]. Shells are not in the table;
// solidCorners answers for them.
constexpr std::int32_t kSolidCorners[9] = {4, 8, 4, 8, 4, 8, 6, 6, 6};

// Bad input ends in std::invalid_argument, while sizes and counts that do not fit end in
// std::overflow_error, so a caller can tell the two apart.
[[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument("VAA initializer: " + what);
}
[[noreturn]] void overflow(const std::string& what) {
    throw std::overflow_error("VAA initializer: " + what);
}
[[noreturn]] void bufferLimit() {
    overflow("32-bit buffer limit exceeded");
}

// The range is tested before the cast, since converting a double beyond the float range is
// undefined. Rounding is accepted, and so is underflow: 1e-50 comes back as 0, which is why
// buildGrid tests its positive inputs again after storing them.
float real4(double v) {
    if (!std::isfinite(v) || std::fabs(v) > kFloatMax) fail("value cannot be stored as real*4");
    return static_cast<float>(v);
}

// Table cells and command reals carry IDs as reals. The value is rounded to the nearest integer,
// halves away from zero, so 12.0 and 12.4 both give 12. NaN, infinities and values outside 32 bits
// are refused before the cast.
std::int32_t integerValued(double v) {
    const double r = std::round(v);
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0)
        fail("invalid integer-valued input");
    return static_cast<std::int32_t>(r);
}

// Products of more than two factors are chained through this function, so that each partial
// product is checked and not just the last one.
std::int64_t product(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r)) overflow("array size overflow");
    return r;
}

std::int32_t fit31(std::int64_t v) {
    if (v < 0 || v >= kLimit31) bufferLimit();
    return static_cast<std::int32_t>(v);
}

// Also answers for shells, with 4 corners. Any other t must be 1 to 9, since it indexes the table
// unchecked.
std::int32_t solidCorners(std::int32_t t) {
    return t == kShellList ? 4 : kSolidCorners[t - 1];
}

// The odd face kinds are triangles. estimateThickness uses this to choose the local coordinates of
// a face's centre and of a hit point.
bool triangularKind(std::int32_t kind) {
    return kind == 1 || kind == 3 || kind == 5;
}

double dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Range of cells [lo, hi] along one axis for the interval [a, b]; empty when lo > hi.
void axisRange(double a, double b, double origin, double edge, std::int32_t n, std::int64_t& lo,
               std::int64_t& hi) {
    const double inv = 1.0 / edge;
    double l = std::floor((a - origin) * inv);
    double h = std::floor((b - origin) * inv);
    // Clamping is done in doubles, before the casts. An interval wholly above the grid gives lo =
    // n and hi = n - 1, one wholly below gives lo = 0 and hi = -1, and both read as empty. With
    // origin 0, edge 2 and n = 5, the interval [3, 7] gives cells 1 to 3.
    l = l >= n ? n : (l < 0.0 ? 0.0 : l);
    h = h >= n ? n - 1.0 : (h < 0.0 ? -1.0 : h);
    lo = static_cast<std::int64_t>(l);
    hi = static_cast<std::int64_t>(h);
}

// Starts inverted, so the first point added sets both bounds; a box without points keeps lo > hi.
struct Box {
    double lo[3] = {kUnset, kUnset, kUnset};
    double hi[3] = {-kUnset, -kUnset, -kUnset};
    void add(const double* x) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], x[a]);
            hi[a] = std::max(hi[a], x[a]);
        }
    }
};

} // namespace

// Expects the three cell counts along the axes. The limit is one below the 32-bit maximum because
// the start arrays hold one entry more than there are cells, and that length must fit as well.
std::int64_t vaaCellTotal(const std::int32_t* n) {
    std::int64_t cells = 1;
    for (int a = 0; a < 3; ++a)
        cells = product(cells, n[a]);
    if (cells >= kMaxInt) bufferLimit();
    return cells;
}

VaaInitializer::VaaInitializer(const VaaInitParam& param, GpuTimer& timer,
                               const VaaInitInputs& inputs)
    : param_(param), timer_(timer), in_(inputs) {
    // Without a command the object stays unbuilt and its tables empty. With just one of the two
    // command arrays, build() still runs, so that checkInputs reports the missing one.
    if (in_.commandIntegers || in_.commandReals) build();
}

void VaaInitializer::clearAll() {
    counts_ = {};
    geometry_ = {};
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    for (auto* v :
         {&elementIndex_, &elementType_, &elementCorners_, &cellElementStart_, &cellElements_,
          &fragmentOfElement_, &armourPart_, &maskingPart_, &vitalVolumePart_, &cellFaceStart_,
          &cellFaces_, &faceMaterial_, &partRole_, &maskingNode_, &domainNode_, &singlePart_})
        std::vector<std::int32_t>().swap(*v);
    for (auto* v : {&elementCapacity_, &frameAngles_, &materialTable_, &sensitivity_, &faceEdge_})
        std::vector<float>().swap(*v);
    std::vector<double>().swap(nodeThickness_);
    partSetCache_.clear();
    materialCache_.clear();
    curveCache_.clear();
    tableCache_.clear();
    partListLength_ = 0;
    edgeWidthMax_ = 0.0;
}

void VaaInitializer::build() {
    // A second call after a successful build returns at once; the flag is set after the last step
    // has passed.
    if (built_) return;
    timer_.start(0);
    try {
        clearAll();
        checkInputs();
        // Words 16 to 19 are taken over from the caller's record. This has to follow clearAll(),
        // which zeroes the whole counts record.
        if (param_.countsRecord)
            for (int w = 16; w <= 19; ++w)
                counts_.w[static_cast<std::size_t>(w)] = param_.countsRecord[w];
        // The order matters. binElements needs the roles of markParts and the grid of buildGrid,
        // buildFrameAngles needs the counts and limits of buildGrid, buildMaterials fills one
        // capacity per element that binElements listed, and binFaces reads the material rows and
        // face edges of buildMaterials.
        markParts();
        buildGrid();
        buildFrameAngles();
        binElements();
        buildMaterials();
        assignFragments();
        binFaces();
    } catch (...) {
        // A failed step leaves no half-filled table behind, and the timer is stopped on this path
        // too, so its start and stop stay paired.
        clearAll();
        timer_.stop(0);
        throw;
    }
    // These vectors and the lookup caches carry data between the steps and are not needed once the
    // tables stand.
    for (auto* v : {&partRole_, &maskingNode_, &domainNode_, &singlePart_})
        std::vector<std::int32_t>().swap(*v);
    std::vector<double>().swap(nodeThickness_);
    partSetCache_.clear();
    materialCache_.clear();
    curveCache_.clear();
    tableCache_.clear();
    built_ = true;
    timer_.stop(0);
}

std::int32_t VaaInitializer::cellFaceCount() const {
    if (cellFaces_.size() >= static_cast<std::size_t>(kLimit31)) bufferLimit();
    return static_cast<std::int32_t>(cellFaces_.size());
}

// Command word 10 holds the ID of the face table, 0 for none. The built_ test comes first, so the
// answer is false before a successful build.
bool VaaInitializer::facePropertiesGiven() const {
    return built_ && ci(10) != 0;
}

std::int32_t VaaInitializer::elementCount(std::int32_t t) const {
    return t == kShellList ? param_.shellCount : param_.solidCounts[t - 1];
}

// ---- Inputs ---------------------------------------------------------------------------------

void VaaInitializer::checkInputs() {
    const VaaInitParam& p = param_;
    // The later checks dereference these pointers, so their presence is tested first.
    if (!in_.commandIntegers || !in_.commandReals || !in_.nodeCoordinates || !in_.legacySpallCount)
        fail("missing command, coordinates or legacy spall count");
    // partSlots is one more than the number of parts, so 2 is the least that leaves room for a
    // part.
    if (p.nodeCount <= 0 || p.faceCount < 0 || p.materialCount <= 0 || p.shellCount < 0 ||
        p.partSlots < 2 || p.vitalVolumeCount < 0 || p.curveCount < 0 || !p.solidCounts)
        fail("invalid model dimensions");
    if (!in_.materialParameters) fail("missing material parameters");
    if (p.faceCount > 0) {
        if (!p.faceExterior || !in_.faceNodes || !in_.faceOwnerOffset || !in_.faceOwners ||
            !in_.faceNormals || !in_.faceCenters || !in_.faceSizes)
            fail("missing face arrays");
        if (p.spallFlag != 0 && !in_.faceAreas) fail("missing face areas");
    }
    if (p.vitalVolumeCount > 0 && !p.sensitivities) fail("missing vital-volume sensitivities");
    // Fragment sizes and fragment elements describe one list together, so both must be given or
    // neither.
    if (in_.legacyFragmentCount < 0 ||
        (in_.legacyFragmentSizes == nullptr) != (in_.legacyFragmentElements == nullptr))
        fail("invalid legacy fragment distribution");
    // These counts arrive twice, in the parameters and from the command functions. Tables are
    // sized by the one and filled through the other, so the two must agree.
    if (vaa_vital_volume_count_() != p.vitalVolumeCount ||
        (vaa_masking_count_() > 0) != (p.maskingFlag != 0) ||
        (vaa_spall_count_() > 0) != (p.spallFlag != 0))
        fail("command counts and VaaInitParam disagree");
    if (p.spallFlag != 0 && p.vitalVolumeCount == 0) fail("spall requires explicit vital volumes");
    // Conditions written as !(q > 0.0) also refuse NaN. Ray spacing 0 and density 0 are allowed
    // and have a meaning: buildGrid replaces the spacing by half the reference capacity, and
    // buildMaterials then computes capacities without densities.
    const double q = cr(1), r = cr(2), rho = cr(10);
    if (*in_.legacySpallCount < 0 || !std::isfinite(q) || !(q > 0.0) || !std::isfinite(r) ||
        !(r >= 0.0) || !std::isfinite(rho) || !(rho >= 0.0))
        fail("invalid reference capacity, ray spacing or density");
    // One-based loops run while e <= count and then increment, so a count of 2147483647 would
    // overflow the 32-bit index.
    if (p.faceCount == kMaxInt || p.shellCount == kMaxInt)
        overflow("model count exceeds one-based loop range");
    for (int k = 0; k < 9; ++k)
        if (p.solidCounts[k] < 0 || p.solidCounts[k] > kMaxInt - 1) fail("invalid solid count");
    for (std::int32_t k = 1; k <= p.nodeCount; ++k) {
        const double* x = node(k);
        if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2]))
            fail("nonfinite node coordinate");
        if (in_.splitNodeMaster) {
            // A master of 0 is accepted at this point. The face steps refuse it later, for corner
            // nodes of the faces they work on.
            const std::int32_t m = in_.splitNodeMaster[k - 1];
            if (m < 0 || m > p.nodeCount) fail("invalid split-node mapping");
        }
    }
    for (std::int32_t v = 0; v < p.vitalVolumeCount; ++v) {
        const float s = p.sensitivities[v];
        if (!std::isfinite(s) || !(s >= 0.0F) || !(s <= 1.0F))
            fail("invalid vital-volume sensitivity");
    }
    // Part numbers run from 1 to partSlots - 1, and each must have a positive user ID.
    std::int32_t largest = 0;
    for (std::int32_t part = 1; part <= p.partSlots - 1; ++part) {
        const std::int32_t u = part_i2u(part);
        if (u <= 0) fail("invalid part user ID");
        largest = std::max(largest, u);
    }
    if (largest == kMaxInt) bufferLimit();
    // User IDs are positive, so a set without repeated parts cannot be longer than this;
    // partsOfEntity refuses longer ones.
    partListLength_ = std::int64_t{largest} + 1;
}

// ---- Lookups --------------------------------------------------------------------------------

const std::vector<std::int32_t>& VaaInitializer::partsOfEntity(std::int32_t type, std::int32_t id) {
    // Returns internal part numbers, from 1 to partSlots - 1, so that callers can index the part
    // arrays at p - 1 without a further check.
    if (type == kEntityAll) {
        type = kEntityPartSet;
        id = kAllPartsWithMaterial;
    }
    const std::int32_t parts = param_.partSlots - 1;
    if (type != kEntityPartSet) {
        const std::int32_t p = part_u2i(id, 0);
        if (p < 1 || p > parts) fail("unknown part " + std::to_string(id));
        // One shared vector serves the single-part case, and the next such call overwrites it. Use
        // the returned reference before calling again, or copy the list as markParts does for the
        // armour.
        singlePart_.assign(1, p);
        return singlePart_;
    }
    if (const auto hit = partSetCache_.find(id); hit != partSetCache_.end()) return hit->second;
    std::vector<std::int32_t> users;
    // The call gets a copy of id because set is tested for -1 afterwards, while the unchanged id
    // is still needed for the message and as the cache key.
    std::int32_t set = id;
    part_set_parts(users, set, kVaaKeyword);
    const std::int64_t count = static_cast<std::int64_t>(users.size());
    if (set == -1 || count <= 0 || count > partListLength_)
        fail("unknown or empty part set " + std::to_string(id));
    // User IDs are replaced in place by internal numbers, so the cached list needs no second
    // translation.
    for (std::int32_t& u : users) {
        const std::int32_t p = part_u2i(u, 0);
        if (p <= 0 || p > parts) fail("unknown part in set " + std::to_string(id));
        u = p;
    }
    return partSetCache_.emplace(id, std::move(users)).first->second;
}

// Results enter the cache after the range check, so a hit needs no check; an unknown ID throws and
// is not remembered.
std::int32_t VaaInitializer::materialIndex(std::int32_t id) {
    if (const auto hit = materialCache_.find(id); hit != materialCache_.end()) return hit->second;
    const std::int32_t m = mat_u2i(id);
    if (m < 1 || m > param_.materialCount) fail("unknown material " + std::to_string(id));
    materialCache_.emplace(id, m);
    return m;
}

std::int32_t VaaInitializer::curveIndex(std::int32_t id) {
    // Curve ID 0 means no curve and gives index 0. Other IDs must lead to an index from 1 to
    // curveCount.
    if (id == 0) return 0;
    if (const auto hit = curveCache_.find(id); hit != curveCache_.end()) return hit->second;
    const std::int32_t c = curve_index(id, 0);
    if (c < 1 || c > param_.curveCount) fail("invalid curve " + std::to_string(id));
    curveCache_.emplace(id, c);
    return c;
}

std::int32_t VaaInitializer::tableIndex(std::int32_t id) {
    if (const auto hit = tableCache_.find(id); hit != tableCache_.end()) return hit->second;
    const std::int32_t t = table_u2i(id);
    if (t < 1) fail("unknown table " + std::to_string(id));
    tableCache_.emplace(id, t);
    return t;
}

VaaInitializer::TableView VaaInitializer::tableData(std::int32_t t,
                                                    std::int32_t leastColumns) const {
    if (t < 1 || !in_.tableRecords || !in_.tableValues) fail("missing table arrays");
    // A table record takes 100 integers, so table 3 starts at integer 200. Read here are the
    // columns, the rows and the one-based position of the first value.
    const std::int32_t* rec = in_.tableRecords + 100 * std::int64_t{t - 1};
    const std::int32_t columns = rec[1], rows = rec[2], first = rec[3];
    if (columns < leastColumns || rows < 1 || first < 1)
        fail("malformed table " + std::to_string(t));
    // Rows and columns each fit 32 bits, but their product need not, hence the checked 64-bit
    // form. The end position is tested too, since a small table can start far along the value
    // array.
    const std::int64_t values = product(rows, columns);
    if (values >= kLimit31 || values + first - 1 >= kLimit31) bufferLimit();
    // The view points into the caller's value array and owns nothing. It holds zero-based
    // positions, so the one-based start is shifted here.
    return TableView{in_.tableValues + (first - 1), rows, columns};
}

// ---- Part roles -----------------------------------------------------------------------------

void VaaInitializer::markParts() {
    // Part p is kept at [p - 1] in the flag and role arrays, although they have partSlots entries;
    // node k is likewise kept at [k - 1].
    const std::size_t parts = static_cast<std::size_t>(param_.partSlots);
    const std::size_t nodes = static_cast<std::size_t>(param_.nodeCount) + 1;
    armourPart_.assign(parts, 0);
    maskingPart_.assign(parts, 0);
    partRole_.assign(parts, 0);
    maskingNode_.assign(nodes, 0);
    domainNode_.assign(nodes, 0);

    const std::vector<std::int32_t> armour = partsOfEntity(ci(3), ci(4));
    // With all parts chosen, every slot is flagged, the spare last one included. The role below
    // goes only to the parts the lookup returns.
    if (ci(3) == kEntityAll) std::fill(armourPart_.begin(), armourPart_.end(), 1);
    for (std::int32_t p : armour) {
        armourPart_[static_cast<std::size_t>(p - 1)] = 1;
        partRole_[static_cast<std::size_t>(p - 1)] = 1;
    }

    std::unordered_set<std::int32_t> seen;
    for (std::int32_t i = 1; i <= vaa_masking_count_(); ++i) {
        std::int32_t coid = 0, type = 0, id = 0;
        vaa_masking_get_(i, coid, type, id);
        // Each masking command needs its own positive ID, and it can name a part or a part set but
        // not all parts.
        if (coid < 1 || !seen.insert(coid).second ||
            (type != kEntityPart && type != kEntityPartSet) || id < 1)
            fail("invalid masking command");
        for (std::int32_t p : partsOfEntity(type, id)) {
            maskingPart_[static_cast<std::size_t>(p - 1)] = 1;
            partRole_[static_cast<std::size_t>(p - 1)] = 1;
        }
        // These node flags make buildGrid widen the model box so that the masking parts lie inside
        // the grid.
        entity_node_flags(maskingNode_, type, id, 0);
    }

    const bool vital = param_.vitalVolumeCount >= 1;
    for (std::int32_t p : partsOfEntity(ci(5), ci(6))) {
        std::int32_t& role = partRole_[static_cast<std::size_t>(p - 1)];
        // Role 0 leaves a part out, 1 marks armour or masking, and -1 the protected volume. A part
        // that is armour or masking and also protected gets 2 when vital volumes are given and -1
        // otherwise. binElements negates the element index for role -1 alone, so role 2 keeps
        // positive indices.
        role = role == 1 && vital ? 2 : -1;
    }

    // Geometry 0 means no restriction, so all nodes count as inside. Otherwise binElements drops
    // an element as soon as one of its corners is not flagged.
    if (std::int32_t g = ci(2); g == 0) {
        std::fill(domainNode_.begin(), domainNode_.end(), 1);
    } else {
        geometry_node_flags(g, domainNode_, kVaaKeyword);
    }

    const std::int64_t v = param_.vitalVolumeCount;
    const std::int64_t slots = product(v, param_.partSlots);
    vitalVolumePart_.assign(static_cast<std::size_t>(slots), 0);
    if (v > 0) {
        // The solver core lays the membership out over its own part count; the copy keeps
        // ours, whatever the two say.
        const std::int64_t rows = std::int64_t{part_total} + 1;
        std::vector<std::int32_t> core(static_cast<std::size_t>(product(v, rows)), 0);
        vaa_vital_volume_elements_(core.data());
        // Copies what both layouts share, volume by volume; entries beyond it stay 0. With 5
        // entries per volume in the core and 4 here, volume 2 is read from core[5] to core[8] and
        // written to [4] to [7].
        const std::int64_t keep = std::min<std::int64_t>(rows, param_.partSlots);
        for (std::int64_t k = 0; k < v; ++k)
            std::copy_n(core.begin() + k * rows, keep,
                        vitalVolumePart_.begin() + k * param_.partSlots);
        sensitivity_.assign(param_.sensitivities, param_.sensitivities + v);
    }
    // From here on sensitivity_ holds the values, and the caller's array is no longer referred to.
    param_.sensitivities = nullptr;
}

// ---- Grid and frames ------------------------------------------------------------------------

void VaaInitializer::buildGrid() {
    auto& c = counts_.w;
    auto& g = geometry_.w;
    std::int32_t nh = ci(8);
    if (nh < 0) fail("negative angle count");
    std::int32_t nv = ci(9);
    struct Direction {
        std::int32_t n;
        double first, last;
    } dir[2];
    for (int k = 0; k < 2; ++k) {
        std::int32_t& n = k == 0 ? nh : nv;
        if (k == 1 && n < 0) fail("negative angle count");
        const std::int32_t realFirst = k == 0 ? 5 : 7;
        Direction& d = dir[k];
        // With a positive count, two command reals give the first and last angle: words 5 and 6
        // for the first direction, 7 and 8 for the second.
        if (n > 0) {
            d.first = cr(realFirst);
            d.last = cr(realFirst + 1);
        } else {
            // With count 0 the real word holds a table ID instead of an angle. The table's rows
            // give the count, and its first and last row the limits. The index stored in word 12
            // or 13 is at least 1, and that nonzero value makes buildFrameAngles read the angles
            // row by row.
            const std::int32_t t = tableIndex(integerValued(cr(realFirst)));
            const TableView tab = tableData(t, 1);
            n = tab.rows;
            d.first = tab.at(0, 0);
            d.last = tab.at(tab.rows - 1, 0);
            c[static_cast<std::size_t>(12 + k)] = t;
        }
        d.n = n;
        // Called for the range check alone; the angles themselves go on as doubles.
        real4(d.first);
        real4(d.last);
    }

    // Model box around armour, protected volume and masking; target box around the protected.
    const std::size_t nodes = static_cast<std::size_t>(param_.nodeCount) + 1;
    std::vector<std::int32_t> flags(nodes, 0);
    Box model, target;
    for (int w = 0; w < 2; ++w) {
        std::int32_t type = ci(w == 0 ? 3 : 5), id = ci(w == 0 ? 4 : 6);
        if (type == kEntityAll) {
            type = kEntityPartSet;
            id = kAllPartsWithMaterial;
        }
        // Cleared in each pass, so after the loop flags holds the nodes of the protected volume,
        // on which the target box below relies.
        std::fill(flags.begin(), flags.end(), 0);
        entity_node_flags(flags, type, id, 0);
        bool any = false;
        for (std::int32_t k = 1; k <= param_.nodeCount; ++k)
            if (flags[static_cast<std::size_t>(k - 1)] != 0) {
                model.add(node(k));
                any = true;
            }
        if (!any) fail("armour or target has no nodes");
    }
    // Masking nodes widen the model box but not the target box, which bounds the protected volume.
    for (std::int32_t k = 1; k <= param_.nodeCount; ++k) {
        if (maskingNode_[static_cast<std::size_t>(k - 1)] != 0) model.add(node(k));
        if (flags[static_cast<std::size_t>(k - 1)] != 0) target.add(node(k));
    }
    double largest = 0.0;
    for (int a = 0; a < 3; ++a)
        largest = std::max(largest, model.hi[a] - model.lo[a]);
    if (!std::isfinite(largest) || !(largest > 0.0)) fail("degenerate model bounds");
    // The margin is taken from the largest extent and added on each side of every axis, so a flat
    // model still gets a grid with volume. Extents of 2, 1 and 0 give a margin of 0.1 and a grid
    // of 2.2 by 1.2 by 0.2.
    const double pad = 0.05 * largest;
    double extent[3];
    for (int a = 0; a < 3; ++a) {
        model.lo[a] -= pad;
        model.hi[a] += pad;
        extent[a] = model.hi[a] - model.lo[a];
    }
    // The fallback comes after the padding, so in this case the target box includes the margin.
    if (ci(5) == 0 || *in_.legacySpallCount != 0) target = model;
    const double volume = extent[0] * extent[1] * extent[2];
    if (!std::isfinite(volume) || !(volume > 0.0)) fail("invalid grid volume");

    const double q = cr(1);
    // A ray spacing of 0 stands for half the reference capacity: 20 gives a spacing of 10.
    const double r = cr(2) == 0.0 ? 0.5 * q : cr(2);
    const double s = vaa_cell_size(volume, q);
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
        const double n = vaa_cells_along(extent[a], s);
        if (!std::isfinite(n) || n < 1.0 || n > 2147483647.0) overflow("invalid grid dimension");
        // Counts words 5 to 7 hold the cells per axis. Geometry words 8 to 13 hold the lower and
        // upper corner of the model box, and 14 to 19 those of the target box. The binning steps
        // read cells and bounds back from these positions.
        c[static_cast<std::size_t>(5 + a)] = static_cast<std::int32_t>(n);
        g[static_cast<std::size_t>(8 + a)] = real4(model.lo[a]);
        g[static_cast<std::size_t>(11 + a)] = real4(model.hi[a]);
        g[static_cast<std::size_t>(14 + a)] = real4(target.lo[a]);
        g[static_cast<std::size_t>(17 + a)] = real4(target.hi[a]);
        sum += (target.hi[a] - target.lo[a]) * (target.hi[a] - target.lo[a]);
    }
    // Called for its limit check; the total itself is not needed here.
    vaaCellTotal(&c[5]);
    const double diagonal = std::sqrt(sum);
    // No view of the target box is wider than its space diagonal, so one line count taken from it
    // can serve all frames.
    const double lines = vaa_lines_per_row(diagonal, r);
    if (!std::isfinite(lines) || lines < 1.0 || lines > 2147483647.0)
        overflow("invalid shooting-grid dimension");
    const std::int32_t n = static_cast<std::int32_t>(lines);

    // Words 0 and 1 hold the angle counts, 2 and 3 the lines along the two sides of a frame's
    // square grid. Word 14 holds the frames and word 4 the rays of all frames, both below 2^31: 12
    // by 3 angles with n = 100 give 36 frames and 360000 rays.
    c[0] = dir[0].n;
    c[1] = dir[1].n;
    c[2] = c[3] = n;
    const std::int32_t frames = fit31(product(dir[0].n, dir[1].n));
    c[14] = frames;
    c[4] = fit31(product(product(frames, n), n));
    c[11] = 1;
    c[15] = ci(12);

    for (int k = 0; k < 2; ++k) {
        const Direction& d = dir[k];
        const double span = d.last - d.first;
        // The divisor is rounded to a 4-byte real, as in buildFrameAngles, before the step is
        // formed. Words 0 and 1 get first angle and step of the first direction, words 2 and 3
        // those of the second.
        const float divisor = static_cast<float>(vaa_frame_divisor(d.n, span, k == 0));
        g[static_cast<std::size_t>(2 * k)] = real4(d.first);
        g[static_cast<std::size_t>(2 * k + 1)] = real4(span / static_cast<double>(divisor));
    }
    g[4] = g[5] = real4(diagonal);
    g[6] = real4(s);
    g[7] = real4(r);
    g[20] = 0.01F;
    g[21] = real4(q);
    g[22] = real4(dir[0].first);
    g[23] = real4(dir[0].last);
    g[24] = real4(dir[1].first);
    g[25] = real4(dir[1].last);
    // checkInputs saw these as positive doubles, but a tiny value can become 0 when stored in 4
    // bytes.
    if (!(g[6] > 0.0F) || !(g[7] > 0.0F) || !(g[21] > 0.0F))
        fail("positive input underflowed in real*4 storage");
    double modelSum = 0.0;
    float targetSum = 0.0F;
    for (int a = 0; a < 3; ++a) {
        // The bounds are checked again as stored, since rounding can make them meet: 1000000000
        // and 1000000001 give the same 4-byte real, and the cell edge would be 0.
        const std::int32_t na = c[static_cast<std::size_t>(5 + a)];
        const double lo = g[static_cast<std::size_t>(8 + a)],
                     hi = g[static_cast<std::size_t>(11 + a)];
        const double edge = (hi - lo) / na;
        if (na <= 0 || !std::isfinite(edge) || !(edge > 0.0)) fail("unusable rounded grid bounds");
        modelSum += (hi - lo) * (hi - lo);
        // The target's sum is formed in 4-byte reals and the model's in doubles. Words 27 and 28
        // receive half the diagonals, so a change of either type can change their last digits.
        const float t = g[static_cast<std::size_t>(17 + a)] - g[static_cast<std::size_t>(14 + a)];
        targetSum += t * t;
    }
    g[27] = real4(0.5 * std::sqrt(modelSum));
    g[28] = real4(0.5F * std::sqrt(targetSum));
}

void VaaInitializer::buildFrameAngles() {
    const std::int32_t frames = counts_.w[14];
    if (frames < 0) overflow("array size overflow");
    frameAngles_.assign(2 * static_cast<std::size_t>(frames), 0.0F);
    const std::int32_t count[2] = {counts_.w[0], counts_.w[1]};
    std::vector<float> angles[2];
    for (int k = 0; k < 2; ++k) {
        angles[k].resize(static_cast<std::size_t>(count[k]));
        const std::int32_t t = counts_.w[static_cast<std::size_t>(12 + k)];
        if (t != 0) {
            const TableView tab = tableData(t, 1);
            // frameAngles_ was sized from the row count that buildGrid stored, so the table must
            // still have as many rows.
            if (tab.rows != count[k]) fail("angle table changed");
            for (std::int32_t i = 0; i < count[k]; ++i)
                angles[k][static_cast<std::size_t>(i)] = real4(tab.at(i, 0));
        } else {
            // Starts from the limits as stored in words 22 to 25, not from the doubles of the
            // command, so the angles agree with the record.
            const double first = geometry_.w[static_cast<std::size_t>(22 + 2 * k)];
            const double last = geometry_.w[static_cast<std::size_t>(23 + 2 * k)];
            const double divisor =
                static_cast<float>(vaa_frame_divisor(count[k], last - first, k == 0));
            // Angle i lies i steps of (last - first) / divisor above the first. If the divisor is
            // 3, limits 0 and 90 give 0, 30, 60 and 90.
            for (std::int32_t i = 0; i < count[k]; ++i)
                angles[k][static_cast<std::size_t>(i)] =
                    real4(first + i * (last - first) / divisor);
        }
    }
    for (std::int32_t ih = 0; ih < count[0]; ++ih)
        for (std::int32_t iv = 0; iv < count[1]; ++iv) {
            // The second direction runs fastest, with two reals per frame. With 3 second angles,
            // ih = 2 and iv = 1 give frame 7, stored at [14] and [15].
            const std::size_t f = static_cast<std::size_t>(ih) * count[1] + iv;
            frameAngles_[2 * f] = angles[0][static_cast<std::size_t>(ih)];
            frameAngles_[2 * f + 1] = angles[1][static_cast<std::size_t>(iv)];
        }
}

// ---- Elements and materials -----------------------------------------------------------------

void VaaInitializer::cellEdges(double* d) const {
    for (int a = 0; a < 3; ++a) {
        const std::int32_t n = counts_.w[static_cast<std::size_t>(5 + a)];
        const double lo = geometry_.w[static_cast<std::size_t>(8 + a)];
        const double hi = geometry_.w[static_cast<std::size_t>(11 + a)];
        // The edge comes from the stored 4-byte bounds, so the binning follows the grid as
        // recorded. The count as a 4-byte real is exact up to 16777216.
        d[a] = (hi - lo) / static_cast<float>(n);
        if (n <= 0 || !std::isfinite(d[a]) || !(d[a] > 0.0)) fail("unusable rounded grid bounds");
    }
}

void VaaInitializer::binElements() {
    double d[3];
    cellEdges(d);
    // Half the space diagonal of a cell is the radius of the sphere around it. A solid farther
    // than this from the cell's centre cannot touch the cell, so the test below drops no cell that
    // is needed, though it can keep a few extra near the corners. A cube of edge 2 gives about
    // 1.73.
    const double half = 0.5 * std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const std::int32_t* n = &counts_.w[5];
    const double origin[3] = {geometry_.w[8], geometry_.w[9], geometry_.w[10]};
    const std::int64_t nx = n[0], nxy = std::int64_t{n[0]} * n[1];
    const std::int64_t cells = nxy * n[2];
    cellElementStart_.assign(static_cast<std::size_t>(cells) + 1, 0);

    // The cells of each listed element, element after element.
    std::vector<std::int32_t> taken, takenEnd;
    // This order fixes the entry numbers: all listed elements of type 1 come first and the shells
    // last.
    constexpr std::int32_t kTypes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellList};
    std::int32_t nodes[kMaxElementNodes];
    for (std::int32_t t : kTypes) {
        const std::int32_t count = elementCount(t);
        const std::int32_t corners = solidCorners(t);
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t part = element_part(e, t);
            if (part < 1 || part >= param_.partSlots) fail("invalid element part");
            const std::int32_t role = partRole_[static_cast<std::size_t>(part - 1)];
            // Parts without a role are skipped, and so are solids with a nonzero failure flag;
            // shells are not asked for one.
            if (role == 0 || (t != kShellList && element_fail(e, t) != 0)) continue;
            element_nodes_(e, t, nodes);
            bool inside = true;
            for (std::int32_t k = 0; k < corners; ++k) {
                if (nodes[k] < 1 || nodes[k] > param_.nodeCount)
                    fail("invalid corner node (including shell corner four)");
                // The loop goes on after a corner outside the domain, so the remaining corner IDs
                // are still checked.
                if (domainNode_[static_cast<std::size_t>(nodes[k] - 1)] == 0) inside = false;
            }
            if (!inside) continue;
            if (elementIndex_.size() >= static_cast<std::size_t>(kMaxInt)) bufferLimit();
            // The sign carries the role: elements of protected parts with role -1 are stored as
            // -e. buildMaterials passes over them, so their capacity stays 0.
            elementIndex_.push_back(role == -1 ? -e : e);
            elementType_.push_back(t);
            // Eight corner slots per entry whatever the type, with 0 in the unused ones, so entry
            // j starts at 8 j.
            for (std::int32_t k = 0; k < 8; ++k)
                elementCorners_.push_back(k < corners ? nodes[k] : 0);

            double box[6];
            element_bbox(e, t, box);
            std::int64_t lo[3], hi[3];
            bool empty = false;
            for (int a = 0; a < 3; ++a) {
                if (!std::isfinite(box[a]) || !std::isfinite(box[3 + a]) || box[a] > box[3 + a])
                    fail("invalid geometry bounds");
                axisRange(box[a], box[3 + a], origin[a], d[a], n[a], lo[a], hi[a]);
                empty = empty || lo[a] > hi[a];
            }
            if (!empty)
                for (std::int64_t ix = lo[0]; ix <= hi[0]; ++ix)
                    for (std::int64_t iy = lo[1]; iy <= hi[1]; ++iy)
                        for (std::int64_t iz = lo[2]; iz <= hi[2]; ++iz) {
                            // Shells skip the distance test and take all cells of their bounding
                            // box.
                            if (t != kShellList) {
                                const double centre[3] = {origin[0] + (ix + 0.5) * d[0],
                                                          origin[1] + (iy + 0.5) * d[1],
                                                          origin[2] + (iz + 0.5) * d[2]};
                                const double dist = element_point_distance(e, t, centre);
                                if (!std::isfinite(dist)) fail("nonfinite element distance");
                                if (dist > half) continue;
                            }
                            // x runs fastest, then y, then z. In a grid of 4 by 3 by 2 cells, cell
                            // (1, 2, 1) has index 1 + 4 * 2 + 12 * 1 = 21. binFaces uses the same
                            // formula.
                            const std::int64_t cell = ix + nx * iy + nxy * iz;
                            if (taken.size() >= static_cast<std::size_t>(kMaxInt - 1) ||
                                cell >= kLimit31)
                                bufferLimit();
                            taken.push_back(static_cast<std::int32_t>(cell));
                            // The count goes one place up, so that the running sum below turns it
                            // into the start of the following cell.
                            ++cellElementStart_[static_cast<std::size_t>(cell) + 1];
                        }
            // Pushed for elements without cells too, so that position j here stays in step with
            // entry j of the element arrays.
            takenEnd.push_back(static_cast<std::int32_t>(taken.size()));
        }
    }
    // Counts become one-based starts: 2, 0 and 3 elements give 1, 3, 3, 6. Cell k then owns the
    // entries from start[k] to start[k + 1] - 1, and an empty cell has two equal starts.
    std::int64_t sum = 1;
    cellElementStart_[0] = 1;
    for (std::size_t k = 1; k < cellElementStart_.size(); ++k) {
        sum += cellElementStart_[k];
        if (sum > kMaxInt) bufferLimit();
        cellElementStart_[k] = static_cast<std::int32_t>(sum);
    }
    cellElements_.assign(taken.size(), 0);
    // A write cursor per cell, copied from the starts so that these stay intact. Elements are
    // placed in entry order, so each cell lists them ascending, as one-based entry numbers.
    std::vector<std::int32_t> next(cellElementStart_.begin(), cellElementStart_.end() - 1);
    std::size_t from = 0;
    for (std::size_t j = 0; j < takenEnd.size(); ++j) {
        for (; from < static_cast<std::size_t>(takenEnd[j]); ++from) {
            std::int32_t& slot = next[static_cast<std::size_t>(taken[from])];
            cellElements_[static_cast<std::size_t>(slot - 1)] = static_cast<std::int32_t>(j + 1);
            ++slot;
        }
    }
    counts_.w[8] = fit31(static_cast<std::int64_t>(cellElements_.size()));
    counts_.w[9] = fit31(static_cast<std::int64_t>(elementIndex_.size()));
    // Sized here and left at 0; the capacities need the material rows, which buildMaterials fills
    // later.
    elementCapacity_.assign(elementIndex_.size(), 0.0F);
}

void VaaInitializer::buildMaterials() {
    const std::int32_t materials = param_.materialCount;
    // Materials that the table does not name keep a row of zeros. binFaces reads the zeros as no
    // capacity and no edge width, and skips faces of such materials.
    materialTable_.assign(static_cast<std::size_t>(kVaaMaterialEntries) * materials, 0.0F);
    faceEdge_.assign(2 * static_cast<std::size_t>(param_.faceCount), 0.0F);
    for (int k = 0; k < 4; ++k)
        counts_.w[static_cast<std::size_t>(20 + k)] = curveIndex(ci(11 + k));
    const std::int32_t c0 = counts_.w[20];
    const double q = cr(1), rhoRef = cr(10);

    std::unordered_set<std::int32_t> tabled;
    double widest = 0.0;
    if (ci(7) != 0) {
        // The first two columns, material ID and capacity, are required; the others may be
        // missing.
        const TableView tab = tableData(tableIndex(ci(7)), 2);
        for (std::int32_t row = 0; row < tab.rows; ++row) {
            const std::int32_t id = integerValued(tab.at(row, 0));
            const std::int32_t m = materialIndex(id);
            tabled.insert(id);
            const double capacity = tab.at(row, 1);
            if (!std::isfinite(capacity) || !(capacity > 0.0))
                fail("material capacity must be positive");
            // Columns are counted from 1 here, and a missing one reads as 0.
            const auto column = [&](std::int32_t k) {
                return tab.columns >= k ? tab.at(row, k - 1) : 0.0;
            };
            float* w = materialTable_.data() + kVaaMaterialEntries * std::int64_t{m - 1};
            // With a reference density the entry is the capacity scaled by density: density 2,
            // capacity 3 and reference 4 give 1.5. Without one it is the ratio of the reference
            // capacity to the material's, so 20 and 10 give 2. The density is the first of 200
            // parameters per material.
            if (rhoRef != 0.0) {
                const double rho = in_.materialParameters[200 * std::int64_t{m - 1}];
                if (!std::isfinite(rho) || !(rho > 0.0)) fail("material density must be positive");
                w[0] = real4(rho * capacity / rhoRef);
            } else {
                w[0] = real4(q / capacity);
            }
            w[1] = real4(column(3));
            double value = column(4);
            if (tab.columns >= 8) {
                const double type = tab.at(row, 7);
                if (!std::isfinite(type)) fail("invalid edge type");
                // Type 1 is stored as a negative sign on the edge value. The least magnitude of
                // 1e-10 keeps that sign when the value is 0: 0.3 becomes -0.3, and 0 becomes
                // -1e-10.
                if (type == 1.0) value = -std::max(value, static_cast<double>(1.0e-10F));
            }
            w[2] = real4(value);
            w[3] = real4(column(5));
            w[4] = real4(column(6));
            const std::int32_t own =
                tab.columns >= 7 ? curveIndex(integerValued(tab.at(row, 6))) : 0;
            // A curve named in the row goes before the general curve c0. The scale beside it is
            // the same for both with a reference density; without one it is 1 for the row's own
            // curve and the capacity for c0. Entry 5 holds the curve index as a real, 0 for no
            // curve.
            if (own != 0) {
                w[5] = real4(own);
                w[6] = real4(rhoRef != 0.0 ? q / w[0] : 1.0);
            } else if (c0 != 0) {
                w[5] = real4(c0);
                w[6] = real4(rhoRef != 0.0 ? q / w[0] : capacity);
            } else {
                w[5] = w[6] = 0.0F;
            }
            widest = std::max(widest, column(3));
        }
    }

    if (ci(10) != 0) {
        const TableView tab = tableData(tableIndex(ci(10)), 3);
        std::vector<std::int32_t> marks(static_cast<std::size_t>(param_.faceCount) +
                                        static_cast<std::size_t>(param_.nodeCount));
        for (std::int32_t row = 0; row < tab.rows; ++row) {
            std::int32_t set = integerValued(tab.at(row, 0));
            double width = tab.at(row, 1);
            // Faces that no row names keep width 0 and still use their material's width. A row
            // that gives width 0 must differ from that, so it becomes -1, and binFaces leaves out
            // faces with a negative width.
            if (width == 0.0) width = -1.0;
            double value = tab.at(row, 2);
            if (tab.columns >= 4) {
                const double type = tab.at(row, 3);
                if (!std::isfinite(type)) fail("invalid face edge type");
                if (type == 1.0) value = -std::max(value, static_cast<double>(1.0e-10F));
            }
            const float w = real4(width), v = real4(value);
            // The marks are cleared for each row, so a row touches the faces of its own set; where
            // sets overlap, the later row wins.
            std::fill(marks.begin(), marks.end(), 0);
            node_set_node_flags(set, kFaceSetKeyword, marks);
            for (std::int32_t f = 0; f < param_.faceCount; ++f)
                if (marks[static_cast<std::size_t>(f)] != 0) {
                    faceEdge_[2 * static_cast<std::size_t>(f)] = w;
                    faceEdge_[2 * static_cast<std::size_t>(f) + 1] = v;
                }
            widest = std::max(widest, width);
        }
    }
    // The widest edge of materials and faces, kept as a 4-byte real in the record and as a double
    // in edgeWidthMax_.
    geometry_.w[26] = real4(widest);
    edgeWidthMax_ = widest;

    std::unordered_set<std::int32_t> spalled;
    for (std::int32_t i = 1; i <= vaa_spall_count_(); ++i) {
        std::int32_t id = 0;
        float angle = 0, height = 0, intensity = 0;
        vaa_spall_get_(i, id, angle, height, intensity);
        if (id < 1 || !std::isfinite(angle) || !(angle > 0.0F) || !(angle < 180.0F) ||
            !std::isfinite(height) || !(height > 0.0F) || !std::isfinite(intensity) ||
            !(intensity >= 0.0F))
            fail("invalid spall material parameters");
        // A material may have one spall entry at most, and it must stand in the capacity table,
        // whose row receives the three values in entries 7 to 9.
        if (!spalled.insert(id).second || tabled.count(id) == 0)
            fail("duplicate spall material or material absent from table");
        float* w =
            materialTable_.data() + kVaaMaterialEntries * std::int64_t{materialIndex(id) - 1};
        w[7] = angle;
        w[8] = height;
        w[9] = intensity;
    }

    for (std::size_t j = 0; j < elementIndex_.size(); ++j) {
        // Entries with a negative index belong to the protected volume and keep capacity 0. For
        // the others the index is the element number that element_mat expects.
        if (elementIndex_[j] <= 0) continue;
        const std::int32_t m = element_mat(elementIndex_[j], elementType_[j]);
        if (m < 1 || m > materials) fail("invalid element material index");
        elementCapacity_[j] = materialTable_[kVaaMaterialEntries * std::size_t(m - 1)];
    }
}

// ---- Fragments ------------------------------------------------------------------------------

void VaaInitializer::assignFragments() {
    constexpr std::int32_t kTypes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, kShellList};
    // Fragment numbers are stored under the element's user ID minus one, so the array is as long
    // as the largest user ID over solids and shells. An entry of 0 means no fragment.
    std::int32_t largest = 0;
    for (std::int32_t t : kTypes)
        for (std::int32_t e = 1; e <= elementCount(t); ++e) {
            const std::int32_t u = element_i2u_(e, t);
            if (u < 1) fail("invalid element user ID");
            largest = std::max(largest, u);
        }
    std::int64_t solids = 0;
    for (int k = 0; k < 9; ++k)
        solids += param_.solidCounts[k];
    fragmentOfElement_.assign(static_cast<std::size_t>(largest), 0);

    // Ready-made fragment numbers go before the legacy lists, and these before a search. The given
    // array is copied unchecked and must hold one number for each user ID up to the largest.
    if (in_.givenFragments) {
        std::copy_n(in_.givenFragments, largest, fragmentOfElement_.begin());
        return;
    }
    if (in_.legacyFragmentSizes) {
        std::int64_t used = 0;
        for (std::int32_t f = 1; f <= in_.legacyFragmentCount; ++f) {
            const std::int32_t size = in_.legacyFragmentSizes[f - 1];
            if (size < 0) fail("negative legacy fragment size");
            // Tested before the list is read: the lists stand one after another and together may
            // not name more elements than there are solids. Sizes 2 and 3 give positions 0 and 1
            // to fragment 1, and 2 to 4 to fragment 2.
            if (size > solids - used) fail("legacy fragment list exceeds solid element count");
            for (std::int32_t k = 0; k < size; ++k) {
                const std::int32_t u = in_.legacyFragmentElements[used + k];
                // An entry already set means that the element was named twice, which is refused
                // along with IDs out of range.
                if (u < 1 || u > largest ||
                    fragmentOfElement_[static_cast<std::size_t>(u - 1)] != 0)
                    fail("invalid legacy fragment element");
                fragmentOfElement_[static_cast<std::size_t>(u - 1)] = f;
            }
            used += size;
        }
        return;
    }

    // The blocks below keep plain pointers into these vectors, so they must stay alive and
    // unchanged in size until the search has returned.
    std::vector<std::vector<std::int32_t>> corners(9), failed(9);
    std::vector<ElementBlock> blocks(9);
    std::int64_t total = 0;
    std::int32_t nodes[kMaxElementNodes];
    for (std::int32_t k = 0; k < 9; ++k) {
        const std::int32_t t = k + 1, count = param_.solidCounts[k], nc = kSolidCorners[k];
        total += count;
        if (total >= kLimit31) bufferLimit();
        corners[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(product(nc, count)),
                                                    0);
        failed[static_cast<std::size_t>(k)].assign(static_cast<std::size_t>(count), 0);
        for (std::int32_t e = 1; e <= count; ++e) {
            const std::int32_t flag = element_fail(e, t);
            failed[static_cast<std::size_t>(k)][static_cast<std::size_t>(e - 1)] = flag;
            // A failed element keeps corner nodes of 0; its flag goes to the finder with the
            // block.
            if (flag != 0) continue;
            element_nodes_(e, t, nodes);
            for (std::int32_t c = 0; c < nc; ++c) {
                if (nodes[c] < 1 || nodes[c] > param_.nodeCount)
                    fail("invalid fragment connectivity");
                corners[static_cast<std::size_t>(k)][static_cast<std::size_t>(e - 1) * nc + c] =
                    nodes[c];
            }
        }
        ElementBlock& b = blocks[static_cast<std::size_t>(k)];
        b.count = count;
        b.node_stride = nc;
        b.connectivity_nodes = nc;
        b.nodes = corners[static_cast<std::size_t>(k)].data();
        b.failed = failed[static_cast<std::size_t>(k)].data();
    }
    FragmentNodeInput nodeInput;
    nodeInput.remap_flag = in_.splitNodeMaster ? 1 : 0;
    nodeInput.node_table = in_.splitNodeMaster;
    nodeInput.coordinates = in_.nodeCoordinates;
    std::vector<FragmentRecord> found;
    {
        // The inner scope destroys the finder before its results are mapped.
        FragmentFinder finder;
        found = finder.findFragments(1, blocks, nodeInput, SphParticleInput{});
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i + 1 >= static_cast<std::size_t>(kMaxInt)) bufferLimit();
        for (const auto& [family, index] : found[i].elements) {
            if (family < 0 || family > 8 || index < 0 ||
                index >= param_.solidCounts[static_cast<std::size_t>(family)])
                fail("invalid FragmentFinder result");
            // The finder counts families and elements from 0, while the lookup expects type codes
            // and element numbers from 1. Shells are not part of the search.
            const std::int32_t u = element_i2u_(index + 1, family + 1);
            if (u < 1 || u > largest) fail("inconsistent element user ID");
            fragmentOfElement_[static_cast<std::size_t>(u - 1)] = static_cast<std::int32_t>(i + 1);
        }
    }
}

// ---- Faces ----------------------------------------------------------------------------------

void VaaInitializer::faceOwner(std::int32_t f, std::int32_t& e, std::int32_t& t) const {
    // The offset is one-based and counts pairs of element number and type, so offset 3 reads
    // integers 4 and 5. Both are checked here because callers use them as indices.
    const std::int32_t offset = in_.faceOwnerOffset[f];
    if (offset < 1) fail("invalid face owner offset");
    e = in_.faceOwners[2 * std::int64_t{offset - 1}];
    t = in_.faceOwners[2 * std::int64_t{offset - 1} + 1];
    if (!((t >= 1 && t <= 9) || t == kShellList)) fail("invalid face owner type");
    if (e < 1 || e > elementCount(t)) fail("invalid face owner index");
}

void VaaInitializer::binFaces() {
    const std::int32_t faces = param_.faceCount;
    const std::int64_t cells =
        std::int64_t{counts_.w[5]} * std::int64_t{counts_.w[6]} * std::int64_t{counts_.w[7]};
    // Stays 0 for faces that end up in no candidate list.
    faceMaterial_.assign(static_cast<std::size_t>(faces), 0);
    cellFaceStart_.assign(static_cast<std::size_t>(cells) + 1, 0);

    std::vector<std::int32_t> candidate(static_cast<std::size_t>(faces), 0);
    std::vector<std::int32_t> facePart(static_cast<std::size_t>(faces), 0);
    std::vector<std::int32_t> faceMat(static_cast<std::size_t>(faces), 0);
    double h = 0.0;
    for (std::int32_t f = 0; f < faces; ++f) {
        // Written as a negated >= so that NaN is left out together with the negative widths that
        // switch a face off.
        if (param_.faceExterior[f] == 0 || !(faceEdge_[2 * static_cast<std::size_t>(f)] >= 0.0F))
            continue;
        std::int32_t e = 0, t = 0;
        faceOwner(f, e, t);
        const std::int32_t m = element_mat(e, t);
        if (m < 1 || m > param_.materialCount) fail("invalid face material");
        const float* row = materialTable_.data() + kVaaMaterialEntries * std::size_t(m - 1);
        // Without a capacity or an edge width in its material a face is not considered, even if
        // the face table gives it a width of its own.
        if (row[0] == 0.0F || row[1] == 0.0F) continue;
        const std::int32_t part = element_part(e, t);
        if (part < 1 || part > param_.partSlots - 1) fail("invalid face part");
        const double size = in_.faceSizes[f];
        if (!std::isfinite(size) || !(size > 0.0)) fail("active face size must be positive");
        for (int a = 0; a < 3; ++a)
            if (!std::isfinite(in_.faceNormals[3 * std::int64_t{f} + a]) ||
                !std::isfinite(in_.faceCenters[3 * std::int64_t{f} + a]))
                fail("invalid active face geometry");
        candidate[static_cast<std::size_t>(f)] = 1;
        facePart[static_cast<std::size_t>(f)] = part;
        faceMat[static_cast<std::size_t>(f)] = m;
        // The largest candidate size sets the cell size of the thickness grid; it stays 0 when
        // there is no candidate.
        h = std::max(h, size);
    }

    estimateThickness(candidate, facePart, h);

    // estimateThickness stores its results at the split masters, so the corners must be mapped the
    // same way before the lookup.
    const auto masterOf = [&](std::int32_t c) {
        if (!in_.splitNodeMaster) return c;
        const std::int32_t m = in_.splitNodeMaster[c - 1];
        if (m < 1 || m > param_.nodeCount) fail("edge face needs a positive split master");
        return m;
    };
    for (std::int32_t f = 0; f < faces; ++f) {
        if (candidate[static_cast<std::size_t>(f)] == 0) continue;
        std::int32_t c[4];
        for (int k = 0; k < 4; ++k)
            c[k] = in_.faceNodes[6 * std::int64_t{f} + k];
        // A triangle has 0 as fourth corner. Repeating the third lets the loops below treat both
        // shapes alike.
        if (c[3] == 0) c[3] = c[2];
        for (std::int32_t& k : c) {
            if (k == 0) fail("invalid edge corner node");
            if (k < 0 || k > param_.nodeCount) fail("invalid face node");
            k = masterOf(k);
        }
        double tmin = 1.0e10;
        for (std::int32_t k : c) {
            const double t = nodeThickness_[4 * std::size_t(k - 1) + 3];
            if (t > 0.0) tmin = std::min(tmin, t);
        }
        // Drops the broad faces of a plate and keeps its rims. On a plate 10 thick and 200 wide, a
        // corner node holds length 10 along the broad face's normal: the broad face is parallel to
        // it and drops out, while the rim is perpendicular and stays. Corners thicker than 1.5
        // times the thinnest have no say, and nodes without a thickness hold zeros, which drop
        // nothing.
        const double limit = 1.5 * tmin;
        const double* normal = in_.faceNormals + 3 * std::int64_t{f};
        for (std::int32_t k : c) {
            const double* v = &nodeThickness_[4 * std::size_t(k - 1)];
            if (v[3] <= limit && std::fabs(dot(v, normal)) > 0.5)
                candidate[static_cast<std::size_t>(f)] = 0;
        }
    }

    double d[3];
    cellEdges(d);
    const std::int32_t* n = &counts_.w[5];
    const double origin[3] = {geometry_.w[8], geometry_.w[9], geometry_.w[10]};
    // The cell range of each face, kept from the counting pass so that the filling pass visits
    // exactly the same cells.
    std::vector<std::int32_t> range(6 * static_cast<std::size_t>(faces), 0);
    std::int64_t total = 0;
    const std::int64_t nx = n[0], nxy = std::int64_t{n[0]} * n[1];
    for (std::int32_t f = 0; f < faces; ++f) {
        if (candidate[static_cast<std::size_t>(f)] == 0) continue;
        const std::int32_t m = faceMat[static_cast<std::size_t>(f)];
        faceMaterial_[static_cast<std::size_t>(f)] = m;
        // The box grows by the larger of the two widths, so that a point within edge width of the
        // face still finds it in its own cell. Corners from x = 2 to 4 with a width of 0.5 cover
        // 1.5 to 4.5.
        const float pad = std::max(faceEdge_[2 * static_cast<std::size_t>(f)],
                                   materialTable_[kVaaMaterialEntries * std::size_t(m - 1) + 1]);
        Box box;
        for (int k = 0; k < 4; ++k) {
            const std::int32_t c = in_.faceNodes[6 * std::int64_t{f} + k];
            if (c == 0) continue;
            if (c < 0 || c > param_.nodeCount) fail("invalid edge bound node");
            box.add(node(c));
        }
        std::int64_t lo[3], hi[3];
        bool empty = false;
        for (int a = 0; a < 3; ++a) {
            const double l = box.lo[a] - pad, u = box.hi[a] + pad;
            if (!std::isfinite(l) || !std::isfinite(u) || u < l) fail("invalid geometry bounds");
            axisRange(l, u, origin[a], d[a], n[a], lo[a], hi[a]);
            empty = empty || lo[a] > hi[a];
            range[6 * static_cast<std::size_t>(f) + 2 * a] = static_cast<std::int32_t>(lo[a]);
            range[6 * static_cast<std::size_t>(f) + 2 * a + 1] = static_cast<std::int32_t>(hi[a]);
        }
        // An empty range is already stored with lo > hi on some axis, so the loops of the filling
        // pass do nothing for it.
        if (empty) continue;
        for (std::int64_t iz = lo[2]; iz <= hi[2]; ++iz)
            for (std::int64_t iy = lo[1]; iy <= hi[1]; ++iy)
                for (std::int64_t ix = lo[0]; ix <= hi[0]; ++ix) {
                    if (++total >= kMaxInt - 1) bufferLimit();
                    ++cellFaceStart_[static_cast<std::size_t>(ix + nx * iy + nxy * iz) + 1];
                }
    }
    std::int64_t sum = 1;
    // One-based starts formed as in binElements.
    cellFaceStart_[0] = 1;
    for (std::size_t k = 1; k < cellFaceStart_.size(); ++k) {
        sum += cellFaceStart_[k];
        if (sum > kMaxInt) bufferLimit();
        cellFaceStart_[k] = static_cast<std::int32_t>(sum);
    }
    cellFaces_.assign(static_cast<std::size_t>(total), 0);
    std::vector<std::int32_t> next(cellFaceStart_.begin(), cellFaceStart_.end() - 1);
    // Faces are entered from the last to the first, so each cell lists them in descending number,
    // unlike the elements.
    for (std::int32_t f = faces - 1; f >= 0; --f) {
        if (candidate[static_cast<std::size_t>(f)] == 0) continue;
        const std::int32_t* r = &range[6 * static_cast<std::size_t>(f)];
        for (std::int64_t iz = r[4]; iz <= r[5]; ++iz)
            for (std::int64_t iy = r[2]; iy <= r[3]; ++iy)
                for (std::int64_t ix = r[0]; ix <= r[1]; ++ix) {
                    std::int32_t& slot = next[static_cast<std::size_t>(ix + nx * iy + nxy * iz)];
                    cellFaces_[static_cast<std::size_t>(slot - 1)] = f + 1;
                    ++slot;
                }
    }
}

// Measures the material behind each candidate face: from the face's centre it looks along the
// normal for faces of the same part that point the other way. Each corner node keeps the smallest
// value of its faces. The result is four doubles per node, a direction and the length, with zeros
// where nothing was found.
void VaaInitializer::estimateThickness(const std::vector<std::int32_t>& candidate,
                                       const std::vector<std::int32_t>& facePart, double h) {
    nodeThickness_.assign(4 * static_cast<std::size_t>(param_.nodeCount), kUnset);
    // Without candidates the array keeps its fill value, which binFaces does not read, since it
    // looks up corners of candidates alone.
    if (h == 0.0) return;
    double unused[3];
    // Called for its check that the stored bounds are usable; the edges are not needed.
    cellEdges(unused);
    // Limits the search to a little more than the reference capacity, counted in cells of about
    // one face size: capacity 20 and size 5 give 4 + 2 = 6 rings.
    const std::int64_t rounded = integerValued(cr(1) / h);
    const std::int64_t reach = rounded + 2;
    if (reach >= kLimit31) bufferLimit();

    // The thickness grid: cells of about one face size over the stored model box.
    std::int64_t m[3];
    double lo[3], edge[3];
    std::int64_t gridCells = 1;
    for (int a = 0; a < 3; ++a) {
        lo[a] = geometry_.w[static_cast<std::size_t>(8 + a)];
        const double extent =
            static_cast<double>(geometry_.w[static_cast<std::size_t>(11 + a)]) - lo[a];
        // One cell more than fits, so that no cell is larger than h: extent 10 and h = 3 give 4
        // cells of 2.5.
        const double count = std::floor(extent / h) + 1.0;
        if (!std::isfinite(count) || count < 1.0 || count >= 2147483647.0)
            fail("invalid thickness grid");
        m[a] = static_cast<std::int64_t>(count);
        gridCells = product(gridCells, m[a]);
        edge[a] = extent / static_cast<double>(m[a]);
    }
    if (gridCells + 1 > kMaxInt) bufferLimit();
    const auto cellOf = [&](const double* x, std::int64_t* c) {
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
            const double v = std::floor((x[a] - lo[a]) / edge[a]);
            if (!std::isfinite(v)) fail("invalid face center");
            if (v < 0.0 || v >= static_cast<double>(m[a])) inside = false;
            // Once an axis is outside, the indices are set to 0 and mean nothing; callers must
            // look at the result first.
            c[a] = inside ? static_cast<std::int64_t>(v) : 0;
        }
        return inside;
    };
    const auto indexOf = [&](const std::int64_t* c) { return c[0] + m[0] * (c[1] + m[1] * c[2]); };

    const std::int32_t faces = param_.faceCount;
    std::vector<std::int32_t> start(static_cast<std::size_t>(gridCells) + 1, 0);
    std::vector<std::int64_t> home(static_cast<std::size_t>(faces), -1);
    for (std::int32_t f = 0; f < faces; ++f) {
        if (candidate[static_cast<std::size_t>(f)] == 0) continue;
        std::int64_t c[3];
        // A face centred outside the grid keeps home -1 and is not listed, so no other face can
        // find it as its opposite.
        if (!cellOf(in_.faceCenters + 3 * std::int64_t{f}, c)) continue;
        home[static_cast<std::size_t>(f)] = indexOf(c);
        ++start[static_cast<std::size_t>(indexOf(c)) + 1];
    }
    start[0] = 1;
    for (std::size_t k = 1; k < start.size(); ++k)
        start[k] += start[k - 1];
    std::vector<std::int32_t> listed(static_cast<std::size_t>(start.back() - 1), 0);
    {
        std::vector<std::int32_t> next(start.begin(), start.end() - 1);
        for (std::int32_t f = faces - 1; f >= 0; --f)
            if (home[static_cast<std::size_t>(f)] >= 0)
                listed[static_cast<std::size_t>(
                    next[static_cast<std::size_t>(home[std::size_t(f)])]++ - 1)] = f + 1;
    }

    // Returns corners as split masters, with 0 left as the mark of a missing fourth corner. The
    // first three are required, and the caller supplies the message for that failure.
    const auto cornersOf = [&](std::int32_t f, std::int32_t* c, const char* fewer) {
        for (int k = 0; k < 4; ++k) {
            std::int32_t v = in_.faceNodes[6 * std::int64_t{f} + k];
            if (v != 0) {
                if (v < 1 || v > param_.nodeCount) fail("invalid face node");
                if (in_.splitNodeMaster) {
                    v = in_.splitNodeMaster[v - 1];
                    if (v < 1 || v > param_.nodeCount)
                        fail("edge face needs a positive split master");
                }
            }
            c[k] = v;
        }
        if (c[0] == 0 || c[1] == 0 || c[2] == 0) fail(fewer);
    };

    // Holds the number f + 1 of the last face that examined an entry, so it needs no clearing
    // between faces.
    std::vector<std::int32_t> tried(static_cast<std::size_t>(faces), 0);
    for (std::int32_t f = 0; f < faces; ++f) {
        if (candidate[static_cast<std::size_t>(f)] == 0) continue;
        std::int32_t cf[4];
        cornersOf(f, cf, "face has fewer than three corner nodes");
        std::int32_t e = 0, t = 0;
        faceOwner(f, e, t);
        const double s = element_size(e, t);
        if (!std::isfinite(s) || s < 0.0) fail("invalid characteristic element size");
        const std::int32_t kind = in_.faceNodes[6 * std::int64_t{f} + 4];
        // The centre of a face is (0, 0) in the local coordinates of a quadrilateral and one third
        // each in those of a triangle.
        double local[3] = {0.0, 0.0, 0.0};
        if (triangularKind(kind)) local[0] = local[1] = local[2] = 1.0 / 3.0;
        double p[3];
        face_point_coord(f + 1, local, p);
        std::int64_t pc[3];
        if (!cellOf(p, pc)) continue;
        // The number of rings that reaches the farthest border of the grid, cut off at reach. On
        // an axis of 10 cells, a start in cell 2 needs 7 rings to get to cell 9.
        std::int64_t rings = 0;
        for (int a = 0; a < 3; ++a)
            rings = std::max({rings, pc[a], m[a] - 1 - pc[a]});
        rings = std::clamp<std::int64_t>(rings, 0, reach);
        const double* nf = in_.faceNormals + 3 * std::int64_t{f};

        double best = kUnset;
        for (std::int64_t r = 0; r <= rings; ++r) {
            std::int64_t a0[3], a1[3];
            for (int a = 0; a < 3; ++a) {
                a0[a] = std::max<std::int64_t>(0, pc[a] - r);
                a1[a] = std::min<std::int64_t>(m[a] - 1, pc[a] + r);
            }
            for (std::int64_t iz = a0[2]; iz <= a1[2]; ++iz)
                for (std::int64_t iy = a0[1]; iy <= a1[1]; ++iy)
                    for (std::int64_t ix = a0[0]; ix <= a1[0]; ++ix) {
                        // The cells nearer than ring r were searched before.
                        if (std::max({std::llabs(ix - pc[0]), std::llabs(iy - pc[1]),
                                      std::llabs(iz - pc[2])}) != r)
                            continue;
                        const std::int64_t q[3] = {ix, iy, iz};
                        const std::size_t cell = static_cast<std::size_t>(indexOf(q));
                        for (std::int32_t j = start[cell]; j < start[cell + 1]; ++j) {
                            const std::int32_t g = listed[static_cast<std::size_t>(j - 1)] - 1;
                            if (g == f ||
                                facePart[static_cast<std::size_t>(g)] !=
                                    facePart[static_cast<std::size_t>(f)] ||
                                tried[static_cast<std::size_t>(g)] == f + 1)
                                continue;
                            tried[static_cast<std::size_t>(g)] = f + 1;
                            const double* ng = in_.faceNormals + 3 * std::int64_t{g};
                            // Normals must point nearly against each other: a cosine of -0.9
                            // allows about 26 degrees from exactly opposite.
                            if (dot(ng, nf) > -0.9) continue;
                            std::int32_t cg[4];
                            cornersOf(g, cg, "invalid opposite face nodes");
                            std::int32_t hit = 0;
                            double beta[3] = {0.0, 0.0, 0.0}, at[3] = {0.0, 0.0, 0.0};
                            const bool triangle =
                                triangularKind(in_.faceNodes[6 * std::int64_t{g} + 4]);
                            triangle_line_hit(node(cg[0]), node(cg[1]), node(cg[2]), p, nf, hit,
                                              beta);
                            if (hit == 1) {
                                if (triangle) {
                                    std::copy_n(beta, 3, at);
                                } else {
                                    // Turns the weights of corners 0, 1 and 2 into the local
                                    // coordinates of the quadrilateral, whose corners lie at -1
                                    // and 1. Weights (0.5, 0, 0.5), halfway between corners 0 and
                                    // 2, give the centre (0, 0).
                                    at[0] = -beta[0] + beta[1] + beta[2];
                                    at[1] = -beta[0] - beta[1] + beta[2];
                                }
                            } else if (cg[3] != 0) {
                                // The other half of a quadrilateral, tried when the first was
                                // missed. The weights now belong to corners 2, 3 and 0, hence the
                                // different signs below.
                                triangle_line_hit(node(cg[2]), node(cg[3]), node(cg[0]), p, nf, hit,
                                                  beta);
                                if (hit != 1) continue;
                                at[0] = beta[0] - beta[1] - beta[2];
                                at[1] = beta[0] + beta[1] - beta[2];
                            } else {
                                continue;
                            }
                            double qx[3];
                            // The hit was found on a flat triangle; the distance is taken to the
                            // point with the same local coordinates on the face itself.
                            face_point_coord(g + 1, at, qx);
                            const double diff[3] = {p[0] - qx[0], p[1] - qx[1], p[2] - qx[2]};
                            const double dist = std::sqrt(dot(diff, diff));
                            if (!std::isfinite(dist)) fail("nonfinite thickness");
                            // Hits nearer than nine tenths of the owner element's size do not
                            // count: with size 10, one at 8 is ignored and one at 9.5 accepted.
                            // The sign test keeps hits on the side that the normal points away
                            // from.
                            if (dist > 0.9 * s && dot(diff, nf) > 0.0) best = std::min(best, dist);
                        }
                    }
            // The first ring with an accepted hit ends the search, and the smallest distance
            // within that ring is used.
            if (best < kUnset) break;
        }
        for (std::int32_t k : cf) {
            if (k == 0) continue;
            double* v = &nodeThickness_[4 * std::size_t(k - 1)];
            // A face without a hit still has best = 1e20, which is below the length of the initial
            // fill, about 1.7e20, and can replace it. That does no harm to the result: both lie
            // above 1e10 and become zeros below, while a measured thickness is smaller than
            // either.
            if (best < std::sqrt(dot(v, v)))
                for (int a = 0; a < 3; ++a)
                    v[a] = best * nf[a];
        }
    }
    for (std::int32_t k = 0; k < param_.nodeCount; ++k) {
        double* v = &nodeThickness_[4 * static_cast<std::size_t>(k)];
        const double len = std::sqrt(dot(v, v));
        if (!std::isfinite(len)) fail("invalid node thickness");
        // Splits the stored vector into unit direction and length, so (0, 0, -10) becomes (0, 0,
        // -1) and 10. Unset nodes get four zeros, which binFaces reads as no thickness.
        if (len >= 1.0e10) {
            std::fill_n(v, 4, 0.0);
        } else {
            for (int a = 0; a < 3; ++a)
                v[a] /= len;
            v[3] = len;
        }
    }
}

} // namespace tervane::gpu
