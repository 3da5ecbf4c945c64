/*
 * Runs the gas advance and its coupling with SPH particles over module-held copies of the domain's
 * cell arrays, on CUDA or on host threads. The constructor decodes the parameter block, allocate
 * makes the arrays and uploadInitial fills them and decides whether the run is coupled. In a cycle
 * the caller attaches the particle arrays, sends the cell state up, calls step, fetches the state
 * back and, after the particle step, calls sphCoupling. Those stages share the device arrays, the
 * borrowed particle view and two switches, one for the coupling and one for the blocked-cell
 * buffers. Transfers skip a null array on either side, which is how optional arrays drop out.
 */
#include "gpu/cfd_module.hpp"

#include "core/gpu_api.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/host_launch.hpp"
#include "particles/particle_dynamics.hpp"

#ifdef TERVANE_HAVE_CUDA
#include "gpu/cuda/cfd_cuda.hpp"
#endif

#include <algorithm>
#include <cmath>

namespace tervane::gpu {

namespace {

// Indexed by Timer, so both must keep the same order. The three SPH entries come last because
// totalTime and printTimes stop after the first four when the run is not coupled.
constexpr const char* kLabels[kCfdTimers] = {
    "flux and velocity", "density and energy", "advection",          "diffusion",
    "sph mark cells",    "sph force coupling", "sph force smoothing"};
enum Timer { kFlux, kDensity, kAdvection, kDiffusion, kMark, kCoupling, kSmoothing };
enum Kind { kCompute, kSend, kReceive };

// Takes a count of elements, not bytes. The line comes from the caller so that device_alloc is
// given the place of the request rather than of this helper.
template <class T> T* device_array(std::uint64_t n, int line) {
    return static_cast<T*>(device_alloc(n, sizeof(T), __FILE__, line));
}
// Takes the pointer by reference and nulls it, so freeing twice or freeing an array that was not
// made does nothing.
template <class T> void free_array(T*& p) {
    if (p) device_free(p, __FILE__, __LINE__);
    p = nullptr;
}

// Does nothing when either side is null, so callers pass optional host arrays without testing
// them; the device copy then keeps its earlier content.
template <class T> void up(const T* host, T* dev, std::uint64_t n, int line) {
    if (host != nullptr && dev != nullptr)
        copy_host_to_device(n, sizeof(T), host, dev, __FILE__, line);
}
template <class T> void down(const T* dev, T* host, std::uint64_t n, int line) {
    if (host != nullptr && dev != nullptr)
        copy_device_to_host(n, sizeof(T), dev, host, __FILE__, line);
}

// Whether the kernels launch on a CUDA device; on a host device the bodies run on the host
// threads over the module's arrays.
bool on_cuda() {
#ifdef TERVANE_HAVE_CUDA
    return cuda_launches();
#else
    return false;
#endif
}

} // namespace

// Maps the positional pointer list to named fields; the order must match the one the caller fills,
// such as setup_param in the host run. The pointers are kept, not the data, so the host arrays
// must outlive the uploads that read them through the record.
CfdSetupRecord cfd_setup_record(const CfdSetupParam& p) {
    CfdSetupRecord r;
    void* const* a = p.arrays;
    r.rdata = static_cast<float*>(a[0]);
    r.idata = static_cast<std::int32_t*>(a[1]);
    r.block = static_cast<std::int32_t*>(a[2]);
    r.density = static_cast<float*>(a[3]);
    r.pressure = static_cast<float*>(a[4]);
    r.energy = static_cast<float*>(a[5]);
    r.prop = static_cast<float*>(a[6]);
    r.omega = static_cast<float*>(a[7]);
    r.det_energy = static_cast<float*>(a[8]);
    r.light_time = static_cast<float*>(a[9]);
    r.eta = static_cast<float*>(a[10]);
    r.velocity = static_cast<float*>(a[11]);
    r.dbuf = static_cast<float*>(a[12]);
    r.ebuf = static_cast<float*>(a[13]);
    r.imperm = static_cast<float*>(a[14]);
    r.interaction_type = static_cast<std::int32_t*>(a[15]);
    r.leak = static_cast<std::int32_t*>(a[16]);
    r.particle_coord = static_cast<float*>(a[17]);
    r.reserved = p.p19;
    r.sph_coupling = p.p20;
    return r;
}

// Decodes the records and makes the timers but no device arrays; those wait for allocate. The two
// unnamed integers are ignored.
CfdModule::CfdModule(const CfdSetupParam& record, std::int32_t, std::int32_t, bool writeReports,
                     std::string reportPath)
    : setup_(cfd_setup_record(record)), writeReports_(writeReports),
      reportPath_(std::move(reportPath)) {
    // Made before the early return below, so totalTime and printTimes have timers to read even
    // when the module holds no grid.
    for (auto& t : timers_)
        t = std::make_unique<GpuTimer>(reportPath_);
    // An empty grid is never made by the solver core: without parameter blocks the module holds
    // nothing and allocates nothing.
    if (setup_.rdata == nullptr || setup_.idata == nullptr) return;
    grid_ = cfd_grid_record(setup_.rdata, setup_.idata);
    gas_ = cfd_gas_record(setup_.rdata);
    n_ = grid_.cell_count;
    // Gates the transfers of dbuf and ebuf, the face keys and the whole of sphCoupling. The arrays
    // dbuf and ebuf themselves are allocated either way.
    buffers_ = setup_.idata[6] > 0 && setup_.idata[7] == 1;
    const cfd::CouplingGrid cg = cfd::coupling_grid(grid_, setup_.rdata[69]);
    coupling_ = cg.grid;
    if (cg.written)
        for (int a = 0; a < 3; ++a) {
            // Writes back into the caller's host blocks: the coupling grid's dimensions go to
            // integer entries 70 to 72 and its cell sizes to real entries 70 to 72.
            setup_.idata[70 + a] = static_cast<std::int32_t>(cg.grid.dims[a]);
            setup_.rdata[70 + a] = cg.grid.cell_size[a];
        }
}

CfdModule::~CfdModule() {
    release();
}

// Must do nothing but assign allocations to d_, because estimateMemory also runs it, in estimate
// mode, and then throws the addresses away. An array added here needs its release in
// freeDeviceArrays.
void CfdModule::allocateDeviceArrays() {
    const std::uint64_t n = n_;
    d_.pairs = device_array<float>(4 * n, __LINE__);
    // The factors are rounded to half precision as they are made; the host device keeps them in
    // floats, which hold every half exactly.
    d_.faces = device_array<std::uint16_t>(18 * n, __LINE__);
    d_.block = device_array<std::int32_t>(n, __LINE__);
    d_.pres = device_array<float>(n, __LINE__);
    d_.velo = device_array<float>(4 * n, __LINE__);
    d_.prop = device_array<float>(cfd::kProps * n, __LINE__);
    d_.prop2 = device_array<float>(cfd::kProps * n, __LINE__);
    d_.donor = device_array<float>(cfd::kDonor * n, __LINE__);
    for (float** a : {&d_.ohm, &d_.eoff, &d_.tdet, &d_.eta, &d_.imperm, &d_.W1, &d_.W2, &d_.M1,
                      &d_.M2, &d_.M3, &d_.R2, &d_.R3, &d_.R4, &d_.R5, &d_.R6})
        *a = device_array<float>(n, __LINE__);
    d_.momentum = device_array<float>(4 * n, __LINE__);
    d_.R0 = device_array<float>(n + 2, __LINE__);
    d_.R1 = device_array<float>(n + 2, __LINE__);
    d_.factor = device_array<float>(1, __LINE__);
    // The host advance moves the blocked cells' gas through six share planes; they are the
    // face buffers, held whatever the buffer switch says.
    d_.F1 = device_array<float>(6 * n, __LINE__);
    d_.F2 = device_array<float>(6 * n, __LINE__);
    d_.dbuf = device_array<float>(n, __LINE__);
    d_.ebuf = device_array<float>(n, __LINE__);
    // Left null without the buffers; free_array accepts that, so the release needs no matching
    // test.
    if (buffers_) d_.faceKeys = device_array<std::uint32_t>(6 * n, __LINE__);
    // These sums are filled by the CUDA kernels. On a host device the advance writes its layer
    // sums straight into layers_.
    if (on_cuda()) {
        d_.sums = device_array<cfd_items::CellSums>(n, __LINE__);
        d_.layers = device_array<cfd::LayerSums>(grid_.dims[2], __LINE__);
    }
}

// Conditional arrays need no test here since free_array skips nulls. All pointers end up null, so
// a later allocateDeviceArrays starts from an empty set.
void CfdModule::freeDeviceArrays() {
    free_array(d_.pairs);
    free_array(d_.faces);
    free_array(d_.block);
    free_array(d_.pres);
    free_array(d_.velo);
    free_array(d_.prop);
    free_array(d_.prop2);
    free_array(d_.donor);
    for (float** a :
         {&d_.ohm, &d_.eoff, &d_.tdet,   &d_.eta, &d_.imperm, &d_.W1,   &d_.W2,  &d_.M1,
          &d_.M2,  &d_.M3,   &d_.R2,     &d_.R3,  &d_.R4,     &d_.R5,   &d_.R6,  &d_.momentum,
          &d_.R0,  &d_.R1,   &d_.factor, &d_.F1,  &d_.F2,     &d_.dbuf, &d_.ebuf})
        free_array(*a);
    free_array(d_.faceKeys);
    free_array(d_.sums);
    free_array(d_.layers);
}

// Measures by running the real allocation code in estimate mode, so the figure follows any change
// to the array sizes. It can be called while the module is allocated. The per-particle arrays,
// made in uploadInitial, are not part of it.
std::int64_t CfdModule::estimateMemory() {
    if (n_ == 0) return 0;
    // Estimate mode hands out null addresses: the real arrays are kept aside meanwhile.
    const Arrays kept = d_;
    // The previous mode is restored rather than simply switched off, so a caller already
    // estimating stays in that mode.
    const bool was = memory_estimate_mode();
    set_memory_estimate_mode(true);
    allocateDeviceArrays();
    set_memory_estimate_mode(was);
    d_ = kept;
    // The query passes the same __FILE__ that device_array hands to each allocation, so both must
    // stay in this source file.
    return estimated_memory_mb(__FILE__);
}

// A second call returns at once. After release the flag is down again and the arrays can be made
// anew from the records kept since construction.
void CfdModule::allocate() {
    if (allocated_ || n_ == 0) return;
    for (platform::GpuStream& s : streams_)
        check_cuda(platform::gpu_runtime().streamCreate(s), __FILE__, __LINE__);
    streamsCreated_ = true;
    // Eight floats, one for each entry step writes into results_.
    results_ = static_cast<float*>(pinned_alloc(8, sizeof(float), __FILE__, __LINE__));
    // One record per plane of the third grid dimension, matching the length copied down from
    // d_.layers in advance.
    layers_ = static_cast<cfd::LayerSums*>(
        host_alloc_zeroed(grid_.dims[2], sizeof(cfd::LayerSums), __FILE__, __LINE__));
    allocateDeviceArrays();
    // The work arrays carry nothing into the first step.
    const auto zero = [](void* p, std::uint64_t count, std::int64_t size) {
        if (p) device_memset(0, count, size, p, __FILE__, __LINE__);
    };
    const std::uint64_t n = n_;
    zero(d_.pairs, 4 * n, 4);
    // The element size is 2 here because the face factors are 16-bit, unlike the 4-byte floats
    // around them.
    zero(d_.faces, 18 * n, 2);
    zero(d_.prop2, cfd::kProps * n, 4);
    zero(d_.donor, cfd::kDonor * n, 4);
    for (float* a : {d_.pres, d_.W1, d_.W2, d_.M1, d_.M2, d_.M3, d_.R2, d_.R3, d_.R4, d_.R5, d_.R6,
                     d_.dbuf, d_.ebuf})
        zero(a, n, 4);
    zero(d_.momentum, 4 * n, 4);
    zero(d_.R0, n + 2, 4);
    zero(d_.R1, n + 2, 4);
    zero(d_.F1, 6 * n, 4);
    zero(d_.F2, 6 * n, 4);
    // Raised last, since the upload, step and transfer methods take it as proof that the arrays
    // exist.
    allocated_ = true;
}

// Uploads the cells, then turns the coupling on if the module is allocated, the set-up asks for it
// and there is at least one SPH particle. The flag is lowered first, so each early return leaves
// an uncoupled module.
void CfdModule::uploadInitial(const SphArrayView& particles) {
    uploadCells();
    coupled_ = false;
    if (!allocated_ || setup_.sph_coupling == 0 || particles.sph_count == 0) return;
    // The view may carry just a start and a count with null arrays; particleView then falls back
    // to the host's particle state.
    view_ = particles;
    const std::uint64_t c = particles.sph_count, a = particles.sph_start;
    // The particle module's own upload put the state flags and positions in place; the
    // interaction types are the coupling's, kept with the module.
    sphType_ = device_array<std::int32_t>(c, __LINE__);
    sphPower_ = device_array<float>(c, __LINE__);
    sphWeight_ = device_array<float>(c, __LINE__);
    sphCorrection_ = device_array<float>(4 * c, __LINE__);
    // A null address, as estimate mode hands out, ends the set-up with the coupling still off.
    if (sphType_ == nullptr) return;
    // The host array covers all particles while the module's covers the SPH range alone. With a
    // start of 500, entry 0 here is the host's entry 500.
    if (setup_.interaction_type != nullptr)
        up(setup_.interaction_type + a, sphType_, c, __LINE__);
    else
        device_memset(0, c, sizeof(std::int32_t), sphType_, __FILE__, __LINE__);
    for (float* w : {sphPower_, sphWeight_})
        device_memset(0, c, sizeof(float), w, __FILE__, __LINE__);
    device_memset(0, 4 * c, sizeof(float), sphCorrection_, __FILE__, __LINE__);
    if (on_cuda()) {
        const std::uint32_t Q = coupling_.dims[0] * coupling_.dims[1] * coupling_.dims[2];
        // The same tables serve the fine grid in the coupling pass and the coarse grid in the
        // smoothing pass, so they take the larger count. With 1000 fine and 125 coarse cells the
        // size is 1002.
        tableSize_ = std::max<std::uint64_t>(n_, Q) + 2;
        // Second halves of the double buffers the pair sort works between; the first halves are
        // the particle module's hash arrays.
        keyAlt_ = device_array<std::uint32_t>(c, __LINE__);
        valueAlt_ = device_array<std::uint32_t>(c, __LINE__);
        cellStart_ = device_array<std::uint32_t>(tableSize_, __LINE__);
        cellEnd_ = device_array<std::uint32_t>(tableSize_, __LINE__);
    }
    coupled_ = true;
}

// The new view is accepted only for the same particle range, because the per-particle arrays were
// sized from that count in uploadInitial. Any other range is ignored and the earlier view stays.
// The arrays remain the particle module's; just their addresses are kept.
void CfdModule::attachParticleArrays(const SphArrayView& particles) {
    if (!coupled_ || particles.sph_count != view_.sph_count ||
        particles.sph_start != view_.sph_start)
        return;
    view_ = particles;
}

// Copies the host's cell state through the pointers kept at set-up. Pressure is not among it:
// allocate zeroes that array and setCouplingData brings the host's values.
void CfdModule::uploadCells() {
    if (!allocated_) return;
    const std::uint64_t n = n_;
    const CfdSetupRecord& h = setup_;
    up(h.block, d_.block, n, __LINE__);
    up(h.omega, d_.ohm, n, __LINE__);
    up(h.det_energy, d_.eoff, n, __LINE__);
    up(h.light_time, d_.tdet, n, __LINE__);
    up(h.eta, d_.eta, n, __LINE__);
    up(h.energy, currentEnergy(), n, __LINE__);
    up(h.density, currentDensity(), n, __LINE__);
    up(h.imperm, d_.imperm, n, __LINE__);
    up(h.velocity, d_.velo, 4 * n, __LINE__);
    up(h.prop, d_.prop, cfd::kProps * n, __LINE__);
    if (buffers_) {
        up(h.dbuf, d_.dbuf, n, __LINE__);
        up(h.ebuf, d_.ebuf, n, __LINE__);
    }
}

// Gathers the array addresses into the form the cell kernels take, asking for the current density
// and energy at the time of the call. The lettered work arrays get their meaning here, so two
// fields in use together must not be given the same one.
cfd::Cells CfdModule::cells() const {
    cfd::Cells s;
    const std::uint64_t n = n_;
    s.block = d_.block;
    s.density = currentDensity();
    s.energy = currentEnergy();
    s.pressure = d_.pres;
    s.velocity = d_.velo;
    s.omega = d_.ohm;
    s.det_energy = d_.eoff;
    s.light_time = d_.tdet;
    s.eta = d_.eta;
    s.prop = d_.prop;
    s.imperm = d_.imperm;
    s.dbuf = d_.dbuf;
    s.ebuf = d_.ebuf;
    s.face_factor = d_.faces;
    s.boundary_term = d_.W1;
    s.density_share = d_.F1;
    s.energy_share = d_.F2;
    s.next_energy = d_.pairs;
    // The next energy fills the first n floats of pairs and the next density the following n. With
    // 1000 cells they start at elements 0 and 1000.
    s.next_density = d_.pairs + n;
    s.div_v = d_.R2;
    s.int_energy_total = d_.R5;
    s.kin_energy_total = d_.R6;
    s.mass_omega = d_.M2;
    s.mass_det_energy = d_.M3;
    s.momentum = d_.momentum;
    s.prop_mass = d_.prop2;
    s.donor = d_.donor;
    return s;
}

// Describes the particles from one of two sources: the particle module's arrays once it holds
// them, otherwise the host's start state. The host form carries only status and positions, enough
// for marking cells but not for the force passes, which is why sphCoupling insists on held
// particles.
cfd::SphCouplingView CfdModule::particleView() const {
    cfd::SphCouplingView v;
    v.interaction_type = sphType_;
    if (particlesHeld()) {
        v.n = static_cast<std::uint32_t>(view_.sph_count);
        v.status = reinterpret_cast<const std::int32_t*>(view_.state_flags);
        v.pos = reinterpret_cast<const float*>(view_.positions);
        v.vel = reinterpret_cast<const float*>(view_.velocities);
        // The mass is the fourth word of each velocity record, so particle i has its mass at vel[4
        // * i + 3].
        v.mass = v.vel + 3;
        v.mass_stride = 4;
        v.normal = view_.surface;
        v.coupling_force = reinterpret_cast<float*>(view_.host_forces);
        v.coupling_pressure = view_.coupling;
        v.coupling_power = sphPower_;
        // Dereferenced at each call, so the view takes the address the particle module holds at
        // that moment. The coupling passes then use these hash arrays as their own sort keys and
        // values.
        v.cell_key = *view_.hash_keys;
        v.particle_value = *view_.hash_values;
        v.weight_sum = sphWeight_;
        v.force_correction = sphCorrection_;
    } else if (setup_.leak != nullptr && setup_.particle_coord != nullptr) {
        // The host arrays hold all particles, so the pointers are moved to the first SPH particle
        // and the view can be indexed from 0.
        const std::uint64_t a = view_.sph_start;
        v.n = static_cast<std::uint32_t>(view_.sph_count);
        v.status = setup_.leak + a;
        v.pos = setup_.particle_coord + kParticleCoordStride * a;
        v.pos_stride = kParticleCoordStride;
    }
    return v;
}

// Starts from a fresh copy of the structure's blocking, so marks left where particles stood in the
// previous step disappear.
void CfdModule::markCells(const std::int32_t* hostBlock) {
    GpuTimer& t = *timers_[kMark];
    t.start(kCompute);
    // The structure's blocking comes up once, and the particles' marks go onto it.
    up(hostBlock, d_.block, n_, __LINE__);
    const cfd::SphCouplingView v = particleView();
    if (v.n > 0 && v.status != nullptr) {
#ifdef TERVANE_HAVE_CUDA
        // A device reads the particle module's own arrays only: until it holds the particles
        // there is nothing to mark on it.
        if (on_cuda()) {
            if (particlesHeld()) {
                cuda_launch::cfd_sph_mark(grid_, v, grid_.thick_structure == 1 ? 1 : 0, d_.block,
                                          streams_[0]);
                // Waits for the marks to finish, so that the timer covers the kernel and not just
                // its launch.
                check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__,
                           __LINE__);
            }
        } else
#endif
            cfd::sph_mark_cells(grid_, v, d_.block);
    }
    t.stop(kCompute);
}

