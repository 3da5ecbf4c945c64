// The contact surfaces on one host device, over a 140 x 140 grid of curved nine-node faces
// (39200 polygons, four points per polygon): the pre-pass and curvature update per
// polygon-cycle, the size groups between regroupings per polygon, and the contact points per
// point against a plain face shape-function evaluation, and the fine contact search per point
// with 10 candidates. The timed loops report their heap allocations (none is expected after the
// first cycle).

#include "allocation_count.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/contact_point_set.hpp"
#include "gpu/kernel_contact_search.hpp"
#include "gpu/polygon_module.hpp"
#include "model/face_shapes.hpp"
#include "platform/gpu_runtime.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace tervane;
using namespace tervane::gpu;

constexpr int kCells = 140; // faces per side

// Node lists of the faces, held at namespace scope because PolygonModule receives face_nodes_of as
// a plain function that carries no Model. Each Model clears and refills the list, so two Models
// alive at once would share the faces of the later one.
std::vector<std::vector<std::int32_t>> faces;

// Looks up face f, counted from 1, and writes its node numbers into 16 slots. The slots are zeroed
// first, so a nine-node face leaves the last seven at 0 instead of stale values.
void face_nodes_of(std::int32_t f, std::int32_t* nodes) {
    std::fill(nodes, nodes + 16, 0);
    const auto& list = faces[static_cast<std::size_t>(f - 1)];
    std::copy(list.begin(), list.end(), nodes);
}

// Owns the surface, the arrays behind the raw pointers in the parameter records, and the two
// modules under test. A vector must have its final size before its data() goes into a record,
// since later growth could move the storage.
struct Model {
    std::vector<double> x;
    std::vector<std::int32_t> faceTable, polyNodes, edges, polyPart, polyFace, partMat{1},
        matType{1}, signs, keys, active, nodeFlags, pointIndex;
    std::vector<float> faceCoords, thickness, offsets, normals, slides, pointThickness;
    std::vector<double> local, points1, points2;
    std::vector<std::uint32_t> indices, sortKeys;
    double reals[100]{};
    double distance = 0;
    std::int32_t rebuild = 0;
    std::unique_ptr<PolygonModule> polygons;
    std::unique_ptr<ContactPointSet> pointSet;

