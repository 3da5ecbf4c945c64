// The device assessment's frame run on host devices, on the plate in front of a cube run in this
// process: each sample's point location against the host march's, whole frames against the
// host assessment's va.out, 1 against 4 *SMP threads, the entry refusals and the layout of the
// layer records.

#include "app/command_line.hpp"
#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/progress.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/timers.hpp"
#include "gpu/vaa_constant_record.hpp"
#include "gpu/vaa_frame.hpp"
#include "gpu/vaa_module.hpp"
#include "model/model_counts.hpp"
#include "support/temp_dir.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_grid.hpp"
#include "vaa/vaa_setup.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace tervane;
using namespace tervane::gpu;

namespace {

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/vaa/plate.k";

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string edited(std::string deck, const std::string& from, const std::string& to) {
    deck.replace(deck.find(from), from.size(), to);
    return deck;
}

std::string before_end(const std::string& deck, const std::string& add) {
    return edited(deck, "*END", add + "*END");
}

// The deck built in this process and the host assessment run on it (out/va.out); then the
// frame run's inputs and result arrays from the host set-up's arrays.
struct PlateRun {
    tervane::testing::TempDir dir;
    std::string host_va;
    std::vector<float> host_damage; // frame 1
    VaaWork work;
    std::vector<std::int32_t> masking, membership;
    std::vector<float> sensitivity;
    std::vector<float> viewpoints, axes, damage, fragment, impact, thickness, path, angle;
    std::vector<std::int32_t> layer_counts, material, part;
    std::vector<double> table;
    VaaFrameInputs in;

    explicit PlateRun(const std::string& deck, std::uint64_t rows = 18) {
        engine_reset();
        std::filesystem::create_directories(dir.path() / "out");
        std::ofstream(dir.path() / "plate.k") << deck;
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        timers_init_(timer_values);
        echo_enabled = 0;
        benchmark_run = 1;
        output_folder = (dir.path() / "out").string() + "/";
        result_file_names();
        DriverState& d = driver_state;
        d = DriverState{};
        d.input_count = 1;
        d.input_names[0] = (dir.path() / "plate.k").string();
        d.input_folders[0] = input_folder(d.input_names[0], d.folder_lengths[0]);
        new_run(SolverArguments{});
        // The model build leaves the assessment to the run: the host assessment here.
        vaa_host_setup(work);
        std::vector<double> host_table;
        vaa_frame_table_header();
        vaa_trajectory_analysis(work, host_table);
        vaa_frame_table().close();
        std::filesystem::current_path(here);
        host_va = slurp(dir.path() / "out" / "va.out");
        host_damage.assign(ptr(ip_va_damage), ptr(ip_va_damage) + 324);
        VaaSampleModel& m = in.model;
        vaa_sample_model_cells(m);
        vaa_sample_model_work(m, work);
        const std::int32_t vital = vaa_vital_volume_count_();
        masking.assign(std::size_t(part_total) + 1, 0);
        vaa_masking_part_flags(masking);
        m.masking_parts = masking.data();
        m.part_flags = masking.size();
        m.masking = vaa_masking_count_();
        m.parts = part_total;
        if (vital > 0) {
            membership.assign((std::size_t(part_total) + 1) * std::size_t(vital), 0);
            vaa_vital_volume_elements_(membership.data());
            sensitivity.assign(std::size_t(vital), 0.0F);
            char title[160];
            for (std::int32_t v = 1; v <= vital; ++v) {
                std::int32_t coid = 0, type = 0, id = 0;
                vaa_vital_volume_get_(v, title, coid, type, id, sensitivity[std::size_t(v - 1)],
                                      160);
            }
            m.membership = membership.data();
            m.sensitivity = sensitivity.data();
        }
        in.counts = &vaa_int(1);
        in.geometry = &vaa_real(1);
        in.frameAngles = ptr(ip_va_angle);
        in.terminate = &run_control.terminate;
        in.rowsPerSlice = rows;
        in.vital = in.builtVital = vital;
        in.partSlots = in.builtPartSlots = part_total + 1;
        in.masking = in.builtMasking = m.masking > 0 ? 1 : 0;
        in.fragments = in.builtFragments = vaa_spall_count_() > 0 ? 1 : 0;
        in.faceNormals = ptr(ip_face_norm);
        in.faceCentres = ptr(ip_face_center);
        in.faceAreas = ptr(ip_face_area);
        const std::int64_t frames = vaa_int(15), n = vaa_int(3);
        const std::size_t lines = std::size_t(std::max(vital, 1) * frames * n * n);
        for (auto* v : {&damage, &fragment})
            v->assign(lines, 0.0F);
        impact.assign(3 * lines, 0.0F);
        layer_counts.assign(lines, 0);
        for (auto* v : {&material, &part})
            v->assign(10 * lines, 0);
        for (auto* v : {&thickness, &path, &angle})
            v->assign(10 * lines, 0.0F);
        viewpoints.assign(3 * std::size_t(frames), 0.0F);
        axes.assign(6 * std::size_t(frames), 0.0F);
        table.assign(std::size_t(std::max(vital, 1) * kVaaVolumeTableWords), 0.0);
        in.viewpoints = viewpoints.data();
        in.axes = axes.data();
        in.damage = damage.data();
        in.fragment = fragment.data();
        in.impact = impact.data();
        in.layerCounts = layer_counts.data();
        in.layerMaterial = material.data();
        in.layerPart = part.data();
        in.layerThickness = thickness.data();
        in.layerPath = path.data();
        in.layerAngle = angle.data();
        in.volumeTable = vital > 0 ? table.data() : nullptr;
    }

