// The device assessment module on a host device: set-up from the grid records, slice counts,
// the memory estimates by rows per slice, allocation, upload and release; and whole runs of the
// plate deck with the assessment on a device.

#include "gpu/vaa_module.hpp"

#include "app/command_line.hpp"
#include "app/engine_reset.hpp"
#include "app/solver_run.hpp"
#include "core/echo.hpp"
#include "core/gpu_api.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "gpu/tervane_solver.hpp"
#include "gpu/vaa_frame_device.hpp"
#include "gpu/vaa_grid_records.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"
#include "platform/gpu_runtime.hpp"
#include "support/deck_run.hpp"
#include "support/host_devices.hpp"
#include "support/vaa_plate_records.hpp"
#include "vaa/vaa_samples.hpp"
#include "vaa/vaa_setup.hpp"
#include "vaa/vaa_trajectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace tervane;
using namespace tervane::gpu;
using testing_support::VaaPlateSetup;

namespace {

class VaaModuleTest : public testing_support::HostDevices {};

std::unique_ptr<VaaModule> module_of(const VaaSetupParam& record) {
    return std::make_unique<VaaModule>(record, 0, 0, nullptr, false, "gpu.info");
}

} // namespace

TEST_F(VaaModuleTest, SetUpTakesTheGridAndTouchesNoDevice) {
    VaaPlateSetup plate;
    const double curveValues[] = {0.0, 1.0, 0.1, 1.000000001};
    std::int32_t curveRecords[10] = {7, 1, 2};
    plate.record.arrays1[2] = curveRecords;
    plate.record.arrays1[3] = const_cast<double*>(curveValues);
    plate.record.values[3] = 1;
    auto m = module_of(plate.record);
    EXPECT_FALSE(m->initializer().isBuilt());
    EXPECT_FALSE(m->streamsMade());
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
    EXPECT_EQ(m->constantRecord().steps, 2123u);
    EXPECT_EQ(m->rowMultiple(), 1u);
    EXPECT_EQ(m->linesPerSlice(), 18u);
    EXPECT_EQ(m->linesPerFrame(), 324u);
    EXPECT_EQ(m->samplesPerSlice(), 18u * 2123u);
    EXPECT_EQ(m->volumeLayerSlotsPerSlice(), 180u);
    // Without vital volumes the device still keeps one volume of one mask word.
    EXPECT_EQ(m->deviceVolumes(), 1u);
    EXPECT_EQ(m->maskWords(), 1u);
    EXPECT_THAT(m->curveRecordTable(), ::testing::ElementsAreArray(curveRecords));
    EXPECT_THAT(m->curveValueTable(), ::testing::ElementsAre(0.0F, 1.0F, 0.1F, 1.0F));

    VaaPlateSetup many;
    many.record.values[6] = 33;
    auto v = module_of(many.record);
    EXPECT_EQ(v->deviceVolumes(), 33u);
    EXPECT_EQ(v->maskWords(), 2u);
    EXPECT_EQ(v->volumeLayerSlotsPerSlice(), 33u * 180u);
}

TEST_F(VaaModuleTest, RowMultipleIsAtLeastOne) {
    VaaPlateSetup plate;
    auto m = module_of(plate.record);
    struct Case {
        std::int64_t asked;
        std::uint64_t rows;
    };
    for (const Case& c : {Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{4, 4}}) {
        EXPECT_EQ(m->setRowMultiple(c.asked), 0);
        EXPECT_EQ(m->rowMultiple(), c.rows) << c.asked;
        EXPECT_EQ(m->linesPerSlice(), 18u * c.rows);
        EXPECT_EQ(m->samplesPerSlice(), 18u * 2123u * c.rows);
        EXPECT_EQ(m->linesPerFrame(), 324u);
    }
}

