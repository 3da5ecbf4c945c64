/*
 * Drives the device solver on simulated host devices and checks its memory plan, device placement,
 * gpu.info report, error exits and node-vector exchange. A typical test configures devices and
 * estimate figures, makes a solver, calls the setup methods of the modules it wants, then
 * allocateDeviceMemory, which settles the placement and writes the report. Host device memory is
 * reached through plain pointers, so tests fill and read device buffers directly. The device
 * setup, standin_figures, gpuSolver and the error flag are shared by the whole process, so the
 * fixture resets figures and solver around each test. Failing runs happen in a child process whose
 * report the parent reads.
 */
#include "gpu/tervane_solver.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_solver_entry.hpp"
#include "support/host_devices.hpp"
#include "support/temp_dir.hpp"
#include "support/vaa_plate_records.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

using namespace tervane;
using namespace tervane::gpu;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Seven rows of ten device numbers in one flat array, with -1 for a cell that asks for nothing.
// The tests use row 0 for time integration, 1 for elements, 2 for particles, 3 for contact and 6
// for CFD.
struct PhaseTable {
    std::array<std::int32_t, 70> cells;
    PhaseTable() { cells.fill(-1); }
    // Writes from the start of the row, so row(3, {0, 1}) sets cells 30 and 31. A list longer than
    // ten would run into the next row, and a second call with a shorter list keeps the old tail.
    // Returning the table itself lets calls be chained.
    PhaseTable& row(int r, std::initializer_list<std::int32_t> devices) {
        int c = 0;
        for (std::int32_t d : devices)
            cells[static_cast<std::size_t>(r * 10 + c++)] = d;
        return *this;
    }
    // The pointer goes into this object. From a temporary, as in PhaseTable().row(1, {1}).data(),
    // it holds only until the end of the full expression.
    const std::int32_t* data() const { return cells.data(); }
};

// One host device per figure, in order, so the position in the list is the device number. Free and
// total memory are equal: nothing else occupies the device.
platform::HostDeviceSetup devices_of(std::initializer_list<std::uint64_t> freeMb) {
    platform::HostDeviceSetup s;
    for (std::uint64_t mb : freeMb) {
        platform::HostDevice d;
        d.freeMemoryMb = mb;
        d.totalMemoryMb = mb;
        s.devices.push_back(d);
    }
    return s;
}

// Every test gets its own folder, zeroed setup records and reset figures. Tests change the global
// figures and the records before the setup call that uses them.
class Solver : public testing_support::HostDevices {
  protected:
    void SetUp() override {
        HostDevices::SetUp();
        // The figures are global; a value left by another test would change the estimates of this
        // one.
        standin_figures_reset();
        // The file name is appended directly, as in folder + "gpu.info", so the slash has to be
        // part of the folder.
        folder = dir.str() + "/";
    }
    void TearDown() override {
        // Clears the global solver also when an assertion ended a test before its own destroy
        // call, and does so while the host devices are still configured.
        gpu_solver_reset();
        standin_figures_reset();
        HostDevices::TearDown();
    }
    // Builds a solver that writes into the test's folder. The defaults ask for no device in
    // particular, no debug option, reports on and no memory caps. Nothing is allocated on a device
    // until the test calls allocateDeviceMemory.
    std::unique_ptr<TervaneSolver> make(std::int32_t nodes, std::size_t count,
                                        const PhaseTable& table = {}, std::int32_t requested = -1,
                                        std::int32_t debug = 0, std::int32_t output = 1,
                                        const std::int32_t* pairs = nullptr) {
        // The solver gets the address of the fixture's stop flag, so it must be gone before the
        // fixture is; a unique_ptr local to the test body sees to that.
        return std::make_unique<TervaneSolver>(nodes, count, table.data(), requested, 0, pairs,
                                               debug, 0, output, "11.0.2", folder, "", &stop);
    }
    // Reads the report as it is on disk now; text the solver has not flushed yet is not in it. A
    // file that cannot be opened gives an empty string.
    std::string info() const {
        std::ifstream in(folder + "gpu.info");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Declared before cwd, which is built from its path. Members are destroyed in reverse order,
    // so the working directory object goes before the folder does.
    tervane::testing::TempDir dir;
    // A stop after a GPU error writes the run's final results into the current folder.
    tervane::testing::ScopedCwd cwd{dir.path()};
    std::string folder;
    std::int32_t stop = 0;
    // The records start zeroed, which the tests use as empty modules; a test sets just the fields
    // it depends on. They are members so that they outlive the solver, which is handed their
    // addresses.
    TimeIntegrationSetupParam integrationRecord{};
    ElementSetupParam elementRecord{};
    ContactSetupParam contactRecord{};
    PolygonSetupParam polygonRecord{};
    ParticlesSetupParam particlesRecord{};
    VaaSetupParam vaaRecord{};
    CfdSetupParam cfdRecord{};
};

// The arrays of a particle domain as the hand-over passes them: n particles of one kind in a
// unit box, one sub-domain record; an SPH domain also has its SPH record, fluid block, SPH
// values and history.
struct ParticleDomainArrays {
    // The code picks the kind of domain: 4000 and above adds the fluid arrays, so 4001 is an SPH
    // domain and 1001 is not. With contact set, the particles also meet the contact surfaces and
    // the module asks for polygons.
    ParticleDomainArrays(std::int32_t n, std::int32_t code, bool contact = false)
        : rows(10, 0), sph(100, 0), materials(200, 0.0), leak(n, 0), coord(8 * n, 0.0f),
          sphParameters(3 * n, 1.0f), values(n, 0.0f), tensors(6 * n, 0.0f), history(23 * n, 0.0f) {
        rows[1] = code;
        rows[2] = n;
        // Eight floats per particle. All particles sit at the centre of the unit box, with 0.01 in
        // the fourth place; the tests need their number and kind, not a realistic layout.
        for (std::int32_t i = 0; i < n; ++i) {
            coord[8 * i] = coord[8 * i + 1] = coord[8 * i + 2] = 0.5f;
            coord[8 * i + 3] = 0.01f;
        }
        const bool fluid = code >= 4000;
        if (fluid) {
            // The fourth entry repeats the particle count, so the SPH record covers the whole
            // domain.
            sph[0] = 1, sph[1] = 8, sph[2] = 1, sph[3] = n;
            materials[0] = 1000.0;
            materials[1] = 2.25e9;
        }
        record.values[0] = contact ? 1 : 0;
        record.values[1] = n;
        record.values[2] = 1;
        record.values[4] = contact ? 1 : 0;
        // Has to agree with the history vector, which is sized at 23 floats per particle.
        record.values[8] = fluid ? 23 : 0;
        record.p10 = 1.0f;
        // From here on the record holds raw pointers into this object's own arrays. The object
        // must outlive the solver that got the record, and a copy of it would still point at the
        // arrays of the source.
        record.arrays1[0] = box;
        record.arrays1[2] = walls;
        record.arrays1[3] = symmetry;
        record.p15 = 1;
        record.arrays2[0] = rows.data();
        record.arrays2[1] = sph.data();
        record.arrays2[2] = materials.data();
        record.arrays2[3] = leak.data();
        record.arrays2[5] = coord.data();
        // The SPH entries stay null for other kinds, although the vectors themselves exist for
        // every domain.
        if (fluid) {
            record.arrays2[9] = sphParameters.data();
            record.arrays2[14] = values.data();
            record.arrays2[15] = tensors.data();
            record.arrays2[16] = history.data();
        }
    }
    float box[6] = {0, 0, 0, 1, 1, 1};
    std::int32_t walls[6] = {1, 1, 1, 1, 1, 1};
    std::int32_t symmetry[3] = {0, 0, 0};
    std::vector<std::int32_t> rows, sph;
    std::vector<double> materials;
    std::vector<std::int32_t> leak;
    std::vector<float> coord, sphParameters, values, tensors, history;
    ParticlesSetupParam record{};
};

} // namespace