    // The frame run into a fresh va.out, with the vital-volume blocks after it as the host
    // assessment writes them; returns its status and leaves the file's text in va.
    std::int32_t run(std::string& va) {
        run_control.terminate = 0;
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        vaa_frame_table_header();
        const std::int32_t status = vaaFrameRun(in);
        for (std::int32_t v = 1; v <= in.vital; ++v)
            vaa_write_vital_volume(v, vaa_int(1), vaa_int(2),
                                   table.data() + (v - 1) * kVaaVolumeTableWords, 1, 360);
        vaa_frame_table().close();
        std::filesystem::current_path(here);
        va = slurp(dir.path() / "out" / "va.out");
        return status;
    }
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string frame(const char* head, int ones) {
    std::string s = head;
    for (int k = 1; k <= 20; ++k)
        s += k <= ones ? " 1.000" : " 0.000";
    return s;
}

const std::string kFront = frame("       1    0.00    0.00 0.926E+02", 12);
const std::string kBehind = frame("       2  180.00    0.00 0.926E+02", 20);

// Each sample of the frame's lattice, located without the march's cache, meets what the host
// march meets at the same point with it; on the lines through the plate the damage ratio is
// the host assessment's (T = 10 within one step of either lattice).
TEST(VaaFrame, SamplesAndRatiosAgainstTheHostMarch) {
    PlateRun p(slurp(kPlate));
    std::string va;
    ASSERT_EQ(p.run(va), 0);
    VaaGridCounts counts{};
    VaaGridGeometry geometry{};
    std::copy_n(p.in.counts, counts.w.size(), counts.w.begin());
    std::copy_n(p.in.geometry, geometry.w.size(), geometry.w.begin());
    vaa::dp_params params = vaa::fillConstantRecord(counts, geometry);
    const double d[3] = {1.0, 0.0, 0.0};
    VaaArmourLocator march;
    march.load();
    std::int64_t in_plate = 0;
    for (std::uint32_t line : {0U, 95U, 170U, 171U, 323U}) {
        march.cache_e = 0;
        for (std::uint32_t s = 0; s < params.steps; ++s) {
            float q[3];
            vaa::samplePoint(params, s, line / 18, line % 18, q);
            const double x[3] = {q[0], q[1], q[2]};
            const std::int64_t c = march.cell_of(x);
            if (c == 0) continue;
            double nat[4];
            const VaaLocated alone = vaa_locate_listed(p.in.model, c, x, d, nat);
            const VaaLocated cached = march.locate(c, x, d);
            ASSERT_EQ(alone.found, cached.found) << line << " " << s;
            ASSERT_EQ(alone.reached, cached.reached) << line << " " << s;
            if (alone.found) {
                EXPECT_EQ(alone.id, cached.id);
                EXPECT_EQ(alone.r, cached.r);
                ++in_plate;
            }
        }
    }
    EXPECT_GT(in_plate, 0);
    // Frame 1 from the front: the host's ratio of the same line (lines numbered alike).
    const std::vector<float>& host = p.host_damage;
    std::int64_t compared = 0;

    for (std::int64_t t = 0; t < 324; ++t) {
        EXPECT_EQ(p.damage[std::size_t(t)] > 0.0F, host[t] > 0.0F) << t;
        if (host[t] <= 0.0F) continue;
        EXPECT_NEAR(p.damage[std::size_t(t)], host[t], 0.01) << t;
        EXPECT_NEAR(p.damage[std::size_t(t)], 1.25, 0.01) << t;
        ++compared;
    }
    EXPECT_EQ(compared, 100);
}

// Whole runs: va.out byte for byte the host assessment's, for the plate 10 and 20 thick, a
// vital volume in the cube (frame lines after its title), with spall, two plates with an air
// gap with and without a gap curve, and slices of 5 rows.
TEST(VaaFrame, VaOutAsTheHostAssessment) {
    const std::string plate = slurp(kPlate);
    const std::string vital = before_end(plate, "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n");
    // An edge width of 2 with face-end value -0.5 before a cube of 24 x 24: the lines within 2
    // of the plate's narrow faces meet half the plate (D = 2.5), 320 of 576 reach D >= 1.3.
    const std::string edges =
        edited(edited(edited(plate, "-10, -5, -5, 0, 5, 5", "-10, -12, -12, 0, 12, 12"), "\n5, 2\n",
                      "\n5, 4\n"),
               "1, 12.5\n", "1, 12.5, 2.0, -0.5\n");
    std::string edge_front = "       1    0.00    0.00 0.556E+03";
    for (int k = 1; k <= 20; ++k)
        edge_front += k <= 12 ? " 1.000" : " 0.556";
    // Two plates 4 thick with an air gap of 2 between them (D = 12.5 / 8 without gap curves);
    // the gap-length curve 7 acts at the first sample behind the gap.
    const std::string gap =
        edited(edited(plate, "*COMPONENT_BOX\n1, 1, 2, 4, 4\n10, -10, -10, 20, 10, 10\n",
                      "*COMPONENT_BOX\n1, 1, 1, 4, 4\n10, -10, -10, 14, 10, 10\n"
                      "*COMPONENT_BOX\n3, 1, 1, 4, 4\n16, -10, -10, 20, 10, 10\n"),
               "*TIME", "*CURVE\n7\n0, 0.5\n10, 0.5\n*TIME");
    const struct {
        const char* what;
        std::string deck;
        std::uint64_t rows;
        std::vector<std::string> frames;
    } cases[] = {
        {"plate 10 thick", plate, 18, {kFront, kBehind}},
        {"slices of 5 rows", plate, 5, {kFront, kBehind}},
        {"plate 20 thick",
         edited(plate, "10, -10, -10, 20, 10, 10", "10, -10, -10, 30, 10, 10"),
         18,
         {frame("       1    0.00    0.00 0.926E+02", 6), kBehind}},
        {"edges", edges, 18, {edge_front, frame("       2  180.00    0.00 0.556E+03", 20)}},
        {"air gap", gap, 18, {frame("       1    0.00    0.00 0.926E+02", 15), kBehind}},
        {"air gap and gap curve",
         edited(gap, "0.0, 180.0, 2, 0.0, 0.0, 1\n0\n", "0.0, 180.0, 2, 0.0, 0.0, 1\n0, 7\n"),
         18,
         {frame("       1    0.00    0.00 0.926E+02", 6), kBehind}},
        {"vital volume",
         vital,
         18,
         {"#", "#% VITAL VOLUME ID          7  NAME core", kFront, kBehind}},
        // Spall refines the grid to 47 lines a row: fewer of them reach the cube's 10 x 10.
        {"vital volume and spall",
         before_end(vital, "*VAA_SPALL\n1, 60.0, 5.0, 1.0\n"),
         18,
         {"#", "#% VITAL VOLUME ID          7  NAME core",
          frame("       1    0.00    0.00 0.787E+02", 12),
          frame("       2  180.00    0.00 0.787E+02", 20)}},
    };
    for (const auto& c : cases) {
        PlateRun p(c.deck, c.rows);
        std::string va;
        ASSERT_EQ(p.run(va), 0) << c.what;
        EXPECT_EQ(va, p.host_va) << c.what;
        const std::vector<std::string> lines = lines_of(va);
        ASSERT_EQ(lines.size(), 24 + c.frames.size()) << c.what << "\n" << va;
        for (std::size_t k = 0; k < c.frames.size(); ++k)
            EXPECT_EQ(lines[24 + k], c.frames[k]) << c.what;
        EXPECT_EQ(vaa_int(11), p.in.counts[10]) << c.what;
    }
}

// Spall behind the plate into the vital volume: every probability in [0, 1], some above 0, and
// every result the same on 1 and 4 threads; the layer counts end as running sums.
TEST(VaaFrame, SpallAndThreadCounts) {
    const std::string deck = before_end(slurp(kPlate), "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n"
                                                       "*VAA_SPALL\n1, 60.0, 15.0, 1.0\n");
    std::vector<float> damage[2], fragment[2], thickness[2];
    std::vector<std::int32_t> counts[2];
    std::string va[2];
    for (int k = 0; k < 2; ++k) {
        PlateRun p(deck, 4);
        smp_start(k == 0 ? 1 : 4);
        const std::int32_t status = p.run(va[k]);
        smp_reset();
        ASSERT_EQ(status, 0);
        damage[k] = p.damage;
        fragment[k] = p.fragment;
        thickness[k] = p.thickness;
        counts[k] = p.layer_counts;
    }
    EXPECT_EQ(va[0], va[1]);
    EXPECT_EQ(damage[0], damage[1]);
    EXPECT_EQ(fragment[0], fragment[1]);
    EXPECT_EQ(thickness[0], thickness[1]);
    EXPECT_EQ(counts[0], counts[1]);
    float most = 0.0F;
    for (float f : fragment[0]) {
        EXPECT_GE(f, 0.0F);
        EXPECT_LE(f, 1.0F);
        most = std::max(most, f);
    }
    EXPECT_GT(most, 0.0F);
    for (std::size_t i = 1; i < counts[0].size(); ++i)
        EXPECT_GE(counts[0][i], counts[0][i - 1]);
    // From the front every line that reaches the cube keeps one layer, the plate 10 thick.
    const std::size_t front = std::size_t(vaa_int(3)) * std::size_t(vaa_int(3));
    std::int32_t reaching = 0;
    for (std::size_t t = 0; t < front; ++t)
        reaching += damage[0][t] > 0.0F ? 1 : 0;
    EXPECT_GT(reaching, 0);
    EXPECT_EQ(counts[0][front - 1], reaching);
    EXPECT_NEAR(thickness[0][0], 10.0F, 0.05F);
}

// A terminate request before the run: no frame, zero totals; with one set by the poll after
// frame 1, frame 2 does not run.
TEST(VaaFrame, TerminateRequest) {
    PlateRun p(slurp(kPlate));
    std::int32_t stop = 1;
    std::string va;
    p.in.terminate = &stop;
    EXPECT_EQ(p.run(va), 0);
    EXPECT_EQ(lines_of(va).size(), 24U);
    EXPECT_EQ(p.in.counts[10], 0);
    p.in.terminate = &run_control.terminate;
    vaa_run_control_install([] { run_control.terminate = 1; });
    EXPECT_EQ(p.run(va), 0);
    vaa_run_control_install(nullptr);
    run_control.terminate = 0;
    const std::vector<std::string> lines = lines_of(va);
    ASSERT_EQ(lines.size(), 25U);
    EXPECT_EQ(lines[24], kFront);
}

// The module's run on a record packed as the solver core's entry packs it (protected-volume
// mode, slices of one row): the host assessment's va.out; a record asking for a vital volume
// the module was not built with is refused.
TEST(VaaFrame, ModuleRunTakesTheSolverRecord) {
    PlateRun p(slurp(kPlate));
    VaaModuleSetup setup;
    setup.countsRecord = p.in.counts;
    setup.geometryRecord = const_cast<float*>(p.in.geometry);
    setup.partSlots = part_total + 1;
    std::int32_t stop = 0;
    VaaModule module(setup, &stop, "gpu.info");
    VaaRunParam r{};
    const auto put = [&](int field, const void* a) { r.arrays1[field] = const_cast<void*>(a); };
    put(0, p.viewpoints.data());
    put(1, p.axes.data());
    put(2, p.damage.data());
    put(4, p.impact.data());
    put(5, p.layer_counts.data());
    put(6, p.material.data());
    put(7, p.part.data());
    put(8, p.thickness.data());
    put(9, p.path.data());
    put(10, p.angle.data());
    put(12, p.in.model.search_ptr);
    put(13, p.in.model.search_list);
    put(20, p.work.edge_pointers.data());
    put(21, p.work.edge_list.data());
    put(22, p.work.edge_material.data());
    put(24, p.in.model.element_id);
    put(25, p.in.model.element_type);
    put(27, p.in.model.element_rha);
    put(28, p.work.material_rows.data());
    put(29, p.work.fragment_of.data());
    put(30, p.in.counts);
    put(31, p.in.geometry);
    put(32, p.in.frameAngles);
    r.f39 = p.masking.data();
    r.f41 = part_total + 1;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(p.dir.path());
    vaa_frame_table_header();
    const std::int32_t status = module.run(r);
    vaa_frame_table().close();
    r.f40 = 1;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(module.run(r), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              " Inconsistent VAA membership dimensions\n");
    std::filesystem::current_path(here);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(p.dir.path() / "out" / "va.out"), p.host_va);
    EXPECT_EQ(p.in.counts[10], vaa_int(11));
}

TEST(VaaFrame, EntryRefusals) {
    PlateRun p(slurp(kPlate));
    const float sensitivity = 1.0F;
    const std::int32_t flags[4] = {};
    const struct {
        const char* message;
        void (*change)(VaaFrameInputs&, const float*, const std::int32_t*);
    } cases[] = {
        {" Inconsistent VAA membership dimensions",
         [](VaaFrameInputs& in, const float*, const std::int32_t*) { in.vital = 1; }},
        {" Inconsistent VAA membership dimensions",
         [](VaaFrameInputs& in, const float*, const std::int32_t*) { in.partSlots += 1; }},
        {" Inconsistent VAA membership dimensions",
         [](VaaFrameInputs& in, const float*, const std::int32_t*) { in.masking = 1; }},
        {" Missing VAA vital-volume host buffers",
         [](VaaFrameInputs& in, const float*, const std::int32_t*) {
             in.vital = in.builtVital = 1;
         }},
        {" Missing VAA masking host buffer",
         [](VaaFrameInputs& in, const float*, const std::int32_t*) {
             in.masking = in.builtMasking = 1;
             in.model.masking_parts = nullptr;
         }},
        // Fragments without vital volumes, and with them but no sensitivities.
        {" Missing VAA fragment host buffers",
         [](VaaFrameInputs& in, const float*, const std::int32_t*) {
             in.fragments = in.builtFragments = 1;
         }},
        {" Missing VAA fragment host buffers",
         [](VaaFrameInputs& in, const float*, const std::int32_t* f) {
             in.fragments = in.builtFragments = 1;
             in.vital = in.builtVital = 1;
             in.model.membership = f;
             in.model.armour_parts = f;
         }},
    };
    for (const auto& c : cases) {
        VaaFrameInputs in = p.in;
        static double none[21];
        in.volumeTable = nullptr;
        c.change(in, &sensitivity, flags);
        if (in.model.membership) in.volumeTable = none;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(vaaFrameRun(in), 1) << c.message;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(c.message) + "\n");
    }
}

