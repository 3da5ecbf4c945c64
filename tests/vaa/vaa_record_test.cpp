// The assessment model a *VAA deck builds, read at the end of the run: a run of the whole
// program in a child process that reports the parameter record, the search structure and the
// thickness at the armour's nodes on standard error.

#include "app/command_line.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "model/faces.hpp"
#include "model/model_counts.hpp"
#include "support/run_program.hpp"
#include "support/temp_dir.hpp"
#include "vaa/vaa_faces.hpp"
#include "vaa/vaa_grid.hpp"
#include "vaa/vaa_setup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tervane;

namespace {

const std::string kDecks = std::string(TERVANE_TEST_DECKS) + "/vaa/";

// The record words the tests read.
void report_record() {
    std::fprintf(stderr, "nh=%d nv=%d K=%d,%d traj=%d cells=%d,%d,%d vaa=%d\n", vaa_int(1),
                 vaa_int(2), vaa_int(3), vaa_int(4), vaa_int(5), vaa_int(6), vaa_int(7), vaa_int(8),
                 vaa_int(12));
    std::fprintf(stderr, "S=%g g=%g domain=%g,%g,%g,%g,%g,%g target=%g,%g,%g,%g,%g,%g\n",
                 vaa_real(7), vaa_real(8), vaa_real(9), vaa_real(10), vaa_real(11), vaa_real(12),
                 vaa_real(13), vaa_real(14), vaa_real(15), vaa_real(16), vaa_real(17), vaa_real(18),
                 vaa_real(19), vaa_real(20));
    // Compressed rows from 1, each bucket ascending, entries naming assessment elements; the
    // protected box's elements negated (armour and protected are separate parts here).
    const std::int64_t cells = std::int64_t{vaa_int(6)} * vaa_int(7) * vaa_int(8);
    bool rows = at(ip_va_search_ptr, 1) == 1 && at(ip_va_search_ptr, cells + 1) == vaa_int(9) + 1;
    for (std::int64_t c = 1; c <= cells; ++c)
        for (std::int64_t j = at(ip_va_search_ptr, c); j < at(ip_va_search_ptr, c + 1); ++j) {
            const std::int32_t m = at(ip_va_search_list, j);
            rows = rows && m >= 1 && m <= vaa_int(10);
            if (j > at(ip_va_search_ptr, c)) rows = rows && at(ip_va_search_list, j - 1) < m;
        }
    std::int32_t negative = 0;
    for (std::int32_t m = 1; m <= vaa_int(10); ++m)
        if (at(ip_va_element_id, m) < 0) ++negative;
    std::fprintf(stderr, "elements=%d protected=%d rows=%s errors=%d\n", vaa_int(10), negative,
                 rows ? "ok" : "broken", error_level.load());
}

// The thickness at every node on the plate's broad sides x = 0 and x = 10, and along x.
void report_thickness() {
    std::vector<float> rows;
    rows.assign(kVaaMaterialWords * static_cast<std::size_t>(material_total), 0.0F);
    vaa_material_rows(rows, false);
    VaaFaceInputs in;
    in.material_rows = rows;
    in.cref = 12.5;
    for (std::int32_t a = 0; a < 3; ++a) {
        in.lower[a] = vaa_real(9 + a);
        in.upper[a] = vaa_real(12 + a);
        in.cells[a] = vaa_int(6 + a);
    }
    std::vector<std::int32_t> target(static_cast<std::size_t>(face_total)), part(target.size());
    const double largest = vaa_mark_target_faces(in, target, part);
    std::vector<VaaNodeThickness> t(static_cast<std::size_t>(node_total));
    vaa_node_thickness(in, target, part, largest, t);
    std::int32_t broad = 0, ten = 0;
    for (std::int32_t k = 1; k <= node_total; ++k) {
        const double x = at(ip_node_coord, 3 * std::int64_t{k - 1} + 1);
        if (std::fabs(x) > 1e-9 && std::fabs(x - 10.0) > 1e-9) continue;
        ++broad;
        const VaaNodeThickness& n = t[static_cast<std::size_t>(k - 1)];
        if (std::fabs(n.thickness - 10.0) < 1e-9 &&
            std::fabs(std::fabs(n.direction[0]) - 1.0) < 1e-9)
            ++ten;
    }
    std::fprintf(stderr, "broad nodes=%d with thickness 10=%d errors=%d\n", broad, ten,
                 error_level.load());
}

// Runs the program on the deck in the folder (the parent's, which removes it); the clean-up
// reports before the exit.
void run(const std::filesystem::path& dir, const std::string& deck, ExitCleanup report,
         const std::string& extra = "") {
    std::filesystem::create_directories(dir / "out");
    std::string text = tervane::testing::slurp(deck);
    text.insert(text.find("*END"), extra);
    std::ofstream(dir / "deck.k") << text;
    std::filesystem::current_path(dir);
    program_exit_cleanup_add(report);
    const char* argv[] = {"tervane", "-i", "deck.k", "-o", "out"};
    const int code = program_main(5, argv);
    // A run that ends normally leaves through here, not through the exit clean-ups.
    report();
    std::exit(code);
}

TEST(VaaRecord, PlateOverBoxGridWords) {
    const tervane::testing::TempDir dir;
    EXPECT_EXIT(run(dir.path(), kDecks + "plate.k", report_record), ::testing::ExitedWithCode(0),
                "nh=2 nv=1 K=18,18 traj=648 cells=14,10,10 vaa=1\n"
                "S=2.5 g=1 domain=-11.5,-11.5,-11.5,21.5,11.5,11.5 target=-10,-5,-5,0,5,5\n"
                "elements=40 protected=8 rows=ok errors=0");
}

TEST(VaaRecord, PlateThicknessAtItsBroadFaces) {
    // 11 x 11 nodes on each broad side.
    const tervane::testing::TempDir dir;
    EXPECT_EXIT(run(dir.path(), kDecks + "edge_plate.k", report_thickness),
                ::testing::ExitedWithCode(0), "broad nodes=242 with thickness 10=242 errors=0");
}

// Vital volume 1 is part 2 (internal index 2), vital volume 2 a part set of part 2 alone (both
// within the protected part); no message came before the stop.
void report_membership() {
    std::vector<std::int32_t> m(2 * (static_cast<std::size_t>(part_total) + 1), 9);
    vaa_vital_volume_elements_(m.data());
    std::string text;
    for (std::int32_t v : m)
        text += std::to_string(v);
    std::fprintf(stderr, "membership=%s errors=%d\n", text.c_str(), error_level.load());
}

TEST(VaaRecord, VitalVolumeMembershipByColumn) {
    const tervane::testing::TempDir dir;
    EXPECT_EXIT(run(dir.path(), kDecks + "plate.k", report_membership,
                    "*SET_PART\n4\n2\n*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n"
                    "*VAA_VITAL_VOLUME\n\"all\"\n8, PS, 4, 1.0\n"),
                ::testing::ExitedWithCode(0), "membership=010010 errors=0\n");
}

// What the shot lines leave behind: line 153 of frame 1 (row 9, column 9) crosses the plate
// and reaches the cube with one layer of plate (material 1, part 1, 10 thick, met square on);
// line 153 of frame 2 comes from behind and meets the cube first, without layers. Only the 100
// lines of frame 1 that reach the cube store a layer.
void report_lines() {
    const auto line = [](std::int64_t n) {
        const std::int32_t first = at(ip_va_layer_ptr, n - 1) + 1;
        const std::int32_t count = at(ip_va_layer_ptr, n) - first + 1;
        std::fprintf(stderr, "n=%lld layers=%d", static_cast<long long>(n), count);
        if (count > 0)
            std::fprintf(stderr, " mat=%d pid=%d thick=%.1f lof=%.1f ang=%.1f",
                         at(ip_va_layer_mat, first), at(ip_va_layer_pid, first),
                         at(ip_va_layer_thick, first), at(ip_va_layer_lof, first),
                         at(ip_va_layer_ang, first));
        std::fprintf(stderr, " damage=%.2f hit=%.1f\n", at(ip_va_damage, n),
                     at(ip_va_hit_coord, 3 * (n - 1) + 1));
    };
    std::fprintf(stderr, "stored=%d\n", vaa_int(11));
    line(153);
    line(324 + 153);
}

TEST(VaaRecord, LayersAndHitsOfTheShotLines) {
    const tervane::testing::TempDir dir;
    EXPECT_EXIT(run(dir.path(), kDecks + "plate.k", report_lines), ::testing::ExitedWithCode(0),
                "stored=100\n"
                "n=153 layers=1 mat=1 pid=1 thick=10.0 lof=10.0 ang=0.0 damage=1.25 hit=20.0\n"
                "n=477 layers=0 damage=1000000.00 hit=-10.0\n");
}

// A cone of 60 degrees and height 15 thrown where the line leaves the plate (x = 10, less a
// step) reaches the four front faces of the cube (centres (0, +-2.5, +-2.5), area 25): on the
// middle line of frame 1 each takes 25 x 10 / 10.61 over pi (0.5 x 10.61)^2 = 0.267, so the
// load is 1.07 and the probability 0.5 x 1 x 1.07 = 0.535 (within 0.005 for the step). From
// behind the cones point away from the cube.
void report_fragments() {
    const std::int64_t k = vaa_int(3), lines = k * k;
    std::int32_t hit = 0;
    float behind = 0.0F;
    for (std::int64_t n = 1; n <= lines; ++n)
        if (at(ip_va_fragment, n) > 0.0F) ++hit;
    for (std::int64_t n = lines + 1; n <= 2 * lines; ++n)
        behind = std::max(behind, at(ip_va_fragment, n));
    const std::int64_t middle = (k / 2) * k + k / 2 + 1;
    const float p = at(ip_va_fragment, middle);
    std::fprintf(stderr, "K=%lld middle=%s hit=%s behind=%g\n", static_cast<long long>(k),
                 std::fabs(p - 0.535F) < 0.005F ? "0.535" : std::to_string(p).c_str(),
                 hit > 0 && hit < lines ? "some" : "none or all", behind);
}

TEST(VaaRecord, FragmentConesBehindThePlate) {
    const tervane::testing::TempDir dir;
    EXPECT_EXIT(run(dir.path(), kDecks + "plate.k", report_fragments,
                    "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n*VAA_SPALL\n1, 60.0, 15.0, 1.0\n"),
                ::testing::ExitedWithCode(0), "K=47 middle=0.535 hit=some behind=0\n");
}

} // namespace