// The list holds each device once: the element row first, then devices from other rows that are
// not in it yet. Row 1 with {1} and row 3 with {0, 1} give 1, 0, and elementCount says how many
// entries at the front belong to the elements.
TEST(GpuSolverFigures, RequestedDevicesStartWithTheElementDevices) {
    EXPECT_TRUE(requested_devices(PhaseTable().data()).list.empty());
    const RequestedDevices a = requested_devices(PhaseTable().row(1, {1}).row(3, {0, 1}).data());
    EXPECT_THAT(a.list, ElementsAre(1, 0));
    EXPECT_EQ(a.elementCount, 1u);
    // A device named twice for the elements is one element device.
    const RequestedDevices b = requested_devices(PhaseTable().row(1, {2, 2, 3}).row(6, {0}).data());
    EXPECT_THAT(b.list, ElementsAre(2, 3, 0));
    EXPECT_EQ(b.elementCount, 2u);
}

// Caps come as device and megabyte pairs, ended by a device of -1 or by the hundredth pair.
TEST(GpuSolverFigures, MemoryCapPairs) {
    std::vector<std::int32_t> pairs(200, 0);
    // A -1 in the first pair ends the list at once, so the 5 beside it is not taken as a cap.
    pairs[0] = -1;
    pairs[1] = 5;
    EXPECT_TRUE(memory_caps(pairs.data()).empty());
    // All hundred pairs are filled and no -1 follows, so reading has to stop by count; going on
    // would leave the vector.
    for (int k = 0; k < 100; ++k) {
        pairs[static_cast<std::size_t>(2 * k)] = k;
        pairs[static_cast<std::size_t>(2 * k + 1)] = 10 + k;
    }
    EXPECT_EQ(memory_caps(pairs.data()).size(), 100u);
    // The later pair wins for a device named twice: device 3 ends with 250, not 100. The array has
    // just three pairs, so the -1 is what stops the reading here.
    const std::int32_t repeated[] = {3, 100, 3, 250, -1, 0};
    const auto caps = memory_caps(repeated);
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps.at(3), 250);
}

