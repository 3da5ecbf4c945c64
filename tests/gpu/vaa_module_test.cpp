// The device assessment module on a host device: set-up from the grid records, slice counts,
// the memory estimates by rows per slice, allocation, upload and release.

#include "gpu/vaa_module.hpp"

#include "core/gpu_api.hpp"
#include "support/host_devices.hpp"
#include "support/vaa_plate_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    EXPECT_EQ(run.arrays1[29], nullptr);
}

TEST_F(VaaModuleTest, MissingGridRecordsStopTheSetUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    VaaSetupParam empty{};
    EXPECT_EXIT(module_of(empty), ::testing::ExitedWithCode(1),
                "^ VAA initialization failed: missing VAA grid count or geometry record\n$");
}
