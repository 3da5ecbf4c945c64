#pragma once
// The particle domain on one device: set up once from the set-up record, sized by its memory
// plan, stepped once per cycle and read back into the step record. On a host device the step's
// streams are ordered queues and every synchronisation is a join, so the phases run in order.
// The SPH particles' own passes are the SPH stage (particle_sph.hpp), which the step runs between
// the collision search and the velocity phase, and after the coordinate update for the shift.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/gpu_records.hpp"
#include "gpu/particle_params.hpp"
#include "gpu/particle_sph.hpp"
#include "gpu/particle_step.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tervane::gpu {

inline constexpr int kSubPartRowInts = 10;
// Where a sub-part row (the domain's sub-domain record) holds its code (kind times 1000 plus
// material), its particle count and the integer carried into the parameter block.
inline constexpr int kSubPartCode = 1, kSubPartCount = 2, kSubPartGroup = 6;
inline constexpr int kSphMaterialInts = 5;
inline constexpr int kMaterialParameterCount = 200;

// What the module is built from, handed over once (addresses stay the caller's).
struct ParticleSetupRecord {
    std::int32_t particle_count = 0;
    std::int32_t neighbour_slots = 1;
    std::int32_t sph_history_count = 0;
    float smoothing_divisor = 1.0f;
    std::int32_t sph_material_flag = 0;
    float domain_box[6]{};
    std::int32_t wall_flags[6]{};
    std::int32_t physics_flags[3]{};
    std::vector<std::int32_t> sub_parts;        // kSubPartRowInts per row
    std::vector<std::int32_t> sph_materials;    // five per SPH material
    std::vector<double> material_parameters;    // 200 per material number
    const std::uint32_t* state_flags = nullptr; // per particle; 0 active
    const Float4* positions = nullptr;          // per particle: x, y, z, radius
    const float* soil_parameters = nullptr;     // 4 sections of the soil count
    const float* sph_parameters = nullptr;      // 3 sections of the SPH count
    const float* gas_arrays[4]{};               // gas count each; may be absent
    const float* sph_values = nullptr;          // per SPH particle: the pressures
    const float* sph_tensors = nullptr;         // 6 per SPH particle: the deviatoric stresses
    const float* sph_history = nullptr;         // sph_history_count x SPH count, slot-major
};

struct SphMaterialRange {
    std::int32_t material_index = 0; // 0-based
    std::int32_t material_type = 0;
    std::int32_t first = 0; // within the SPH range
    std::int32_t count = 0;
    std::int32_t smoothing = 0;
    std::vector<double> parameters; // the material's 200 values
};
// The table entry of the SPH kernels is the 13-word sub-part record of the constant block.
using SphMaterialEntry = SphSubPartRecord;

// 44 values per kind: 0 pair count (air), 2 largest speed, 3-4 gas sums, 40-43 the
// energy-momentum sum.
using ParticleKindResults = std::array<float, 44>;

// One cycle's exchange with the host: the state goes down and comes back in the same arrays.
struct ParticleStepRecord {
    double time = 0.0, step_size = 0.0, mid_step = 0.0, previous_step = 0.0;
    // The first cycle of a run that starts new particles beside saved ones: the top saved[k]
    // particles of each kind (air, explosive, soil, SPH) take these steps instead.
    std::int32_t saved[4] = {0, 0, 0, 0};
    double mid_step_saved = 0.0, previous_step_saved = 0.0;
    std::int32_t gas_keep = 0;
    float speed_cap_gas = 0.0f, speed_cap_solid = 0.0f;
    std::uint32_t* state_flags = nullptr; // per particle
    Float4* positions = nullptr;
    Float4* velocities = nullptr;  // (vx, vy, vz, mass)
    Float4* host_forces = nullptr; // cleared as uploaded
    float* per_particle = nullptr; // internal energy in, out
    float* energy_ratio = nullptr; // gas
    float* gas_output = nullptr;   // per particle: the flow kinetic energy
    // Per gas particle (any may be absent): the velocity variance about the local flow, written
    // only in a step with flow statistics; the afterburn energy and the air ratio, written when
    // the domain holds both air and explosive gas.
    float* thermal = nullptr;
    float* gas_array1 = nullptr;
    float* gas_array2 = nullptr;
    // Receive the SPH state (SPH-local; any may be absent): history, stresses, pressures; the
    // surface (4 floats per SPH particle) when switch 1 is on.
    float* sph_history = nullptr;
    float* sph_tensors = nullptr;
    float* sph_pressure = nullptr;
    float* surface = nullptr;
    // Results.
    std::int64_t pair_counter = 0; // += half the summed pair counts
    ParticleKindResults kinds[4]{};
    SphStageSums sph; // the SPH energies in double (4 elastic, 5 volumetric, 7 viscous, 8 plastic)
    bool collected = false;
};