TEST(GpuSolverFigures, PlanArithmetic) {
    // 4 200 000 nodes: 12 600 000 doubles, 49 blocks of 2 MiB, four vectors per device.
    EXPECT_EQ(general_memory_mb(12'600'000, 1, 1), 196);
    // Doubling the second argument doubles the 196 MB to 392, though the third goes from 1 to 3. A
    // third argument of 0 brings the figure to 0.
    EXPECT_EQ(general_memory_mb(12'600'000, 2, 3), 392);
    EXPECT_EQ(general_memory_mb(12'600'000, 2, 0), 0);

    // Each device is given as its free megabytes and a watchdog flag. The expected shares follow
    // from a usable part of 90 % of the free memory, or 75 % with the flag set: 20000 MB offers
    // 18000, and 10000 MB under a watchdog 7500.
    struct Case {
        std::int64_t elementMb;
        std::vector<ShareDevice> devices;
        std::vector<float> shares;
    };
    // An equal split is taken when every device can hold it. In the third case 10000 MB each is
    // more than the 9000 of the last device, so the first two take 15000 each. In the fifth the
    // capped 65536 MB offers 58982, less than the 70000 of an equal split, so the first device is
    // filled to 90000 and the second takes the other 50000.
    const Case cases[] = {
        {30000, {{20000, 0}, {20000, 0}}, {0.5f, 0.5f}},
        {30000, {{12000, 0}, {12000, 0}}, {0.36f, 0.36f}}, // 10 800 MB each, the rest unplaced
        {30000, {{20000, 0}, {20000, 0}, {10000, 0}}, {0.5f, 0.5f}}, // fewer, equal devices
        {20000, {{10000, 1}}, {0.375f}},                             // 7 500 MB under a watchdog
        // Above 65 536 MB a device counts as 65 536 MB for the equal split.
        {140000, {{100000, 0}, {100000, 0}}, {90000.0f / 140000.0f, 50000.0f / 140000.0f}},
        // A device with no room keeps its place in the list with no share.
        {30000, {{0, 0}, {20000, 0}}, {0.0f, 0.6f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = element_shares(c.elementMb, c.devices);
        // The result may be shorter than the device list, as when a device is dropped from the
        // split. The sizes must agree before the loop indexes the expected shares.
        ASSERT_EQ(got.size(), c.shares.size()) << c.elementMb;
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_FLOAT_EQ(got[k], c.shares[k]) << c.elementMb << " device " << k;
    }

    // Arguments are how many row counts fit and how many were wanted. If all fit, all are used;
    // otherwise one fewer than fit, but at least one: 3 of 4 gives 2, while 2 and 1 of 4 both give
    // 1. With none fitting the result is 0.
    EXPECT_EQ(assessment_multiplier(4, 4), 4);
    EXPECT_EQ(assessment_multiplier(2, 4), 1);
    EXPECT_EQ(assessment_multiplier(3, 4), 2);
    EXPECT_EQ(assessment_multiplier(1, 4), 1);
    EXPECT_EQ(assessment_multiplier(0, 4), 0);

    EXPECT_EQ(
        memory_row("  Element processing:     ", 3000, device_share_list({0, 1}, {0.5f, 0.5f})),
        "  Element processing:      3000 MB [device 0 (50%), 1 (50%)]");
    // The list starts with a blank because memory_row puts it straight after the word "device".
    EXPECT_EQ(device_share_list({0, 1}, {0.36f, 0.36f}), " 0 (36%), 1 (36%)");
    // A device that holds everything is listed without a percentage. The megabytes are set
    // right-aligned in five places, so 12 gets three blanks in front.
    EXPECT_EQ(memory_row("  Contact:                ", 12, device_share_list({1}, {1.0f})),
              "  Contact:                   12 MB [device 1]");
}

// The number of host devices is the largest of the count, the highest device in the table plus
// one, and the requested device plus one. The memory is divided evenly among them.
TEST(GpuSolverFigures, HostDevicesStandInForTheRequestedOnes) {
    const platform::HostDeviceSetup s =
        host_stand_in_setup(1, PhaseTable().row(3, {2}).data(), -1, 9000);
    // Device 2 in the contact row needs devices 0 to 2 to exist, although the count is 1; 9000 MB
    // over three gives 3000 each.
    ASSERT_EQ(s.devices.size(), 3u);
    for (const platform::HostDevice& d : s.devices) {
        EXPECT_EQ(d.name, "Host device");
        EXPECT_EQ(d.freeMemoryMb, 3000u);
        EXPECT_EQ(d.kernelTimeout, 0);
        EXPECT_TRUE(d.peers.empty());
    }
    EXPECT_EQ(host_stand_in_setup(4, PhaseTable().data(), 1, 8000).devices.size(), 4u);
    // Requested device 5 calls for six devices, numbered 0 to 5.
    EXPECT_EQ(host_stand_in_setup(1, PhaseTable().data(), 5, 6000).devices.size(), 6u);
}

// An empty configuration does not fail: the constructor sets up as many host devices as it was
// asked for, here two, and sizes the device pool to match.
TEST_F(Solver, ConstructionWithoutConfiguredDevicesUsesHostDevices) {
    platform::use_host_devices({});
    auto s = make(10, 2);
    EXPECT_EQ(s->availableDevices, 2);
    EXPECT_EQ(platform::host_device_setup().devices.size(), 2u);
    EXPECT_EQ(s->infoFilePath, folder + "gpu.info");
    EXPECT_EQ(s->devicePool->size(), 2);
    EXPECT_EQ(s->contactPool->size(), 1);
}

// Contact names devices 0 and 1, but the run's order starts with the element device, so slot 0 of
// the solver's arrays is device 1. Slot and device number are different things wherever both are
// used.
TEST_F(Solver, RequestedDevicesSetTheCountsOfTheRun) {
    use(devices_of({4000, 4000}));
    auto s = make(10, 1, PhaseTable().row(1, {1}).row(3, {0, 1}));
    s->initDevices(-1, 0);
    EXPECT_EQ(s->deviceCount, 2u);
    EXPECT_EQ(s->elementDeviceCount, 1u);
    EXPECT_THAT(s->devices, ElementsAre(1, 0));
    EXPECT_EQ(device_ordering_code(2, 0), 6);
    EXPECT_EQ(device_ordering_code(4, 1), 6);
    EXPECT_EQ(device_ordering_code(3, 1), 1);
}

// With the simulation option the four slots all hold device 0. Each slot still has its own entry
// in deviceInfos and its own line in the report.
TEST_F(Solver, OneDeviceStandsForFourUnderTheSimulationOption) {
    auto s = make(10, 4, PhaseTable().row(1, {0}), -1, kDebugMultiOnSingle);
    s->initDevices(-1, 0);
    EXPECT_EQ(s->deviceCount, 4u);
    ASSERT_EQ(s->deviceInfos.size(), 4u);
    EXPECT_THAT(s->devices, ElementsAre(0, 0, 0, 0));
    const std::string text = info();
    EXPECT_THAT(text, HasSubstr("\n[ DEBUG OPTION(S) ENABLED ]\n\n"
                                "  - Simulation of multi-GPU on single-GPU\n"));
    EXPECT_THAT(text, HasSubstr("[ DEVICE(S) IN USE ]\n\n"
                                "  Using device 0 [Host device 0]\n"
                                "  Using device 0 [Host device 0]\n"
                                "  Using device 0 [Host device 0]\n"
                                "  Using device 0 [Host device 0]\n\n"));
}

TEST_F(Solver, CapOfASinglePairAppliesToTheOnlyDevice) {
    // The pair names device 3, which is not in use. With a single pair and a single device the 120
    // MB go to device 0 all the same.
    const std::int32_t pairs[] = {3, 120, -1, 0};
    auto s = make(10, 1, {}, -1, 0, 1, pairs);
    s->initDevices(-1, 0);
    ASSERT_EQ(s->deviceInfos.size(), 1u);
    EXPECT_EQ(s->deviceInfos[0].memoryCapMb, 120u);
    EXPECT_THAT(info(), HasSubstr("[ MEMORY CAP ]\n\n  Device 0:   120 MB [Host device 0]\n\n"
                                  "  Note: Memory cap is only applicable for VAA tool.\n"));
}

// Follows one run from construction to destruction. The report is read twice, because the timings
// are appended only when the solver is destroyed.
TEST_F(Solver, RunOnOneHostDeviceWritesTheReportAndTheTimings) {
    use(devices_of({16384}));
    standin_figures.timeIntegrationMb = 10;
    // Here the solver is owned by the global gpuSolver, not by a unique_ptr, so the test must not
    // delete it; gpu_solver_destroy_ does that below.
    auto* s = gpu_solver_make(1000, 1, PhaseTable().row(0, {0}).data(), -1, 0, nullptr, 0, 0, 1,
                              "11.0.2", folder, "", &stop);
    ASSERT_EQ(gpuSolver, s);
    integrationRecord.values[0] = 1000; // the module's own arrays, sized by the figure above
    s->setupTimeIntegration(&integrationRecord);
    s->allocateDeviceMemory();
    // 1000 nodes are 3000 doubles, which fit in one block of 2 MiB. The general part comes to 4
    // MB, and the 10 MB of time integration make 14.
    EXPECT_EQ(s->getUsedMemory(), 14);
    EXPECT_EQ(s->timeIntegrationDevice, 0);
    const std::string report = info();
    EXPECT_EQ(report, "[ GENERAL INFO ]\n\n"
                      "  Solver version: 11.0.2\n"
                      "  Couldn't extract driver version.\n"
                      "\n[ AVAILABLE DEVICES ]\n\n"
                      "  Device 0: 16384 MB [Host device]\n"
                      "\n[ DEVICE(S) IN USE ]\n\n"
                      "  Using device 0 [Host device]\n\n"
                      "[ INITIAL MEMORY USAGE ]\n\n"
                      "  General:                    4 MB [device 0]\n"
                      "  Time integration:          10 MB [device 0]\n"
                      "  Total:                     14 MB\n");
    ASSERT_NE(s->timeIntegrationModule, nullptr);
    EXPECT_TRUE(s->timeIntegrationModule->allocated());
    gpu_solver_destroy_();
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
    EXPECT_EQ(tracked_bytes(MemoryKind::pinned), 0u);
    // Cuts off the part already checked, which leaves just what destruction appended.
    const std::string timing = info().substr(report.size());
    std::vector<std::string> labels;
    std::istringstream lines(timing);
    // Picks out the rows that carry a label. Short lines and lines with '-' or 'M' as their third
    // character are passed over.
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 3 && line[2] != '-' && line[2] != 'M') {
            std::istringstream words(line);
            std::string word, label;
            // Measured times differ from run to run, so words are joined only up to the first one
            // that starts with a digit. The cast is needed because isdigit is undefined for
            // negative char values.
            while (words >> word && !std::isdigit(static_cast<unsigned char>(word[0])))
                label += (label.empty() ? "" : " ") + word;
            labels.push_back(label);
        }
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the heading.
    EXPECT_EQ(timing.rfind("\n[ GPU TIMING INFO ]\n\n", 0), 0u);
    EXPECT_THAT(labels,
                ElementsAre("[ GPU TIMING INFO ]", "General", "get/set", "forces",
                            "Time integration", "acceleration", "time integration", "Total time"));
}

// Peer access needs both devices to name each other and the debug option to be off; the third case
// has the peers but switches them off. The split is the same in all three.
TEST_F(Solver, ElementsSplitEvenlyOverTwoDevicesWithAndWithoutPeers) {
    struct Case {
        std::vector<int> peers0, peers1;
        std::int32_t debug;
        const char* suffix;
    };
    for (const Case& c :
         {Case{{}, {}, 0, ""}, Case{{1}, {0}, 0, " (P2P)"}, Case{{1}, {0}, kDebugNoP2P, ""}}) {
        platform::HostDeviceSetup setup = devices_of({20000, 20000});
        setup.devices[0].peers = c.peers0;
        setup.devices[1].peers = c.peers1;
        use(setup);
        // Figures and devices are set afresh in every round, before the solver is made and asks
        // for them.
        standin_figures_reset();
        standin_figures.elementMb[2] = 300;
        standin_figures.elementCount[2] = 1000;
        auto s = make(100, 2, PhaseTable().row(1, {0, 1}), -1, c.debug);
        s->setupElementProcessing(2, &elementRecord);
        s->allocateDeviceMemory();
        EXPECT_EQ(s->peerAccess, std::string(c.suffix) == " (P2P)");
        EXPECT_THAT(info(), HasSubstr("  Element processing:       300 MB [device 0 (50%), 1 "
                                      "(50%)]" +
                                      std::string(c.suffix) + "\n"));
        const std::vector<ElementProcessingModule*> family = s->elementModules(2);
        ASSERT_EQ(family.size(), 2u);
        // 1000 elements in halves: the first module starts at element 0, the second at 500. The
        // ranges must meet without gap or overlap, or forces would be left out or counted twice.
        EXPECT_EQ(family[0]->copyRuntimeRecord().firstElement, 0u);
        EXPECT_EQ(family[1]->copyRuntimeRecord().firstElement, 500u);
        EXPECT_EQ(family[1]->elementCount(), 500u);
        EXPECT_EQ(family[1]->device().deviceIndex, 1);
        // Each module works on the node vector of its own device slot, not on that of the first.
        EXPECT_EQ(family[1]->buffers().nodeVector, s->deviceNodeVectors[1]);
        EXPECT_TRUE(s->elementModules(7).empty());
        // Destruction comes inside the loop so that the next check sees what this round's solver
        // released.
        s.reset();
        EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
    }
}

// A family number is not an index: family 7 is found in slot 2 of the lists. Numbers without a
// family that was set up, such as 0 and 10, give an empty list instead of an access outside the
// array.
TEST_F(Solver, FamilyLookupBySlot) {
    standin_figures.elementCount[7] = 10;
    auto s = make(10, 1);
    s->setupElementProcessing(2, &elementRecord);
    s->setupElementProcessing(7, &elementRecord);
    EXPECT_NE(s->familyModules[1], nullptr);
    EXPECT_NE(s->familyModules[2], nullptr);
    EXPECT_EQ(s->familyModules[2]->shareCount(), 1);
    // After setup the family module has no buffers yet; allocateDeviceMemory has to run before a
    // module can be used.
    EXPECT_EQ(s->familyModules[2]->buffers().nodeVector, nullptr);
    s->allocateDeviceMemory();
    ASSERT_EQ(s->elementModules(7).size(), 1u);
    EXPECT_EQ(s->elementModules(7)[0], s->elementModuleLists[2][0]);
    EXPECT_EQ(s->elementModules(7)[0]->elementCount(), 10u);
    EXPECT_TRUE(s->elementModules(0).empty());
    EXPECT_TRUE(s->elementModules(10).empty());
    // Elements whose estimate is 0 still count 1 MB.
    EXPECT_THAT(info(), HasSubstr("  Element processing:         1 MB [device 0]\n"));
}

// Placement is settled in allocateDeviceMemory from what each module asks for and what is still
// free. Polygons are not asked for on a device of their own: one module is made on each device
// whose contact or particle module uses them.
TEST_F(Solver, ModulesGoToTheirDevicesAndPolygonsFollowThem) {
    use(devices_of({800, 1200}));
    // Gas that meets the structure's contact surfaces.
    ParticleDomainArrays gas(200000, 1001, true);
    // Contact asks for device 1, particles for 0; time integration asks for 0 but does not fit
    // beside the others there and goes to the last device.
    auto s = make(10, 2, PhaseTable().row(0, {0}).row(2, {0}).row(3, {1}));
    s->setupContact(&contactRecord);
    s->setupPolygons(&polygonRecord);
    s->setupParticles(&gas.record);
    ASSERT_TRUE(s->particlesModule->usesPolygons());
    // The estimate is taken from the module itself, so the expected report row does not depend on
    // how the particle memory is counted.
    const std::int64_t particles = s->particlesModule->estimateMemory();
    ASSERT_GT(particles, 1);
    // 900 MB is more than the 800 of device 0 but fits into the 1200 of device 1 beside contact
    // and polygons.
    standin_figures.timeIntegrationMb = 900;
    s->setupTimeIntegration(&integrationRecord);
    s->allocateDeviceMemory();
    EXPECT_EQ(s->contactDevice, 1);
    EXPECT_EQ(s->particlesDevice, 0);
    EXPECT_EQ(s->timeIntegrationDevice, 1);
    // The contact module's device comes first, then the particles'. The same order holds for
    // polygonModules, so entry 0 serves contact and entry 1 the particles.
    EXPECT_THAT(s->polygonDevices, ElementsAre(1, 0));
    EXPECT_EQ(s->contactModule->polygons(), s->polygonModules[0]);
    EXPECT_EQ(s->particlesModule->polygons(), s->polygonModules[1]);
    // An empty surface still holds its per-bin and per-group buffers: 2 MB per module.
    // The contact search of an empty record needs next to nothing.
    EXPECT_TRUE(s->particlesModule->allocated());
    EXPECT_EQ(s->particlesModule->device().deviceIndex, 0);
    // The row becomes part of a regular expression, which is why its brackets are escaped.
    char row[64];
    std::snprintf(row, sizeof row, "  Particles:              %5d MB \\[device 0\\]\n",
                  static_cast<int>(particles));
    EXPECT_THAT(info(), ::testing::ContainsRegex(
                            std::string("  Polygon:                    4 MB \\[device 1, 0\\]\n"
                                        "  Contact: +[0-9]+ MB \\[device 1\\]\n"
                                        "  Time integration:         900 MB \\[device 1\\]\n") +
                            row));
}

// The assessment takes as many rows per slice as its cap allows, less one when not all of them
// fit. Each case gives the caps and the rows, megabytes and device that must follow.
TEST_F(Solver, AssessmentRowsPerSliceAgainstTheCap) {
    // The stopped child writes the report into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The plate's estimates by rows per slice: 2, 2, 2, 4, 4, 4, 6, ... 12 MB for 18 rows; with a
    // ray spacing ten times finer one row takes 6 MB and two 12. Sixteen and seventeen rows take
    // 10 and 12 MB.
    struct Case {
        int devices;
        std::vector<std::int32_t> pairs; // device, cap
        float rayFactor;
        std::uint64_t rows;
        std::int64_t planned;
        std::int32_t device;
    };
    // With a cap of 4 MB the first six estimates fit, so five rows are used, still 4 MB. In the
    // two-device case device 0 needs less than its 12 MB: sixteen rows at 10 MB fit, so it takes
    // fifteen. In the last case no estimate is below 2 MB, so the first three devices are passed
    // over and device 3 takes 4 MB.
    const Case cases[] = {
        {1, {0, 12}, 0.01F, 18, 12, 0}, // every estimate fits: all rows
        {1, {0, 4}, 0.01F, 5, 4, 0},    // six fit: one row fewer
        {1, {0, 3}, 0.01F, 2, 2, 0},
        {1, {0, 6}, 0.001F, 1, 6, 0}, // one fits: still one row
        // The last device takes an estimate equal to its cap, the others only a smaller one.
        {2, {0, 12, 1, 3}, 0.01F, 15, 10, 0},
        {4, {0, 2, 1, 2, 2, 2, 3, 4}, 0.01F, 5, 4, 3},
    };
    for (const Case& c : cases) {
        use(testing_support::host_setup(c.devices));
        std::vector<std::int32_t> pairs = c.pairs;
        // The cap list has to end with a device of -1, since it is far shorter than the hundred
        // pairs that may be read.
        pairs.insert(pairs.end(), {-1, 0});
        // Declared before the solver, because the record passed to setupVaa belongs to the plate
        // and must live as long as the solver uses it.
        testing_support::VaaPlateSetup plate(c.rayFactor);
        auto s = make(10, static_cast<std::size_t>(c.devices), {}, -1, 0, 1, pairs.data());
        s->setupVaa(&plate.record);
        s->allocateDeviceMemory();
        EXPECT_EQ(s->vaaModule->rowMultiple(), c.rows) << c.pairs[1];
        EXPECT_EQ(s->vaaDevice, c.device);
        EXPECT_THAT(info(), HasSubstr(memory_row("  Vulnerability analysis: ", c.planned,
                                                 " " + std::to_string(c.device))));
        // The cap holds for the assessment only: the other modules see the whole device.
        EXPECT_EQ(s->chooseModuleDevice(kKindTimeIntegration, 1000), c.devices - 1);
        // 1000 MB is above every cap in the table, so no device is left for the assessment, which
        // -1 reports.
        EXPECT_EQ(s->chooseModuleDevice(kKindAssessment, 1000), -1);
        // Shows that something was allocated, without which the zero after destruction would prove
        // nothing.
        EXPECT_GT(tracked_bytes(MemoryKind::device), 0u);
        s.reset();
        EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
    }
    use(testing_support::host_setup(1));
    // The smallest plan, one row, takes 2 MB and cannot fit under 1 MB, so the run has to stop
    // instead of planning zero rows.
    const std::int32_t pairs[] = {0, 1, -1, 0};
    EXPECT_EXIT(
        {
            testing_support::VaaPlateSetup plate;
            auto s = make(10, 1, {}, -1, 0, 1, pairs);
            s->setupVaa(&plate.record);
            s->allocateDeviceMemory();
        },
        ::testing::ExitedWithCode(1),
        "^ The minimum amount of necessary GPU memory is greater than the specified cap. "
        "Please check gpu.info for information.\n$");
    // The child process wrote the report into the folder it shares with this process, so it can be
    // read after the child has ended.
    const std::string text = info();
    EXPECT_EQ(text.substr(text.find("[ INSUFFICIENT MEMORY ]")),
              "[ INSUFFICIENT MEMORY ]\n\n"
              "  The minimum amount of necessary GPU memory is greater than the specified "
              "cap.\n\n"
              "  Minimum required GPU memory:\n"
              "    Vulnerability analysis:     2 MB\n");
}

// The plan is checked against free memory before any allocation: 4 MB general and 500 MB for time
// integration make 504, against 100 free. The report lists both sides.
TEST_F(Solver, ShortageStopsBeforeAnythingIsAllocated) {
    // The stopped child writes the report into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    use(devices_of({100}));
    standin_figures.timeIntegrationMb = 500;
    EXPECT_EXIT(
        {
            auto s = make(1000, 1);
            s->setupTimeIntegration(&integrationRecord);
            s->allocateDeviceMemory();
        },
        ::testing::ExitedWithCode(1),
        "^ GPU memory allocation error. Please check gpu.info for information.$");
    const std::string text = info();
    const std::size_t at = text.find("[ MEMORY ALLOCATION ERROR ]\n\n"
                                     "  The total amount of required GPU memory exceeds");
    ASSERT_NE(at, std::string::npos);
    EXPECT_THAT(text, HasSubstr("  - The reported amount of required memory (below) is an "
                                "approximation and not 100% accurate.\n"
                                "  - For TCC-enabled multi-GPU systems, the solver reserves some "
                                "memory (0 MB) for each device.\n"));
    // Compares everything from this heading to the end of the file, so it also shows that nothing
    // is written after the free memory.
    EXPECT_EQ(text.substr(text.find("  Required GPU memory:\n")),
              "  Required GPU memory:\n"
              "    General:                    4 MB\n"
              "    Time integration:         500 MB\n"
              "    Total:                    504 MB\n\n"
              "  Free GPU memory:\n"
              "    Total:                    100 MB\n\n");
}

// The log option lists the required memory even when the output switch is 0; the other report
// sections stay out. The total is 4 MB general plus 6.
TEST_F(Solver, DebugLogListsTheRequiredMemoryWithReportsOff) {
    standin_figures.timeIntegrationMb = 6;
    ::testing::internal::CaptureStdout();
    auto s = make(1000, 1, {}, -1, kDebugLog, 0);
    s->setupTimeIntegration(&integrationRecord);
    s->allocateDeviceMemory();
    const std::string console = ::testing::internal::GetCapturedStdout();
    // The blanks and the carriage return wipe a progress line on the console before the device is
    // named.
    EXPECT_EQ(console, std::string(70, ' ') + "\r Using device [Host device 0]\n\n");
    EXPECT_EQ(info(), "[ REQUIRED GPU MEMORY ]\n\n"
                      "  General:                    4 MB\n"
                      "  Time integration:           6 MB\n"
                      "  Total:                     10 MB\n\n");
}

// Output 0 leaves an existing gpu.info alone, while 2 empties it and then writes nothing into it.
// The pending text must not reach the file in either case.
TEST_F(Solver, OutputSwitchDecidesWhatTheInformationFileGets) {
    for (std::int32_t output : {0, 2}) {
        // Old content is put there first; otherwise an untouched file and an emptied one would
        // look the same.
        std::ofstream(folder + "gpu.info") << "earlier run\n";
        ::testing::internal::CaptureStdout();
        auto s = make(10, 1, {}, -1, 0, output);
        s->allocateDeviceMemory();
        s->infoLog << "pending";
        s->flushInfoLog();
        // The file is read only after destruction, so a timing report written at the end would
        // show up too.
        s.reset();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(info(), output == 0 ? "earlier run\n" : "") << output;
    }
}

// A run may end between setup and allocation. The destructor then has modules but no devices and
// no node vectors, and has to release just what exists without raising the error flag.
TEST_F(Solver, DestroyedBeforeAllocationReleasesOnlyTheSetUpModules) {
    auto s = make(1000, 1);
    s->setupElementProcessing(1, &elementRecord);
    s->setupContact(&contactRecord);
    s->setupPolygons(&polygonRecord);
    s->setupTimeIntegration(&integrationRecord);
    EXPECT_EQ(s->moduleCount, 4);
    EXPECT_TRUE(s->devices.empty());
    EXPECT_TRUE(s->deviceNodeVectors.empty());
    s.reset();
    EXPECT_FALSE(gpu_error_flag.load());
    EXPECT_EQ(tracked_bytes(MemoryKind::device), 0u);
    EXPECT_EQ(tracked_bytes(MemoryKind::paged), 0u);
    // The timing report still lists what was set up.
    const std::string text = info();
    EXPECT_THAT(text, HasSubstr("  Contact  "));
    EXPECT_THAT(text, HasSubstr("  Polygon  "));
    EXPECT_THAT(text, HasSubstr("  Time integration  "));
    // The element family was set up but never got its modules on devices, so it has no timing row.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("Element processing")));
}

// The calls are made without asking first whether a module exists. Each has to return before
// touching its arguments, which are empty or null here; runVaa reports 0.
TEST_F(Solver, MethodsOfModulesNotSetUpReturnAtOnce) {
    auto s = make(10, 1);
    s->allocateDeviceMemory();
    s->solveConjugateGradient({});
    s->setConjugateGradientData(nullptr);
    s->runParticles({});
    s->getParticleSurface(nullptr);
    s->releaseParticles();
    s->setParticleSwitches(1, 0);
    s->setParticleData(1, 1, nullptr);
    s->runAccelerations({});
    s->setTimeIntegrationData({});
    s->runTimeIntegration({});
    s->runContactSearch({});
    s->updatePolygons({});
    EXPECT_EQ(s->runVaa({}), 0);
    s->getVaaModelData(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    s->runCfd({});
    s->runCfdSphCoupling({});
    s->getCfdCellData(nullptr);
    s->setCfdCellData(nullptr);
    s->getCfdCouplingData({});
    s->setCfdCouplingData({});
    EXPECT_FALSE(gpu_error_flag.load());
}

TEST_F(Solver, BadDeviceRequestsEndTheRun) {
    use(devices_of({1000, 1000}));
    // Device 3 is requested where only 0 and 1 exist. The empty pattern accepts any message, so
    // only the exit code is checked.
    EXPECT_EXIT(make(10, 1, {}, 3)->initDevices(3, 0), ::testing::ExitedWithCode(1), "");
    // The element row names device 2, which does not exist, and three devices where the count is
    // 1.
    EXPECT_EXIT(make(10, 1, PhaseTable().row(1, {0, 1, 2}))->initDevices(-1, 0),
                ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(device_choice_message(kChoiceNotAvailable),
              " Error: the requested GPU is not available.");
}

// The coupling works on particle and cell data on one device, so it needs particles and the same
// device for both. The two failing setups come first, each in its own process, then the one that
// is accepted.
TEST_F(Solver, CfdCouplingNeedsParticlesOnTheSameDevice) {
    use(devices_of({1000, 1000}));
    cfdRecord.p20 = 1; // the SPH coupling switch
    EXPECT_EXIT(
        {
            auto s = make(10, 1);
            s->setupCfd(&cfdRecord);
            s->allocateDeviceMemory();
        },
        ::testing::ExitedWithCode(1),
        "^ GPU acceleration for Discrete Particles must be enabled of coupled with CFD$");
    // SPH particles are the particles the gas cells couple with.
    ParticleDomainArrays water(100, 4001);
    EXPECT_EXIT(
        {
            auto s = make(10, 2, PhaseTable().row(2, {0}).row(6, {1}));
            s->setupParticles(&water.record);
            s->setupCfd(&cfdRecord);
            s->allocateDeviceMemory();
        },
        ::testing::ExitedWithCode(1),
        "^ Discrete Particles and CFD must reside on the same GPU for this functionality to "
        "work$");
    // Rows 2 and 6 both name device 1, which meets the condition. Switch 0 of the particle module
    // reads 1 afterwards.
    auto s = make(10, 2, PhaseTable().row(2, {1}).row(6, {1}));
    s->setupParticles(&water.record);
    s->setupCfd(&cfdRecord);
    s->allocateDeviceMemory();
    EXPECT_EQ(s->cfdDevice, 1);
    EXPECT_EQ(s->particlesModule->switchValue(0), 1);
}

// The plan fits here, but the allocation itself fails. The fault is set after construction and
// setup so that it strikes inside allocateDeviceMemory, and it is set in the child, so the host
// devices of this process keep working.
TEST_F(Solver, FailedNodeBufferEndsTheRunWithTheAllocationReport) {
    // The stopped child writes the report into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            auto s = make(1000, 1);
            s->setupTimeIntegration(&integrationRecord);
            platform::host_device_fault("malloc", platform::kGpuOutOfMemory);
            s->allocateDeviceMemory();
        },
        ::testing::ExitedWithCode(1), "Unable to allocate GPU memory");
    EXPECT_THAT(info(), HasSubstr("[ CUDA MEMORY ALLOCATION ERROR ]"));
    // The usage section belongs to an allocation that succeeded, so a failed run must not show it.
    EXPECT_THAT(info(), ::testing::Not(HasSubstr("[ INITIAL MEMORY USAGE ]")));
}

// A failure in a task is kept in its ticket and thrown by waitAll, after all tickets have been
// joined.
TEST_F(Solver, WaitTakesEveryTicketThenRaisesTheFirstFailure) {
    // The jobs point at locals of this test. Throwing before the last task has ended would unwind
    // them while a worker still writes through those pointers.
    ThreadPool pool(2);
    std::vector<TaskTicket> tickets(3);
    int ran[3] = {};
    struct Job {
        int* flag;
        bool fail;
    } jobs[3] = {{&ran[0], false}, {&ran[1], true}, {&ran[2], true}};
    for (int k = 0; k < 3; ++k)
        pool.enqueue(
            tickets[static_cast<std::size_t>(k)],
            [](void* c) {
                // The pool passes a plain pointer along with the function, so the lambda captures
                // nothing and casts the pointer back.
                auto* j = static_cast<Job*>(c);
                *j->flag = 1;
                if (j->fail) throw std::runtime_error("failed");
            },
            &jobs[k]);
    EXPECT_THROW(TervaneSolver::waitAll(tickets), std::runtime_error);
    // Jobs 1 and 2 both throw, yet the sum of 3 shows that the task after the first failure ran as
    // well.
    EXPECT_EQ(ran[0] + ran[1] + ran[2], 3);
    for (const TaskTicket& t : tickets)
        EXPECT_FALSE(t.pending());
}

// Peer exchange works on pairs, here 0 with 1 and 2 with 3, so it needs two or four element
// devices. Losing one device to lack of room also loses the peer path.
TEST_F(Solver, FourElementDevicesPairForPeersAndDropTheOneWithoutRoom) {
    platform::HostDeviceSetup setup = devices_of({20000, 20000, 20000, 20000});
    const std::vector<int> peers[4] = {{1}, {0}, {3}, {2}};
    for (std::size_t k = 0; k < 4; ++k)
        setup.devices[k].peers = peers[k];
    use(setup);
    standin_figures.elementMb[1] = 800;
    standin_figures.elementCount[1] = 100;
    {
        auto s = make(100, 4, PhaseTable().row(1, {0, 1, 2, 3}));
        s->setupElementProcessing(1, &elementRecord);
        s->allocateDeviceMemory();
        EXPECT_TRUE(s->peerAccess);
        EXPECT_THAT(info(), HasSubstr("  Element processing:       800 MB [device 0 (25%), 1 "
                                      "(25%), 2 (25%), 3 (25%)] (P2P)\n"));
        EXPECT_EQ(s->elementModules(1).size(), 4u);
    }
    // With one device nearly full the equal split goes over the first three: no pairs then.
    setup.devices[3].freeMemoryMb = 100;
    use(setup);
    auto s = make(100, 4, PhaseTable().row(1, {0, 1, 2, 3}));
    s->setupElementProcessing(1, &elementRecord);
    s->allocateDeviceMemory();
    // A quarter of 800 MB is 200, more than the device with 100 MB free can take. The split falls
    // back to three devices, and the element device count must shrink with it.
    EXPECT_EQ(s->elementDeviceCount, 3u);
    EXPECT_FALSE(s->peerAccess);
    EXPECT_THAT(info(), HasSubstr("[device 0 (33%), 1 (33%), 2 (33%)]\n"));
    const std::vector<ElementProcessingModule*> family = s->elementModules(1);
    ASSERT_EQ(family.size(), 3u);
    // Thirds of 100 elements: the last device takes the one that rounding leaves over.
    EXPECT_EQ(family[0]->elementCount(), 33u);
    EXPECT_EQ(family[1]->elementCount(), 33u);
    EXPECT_EQ(family[2]->elementCount(), 34u);
    EXPECT_EQ(family[2]->copyRuntimeRecord().firstElement, 66u);
}

// Builds solvers with a chosen number of devices, element devices and peer pairs for the tests of
// broadcasts, gathers and sums. No modules are set up, so the node buffers hold only what the test
// writes.
class Exchange : public Solver {
  protected:
    std::unique_ptr<TervaneSolver> solver(std::int32_t nodes, std::size_t count,
                                          std::size_t elements, bool peers) {
        platform::HostDeviceSetup setup = devices_of(std::vector<std::uint64_t>(count, 20000));
        if (peers)
            for (std::size_t k = 0; k + 1 < count; k += 2) {
                // Neighbours are paired both ways: 0 with 1, 2 with 3. With an odd count the last
                // device has no peer.
                setup.devices[k].peers = {static_cast<int>(k + 1)};
                setup.devices[k + 1].peers = {static_cast<int>(k)};
            }
        use(setup);
        PhaseTable table;
        std::vector<std::int32_t> element, other;
        // The first devices go to the element row and the others to the contact row, so the others
        // are in use without taking part in the gather. A row has ten cells, which limits either
        // group to ten devices.
        for (std::size_t k = 0; k < count; ++k)
            (k < elements ? element : other).push_back(static_cast<std::int32_t>(k));
        int c = 0;
        for (std::int32_t d : element)
            table.cells[static_cast<std::size_t>(10 + c++)] = d;
        c = 0;
        for (std::int32_t d : other)
            table.cells[static_cast<std::size_t>(30 + c++)] = d;
        auto s = make(nodes, count, table);
        // Allocation happens here, so the solver returned already has its devices and node
        // buffers.
        s->allocateDeviceMemory();
        return s;
    }
    // The count is known only at run time, which an initializer_list cannot express. In this class
    // and its tests the name hides the namespace function of the same name, so devices_of({20000})
    // calls this one.
    static platform::HostDeviceSetup devices_of(const std::vector<std::uint64_t>& freeMb) {
        platform::HostDeviceSetup s;
        for (std::uint64_t mb : freeMb) {
            platform::HostDevice d;
            d.freeMemoryMb = d.totalMemoryMb = mb;
            s.devices.push_back(d);
        }
        return s;
    }
};

namespace {

// Device i's partial vector: entry 0 is 1e16 on device 0 and 1 elsewhere, so that the order
// of the additions shows in the sum (1e16 + 1 rounds back to 1e16, 1 + 1 does not).
double partial(std::size_t device, std::size_t k) {
    if (k == 0) return device == 0 ? 1e16 : 1.0;
    // Small whole numbers add exactly in any order, and each device and entry has its own value:
    // device 2, entry 5 gives 205. A device left out or added twice therefore shows in these
    // entries.
    return static_cast<double>(100 * device + k);
}

} // namespace

// Floating-point sums depend on the order of the additions, so each path has to keep its own. The
// host path adds devices one after another, the four-device pair path adds the two pair sums.
// Tickets left after the gather tell which path ran: one per device on the host path, none for one
// pair, two for two pairs.
TEST_F(Exchange, GatherAndSumAddInTheFixedOrderOfEachPath) {
    const std::int32_t nodes = 3;
    const std::size_t n = 9;
    const struct {
        std::size_t devices;
        bool peers;
        std::size_t tickets;
    } cases[] = {{1, false, 1}, {2, false, 2}, {2, true, 0},
                 {3, true, 3}, // three devices take the host path whatever their peers
                 {4, false, 4}, {4, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.devices << " devices, peers " << c.peers);
        auto s = solver(nodes, c.devices, c.devices, c.peers);
        ASSERT_EQ(s->elementDeviceCount, c.devices);
        for (std::size_t d = 0; d < c.devices; ++d)
            for (std::size_t k = 0; k < n; ++k)
                s->deviceNodeForces[d][k] = partial(d, k);
        // The -7 must vanish: the first device's vector replaces the caller's content and is not
        // added to it.
        std::vector<double> forces(n, -7.0);
        double energy = 0.5;
        s->getNodeForces(forces.data(), energy);
        EXPECT_EQ(s->pendingTasks.size(), c.tickets);
        EXPECT_EQ(energy, 0.5); // no element modules add energy
        // The gather may leave copies under way, so forces are complete only after this call,
        // which joins the tickets and empties the list.
        s->sumNodeForces(forces.data());
        EXPECT_TRUE(s->pendingTasks.empty());
        const bool pairs = c.peers && (c.devices == 2 || c.devices == 4);
        for (std::size_t k = 0; k < n; ++k) {
            double expected = partial(0, k);
            if (pairs && c.devices == 4)
                expected = (partial(0, k) + partial(1, k)) + (partial(2, k) + partial(3, k));
            else
                for (std::size_t d = 1; d < c.devices; ++d)
                    expected += partial(d, k);
            // Compared exactly, not within a tolerance, because a different order of additions
            // changes only the last bits.
            EXPECT_EQ(forces[k], expected) << "entry " << k;
        }
        // On the pair path the second pair's sum arrives in host vector 1 before it is added to
        // the first.
        if (pairs && c.devices == 4) {
            for (std::size_t k = 0; k < n; ++k)
                EXPECT_EQ(s->hostNodeVectors[1][k], partial(2, k) + partial(3, k));
        }
        // The entry that shows the order: the pair path keeps both ones of devices 2 and 3.
        EXPECT_EQ(forces[0], pairs && c.devices == 4 ? 1e16 + 2 : 1e16);
    }
}

// The same gather and reduction work for integers, with caller-supplied tickets in place of
// pendingTasks. A length of 0 must leave the target as it was.
TEST_F(Exchange, IntegerGathersAddIntegersAndNothingMovesForAnEmptyVector) {
    for (const bool peers : {false, true}) {
        SCOPED_TRACE(peers);
        auto s = solver(4, 4, 4, peers);
        for (std::size_t d = 0; d < 4; ++d)
            for (std::size_t k = 0; k < 4; ++k)
                s->deviceNodeIntResults[d][k] = static_cast<std::int32_t>(1000 * d + k);
        std::vector<TaskTicket> tickets;
        // The target is host vector 0 itself, so the first part is gathered in place and the
        // others are added to it.
        std::int32_t* host = s->hostNodeIntVectors[0];
        s->getNodeBasedData<std::int32_t>(host, s->deviceNodeIntResults, s->hostNodeIntVectors,
                                          tickets, 4, s->streams, TervaneSolver::kInt32Data);
        s->reduceNodeData<std::int32_t>(host, s->hostNodeIntVectors, tickets, 4);
        EXPECT_TRUE(tickets.empty());
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(host[k], static_cast<std::int32_t>(6000 + 4 * k));
        if (peers) {
            // The second pair alone for entry 3: 2003 from device 2 and 3003 from device 3 make
            // 5006.
            EXPECT_EQ(s->hostNodeIntVectors[1][3], 2000 + 3000 + 6);
        }

        // Twelve values for four nodes, all preset, so any write at length 0 would be seen.
        std::vector<double> forces(12, -7.0);
        s->getNodeBasedData<double>(forces.data(), s->deviceNodeForces, s->hostNodeVectors, tickets,
                                    0, s->streams, TervaneSolver::kDoubleData);
        s->reduceNodeData<double>(forces.data(), s->hostNodeVectors, tickets, 0);
        EXPECT_EQ(forces, std::vector<double>(12, -7.0));
    }
}

// The coordinates reach every device in use, the further devices of the pair path included;
// the force reset clears every device.
TEST_F(Exchange, BroadcastReachesEveryDeviceInUse) {
    // Two cases have one device more than the elements use. That device is outside the peer pairs
    // and must still get coordinates and node integers.
    const struct {
        std::size_t devices, elements;
        bool peers;
    } cases[] = {{1, 1, false}, {3, 2, true}, {3, 3, false}, {5, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.devices << " devices, " << c.elements
                                          << " for elements, peers " << c.peers);
        auto s = solver(2, c.devices, c.elements, c.peers);
        ASSERT_EQ(s->deviceNodeVectors.size(), c.devices);
        EXPECT_EQ(s->peerMode(), c.peers);
        const std::vector<double> coords = {1, 2, 3, 4, 5, 6};
        std::vector<std::int32_t> map = {7, 0};
        s->setNodeData(coords.data());
        s->setNodeIntData(map.data());
        for (std::size_t d = 0; d < c.devices; ++d) {
            EXPECT_EQ(std::vector<double>(s->deviceNodeVectors[d], s->deviceNodeVectors[d] + 6),
                      coords)
                << "device " << d;
            EXPECT_EQ(s->deviceNodeInts[d][0], 7) << "device " << d;
            // Something other than zero, so that the force reset below has an effect to check.
            std::fill_n(s->deviceNodeForces[d], 6, 3.0);
        }
        s->setInitForce();
        for (std::size_t d = 0; d < c.devices; ++d)
            EXPECT_EQ(std::vector<double>(s->deviceNodeForces[d], s->deviceNodeForces[d] + 6),
                      std::vector<double>(6, 0.0))
                << "device " << d;
        EXPECT_TRUE(s->pendingTasks.empty());
    }
}

// One device standing for four: the broadcast goes through a task per slot, each slot gets its
// own copy, and the gather over the four slots adds on the host path.
TEST_F(Exchange, SimulatedDevicesTakeTheBroadcastTasks) {
    use(devices_of({20000}));
    // The table names devices 0 to 3 though only device 0 exists; the simulation option turns each
    // of them into a slot on device 0.
    auto s = make(2, 4, PhaseTable().row(1, {0, 1, 2, 3}), -1, kDebugMultiOnSingle);
    s->allocateDeviceMemory();
    ASSERT_EQ(s->devices, std::vector<int>(4, 0));
    ASSERT_EQ(s->elementDeviceCount, 4u);
    EXPECT_FALSE(s->peerMode());
    const std::vector<double> coords = {1, 2, 3, 4, 5, 6};
    std::vector<std::int32_t> map = {7, 8};
    // Gives every slot a value that is not a coordinate, so a slot passed over by the broadcast is
    // noticed.
    for (std::size_t d = 0; d < 4; ++d)
        std::fill_n(s->deviceNodeVectors[d], 6, -1.0);
    s->setNodeData(coords.data());
    s->setNodeIntData(map.data());
    EXPECT_TRUE(s->pendingTasks.empty());
    for (std::size_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(::testing::Message() << "slot " << d);
        // All slots are on the same device, so sharing a buffer would go unnoticed in the copies
        // but mix the forces of the slots.
        for (std::size_t e = d + 1; e < 4; ++e)
            EXPECT_NE(s->deviceNodeVectors[d], s->deviceNodeVectors[e]);
        EXPECT_EQ(std::vector<double>(s->deviceNodeVectors[d], s->deviceNodeVectors[d] + 6),
                  coords);
        EXPECT_EQ(std::vector<std::int32_t>(s->deviceNodeInts[d], s->deviceNodeInts[d] + 2), map);
        for (std::size_t k = 0; k < 6; ++k)
            s->deviceNodeForces[d][k] = partial(d, k);
    }
    std::vector<double> forces(6, -7.0);
    double energy = 0.0;
    s->getNodeForces(forces.data(), energy);
    s->sumNodeForces(forces.data());
    // One device has no peers, so the slots are added in order on the host. In entry 0 each single
    // 1 is rounded away and 1e16 is left.
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(forces[k], ((partial(0, k) + partial(1, k)) + partial(2, k)) + partial(3, k));
    EXPECT_EQ(forces[0], 1e16);
}

// runContactPre may clear the result arrays in a background task that waitContact joins. The
// arrays are written through the pointers in the parameter, so they must live until that wait.
TEST_F(Solver, ContactHostTasks) {
    ContactPreParam p{};
    std::vector<float> force(12, 5.0f);
    p.contactForce = force.data();
    {
        // Neither a contact nor a particle device: only the error check.
        auto s = make(4, 1);
        s->allocateDeviceMemory();
        s->runContactPre(p);
        EXPECT_FALSE(s->contactFuture.pending());
        s->waitContact();
        // No contact on a device means the array belongs to the caller, and it keeps its 5.
        EXPECT_EQ(force[0], 5.0f);
    }
    {
        // A particle device without contact surfaces has no polygon pre-pass to run.
        auto s = make(4, 1);
        s->setupParticles(&particlesRecord);
        s->allocateDeviceMemory();
        // Makes sure the early return below is due to the lack of polygon modules and not to the
        // lack of a particle device.
        ASSERT_EQ(s->particlesDevice, 0);
        ASSERT_TRUE(s->polygonModules.empty());
        s->runContactPre(p);
        EXPECT_FALSE(s->contactFuture.pending());
        s->waitContact();
        EXPECT_FALSE(gpu_error_flag.load());
    }
    // Contact on the device: the result arrays are cleared beside the cycle, joined by the
    // contact pass; a second pre-pass before the wait queues its clearing after the first.
    contactRecord.values[1] = 4;
    auto s = make(4, 1);
    s->setupContact(&contactRecord);
    s->setupPolygons(&polygonRecord);
    s->allocateDeviceMemory();
    ASSERT_EQ(s->contactDevice, 0);
    s->runContactPre(p);
    EXPECT_TRUE(s->contactFuture.pending());
    std::vector<float> later(12, 6.0f);
    ContactPreParam q = p;
    // The copied parameter would still point at the first array; the second pass needs its own so
    // that both clearings can be told apart.
    q.contactForce = later.data();
    s->runContactPre(q);
    EXPECT_TRUE(s->contactFuture.pending());
    // One wait has to cover both passes. If the second task had replaced the first without joining
    // it, the first array could still be in use here.
    s->waitContact();
    EXPECT_FALSE(s->contactFuture.pending());
    EXPECT_EQ(force, std::vector<float>(12, 0.0f));
    EXPECT_EQ(later, std::vector<float>(12, 0.0f));
    // Refilled so that a clearing that runs again in the second wait would be seen.
    later.assign(12, 6.0f);
    s->waitContact(); // nothing left to join
    EXPECT_EQ(later[0], 6.0f);
    EXPECT_FALSE(gpu_error_flag.load());
}