// In mode 0 the host's cell state goes up first, and density and energy are left for
// getCouplingData to fetch. In mode 1 the module's own density, energy and offsets carry on from
// the previous step, and density and energy are copied back here. The angular and time arrays are
// exchanged in both modes.
void CfdModule::step(const CfdRunParam& p) {
    if (!allocated_) return;
    const std::uint64_t n = n_;
    void* const* a = p.arrays;
    auto* block = static_cast<std::int32_t*>(a[0]);
    auto* ohm = static_cast<float*>(a[1]);
    auto* eoff = static_cast<float*>(a[2]);
    auto* tdet = static_cast<float*>(a[3]);
    auto* density = static_cast<float*>(a[4]);
    auto* energy = static_cast<float*>(a[5]);
    auto* dbuf = static_cast<float*>(a[6]);
    auto* ebuf = static_cast<float*>(a[7]);
    auto* imperm = static_cast<float*>(a[8]);
    double* E[4] = {static_cast<double*>(a[9]), static_cast<double*>(a[10]),
                    static_cast<double*>(a[11]), static_cast<double*>(a[12])};
    auto* dt = static_cast<double*>(a[13]);
    auto* O1 = static_cast<float*>(a[14]);
    auto* O2 = static_cast<float*>(a[15]);
    const std::int32_t mode = p.p20;

    // Uploads the block array itself, which is why the transfer below leaves it out for a coupled
    // run: a second upload would erase the particles' marks.
    if (mode == 0 && coupled_) markCells(block);

    GpuTimer& flux = *timers_[kFlux];
    flux.start(kSend);
    if (mode == 0) {
        up(eoff, d_.eoff, n, __LINE__);
        up(density, currentDensity(), n, __LINE__);
        up(energy, currentEnergy(), n, __LINE__);
        up(imperm, d_.imperm, n, __LINE__);
        if (buffers_) up(dbuf, d_.dbuf, n, __LINE__);
        if (!coupled_) up(block, d_.block, n, __LINE__);
    }
    up(ohm, d_.ohm, n, __LINE__);
    up(tdet, d_.tdet, n, __LINE__);
    // The coupling hands its cells' work back to the host (sphCoupling), so the host's buffers
    // are current, coupled or not, and host work added since is kept.
    if (buffers_) up(ebuf, d_.ebuf, n, __LINE__);
    flux.stop(kSend);

    // The four phases run as one host advance over the module's arrays: the same bodies, in the
    // same order, as the host path.
    flux.start(kCompute);
    CfdAdvanceInput in;
    in.dt = p.p15;
    in.time = p.p18;
    in.ambient_pressure = p.p19;
    in.share_factor = p.p21;
    in.buffers = buffers_;
    in.coupled = coupled_;
    const CfdAdvanceResult r = advance(in);
    flux.stop(kCompute);

    GpuTimer& diffusion = *timers_[kDiffusion];
    diffusion.start(kReceive);
    results_[0] = static_cast<float>(r.released);
    results_[1] = static_cast<float>(r.boundary);
    results_[2] = static_cast<float>(r.internal);
    results_[3] = static_cast<float>(r.kinetic);
    results_[4] = r.max_sound;
    results_[5] = r.max_speed;
    results_[6] = static_cast<float>(r.dt);
    results_[7] = 1.0f;
    // The first two energies are running totals, the other two are replaced. Starting from 0 with
    // 5 released, the caller reads -5 and has to negate it; a boundary total of 2 with 3 more
    // becomes 5.
    if (E[0]) *E[0] -= r.released;
    if (E[1]) *E[1] += r.boundary;
    if (E[2]) *E[2] = r.internal;
    if (E[3]) *E[3] = r.kinetic;
    if (dt) *dt = r.dt;
    if (O1) *O1 = r.max_sound;
    if (O2) *O2 = r.max_speed;
    down(d_.ohm, ohm, n, __LINE__);
    down(d_.eoff, eoff, n, __LINE__);
    down(d_.tdet, tdet, n, __LINE__);
    if (buffers_) {
        down(d_.ebuf, ebuf, n, __LINE__);
        down(d_.dbuf, dbuf, n, __LINE__);
    }
    if (mode == 1) {
        down(currentDensity(), density, n, __LINE__);
        down(currentEnergy(), energy, n, __LINE__);
    }
    diffusion.stop(kReceive);
}