// What the coupling with the CFD cells reads of the SPH particles; every address points at the
// SPH start of its array and stays valid until release.
struct SphArrayView {
    std::uint32_t* state_flags = nullptr;
    std::uint32_t* const* hash_keys = nullptr; // the current key and value buffers, by address
    std::uint32_t* const* hash_values = nullptr;
    Float4* positions = nullptr;
    Float4* host_forces = nullptr;
    Float4* velocities = nullptr;
    float* coupling = nullptr;
    float* surface = nullptr; // 4 floats per SPH particle
    std::uint64_t air_count = 0, he_count = 0, soil_count = 0, sph_count = 0;
    std::uint64_t sph_start = 0;
    const bool* allocated = nullptr;
};

// What a step leaves to the next one beyond the domain's arrays: the step counter (the sweep
// signs of the collision search follow it), the gas-active count (once 0 it stays 0) and the
// neighbour grid, which stops following the particles once and then keeps its box; and the
// time of the last step (a step past time zero has delivered the surface).
struct ParticleModuleHistory {
    std::int64_t step = -1;
    std::uint64_t gas_active = 0;
    double last_time = 0.0;
    bool grid_dynamic = true;
    float grid_box[6]{};
};

class PolygonModule;

// The module's record from the particle set-up record of the hand-over, which holds the solver
// core's arrays in the domain's own layout: sub-domain records, SPH sub-domain records of
// kSphRecordWords, coordinates of kParticleCoordStride with the radius in the fourth word,
// state flags where any nonzero value marks a particle that left. positions and flags receive
// the per-particle copies the record then points at.
ParticleSetupRecord particle_setup_record(const ParticlesSetupParam& p,
                                          std::vector<Float4>& positions,
                                          std::vector<std::uint32_t>& flags);

class ParticlesModule {
  public:
    explicit ParticlesModule(const ParticleSetupRecord& record, std::string report = "gpu.info");
    // As the solver object sets it up from the hand-over's record (copied).
    ParticlesModule(const ParticlesSetupParam& record, std::int32_t debugOptions,
                    std::int32_t modelOption, std::string report);
    ~ParticlesModule();
    ParticlesModule(const ParticlesModule&) = delete;
    ParticlesModule& operator=(const ParticlesModule&) = delete;

    // Bytes the arrays will take (the tracked size of every allocation of allocate()).
    std::uint64_t memoryEstimateBytes() const;
    double memoryEstimate() const { return memoryEstimateBytes() / (1024.0 * 1024.0); }
    void allocate();
    std::uint64_t allocatedBytes() const;
    void uploadInitial();
    void run(ParticleStepRecord& r);
    // One cycle from the particle entry's record: the solver core's arrays (the domain's
    // layouts) go into a step record, run() steps it, and the new state, energies, momenta and
    // counts go back to the record's addresses.
    void step(ParticlesRunParam p);
    void release();
    ParticleModuleHistory history() const;
    // An allocated module takes up the history another module of the same domain left (the
    // dumped run's, in a continued run); nothing before allocation.
    void resume(const ParticleModuleHistory& h);
    // The per-particle state a step leaves to the next one: each gas particle's flow velocity
    // (frozen once the gas-active count is 0, and kept by a particle with no gas around it),
    // then each SPH particle's record of the impulse a pair of different kinds gave it, which
    // the next step applies. carryReals() floats: 3 per gas particle, 4 per SPH particle.
    std::uint64_t carryReals() const;
    void saveCarry(float* out) const;
    // An allocated module takes the state up again (after its initial upload).
    void resumeCarry(const float* in);
    // Beside it, each SPH particle's accumulated deviatoric strain, which a fluid with an
    // artificial shear stiffness adds to every step: 6 floats per SPH particle.
    std::uint64_t fluidCarryReals() const;
    void saveFluidCarry(float* out) const;
    void resumeFluidCarry(const float* in);
    // And each SPH particle's last work volume (1 float per SPH particle) with the three sums
    // of the energy its changes moved.
    std::uint64_t workCarryReals() const;
    void saveWorkCarry(float* out, double* moved) const;
    void resumeWorkCarry(const float* in, const double* moved);

