#include "gpu/gpu_element_handover.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_element_data.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/run_state.hpp"
#include "elements/solid_fixture.hpp"
#include "elements/solid_nodes_fixture.hpp"
#include "elements/solid_phases.hpp"
#include "gpu/element_record.hpp"
#include "gpu/gpu_entries.hpp"
#include "gpu/gpu_model_handover.hpp"
#include "gpu/tervane_solver.hpp"
#include "materials/damage.hpp"
#include "model/gpu_phases.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace solidtest;
using namespace tervane::gpu;

namespace {

// Every call the hand-over makes through its entries, in order, passed on to the real entries.
struct Call {
    std::string entry;
    std::int32_t family, quantity;
    const void* host;
    bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

void record_check() {
    calls.push_back({"check", 0, 0, nullptr});
    tervane::gpu_material_check();
}
void record_setup(GpuArgs args) {
    calls.push_back({"setup", *static_cast<const std::int32_t*>(args[0]), 0, args[1]});
    gpu_setup_element_processing_(args);
}
void record_upload(const std::int32_t& family, const std::int32_t& quantity, const double* host) {
    calls.push_back({"upload", family, quantity, host});
    gpu_set_element_data_(family, quantity, host);
}
void record_upload_float(const std::int32_t& family, const std::int32_t& quantity,
                         const float* host) {
    calls.push_back({"float", family, quantity, host});
    gpu_set_element_data_float_(family, quantity, host);
}

std::ostream& operator<<(std::ostream& o, const Call& c) {
    return o << c.entry << '(' << c.family << ", " << c.quantity << ')';
}

class ElementHandover : public SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        solid_shape_tables();
        gpu_api_reset();
        gpu_errors_reset();
        tervane::platform::use_host_devices(tervane::testing_support::host_setup(1));
        calls.clear();
        ElementHandoverEntries recording;
        recording.check = record_check;
        recording.setup = record_setup;
        recording.upload = record_upload;
        recording.upload_float = record_upload_float;
        before_ = element_handover_entries_install(recording);
        saved_ = gpu_phase_switches;
        gpu_phase_switches.fill(0);
        gpu_phase_switches[kGpuElements] = 1;
    }
    void TearDown() override {
        element_handover_entries_install(before_);
        gpu_solver_reset();
        gpu_element_fetch_install({});
        gpu_phase_switches = saved_;
        gpu_element_switch = 1;
        gpu_element_state_flag = 0;
        gpu_material40_flag = 0;
        gpu_fetch_fmat_flag = gpu_fetch_umat_flag = 0;
        tervane::check_mask = 0;
        gpu_api_reset();
        gpu_errors_reset();
        tervane::platform::gpu_runtime_reset();
        SolidModel::TearDown();
    }

    // Two elements of each family given, each element on nodes of its own, of one elastic part.
    void families(std::initializer_list<std::int32_t> list) {
        std::vector<Xyz> xyz;
        std::vector<std::vector<std::int32_t>> nodes;
        for (const std::int32_t t : list) {
            nodes.emplace_back();
            const std::vector<Xyz> one = element_nodes(t, true);
            for (int c = 0; c < 2; ++c)
                for (const Xyz& x : one) {
                    nodes.back().push_back(static_cast<std::int32_t>(xyz.size()) + 1);
                    xyz.push_back({x[0] + 1.5 * c, x[1] + 2.0 * t, x[2]});
                }
        }
        set_nodes(xyz);
        set_parts({{1, 7800.0}});
        int k = 0;
        for (const std::int32_t t : list)
            set_family(t, nodes[static_cast<std::size_t>(k++)], {1, 1});
        solid_reference_setup();
        // A state no module could make up: distinct rotations and energies per point, as a
        // continued run brings them.
        for (const std::int32_t t : list) {
            const SolidFamilyArrays& f = solid_family(t);
            const std::int64_t points = 2 * std::int64_t{element_point_count(t)};
            for (std::int64_t j = 1; j <= 9 * points; ++j)
                at(f.rmat, j) = 0.25 + 0.001 * static_cast<double>(j) + t;
            sized(f.eint, points);
            for (std::int64_t j = 1; j <= points; ++j)
                at(f.eint, j) = static_cast<float>(3.5 * static_cast<double>(j) + t);
        }
    }

