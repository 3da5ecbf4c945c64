// The *MERGE tie pass gathers at most 100 faces per side of one tie: a node with more faces
// than that exchanges through the first 100 of its list, the rest take no heat, and the run
// says so once in tervane.attn. And the pass starts every cycle from no increments, whatever
// else the shared scratch holds.
#include "support/in_process_run.hpp"

#include "connectors/merge_failure.hpp"
#include "core/attn_log.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "thermal/thermal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace tervane;

constexpr int kRim = 120; // tetrahedra around the fan's centre node

// A fan of kRim tetrahedra around node 1 at the origin, their bottom faces on z = 0, tied by
// *MERGE to the top face of a 1 cm hexahedron centred under it (node 1 at the face's centre);
// the fan at 400 K, the hexahedron at 300 K. The last 20 tetrahedra (part 3) conduct at k_last.
std::string fan_deck(double k_last = 1.0e2) {
    std::ostringstream d;
    d << "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n*NODE\n1, 0.0, 0.0, 0.0\n";
    d.precision(17);
    for (int i = 0; i < kRim; ++i) {
        const double a = 2.0 * std::numbers::pi * i / kRim;
        d << i + 2 << ", " << 0.004 * std::cos(a) << ", " << 0.004 * std::sin(a) << ", 0.0\n";
    }
    d << kRim + 2 << ", 0.0, 0.0, 0.004\n*ELEMENT_LTET\n";
    for (int i = 0; i < kRim; ++i)
        d << i + 1 << ", " << (i < kRim - 20 ? 1 : 3) << ", " << 1 << ", " << i + 2 << ", "
          << (i + 1) % kRim + 2 << ", " << kRim + 2 << "\n";
    d << "*COMPONENT_BOX\n1, 2, 1, 1, 1\n-0.005, -0.005, -0.01, 0.005, 0.005, 0.0\n"
         "*PROP_THERMAL\n1, 0.0, 1000.0, 1.0e2, 0.9, 0.0, 0.0, 1\n"
         "*MAT_ELASTIC\n1, 1000, 1.0e7, 0.0, 0, 1\n*PART\n1, 1\n*PART\n2, 1\n"
         "*PROP_THERMAL\n2, 0.0, 1000.0, "
      << k_last
      << ", 0.9, 0.0, 0.0, 2\n*MAT_ELASTIC\n2, 1000, 1.0e7, 0.0, 0, 2\n*PART\n3, 2\n"
         "*MERGE\nP, 1, P, 2\n*INITIAL_TEMPERATURE\n6, 1, 0, 400.0\n"
         "*INITIAL_TEMPERATURE\n6, 3, 0, 400.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n*END\n";
    return d.str();
}

std::int32_t node_at_origin() {
    const double* x = ptr(ip_node_coord);
    for (std::int32_t n = 1; n <= node_total; ++n)
        if (std::abs(x[3 * (n - 1)]) + std::abs(x[3 * (n - 1) + 1]) +
                std::abs(x[3 * (n - 1) + 2]) <
            1.0e-12)
            return n;
    return 0;
}

std::int32_t count_of(const std::string& text, const std::string& what) {
    std::int32_t k = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++k;
    return k;
}

const char* const kNote = "Merge tie with more than 100 faces on one side: extra faces take no "
                          "heat in *MERGE heat exchange";