TEST_F(VaaModuleTest, EstimatesGrowWithTheRowsOfASlice) {
    VaaPlateSetup plate;
    auto m = module_of(plate.record);
    // Per row 4 sample arrays of 18 x 2123 and 119 line arrays of 18 words: 619 992 bytes; the
    // two cell-start arrays of 1401 words and five volume words add 11 228.
    EXPECT_EQ(m->minimumEstimate(), 2);
    const std::vector<std::int64_t> table = m->estimateTable();
    ASSERT_EQ(table.size(), 18u);
    EXPECT_EQ(table[0], 2);
    EXPECT_EQ(table[2], 2);   // 1 871 204 bytes
    EXPECT_EQ(table[3], 4);   // 2 491 196
    EXPECT_EQ(table[5], 4);   // 3 731 180
    EXPECT_EQ(table[6], 6);   // 4 351 172
    EXPECT_EQ(table[17], 12); // 11 171 084
    EXPECT_TRUE(m->streamsMade());
    // The table leaves the slice as it was and allocates nothing.
    EXPECT_EQ(m->rowMultiple(), 1u);
    EXPECT_EQ(m->linesPerSlice(), 18u);
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
}

TEST_F(VaaModuleTest, ReleaseFreesEveryBlock) {
    set_leak_report(true);
    VaaPlateSetup plate;
    const double curveValues[] = {0.0, 1.0, 1.0, 2.0};
    std::int32_t curveRecords[10] = {7, 1, 2};
    plate.record.arrays1[2] = curveRecords;
    plate.record.arrays1[3] = const_cast<double*>(curveValues);
    plate.record.values[3] = 1;
    plate.record.values[4] = 3; // materials
    plate.record.values[6] = 2; // vital volumes
    plate.record.p25Positive = plate.record.p26Positive = 1;
    auto m = module_of(plate.record);
    m->prepareHostTables();
    m->setRowMultiple(3);
    m->allocateBuffers(true);
    EXPECT_EQ(m->uploadStaticModel(), 0);
    EXPECT_GT(tracked_bytes(MemoryKind::device), 0u);
    EXPECT_GT(tracked_bytes(MemoryKind::paged), 0u); // the stream handles
    EXPECT_EQ(m->releaseDevice(), 0);
    m.reset();
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
    EXPECT_EQ(tracked_bytes(MemoryKind::paged), 0u);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    report_leaks();
    const std::string leaks =
        ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(leaks, "");
    EXPECT_FALSE(gpu_error_flag.load());
}

TEST_F(VaaModuleTest, AnUnbuiltModelHandsNothingBack) {
    VaaPlateSetup plate;
    auto m = module_of(plate.record);
    float angles[4] = {-1, -1, -1, -1};
    std::int32_t ints[5][4];
    for (auto& row : ints)
        std::fill(std::begin(row), std::end(row), -7);
    m->getModelData(angles, ints[0], ints[1], ints[2], ints[3], ints[4], 1);
    EXPECT_THAT(angles, ::testing::Each(-1.0F));
    for (auto& row : ints)
        EXPECT_THAT(row, ::testing::Each(-7));
    // Nor does it check a run record, even one without grid records.
    VaaRunParam run{};
    EXPECT_TRUE(m->prepareRun(run));
    EXPECT_EQ(run.arrays1[30], nullptr);
}

// The curved-face variant of the angle kernel is for the quadratic and cubic families only.
TEST_F(VaaModuleTest, OnlyHigherOrderFamiliesSetTheHighOrderSwitch) {
    const struct {
        std::vector<int> families;
        std::int32_t highOrder;
    } cases[] = {{{}, 0},  {{1, 2, 7}, 0}, {{3}, 1}, {{4}, 1},         {{5}, 1},
                 {{6}, 1}, {{8}, 1},       {{9}, 1}, {{1, 2, 7, 9}, 1}};
    for (const auto& c : cases) {
        VaaPlateSetup plate;
        for (int t : c.families)
            plate.solids[t - 1] = 1;
        auto m = module_of(plate.record);
        EXPECT_EQ(m->highOrder(), 0);
        m->uploadRun(VaaRunParam{});
        EXPECT_EQ(m->highOrder(), c.highOrder) << c.families.size();
        EXPECT_EQ(m->polygonMask(), 0); // no faces
        EXPECT_FALSE(m->firstRun());
    }
}

