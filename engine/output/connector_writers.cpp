/*
 * Turns springs, rivet connectors and rebar trusses into numbered binary chunks of the result
 * database. A chunk is built in one way throughout: the buffer is prepared for its byte size, the
 * head with chunk number and state goes in, then the values, and writeChunk sends it to the
 * stream. Sizes are computed before anything is appended, so a change to what a loop appends needs
 * the same change in its prepareBuffer call. The rivet and rebar state methods also merge minimum
 * and maximum records into the caller's RangeTable, one slot per connector or per rebar group.
 */
#include "output/connector_writers.hpp"

#include "core/run_state.hpp"
#include "core/node_ids.hpp"

#include <cmath>
#include <iostream>
#include <limits>

namespace trv_output {

namespace {

// Stride of one connector in idata; its word 0 is the id that goes into chunk 1033 and into the
// owner field of the range records.
constexpr int kSprInts = 50;
constexpr int kSprReals = 60;
constexpr int kSprStateFirst = 30; // reals 30..43 form chunk 1034
// 30 + 14 = 44, so the block ends just before the damage real, which goes out in its own chunk.
constexpr int kSprStateCount = 14;
constexpr int kSprDamage = 44;

// Stride of a truss in both the integer and the real array.
constexpr int kTrussWords = 100;
// Integer words of a truss, counted from 0.
constexpr int kTrussGroup = 5;
// The node words hold internal numbers counted from 1; they pass through node_i2u before they are
// written.
constexpr int kTrussNode1 = 6;
constexpr int kTrussNode2 = 7;
constexpr int kTrussFailure = 8;
constexpr int kTrussPart = 9;

// A minimum started here and a maximum started at the negative are both replaced by the first
// ordinary value.
constexpr float kLargest = std::numeric_limits<float>::max();

// Attribute shared by the scalar records, which differ only by name; the nodal ranges carry
// attribute numbers of their own.
constexpr std::int32_t kGenericScalar = 53;

struct TrussQuantity {
    const char* name;
    int real;
};
// The second entry is a zero-based index into the truss's reals, and the table order is the order
// of the 1031 chunks.
constexpr TrussQuantity kTrussQuantities[] = {
    {"Diameter", 3},      {"Damage", 7},       {"Effective plastic strain", 8},
    {"Axial stress", 10}, {"Axial force", 11}, {"Shear stress", 17},
};

// A negative count becomes 0; cast directly to size_t it would turn into a huge buffer size.
std::size_t count(std::int32_t n) {
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The index is widened before the multiplication, since 32-bit arithmetic would overflow from t =
// 21474837 on.
const std::int32_t* truss(const RebarView& r, std::int32_t t) {
    return r.itruss + static_cast<std::ptrdiff_t>(t) * kTrussWords;
}
const double* trussReals(const RebarView& r, std::int32_t t) {
    return r.rtruss + static_cast<std::ptrdiff_t>(t) * kTrussWords;
}

// Slot of a truss's group; a group word outside the groups formed would merge into a slot no
// group owns.
std::size_t groupSlot(const RebarView& r, std::int32_t t, std::size_t groups) {
    const std::int32_t g = truss(r, t)[kTrussGroup];
    // With trusses in groups 1 and 3 only two groups are formed, so group 3 stops the run here.
    if (g < 1 || static_cast<std::size_t>(g) > groups) {
        std::cerr << " Error: Rebar truss " << t + 1 << " belongs to group " << g
                  << ", outside the " << groups << " rebar groups.\n";
        tervane::program_exit_(1);
    }
    return static_cast<std::size_t>(g - 1);
}

// The owner is the part word of the group's first truss, as rebarGroups returns it, so one part
// stands for the whole group.
MinMax rebarRecord(std::string name, float low, float high, std::int32_t attribute,
                   std::int32_t part) {
    MinMax m;
    m.name = std::move(name);
    m.minimum = low;
    m.maximum = high;
    m.category = 8;
    m.attribute = attribute;
    m.quantity = 0;
    m.location = 5;
    m.owner = part;
    m.layer = 1;
    return m;
}

} // namespace

void SpringWriter::writeGeometry(std::ostream& os, std::int32_t state, const SpringView& springs) {
    // 8 bytes of head, then three 4-byte integers per spring.
    prepareBuffer(8 + 12 * count(springs.count), true);
    appendHead(1026, state);
    for (std::int32_t i = 0; i < springs.count; ++i) {
        appendI32(springs.userIds[i]);
        appendI32(tervane::node_i2u(springs.slaveNodes[i]));
        appendI32(tervane::node_i2u(springs.masterNodes[i]));
    }
    writeChunk(os);
}

void SpringWriter::writeState(std::ostream& os, std::int32_t state, const SpringView& springs) {
    // Room for the case that all springs have failed; fewer ids are normally appended.
    prepareBuffer(8 + 4 * count(springs.count), true);
    appendHead(1027, state);
    bool any = false;
    for (std::int32_t i = 0; i < springs.count; ++i)
        if (springs.failed[i] != 0) {
            appendI32(springs.userIds[i]);
            any = true;
        }
    // The head is already in the buffer, so this flag alone keeps a chunk without ids out of the
    // stream.
    if (any) writeChunk(os);
}

void SprWriter::writeGeometry(std::ostream& os, std::int32_t state, const SprView& sprs) {
    prepareBuffer(8 + 4 * count(sprs.count), true);
    appendHead(1033, state);
    for (std::int32_t i = 0; i < sprs.count; ++i)
        appendI32(sprs.idata[static_cast<std::ptrdiff_t>(i) * kSprInts]);
    writeChunk(os);
}

void SprWriter::writeState(std::ostream& os, std::int32_t state, RangeTable& ranges,
                           const SprView& sprs) {
    const std::size_t n = count(sprs.count);
    prepareBuffer(8 + 4 * kSprStateCount * n, true);
    appendHead(1034, state);
    for (std::size_t i = 0; i < n; ++i) {
        const double* r = sprs.rdata + i * kSprReals;
        for (int j = 0; j < kSprStateCount; ++j)
            appendF32(static_cast<float>(r[kSprStateFirst + j]));
    }
    writeChunk(os);

    // The same text names the chunk and the range records, which ties the two together.
    const std::string damage = "Damage";
    prepareBuffer(8 + kNameFieldLength + 4 * n, true);
    appendHead(1035, state);
    appendName(damage);
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The rounded value is kept because the ranges below are to hold the same float that the
        // chunk holds.
        values[i] = static_cast<float>(sprs.rdata[i * kSprReals + kSprDamage]);
        appendF32(values[i]);
    }
    writeChunk(os);

