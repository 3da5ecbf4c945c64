#include "gpu/element_processing.hpp"

#include "core/gpu_api.hpp"
#include "core/lane_width.hpp"
#include "core/smp.hpp"
#include "elements/erosion.hpp"
#include "elements/hexl.hpp"
#include "elements/hexl_bodies.hpp"
#include "elements/solid_fixture.hpp"
#include "elements/solid_nodes_fixture.hpp"
#include "elements/solid_phases.hpp"
#include "gpu/element_record.hpp"
#include "gpu/gpu_element_handover.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "gpu/tervane_solver.hpp"
#include "materials/damage.hpp"
#include "materials/stress_update.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_tables.hpp"
#include "model/gpu_phases.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "particles/pressure_smoothing.hpp"
#include "support/host_devices.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <vector>

using namespace solidtest;
using namespace tervane::gpu;

namespace {

std::vector<std::array<std::int32_t, 3>> erosions;
void record_erosion(std::int32_t e, std::int32_t t, std::int32_t code) {
    if (at(solid_family(t).fail, e) == 1) return;
    erosions.push_back({e, t, code});
    at(solid_family(t).fail, e) = 1;
}

template <class T> std::vector<T> fetch(const T* device, std::uint64_t n) {
    std::vector<T> host(n);
    if (n > 0) copy_device_to_host(n, sizeof(T), device, host.data(), __FILE__, __LINE__);
    return host;
}

// Index of the first value whose bits differ, -1 when all agree.
std::int64_t first_difference(const double* a, const double* b, std::int64_t n) {
    for (std::int64_t k = 0; k < n; ++k)
        if (std::memcmp(a + k, b + k, sizeof(double)) != 0) return k;
    return -1;
}

class ElementModule : public SolidModel {
  protected:
    void SetUp() override {
        SolidModel::SetUp();
        erosions.clear();
        solid_erosion_hook = record_erosion;
        solid_shape_tables();
        gpu_api_reset();
        gpu_errors_reset();
        tervane::platform::use_host_devices(tervane::testing_support::host_setup(1));
        set_device(0);
    }
    void TearDown() override {
        solid_erosion_hook = nullptr;
        gpu_api_reset();
        gpu_errors_reset();
        tervane::platform::gpu_runtime_reset();
        SolidModel::TearDown();
    }

    // nx x ny x nz linear hexahedra over a slightly skewed box, one part of material type mt.
    void hex_block(int nx, int ny, int nz, std::int32_t mt = 1) {
        std::vector<Xyz> xyz;
        const auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
        for (int k = 0; k <= nz; ++k)
            for (int j = 0; j <= ny; ++j)
                for (int i = 0; i <= nx; ++i)
                    xyz.push_back(
                        {i + 0.1 * j + 0.03 * k * k, j + 0.02 * i * i, 0.8 * k + 0.05 * i});
        set_nodes(xyz);
        set_parts({{mt, 1.0}});
        std::vector<std::int32_t> nodes, parts;
        for (int k = 0; k < nz; ++k)
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    for (const auto& c : {std::array{0, 0, 0},
                                          {1, 0, 0},
                                          {1, 1, 0},
                                          {0, 1, 0},
                                          {0, 0, 1},
                                          {1, 0, 1},
                                          {1, 1, 1},
                                          {0, 1, 1}})
                        nodes.push_back(id(i + c[0], j + c[1], k + c[2]));
                    parts.push_back(1);
                }
        set_family(kHexLinear, nodes, parts);
        solid_reference_setup();
    }

    // The same grid with every cube cut into six linear tetrahedra around its diagonal.
    void tet_block(int nx, int ny, int nz) {
        hex_block(nx, ny, nz);
        const std::int64_t cubes = static_cast<std::int64_t>(nx) * ny * nz;
        std::vector<std::int32_t> nodes, parts;
        constexpr int kTets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                     {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
        for (std::int64_t c = 0; c < cubes; ++c)
            for (const auto& t : kTets) {
                for (int v : t)
                    nodes.push_back(at(ip_hexl_node, 8 * c + v + 1));
                parts.push_back(1);
            }
        element_counts.solid[kHexLinear - 1] = 0;
        set_family(kTetLinear, nodes, parts);
        solid_reference_setup();
    }

    // count elements of family t on the bent reference shape, each on nodes of its own, side
    // by side along x and y.
    void copies(std::int32_t t, int count) {
        const std::vector<Xyz> one = element_nodes(t, true);
        std::vector<Xyz> xyz;
        std::vector<std::int32_t> nodes, parts;
        for (int c = 0; c < count; ++c) {
            for (const Xyz& x : one) {
                nodes.push_back(static_cast<std::int32_t>(xyz.size()) + 1);
                xyz.push_back({x[0] + 1.5 * (c % 4), x[1] + 1.5 * (c / 4), x[2] + 0.1 * c});
            }
            parts.push_back(1);
        }
        set_nodes(xyz);
        set_parts({{1, 1.0}});
        set_family(t, nodes, parts);
        solid_reference_setup();
    }

    // The linear families on a 5 x 4 x 3 block, the others as 12 separate elements.
    void block(std::int32_t t, int nx, int ny, int nz) {
        element_counts.solid.fill(0);
        if (t == kHexLinear)
            hex_block(nx, ny, nz);
        else if (t == kTetLinear)
            tet_block(nx, ny, nz);
        else
            copies(t, 12);
    }

    // Cycle c's coordinates: a growing stretch and shear with a smooth node-by-node ripple.
    void deform(int c) {
        const double t = 0.004 * c;
        for (std::int32_t n = 1; n <= node_total; ++n) {
            const double x = at(ip_node_ini_coord, 3 * n - 2), y = at(ip_node_ini_coord, 3 * n - 1),
                         z = at(ip_node_ini_coord, 3 * n);
            at(ip_node_coord, 3 * n - 2) = x * (1 + t) + 0.5 * t * y + 0.01 * t * std::sin(3 * y);
            at(ip_node_coord, 3 * n - 1) = y * (1 - 0.3 * t) + 0.02 * t * std::cos(2 * x + z);
            at(ip_node_coord, 3 * n) = z + 0.2 * t * x * y;
        }
    }

    // A module of the family's whole arrays, its coordinates in a device buffer of its own.
    struct Placed {
        double* coords = nullptr;
        double* forces = nullptr;
        std::int32_t* ints = nullptr;
        std::int32_t nodes = 0;
        std::unique_ptr<ElementProcessingModule> m;
        ~Placed() {
            if (m) m->release();
            if (coords) device_free(coords, __FILE__, __LINE__);
            if (forces) device_free(forces, __FILE__, __LINE__);
            if (ints) device_free(ints, __FILE__, __LINE__);
        }
        std::vector<double> nodeForces() const {
            return fetch(forces, 3 * static_cast<std::uint64_t>(nodes));
        }
        void clearForces() {
            device_memset(0, 3 * static_cast<std::uint64_t>(nodes), sizeof(double), forces,
                          __FILE__, __LINE__);
        }
        void upload() {
            copy_host_to_device(3 * static_cast<std::uint64_t>(nodes), sizeof(double),
                                tervane::ptr(tervane::ip_node_coord), coords, __FILE__, __LINE__);
        }
    };
    // With shared, the module adds into that one's nodal forces (and owns no buffer of them).
    std::unique_ptr<Placed> place(std::int32_t t, bool deviceStress = false,
                                  const Placed* shared = nullptr) {
        auto p = std::make_unique<Placed>();
        p->nodes = node_total;
        p->coords = static_cast<double*>(device_alloc(3 * static_cast<std::uint64_t>(node_total),
                                                      sizeof(double), __FILE__, __LINE__));
        if (!shared)
            p->forces = static_cast<double*>(device_alloc(
                3 * static_cast<std::uint64_t>(node_total), sizeof(double), __FILE__, __LINE__));
        p->ints = static_cast<std::int32_t*>(device_alloc(
            static_cast<std::uint64_t>(node_total), sizeof(std::int32_t), __FILE__, __LINE__));
        device_memset(0, static_cast<std::uint64_t>(node_total), sizeof(std::int32_t), p->ints,
                      __FILE__, __LINE__);
        if (!shared) p->clearForces();
        NodeBufferRecord buffers;
        buffers.nodeVector = p->coords;
        buffers.nodeForces = shared ? shared->forces : p->forces;
        buffers.nodeIntResults = p->ints;
        ElementRuntimeRecord record = solid_runtime_record(t);
        record.gpuStressUpdate = deviceStress ? 1 : 0;
        p->m = std::make_unique<ElementProcessingModule>(static_cast<std::uint32_t>(t), 1, record,
                                                         buffers, "", dir_.string() + "/gpu.info");
        p->m->buildMaterialBlocks(record);
        p->m->allocate();
        p->m->distributeElements();
        return p;
    }
};

// The strains phase of the module against the CPU passes, cycle by cycle, for each family:
// every point's volume, F, R, U, strain increment and strain carry the CPU's bits, on 1, 2
// and 8 threads.
TEST_F(ElementModule, StrainsPhaseGivesTheCpuBitsOnAnyThreadCount) {
    for (const std::int32_t family :
         {kTetLinear, kHexLinear, kTetQuadratic, kHexQuadratic, kTetCubic, kHexCubic, kPrismLinear,
          kPrismQuadratic, kPrismCubic}) {
        std::vector<double> reference;
        for (const std::int32_t threads : {1, 2, 8}) {
            SCOPED_TRACE(::testing::Message() << "family " << family << ", threads " << threads);
            smp_start(threads);
            block(family, 5, 4, 3);
            const SolidFamilyArrays& a = solid_family(family);
            if (family == kHexLinear)
                // Every third hexahedron with an initial F0 (a shear and a stretch): below
                // eight lanes the host launcher forms its F whole while the others' go a
                // column at a time.
                for (std::int64_t el = 0; el < element_count(family); el += 3) {
                    at(a.inifmat_flg, el + 1) = 1;
                    for (std::int64_t p = 8 * el; p < 8 * el + 8; ++p)
                        for (int k = 0; k < 9; ++k)
                            at(a.ini_fmat, 9 * p + k + 1) =
                                k == 0 ? 1.05 : k == 4 || k == 8 ? 1.0 : k == 3 ? 0.02 : 0.0;
                }
            auto placed = place(family);
            ElementProcessingModule& m = *placed->m;
            const std::int64_t s = m.pointCount();
            const std::int64_t e = element_count(family);
            ASSERT_EQ(s, e * element_point_count(family));
            ASSERT_GT(s, 0);
            for (int c = 1; c <= 10; ++c) {
                deform(c);
                solid_defgrad_passes();
                solid_strain_passes();
                placed->upload();
                ASSERT_TRUE(m.runStrainsRotations(tervane::ptr(a.fail)));
                const auto t = static_cast<std::int64_t>(m.componentStride());
                const auto f = fetch(m.defgrad(), 9 * t);
                std::vector<double> fi(9 * s);
                for (std::int64_t p = 0; p < s; ++p)
                    for (int k = 0; k < 9; ++k)
                        fi[9 * p + k] = f[k * t + p];
                const struct {
                    const char* name;
                    std::vector<double> module;
                    const double* cpu;
                } rows[] = {{"volume", fetch(m.pointVolumes(), s), tervane::ptr(a.volume)},
                            {"F", fi, tervane::ptr(a.fmat)},
                            {"R", fetch(m.rotation(), 9 * s), tervane::ptr(a.rmat)},
                            {"U", fetch(m.stretch(), 6 * s), tervane::ptr(a.umat)},
                            {"U^-1", fetch(m.inverseStretch(), 6 * s), tervane::ptr(a.uinv)},
                            {"deps", fetch(m.currentIncrements(), 6 * s), tervane::ptr(a.deps)},
                            {"strain", fetch(m.strain(), 6 * s), tervane::ptr(a.strain)},
                            {"esize", fetch(m.elementSizes(), e), tervane::ptr(a.esize)}};
                for (const auto& r : rows)
                    EXPECT_EQ(first_difference(r.module.data(), r.cpu,
                                               static_cast<std::int64_t>(r.module.size())),
                              -1)
                        << r.name << " cycle " << c;
            }
            // Something happened: the last increments are not zero.
            EXPECT_NE(at(a.deps, 1), 0.0);
            const auto strain = fetch(m.strain(), 6 * s);
            if (reference.empty())
                reference = strain;
            else
                EXPECT_EQ(first_difference(strain.data(), reference.data(), 6 * s), -1);
            placed.reset();
            smp_stop();
        }
    }
}

// The host launcher takes a block's linear hexahedra whole through the geometry at eight lanes
// and F a column at a time at fewer: at every width the CPU runs, elements with F0 and one
// whose corner is pushed through its opposite face (code 5 in the module, eroded by the CPU
// pass) get the CPU passes' bits. 108 elements: a full block of 64 and a part one.
TEST_F(ElementModule, LinearHexahedronGivesTheCpuBitsAtEveryLaneWidth) {
    for (const std::int32_t width : {1, 2, 4, 8}) {
        if (!lane_width_runs(width)) continue;
        SCOPED_TRACE(::testing::Message() << "width " << width);
        erosions.clear();
        hex_block(9, 4, 3);
        const SolidFamilyArrays& a = solid_family(kHexLinear);
        const std::int64_t e = element_count(kHexLinear), s = 8 * e;
        for (std::int64_t el = 1; el < e; el += 3) {
            at(a.inifmat_flg, el + 1) = 1;
            for (std::int64_t p = 8 * el; p < 8 * el + 8; ++p)
                for (int k = 0; k < 9; ++k)
                    at(a.ini_fmat, 9 * p + k + 1) =
                        k == 0 ? 1.05 : k == 4 || k == 8 ? 1.0 : k == 5 ? -0.03 : 0.0;
        }
        auto placed = place(kHexLinear);
        ElementProcessingModule& m = *placed->m;
        const auto t = static_cast<std::int64_t>(m.componentStride());
        for (int c = 1; c <= 6; ++c) {
            deform(c);
            // Node 1 belongs to element 1 alone.
            if (c >= 4) at(ip_node_coord, 1) = 5.0;
            const std::vector<std::int32_t> fail(tervane::ptr(a.fail), tervane::ptr(a.fail) + e);
            lane_width_select(0);
            solid_defgrad_passes();
            solid_strain_passes();
            placed->upload();
            lane_width_select(width);
            ASSERT_TRUE(m.runStrainsRotations(fail.data()));
            lane_width_select(0);
            const auto inverse = fetch(m.inverse(), 9 * t), f = fetch(m.defgrad(), 9 * t);
            std::vector<double> ji(9 * s), fi(9 * s);
            for (std::int64_t p = 0; p < s; ++p)
                for (int k = 0; k < 9; ++k) {
                    ji[9 * p + k] = inverse[k * t + p];
                    fi[9 * p + k] = f[k * t + p];
                }
            const struct {
                const char* name;
                std::vector<double> module;
                const double* cpu;
            } rows[] = {{"volume", fetch(m.pointVolumes(), s), tervane::ptr(a.volume)},
                        {"inverse", ji, tervane::ptr(ip_hexl_dxi_dx)},
                        {"F", fi, tervane::ptr(a.fmat)},
                        {"R", fetch(m.rotation(), 9 * s), tervane::ptr(a.rmat)},
                        {"deps", fetch(m.currentIncrements(), 6 * s), tervane::ptr(a.deps)},
                        {"strain", fetch(m.strain(), 6 * s), tervane::ptr(a.strain)}};
            for (const auto& r : rows)
                EXPECT_EQ(first_difference(r.module.data(), r.cpu,
                                           static_cast<std::int64_t>(r.module.size())),
                          -1)
                    << r.name << " cycle " << c;
            if (c == 4) {
                EXPECT_EQ(fetch(m.erosionCodes(), 1)[0], 5);
            }
        }
        ASSERT_EQ(erosions.size(), 1u);
        EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, kHexLinear, 5}));
        EXPECT_NE(at(a.deps, 6 * 8 * 107 + 1), 0.0);
        placed.reset();
    }
}