// Two vital volumes over two parts, with masking and spall: the membership becomes one bit set
// per part slot, the part flags gain slot 0 (no part).
TEST_F(VaaModuleTest, PartTablesOfTheRunRecord) {
    VaaPlateSetup plate;
    plate.record.values[6] = 2;
    plate.record.p24Plus1 = 3;
    plate.record.p25Positive = plate.record.p26Positive = 1;
    auto m = module_of(plate.record);
    m->prepareHostTables();
    m->allocateBuffers(true);
    // Entry i * P + s - 1 for volume i and part slot s: volume 1 holds part 1, volume 2 part 2.
    std::int32_t membership[6] = {1, 0, 0, 0, 1, 0};
    std::int32_t masking[2] = {0, 1}, armour[2] = {1, 0};
    float sensitivity[2] = {0.5F, 0.25F};
    VaaRunParam run{};
    run.arrays2[0] = membership;
    run.arrays2[1] = armour;
    run.arrays2[2] = sensitivity;
    run.f39 = masking;
    m->uploadRun(run);
    const auto read = [&](VaaBuffer b, std::size_t n) {
        std::vector<std::int32_t> v(n);
        copy_device_to_host(n, 4, m->buffer(b), v.data(), __FILE__, __LINE__);
        return v;
    };
    EXPECT_THAT(read(VaaBuffer::vitalPartBits, 3), ::testing::ElementsAre(0, 1, 2));
    EXPECT_THAT(read(VaaBuffer::maskingPartFlags, 3), ::testing::ElementsAre(0, 0, 1));
    EXPECT_THAT(read(VaaBuffer::armourPartFlags, 3), ::testing::ElementsAre(0, 1, 0));
    float back[2];
    copy_device_to_host(2, 4, m->buffer(VaaBuffer::vitalSensitivities), back, __FILE__, __LINE__);
    EXPECT_THAT(back, ::testing::ElementsAre(0.5F, 0.25F));
    EXPECT_FALSE(gpu_error_flag.load());
    m->releaseDevice();
}

TEST_F(VaaModuleTest, FrameProgressLine) {
    VaaPlateSetup plate;
    auto m = module_of(plate.record);
    ::testing::internal::CaptureStdout();
    m->printFrameProgress(1, 3, 1500.0F);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "  33% |===========                      | Frame   1 (1.50 s)\r");
}

TEST_F(VaaModuleTest, MissingGridRecordsStopTheSetUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VaaSetupParam empty{};
    EXPECT_EXIT(module_of(empty), ::testing::ExitedWithCode(1),
                "^ VAA initialization failed: missing VAA grid count or geometry record\n$");
}