    for (std::size_t i = 0; i < n; ++i) {
        MinMax m;
        m.name = damage;
        // One state gives a connector a single value, so both ends of its range start out equal.
        m.minimum = m.maximum = values[i];
        m.category = 16;
        m.attribute = kGenericScalar;
        m.quantity = 0;
        m.location = 6;
        m.owner = sprs.idata[i * kSprInts];
        m.layer = 1;
        mergeMinMax(rangeSlot(ranges, i), m);
    }
}

// Parts 7, 7, 9 in groups 1, 1, 2 give {7, 9}. A position equals group number minus 1 only if the
// group words first appear in the order 1, 2, 3 and so on; groupSlot and the range owners depend
// on that.
std::vector<std::int32_t> rebarGroups(const RebarView& rebars) {
    std::vector<std::int32_t> words, parts;
    for (std::int32_t t = 0; t < rebars.count; ++t) {
        const std::int32_t* w = truss(rebars, t);
        bool seen = false;
        for (std::int32_t g : words)
            if (g == w[kTrussGroup]) {
                seen = true;
                break;
            }
        if (seen) continue;
        words.push_back(w[kTrussGroup]);
        parts.push_back(w[kTrussPart]);
    }
    return parts;
}

void RebarWriter::writeGeometry(std::ostream& os, std::int32_t state, const RebarView& rebars) {
    prepareBuffer(8 + 12 * count(rebars.count), true);
    appendHead(1029, state);
    for (std::int32_t t = 0; t < rebars.count; ++t) {
        const std::int32_t* w = truss(rebars, t);
        appendI32(w[kTrussPart]);
        appendI32(tervane::node_i2u(w[kTrussNode1]));
        appendI32(tervane::node_i2u(w[kTrussNode2]));
    }
    writeChunk(os);
}

void RebarWriter::writeState(std::ostream& os, std::int32_t state, RangeTable& ranges,
                             const RebarView& rebars, const NodeView& nodes) {
    const std::vector<std::int32_t> groups = rebarGroups(rebars);
    const std::size_t G = groups.size();
    const std::size_t n = count(rebars.count);
    // The slots are resolved before the first chunk, so a bad group word ends the run before any
    // of this state's rebar data is written.
    std::vector<std::size_t> slotOf(n);
    for (std::size_t t = 0; t < n; ++t)
        slotOf[t] = groupSlot(rebars, static_cast<std::int32_t>(t), G);

    prepareBuffer(8 + 4 * n, true);
    appendHead(1030, state);
    // The failure word is reduced to a flag: positive values become 1, zero and negative ones 0.
    for (std::size_t t = 0; t < n; ++t)
        appendI32(truss(rebars, static_cast<std::int32_t>(t))[kTrussFailure] > 0 ? 1 : 0);
    writeChunk(os);

    std::vector<float> low(G), high(G);
    for (const TrussQuantity& q : kTrussQuantities) {
        std::fill(low.begin(), low.end(), kLargest);
        std::fill(high.begin(), high.end(), -kLargest);
        prepareBuffer(8 + kNameFieldLength + 4 * n, true);
        appendHead(1031, state);
        appendName(q.name);
        for (std::size_t t = 0; t < n; ++t) {
            // The range is taken from the rounded float, so it bounds exactly the values stored in
            // the chunk.
            const float v =
                static_cast<float>(trussReals(rebars, static_cast<std::int32_t>(t))[q.real]);
            low[slotOf[t]] = std::min(low[slotOf[t]], v);
            high[slotOf[t]] = std::max(high[slotOf[t]], v);
            appendF32(v);
        }
        writeChunk(os);
        // The G group words are distinct and were checked to lie in 1..G, so each slot has at
        // least one truss.
        for (std::size_t g = 0; g < G; ++g)
            mergeMinMax(rangeSlot(ranges, g),
                        rebarRecord(q.name, low[g], high[g], kGenericScalar, groups[g]));
    }

    // Nodal ranges over the trusses' nodes: coordinates, displacements, velocities.
    struct NodalVector {
        std::int32_t attributes[4]; // x, y, z, magnitude (0: none)
    };
    constexpr NodalVector kVectors[] = {{{18, 19, 20, 0}}, {{21, 22, 23, 24}}, {{25, 26, 27, 28}}};
    for (int v = 0; v < 3; ++v) {
        // Four entries per group, x, y, z and magnitude: the y value of slot 2 sits at 4 * 2 + 1 =
        // 9.
        std::vector<float> vlow(4 * G, kLargest), vhigh(4 * G, -kLargest);
        for (std::size_t t = 0; t < n; ++t) {
            const std::int32_t* w = truss(rebars, static_cast<std::int32_t>(t));
            // A node shared by several trusses is visited repeatedly, which does not change a
            // minimum or maximum.
            for (const std::int32_t node : {w[kTrussNode1], w[kTrussNode2]}) {
                if (node < 1 || node > nodes.nodeCount) continue; // no node to range
                if (nodes.freeNodes[node - 1] == 1) continue;
                // Node 1 starts at 0 and node 5 at 12, three components per node.
                const std::size_t at = 3 * static_cast<std::size_t>(node - 1);
                float c[3];
                for (int j = 0; j < 3; ++j) {
                    // Displacements subtract two coordinates already rounded to float, which can
                    // differ in the last digits from rounding the double difference.
                    if (v == 0)
                        c[j] = static_cast<float>(nodes.coordinates[at + j]);
                    else if (v == 1)
                        c[j] = static_cast<float>(nodes.coordinates[at + j]) -
                               static_cast<float>(nodes.initialCoordinates[at + j]);
                    else
                        c[j] = static_cast<float>(nodes.velocities[at + j]);
                }
                // Summed in double, because squaring a float above about 1.8e19 would overflow in
                // single precision.
                const double sum = static_cast<double>(c[0]) * c[0] +
                                   static_cast<double>(c[1]) * c[1] +
                                   static_cast<double>(c[2]) * c[2];
                const float values[4] = {c[0], c[1], c[2], static_cast<float>(std::sqrt(sum))};
                const std::size_t g = slotOf[t];
                for (int j = 0; j < 4; ++j) {
                    vlow[4 * g + j] = std::min(vlow[4 * g + j], values[j]);
                    vhigh[4 * g + j] = std::max(vhigh[4 * g + j], values[j]);
                }
            }
        }
        for (std::size_t g = 0; g < G; ++g)
            for (int j = 0; j < 4; ++j) {
                const std::int32_t attribute = kVectors[v].attributes[j];
                // The coordinates have no magnitude attribute, so theirs is computed but gets no
                // record.
                if (attribute == 0) continue;
                mergeMinMax(rangeSlot(ranges, g),
                            rebarRecord(attributes().attributeName(attribute), vlow[4 * g + j],
                                        vhigh[4 * g + j], attribute, groups[g]));
            }
    }
}

} // namespace trv_output