// With the stress update on the host, the phase as the solver drives it leaves the linear
// hexahedron's raw increments in the host's array, and the host's own volumetric correction
// then gives the CPU passes' increments and strains bit for bit. A rigid element and two eroded
// half-way through keep the increments they had on the CPU (never the raw ones before their
// correction), on 1 and 3 threads. 108 elements: a host device takes them in a full block of
// 64 and a part one, each with an element passed over.
TEST_F(ElementModule, RawIncrementsForAHostStressUpdateGiveTheCpuBitsAfterTheHostCorrection) {
    for (const std::int32_t threads : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << "threads " << threads);
        smp_start(threads);
        hex_block(9, 4, 3);
        set_parts({{1, 1.0}, {4, 1.0}});
        const SolidFamilyArrays& a = solid_family(kHexLinear);
        at(a.pid, 7) = 2;
        auto placed = place(kHexLinear);
        ElementProcessingModule& m = *placed->m;
        const std::int64_t e = element_count(kHexLinear), s = 8 * e;
        std::vector<double> deps(tervane::ptr(a.deps), tervane::ptr(a.deps) + 6 * s);
        std::vector<double> strain(tervane::ptr(a.strain), tervane::ptr(a.strain) + 6 * s);
        std::vector<double> volume(static_cast<std::size_t>(s));
        bool corrected = false;
        for (int c = 1; c <= 8; ++c) {
            if (c == 4) at(a.fail, 11) = at(a.fail, 100) = 1;
            deform(c);
            solid_defgrad_passes();
            solid_strain_passes();
            placed->upload();
            std::vector<std::int32_t> fail(tervane::ptr(a.fail), tervane::ptr(a.fail) + e);
            ASSERT_TRUE(m.runStrainsRotations(DefgradRuntimeParam{
                fail.data(), nullptr, nullptr, nullptr, volume.data(), deps.data(), nullptr}));
            for (std::int64_t k = 0; k < e; ++k) {
                if (fail[k] == 1 || k == 6) continue;
                const std::vector<double> raw(deps.begin() + 48 * k, deps.begin() + 48 * (k + 1));
                tervane::hexl_average_dilatation(strain.data(), deps.data(), volume.data(),
                                        tervane::ptr(a.inivol), 8 * k);
                corrected = corrected || !std::equal(raw.begin(), raw.end(), deps.begin() + 48 * k);
            }
            EXPECT_EQ(first_difference(deps.data(), tervane::ptr(a.deps), 6 * s), -1)
                << "cycle " << c;
            EXPECT_EQ(first_difference(strain.data(), tervane::ptr(a.strain), 6 * s), -1)
                << "cycle " << c;
        }
        // The host's correction changed what the module wrote, and the eroded element's last
        // increments are not zero.
        EXPECT_TRUE(corrected);
        EXPECT_NE(at(a.deps, 6 * 8 * 10 + 1), 0.0);
        EXPECT_NE(at(a.deps, 6 * 8 * 99 + 1), 0.0);
        placed.reset();
        smp_stop();
    }
}

// A point with det J not above 0, or not a number, gets code 5 in the module and is eroded by
// the CPU pass; its neighbour stays intact on both.
TEST_F(ElementModule, CollapsedOrNotANumberPointGetsCodeFiveOnBothPaths) {
    const struct {
        const char* name;
        double value;
    } cases[] = {{"collapsed", 5.0}, {"not a number", std::numeric_limits<double>::quiet_NaN()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        erosions.clear();
        hex_block(2, 1, 1);
        auto placed = place(kHexLinear);
        deform(1);
        // Node 1 belongs to element 1 only: pushed through its opposite face (or lost).
        at(ip_node_coord, 1) = c.value;
        const std::vector<std::int32_t> fail = {at(ip_hexl_fail, 1), at(ip_hexl_fail, 2)};
        solid_defgrad_passes();
        placed->upload();
        ASSERT_TRUE(placed->m->runStrainsRotations(fail.data()));
        const auto codes = fetch(placed->m->erosionCodes(), 2);
        EXPECT_EQ(codes, (std::vector<std::int32_t>{5, 0}));
        ASSERT_EQ(erosions.size(), 1u);
        EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, kHexLinear, 5}));
        // Rejected points (a zero inverse, inivol x 1e-12) and accepted ones alike: the
        // module's inverse and volumes carry the CPU pass's bits.
        const auto t = static_cast<std::int64_t>(placed->m->componentStride());
        const auto inv = fetch(placed->m->inverse(), 9 * t);
        const auto vol = fetch(placed->m->pointVolumes(), 16);
        std::int32_t rejected = 0;
        for (std::int64_t p = 0; p < 8; ++p) {
            rejected += at(ip_hexl_volume, p + 1) == at(ip_hexl_inivol, p + 1) * 1e-12;
            EXPECT_EQ(first_difference(&vol[static_cast<std::size_t>(p)],
                                       tervane::ptr(ip_hexl_volume) + p, 1),
                      -1)
                << p;
            for (int k = 0; k < 9; ++k)
                EXPECT_EQ(first_difference(&inv[static_cast<std::size_t>(k * t + p)],
                                           tervane::ptr(ip_hexl_dxi_dx) + 9 * p + k, 1),
                          -1)
                    << p << " " << k;
        }
        EXPECT_GT(rejected, 0);
    }
}

// A tetrahedron whose fourth node lies in the plane of the other three, or is not a number,
// gets code 5 in the module and is eroded by the CPU pass (which took the NaN for a volume
// before); both keep its previous volume, and the neighbour stays intact.
TEST_F(ElementModule, FlatOrNotANumberTetrahedronGetsCodeFiveOnBothPaths) {
    const struct {
        const char* name;
        double z;
    } cases[] = {{"flat", 0.0}, {"not a number", std::numeric_limits<double>::quiet_NaN()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        erosions.clear();
        set_nodes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.2, 0.2, 1.5}});
        set_parts({{1, 1.0}});
        set_family(kTetLinear, {1, 2, 3, 4, 1, 2, 3, 5}, {1, 1});
        solid_reference_setup();
        auto placed = place(kTetLinear);
        at(ip_node_coord, 12) = c.z; // node 4 into the plane z = 0 (or lost)
        const std::vector<std::int32_t> fail = {0, 0};
        solid_defgrad_passes();
        placed->upload();
        ASSERT_TRUE(placed->m->runStrainsRotations(fail.data()));
        EXPECT_EQ(fetch(placed->m->erosionCodes(), 2), (std::vector<std::int32_t>{5, 0}));
        ASSERT_EQ(erosions.size(), 1u);
        EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, kTetLinear, 5}));
        const auto vol = fetch(placed->m->pointVolumes(), 2);
        EXPECT_EQ(vol[0], 1.0 / 6.0);
        EXPECT_EQ(at(ip_tetl_volume, 1), 1.0 / 6.0);
        EXPECT_EQ(first_difference(&vol[1], tervane::ptr(ip_tetl_volume) + 1, 1), -1);
    }
}