namespace {

using tervane::testing::DeckRun;
using tervane::testing::slurp;

const std::string kPlate = std::string(TERVANE_TEST_DECKS) + "/vaa/plate.k";
const std::string kAssessmentOnADevice = "*GPU\n0, 0, 0, 0, 0, 1\n";

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// The module takes the plate's model, plans its memory and uploads it; the frames come from the
// CPU march, so va.out is the one of a run without the device.
TEST(VaaModuleRun, PlateWithTheAssessmentOnADevice) {
    const std::string plate = slurp(kPlate);
    DeckRun cpu, device;
    run_deck_text(cpu, plate);
    run_deck_text(device, tervane::testing::with_before_end(plate, kAssessmentOnADevice));
    ASSERT_EQ(cpu.res.exitCode, 0) << cpu.res.out << cpu.res.err;
    ASSERT_EQ(device.res.exitCode, 0) << device.res.out << device.res.err;
    const std::string info = device.file("gpu.info");
    // Every one of the 18 rows fits a slice.
    EXPECT_TRUE(has(info, "  Vulnerability analysis:    12 MB [device 0]")) << info;
    EXPECT_TRUE(has(info, "Vulnerable analysis")) << info;
    EXPECT_TRUE(has(info, "\n   init ")) << info;
    EXPECT_TRUE(has(info, "\n   vaa ")) << info;
    const std::string va = device.file("va.out");
    EXPECT_EQ(tervane::testing::data_lines(va).size(), 2u) << va;
    EXPECT_EQ(va, cpu.file("va.out"));
}

TEST(VaaModuleRun, CapBelowTheMinimumStopsBeforeTheFrames) {
    DeckRun r;
    run_deck_text(r, tervane::testing::with_before_end(slurp(kPlate), kAssessmentOnADevice +
                                                                          "*GPU_MEMORY\n0, 1\n"));
    EXPECT_EQ(r.res.exitCode, 1) << r.res.out << r.res.err;
    const std::string info = r.file("gpu.info");
    EXPECT_TRUE(has(info, "[ INSUFFICIENT MEMORY ]")) << info;
    EXPECT_TRUE(has(info, "  Minimum required GPU memory:\n    Vulnerability analysis:     2 MB"))
        << info;
    EXPECT_TRUE(has(r.res.err, " The minimum amount of necessary GPU memory is greater than the "
                               "specified cap. Please check gpu.info for information."))
        << r.res.err;
    std::error_code ec;
    const std::filesystem::path va = r.dir.path() / "out" / "va.out";
    EXPECT_TRUE(!std::filesystem::exists(va, ec) ||
                tervane::testing::data_lines(slurp(va.string())).empty());
}

namespace {

template <class T> std::vector<T> from_device(const VaaModule& m, VaaBuffer b, std::size_t n) {
    std::vector<T> v(n);
    copy_device_to_host(n, 4, m.buffer(b), v.data(), __FILE__, __LINE__);
    return v;
}

// The plate deck with the assessment on a device, built in this process: the hand-over makes
// the module (null when it did not).
VaaModule* plate_module(tervane::testing::TempDir& dir, const std::string& extra = "") {
    std::filesystem::create_directories(dir.path() / "out");
    std::ofstream(dir.path() / "plate.k")
        << tervane::testing::with_before_end(slurp(kPlate), kAssessmentOnADevice + extra);
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    timers_init_(timer_values);
    echo_enabled = 0;
    benchmark_run = 0;
    output_folder = (dir.path() / "out").string() + "/";
    result_file_names();
    DriverState& d = driver_state;
    d = DriverState{};
    d.input_count = 1;
    d.input_names[0] = (dir.path() / "plate.k").string();
    d.input_folders[0] = input_folder(d.input_names[0], d.folder_lengths[0]);
    new_run(SolverArguments{});
    std::filesystem::current_path(here);
    return gpuSolver ? gpuSolver->vaaModule : nullptr;
}

// A run record over the solver core's arrays, every element in fragment 7.
VaaRunParam plate_run_record(const std::vector<std::int32_t>& fragments) {
    VaaRunParam run{};
    run.arrays1[2] = ptr(ip_va_damage);
    run.arrays1[4] = ptr(ip_va_hit_coord);
    run.arrays1[5] = ptr(ip_va_layer_ptr);
    run.arrays1[6] = ptr(ip_va_layer_mat);
    run.arrays1[7] = ptr(ip_va_layer_pid);
    run.arrays1[8] = ptr(ip_va_layer_thick);
    run.arrays1[9] = ptr(ip_va_layer_lof);
    run.arrays1[10] = ptr(ip_va_layer_ang);
    run.arrays1[11] = ptr(ip_node_coord);
    run.arrays1[12] = ptr(ip_va_search_ptr);
    run.arrays1[13] = ptr(ip_va_search_list);
    run.arrays1[14] = ptr(ip_face_1);
    run.arrays1[15] = ptr(ip_face_2);
    run.arrays1[16] = ptr(ip_face_3);
    run.arrays1[24] = ptr(ip_va_element_id);
    run.arrays1[25] = ptr(ip_va_element_type);
    run.arrays1[26] = ptr(ip_va_element_conn);
    run.arrays1[27] = ptr(ip_va_element_rha);
    run.arrays1[30] = ptr(ip_va_idata);
    run.arrays1[31] = ptr(ip_va_sdata);
    run.arrays1[29] = const_cast<std::int32_t*>(fragments.data());
    return run;
}

void plate_module_release() {
    gpu_solver_destroy_();
    gpu_api_reset();
    platform::gpu_runtime_reset();
}

} // namespace

// The hand-over makes the module, and a run record over the solver core's arrays goes to the
// device as the run's kernels read it.
TEST(VaaModulePlate, RunRecordUploadedFromTheSolverCore) {
    tervane::testing::TempDir dir;
    VaaModule* made = plate_module(dir);
    ASSERT_NE(made, nullptr);
    VaaModule& m = *made;
    ASSERT_NE(m.buffer(VaaBuffer::nodePositions), nullptr);
    EXPECT_EQ(m.polygonMask(), 0);

    const std::vector<std::int32_t> fragments(static_cast<std::size_t>(element_id_max), 7);
    VaaRunParam run = plate_run_record(fragments);
    // First as if every face were a triangle, then with the plate's own faces: the mask only
    // gains bits.
    std::vector<std::int32_t> triangles(ptr(ip_face_1), ptr(ip_face_1) + 6 * face_total);
    for (std::int32_t f = 0; f < face_total; ++f)
        triangles[6 * static_cast<std::size_t>(f) + 4] = 1;
    VaaRunParam odd = run;
    odd.arrays1[14] = triangles.data();
    m.uploadRun(odd);
    EXPECT_EQ(m.polygonMask(), 1);
    EXPECT_FALSE(m.firstRun());
    EXPECT_TRUE(is_host_registered(ptr(ip_va_damage)));
    const std::uint64_t pinned = registered_host_bytes();
    // 648 lines of one volume: damage, hit points and the five layer arrays (no layer counts
    // without vital volumes).
    EXPECT_EQ(pinned, 4u * 648 * (1 + 3 + 50));
    const VaaRunParam before = run;
    m.uploadRun(run);
    EXPECT_EQ(registered_host_bytes(), pinned);
    EXPECT_EQ(std::memcmp(&before, &run, sizeof run), 0);
    // The plate and the box are linear hexahedra: quadrilateral faces add bit 1, and the
    // flat-face variant serves.
    EXPECT_EQ(m.polygonMask(), 3);
    EXPECT_EQ(m.highOrder(), 0);
    const auto n = static_cast<std::size_t>(node_total);
    const auto x = from_device<float>(m, VaaBuffer::nodePositions, 4 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < 3; ++k)
            ASSERT_EQ(x[4 * i + k], static_cast<float>(at(ip_node_coord, 3 * i + k + 1))) << i;
    const auto e = static_cast<std::size_t>(at(ip_va_idata, 10));
    ASSERT_GT(e, 0u);
    const auto records = from_device<std::int32_t>(m, VaaBuffer::elementRecords, 4 * e);
    for (std::size_t i = 0; i < e; ++i) {
        const std::int32_t k = std::abs(at(ip_va_element_id, i + 1));
        const std::int32_t t = at(ip_va_element_type, i + 1);
        const std::int32_t rec[4] = {7, element_mat(k, t), mat_i2u(element_mat(k, t)),
                                     part_i2u(element_part(k, t))};
        ASSERT_TRUE(std::equal(rec, rec + 4, records.begin() + 4 * i)) << i;
    }
    // Face f's nodes from its start, 0-based, up to its first empty slot.
    const auto f = static_cast<std::size_t>(face_total);
    const auto starts = from_device<std::int32_t>(m, VaaBuffer::faceNodeStarts, f);
    const auto list = from_device<std::int32_t>(m, VaaBuffer::faceNodeList, m.faceNodeEntries());
    for (std::size_t j = 0; j < f; ++j) {
        std::int32_t slots[16]{};
        face_nodes(static_cast<std::int32_t>(j + 1), slots);
        for (std::size_t k = 0; k < 16 && slots[k] != 0; ++k)
            ASSERT_EQ(list[static_cast<std::size_t>(starts[j]) + k], slots[k] - 1) << j;
    }
    const auto fragmentOfFace = from_device<std::int32_t>(m, VaaBuffer::faceFragments, f);
    EXPECT_THAT(fragmentOfFace, ::testing::Each(7));
    plate_module_release();
}

// One thread of the element kernel, run here over the module's own records (a host device's
// buffers are host memory), at every sample of the first slice of a frame: it finds the element
// that the host's own arrays hold the sample in, marks the lines that hit, and leaves the
// samples outside the grid alone.
TEST(VaaModulePlate, ElementKernelSamplesFindTheHostsElements) {
    tervane::testing::TempDir dir;
    VaaModule* made = plate_module(dir);
    ASSERT_NE(made, nullptr);
    VaaModule& m = *made;
    const std::vector<std::int32_t> fragments(static_cast<std::size_t>(element_id_max), 7);
    m.uploadRun(plate_run_record(fragments));
    std::int32_t hitFlag = 0;
    const vaa::GridRecords r = m.gridRecords(&hitFlag);
    ASSERT_NE(r.g.element, nullptr);
    ASSERT_NE(r.g.lineHit, nullptr);
    ASSERT_EQ(r.vp.vitalSwitch, 0u);
    vaa::dp_params c = m.constantRecord();
    // A frame shot along -x, across y and z.
    const float direction[3] = {1.0F, 0.0F, 0.0F}, u[3] = {0.0F, 1.0F, 0.0F},
                w[3] = {0.0F, 0.0F, 1.0F};
    std::copy_n(direction, 3, c.direction);
    std::copy_n(u, 3, c.axisU);
    std::copy_n(w, 3, c.axisV);
    c.row0 = 0;
    c.rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(m.rowMultiple(), c.lines));
    const std::uint64_t lines = std::uint64_t{c.rows} * c.lines, samples = lines * c.steps;
    ASSERT_LE(samples, m.samplesPerSlice());
    std::fill_n(r.g.element, samples, -2);
    std::fill_n(r.g.membership, samples, 0U);
    std::fill_n(r.g.lineHit, lines, 0U);
    std::vector<std::int32_t> flags(vaa::kVaaMostVolumes);
    for (std::uint32_t x = 0; x < c.steps + 3; ++x) // the excess threads return at once
        for (std::uint32_t y = 0; y < c.rows; ++y)
            for (std::uint32_t z = 0; z < c.lines; ++z)
                vaa::find_element_sample(r.g, r.p, r.e, r.v, r.vp, c, x, y, z, flags.data());