TEST(TieSlots, ExtraFacesOfANodeTakeNoHeatWithOneNote) {
    tervane::testing::InProcessRun run;
    run.build(fan_deck());
    ASSERT_GT(thermal_control.heat_flux_elements, 0);
    ASSERT_GT(merge_tie_count, 0);
    const std::int32_t N = node_at_origin();
    ASSERT_GT(N, 0);
    // Only the centre node's tie: every other node's faces number a few.
    std::int32_t* n2f = ptr(ip_merge_n2f);
    ASSERT_GT(n2f[N - 1], 0);
    for (std::int32_t n = 1; n <= node_total; ++n)
        if (n != N) n2f[n - 1] = 0;
    // Its faces on z = 0, in the order of its list: the node side.
    std::vector<std::int32_t> bottom;
    for (std::int32_t k = at(ip_node_face_ptr, N); k < at(ip_node_face_ptr, N + 1); ++k) {
        const std::int32_t f = at(ip_node_face_list, k);
        if (at(ip_face_ext, f) != 0 && at(ip_face_norm, 3 * std::int64_t{f - 1} + 3) < -0.9)
            bottom.push_back(f);
    }
    ASSERT_EQ(bottom.size(), static_cast<std::size_t>(kRim));
    time_data[kTimeStep] = 1.0e-6;
    // The log as a run opens it.
    attn_log_open(output_folder + "tervane.attn", "1", "1");

    merge_heat_exchange(false);
    const double* dT = ptr(ip_scratch_2);
    const double* share = ptr(ip_face_shield);
    // The node's tributary area, and the area of the faces it keeps.
    const double A = at(ip_merge_rfail, std::int64_t{kMergeFailReals} * (n2f[N - 1] - 1) +
                                            merge_tie_real::area);
    double kept_area = 0.0;
    for (int k = 0; k < 100; ++k)
        kept_area += at(ip_face_area, bottom[static_cast<std::size_t>(k)]);
    const double kept = dT[bottom[0] - 1];
    EXPECT_LT(kept, 0.0); // the hot fan gives
    for (int k = 0; k < kRim; ++k) {
        const std::int32_t f = bottom[static_cast<std::size_t>(k)];
        if (k < 100) {
            EXPECT_DOUBLE_EQ(dT[f - 1], kept) << "face " << k;
            EXPECT_NEAR(share[f - 1], 0.01 * A / kept_area, 1e-12) << "face " << k;
        } else {
            EXPECT_EQ(dT[f - 1], 0.0) << "face " << k;
            EXPECT_EQ(share[f - 1], 0.0) << "face " << k;
        }
    }
    // The hexahedron's face under the node takes the heat alone (the node at its centre).
    std::int32_t faces_with_heat = 0;
    for (std::int32_t f = 1; f <= face_total; ++f)
        if (dT[f - 1] > 0.0) {
            ++faces_with_heat;
            EXPECT_DOUBLE_EQ(share[f - 1], A / at(ip_face_area, f)); // weight 1
        }
    EXPECT_EQ(faces_with_heat, 1);

    const std::string attn = run.file("tervane.attn");
    EXPECT_EQ(count_of(attn, kNote), 1) << attn;
    EXPECT_EQ(count_of(attn, "[[log]]"), 1) << attn;
    merge_heat_exchange(false);
    EXPECT_EQ(count_of(run.file("tervane.attn"), kNote), 1);
}

// A node face beyond the table takes no heat, but its element's conductivity still bounds the
// tie's: with the dropped faces' material at 1/100 of the others' conductivity, the kept faces
// take 1/100 of the heat.
TEST(TieSlots, DroppedFacesStillBoundTheConductivity) {
    const auto kept_increment = [](double k_last) {
        tervane::testing::InProcessRun run;
        run.build(fan_deck(k_last));
        const std::int32_t N = node_at_origin();
        EXPECT_GT(N, 0);
        std::int32_t* n2f = ptr(ip_merge_n2f);
        for (std::int32_t n = 1; n <= node_total; ++n)
            if (n != N) n2f[n - 1] = 0;
        std::vector<std::int32_t> bottom;
        for (std::int32_t k = at(ip_node_face_ptr, N); k < at(ip_node_face_ptr, N + 1); ++k) {
            const std::int32_t f = at(ip_node_face_list, k);
            if (at(ip_face_ext, f) != 0 && at(ip_face_norm, 3 * std::int64_t{f - 1} + 3) < -0.9)
                bottom.push_back(f);
        }
        EXPECT_EQ(bottom.size(), static_cast<std::size_t>(kRim));
        // The faces dropped are those of the last 20 tetrahedra (part 3).
        for (std::size_t k = 0; k < bottom.size(); ++k) {
            const std::int32_t j = at(ip_face_2, bottom[k]);
            const std::int32_t part =
                element_part(at(ip_face_3, 2 * std::int64_t{j} - 1), at(ip_face_3, 2 * std::int64_t{j}));
            EXPECT_EQ(part == 3, k >= 100) << "face " << k;
        }
        time_data[kTimeStep] = 1.0e-6;
        merge_heat_exchange(false);
        return ptr(ip_scratch_2)[bottom[0] - 1];
    };
    const double plain = kept_increment(1.0e2), bounded = kept_increment(1.0);
    ASSERT_LT(plain, 0.0);
    EXPECT_NEAR(bounded / plain, 0.01, 1e-4);
}

