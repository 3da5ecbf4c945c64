// The contact-area shares that the contact heat pass leaves per face for the surface loads, when
// the points in contact change between cycles and when the *MERGE tie pass adds shares of its
// own: every cycle's shares must be those of a pass that starts from no shares at all. And the
// pass on the device contact's layout of the points' targets.
#include "support/in_process_run.hpp"

#include "contact/contact.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/gpu_phases.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"
#include "thermal/thermal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tervane;

// Two 3 x 3 x 2 blocks of 1 mm hexahedra pressed 5 um into each other, with a third block tied
// under the lower one by *MERGE; all three conduct.
const std::string kDeck =
    "*UNIT_SYSTEM\nSI\n*TIME\n1.0\n*OUTPUT\n1.0, 1.0, 1.0\n"
    "*COMPONENT_BOX\n1, 1, 3, 3, 2\n0, 0, -0.002, 0.003, 0.003, 0.0\n"
    "*COMPONENT_BOX\n2, 2, 3, 3, 2\n0, 0, 0.0, 0.003, 0.003, 0.002\n"
    "*COMPONENT_BOX\n3, 3, 3, 3, 1\n0, 0, -0.003, 0.003, 0.003, -0.002\n"
    "*PROP_THERMAL\n1, 0.0, 400.0, 1.0e2, 0.9, 0.0, 0.0, 1\n"
    "*MAT_ELASTIC\n1, 7850.0, 2.1e11, 0.3, 0, 1\n*PART\n1, 1\n*PART\n2, 1\n*PART\n3, 1\n"
    "*MERGE\nP, 1, P, 3\n"
    "*INITIAL_TEMPERATURE\n6, 1, 0, 400.0\n*INITIAL_TEMPERATURE\n6, 2, 0, 300.0\n"
    "*INITIAL_TEMPERATURE\n6, 3, 0, 350.0\n"
    "*CURVE\n3\n0.0, 1.0e4\n1.0e12, 1.0e4\n"
    "*CONTACT\n1\nP, 1, P, 2, 0.2, 1.0e14\n0, 0, 0, 0, 0, 0, 0\n0, 0, 3, 30.0\n*END\n";

std::vector<double> shares() {
    const double* s = ptr(ip_face_shield);
    return std::vector<double>(s, s + face_total);
}

// The model of kDeck built, with the contact searched and its pass run once at the start and
// once more after the lower block has been pushed into the upper one.
void build_pressed(tervane::testing::InProcessRun& run) {
    run.build(kDeck);
    ASSERT_GT(thermal_control.heat_flux_elements, 0);
    ASSERT_GT(merge_tie_count, 0);
    contact_task_synchronous(true);
    time_data[kTimeStep] = 1.0e-8;
    contact_setup();
    contact_pass();
    time_data[kCurrentTime] = time_start + 1.0e-8;
    ++cycle_counter;
    // The lower block (its 4 x 4 x 3 nodes come first) pushed 5 um into the upper one.
    double* x = ptr(ip_node_coord);
    for (std::int64_t k = 0; k < 48; ++k)
        x[3 * k + 2] += 5.0e-6;
    erosion_active = 1;
    contact_setup();
    contact_pass();
    std::memcpy(ptr(ip_node_old_coord), x,
                sizeof(double) * 3 * static_cast<std::size_t>(node_total));
}

TEST(ContactHeatShares, EachCycleStartsFromNoShares) {
    tervane::testing::InProcessRun run;
    build_pressed(run);
    if (HasFatalFailure()) return;

    // A pass that has never run, on the inputs as they stand: the shares depend on the areas
    // in contact only, not on the temperatures the passes before changed.
    const auto fresh = [] {
        thermal_reset();
        EXPECT_TRUE(contact_heat_exchange());
        return shares();
    };
    ASSERT_TRUE(contact_heat_exchange());
    const std::vector<double> pressed = shares();
    merge_heat_exchange(true);
    const std::vector<double> tied = shares();
    // The next cycle after the ties added theirs.
    ASSERT_TRUE(contact_heat_exchange());
    const std::vector<double> after_ties = shares();
    const std::vector<double> all_in_contact = fresh();

    // Only the first segment with a point in contact keeps its points in contact.
    std::int32_t* master = ptr(ip_csup_master);
    const std::int32_t* first = ptr(ip_csup_ptr_pene);
    bool kept = false;
    for (std::int32_t s = 1; s <= contact_triangle_count; ++s) {
        bool touching = false;
        for (std::int32_t p = first[s - 1]; p < first[s]; ++p)
            touching = touching || master[p - 1] != 0;
        if (!touching) continue;
        if (kept)
            for (std::int32_t p = first[s - 1]; p < first[s]; ++p)
                master[p - 1] = 0;
        kept = true;
    }
    ASSERT_TRUE(contact_heat_exchange());
    const std::vector<double> fewer = shares();
    const std::vector<double> fewer_fresh = fresh();

    std::int32_t tie_only = 0, left_contact = 0, kept_faces = 0;
    for (std::int32_t f = 0; f < face_total; ++f) {
        EXPECT_EQ(after_ties[f], all_in_contact[f]) << "face " << f + 1;
        EXPECT_EQ(fewer[f], fewer_fresh[f]) << "face " << f + 1;
        if (pressed[f] == 0.0 && tied[f] != 0.0) ++tie_only;
        if (all_in_contact[f] != 0.0 && fewer_fresh[f] == 0.0) ++left_contact;
        if (fewer_fresh[f] != 0.0) ++kept_faces;
    }
    // The case is one where stale shares would show.
    EXPECT_GT(tie_only, 0);
    EXPECT_GT(left_contact, 0);
    EXPECT_GT(kept_faces, 0);
}