    // The order matters: the host device is set up first, then the mesh, then the polygon module
    // with its coordinates uploaded, and last the point set, which binds to that module.
    Model() {
        platform::HostDeviceSetup setup;
        setup.devices.emplace_back();
        platform::use_host_devices(setup);
        set_device(0);
        // Gives 280, so 281 x 281 = 78961 nodes. Nodes lie 0.5 apart, which makes a face 1 wide,
        // and the sine ripple in z bends the faces so that they are not flat.
        const int n = 2 * kCells; // nodes per side - 1
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                x.insert(x.end(), {0.5 * i, 0.5 * j, 0.02 * std::sin(0.3 * i) * std::cos(0.2 * j)});
        // Numbers the nodes from 1, row by row: id(2, 1) = 1 * 281 + 2 + 1 = 284.
        const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
        faces.clear();
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                // A face spans three nodes each way, so its lower left node advances by two per
                // face and neighbours share the nodes of their common side.
                const int a = 2 * i, b = 2 * j;
                // Corners come first, then the mid-side nodes in the same sense, then the centre.
                // The first face reads 1, 3, 565, 563, then 2, 284, 564, 282, then 283.
                faces.push_back({id(a, b), id(a + 2, b), id(a + 2, b + 2), id(a, b + 2),
                                 id(a + 1, b), id(a + 2, b + 1), id(a + 1, b + 2), id(a, b + 1),
                                 id(a + 1, b + 1)});
                const auto& q = faces.back();
                faceTable.insert(faceTable.end(), {q[0], q[1], q[2], q[3], 4, 4});
                const auto f = static_cast<std::int32_t>(faces.size());
                // Splits the face along the diagonal from its first to its third corner. Both
                // triangles record the same face number, and 19600 faces give the 39200 polygons.
                for (auto [p0, p1, p2] : {std::array{q[0], q[1], q[2]}, {q[0], q[2], q[3]}}) {
                    polyNodes.insert(polyNodes.end(), {p0, p1, p2});
                    edges.insert(edges.end(), {1, 0, 1});
                    polyPart.push_back(1);
                    polyFace.push_back(f);
                    faceCoords.insert(faceCoords.end(), {-1, -1, 1, -1, 1, 1});
                    thickness.push_back(0.001f);
                }
            }
        const auto P = polyPart.size();
        PolygonSetupParam r{};
        // The counts start at index 1, and index 0 keeps the zero from r{}.
        r.values[1] = static_cast<std::int32_t>(x.size() / 3);
        r.values[2] = static_cast<std::int32_t>(faces.size());
        r.values[3] = static_cast<std::int32_t>(P);
        // The arrays are told apart by position alone: as void pointers they have lost their
        // types, so the compiler cannot catch two swapped entries.
        void* a[9] = {polyNodes.data(), edges.data(),      polyPart.data(),
                      polyFace.data(),  faceTable.data(),  partMat.data(),
                      matType.data(),   faceCoords.data(), thickness.data()};
        std::copy(a, a + 9, r.arrays);
        polygons = std::make_unique<PolygonModule>(r, 0, 0, false, "gpu.info", face_nodes_of);
        polygons->allocate();
        polygons->upload(x.data());
        signs.assign(faces.size(), 1);
        keys.assign(2 * P, 0);
        offsets.assign(P, 0.0f);
        normals.assign(4 * P, 0.0f);
        slides.assign(P, 0.0f);
        active.assign(P, 1);
        nodeFlags.assign(x.size() / 3, 1);
        indices.assign(P, 0);
        sortKeys.assign(P, 0);
        // Start of each polygon's points, counted from 1: 1, 5, 9 and so on. The loop runs one
        // past the last polygon, so the closing entry 4P + 1 lets the last polygon's four points
        // be found by difference too.
        for (std::size_t p = 0; p <= P; ++p)
            pointIndex.push_back(static_cast<std::int32_t>(4 * p + 1));
        // The first coordinate cycles through -0.5, -0.2, 0.1, 0.4 and the second through 0.25,
        // 0.05, -0.15. Periods of 4 and 3 give twelve different positions before the pattern
        // repeats, all inside the face's -1 to 1 range.
        for (std::size_t p = 0; p < 4 * P; ++p)
            local.insert(local.end(), {-0.5 + 0.3 * (p % 4), 0.25 - 0.2 * (p % 3), 0.0});
        points1.assign(3 * 4 * P, 0.0);
        points2.assign(3 * 4 * P, 0.0);
        ContactPointRecord pr;
        pr.pointCount = static_cast<std::int32_t>(4 * P);
        pr.polygonCount = static_cast<std::int32_t>(P);
        pr.faceCount = static_cast<std::int32_t>(faces.size());
        pr.polygonFace = polyFace.data();
        pr.faceTable = faceTable.data();
        pr.pointIndex = pointIndex.data();
        pr.localCoordinates = local.data();
        pointThickness.assign(4 * P, 0.001f);
        pr.thickness = pointThickness.data();
        pointSet = std::make_unique<ContactPointSet>(pr, 0, 0, false, "gpu.info");
        pointSet->allocate();
        pointSet->bind(*polygons, x.data());
    }
    // The point set goes first because it is bound to the polygon module, and both go before the
    // runtime is reset. Left to the implicit member destruction, they would be released only after
    // that reset.
    ~Model() {
        pointSet.reset();
        polygons.reset();
        gpu_api_reset();
        platform::gpu_runtime_reset();
    }
    // Fills the record shared by the polygon pre-pass and the point run. It holds pointers into
    // this Model, so it must not outlive it.
    ContactPreParam pre() {
        ContactPreParam p{};
        p.contactNormal = normals.data();
        p.contactSlide = slides.data();
        p.contactRealData = reals;
        p.setupOutput = &distance;
        p.setupCount = &rebuild;
        p.preBound = 3.0;
        p.timeStep = 1e-4;
        p.setupReals1 = points1.data();
        p.setupReals2 = points2.data();
        return p;
    }
    std::size_t polygonCount() const { return polyPart.size(); }
};