// Returns the step's totals. On CUDA the kernels leave one sum per layer, which is copied down and
// folded on the host; on a host device the whole advance runs here over the same cell view.
CfdAdvanceResult CfdModule::advance(const CfdAdvanceInput& in) {
#ifdef TERVANE_HAVE_CUDA
    if (on_cuda()) {
        cfd_items::AdvanceArgs a;
        a.g = grid_;
        a.gas = gas_;
        a.s = cells();
        a.in = cfd::StepInput{in.dt, in.time, in.ambient_pressure, in.share_factor};
        // Reads a.in, so the step input must be filled before it.
        a.D = cfd::diffusion_coefficient(grid_, gas_, a.in, in.coupled);
        a.sums = d_.sums;
        a.layers = d_.layers;
        cuda_launch::cfd_advance(a, in.buffers, streams_[0]);
        // The layer sums copied next are complete only once the stream has drained.
        check_cuda(platform::gpu_runtime().streamSynchronize(streams_[0]), __FILE__, __LINE__);
        down(d_.layers, layers_, grid_.dims[2], __LINE__);
        return cfd_advance_totals(grid_, layers_);
    }
#endif
    return cfd_advance_cells(grid_, gas_, cells(), layers_, in);
}

// Runs either pass with the same steps: a kernel writes a cell key per particle, the pairs are
// sorted by key, each cell's range is tabled, and a last kernel works through the ranges. The
// coupling pass sums particle power into ebuf on the fine grid; the smoothing pass treats the
// forces on the coarse one.
void CfdModule::couplingCuda(const cfd::CouplingPass& pass, const cfd::SphCouplingView& v,
                             bool smoothing) {
#ifdef TERVANE_HAVE_CUDA
    const platform::GpuStream s = streams_[0];
    const cfd::GridParams& g = smoothing ? *pass.coarse : *pass.grid;
    const std::uint32_t cells = g.dims[0] * g.dims[1] * g.dims[2];
    if (smoothing)
        cuda_launch::cfd_sph_smoothing_hash(g, v, s);
    else
        cuda_launch::cfd_sph_coupling(g, v, pass.pressure, pass.block,
                                      g.cell_size[0] * g.cell_size[1] * g.cell_size[2],
                                      pass.energy_factor, s);
    // The values are the particles' own indices, so the stable sort keeps a key's particles in
    // index order, as the host key sort does.
    DeviceDoubleBuffer<unsigned> keys(v.cell_key, keyAlt_), values(v.particle_value, valueAlt_);
    // The sorted data may end in either half of the buffers, so the kernels below ask for
    // current() instead of using the view's own pointers.
    radix_sort_pairs(keys, values, cub_, static_cast<std::int32_t>(v.n), s);
    // Both passes share the tables, so without clearing, cells holding no particle could show
    // ranges left by the other pass.
    device_memset(0, tableSize_, sizeof(std::uint32_t), cellStart_, __FILE__, __LINE__);
    device_memset(0, tableSize_, sizeof(std::uint32_t), cellEnd_, __FILE__, __LINE__);
    cuda_launch::cfd_cell_tables(keys.current(), v.n, cellStart_, cellEnd_, s);
    if (smoothing)
        cuda_launch::cfd_sph_smooth(g, v, values.current(), cellStart_, cellEnd_, pass.dt, s);
    else
        cuda_launch::cfd_sum_key_value(cells, cellStart_, cellEnd_, values.current(),
                                       v.coupling_power, pass.ebuf, s);
    // The caller copies results to the host as soon as this returns, so the stream must be
    // finished.
    check_cuda(platform::gpu_runtime().streamSynchronize(s), __FILE__, __LINE__);
#else
    (void)pass;
    (void)v;
    (void)smoothing;
#endif
}