// What a contact heat pass changes: the shares, every point's history, the parts' reals and
// the contacts' reals.
struct HeatState {
    std::vector<double> shares, history, parts, contacts;
};

template <typename A> void append(std::vector<double>& to, const A& a) {
    const double* p = ptr(a);
    to.insert(to.end(), p, p + room(a));
}

HeatState heat_state() {
    HeatState h;
    h.shares = shares();
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0) append(h.history, solid_family(t).history);
    append(h.parts, ip_part_rdata);
    append(h.contacts, ip_csup_rdat);
    return h;
}

template <typename A> void put_back(const std::vector<double>& from, std::size_t& at, const A& a) {
    std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(at), room(a), ptr(a));
    at += static_cast<std::size_t>(room(a));
}

void heat_state_restore(const HeatState& h) {
    std::size_t at = 0;
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0) put_back(h.history, at, solid_family(t).history);
    at = 0;
    put_back(h.parts, at, ip_part_rdata);
    at = 0;
    put_back(h.contacts, at, ip_csup_rdat);
}

// Without a thermal function on any contact the pass touches nothing, neither the shares nor
// the shared scratch; and at time 0 the thermal contact step moves no heat at all.
TEST(ContactHeatShares, NoThermalFunctionOrTimeZeroTouchesNothing) {
    tervane::testing::InProcessRun run;
    build_pressed(run);
    if (HasFatalFailure()) return;
    const std::int64_t nf = face_total;
    std::fill_n(ptr(ip_face_shield), nf, 0.25);
    std::fill_n(ptr(ip_scratch_2), nf, 7.0);
    std::int32_t& function = ptr(ip_csup_idat)[contact_word::thermal_function - 1];
    const std::int32_t kept = function;
    function = 0;
    EXPECT_FALSE(contact_heat_exchange());
    function = kept;
    for (std::int64_t f = 0; f < nf; ++f) {
        EXPECT_EQ(ptr(ip_face_shield)[f], 0.25) << "face " << f + 1;
        EXPECT_EQ(ptr(ip_scratch_2)[f], 7.0) << "face " << f + 1;
    }

    const HeatState before = heat_state();
    time_data[kCurrentTime] = 0.0;
    thermal_contact();
    const HeatState after = heat_state();
    EXPECT_EQ(after.history, before.history);
    EXPECT_EQ(after.contacts, before.contacts);
    // The same step later in the run moves heat.
    time_data[kCurrentTime] = time_start + 1.0e-8;
    thermal_contact();
    EXPECT_NE(heat_state().history, before.history);
}

// On the device contact path a point's master entry is the slot of its target in the device's
// candidate table, and the target triangle is kept in ip_csup_mtri: the pass takes the same
// heat across the same faces as with the triangles themselves as masters.
TEST(ContactHeatShares, DeviceContactSlotsGiveTheTrianglesExchange) {
    tervane::testing::InProcessRun run;
    build_pressed(run);
    if (HasFatalFailure()) return;
    const HeatState start = heat_state();
    thermal_reset();
    ASSERT_TRUE(contact_heat_exchange());
    const HeatState cpu = heat_state();
    heat_state_restore(start);

    std::int32_t* master = ptr(ip_csup_master);
    std::int32_t* target = ptr(ip_csup_mtri);
    ASSERT_GE(room(ip_csup_mtri), room(ip_csup_master));
    std::int32_t slots_not_targets = 0;
    for (std::int64_t q = 0; q < room(ip_csup_master); ++q) {
        if (master[q] == 0) continue;
        target[q] = master[q];
        master[q] = 1 + static_cast<std::int32_t>(q % 3);
        if (master[q] != target[q]) ++slots_not_targets;
    }
    ASSERT_GT(slots_not_targets, 0);
    const std::int32_t before = gpu_phase_switches[kGpuContact];
    gpu_phase_switches[kGpuContact] = 1;
    thermal_reset();
    const bool ran = contact_heat_exchange();
    const HeatState device = heat_state();
    gpu_phase_switches[kGpuContact] = before;
    ASSERT_TRUE(ran);

    EXPECT_NE(cpu.history, start.history); // heat moved
    EXPECT_EQ(device.shares, cpu.shares);
    EXPECT_EQ(device.history, cpu.history);
    EXPECT_EQ(device.parts, cpu.parts);
    EXPECT_EQ(device.contacts, cpu.contacts);
}

} // namespace