    VaaSampleModel host;
    vaa_sample_model_cells(host);
    const double d[3] = {1.0, 0.0, 0.0};
    std::int64_t found = 0, outside = 0, empty = 0;
    std::vector<std::uint32_t> lineHit(lines, 0);
    for (std::uint32_t x = 0; x < c.steps; ++x)
        for (std::uint32_t y = 0; y < c.rows; ++y)
            for (std::uint32_t z = 0; z < c.lines; ++z) {
                const std::uint64_t s = (std::uint64_t{x} * c.rows + y) * c.lines + z;
                float q[3];
                vaa::samplePoint(c, x, y, z, q);
                const double p[3] = {q[0], q[1], q[2]};
                const std::int64_t cell = host.cell_of(p);
                if (cell == 0) {
                    ++outside;
                    ASSERT_EQ(r.g.element[s], -2) << s;
                    continue;
                }
                double natural[4] = {};
                const VaaLocated at = vaa_locate_listed(host, cell, p, d, natural);
                ASSERT_EQ(r.g.element[s], at.found ? at.entry - 1 : -1) << s;
                ASSERT_EQ(r.g.membership[s], at.reached ? 1u : 0u) << s;
                found += at.found ? 1 : 0;
                empty += at.found ? 0 : 1;
                if (at.found || at.reached) lineHit[std::uint64_t{y} * c.lines + z] = 1;
            }
    EXPECT_GT(found, 0);
    EXPECT_GT(empty, 0);
    EXPECT_GT(outside, 0);
    EXPECT_TRUE(std::equal(lineHit.begin(), lineHit.end(), r.g.lineHit));
    plate_module_release();
}