    // Switch 1: the SPH surface at the end of every step (into the step record's surface);
    // switch 2: wait for it before the step returns (a join on a host device).
    void setSwitches(int surface_every_step, int wait_for_surface);
    // The SPH surface from the current positions into out (4 floats per particle, SPH range
    // only); nothing without SPH or active particles, or when the last step (past time zero)
    // already delivered it.
    void getParticleSurface(Float4* out);
    // Uploads one SPH array: 6 the stresses, 9 history column `column`, 18 the pressures;
    // other codes upload nothing.
    void setParticleData(std::int32_t code, std::int32_t column, const float* data);
    SphArrayView sphArrayView();
    const ParticleSphStage& sphStage() const { return sph_; }

    std::uint64_t kindCount(int kind) const { return counts_[kind - 1]; }
    std::uint64_t kindStart(int kind) const { return starts_[kind - 1]; }
    std::uint64_t gasActiveCount() const { return gas_active_; }
    std::int64_t stepCounter() const { return step_; }
    bool allocated() const { return allocated_; }
    bool soilUniform() const { return soil_uniform_; }
    const float* soilValues() const { return soil_values_; }
    const std::vector<SphMaterialRange>& sphMaterials() const { return sph_ranges_; }
    const std::vector<SphMaterialEntry>& sphEntries() const { return sph_entries_; }
    const std::vector<std::uint32_t>& subPartEnds() const { return sub_part_end_; }
    const ParticleStepArrays& arrays() const { return a_; }
    const ParticleGrid* grid() const { return grid_.get(); }

    float totalTime() const;
    void printTiming() const;
    void printTimes() const { printTiming(); }

    // What the solver object's memory plan asks of it: the estimate in whole MB, the device it
    // was placed on, whether it takes structure contact surfaces, and the polygon module and
    // device nodal force array kept when it is placed (the initial upload follows).
    const ParticlesSetupParam& setupParam() const { return param_; }
    const ParticleSetupRecord& setupRecord() const { return setup_; }
    std::int64_t estimateMemory() const;
    void bind(const GpuDeviceInfo& device) {
        device_info_ = device;
        bound_ = true;
    }
    bool bound() const { return bound_; }
    std::int32_t debugOptions() const { return debug_options_; }
    std::int32_t modelOption() const { return model_option_; }
    const GpuDeviceInfo& device() const { return device_info_; }
    bool usesPolygons() const { return param_.values[0] != 0 && param_.values[4] != 0; }
    void initialise(PolygonModule* polygons, double* deviceNodeForces);
    PolygonModule* polygons() const { return polygons_; }
    int switchValue(int k) const { return k == 0 ? surface_every_step_ : wait_for_surface_; }

  private:
    void build();
    void sortParticles(ParticleStepRecord& r);
    void collectResults(ParticleStepRecord& r);

    // The hand-over's record and the per-particle copies made from it (before setup_, which
    // points at them).
    ParticlesSetupParam param_{};
    std::vector<Float4> handover_positions_;
    std::vector<std::uint32_t> handover_flags_;
    ParticleSetupRecord setup_;
    std::string report_;
    std::uint64_t counts_[4]{}, starts_[4]{};
    std::vector<std::uint32_t> sub_part_end_, sub_part_group_;
    std::vector<SphMaterialRange> sph_ranges_;
    std::vector<SphMaterialEntry> sph_entries_;
    float largest_smoothing_ = 0.0f;
    bool soil_uniform_ = false;
    float soil_values_[4]{};
    std::uint64_t gas_active_ = 0;
    std::int64_t step_ = -1;
    bool allocated_ = false, first_step_ = true;
    std::uint64_t active_ = 0;
    std::unique_ptr<ParticleGrid> grid_;
    ParticleStepArrays a_;
    ParticleDeviceArrays device_; // the CUDA branch's copy of a_
    SphStageSetup sph_setup_;
    ParticleSphStage sph_;
    std::vector<std::int32_t> sph_smoothing_; // per SPH material: its smoothing flag
    std::uint32_t* key_buffers_[2]{};         // the sort's current hash keys and values
    int surface_every_step_ = 0, wait_for_surface_ = 0;
    double last_time_ = 0.0;
    // setup, collision, sph, velocity, update, structure
    std::array<GpuTimer, 6> timers_;
    std::int32_t debug_options_ = 0, model_option_ = 0;
    GpuDeviceInfo device_info_{};
    bool bound_ = false;
    PolygonModule* polygons_ = nullptr;
    double* node_forces_ = nullptr;
};

} // namespace tervane::gpu