// Runs two passes in a fixed order: the first computes the particles' coupling forces and
// pressures and the cells' work, the second smooths those forces. The forces go to the host after
// the second pass, so it receives the smoothed values.
void CfdModule::sphCoupling(const CfdSphCouplingParam& p) {
    // Nothing without the coupling, the particle module's arrays or the blocked-cell buffers.
    if (!allocated_ || !coupled_ || !particlesHeld() || !buffers_) return;
    const std::uint64_t n = n_, c = view_.sph_count, a = view_.sph_start;
    auto* ebuf = static_cast<float*>(p.arrays[0]);
    auto* surfpres = static_cast<float*>(p.arrays[1]);
    auto* force = static_cast<float*>(p.arrays[2]);
    // The whole buffer is copied back after the pass, so what the host added since the step has to
    // be on the device first or it would be overwritten.
    up(ebuf, d_.ebuf, n, __LINE__);
    // On a host device the particle step has ended when this is called (the order of the
    // cycle), so its last use of the hash keys is behind us.
    const cfd::SphCouplingView v = particleView();
    cfd::CouplingPass pass;
    pass.grid = &grid_;
    pass.coarse = &coupling_;
    pass.pressure = d_.pres;
    pass.block = d_.block;
    pass.ebuf = d_.ebuf;
    // The energy factor is the CFD time increment the real block keeps in entry 23; the record
    // carries it, since the block may have moved since the set-up.
    pass.energy_factor = p.p5;
    pass.dt = p.p4;

    GpuTimer& coupling = *timers_[kCoupling];
    coupling.start(kCompute);
    if (on_cuda())
        couplingCuda(pass, v, false);
    else
        cfd::sph_force_coupling(pass, v, sort_);
    coupling.stop(kCompute);
    coupling.start(kReceive);
    // The caller has already moved surfpres to the first SPH particle, while force is the full
    // array and gets its offset below. With a start of 500, pressures begin at entry 0 and forces
    // at entry 2000.
    down(view_.coupling, surfpres, c, __LINE__);
    // The host's buffers take the particles' work, so host work added before the next step
    // joins it there (the step uploads them).
    down(d_.ebuf, ebuf, n, __LINE__);
    coupling.stop(kReceive);

    GpuTimer& smoothing = *timers_[kSmoothing];
    smoothing.start(kCompute);
    if (on_cuda())
        couplingCuda(pass, v, true);
    else
        cfd::sph_force_smoothing(pass, v, sort_);
    smoothing.stop(kCompute);
    smoothing.start(kReceive);
    // Tested here because a null pointer plus an offset would no longer be null and would get past
    // the check inside down.
    if (force != nullptr)
        down(reinterpret_cast<const float*>(view_.host_forces), force + 4 * a, 4 * c, __LINE__);
    smoothing.stop(kReceive);
}

