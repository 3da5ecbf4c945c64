/*
 * Runs the slices of a frame on the device and brings their results back to the host. For each
 * slice, the per-sample buffers are cleared and up to four kernels are launched on one stream, in
 * the order elements, edges, angles, lines, since each works on the same shared grid records. The
 * results are then copied to host arrays and passed to the frame loop, which owns everything
 * outside a slice. The kernels are reached through a table of callables, so a build without CUDA
 * still compiles and is refused at run time.
 */
#include "gpu/vaa_frame_device.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/vaa_module.hpp"

#include <algorithm>
#include <cstdio>

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/vaa_frame_cuda.hpp"
#include "gpu/cuda/vaa_grid_cuda.hpp"
#endif

namespace tervane::gpu {

namespace {

// Blocks until all work queued on the stream is done. Host memory that an asynchronous copy fills
// may be read only after this.
void sync(platform::GpuStream s) {
    check_cuda(platform::gpu_runtime().streamSynchronize(s), __FILE__, __LINE__);
}

// A run-local device array, released with the run.
class DeviceArray {
  public:
    // A count of 0 allocates nothing and leaves a null pointer, which the destructor then skips.
    DeviceArray(std::uint64_t count, std::int32_t size)
        : p_(count > 0 ? device_alloc(count, size, __FILE__, __LINE__) : nullptr) {}
    ~DeviceArray() {
        if (p_) device_free(p_, __FILE__, __LINE__);
    }
    // The class owns a raw pointer, so a copy would free the same array twice.
    DeviceArray(const DeviceArray&) = delete;
    DeviceArray& operator=(const DeviceArray&) = delete;
    template <class T> T* as() const { return static_cast<T*>(p_); }

  private:
    void* p_;
};

// Made once per run and reused for all its slices. It keeps references to the module and the
// launches, so both must outlive it.
struct DeviceSlices final : VaaSliceRunner {
    const VaaModule& module;
    const VaaDeviceLaunches& launch;
    std::vector<std::string>* trace;
    platform::GpuStream stream;
    // These must stay declared before the device arrays: members are initialised in declaration
    // order, and the arrays take their sizes from V and C.
    std::int64_t V = 1, C = 0, W = 1, steps = 0;
    bool masking = false, spall = false;
    vaa_line::Shape shape;
    vaa::GridRecords records;
    vaa::LineArrays lines;
    DeviceArray hit, reach, nodes, nodeCount, pathCut, kept, overflow;

    // Host copies of one slice's results.
    std::vector<float> ratio, probability, point, thickness, path, angle;
    std::vector<std::int32_t> count, material, part;
    std::vector<std::int64_t> keptHost;
    std::vector<std::uint32_t> overflowHost, pathCutHost;
    std::uint32_t hitHost = 0;

    DeviceSlices(const VaaModule& m, const VaaDeviceLaunches& l, std::vector<std::string>* t,
                 const VaaFrameLoop& loop)
        : module(m), launch(l), trace(t), stream(m.stream()), V(loop.volumes()), C(loop.capacity()),
          W(loop.words()), steps(loop.steps()), masking(m.maskingOn()), spall(loop.spall()),
          hit(1, 4), reach(std::uint64_t(V * C), sizeof(vaa_line::Reach)),
          nodes(std::uint64_t(C * vaa_line::kNodesPerLineVolume * V), sizeof(vaa_line::Node)),
          nodeCount(std::uint64_t(C), 4), pathCut(std::uint64_t(C), 4), kept(std::uint64_t(V), 8),
          overflow(std::uint64_t(V), 4) {
        // The shape holds for the whole run except its direction, which slice() sets.
        shape = vaaLineShape(loop, loop.params().step, loop.params().capacity);
        // The grid records carry the address of the hit word, which slice() reads back after the
        // first kernel.
        records = m.gridRecords(hit.as<std::int32_t>());
        using B = VaaBuffer;
        lines.reach = reach.as<vaa_line::Reach>();
        lines.nodes = nodes.as<vaa_line::Node>();
        lines.nodeCount = nodeCount.as<std::int32_t>();
        lines.pathCut = pathCut.as<std::uint32_t>();
        lines.ratio = static_cast<float*>(m.buffer(B::damageRatios));
        lines.probability = static_cast<float*>(m.buffer(B::fragmentHits));
        lines.point = static_cast<float*>(m.buffer(B::impactPoints));
        lines.records.count = static_cast<std::int32_t*>(m.buffer(B::layerCounts));
        lines.records.offset = static_cast<std::int32_t*>(m.buffer(B::compactedStarts));
        // The buffer names do not tell what is kept here: layerNodes takes the materials,
        // compacted1 the parts, and compacted2 to compacted4 thickness, path and angle.
        lines.records.material = static_cast<std::int32_t*>(m.buffer(B::layerNodes));
        lines.records.part = static_cast<std::int32_t*>(m.buffer(B::compacted1));
        lines.records.thickness = static_cast<float*>(m.buffer(B::compacted2));
        lines.records.path = static_cast<float*>(m.buffer(B::compacted3));
        lines.records.angle = static_cast<float*>(m.buffer(B::compacted4));
        lines.kept = kept.as<std::int64_t>();
        lines.overflow = overflow.as<std::uint32_t>();
        lines.curveRecords = static_cast<const std::int32_t*>(m.curveRecordBuffer());
        lines.curvePoints = static_cast<const float*>(m.curveValueBuffer());
        lines.curves = static_cast<std::int32_t>(m.curveCount());
        lines.materials = static_cast<std::int32_t>(m.materialCount());
        // Host arrays are sized for a full slice of C lines and laid out like the device arrays,
        // so the same offsets serve both sides and a short slice leaves gaps.
        for (auto* v : {&ratio, &probability})
            v->resize(std::size_t(V * C));
        point.resize(std::size_t(3 * V * C));
        count.resize(std::size_t(V * C));
        for (auto* v : {&thickness, &path, &angle})
            v->resize(std::size_t(10 * V * C));
        for (auto* v : {&material, &part})
            v->resize(std::size_t(10 * V * C));
        keptHost.resize(std::size_t(V));
        overflowHost.resize(std::size_t(V));
        pathCutHost.resize(std::size_t(C));
    }