    void create() {
        std::array<std::int32_t, 70> phases{};
        phases.fill(-1);
        phases[10] = 0; // the element modules on device 0
        const std::int32_t count = 1, device = -1, option = 0, debug = 0, model = 0, output = 0;
        gpu_solver_create_(node_total, "test", (dir_.string() + "/").c_str(), "", count, device,
                           option, phases.data(), nullptr, debug, model, output, &stop_);
        ASSERT_NE(gpuSolver, nullptr);
    }

    ElementHandoverEntries before_;
    std::array<std::int32_t, 8> saved_{};
    std::int32_t stop_ = 0;
};

// Families 2 and 5: the material check first, then the set-up entry takes family 2 before
// family 5, then after the memory plan each state quantity goes family by family, 2 before 5,
// codes 1, 7, 4 and 5 in turn; the energies follow only with the stress update on the devices. The
// modules hold the host's rotations and, with the device stress update, its energies afterwards.
TEST_F(ElementHandover, FamiliesTwoAndFiveAreSetUpAndUploadedInOrder) {
    for (const std::int32_t stress : {1, 0}) {
        SCOPED_TRACE(::testing::Message() << "stress update " << stress);
        calls.clear();
        families({kTetCubic, kHexLinear});
        gpu_element_switch = stress;
        create();
        tervane::gpu_model_handover();
        ASSERT_EQ(gpu_phase_switches[kGpuElements], 1);
        ASSERT_EQ(gpu_element_switch, stress);
        const SolidFamilyArrays &hexl = solid_family(kHexLinear), &tetc = solid_family(kTetCubic);
        std::vector<Call> expected = {{"check", 0, 0, nullptr},
                                      {"setup", 2, 0, tervane::ptr(hexl.node)},
                                      {"setup", 5, 0, tervane::ptr(tetc.node)},
                                      {"upload", 2, 1, tervane::ptr(hexl.rmat)},
                                      {"upload", 5, 1, tervane::ptr(tetc.rmat)},
                                      {"upload", 2, 7, tervane::ptr(hexl.strain)},
                                      {"upload", 5, 7, tervane::ptr(tetc.strain)},
                                      {"upload", 2, 4, tervane::ptr(hexl.umat)},
                                      {"upload", 5, 4, tervane::ptr(tetc.umat)},
                                      {"upload", 2, 5, tervane::ptr(hexl.uinv)},
                                      {"upload", 5, 5, tervane::ptr(tetc.uinv)}};
        if (stress == 1) {
            expected.push_back({"float", 2, 13, tervane::ptr(hexl.eint)});
            expected.push_back({"float", 5, 13, tervane::ptr(tetc.eint)});
        }
        EXPECT_EQ(calls, expected);

        for (const std::int32_t t : {kHexLinear, kTetCubic}) {
            SCOPED_TRACE(::testing::Message() << "family " << t);
            const SolidFamilyArrays& f = solid_family(t);
            const std::vector<ElementProcessingModule*> modules =
                gpuSolver->elementModules(static_cast<std::uint32_t>(t));
            ASSERT_EQ(modules.size(), 1u);
            // The entry's record is the family's.
            const ElementRuntimeRecord r = modules[0]->copyRuntimeRecord();
            EXPECT_EQ(r.elementCount, 2u);
            EXPECT_EQ(r.pointsPerElement, element_point_count(t));
            EXPECT_EQ(r.gpuStressUpdate, stress);
            EXPECT_EQ(r.strain, tervane::ptr(f.strain));
            EXPECT_EQ(r.node, tervane::ptr(f.node));
            const std::int64_t P = element_point_count(t);
            for (const std::uint64_t e : {1u, 2u}) {
                std::vector<double> rmat(static_cast<std::size_t>(9 * P));
                gpuSolver->getElementValue(static_cast<std::uint32_t>(t), 1, e, rmat.data());
                EXPECT_EQ(
                    std::memcmp(rmat.data(),
                                tervane::ptr(f.rmat) + 9 * P * static_cast<std::int64_t>(e - 1),
                                rmat.size() * sizeof(double)),
                    0)
                    << "element " << e;
            }
            std::vector<float> energy(static_cast<std::size_t>(2 * P), -1.0f);
            gpuSolver->getElementDataFloat(static_cast<std::uint32_t>(t), 13, energy.data());
            const float* host = tervane::ptr(f.eint);
            for (std::size_t j = 0; j < energy.size(); ++j)
                EXPECT_EQ(energy[j], stress == 1 ? host[j] : 0.0f) << "point " << j;
        }
        gpu_solver_reset();
    }
}