void CfdModule::getCellData(float* cells) {
    if (!allocated_) return;
    down(d_.prop, cells, cfd::kProps * n_, __LINE__);
}

void CfdModule::setCellData(const float* cells) {
    if (!allocated_ || cells == nullptr) return;
    up(cells, d_.prop, cfd::kProps * n_, __LINE__);
}

// Fetches the state in the order density, pressure, velocity, eta, energy, skipping null entries.
// After a mode 0 step this is how the new density and energy reach the host. Entry 5 is optional
// and receives a momentum total of four floats, not a cell array.
void CfdModule::getCouplingData(const CfdCouplingDataParam& p) {
    if (!allocated_) return;
    GpuTimer& t = *timers_[kDiffusion];
    t.start(kReceive);
    const std::uint64_t n = n_;
    if (auto* sum = static_cast<float*>(p.arrays[5])) {
        // The sum runs on the host, over a copy where the momenta live on a device.
        const float* mom = d_.momentum;
        if (on_cuda()) {
            momentumHost_.resize(4 * n);
            down(d_.momentum, momentumHost_.data(), 4 * n, __LINE__);
            mom = momentumHost_.data();
        }
        // Summed in double because a float total stops growing under small terms: at 16777216,
        // adding 1 leaves a float unchanged.
        double m[4] = {0, 0, 0, 0};
        for (std::uint64_t c = 0; c < n; ++c)
            for (int k = 0; k < 4; ++k)
                m[k] += mom[4 * c + k];
        for (int k = 0; k < 4; ++k)
            sum[k] = static_cast<float>(m[k]);
    }
    down(currentEnergy(), static_cast<float*>(p.arrays[4]), n, __LINE__);
    down(d_.eta, static_cast<float*>(p.arrays[3]), n, __LINE__);
    down(currentDensity(), static_cast<float*>(p.arrays[0]), n, __LINE__);
    down(d_.pres, static_cast<float*>(p.arrays[1]), n, __LINE__);
    down(d_.velo, static_cast<float*>(p.arrays[2]), 4 * n, __LINE__);
    t.stop(kReceive);
}