// The higher families on both paths: a corner pushed through the element (or lost) rejects
// points of element 1 only; the module writes code 5 where the family's CPU pass erodes (the
// linear pentahedron keeps the element), and the volumes and inverses of both elements carry
// the CPU pass's bits.
TEST_F(ElementModule, RejectedPointsOfTheHigherFamiliesOnBothPaths) {
    const double start = time_data[kCurrentTime];
    time_data[kCurrentTime] = time_start + 1.0e-6; // past the start time: the erosion rules
    const struct {
        const char* name;
        double value;
    } moves[] = {{"pushed through", 5.0},
                 {"not a number", std::numeric_limits<double>::quiet_NaN()}};
    for (const std::int32_t family : {kTetQuadratic, kHexQuadratic, kTetCubic, kHexCubic,
                                      kPrismLinear, kPrismQuadratic, kPrismCubic}) {
        for (const auto& move : moves) {
            SCOPED_TRACE(::testing::Message() << "family " << family << ", " << move.name);
            erosions.clear();
            element_counts.solid.fill(0);
            copies(family, 2);
            auto placed = place(family);
            const SolidFamilyArrays& a = solid_family(family);
            // A whole cycle first: the cubic hexahedron leaves the points after a rejected one
            // as the cycle before left them.
            deform(1);
            solid_defgrad_passes();
            solid_strain_passes();
            placed->upload();
            ASSERT_TRUE(placed->m->runStrainsRotations(tervane::ptr(a.fail)));
            deform(2);
            at(ip_node_coord, 1) = move.value; // node 1 belongs to element 1 only
            const std::vector<std::int32_t> fail = {at(a.fail, 1), at(a.fail, 2)};
            solid_defgrad_passes();
            solid_strain_passes();
            placed->upload();
            ASSERT_TRUE(placed->m->runStrainsRotations(fail.data()));
            const bool erodes = family != kPrismLinear;
            EXPECT_EQ(fetch(placed->m->erosionCodes(), 2),
                      (std::vector<std::int32_t>{erodes ? 5 : 0, 0}));
            if (erodes) {
                ASSERT_EQ(erosions.size(), 1u);
                EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, family, 5}));
            } else {
                EXPECT_TRUE(erosions.empty());
            }
            const std::int64_t s = placed->m->pointCount();
            const auto t = static_cast<std::int64_t>(placed->m->componentStride());
            const std::int64_t g = 3 * derivative_columns(static_cast<std::uint32_t>(family));
            const auto vol = fetch(placed->m->pointVolumes(), s);
            const auto inv = fetch(placed->m->inverse(), g * t);
            EXPECT_EQ(first_difference(vol.data(), tervane::ptr(a.volume), s), -1);
            std::int64_t differ = -1;
            for (std::int64_t p = 0; p < s && differ < 0; ++p)
                for (std::int64_t k = 0; k < g && differ < 0; ++k)
                    if (first_difference(&inv[static_cast<std::size_t>(k * t + p)],
                                         tervane::ptr(a.dxi_dx) + g * p + k, 1) >= 0)
                        differ = p;
            EXPECT_EQ(differ, -1);
            // Element 2 is whole: its first point's volume is positive on both.
            EXPECT_GT(vol[static_cast<std::size_t>(s / 2)], 0.0);
        }
    }
    time_data[kCurrentTime] = start;
}

// A strain increment component above 1.0 in one cycle gets code 8 in the module and the
// element is eroded when the code comes back; the CPU passes have no such test and erode
// nothing. Both keep the same increments. Element 1 is stretched threefold along x (an
// increment of 4/3), element 2 by half (5/12); element 3 is squeezed to about a twentieth along
// z, a stretch the split takes point by point over the principal directions (an increment near
// -10); element 4 stands.
TEST_F(ElementModule, IncrementAboveOneGetsCodeEightInTheModuleOnly) {
    for (const std::int32_t family :
         {kTetLinear, kHexLinear, kTetQuadratic, kHexQuadratic, kTetCubic, kHexCubic, kPrismLinear,
          kPrismQuadratic, kPrismCubic}) {
        SCOPED_TRACE(::testing::Message() << "family " << family);
        erosions.clear();
        element_counts.solid.fill(0);
        copies(family, 4);
        auto placed = place(family);
        const SolidFamilyArrays& a = solid_family(family);
        const std::int32_t n = element_node_count(family);
        for (std::int32_t k = 1; k <= 2 * n; ++k)
            at(ip_node_coord, 3 * k - 2) = (k <= n ? 3.0 : 1.5) * at(ip_node_ini_coord, 3 * k - 2);
        // Squeezed more at one end than the other: each point has its own F.
        for (std::int32_t k = 2 * n + 1; k <= 3 * n; ++k)
            at(ip_node_coord, 3 * k) = 0.05 * (1.0 + 0.4 * (at(ip_node_ini_coord, 3 * k - 2) - 3.0)) *
                                       at(ip_node_ini_coord, 3 * k);
        solid_defgrad_passes();
        solid_strain_passes();
        EXPECT_TRUE(erosions.empty());
        for (std::int32_t e = 1; e <= 4; ++e)
            EXPECT_EQ(at(a.fail, e), 0);
        placed->upload();
        std::vector<std::int32_t> fail(4, 0);
        const std::vector<std::int32_t> before = fail;
        ASSERT_TRUE(placed->m->runStrainsRotations(
            DefgradRuntimeParam{fail.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
        EXPECT_EQ(fail, (std::vector<std::int32_t>{8, 0, 8, 0}));
        const std::int64_t s = placed->m->pointCount();
        const auto deps = fetch(placed->m->currentIncrements(), 6 * s);
        EXPECT_EQ(first_difference(deps.data(), tervane::ptr(a.deps), 6 * s), -1);
        EXPECT_GT(*std::max_element(deps.begin(), deps.end()), 1.0);
        const auto stretch = fetch(placed->m->stretch(), 6 * s);
        EXPECT_EQ(first_difference(stretch.data(), tervane::ptr(a.umat), 6 * s), -1);
        const auto rotation = fetch(placed->m->rotation(), 9 * s);
        EXPECT_EQ(first_difference(rotation.data(), tervane::ptr(a.rmat), 9 * s), -1);
        erode_device_codes(family, before.data(), fail.data(), 4);
        ASSERT_EQ(erosions.size(), 2u);
        EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, family, 8}));
        EXPECT_EQ(erosions[1], (std::array<std::int32_t, 3>{3, family, 8}));
    }
}

// The force-assembly index over every family: d slots per point, spare slots on the last
// node, every node's range as long as its slots, slots of a node in slot order (stable sort)
// and the positions a permutation.
TEST_F(ElementModule, KeyIndexOfEveryFamily) {
    const struct {
        std::uint32_t family;
        std::int32_t n, p;
        std::uint64_t slotsPerElement;
    } families[] = {{1, 4, 1, 4},    {2, 8, 8, 8}, {3, 10, 4, 12}, {4, 27, 27, 27}, {5, 20, 10, 20},
                    {6, 64, 64, 64}, {7, 6, 6, 6}, {8, 18, 9, 18}, {9, 40, 28, 56}};
    for (const auto& f : families) {
        SCOPED_TRACE(f.family);
        // Two elements sharing their first half of nodes (the second's others are new), and
        // one node (the last) that no element holds.
        const std::int32_t half = f.n / 2;
        std::vector<std::int32_t> node;
        for (std::int32_t k = 1; k <= f.n; ++k)
            node.push_back(k);
        for (std::int32_t k = 1; k <= f.n; ++k)
            node.push_back(k <= half ? k : f.n + k - half);
        const std::int32_t m = 2 * f.n - half + 1;
        ElementRuntimeRecord r;
        r.elementCount = 2;
        r.node = node.data();
        r.nodesPerElement = f.n;
        r.pointsPerElement = f.p;
        r.nodeCount = m;
        ElementProcessingModule module(f.family, 1, r, NodeBufferRecord{}, "", "gpu.info");
        module.allocate();
        module.distributeElements();
        const std::uint64_t slots = module.slotCount();
        ASSERT_EQ(slots, 2 * f.slotsPerElement);
        const auto keys = fetch(module.slotKeys(), slots);
        const auto values = fetch(module.slotValues(), slots);
        const auto positions = fetch(module.slotPositions(), slots);
        const auto start = fetch(module.nodeStart(), static_cast<std::uint64_t>(m));
        const auto end = fetch(module.nodeEnd(), static_cast<std::uint64_t>(m));
        std::map<std::uint32_t, std::int32_t> expected; // key -> slots
        for (std::uint64_t e = 0; e < 2; ++e)
            for (std::uint64_t t = 0; t < f.slotsPerElement; ++t)
                ++expected[t < static_cast<std::uint64_t>(f.n)
                               ? static_cast<std::uint32_t>(node[e * f.n + t] - 1)
                               : static_cast<std::uint32_t>(m - 1)];
        for (std::int32_t k = 0; k < m; ++k) {
            const auto it = expected.find(static_cast<std::uint32_t>(k));
            EXPECT_EQ(end[k] - start[k], it == expected.end() ? 0 : it->second) << "node " << k;
            for (std::int32_t i = start[k]; i + 1 < end[k]; ++i)
                EXPECT_LT(values[i], values[i + 1]) << "node " << k;
        }
        for (std::uint64_t i = 0; i < slots; ++i) {
            EXPECT_EQ(positions[values[i]], static_cast<std::int32_t>(i));
            if (i > 0) {
                EXPECT_LE(keys[i - 1], keys[i]);
            }
        }
        if (f.slotsPerElement > static_cast<std::uint64_t>(f.n)) { // spare slots: node m - 1
            EXPECT_EQ(end[m - 1] - start[m - 1],
                      static_cast<std::int32_t>(2 * (f.slotsPerElement - f.n)));
        }
        module.release();
    }
}

// Two linear hexahedra sharing a face: the four shared nodes hold 2 slots each, the other
// eight 1 each.
TEST_F(ElementModule, TwoHexahedraSharingAFaceGiveRangesOfTwoAndOne) {
    hex_block(2, 1, 1);
    auto placed = place(kHexLinear);
    const auto start = fetch(placed->m->nodeStart(), 12);
    const auto end = fetch(placed->m->nodeEnd(), 12);
    std::vector<std::int32_t> lengths(12);
    for (int k = 0; k < 12; ++k)
        lengths[static_cast<std::size_t>(k)] = end[k] - start[k];
    // Nodes x = 1 of the 3 x 2 x 2 grid (0-based 1, 4, 7, 10) are shared.
    EXPECT_EQ(lengths, (std::vector<std::int32_t>{1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1}));
}

// Blocks open on a change of material or of any erosion limit (NaN never compares equal);
// their properties are the material registry's, an equation of state setting the per-element
// data switch 40; an all-rigid module runs nothing.
TEST_F(ElementModule, MaterialBlocksAndRigidModules) {
    hex_block(5, 1, 1);
    set_parts({{1, 1.0}, {1, 1.0}, {4, 1.0}});
    at(ip_part_matid, 2) = 1; // part 2: material 1 as part 1
    const double nan = std::numeric_limits<double>::quiet_NaN();
    at(ip_part_rdata, 1000 + 92) = 0.5; // part 2's damage limit
    const std::vector<std::int32_t> pid = {1, 1, 2, 2, 3};
    for (std::int64_t e = 1; e <= 5; ++e)
        at(ip_hexl_pid, e) = pid[static_cast<std::size_t>(e - 1)];
    {
        const ElementRuntimeRecord r = solid_runtime_record(kHexLinear);
        ElementProcessingModule m(kHexLinear, 1, r, NodeBufferRecord{}, "", "gpu.info");
        m.buildMaterialBlocks(r);
        ASSERT_EQ(m.blocks().size(), 3u);
        EXPECT_EQ(m.blocks()[0].elementCount, 2);
        EXPECT_EQ(m.blocks()[1].firstElement, 2);
        EXPECT_EQ(m.blocks()[1].damageLimit, 0.5);
        EXPECT_EQ(m.blocks()[2].materialType, 4);
        EXPECT_EQ(m.blocks()[2].elementCount, 1);
        EXPECT_FALSE(m.allRigid());
        EXPECT_FALSE(m.hasEos());
        // Without an equation of state a block carries what the registry declares for its
        // type, and needs per-element data when that declares stiffness codes.
        const GpuMaterialRegistry registry("");
        for (const MaterialBlock& b : m.blocks()) {
            const MatProperties declared = registry.properties(b.materialType);
            EXPECT_EQ(std::memcmp(b.properties, &declared, sizeof declared), 0) << b.materialType;
        }
        EXPECT_EQ(m.needsElementData(), registry.properties(1).stiffness_codes != 0 ||
                                            registry.properties(4).stiffness_codes != 0);
    }
    // The same limit NaN in parts 1 and 2 still splits them; an EOS on part 1.
    at(ip_part_rdata, 92) = nan;
    at(ip_part_rdata, 1000 + 92) = nan;
    at(ip_part_eosid, 1) = 2;
    for (std::int64_t e = 1; e <= 5; ++e)
        at(ip_hexl_pid, e) = e <= 1 ? 1 : 2;
    {
        const ElementRuntimeRecord r = solid_runtime_record(kHexLinear);
        ElementProcessingModule m(kHexLinear, 1, r, NodeBufferRecord{}, "", "gpu.info");
        m.buildMaterialBlocks(r);
        ASSERT_EQ(m.blocks().size(), 5u); // every element after a NaN limit opens a block
        // The block with the equation of state keeps its type's codes (the pass writes its
        // two element words itself) and still needs the per-element data.
        const MatProperties declared = GpuMaterialRegistry("").properties(1);
        EXPECT_EQ(m.blocks()[0].properties[0], declared.stiffness_codes);
        EXPECT_EQ(m.blocks()[0].eosId, 2);
        EXPECT_EQ(m.blocks()[0].eosOffset, 50);
        EXPECT_EQ(m.blocks()[1].properties[0], declared.stiffness_codes);
        EXPECT_EQ(std::memcmp(m.blocks()[0].properties + 1, declared.prop, sizeof declared.prop),
                  0);
        EXPECT_TRUE(m.hasEos());
        EXPECT_TRUE(m.needsElementData());
    }
    // All rigid: no phase runs, the volumes stay as filled.
    for (std::int64_t e = 1; e <= 5; ++e)
        at(ip_hexl_pid, e) = 3;
    auto placed = place(kHexLinear);
    EXPECT_TRUE(placed->m->allRigid());
    const auto before = fetch(placed->m->pointVolumes(), 40);
    deform(3);
    placed->upload();
    EXPECT_TRUE(placed->m->runStrainsRotations(tervane::ptr(ip_hexl_fail)));
    EXPECT_EQ(fetch(placed->m->pointVolumes(), 40), before);
}