// The angle kernel's per-thread body over the module's records, after the element kernel's, for
// every sample of the plate's first slice: its cosine is the host frame run's (the records' 4-byte
// positions and corner normals against the host's doubles and stored normals), NaN where the
// host finds no face. The mask-3 variant, which searches the neighbours as the host does.
TEST(VaaModulePlate, AngleKernelSamplesGiveTheHostsFaceCosines) {
    tervane::testing::TempDir dir;
    VaaModule* made = plate_module(dir);
    ASSERT_NE(made, nullptr);
    VaaModule& m = *made;
    const std::vector<std::int32_t> fragments(static_cast<std::size_t>(element_id_max), 7);
    m.uploadRun(plate_run_record(fragments));
    std::int32_t hitFlag = 0;
    const vaa::GridRecords r = m.gridRecords(&hitFlag);
    ASSERT_NE(r.g.faceCosine, nullptr);
    vaa::dp_params c = m.constantRecord();
    // A frame shot obliquely, so that the faces' cosines differ.
    const float direction[3] = {0.8F, 0.0F, 0.6F}, u[3] = {0.0F, 1.0F, 0.0F},
                w[3] = {-0.6F, 0.0F, 0.8F};
    std::copy_n(direction, 3, c.direction);
    std::copy_n(u, 3, c.axisU);
    std::copy_n(w, 3, c.axisV);
    c.row0 = 0;
    c.rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(m.rowMultiple(), c.lines));
    const std::uint64_t lines = std::uint64_t{c.rows} * c.lines, samples = lines * c.steps;
    std::fill_n(r.g.element, samples, -2);
    std::fill_n(r.g.membership, samples, 0U);
    std::fill_n(r.g.lineHit, lines, 0U);
    std::fill_n(r.g.faceCosine, samples, -7.0F);
    std::vector<std::int32_t> flags(vaa::kVaaMostVolumes);
    for (std::uint32_t x = 0; x < c.steps; ++x)
        for (std::uint32_t y = 0; y < c.rows; ++y)
            for (std::uint32_t z = 0; z < c.lines; ++z) {
                vaa::find_element_sample(r.g, r.p, r.e, r.v, r.vp, c, x, y, z, flags.data());
                vaa::find_angles_sample<3, 4>(r.g, r.e, r.f, c, x, y, z);
            }

    VaaSampleModel host;
    vaa_sample_model_cells(host);
    host.h = c.step;
    const double d[3] = {c.direction[0], c.direction[1], c.direction[2]};
    std::int64_t faced = 0, none = 0, untouched = 0;
    double worst = 0.0;
    for (std::uint64_t s = 0; s < samples; ++s) {
        const std::int32_t k = r.g.element[s];
        if (k < 0 || r.g.lineHit[(s % lines)] == 0) {
            ASSERT_EQ(r.g.faceCosine[s], -7.0F) << s;
            ++untouched;
            continue;
        }
        const std::uint32_t x = static_cast<std::uint32_t>(s / lines);
        const std::uint32_t y = static_cast<std::uint32_t>((s % lines) / c.lines);
        const std::uint32_t z = static_cast<std::uint32_t>(s % c.lines);
        float q[3];
        vaa::samplePoint(c, x, y, z, q);
        const double p[3] = {q[0], q[1], q[2]};
        const double expected = vaa_obliquity_cosine(host, r.e.index[k], r.e.type[k], p, d);
        const float got = r.g.faceCosine[s];
        if (expected < 0.0) {
            ASSERT_TRUE(std::isnan(got)) << s << ": " << got;
            ++none;
        } else {
            ASSERT_FALSE(std::isnan(got)) << s;
            worst = std::max(worst, std::fabs(std::fabs(double{got}) - expected));
            ++faced;
        }
    }
    EXPECT_LT(worst, 1.0e-6);
    EXPECT_GT(faced, 0);
    EXPECT_GT(none, 0);
    EXPECT_GT(untouched, 0);
    plate_module_release();
}