// Families 3 and 7: set up in the order 7, 3 of the hand-over, uploaded in family order 3, 7.
// Without the element phase on a device, or in a model check, nothing is set up or uploaded.
TEST_F(ElementHandover, PrismsAreSetUpBeforeQuadraticTetrahedraButUploadedAfter) {
    families({kPrismLinear, kTetQuadratic});
    gpu_element_switch = 0;
    for (const std::int32_t mask : {0, 1}) {
        create();
        tervane::check_mask = mask;
        gpu_phase_switches[kGpuElements] = mask; // the check stops even with the phase on
        tervane::gpu_model_handover();
        EXPECT_TRUE(calls.empty()) << "check mask " << mask;
        if (mask == 1) {
            EXPECT_EQ(gpuSolver->getUsedMemory(), 0);
        }
        gpu_solver_reset();
    }
    tervane::check_mask = 0;
    gpu_phase_switches[kGpuElements] = 1;
    create();
    tervane::gpu_model_handover();
    const SolidFamilyArrays &tetq = solid_family(kTetQuadratic), &pril = solid_family(kPrismLinear);
    EXPECT_EQ(calls, (std::vector<Call>{{"check", 0, 0, nullptr},
                                        {"setup", 7, 0, tervane::ptr(pril.node)},
                                        {"setup", 3, 0, tervane::ptr(tetq.node)},
                                        {"upload", 3, 1, tervane::ptr(tetq.rmat)},
                                        {"upload", 7, 1, tervane::ptr(pril.rmat)},
                                        {"upload", 3, 7, tervane::ptr(tetq.strain)},
                                        {"upload", 7, 7, tervane::ptr(pril.strain)},
                                        {"upload", 3, 4, tervane::ptr(tetq.umat)},
                                        {"upload", 7, 4, tervane::ptr(pril.umat)},
                                        {"upload", 3, 5, tervane::ptr(tetq.uinv)},
                                        {"upload", 7, 5, tervane::ptr(pril.uinv)}}));
}

// A material the element module keeps on the host update (damage from fields) though the check
// passes it: the modules are set up a second time for the host update, without a second check,
// so the fetch flags stay as the one check left them (a check after the stress-update flag
// was cleared would raise the deformation-gradient fetch of type 28).
TEST_F(ElementHandover, SecondSetUpForTheHostUpdateRepeatsNoCheck) {
    families({kHexLinear});
    set_parts({{28, 7800.0}});
    at(tervane::ip_mat_parm, tervane::kSlotDamageType) = 1.0;
    at(tervane::ip_mat_parm, tervane::kSlotDamageReferences) = 1.0;
    gpu_element_switch = 1;
    tervane::gpu_material_check(); // the model set-up's
    ASSERT_EQ(gpu_element_switch, 1);
    calls.clear();
    create();
    tervane::gpu_model_handover();
    EXPECT_EQ(gpu_element_switch, 0);
    EXPECT_EQ(gpu_fetch_fmat_flag, 0);
    EXPECT_EQ(gpu_fetch_umat_flag, 0);
    const void* node = tervane::ptr(solid_family(kHexLinear).node);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 3),
              (std::vector<Call>{
                  {"check", 0, 0, nullptr}, {"setup", 2, 0, node}, {"setup", 2, 0, node}}));
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.entry == "check"; }),
        1);
    const std::vector<ElementProcessingModule*> modules = gpuSolver->elementModules(2u);
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules[0]->copyRuntimeRecord().gpuStressUpdate, 0);
}

// The material check over every element: one element of a user type the registry does not
// know turns the device stress update off for the whole model and leaves the
// deformation-gradient fetch set; with every type supported both fetch flags end cleared,
// whatever types raised them.
TEST_F(ElementHandover, MaterialCheckFlags) {
    struct Case {
        std::int32_t second; // material type of the second part
        std::int32_t stress, fmat, umat;
    };
    for (const Case c :
         {Case{10, 0, 1, 0}, Case{67, 1, 0, 0}, Case{28, 1, 0, 0}, Case{40, 1, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << "type " << c.second);
        families({kHexLinear});
        set_parts({{1, 7800.0}, {c.second, 7800.0}});
        at(solid_family(kHexLinear).pid, 2) = 2;
        gpu_element_switch = 1;
        gpu_fetch_fmat_flag = gpu_fetch_umat_flag = 7;
        tervane::gpu_material_check();
        EXPECT_EQ(gpu_element_switch, c.stress);
        EXPECT_EQ(gpu_fetch_fmat_flag, c.fmat);
        EXPECT_EQ(gpu_fetch_umat_flag, c.umat);
    }
}

} // namespace