// The layout of a slice's records per volume (line order, an exclusive prefix sum) and the
// whole lines kept when the run's arrays fill up: the counts always describe the records kept.
TEST(VaaFrame, LayerRecordLayout) {
    const struct {
        std::vector<std::int32_t> counts;
        std::int64_t segment;
        std::vector<std::int32_t> offsets, kept;
        std::int64_t total;
        bool overflow;
    } scans[] = {
        {{2, 0, 3}, 30, {0, 2, 2}, {2, 0, 3}, 5, false},
        {{1, 1, 0}, 30, {0, 1, 2}, {1, 1, 0}, 2, false},
        {{0, 0, 0}, 30, {0, 0, 0}, {0, 0, 0}, 0, false},
        {{7}, 10, {0}, {7}, 7, false},
        // The third line's slots run past the segment, and the fourth's start beyond it.
        {{4, 4, 4, 1}, 10, {0, 4, 8, 8}, {4, 4, 0, 0}, 8, true},
    };
    for (const auto& c : scans) {
        std::vector<std::int32_t> counts = c.counts, offsets(counts.size(), -1);
        bool overflow = false;
        EXPECT_EQ(vaaLayerOffsets(counts.data(), std::int64_t(counts.size()), c.segment,
                                  offsets.data(), overflow),
                  c.total);
        EXPECT_EQ(offsets, c.offsets);
        EXPECT_EQ(counts, c.kept);
        EXPECT_EQ(overflow, c.overflow);
    }
    const struct {
        std::vector<std::int32_t> counts;
        std::int64_t room;
        std::vector<std::int32_t> kept;
        std::int64_t total;
        bool overflow;
    } keeps[] = {
        {{3, 4, 2}, 9, {3, 4, 2}, 9, false},
        // A line that does not fit ends the slice's records, even if a later one would fit.
        {{3, 4, 2, 1}, 8, {3, 4, 0, 0}, 7, true},
        {{3, 4}, 0, {0, 0}, 0, true},
    };
    for (const auto& c : keeps) {
        std::vector<std::int32_t> counts = c.counts;
        bool overflow = false;
        EXPECT_EQ(vaaKeepWholeLines(counts.data(), std::int64_t(counts.size()), c.room, overflow),
                  c.total);
        EXPECT_EQ(counts, c.kept);
        EXPECT_EQ(overflow, c.overflow);
    }
}

TEST(VaaFrame, StatisticsThresholdsAreSinglePrecision) {
    // 0.90000004 is 9 x 0.1f and counts at level 9; 0.89999998 (0.9f) does not.
    const float ratios[4] = {0.90000004F, 0.9F, 0.0F, 1.0e6F};
    double sums[21] = {};
    vaaFrameStatistics(ratios, 4, 2.0F, sums);
    EXPECT_EQ(sums[0], 6.0);
    EXPECT_EQ(sums[9], 4.0);
    EXPECT_EQ(sums[8], 6.0);
    EXPECT_EQ(sums[20], 2.0);
}

} // namespace