namespace {

// The device frame run's launches as the kernels' threads, run here one after another over a
// host device's buffers.
template <std::uint32_t M>
void edges_of(const vaa::GridRecords& r, const vaa::dp_params& c, std::uint32_t x,
              std::uint32_t y, std::uint32_t z) {
    vaa::find_edges_sample<M>(r.g, r.p, r.e, r.f, c, x, y, z);
}
template <std::uint32_t M>
void angles_of(const vaa::GridRecords& r, const vaa::dp_params& c, std::uint32_t x,
               std::uint32_t y, std::uint32_t z) {
    vaa::find_angles_sample<M, 4>(r.g, r.e, r.f, c, x, y, z);
}
template <class Fn> void over_samples(const vaa::dp_params& c, Fn&& fn) {
    for (std::uint32_t x = 0; x < c.steps; ++x)
        for (std::uint32_t y = 0; y < c.rows; ++y)
            for (std::uint32_t z = 0; z < c.lines; ++z)
                fn(x, y, z);
}

VaaDeviceLaunches threads_on_the_host() {
    VaaDeviceLaunches l;
    l.findElement = [](const vaa::GridRecords& r, const vaa::dp_params& c, platform::GpuStream) {
        std::vector<std::int32_t> flags(vaa::kVaaMostVolumes);
        over_samples(c, [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
            vaa::find_element_sample(r.g, r.p, r.e, r.v, r.vp, c, x, y, z, flags.data());
        });
    };
    l.findEdges = [](const vaa::GridRecords& r, std::int32_t mask, std::int32_t,
                     const vaa::dp_params& c, platform::GpuStream) {
        over_samples(c, [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
            if (mask == 3) edges_of<3>(r, c, x, y, z);
            if (mask == 2) edges_of<2>(r, c, x, y, z);
        });
    };
    l.findAngles = [](const vaa::GridRecords& r, std::int32_t mask, std::int32_t,
                      const vaa::dp_params& c, platform::GpuStream) {
        over_samples(c, [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
            if (mask == 3) angles_of<3>(r, c, x, y, z);
            if (mask == 2) angles_of<2>(r, c, x, y, z);
        });
    };
    l.compute = [](const vaa::GridRecords& r, const vaa::LineArrays& a, const vaa::dp_params& c,
                   const vaa_line::Shape& sh, platform::GpuStream) {
        const vaa::RecordLine src = vaa::record_line(r, c, a);
        const std::int64_t lines = std::int64_t{c.rows} * c.lines;
        for (std::int64_t t = 0; t < lines; ++t)
            vaa::compute_line(src, sh, a, t);
        for (std::int64_t k = 0; k < sh.volumes; ++k)
            vaa::compact_volume(a, sh, lines, k);
    };
    return l;
}

// The assessment as the solver core runs it after the model build: va.out and the damage ratios.
struct Assessed {
    std::string va;
    std::vector<float> damage;
    std::vector<std::int32_t> layers, material;
    std::vector<float> thickness, angle;
};
Assessed assess(tervane::testing::TempDir& dir) {
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    VaaWork work;
    vaa_host_setup(work);
    std::vector<double> table;
    vaa_frame_table_header();
    vaa_trajectory_analysis(work, table);
    vaa_frame_table().close();
    std::filesystem::current_path(here);
    Assessed a;
    a.va = slurp(dir.path() / "out" / "va.out");
    const auto lines = static_cast<std::size_t>(vaa_int(5));
    a.damage.assign(ptr(ip_va_damage), ptr(ip_va_damage) + lines);
    a.layers.assign(ptr(ip_va_layer_ptr), ptr(ip_va_layer_ptr) + lines);
    const auto records = static_cast<std::size_t>(vaa_int(11));
    a.material.assign(ptr(ip_va_layer_mat), ptr(ip_va_layer_mat) + records);
    a.thickness.assign(ptr(ip_va_layer_thick), ptr(ip_va_layer_thick) + records);
    a.angle.assign(ptr(ip_va_layer_ang), ptr(ip_va_layer_ang) + records);
    return a;
}

} // namespace

