#pragma once
// The CFD blast grid on one device: built from the set-up record (the solver core's named
// arrays and parameter blocks), sized by its memory plan, uploaded at every set-up, advanced one
// CFD step per call through the same cell bodies as the host advance, and exchanging cell arrays
// with the solver core when asked. On a host device every copy is a plain copy and every
// stream an ordered queue, so a step gives the host advance's bits. Under the CUDA backend the
// same bodies run as one kernel each (gpu/cfd_cell_items.hpp), with the sums formed in the host
// advance's order.
//
// Coupled with SPH particles, the module marks the cells the particles block at the start of a
// step and exchanges pressure, work and forces with them after the particle step, on the
// particle module's arrays (its SPH array view), through the same per-item bodies as the host
// coupling.

#include "cfd/cfd_advance.hpp"
#include "cfd/cfd_cells.hpp"
#include "cfd/cfd_sph_coupling.hpp"
#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "core/gpu_scratch.hpp"
#include "gpu/cfd_cell_items.hpp"
#include "gpu/gpu_records.hpp"
#include "gpu/particle_module.hpp"
#include "platform/gpu_runtime.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tervane::gpu {

// The particle arrays the CFD coupling reads; empty without coupled particles.
struct ParticleCouplingRecord {
    void* arrays[4]{};
    bool empty() const { return arrays[0] == nullptr; }
};

// The set-up record's fields by name (P1-P15, P18, P16, P17 of the entry, then two words).
struct CfdSetupRecord {
    float* rdata = nullptr;
    std::int32_t* idata = nullptr;
    std::int32_t* block = nullptr;
    float *density = nullptr, *pressure = nullptr, *energy = nullptr, *prop = nullptr;
    float *omega = nullptr, *det_energy = nullptr, *light_time = nullptr, *eta = nullptr;
    float *velocity = nullptr, *dbuf = nullptr, *ebuf = nullptr, *imperm = nullptr;
    std::int32_t* interaction_type = nullptr;
    std::int32_t* leak = nullptr;
    float* particle_coord = nullptr;
    std::int32_t reserved = 0, sph_coupling = 0;
};
CfdSetupRecord cfd_setup_record(const CfdSetupParam& p);

inline constexpr int kCfdStreams = 10, kCfdTimers = 7;

class CfdModule {
  public:
    CfdModule(const CfdSetupParam& record, std::int32_t debugOptions, std::int32_t modelOption,
              bool writeReports, std::string reportPath);
    ~CfdModule();
    CfdModule(const CfdModule&) = delete;
    CfdModule& operator=(const CfdModule&) = delete;

    std::int64_t estimateMemory();
    bool coupledWithParticles() const { return setup_.sph_coupling != 0; }
    void allocate(); // on the current device
    void bind(const GpuDeviceInfo& device) {
        device_ = device;
        bound_ = true;
    }
    bool bound() const { return bound_; }
    const GpuDeviceInfo& device() const { return device_; }
    bool allocated() const { return allocated_; }
    // The initial upload, with the particle module's SPH array view (all zero without one):
    // the coupling stays on for the run when the switch asks for it and the view holds SPH
    // particles. A view whose arrays are not allocated yet (its allocated address null) names
    // the SPH range only: until the particle module holds the particles, the marking reads
    // their start state in the set-up record's arrays.
    void uploadInitial(const SphArrayView& particles);
    // The particle module's view once it holds the particles (the same SPH range).
    void attachParticleArrays(const SphArrayView& particles);
    bool sphCouplingEnabled() const { return coupled_; }

    void step(const CfdRunParam& p);
    void sphCoupling(const CfdSphCouplingParam& p);
    void getCellData(float* cells);
    void setCellData(const float* cells);
    void getCouplingData(const CfdCouplingDataParam& p);
    void setCouplingData(const CfdCouplingDataParam& p);

    float totalTime() const;
    void printTimes() const;
    void release();