// The estimate allocates nothing; allocate and release balance; the identity F0 is seen.
TEST_F(ElementModule, MemoryEstimateAllocationAndRelease) {
    hex_block(3, 2, 2);
    const ElementRuntimeRecord r = solid_runtime_record(kHexLinear);
    const std::uint64_t before = tracked_bytes(MemoryKind::device);
    ElementProcessingModule m(kHexLinear, 1, r, NodeBufferRecord{}, "", "gpu.info");
    m.buildMaterialBlocks(r);
    EXPECT_GT(m.estimateMemory(), 0);
    EXPECT_EQ(tracked_bytes(MemoryKind::device), before);
    m.allocate();
    EXPECT_GT(tracked_bytes(MemoryKind::device), before);
    // F0 of the fixture is all zeros with the flags off: not the identity.
    m.distributeElements();
    EXPECT_TRUE(m.hasInitialF());
    m.release();
    EXPECT_EQ(tracked_bytes(MemoryKind::device), before);
    for (std::int64_t k = 0; k < 12 * 8; ++k)
        for (std::int64_t i : {0, 4, 8})
            at(ip_hexl_ini_fmat, 9 * k + i + 1) = 1.0;
    ElementProcessingModule identity(kHexLinear, 1, r, NodeBufferRecord{}, "", "gpu.info");
    identity.allocate();
    identity.distributeElements();
    EXPECT_FALSE(identity.hasInitialF());
    identity.release();
}

// Indices beyond 32 bits stop the run before anything is allocated.
TEST_F(ElementModule, CountsBeyondThirtyTwoBitIndicesStopTheAllocation) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::int32_t node[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ElementRuntimeRecord r;
    r.node = node;
    r.elementCount = (1ull << 28); // 2^31 points
    r.nodesPerElement = 8;
    r.pointsPerElement = 8;
    r.nodeCount = 8;
    EXPECT_EXIT(
        {
            pooltest::stdout_to_stderr();
            ElementProcessingModule m(kHexLinear, 1, r, NodeBufferRecord{}, "", "gpu.info");
            m.allocate();
        },
        ::testing::ExitedWithCode(1),
        "GPU memory allocation error: the lhex family holds 268435456 elements, 2147483648 "
        "integration points");
}

} // namespace

namespace {

// A stress field that changes from point to point and cycle to cycle.
void fill_stress(tervane::NamedArray<tervane::Pool::r> stress, std::int64_t points, int cycle) {
    for (std::int64_t p = 0; p < points; ++p)
        for (int k = 0; k < 6; ++k)
            at(stress, 6 * p + k + 1) =
                1e6 * std::sin(0.37 * static_cast<double>(p) + 1.3 * k + 0.1 * cycle) +
                (k < 3 ? -2e5 * cycle : 0.0);
}

} // namespace

// The force phase of the module against the CPU force pass, cycle by cycle: every nodal force
// carries the CPU's bits (one scatter on one thread, the gather on four) for each family, with
// a rigid element and an eroded one that both leave out. The higher families are separate
// elements whose spare slots (quadratic tetrahedron, cubic pentahedron) must add nothing.
TEST_F(ElementModule, ForcesPhaseGivesTheCpuForcesOnAnyThreadCount) {
    for (const std::int32_t family :
         {kTetLinear, kHexLinear, kTetQuadratic, kHexQuadratic, kTetCubic, kHexCubic, kPrismLinear,
          kPrismQuadratic, kPrismCubic}) {
        for (const std::int32_t threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << "family " << family << ", threads " << threads);
            smp_start(threads);
            block(family, 5, 4, 3);
            set_parts({{1, 1.0}, {4, 1.0}});
            const SolidFamilyArrays& a = solid_family(family);
            at(a.pid, 7) = 2;
            // The CPU pass of the linear tetrahedra integrates failed elements too.
            if (family != kTetLinear) at(a.fail, 11) = 1;
            const std::int64_t points = element_point_count(family);
            auto placed = place(family);
            ElementProcessingModule& m = *placed->m;
            ASSERT_FALSE(m.allRigid());
            const auto s = static_cast<std::int64_t>(m.pointCount());
            for (int c = 1; c <= 6; ++c) {
                deform(c);
                solid_defgrad_passes();
                solid_strain_passes();
                fill_stress(a.stress, s, c);
                // A rigid element holds no stress in a run (some CPU passes integrate it).
                if (family != kTetLinear && family != kHexLinear)
                    for (std::int64_t k = 6 * 6 * points; k < 6 * 7 * points; ++k)
                        at(a.stress, k + 1) = 0.0;
                solid_force_passes(nullptr);
                placed->upload();
                placed->clearForces();
                const DefgradRuntimeParam d{
                    tervane::ptr(a.fail), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
                ASSERT_TRUE(m.runStrainsRotations(d));
                const InternalForcesParam f{
                    tervane::ptr(a.stress), nullptr, nullptr, nullptr, nullptr, 0.0, 1e-6, 0.0};
                ASSERT_TRUE(m.runForces(f));
                const auto forces = placed->nodeForces();
                EXPECT_EQ(
                    first_difference(forces.data(), tervane::ptr(ip_node_force), 3 * node_total),
                    -1)
                    << "cycle " << c;
            }
            double largest = 0.0;
            for (std::int64_t k = 1; k <= 3 * node_total; ++k)
                largest = std::max(largest, std::abs(at(ip_node_force, k)));
            EXPECT_GT(largest, 1e3);
            // The eroded element's own nodes (the higher families' elements share none) and
            // the last node, which takes the spare slots, hold nothing.
            if (family != kTetLinear && family != kHexLinear) {
                const std::int32_t n = element_node_count(family);
                const auto forces = placed->nodeForces();
                for (std::int32_t k = 1; k <= n; ++k) {
                    const std::int32_t node = at(a.node, 10 * n + k);
                    for (int i = 0; i < 3; ++i)
                        EXPECT_EQ(forces[static_cast<std::size_t>(3 * (node - 1) + i)], 0.0);
                }
            }
            placed.reset();
            smp_stop();
        }
    }
}