// The slices of the CUDA branch, driven through the kernels' own per-thread bodies over the
// module's buffers: the launch sequence of every slice is the host-device run's and so are
// va.out, the damage ratios, the layer counts and the layer records of every line, in
// protected-volume mode and with a vital volume.
TEST(VaaModulePlate, DeviceSliceSequenceGivesTheHostFrameRun) {
    for (const std::string extra : {"", "*VAA_VITAL_VOLUME\n\"core\"\n7, P, 2, 0.5\n"}) {
        SCOPED_TRACE(extra);
        engine_reset();
        tervane::testing::TempDir dir;
        VaaModule* made = plate_module(dir, extra);
        ASSERT_NE(made, nullptr);
        VaaModule& m = *made;
        std::vector<std::string> host_steps, device_steps;
        m.driveSlices(nullptr, &host_steps);
        const Assessed host = assess(dir);
        const VaaDeviceLaunches launches = threads_on_the_host();
        m.driveSlices(&launches, &device_steps);
        ::testing::internal::CaptureStdout();
        const Assessed device = assess(dir);
        const std::string progress = ::testing::internal::GetCapturedStdout();
        m.driveSlices(nullptr, nullptr);

        // Two frames of one slice each, every slice hitting the plate.
        const std::vector<std::string> slice = {"find_element", "find_edges", "find_angles",
                                                "vaa_compute", "hand_over"};
        std::vector<std::string> expected;
        for (int f = 0; f < 2; ++f)
            expected.insert(expected.end(), slice.begin(), slice.end());
        EXPECT_EQ(host_steps, expected);
        EXPECT_EQ(device_steps, host_steps);
        EXPECT_NE(progress.find("Frame   2"), std::string::npos);
        EXPECT_EQ(device.va, host.va);
        EXPECT_NE(host.va.find(" 1.000"), std::string::npos);
        EXPECT_EQ(device.damage, host.damage);
        EXPECT_GT(std::count_if(host.damage.begin(), host.damage.end(),
                                [](float d) { return d > 0; }),
                  0);
        EXPECT_EQ(device.layers, host.layers);
        EXPECT_EQ(device.material, host.material);
        EXPECT_EQ(device.thickness, host.thickness);
        EXPECT_EQ(device.angle, host.angle);
        if (!extra.empty()) {
            EXPECT_GT(host.thickness.size(), 0u);
        }
        plate_module_release();
    }
}