    void step(const char* name) {
        if (trace) trace->push_back(name);
    }

    // The per-sample buffers the grid kernels fill only where they find something.
    void clear(std::int64_t slice_lines) {
        using B = VaaBuffer;
        const std::uint64_t samples = std::uint64_t(C * steps);
        // Passes over a buffer the module does not have.
        const auto zero = [&](B b, std::uint64_t n) {
            if (module.buffer(b))
                device_memset_async(0, n, 4, module.buffer(b), stream, __FILE__, __LINE__);
        };
        device_memset_async(0, 1, 4, hit.as<void>(), stream, __FILE__, __LINE__);
        zero(B::lineHits, std::uint64_t(slice_lines));
        // Filled with 0xFF bytes, which read as -1 in a signed 32-bit word, where the other
        // buffers get 0.
        device_memset_async(0xFF, samples, 4, module.buffer(B::sampleElements), stream, __FILE__,
                            __LINE__);
        zero(B::sampleMembership, samples * std::uint64_t(W));
        if (masking) zero(B::sampleMasking, samples);
        zero(B::sampleEdgeFactors, samples);
        zero(B::sampleFaceCosines, samples);
    }

    void slice(VaaFrameLoop& loop, const vaa::dp_params& p, std::int64_t slice_lines,
               std::int64_t g0) override {
        // The direction changes with the frame, so it is taken from the parameter block on every
        // call.
        for (int a = 0; a < 3; ++a)
            shape.d[a] = p.direction[a];
        clear(slice_lines);
        launch.findElement(records, p, stream);
        // The hit word decides whether the slice goes on, so the first kernel must have finished
        // before it is copied.
        sync(stream);
        step("find_element");
        copy_device_to_host(1, 4, hit.as<void>(), &hitHost, __FILE__, __LINE__);
        // Leaves before the hand-over, so the run's arrays keep their cleared values for these
        // lines, and the trace shows only find_element for the slice.
        if (hitHost == 0 && !spall) return;
        // No wait is needed between these three launches: work on one stream runs in the order it
        // was queued.
        launch.findEdges(records, module.polygonMask(), module.exactDistance(), p, stream);
        step("find_edges");
        launch.findAngles(records, module.polygonMask(), module.highOrder(), p, stream);
        step("find_angles");
        launch.compute(records, lines, p, shape, stream);
        step("vaa_compute");

        const auto back = [&](std::uint64_t n, const void* src, void* dst) {
            if (n > 0 && src) copy_device_to_host_async(n, 4, src, dst, stream, __FILE__, __LINE__);
        };
        // The kept counts are 8 bytes wide, so the 4-byte helper cannot copy them.
        copy_device_to_host_async(std::uint64_t(V), 8, lines.kept, keptHost.data(), stream,
                                  __FILE__, __LINE__);
        back(std::uint64_t(V), lines.overflow, overflowHost.data());
        back(std::uint64_t(slice_lines), lines.pathCut, pathCutHost.data());
        // Waits here because the kept counts set how many layer records are copied below.
        sync(stream);
        // Volumes lie C lines apart however short the slice is, so each is copied separately. With
        // C = 100 and 30 lines, volume 1 has its ratios at 100 to 129, its points at 300 to 389
        // and its layer records from 1000.
        for (std::int64_t k = 0; k < V; ++k) {
            const std::uint64_t at = std::uint64_t(k * C), n = std::uint64_t(slice_lines);
            back(n, lines.ratio + at, ratio.data() + at);
            if (spall) back(n, lines.probability + at, probability.data() + at);
            back(3 * n, lines.point + 3 * at, point.data() + 3 * at);
            back(n, lines.records.count + at, count.data() + at);
            const std::uint64_t from = std::uint64_t(k * 10 * C);
            // Only the records kept are copied, from the start of the volume's segment. The floor
            // of 0 stops a negative count from turning into a huge unsigned length.
            const auto m = std::uint64_t(std::max<std::int64_t>(keptHost[std::size_t(k)], 0));
            back(m, lines.records.material + from, material.data() + from);
            back(m, lines.records.part + from, part.data() + from);
            back(m, lines.records.thickness + from, thickness.data() + from);
            back(m, lines.records.path + from, path.data() + from);
            back(m, lines.records.angle + from, angle.data() + from);
        }
        sync(stream);

        // These pointers lead into the members above, so they hold only until the next slice
        // overwrites them.
        VaaSliceResults r;
        r.ratio = ratio.data();
        r.probability = spall ? probability.data() : nullptr;
        r.point = point.data();
        r.count = count.data();
        r.material = material.data();
        r.part = part.data();
        r.thickness = thickness.data();
        r.path = path.data();
        r.angle = angle.data();
        r.kept = keptHost.data();
        r.overflow = overflowHost.data();
        // One cut line is enough to set the flag for the slice. Entries past slice_lines may be
        // left from an earlier, longer slice and are not read.
        for (std::int64_t t = 0; t < slice_lines; ++t)
            r.pathOverflow = r.pathOverflow || pathCutHost[std::size_t(t)] != 0;
        loop.handOver(r, slice_lines, g0);
        step("hand_over");
    }
};

} // namespace

// Without CUDA the table comes back empty, which vaaDeviceFrameRun refuses.
VaaDeviceLaunches vaaCudaLaunches() {
    VaaDeviceLaunches l;
#ifdef TERVANE_HAVE_CUDA
    l.findElement = [](const vaa::GridRecords& r, const vaa::dp_params& c, platform::GpuStream s) {
        cuda_launch::launch_find_element(r.g, r.p, r.e, r.v, c, r.vp, s);
    };
    // The edge and angle launches take the three grid sizes instead of the whole parameter block,
    // so these lambdas unpack them.
    l.findEdges = [](const vaa::GridRecords& r, std::int32_t mask, std::int32_t exact,
                     const vaa::dp_params& c, platform::GpuStream s) {
        cuda_launch::launch_find_edges(r.g, r.p, r.e, r.f, mask, exact, c.lines, c.rows, c.steps,
                                       s);
    };
    l.findAngles = [](const vaa::GridRecords& r, std::int32_t mask, std::int32_t highOrder,
                      const vaa::dp_params& c, platform::GpuStream s) {
        cuda_launch::launch_find_angles(r.g, r.e, r.f, mask, highOrder, c.lines, c.rows, c.steps,
                                        s);
    };
    l.compute = [](const vaa::GridRecords& r, const vaa::LineArrays& a, const vaa::dp_params& c,
                   const vaa_line::Shape& sh,
                   platform::GpuStream s) { cuda_launch::launch_vaa_compute(r, a, c, sh, s); };
#endif
    return l;
}

// Returns 1 with a message on standard error for either refusal here, before any device array is
// allocated; otherwise returns what the frame loop returns.
std::int32_t vaaDeviceFrameRun(const VaaModule& module, const VaaFrameInputs& in,
                               const VaaDeviceLaunches& launch, std::vector<std::string>* trace) {
    if (in.fragments != 0) {
        std::fputs(" VAA frame run: fragment cones run on the host bodies only\n", stderr);
        return 1;
    }
    if (!launch.findElement || !launch.findEdges || !launch.findAngles || !launch.compute) {
        std::fputs(" VAA frame run: no device launches were built\n", stderr);
        return 1;
    }
    // The loop comes first because the slices read their sizes from it while being built. The
    // device arrays are released when slices goes out of scope, after the last frame.
    VaaFrameLoop loop(in);
    DeviceSlices slices(module, launch, trace, loop);
    return loop.run(slices);
}

} // namespace tervane::gpu
