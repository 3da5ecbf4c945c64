/*
 * Checks how a family of elements is divided over devices, using pointer arithmetic alone, so no
 * device is needed. Shares turn into element counts, and each count, with the running sum of those
 * before it, selects a contiguous run. Slicing a record clamps the run to the family and moves
 * each per-element pointer to the run's first element, while shared data keeps its address. The
 * tests compare the moved pointers with the originals, so array contents matter only for the
 * history locations.
 */
#include "gpu/device_tasks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace tervane::gpu;

TEST(ElementShares, EveryElementOnExactlyOneDevice) {
    const struct {
        std::uint64_t elements;
        // One fraction per device. They need not add up to 1: the last case asks for 1.2 times the
        // family.
        std::vector<float> fractions;
        std::vector<std::uint64_t> counts; // after the record's clamp
    } cases[] = {
        {7, {1.0f}, {7}},
        {3, {0.5f, 0.5f}, {2, 1}},              // roundf(1.5) = 2; the last clamps to 1
        {10, {0.34f, 0.33f, 0.33f}, {3, 3, 4}}, // the last reaches element 9
        {2, {0.25f, 0.25f, 0.25f, 0.25f}, {2, 0, 0, 0}},
        {0, {0.5f, 0.5f}, {0, 0}},
        {100, {0.6f, 0.6f}, {60, 40}}, // a share past the end is clamped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.elements << " elements on " << c.fractions.size());
        const std::vector<std::uint64_t> counts = element_share_counts(c.elements, c.fractions);
        ASSERT_EQ(counts.size(), c.fractions.size());
        ElementRuntimeRecord family;
        family.elementCount = c.elements;
        std::uint64_t start = 0;
        for (std::size_t k = 0; k < counts.size(); ++k) {
            // The runs are laid end to end, each starting where the previous count stopped, so no
            // element can fall to two devices. No arrays are assigned to the record, since only
            // the counts are checked here.
            const ElementRuntimeRecord run = slice_element_record(family, 2, start, counts[k]);
            EXPECT_EQ(run.elementCount, c.counts[k]) << "device " << k;
            // The start is kept as asked even when it lies at or past the end. With 2 elements on
            // four devices, the first takes both and the other three get empty runs.
            EXPECT_EQ(run.firstElement, start);
            start += counts[k];
        }
        // The sum uses the counts before the clamp, so it may pass the end: 3 elements in two
        // halves give 2 + 2 = 4. Only a sum below the element count would leave elements without a
        // device.
        EXPECT_GE(start, c.elements);
    }
}

namespace {

// Arrays of distinct addresses whose offsets the slices are read back from.
struct FamilyArrays {
    std::vector<std::int32_t> i32 = std::vector<std::int32_t>(256);
    std::vector<double> reals = std::vector<double>(256);
    std::vector<float> floats = std::vector<float>(256);
    std::vector<std::int64_t> lochis;
};

// Counts array entries, not bytes, so the same expected numbers serve for doubles, floats and
// integers.
template <class T> std::ptrdiff_t moved(const T* after, const T* before) {
    return after - before;
}

} // namespace