    const cfd::GridParams& grid() const { return grid_; }
    const cfd::GridParams& couplingGrid() const { return coupling_; }
    const cfd::GasParams& gas() const { return gas_; }
    std::uint64_t cellCount() const { return n_; }

  private:
    struct Arrays {
        float* pairs = nullptr;         // (energy, density) next pair then current pair, n each
        std::uint16_t* faces = nullptr; // 18 n, 18 per cell
        std::int32_t* block = nullptr;
        float *pres = nullptr, *velo = nullptr, *prop = nullptr, *prop2 = nullptr;
        float* donor = nullptr; // kDonor n
        float *ohm = nullptr, *eoff = nullptr, *tdet = nullptr, *eta = nullptr, *imperm = nullptr;
        float *W1 = nullptr, *W2 = nullptr, *M1 = nullptr, *M2 = nullptr, *M3 = nullptr;
        float* momentum = nullptr;
        float *R0 = nullptr, *R1 = nullptr; // n + 2
        float *R2 = nullptr, *R3 = nullptr, *R4 = nullptr, *R5 = nullptr, *R6 = nullptr;
        float* factor = nullptr;
        std::uint32_t* faceKeys = nullptr; // 6 n, with the buffer switch
        float *dbuf = nullptr, *ebuf = nullptr, *F1 = nullptr, *F2 = nullptr;
        // Under CUDA launches only: each cell's share of the step's sums, and the layer sums.
        cfd_items::CellSums* sums = nullptr;
        cfd::LayerSums* layers = nullptr;
    };
    void allocateDeviceArrays();
    void freeDeviceArrays();
    void uploadCells();
    cfd::Cells cells() const;
    bool particlesHeld() const {
        return view_.allocated != nullptr && *view_.allocated && view_.positions != nullptr;
    }
    // The SPH particles as the bodies read them: the particle module's arrays, or (marking
    // only) the start state of the set-up record.
    cfd::SphCouplingView particleView() const;
    void markCells(const std::int32_t* hostBlock);
    CfdAdvanceResult advance(const CfdAdvanceInput& in);
    // Under CUDA launches: the force coupling with the work into the cells, or the smoothing
    // (the key sorts on the device).
    void couplingCuda(const cfd::CouplingPass& pass, const cfd::SphCouplingView& v,
                      bool smoothing);
    float* currentEnergy() const { return d_.pairs + 2 * n_; }
    float* currentDensity() const { return d_.pairs + 3 * n_; }

    CfdSetupRecord setup_;
    cfd::GridParams grid_, coupling_;
    cfd::GasParams gas_;
    std::uint64_t n_ = 0;
    bool buffers_ = false, coupled_ = false, allocated_ = false, bound_ = false;
    bool writeReports_ = false;
    GpuDeviceInfo device_{};
    std::string reportPath_;
    std::array<std::unique_ptr<GpuTimer>, kCfdTimers> timers_;
    std::array<platform::GpuStream, kCfdStreams> streams_{};
    bool streamsCreated_ = false;
    float* results_ = nullptr; // eight page-locked scalars
    cfd::LayerSums* layers_ = nullptr;
    Arrays d_;
    // The coupling: the kept view, and the per-particle arrays of the bodies this module holds
    // (interaction types, power, weight sums, force corrections).
    SphArrayView view_{};
    std::int32_t* sphType_ = nullptr;
    float *sphPower_ = nullptr, *sphWeight_ = nullptr, *sphCorrection_ = nullptr;
    cfd::KeySort sort_;
    // The device key sort's second buffers and cell tables (CUDA launches only).
    std::uint32_t *keyAlt_ = nullptr, *valueAlt_ = nullptr;
    std::uint32_t *cellStart_ = nullptr, *cellEnd_ = nullptr;
    std::uint64_t tableSize_ = 0;
    CubStorage cub_;
    std::vector<float> momentumHost_;
};

} // namespace tervane::gpu