// The upward counterpart of getCouplingData, with the same entry order; the momentum entry is not
// read. It has to come before step, which uploads neither pressure, eta nor velocity.
void CfdModule::setCouplingData(const CfdCouplingDataParam& p) {
    if (!allocated_) return;
    const std::uint64_t n = n_;
    up(static_cast<const float*>(p.arrays[4]), currentEnergy(), n, __LINE__);
    up(static_cast<const float*>(p.arrays[0]), currentDensity(), n, __LINE__);
    up(static_cast<const float*>(p.arrays[1]), d_.pres, n, __LINE__);
    up(static_cast<const float*>(p.arrays[3]), d_.eta, n, __LINE__);
    up(static_cast<const float*>(p.arrays[2]), d_.velo, 4 * n, __LINE__);
}

// Leaves out the three SPH timers of an uncoupled run, as printTimes does, so the total agrees
// with the printed rows.
float CfdModule::totalTime() const {
    float t = 0.0f;
    for (int k = 0; k < (coupled_ ? kCfdTimers : 4); ++k)
        t += timers_[static_cast<std::size_t>(k)]->total();
    return t;
}

void CfdModule::printTimes() const {
    for (int k = 0; k < (coupled_ ? kCfdTimers : 4); ++k)
        timers_[static_cast<std::size_t>(k)]->printRow(true, kLabels[k]);
}

// Each pointer and flag is reset as its resource goes, so the destructor can follow an explicit
// call without freeing anything twice. The set-up records and the grid stay.
void CfdModule::release() {
    if (streamsCreated_)
        for (platform::GpuStream& s : streams_) {
            check_cuda(platform::gpu_runtime().streamDestroy(s), __FILE__, __LINE__);
            s = nullptr;
        }
    streamsCreated_ = false;
    // Each block goes back through the counterpart of its own allocator: results_ is pinned
    // memory, layers_ plain host memory.
    if (results_) pinned_free(results_, __FILE__, __LINE__);
    results_ = nullptr;
    if (layers_) host_free(layers_, __FILE__, __LINE__);
    layers_ = nullptr;
    free_array(sphType_);
    free_array(sphPower_);
    free_array(sphWeight_);
    free_array(sphCorrection_);
    free_array(keyAlt_);
    free_array(valueAlt_);
    free_array(cellStart_);
    free_array(cellEnd_);
    tableSize_ = 0;
    cub_.release();
    // The view's arrays belong to the particle module, so their addresses are dropped and not
    // freed.
    view_ = SphArrayView{};
    freeDeviceArrays();
    allocated_ = false;
}

} // namespace tervane::gpu