void BM_PolygonCycle(benchmark::State& state) {
    Model m;
    const ContactPreParam p = m.pre();
    // One cycle runs before the allocation count is read, which keeps first-use allocations out of
    // the counter.
    m.polygons->runPre(p);
    m.polygons->update(m.keys.data(), m.signs.data(), m.offsets.data());
    const auto before = allocations.load();
    for (auto _ : state) {
        m.polygons->runPre(p);
        m.polygons->update(m.keys.data(), m.signs.data(), m.offsets.data());
    }
    // The rate is polygons over time, and kInvert turns it into time per polygon: 100 iterations
    // over 39200 polygons in 0.392 s give 1e-7 s, or 100 ns.
    state.counters["ns_per_polygon_cycle"] =
        benchmark::Counter(static_cast<double>(state.iterations() * m.polygonCount()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // A total over the whole timed loop, not per cycle, so one allocation in each cycle would show
    // as the iteration count.
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(BM_PolygonCycle)->Unit(benchmark::kMillisecond);

void BM_BuildGroupsWithoutRegrouping(benchmark::State& state) {
    Model m;
    const ContactPreParam p = m.pre();
    m.polygons->runPre(p);
    m.polygons->update(m.keys.data(), m.signs.data(), m.offsets.data());
    double t = 1.0;
    // The first call, with cycle 0, stays outside the timing.
    m.polygons->buildGroups(m.active.data(), m.nodeFlags.data(), m.x.data(), m.indices.data(),
                            m.sortKeys.data(), t, 0, 0, 0);
    const auto before = allocations.load();
    std::int32_t cycle = 1;
    for (auto _ : state) {
        t += 1.0; // a new time key: the boxes are prepared every call
        // Steps over multiples of ten, so the timed calls pass 1 to 9, then 11 to 19, and never a
        // cycle divisible by ten.
        if (cycle % 10 == 0) ++cycle;
        m.polygons->buildGroups(m.active.data(), m.nodeFlags.data(), m.x.data(), m.indices.data(),
                                m.sortKeys.data(), t, cycle++, 0, 0);
    }
    state.counters["ns_per_polygon"] =
        benchmark::Counter(static_cast<double>(state.iterations() * m.polygonCount()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(BM_BuildGroupsWithoutRegrouping)->Unit(benchmark::kMillisecond);

// Needs no polygon pre-pass beforehand: the point set was bound to the polygons and coordinates in
// the constructor.
void BM_ContactPoints(benchmark::State& state) {
    Model m;
    const ContactPreParam p = m.pre();
    m.pointSet->run(p, nullptr);
    const auto before = allocations.load();
    for (auto _ : state)
        m.pointSet->run(p, nullptr);
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 4 * m.polygonCount()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(BM_ContactPoints)->Unit(benchmark::kMillisecond);

// The reference: one face_shape_values call of the nine-node face per point, same points.
void BM_FaceShapeValues(benchmark::State& state) {
    // Only the local coordinates are used here, taken from the same Model so that the reference
    // evaluates the same 156800 points.
    Model m;
    const std::size_t n = m.local.size() / 3;
    double values[16];
    for (auto _ : state)
        for (std::size_t k = 0; k < n; ++k) {
            face_shape_values(&m.local[3 * k], 4, values);
            // Keeps the compiler from dropping an evaluation whose result nobody reads.
            benchmark::DoNotOptimize(values);
        }
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations() * n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FaceShapeValues)->Unit(benchmark::kMillisecond);

// The fine search on one thread: every point against 10 candidates, the polygons that follow
// its own in the polygon order (its face's other triangle and the next faces of its row), as a
// broad phase over this surface would list them. Most fail the triangle test; the face's own
// triangles go through the projection on the curved face.
void BM_FineSearch(benchmark::State& state) {
    Model m;
    const ContactPreParam p = m.pre();
    m.polygons->runPre(p);
    m.polygons->update(m.keys.data(), m.signs.data(), m.offsets.data());
    m.pointSet->run(p, nullptr);
    m.pointSet->run(p, nullptr);
    constexpr std::uint32_t kCandidates = 10;
    const std::size_t P = m.polygonCount(), n = 4 * P;
    std::vector<std::uint32_t> candidates(kCandidates * n), broad(n, kCandidates), count(n, 0);
    // Candidates are stored by rank, then by point, with polygons counted from 0. Point 9 lies on
    // polygon 2 and gets polygons 2 to 11, the sixth of them at 5 * 156800 + 9 = 784009. The
    // remainder wraps the last polygons round to 0.
    for (std::size_t q = 0; q < n; ++q)
        for (std::uint32_t k = 0; k < kCandidates; ++k)
            candidates[k * n + q] = static_cast<std::uint32_t>((q / 4 + k) % P);
    std::vector<std::int32_t> pairs(4 * n, 0);
    std::vector<Float4> data(4 * n);
    const PolygonModule::DeviceArrays& pa = m.polygons->arrays();
    const ContactPointSet::DeviceArrays& pt = m.pointSet->arrays();
    std::vector<contact::TriangleFrame> frames(P);
    // Filled by position, so the entries must follow the field order of FineArrays. Plain host
    // vectors stand beside the modules' device arrays, which relies on the device being a host
    // one.
    const contact::FineArrays a{candidates.data(),
                                pairs.data(),
                                data.data(),
                                broad.data(),
                                count.data(),
                                pt.pointPolygon,
                                pa.faceNodes,
                                pa.polygonFaceStart,
                                pa.polygons,
                                pa.surfaceKeys,
                                pa.polygonFaceType,
                                pa.altitude,
                                pa.penetrationOffset,
                                pt.thickness,
                                pa.thickness,
                                pa.faceCoordinates,
                                pa.normalArea,
                                pa.current,
                                pa.previous,
                                pt.current,
                                pt.previous,
                                frames.data(),
                                0.01f,
                                n,
                                1.0e-3f};
    // A search forms the polygon frames once, then tests every point: both are timed.
    const auto search = [&] {
        // The frames must be formed before the search, which reads them through a.
        contact::launch_contact_polygon_frames(frames.data(), pa.polygons, pa.normalArea,
                                               pa.current, P, nullptr);
        contact::launch_contact_fine_search(a, kCandidates, nullptr);
    };
    // An untimed search fills count for the paired share below and takes any first-use
    // allocations.
    search();
    std::size_t paired = 0;
    // Adds 0 or 1 per point, so a point with several hits counts once.
    for (std::size_t q = 0; q < n; ++q)
        paired += count[q] > 0;
    const auto before = allocations.load();
    for (auto _ : state)
        search();
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations() * n),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // A share from 0 to 1: 78400 paired points of 156800 would give 0.5. A value near 0 would mean
    // the timing hardly covers successful pairings.
    state.counters["points_paired"] = static_cast<double>(paired) / static_cast<double>(n);
    state.counters["allocations"] = static_cast<double>(allocations.load() - before);
}
BENCHMARK(BM_FineSearch)->Unit(benchmark::kMillisecond);

} // namespace