// The scratch the tie pass gathers in is shared with other passes: what they left there, on
// faces the pass wrote the cycle before or not, changes neither its increments, its shares nor
// the temperatures.
TEST(TieSlots, EachCycleStartsFromNoIncrements) {
    tervane::testing::InProcessRun run;
    run.build(fan_deck());
    ASSERT_GT(merge_tie_count, 0);
    time_data[kTimeStep] = 1.0e-6;
    const std::int64_t nf = face_total;
    const auto history = [] {
        std::vector<double> h;
        for (std::int32_t t = 1; t <= 9; ++t)
            if (element_count(t) > 0) {
                const double* p = ptr(solid_family(t).history);
                h.insert(h.end(), p, p + room(solid_family(t).history));
            }
        return h;
    };
    const std::vector<double> start = history();
    merge_heat_exchange(false);
    const std::vector<double> first(ptr(ip_scratch_2), ptr(ip_scratch_2) + nf);
    const std::vector<double> shares(ptr(ip_face_shield), ptr(ip_face_shield) + nf);
    const std::vector<double> after_first = history();
    ASSERT_NE(after_first, start);

    // A cycle in which no tie conducts (all released), then the ties again from the same
    // temperatures, after another pass filled the scratch.
    std::int32_t* n2f = ptr(ip_merge_n2f);
    const std::vector<std::int32_t> ties(n2f, n2f + node_total);
    std::fill_n(n2f, node_total, 0);
    merge_heat_exchange(false);
    std::copy(ties.begin(), ties.end(), n2f);
    std::size_t from = 0;
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0) {
            const std::int64_t n = room(solid_family(t).history);
            std::copy_n(start.begin() + static_cast<std::ptrdiff_t>(from), n,
                        ptr(solid_family(t).history));
            from += static_cast<std::size_t>(n);
        }
    std::fill_n(ptr(ip_scratch_2), nf, 7.0);
    merge_heat_exchange(false);
    std::int32_t written = 0;
    for (std::int64_t f = 0; f < nf; ++f) {
        if (first[f] != 0.0) {
            ++written;
            EXPECT_EQ(ptr(ip_scratch_2)[f], first[f]) << "face " << f + 1;
        }
        EXPECT_EQ(ptr(ip_face_shield)[f], shares[f]) << "face " << f + 1;
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(history(), after_first);
}

// At equal temperatures the ties move no heat but still share the tied faces' area; a node
// whose faces all look away from the face it is tied to exchanges nothing; and without
// conducting elements the pass leaves the shares and the scratch as they were.
TEST(TieSlots, EqualTemperaturesAwayFacingNodesAndNoConduction) {
    tervane::testing::InProcessRun run;
    run.build(fan_deck());
    ASSERT_GT(merge_tie_count, 0);
    time_data[kTimeStep] = 1.0e-6;
    const std::int64_t nf = face_total;
    const auto history = [] {
        std::vector<double> h;
        for (std::int32_t t = 1; t <= 9; ++t)
            if (element_count(t) > 0) {
                const double* p = ptr(solid_family(t).history);
                h.insert(h.end(), p, p + room(solid_family(t).history));
            }
        return h;
    };
    const auto shared_faces = [nf] {
        return std::count_if(ptr(ip_face_shield), ptr(ip_face_shield) + nf,
                             [](double s) { return s > 0.0; });
    };
    // The hexahedron at the fan's 400 K.
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0) {
            double* p = ptr(solid_family(t).history);
            const std::int64_t n = room(solid_family(t).history);
            for (std::int64_t k = 0; k < n; ++k)
                if (p[k] == 300.0) p[k] = 400.0;
        }
    const std::vector<double> even = history();
    merge_heat_exchange(false);
    EXPECT_EQ(history(), even);
    EXPECT_GT(shared_faces(), 100);

    // Every face's normal turned to +z: the fan's faces look the way the hexahedron's does.
    double* normals = ptr(ip_face_norm);
    const std::vector<double> kept(normals, normals + 3 * nf);
    for (std::int64_t f = 0; f < nf; ++f) {
        normals[3 * f] = normals[3 * f + 1] = 0.0;
        normals[3 * f + 2] = 1.0;
    }
    merge_heat_exchange(false);
    EXPECT_EQ(shared_faces(), 0);
    std::copy(kept.begin(), kept.end(), normals);

    std::fill_n(ptr(ip_face_shield), nf, 0.25);
    std::fill_n(ptr(ip_scratch_2), nf, 7.0);
    thermal_control.heat_flux_elements = 0;
    merge_heat_exchange(false);
    EXPECT_EQ(std::count(ptr(ip_face_shield), ptr(ip_face_shield) + nf, 0.25), nf);
    EXPECT_EQ(std::count(ptr(ip_scratch_2), ptr(ip_scratch_2) + nf, 7.0), nf);
}

} // namespace