// A CUDA thread runs the element bodies one point at a time (one lane; the cubic tetrahedron's
// and the pentahedron's table sums one point or node at a time): that form, run here on the host device, gives the
// bits of the CPU passes at the widest lanes, in the strains phase and in the forces.
TEST_F(ElementModule, OneLaneFormOfTheDeviceThreadsGivesTheCpuBits) {
    ASSERT_GE(lane_width_offered(), 2);
    for (const std::int32_t family :
         {kTetLinear, kHexLinear, kTetQuadratic, kHexQuadratic, kTetCubic, kHexCubic, kPrismLinear,
          kPrismQuadratic, kPrismCubic}) {
        SCOPED_TRACE(::testing::Message() << "family " << family);
        block(family, 5, 4, 3);
        const SolidFamilyArrays& a = solid_family(family);
        auto placed = place(family);
        ElementProcessingModule& m = *placed->m;
        const auto s = static_cast<std::int64_t>(m.pointCount());
        for (int c = 1; c <= 6; ++c) {
            deform(c);
            lane_width_select(0);
            solid_defgrad_passes();
            solid_strain_passes();
            fill_stress(a.stress, s, c);
            solid_force_passes(nullptr);
            lane_width_select(1);
            placed->upload();
            placed->clearForces();
            const DefgradRuntimeParam d{
                tervane::ptr(a.fail), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
            ASSERT_TRUE(m.runStrainsRotations(d));
            const InternalForcesParam f{
                tervane::ptr(a.stress), nullptr, nullptr, nullptr, nullptr, 0.0, 1e-6, 0.0};
            ASSERT_TRUE(m.runForces(f));
            lane_width_select(0);
            const struct {
                const char* name;
                std::vector<double> module;
                const double* cpu;
            } rows[] = {{"volume", fetch(m.pointVolumes(), s), tervane::ptr(a.volume)},
                        {"R", fetch(m.rotation(), 9 * s), tervane::ptr(a.rmat)},
                        {"deps", fetch(m.currentIncrements(), 6 * s), tervane::ptr(a.deps)},
                        {"strain", fetch(m.strain(), 6 * s), tervane::ptr(a.strain)},
                        {"nodal forces", placed->nodeForces(), tervane::ptr(ip_node_force)}};
            for (const auto& r : rows)
                EXPECT_EQ(first_difference(r.module.data(), r.cpu,
                                           static_cast<std::int64_t>(r.module.size())),
                          -1)
                    << r.name << " cycle " << c;
        }
        EXPECT_NE(at(a.deps, 1), 0.0);
        EXPECT_NE(at(ip_node_force, 1), 0.0);
        placed.reset();
    }
}

// Linear tetrahedra and hexahedra on the same nodes: the two modules add into one nodal array
// in the CPU pass order and give the CPU pass's single chain of subtractions at every node.
TEST_F(ElementModule, FamiliesSharingNodesGiveTheCpuForces) {
    for (const std::int32_t threads : {1, 4}) {
        SCOPED_TRACE(::testing::Message() << "threads " << threads);
        smp_start(threads);
        element_counts.solid.fill(0);
        hex_block(3, 2, 2);
        const std::vector<std::int32_t> hex_nodes(tervane::ptr(ip_hexl_node),
                                                  tervane::ptr(ip_hexl_node) + 8 * 12);
        tet_block(3, 2, 2);
        set_family(kHexLinear, hex_nodes, std::vector<std::int32_t>(12, 1));
        solid_reference_setup();
        auto tets = place(kTetLinear);
        auto hexes = place(kHexLinear, false, tets.get());
        for (int c = 1; c <= 4; ++c) {
            deform(c);
            solid_defgrad_passes();
            solid_strain_passes();
            fill_stress(solid_family(kTetLinear).stress, 72, c);
            fill_stress(solid_family(kHexLinear).stress, 96, c + 3);
            solid_force_passes(nullptr);
            tets->upload();
            hexes->upload();
            tets->clearForces();
            for (const std::int32_t t : {kTetLinear, kHexLinear}) {
                ElementProcessingModule& m = t == kTetLinear ? *tets->m : *hexes->m;
                const SolidFamilyArrays& a = solid_family(t);
                ASSERT_TRUE(m.runStrainsRotations(DefgradRuntimeParam{
                    tervane::ptr(a.fail), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
                ASSERT_TRUE(m.runForces(InternalForcesParam{
                    tervane::ptr(a.stress), nullptr, nullptr, nullptr, nullptr, 0.0, 1e-6, 0.0}));
            }
            const auto forces = tets->nodeForces();
            EXPECT_EQ(first_difference(forces.data(), tervane::ptr(ip_node_force), 3 * node_total),
                      -1)
                << "cycle " << c;
        }
        hexes.reset();
        tets.reset();
        smp_stop();
    }
}

// A node's force is the sum of its elements' shares: an undeformed hexahedron under uniform
// stress gives nodal forces that sum to zero, and a second hexahedron's share adds to the
// shared face's nodes alone.
TEST_F(ElementModule, UniformStressForcesBalanceAndSharedNodesAdd) {
    hex_block(2, 1, 1);
    for (std::int64_t p = 0; p < 16; ++p)
        for (int k = 0; k < 6; ++k)
            at(ip_hexl_stress, 6 * p + k + 1) = (k == 0 ? 3e6 : (k == 3 ? 1e6 : 0.0));
    auto placed = place(kHexLinear);
    placed->upload();
    ASSERT_TRUE(placed->m->runStrainsRotations(DefgradRuntimeParam{
        tervane::ptr(ip_hexl_fail), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
    ASSERT_TRUE(placed->m->runForces(InternalForcesParam{
        tervane::ptr(ip_hexl_stress), nullptr, nullptr, nullptr, nullptr, 0.0, 1e-6, 0.0}));
    const auto f = placed->nodeForces();
    double sum[3] = {}, largest = 0.0;
    for (std::int32_t n = 0; n < node_total; ++n)
        for (int i = 0; i < 3; ++i) {
            sum[i] += f[static_cast<std::size_t>(3 * n + i)];
            largest = std::max(largest, std::abs(f[static_cast<std::size_t>(3 * n + i)]));
        }
    EXPECT_GT(largest, 1e5);
    for (double v : sum)
        EXPECT_LE(std::abs(v), 1e-9 * largest);
    // Element 2 eroded: its nodes off the shared face get nothing, the shared ones element 1's.
    const auto both = f;
    std::vector<std::int32_t> fail = {0, 1};
    placed->clearForces();
    ASSERT_TRUE(placed->m->runStrainsRotations(
        DefgradRuntimeParam{fail.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
    ASSERT_TRUE(placed->m->runForces(InternalForcesParam{
        tervane::ptr(ip_hexl_stress), nullptr, nullptr, nullptr, nullptr, 0.0, 1e-6, 0.0}));
    const auto one = placed->nodeForces();
    for (std::int32_t n = 1; n <= node_total; ++n) {
        bool in1 = false, in2 = false;
        for (int k = 1; k <= 8; ++k) {
            in1 = in1 || at(ip_hexl_node, k) == n;
            in2 = in2 || at(ip_hexl_node, 8 + k) == n;
        }
        const double x = one[static_cast<std::size_t>(3 * (n - 1))];
        const double x_both = both[static_cast<std::size_t>(3 * (n - 1))];
        if (!in1) {
            EXPECT_EQ(x, 0.0) << n;
        } else if (!in2) {
            EXPECT_EQ(x, x_both) << n;
        } else {
            EXPECT_NE(x, x_both) << n;
        }
    }
}

// The module's two smoothing passes against the host smoothing of the same stresses, for
// linear hexahedra sharing nodes and quadratic pentahedra (more nodes than points) of the
// metal model, which gives and takes: every history value has the host's bits. The
// tetrahedra add nothing to the nodal vectors.
TEST_F(ElementModule, PressureSmoothingPassesGiveTheHostSmoothing) {
    constexpr std::int32_t kMetal = 3, kVariable = 31;
    for (const std::int32_t t : {kHexLinear, kPrismQuadratic, kTetLinear}) {
        SCOPED_TRACE(t);
        element_counts.solid.fill(0);
        if (t == kHexLinear)
            hex_block(3, 2, 2, kMetal);
        else if (t == kTetLinear)
            tet_block(2, 1, 1);
        else
            copies(t, 12);
        set_parts({{kMetal, 1.0}});
        material_type_tables();
        material_type_table.history_count[kMetal] = kVariable;
        const std::int32_t E = element_count(t), P = element_point_count(t);
        sized(solid_family(t).lochis, E);
        for (std::int32_t e = 1; e <= E; ++e)
            at(solid_family(t).lochis, e) = 1 + std::int64_t{e - 1} * P * kVariable;
        sized(solid_family(t).history, std::int64_t{E} * P * kVariable);
        at(ip_mat_parm, 105) = 1.0;
        for (std::int32_t e = 1; e <= E; ++e)
            for (std::int32_t q = 1; q <= P; ++q) {
                const double p = 1e6 * (1.0 + 0.37 * e + 0.011 * q * q);
                const double st[6] = {-p, -0.9 * p, -1.3 * p, 0.1 * p, 0.0, 0.0};
                ip_stress_set(e, t, q, st);
            }
        auto placed = place(t, true);
        placed->m->smoothPressureAccumulate(0);
        placed->m->smoothPressureApply();
        const auto ints = fetch(placed->ints, static_cast<std::uint64_t>(node_total));
        if (t == kTetLinear) {
            for (double f : placed->nodeForces())
                EXPECT_EQ(f, 0.0);
            for (std::int32_t c : ints)
                EXPECT_EQ(c, 0);
            continue;
        }
        sized(ip_node_psmooth, 2 * std::int64_t{node_total});
        pressure_smoothing = 1;
        pressure_smoothing_reset();
        node_pressure_smoothing();
        pressure_smoothing = 0;
        const std::int64_t H = std::int64_t{E} * P * kVariable;
        const auto module = fetch(placed->m->history(), static_cast<std::uint64_t>(H));
        const double* host = tervane::ptr(solid_family(t).history);
        std::int64_t taken = 0;
        for (std::int64_t i = 0; i < H; ++i) {
            ASSERT_EQ(module[static_cast<std::size_t>(i)], host[i]) << i;
            if (i % kVariable == kVariable - 1 && host[i] > 1e6) ++taken;
        }
        EXPECT_EQ(taken, std::int64_t{E} * P);
        // Every corner slot counted once at its node.
        EXPECT_EQ(std::accumulate(ints.begin(), ints.end(), 0), E * (t == kHexLinear ? 8 : 6));
    }
    material_type_table_reset();
}

// The data exchange: point quantities come back at the module's place of the family's array,
// a fetched quantity is not copied again in the same cycle, a set clears the mark, the next
// strains phase clears all marks; element energies are the sums of the point energies.
TEST_F(ElementModule, DataExchangeByQuantityCode) {
    hex_block(3, 2, 1);
    auto placed = place(kHexLinear);
    ElementProcessingModule& m = *placed->m;
    const auto s = static_cast<std::int64_t>(m.pointCount());
    deform(2);
    placed->upload();
    const DefgradRuntimeParam d{
        tervane::ptr(ip_hexl_fail), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    ASSERT_TRUE(m.runStrainsRotations(d));
    const struct {
        std::int32_t code;
        std::vector<double> device;
        std::int64_t perPoint;
    } rows[] = {{1, fetch(m.rotation(), 9 * s), 9},
                {4, fetch(m.stretch(), 6 * s), 6},
                {5, fetch(m.inverseStretch(), 6 * s), 6},
                {7, fetch(m.strain(), 6 * s), 6},
                {8, fetch(m.currentIncrements(), 6 * s), 6}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        std::vector<double> host(static_cast<std::size_t>(r.perPoint * s), -1.0);
        m.getElementData(r.code, host.data());
        EXPECT_EQ(host, r.device);
        EXPECT_TRUE(m.fetched(r.code));
        std::vector<double> again(host.size(), -1.0);
        m.getElementData(r.code, again.data());
        EXPECT_EQ(again[0], -1.0); // marked: nothing copied
        // One element's values: element 4's points.
        std::vector<double> one(static_cast<std::size_t>(8 * r.perPoint));
        m.getElementValue(r.code, 3, one.data());
        EXPECT_TRUE(std::equal(one.begin(), one.end(), r.device.begin() + 24 * r.perPoint));
    }
    // F comes back element-major; a set clears its mark.
    std::vector<double> f(static_cast<std::size_t>(9 * s));
    m.getElementData(2, f.data());
    const auto t = static_cast<std::int64_t>(m.componentStride());
    const auto fc = fetch(m.defgrad(), 9 * t);
    EXPECT_EQ(f[9 * 5 + 4], fc[static_cast<std::size_t>(4 * t + 5)]);
    f[0] = 2.5;
    m.setElementData(2, f.data());
    EXPECT_FALSE(m.fetched(2));
    EXPECT_EQ(fetch(m.defgrad(), 1)[0], 2.5);
    // History: none on a module without the device stress update; nothing is marked.
    std::vector<double> h(4, -1.0);
    m.getElementData(9, h.data());
    EXPECT_FALSE(m.fetched(9));
    EXPECT_EQ(h[0], -1.0);
    // Point energies 1..8 in every element give element energies of 36, and the device sums
    // are zero afterwards.
    std::vector<float> energy(static_cast<std::size_t>(s));
    for (std::int64_t p = 0; p < s; ++p)
        energy[static_cast<std::size_t>(p)] = static_cast<float>(p % 8 + 1);
    m.setElementDataFloat(13, energy.data());
    std::vector<float> sums(6);
    m.getElementDataFloat(10, sums.data());
    EXPECT_EQ(sums, std::vector<float>(6, 36.0f));
    std::vector<float> points(static_cast<std::size_t>(s));
    m.getElementDataFloat(13, points.data());
    EXPECT_EQ(points, energy);
    // A new cycle clears the marks.
    ASSERT_TRUE(m.runStrainsRotations(d));
    for (const std::int32_t code : {1, 2, 4, 10, 13})
        EXPECT_FALSE(m.fetched(code)) << code;
}

// On a host device the forces read the host's stresses where they lie: the exchange then
// gives those (the module's own copy still holds the set-up stresses), for the whole family
// and for one element, the host's own array is left as it is, and a set puts the module's copy
// back in use until the next force phase.
TEST_F(ElementModule, StressesTheForcesReadInPlaceComeBackThroughTheExchange) {
    hex_block(3, 2, 1);
    auto placed = place(kHexLinear);
    ElementProcessingModule& m = *placed->m;
    const auto s = static_cast<std::int64_t>(m.pointCount());
    deform(2);
    placed->upload();
    ASSERT_TRUE(m.runStrainsRotations(DefgradRuntimeParam{
        tervane::ptr(ip_hexl_fail), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
    fill_stress(ip_hexl_stress, s, 3);
    const std::vector<double> host(tervane::ptr(ip_hexl_stress),
                                   tervane::ptr(ip_hexl_stress) + 6 * s);
    ASSERT_TRUE(m.runForces(InternalForcesParam{tervane::ptr(ip_hexl_stress), nullptr, nullptr,
                                                nullptr, nullptr, 0.0, 1e-6, 0.0}));
    std::vector<double> all(static_cast<std::size_t>(6 * s), -1.0);
    m.getElementData(6, all.data());
    EXPECT_EQ(first_difference(all.data(), host.data(), 6 * s), -1);
    std::vector<double> one(48, -1.0);
    m.getElementValue(6, 4, one.data());
    EXPECT_EQ(first_difference(one.data(), host.data() + 6 * 8 * 4, 48), -1);
    ASSERT_TRUE(m.runStrainsRotations(DefgradRuntimeParam{
        tervane::ptr(ip_hexl_fail), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
    m.getElementData(6, tervane::ptr(ip_hexl_stress));
    EXPECT_EQ(first_difference(tervane::ptr(ip_hexl_stress), host.data(), 6 * s), -1);
    std::vector<double> set(host.size(), 7.0);
    m.setElementData(6, set.data());
    m.getElementValue(6, 0, one.data());
    EXPECT_EQ(one, std::vector<double>(48, 7.0));
}

// A point the module's kinematics reject comes back as code 5 in the host's fail flags, and the
// element is eroded once, in element order, as the CPU pass erodes it; a code the host had
// before the phase is left to the host.
TEST_F(ElementModule, RejectedPointsComeBackAndErodeTheirElement) {
    hex_block(3, 1, 1);
    auto placed = place(kHexLinear);
    deform(1);
    at(ip_node_coord, 1) = 5.0; // node 1 through element 1's opposite face
    placed->upload();
    std::vector<std::int32_t> fail = {0, 0, 3};
    const std::vector<std::int32_t> before = fail;
    ASSERT_TRUE(placed->m->runStrainsRotations(
        DefgradRuntimeParam{fail.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}));
    EXPECT_EQ(fail, (std::vector<std::int32_t>{5, 0, 3}));
    erosions.clear();
    erode_device_codes(kHexLinear, before.data(), fail.data(), 3);
    ASSERT_EQ(erosions.size(), 1u);
    EXPECT_EQ(erosions[0], (std::array<std::int32_t, 3>{1, kHexLinear, 5}));
}

namespace {

constexpr double kStressDt = 1.0e-6;

// Elastic material on part 1 with the history of its type, stiffness words, point energies
// and one solid group: what the host stress update reads. limit: the part's strain erosion.
void elastic_setup(std::int32_t family, double limit) {
    material_type_tables();
    at(ip_mat_parm, 1) = 7.8e-9;
    at(ip_mat_parm, 2) = 2.1e5;
    at(ip_mat_parm, 197) = 80.0e3;
    at(ip_mat_parm, 198) = 160.0e3;
    part_reals(1)[PartReal::strain_increment_limit] = 100.0;
    part_reals(1)[PartReal::erosion_geometric_strain] = limit;
    const SolidFamilyArrays& a = solid_family(family);
    const std::int64_t E = element_count(family), P = element_point_count(family);
    const std::int64_t nh = material_type_entry(material_type_table.history_count, 1);
    std::vector<std::int64_t> lochis(static_cast<std::size_t>(E), 0);
    for (std::int64_t e = 0; e < E; ++e)
        if (nh > 0) lochis[static_cast<std::size_t>(e)] = 1 + e * P * nh;
    fill(a.lochis, lochis);
    sized(a.history, std::max<std::int64_t>(1, E * P * nh));
    for (std::int64_t k = 1; k <= room(a.history); ++k)
        at(a.history, k) = 0.25 * static_cast<double>(k % 7);
    sized(a.stiffness, 6 * E);
    sized(a.eint, E * P);
    sized(a.eosdata, 3 * E * P);
    std::vector<std::int32_t> groups(20, 0);
    groups[static_cast<std::size_t>(family - 1)] = 1;
    groups[static_cast<std::size_t>(10 + family - 1)] = static_cast<std::int32_t>(E + 1);
    fill(ip_solid_group, groups);
    solid_group_counts.fill(0);
    solid_group_counts[static_cast<std::size_t>(family - 1)] = 1;
    time_data[kTimeStep] = kStressDt;
}

struct StressState {
    std::vector<double> stress, stiffness, history;
    std::vector<float> energy;
    std::vector<std::int32_t> fail;
    double work = 0.0;
};

StressState host_state(std::int32_t family) {
    const SolidFamilyArrays& a = solid_family(family);
    const auto S = static_cast<std::size_t>(element_count(family) * element_point_count(family));
    const auto E = static_cast<std::size_t>(element_count(family));
    StressState st;
    st.stress.assign(tervane::ptr(a.stress), tervane::ptr(a.stress) + 6 * S);
    st.stiffness.assign(tervane::ptr(a.stiffness), tervane::ptr(a.stiffness) + 6 * E);
    st.history.assign(tervane::ptr(a.history), tervane::ptr(a.history) + room(a.history));
    st.energy.assign(tervane::ptr(a.eint), tervane::ptr(a.eint) + S);
    st.fail.assign(tervane::ptr(a.fail), tervane::ptr(a.fail) + E);
    st.work = part_reals(1)[PartReal::internal_work];
    return st;
}

bool same_bits(const auto& x, const auto& y) {
    return x.size() == y.size() &&
           (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(x[0])) == 0);
}

} // namespace

// The device stress update against the host update, cycle by cycle, for both families on 1
// and 4 threads: stress, point energies, stiffness words, history, the part's stress work and
// the erosion codes carry the host's bits; the strain limit erodes some elements mid-run, whose
// work stops as on the host.
TEST_F(ElementModule, StressUpdateGivesTheHostUpdateBits) {
    for (const std::int32_t family : {kTetLinear, kHexLinear}) {
        for (const std::int32_t threads : {1, 4}) {
            SCOPED_TRACE(::testing::Message() << "family " << family << ", threads " << threads);
            smp_start(threads);
            constexpr int kCycles = 8;
            constexpr double kLimit = 0.03;
            const SolidFamilyArrays& a = solid_family(family);
            std::vector<StressState> host;
            block(family, 5, 4, 3);
            elastic_setup(family, kLimit);
            for (int c = 1; c <= kCycles; ++c) {
                deform(c);
                solid_defgrad_passes();
                solid_strain_passes();
                material_update(family, element_point_count(family));
                erosion_marks_commit();
                host.push_back(host_state(family));
            }
            const auto eroded = std::count(host.back().fail.begin(), host.back().fail.end(), 1);
            EXPECT_GT(eroded, 0);
            EXPECT_LT(eroded, element_count(family));
            EXPECT_GT(host.back().work, 0.0);

            block(family, 5, 4, 3);
            elastic_setup(family, kLimit);
            auto placed = place(family, true);
            ElementProcessingModule& m = *placed->m;
            ASSERT_TRUE(m.stressUpdateRuns());
            const auto S = m.pointCount();
            for (int c = 1; c <= kCycles; ++c) {
                SCOPED_TRACE(c);
                deform(c);
                placed->upload();
                ASSERT_TRUE(m.runStrainsRotations(
                    DefgradRuntimeParam{tervane::ptr(a.fail), nullptr, nullptr, nullptr,
                                        tervane::ptr(a.volume), nullptr, nullptr}));
                const StressParam sp{tervane::ptr(a.fail),
                                     nullptr,
                                     nullptr,
                                     tervane::ptr(a.stiffness),
                                     tervane::ptr(ip_mat_parm),
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     0,
                                     0,
                                     kStressDt,
                                     kStressDt,
                                     0.0};
                ASSERT_TRUE(m.runStressUpdate(sp));
                m.addStressWork(tervane::ptr(ip_part_rdata));
                // What the device criteria marked, the host erodes.
                material_update_device_flags(family);
                erosion_marks_commit();
                const StressState& want = host[static_cast<std::size_t>(c - 1)];
                EXPECT_TRUE(same_bits(fetch(m.stress(), 6 * S), want.stress));
                EXPECT_TRUE(same_bits(fetch(m.pointEnergies(), S), want.energy));
                EXPECT_TRUE(same_bits(host_state(family).stiffness, want.stiffness));
                if (m.history()) {
                    EXPECT_TRUE(same_bits(fetch(m.history(), want.history.size()), want.history));
                }
                EXPECT_EQ(host_state(family).fail, want.fail);
                const double work = part_reals(1)[PartReal::internal_work];
                EXPECT_EQ(std::memcmp(&work, &want.work, sizeof work), 0)
                    << work << " vs " << want.work;
            }
            placed.reset();
            smp_stop();
        }
    }
}

// The host update loads a point's field values before its damage step; a device update has
// none to load. A group whose damage parameters are given as fields keeps the host update;
// plain damage parameters, or none, go to the device.
TEST_F(ElementModule, GroupWithDamageFieldsKeepsTheHostUpdate) {
    struct Case {
        const char* what;
        double damageType;
        double reference; // R1, the field of damage parameter 1
        bool device;
    };
    const Case cases[] = {
        {"no damage", 0.0, 0.0, true},
        {"damage type 1 of plain values", 1.0, 0.0, true},
        {"damage type 1 with D1 a field", 1.0, 1.0, false},
        {"a field reference without a damage type", 0.0, 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        block(kHexLinear, 2, 2, 2);
        elastic_setup(kHexLinear, 0.03);
        at(ip_mat_parm, kSlotDamageType) = c.damageType;
        at(ip_mat_parm, kSlotDamageReferences) = c.reference;
        auto placed = place(kHexLinear, true);
        ASSERT_EQ(placed->m->blocks().size(), 1u);
        EXPECT_EQ(placed->m->blocks()[0].damageFields, !c.device);
        EXPECT_EQ(placed->m->stressUpdateRuns(), c.device);
    }
}

// A family spread by the solver object over two host devices: the strains phase of both runs
// gives the CPU's volumes and increments in the whole-family arrays, element reads find the
// device that holds the element, and a whole-family read moves a quantity once per cycle
// unless it was written in between.
TEST_F(ElementModule, SolverSpreadsAFamilyOverTwoDevices) {
    tervane::platform::use_host_devices(tervane::testing_support::host_setup(2));
    set_device(0);
    tet_block(3, 1, 1);
    const std::int32_t family = kTetLinear;
    std::int32_t table[70];
    std::fill(std::begin(table), std::end(table), -1);
    table[10] = 0;
    table[11] = 1;
    std::int32_t stop = 0;
    TervaneSolver s(node_total, 2, table, -1, 0, nullptr, 0, 0, 0, "test", dir_.string() + "/", "",
                    &stop);
    s.setupElementProcessing(family, solid_runtime_record(family));
    s.allocateDeviceMemory();
    const std::vector<ElementProcessingModule*> modules = s.elementModules(family);
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0]->elementCount(), 9u);
    EXPECT_EQ(modules[1]->copyRuntimeRecord().firstElement, 9u);

    const SolidFamilyArrays& a = solid_family(family);
    const std::int64_t e = element_count(family), p = element_point_count(family);
    std::vector<double> volume(static_cast<std::size_t>(e * p)), deps(6 * volume.size()),
        esize(static_cast<std::size_t>(e));
    std::vector<std::int32_t> fail(tervane::ptr(a.fail), tervane::ptr(a.fail) + e);
    const auto cycle = [&](int c) {
        deform(c);
        solid_defgrad_passes();
        solid_strain_passes();
        s.setNodeData(tervane::ptr(ip_node_coord));
        ASSERT_TRUE(s.runElementStrainsRotations(
            family, {fail.data(), tervane::ptr(ip_node_coord), esize.data(), tervane::ptr(a.dxi_dx),
                     volume.data(), deps.data(), tervane::ptr(a.history)}));
    };
    cycle(1);
    EXPECT_EQ(first_difference(volume.data(), tervane::ptr(a.volume), e * p), -1);
    EXPECT_EQ(first_difference(deps.data(), tervane::ptr(a.deps), 6 * e * p), -1);

    // Element 1 is module 0's first, element 10 module 1's first; 0 and 19 read nothing.
    const double* strain = tervane::ptr(a.strain);
    for (const std::uint64_t element : {1u, 9u, 10u, 18u}) {
        std::vector<double> values(static_cast<std::size_t>(6 * p), -1.0);
        s.getElementValue(family, 7, element, values.data());
        EXPECT_EQ(first_difference(values.data(),
                                   strain + 6 * p * static_cast<std::int64_t>(element - 1), 6 * p),
                  -1)
            << "element " << element;
    }
    for (const std::uint64_t element : {0u, 19u}) {
        std::vector<double> values(static_cast<std::size_t>(6 * p), -1.0);
        s.getElementValue(family, 7, element, values.data());
        EXPECT_EQ(values, std::vector<double>(values.size(), -1.0)) << "element " << element;
    }

    std::vector<double> stress(static_cast<std::size_t>(6 * e * p), 2.0);
    s.getElementData(family, 6, stress.data());
    EXPECT_EQ(stress, std::vector<double>(stress.size(), 0.0));
    std::vector<double> again(stress.size(), 3.0);
    s.getElementData(family, 6, again.data()); // fetched this cycle: nothing moves
    EXPECT_EQ(again, std::vector<double>(again.size(), 3.0));
    std::vector<double> written(stress.size());
    std::iota(written.begin(), written.end(), 1.0);
    s.setElementData(family, 6, written.data());
    s.getElementData(family, 6, again.data());
    EXPECT_EQ(again, written);
    std::fill(again.begin(), again.end(), 3.0);
    s.getElementData(family, 6, again.data());
    EXPECT_EQ(again, std::vector<double>(again.size(), 3.0));
    cycle(2);
    s.getElementData(family, 6, again.data());
    EXPECT_EQ(again, written);
}

// The contact pass reads element data from its own thread while the main thread may run an
// element phase: every phase and element-data method waits for the solver's element lock. With
// the lock held here, each call started on another thread is still waiting after a while, and
// it finishes (doing its work) once the lock is let go.
TEST_F(ElementModule, ElementPhasesAndDataMethodsWaitForTheElementLock) {
    tervane::platform::use_host_devices(tervane::testing_support::host_setup(2));
    set_device(0);
    tet_block(3, 1, 1);
    const std::int32_t family = kTetLinear;
    std::int32_t table[70];
    std::fill(std::begin(table), std::end(table), -1);
    table[10] = 0;
    table[11] = 1;
    std::int32_t stop = 0;
    TervaneSolver s(node_total, 2, table, -1, 0, nullptr, 0, 0, 0, "test", dir_.string() + "/", "",
                    &stop);
    s.setupElementProcessing(family, solid_runtime_record(family));
    s.allocateDeviceMemory();
    ASSERT_EQ(s.elementModules(family).size(), 2u);

    const SolidFamilyArrays& a = solid_family(family);
    const std::int64_t e = element_count(family), p = element_point_count(family);
    std::vector<double> volume(static_cast<std::size_t>(e * p)), deps(6 * volume.size()),
        esize(static_cast<std::size_t>(e)), values(6 * volume.size(), -1.0),
        written(values.size(), 4.0), last(static_cast<std::size_t>(6 * p), -1.0);
    std::vector<float> floats(volume.size(), -1.0f), writtenFloats(volume.size(), 2.0f);
    std::vector<std::int32_t> fail(tervane::ptr(a.fail), tervane::ptr(a.fail) + e);
    deform(1);
    s.setNodeData(tervane::ptr(ip_node_coord));
    // The phases of a family without modules still take the lock.
    constexpr std::uint32_t kAbsent = kHexLinear;
    const struct {
        const char* name;
        std::function<void()> call;
        std::function<bool()> done; // the call's work is visible
    } cases[] = {
        {"strains",
         [&] {
             s.runElementStrainsRotations(family,
                                          {fail.data(), tervane::ptr(ip_node_coord), esize.data(),
                                           tervane::ptr(a.dxi_dx), volume.data(), deps.data(),
                                           tervane::ptr(a.history)});
         },
         [&] { return volume[0] > 0.0; }},
        {"stress", [&] { s.runElementStressUpdate(kAbsent, StressParam{}, nullptr, nullptr); },
         nullptr},
        {"forces", [&] { s.runElementForces(kAbsent, InternalForcesParam{}); }, nullptr},
        {"smoothing", [&] { s.runElementPressureSmoothing(SmoothPressureParam{0}); }, nullptr},
        {"set data", [&] { s.setElementData(family, 6, written.data()); }, nullptr},
        {"get data", [&] { s.getElementData(family, 6, values.data()); },
         [&] { return values == written; }},
        {"get value", [&] { s.getElementValue(family, 6, e, last.data()); },
         [&] { return last == std::vector<double>(last.size(), 4.0); }},
        {"set floats", [&] { s.setElementDataFloat(family, 13, writtenFloats.data()); }, nullptr},
        {"get floats", [&] { s.getElementDataFloat(family, 13, floats.data()); },
         [&] { return floats == writtenFloats; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::future<void> call;
        {
            const std::lock_guard<std::mutex> held(s.elementLock);
            call = std::async(std::launch::async, c.call);
            EXPECT_EQ(call.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
            if (c.done) {
                EXPECT_FALSE(c.done());
            }
        }
        call.get();
        if (c.done) {
            EXPECT_TRUE(c.done());
        }
    }
    EXPECT_FALSE(gpu_error_flag.load());
}

// The solver's smoothing over one and two host devices, each cycle after a force phase, every
// cycle and every third cycle: the nodal vectors the passes borrow still hold that phase's
// forces, which must not enter the traces' sums, and the longer interval sums the cycles since
// the last distribution. After every cycle each history value has the host smoothing's bits on
// one device and its value within round-off on two, where the layer of nodes between the
// halves needs both devices' sums; the countdown has the host's value and every slot's nodal
// force vector is zero again for the next force phase.
TEST_F(ElementModule, SolverSmoothingAfterTheForcesGivesTheHostSmoothing) {
    constexpr std::int32_t kMetal = 3, kVariable = 31;
    for (const auto& [devices, interval] :
         {std::pair{1, 1}, std::pair{1, 3}, std::pair{2, 1}, std::pair{2, 3}}) {
        SCOPED_TRACE(::testing::Message() << devices << " devices, interval " << interval);
        gpu_api_reset();
        tervane::platform::use_host_devices(tervane::testing_support::host_setup(devices));
        set_device(0);
        element_counts.solid.fill(0);
        hex_block(3, 2, 2, kMetal);
        material_type_tables();
        material_type_table.history_count[kMetal] = kVariable;
        const std::int32_t E = element_count(kHexLinear), P = 8;
        const SolidFamilyArrays& a = solid_family(kHexLinear);
        sized(a.lochis, E);
        for (std::int32_t e = 1; e <= E; ++e)
            at(a.lochis, e) = 1 + std::int64_t{e - 1} * P * kVariable;
        sized(a.history, std::int64_t{E} * P * kVariable);
        at(ip_mat_parm, 105) = 1.0;
        const auto set_stress = [&](int c) {
            for (std::int32_t e = 1; e <= E; ++e)
                for (std::int32_t q = 1; q <= P; ++q) {
                    const double p = 1e6 * (1.0 + 0.37 * e + 0.011 * q * q + 0.29 * c * c);
                    const double st[6] = {-p, -0.9 * p, -1.3 * p, 0.1 * p, 0.2 * p, 0.0};
                    ip_stress_set(e, kHexLinear, q, st);
                }
        };
        set_stress(0);
        std::int32_t table[70];
        std::fill(std::begin(table), std::end(table), -1);
        for (int d = 0; d < devices; ++d)
            table[10 + d] = d;
        std::int32_t stop = 0;
        TervaneSolver s(node_total, static_cast<std::size_t>(devices), table, -1, 0, nullptr, 0, 0,
                        0, "test", dir_.string() + "/", "", &stop);
        ElementRuntimeRecord record = solid_runtime_record(kHexLinear);
        record.gpuStressUpdate = 1;
        s.setupElementProcessing(kHexLinear, record);
        s.allocateDeviceMemory();
        const std::vector<ElementProcessingModule*> modules = s.elementModules(kHexLinear);
        ASSERT_EQ(modules.size(), static_cast<std::size_t>(devices));
        if (devices == 2) {
            // The lower layer on device 0, the upper on device 1: the middle layer's twelve
            // nodes belong to both.
            ASSERT_EQ(modules[1]->copyRuntimeRecord().firstElement, 6u);
            std::set<std::int32_t> lower, shared;
            for (std::int64_t k = 1; k <= 8 * 6; ++k)
                lower.insert(at(ip_hexl_node, k));
            for (std::int64_t k = 8 * 6 + 1; k <= 8 * 12; ++k)
                if (lower.count(at(ip_hexl_node, k))) shared.insert(at(ip_hexl_node, k));
            ASSERT_EQ(shared.size(), 12u);
        }
        std::vector<double> volume(static_cast<std::size_t>(E * P)), deps(6 * volume.size()),
            esize(static_cast<std::size_t>(E));
        std::vector<std::int32_t> fail(tervane::ptr(a.fail), tervane::ptr(a.fail) + E);
        sized(ip_node_psmooth, 2 * std::int64_t{node_total});
        pressure_smoothing = interval;
        pressure_smoothing_reset();
        const std::int64_t H = std::int64_t{E} * P * kVariable;
        std::vector<double> previous(static_cast<std::size_t>(H), 0.0);
        for (int c = 1; c <= 5; ++c) {
            SCOPED_TRACE(::testing::Message() << "cycle " << c);
            deform(c);
            set_stress(c);
            s.setElementData(kHexLinear, 6, tervane::ptr(a.stress));
            s.setNodeData(tervane::ptr(ip_node_coord));
            ASSERT_TRUE(s.runElementStrainsRotations(
                kHexLinear,
                {fail.data(), tervane::ptr(ip_node_coord), esize.data(), tervane::ptr(a.dxi_dx),
                 volume.data(), deps.data(), tervane::ptr(a.history)}));
            ASSERT_TRUE(s.runElementForces(
                kHexLinear, InternalForcesParam{tervane::ptr(a.stress), nullptr, nullptr, nullptr,
                                                nullptr, 0.0, 1e-6, 0.0}));
            // Both smoothings keep the run's countdown: each starts from the same value.
            const std::int32_t countdown = pressure_smoothing_countdown;
            s.runElementPressureSmoothing(SmoothPressureParam{0});
            const std::int32_t after = pressure_smoothing_countdown;
            pressure_smoothing_countdown = countdown;
            node_pressure_smoothing();
            EXPECT_EQ(after, pressure_smoothing_countdown);
            std::vector<double> module;
            for (const ElementProcessingModule* m : modules) {
                const auto part = fetch(m->history(), m->elementCount() * P * kVariable);
                module.insert(module.end(), part.begin(), part.end());
            }
            ASSERT_EQ(module.size(), static_cast<std::size_t>(H));
            const double* host = tervane::ptr(a.history);
            std::int64_t taken = 0;
            for (std::int64_t i = 0; i < H; ++i) {
                const double m = module[static_cast<std::size_t>(i)];
                if (devices == 1)
                    ASSERT_EQ(m, host[i]) << i;
                else
                    ASSERT_NEAR(m, host[i], 1e-13 * std::abs(host[i])) << i;
                if (i % kVariable == kVariable - 1 && host[i] > 1e6) ++taken;
            }
            EXPECT_EQ(taken, std::int64_t{E} * P);
            for (int d = 0; d < devices; ++d)
                EXPECT_EQ(fetch(s.deviceNodeForces[static_cast<std::size_t>(d)],
                                3 * static_cast<std::uint64_t>(node_total)),
                          std::vector<double>(3 * static_cast<std::size_t>(node_total), 0.0))
                    << "slot " << d;
            // Distributions after cycles 1 and 4 with the longer interval; every cycle otherwise.
            const bool distributed = interval == 1 || c == 1 || c == 4;
            EXPECT_EQ(std::vector<double>(host, host + H) != previous, distributed);
            previous.assign(host, host + H);
        }
        pressure_smoothing = 0;
        material_type_table_reset();
    }
}

// Linear tetrahedra are not smoothed, but on two devices the smoothing still clears both
// slots' nodal vectors and exchanges them: whatever the last phase left there is gone, the
// tetrahedra's history is untouched, and the countdown runs as on the host.
TEST_F(ElementModule, SolverSmoothingOfOnlyTetrahedraOnTwoDevicesChangesNothing) {
    constexpr std::int32_t kMetal = 3, kVariable = 31;
    tervane::platform::use_host_devices(tervane::testing_support::host_setup(2));
    set_device(0);
    tet_block(3, 1, 1);
    set_parts({{kMetal, 1.0}});
    material_type_tables();
    material_type_table.history_count[kMetal] = kVariable;
    const std::int32_t E = element_count(kTetLinear);
    const SolidFamilyArrays& a = solid_family(kTetLinear);
    sized(a.lochis, E);
    for (std::int32_t e = 1; e <= E; ++e)
        at(a.lochis, e) = 1 + std::int64_t{e - 1} * kVariable;
    sized(a.history, std::int64_t{E} * kVariable);
    for (std::int64_t i = 1; i <= std::int64_t{E} * kVariable; ++i)
        at(a.history, i) = 0.5 * static_cast<double>(i);
    std::int32_t table[70];
    std::fill(std::begin(table), std::end(table), -1);
    table[10] = 0;
    table[11] = 1;
    std::int32_t stop = 0;
    TervaneSolver s(node_total, 2, table, -1, 0, nullptr, 0, 0, 0, "test", dir_.string() + "/", "",
                    &stop);
    ElementRuntimeRecord record = solid_runtime_record(kTetLinear);
    record.gpuStressUpdate = 1;
    s.setupElementProcessing(kTetLinear, record);
    s.allocateDeviceMemory();
    const std::vector<ElementProcessingModule*> modules = s.elementModules(kTetLinear);
    ASSERT_EQ(modules.size(), 2u);
    ASSERT_EQ(s.elementDeviceCount, 2u);
    const auto history = [&] {
        std::vector<double> all;
        for (const ElementProcessingModule* m : modules) {
            const auto part = fetch(m->history(), m->elementCount() * kVariable);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    const std::vector<double> before = history();
    ASSERT_EQ(before, std::vector<double>(tervane::ptr(a.history),
                                          tervane::ptr(a.history) + std::int64_t{E} * kVariable));
    const auto n = static_cast<std::size_t>(node_total);
    sized(ip_node_psmooth, 2 * std::int64_t{node_total});
    pressure_smoothing = 1;
    pressure_smoothing_reset();
    for (int c = 1; c <= 2; ++c) {
        SCOPED_TRACE(::testing::Message() << "cycle " << c);
        for (std::size_t d = 0; d < 2; ++d) {
            std::fill_n(s.deviceNodeForces[d], 3 * n, 4.0 + static_cast<double>(d));
            std::fill_n(s.deviceNodeIntResults[d], n, 7);
        }
        const std::int32_t countdown = pressure_smoothing_countdown;
        s.runElementPressureSmoothing(SmoothPressureParam{0});
        const std::int32_t after = pressure_smoothing_countdown;
        pressure_smoothing_countdown = countdown;
        node_pressure_smoothing();
        EXPECT_EQ(after, pressure_smoothing_countdown);
        for (std::size_t d = 0; d < 2; ++d) {
            EXPECT_EQ(fetch(s.deviceNodeForces[d], 3 * n), std::vector<double>(3 * n, 0.0))
                << "slot " << d;
            EXPECT_EQ(fetch(s.deviceNodeIntResults[d], n), std::vector<std::int32_t>(n, 0))
                << "slot " << d;
        }
        EXPECT_EQ(history(), before);
        EXPECT_TRUE(s.pendingTasks.empty());
    }
    pressure_smoothing = 0;
    material_type_table_reset();
}

// The solver's smoothing of every family that takes part, against the host smoothing of the
// same stresses, over parts of four roles: metal receiving into variable 31, metal whose
// material does not ask (gives only), elastic asking (neither gives nor takes: not a smoothing
// type) and HSS receiving into variable 25. Linear hexahedra and pentahedra share every
// pentahedron node (a node's average takes both families' corners), also with node splitting
// (split nodes read their master's sum: two masters, one of two split nodes; a map whose nodes
// split only after the first cycle; a chain of masters, whose order the host average decides)
// and over two devices; the higher families alone.
// Every history value has the host's bits (within round-off on two devices), the receiving
// parts' points get their value and nothing else of the history changes.
TEST_F(ElementModule, SolverSmoothingOfEveryFamilyAndRoleGivesTheHostSmoothing) {
    constexpr std::int32_t kMetal = 3, kHss = 50;
    enum Split { kNone, kSplit, kLater, kChained };
    struct Case {
        const char* name;
        std::vector<std::int32_t> families;
        Split split;
        int devices;
    };
    const Case cases[] = {
        {"hexahedra and pentahedra", {kHexLinear, kPrismLinear}, kNone, 1},
        {"hexahedra and pentahedra, split nodes", {kHexLinear, kPrismLinear}, kSplit, 1},
        {"hexahedra and pentahedra, split in cycle 2", {kHexLinear, kPrismLinear}, kLater, 1},
        {"hexahedra and pentahedra, chained masters", {kHexLinear, kPrismLinear}, kChained, 1},
        {"hexahedra and pentahedra, split nodes, two devices",
         {kHexLinear, kPrismLinear},
         kSplit,
         2},
        {"hexahedra and pentahedra, two devices", {kHexLinear, kPrismLinear}, kNone, 2},
        {"quadratic hexahedra", {kHexQuadratic}, kNone, 1},
        {"cubic hexahedra", {kHexCubic}, kNone, 1},
        {"cubic pentahedra", {kPrismCubic}, kNone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gpu_api_reset();
        tervane::platform::use_host_devices(tervane::testing_support::host_setup(c.devices));
        set_device(0);
        element_counts.solid.fill(0);
        if (c.families.size() == 2) {
            hex_block(3, 2, 2);
            // The wedge of each cube on its corners 1, 4, 8, 5, 2, 6 (the pentahedron's order).
            std::vector<std::int32_t> wedges;
            for (std::int64_t e = 0; e < 12; ++e)
                for (const int k : {0, 3, 7, 4, 1, 5})
                    wedges.push_back(at(ip_hexl_node, 8 * e + k + 1));
            set_family(kPrismLinear, wedges, std::vector<std::int32_t>(12, 1));
            solid_reference_setup();
        } else {
            copies(c.families[0], 8);
        }
        set_parts({{kMetal, 1.0}, {kMetal, 1.0}, {1, 1.0}, {kHss, 1.0}});
        material_type_tables();
        for (const std::int32_t m : {1, 3, 4})
            at(ip_mat_parm, std::int64_t{m - 1} * kMatParmWords + 105) = 1.0;
        const auto stride = [](std::int32_t part) {
            return material_type_entry(material_type_table.history_count, part_mat_type(part));
        };
        ASSERT_GE(stride(1), 31);
        ASSERT_GE(stride(4), 25);
        // Neighbouring elements of different roles; the pentahedra shifted against the
        // hexahedra, so shared nodes see two roles.
        std::map<std::int32_t, std::int64_t> length;
        for (const std::int32_t t : c.families) {
            const SolidFamilyArrays& a = solid_family(t);
            const std::int32_t E = element_count(t), P = element_point_count(t);
            sized(a.lochis, E);
            std::int64_t next = 1;
            for (std::int32_t e = 1; e <= E; ++e) {
                const std::int32_t part = 1 + (e - 1 + (t == kPrismLinear ? 2 : 0)) % 4;
                at(a.pid, e) = part;
                at(a.lochis, e) = next;
                next += std::int64_t{P} * stride(part);
            }
            length[t] = next - 1;
            sized(a.history, next - 1);
        }
        // Nodes 6 and the last answer to node 1, the last but one to node 7; with the chain,
        // node 7 answers to node 3 in turn.
        const auto split_map = [&](int cycle) {
            if (c.split == kNone) return;
            sized(ip_split_n2m, node_total);
            for (std::int32_t n = 1; n <= node_total; ++n)
                at(ip_split_n2m, n) = n; // a node naming itself is not split
            if (c.split == kLater && cycle == 1) return;
            at(ip_split_n2m, 6) = 1;
            at(ip_split_n2m, node_total) = 1;
            at(ip_split_n2m, node_total - 1) = 7;
            if (c.split == kChained) at(ip_split_n2m, 7) = 3;
        };
        if (c.split != kNone) node_split_switch = 1;
        std::int32_t table[70];
        std::fill(std::begin(table), std::end(table), -1);
        for (int d = 0; d < c.devices; ++d)
            table[10 + d] = d;
        std::int32_t stop = 0;
        TervaneSolver s(node_total, static_cast<std::size_t>(c.devices), table, -1, 0, nullptr, 0,
                        0, 0, "test", dir_.string() + "/", "", &stop);
        for (const std::int32_t t : c.families) {
            ElementRuntimeRecord record = solid_runtime_record(t);
            record.gpuStressUpdate = 1;
            s.setupElementProcessing(static_cast<std::uint32_t>(t), record);
        }
        s.allocateDeviceMemory();
        sized(ip_node_psmooth, 2 * std::int64_t{node_total});
        pressure_smoothing = 1;
        pressure_smoothing_reset();
        for (int cycle = 1; cycle <= 2; ++cycle) {
            SCOPED_TRACE(::testing::Message() << "cycle " << cycle);
            split_map(cycle);
            for (const std::int32_t t : c.families) {
                const std::int32_t E = element_count(t), P = element_point_count(t);
                for (std::int32_t e = 1; e <= E; ++e)
                    for (std::int32_t q = 1; q <= P; ++q) {
                        const double p =
                            1e6 * (1.0 + 0.37 * e + 0.011 * q * q + 0.29 * cycle + 0.7 * t);
                        const double st[6] = {-p, -0.9 * p, -1.3 * p, 0.1 * p, 0.0, 0.2 * p};
                        ip_stress_set(e, t, q, st);
                    }
                s.setElementData(static_cast<std::uint32_t>(t), 6,
                                 tervane::ptr(solid_family(t).stress));
            }
            const std::int32_t countdown = pressure_smoothing_countdown;
            s.runElementPressureSmoothing(SmoothPressureParam{0});
            pressure_smoothing_countdown = countdown;
            node_pressure_smoothing();
            for (const std::int32_t t : c.families) {
                SCOPED_TRACE(::testing::Message() << "family " << t);
                std::vector<double> module;
                for (const ElementProcessingModule* m :
                     s.elementModules(static_cast<std::uint32_t>(t))) {
                    const std::uint64_t first = m->copyRuntimeRecord().firstElement;
                    const std::int64_t from = at(solid_family(t).lochis, first + 1) - 1;
                    const std::int64_t to =
                        first + m->elementCount() < static_cast<std::uint64_t>(element_count(t))
                            ? at(solid_family(t).lochis, first + m->elementCount() + 1) - 1
                            : length[t];
                    const auto part = fetch(m->history(), static_cast<std::uint64_t>(to - from));
                    module.insert(module.end(), part.begin(), part.end());
                }
                ASSERT_EQ(module.size(), static_cast<std::size_t>(length[t]));
                const double* host = tervane::ptr(solid_family(t).history);
                for (std::int64_t i = 0; i < length[t]; ++i) {
                    if (c.devices == 1)
                        ASSERT_EQ(module[static_cast<std::size_t>(i)], host[i]) << i;
                    else
                        ASSERT_NEAR(module[static_cast<std::size_t>(i)], host[i],
                                    1e-13 * std::abs(host[i]))
                            << i;
                }
                // The receiving variable of the receiving parts is set at every point, every
                // other history value is still 0.
                const std::int32_t P = element_point_count(t);
                for (std::int32_t e = 1; e <= element_count(t); ++e) {
                    const std::int32_t part = at(solid_family(t).pid, e);
                    const std::int32_t H = stride(part);
                    const std::int32_t k = part == 1 ? 31 : part == 4 ? 25 : 0;
                    for (std::int32_t q = 0; q < P; ++q)
                        for (std::int32_t v = 1; v <= H; ++v) {
                            const double x = host[at(solid_family(t).lochis, e) - 1 +
                                                  std::int64_t{q} * H + v - 1];
                            if (v == k)
                                ASSERT_GT(x, 1e6) << e << " " << q;
                            else
                                ASSERT_EQ(x, 0.0) << e << " " << q << " " << v;
                        }
                }
            }
        }
        pressure_smoothing = 0;
        node_split_switch = 0;
        material_type_table_reset();
    }
}