TEST(ElementSlices, LinearTetrahedraFromTheTenthElement) {
    FamilyArrays a;
    // 20 elements of 3 history reals each, positions from 1.
    for (int e = 0; e < 20; ++e)
        a.lochis.push_back(1 + 3 * e);
    ElementRuntimeRecord r;
    r.elementCount = 20;
    r.nodesPerElement = 4;
    r.pointsPerElement = 1;
    r.historyLength = 60;
    // Many fields can share one array because each field is compared only with its own start.
    r.node = r.pid = r.inifmat_flg = a.i32.data();
    r.dxi_dy = r.ini_fmat = r.uinv = r.inivol = r.umat = r.stress = r.strain = r.size_sf = r.esize =
        r.stiffness = r.history = a.reals.data();
    r.damp_data = r.damp_stress = a.floats.data();
    r.lochis = a.lochis.data();
    // Offset by 3 to give the table an address different from the other real arrays. It serves the
    // whole family, so slicing must leave it alone.
    r.derivativeTable = a.reals.data() + 3;

    // Elements 10 to 14. With one point per element, each expected shift is 10 times the entries
    // per element: 4 nodes give 40, 6 stresses give 60. History follows the location list instead:
    // entry 10 holds 31, counted from 1, so the pointer moves by 30.
    const ElementRuntimeRecord s = slice_element_record(r, 1, 10, 5);
    const struct {
        const char* field;
        std::ptrdiff_t by, expected;
    } rows[] = {
        {"node", moved(s.node, r.node), 40},
        {"dxi_dy", moved(s.dxi_dy, r.dxi_dy), 120},
        {"ini_fmat", moved(s.ini_fmat, r.ini_fmat), 90},
        {"uinv", moved(s.uinv, r.uinv), 60},
        {"inivol", moved(s.inivol, r.inivol), 10},
        {"stress", moved(s.stress, r.stress), 60},
        {"strain", moved(s.strain, r.strain), 60},
        {"size_sf", moved(s.size_sf, r.size_sf), 40},
        {"esize", moved(s.esize, r.esize), 10},
        {"stiffness", moved(s.stiffness, r.stiffness), 60},
        {"history", moved(s.history, r.history), 30},
        {"damp_data", moved(s.damp_data, r.damp_data), 20},
        {"damp_stress", moved(s.damp_stress, r.damp_stress), 60},
        {"pid", moved(s.pid, r.pid), 10},
        {"lochis", moved(s.lochis, r.lochis), 10},
        {"derivative table", moved(s.derivativeTable, r.derivativeTable), 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.by, row.expected) << row.field;
    EXPECT_EQ(s.elementCount, 5u);
    EXPECT_EQ(s.firstElement, 10u);
    // An inner run ends where the next element's history starts; the last takes the rest.
    EXPECT_EQ(s.historyLength, 15);
    // Element 15's history starts at 46 and no later start bounds the run, so its length comes
    // from the family's total, both ends included.
    EXPECT_EQ(slice_element_record(r, 1, 15, 5).historyLength, 60 - 46 + 1);
    // A run asking for more than is left ends at the last element.
    const ElementRuntimeRecord tail = slice_element_record(r, 1, 18, 10);
    EXPECT_EQ(tail.elementCount, 2u);
    // Element 18 starts at 55, which leaves 60 - 55 + 1 = 6 reals for the two remaining elements.
    EXPECT_EQ(tail.historyLength, 6);
    // From the end on the run is empty, with no history; the pointers stay.
    for (const std::uint64_t f : {20u, 25u}) {
        // The location list has 20 entries, so neither 20 nor 25 is a valid index into it; an
        // empty run has to be settled without looking up its history start.
        const ElementRuntimeRecord empty = slice_element_record(r, 1, f, 3);
        EXPECT_EQ(empty.elementCount, 0u);
        EXPECT_EQ(empty.historyLength, 0);
        EXPECT_EQ(empty.history, r.history);
    }
    // The whole family is the record again, from element 0.
    const ElementRuntimeRecord whole = slice_element_record(r, 1, 0, 20);
    EXPECT_EQ(whole.node, r.node);
    EXPECT_EQ(whole.history, r.history);
    EXPECT_EQ(whole.historyLength, 60);
    EXPECT_EQ(whole.elementCount, 20u);
}

TEST(ElementSlices, PhaseRecordsMoveTheirPerElementArrays) {
    FamilyArrays a;
    std::int32_t* fail = a.i32.data();
    double* reals = a.reals.data();
    float* floats = a.floats.data();
    const DefgradRuntimeParam d{fail, reals, reals, reals, reals, reals, reals};
    // Families 1, 3, 5, 8 and 9 keep 12 inverse-Jacobian reals per point, the others 9.
    const struct {
        std::uint32_t family;
        std::uint64_t f, points;
        // Start element times points times reals per point, for example 5 * 8 * 9 = 360 for family
        // 2 and 2 * 9 * 12 = 216 for family 8.
        std::ptrdiff_t inverse;
    } families[] = {{2, 5, 8, 360}, {1, 10, 1, 120}, {7, 3, 6, 162}, {8, 2, 9, 216}};
    for (const auto& c : families) {
        const DefgradRuntimeParam v = slice_defgrad_param(d, c.family, c.f, c.points);
        const auto f = static_cast<std::ptrdiff_t>(c.f);
        // Arrays with one entry per element move by f, those stored per integration point by s,
        // times their components.
        const auto s = static_cast<std::ptrdiff_t>(c.f * c.points);
        EXPECT_EQ(v.shapeDerivatives - d.shapeDerivatives, c.inverse) << "family " << c.family;
        EXPECT_EQ(v.elementFail - d.elementFail, f);
        EXPECT_EQ(v.elementSize - d.elementSize, f);
        EXPECT_EQ(v.elementVolume - d.elementVolume, s);
        EXPECT_EQ(v.strainIncrement - d.strainIncrement, 6 * s);
        // Node coordinates and history stay at the family's start. In the element record, by
        // contrast, slicing does move the history pointer.
        EXPECT_EQ(v.nodeCoordinates, d.nodeCoordinates);
        EXPECT_EQ(v.history, d.history);
    }
    const StressParam s{fail,   reals, reals, reals, reals, reals, reals,
                        floats, 1,     2,     0.5,   0.25,  3.0};
    // Five elements of 8 points skip 40 points: 6 stresses each make 240 and 9 rotation terms 360.
    // Stiffness is kept per element, so it moves by only 5 * 6 = 30.
    const StressParam sv = slice_stress_param(s, 5, 8);
    EXPECT_EQ(sv.elementFail - s.elementFail, 5);
    EXPECT_EQ(sv.stress - s.stress, 240);
    EXPECT_EQ(sv.rotation - s.rotation, 360);
    EXPECT_EQ(sv.stiffness - s.stiffness, 30);
    EXPECT_EQ(sv.damage - s.damage, 40);
    EXPECT_EQ(sv.materialParameters, s.materialParameters);
    EXPECT_EQ(sv.eosParameters, s.eosParameters);
    EXPECT_EQ(sv.eosData, s.eosData);
    EXPECT_EQ(sv.thermalActive, 1);
    EXPECT_EQ(sv.damageOutput, 2);
    EXPECT_EQ(sv.time, 3.0);
    const InternalForcesParam p{reals, reals, reals, reals, reals, 1.0, 2.0, 0.5};
    const InternalForcesParam pv = slice_forces_param(p, 5, 8);
    EXPECT_EQ(pv.stress - p.stress, 240);
    EXPECT_EQ(pv.strain - p.strain, 240);
    EXPECT_EQ(pv.deformationGradient - p.deformationGradient, 360);
    EXPECT_EQ(pv.rotation - p.rotation, 360);
    EXPECT_EQ(pv.history, p.history);
    EXPECT_EQ(pv.timeStep, 2.0);
    // A phase without an array (the host stress update) keeps it missing.
    const StressParam none{};
    // Adding the offset of 240 to a null pointer would produce an address that no longer compares
    // equal to null, and the array would then look present.
    EXPECT_EQ(slice_stress_param(none, 5, 8).stress, nullptr);
    // With one device the view is the record.
    const DefgradRuntimeParam same = slice_defgrad_param(d, 2, 0, 8);
    EXPECT_EQ(same.shapeDerivatives, d.shapeDerivatives);
    EXPECT_EQ(same.elementFail, d.elementFail);
}
