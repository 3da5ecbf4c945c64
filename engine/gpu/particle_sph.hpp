#pragma once
// The SPH particles of the particle module on a host device: the kinematics pass (neighbour
// lists from the collision search, density, half velocity gradient, impulse spreading, shift
// and isolation), the material update of every SPH material, the SPH force pass that the
// velocity phase takes in, the position shift after the coordinate update, the free surface
// and the single-array uploads. The per-particle bodies are those of the host SPH step, run on
// the *SMP threads over the module's arrays, so any thread count gives the same bits.

#include "gpu/particle_params.hpp"
#include "gpu/particle_step.hpp"
#include "particles/sph_kernels.hpp"

#include <cstdint>
#include <vector>

namespace tervane::gpu {

struct SphStageSetup {
    std::uint64_t first = 0;               // the soil end: particles before the first SPH particle
    std::uint64_t count = 0;               // SPH particles
    std::int32_t slots = 1;                // neighbour list slots
    std::int32_t history = 0;              // history values per SPH particle
    std::vector<SphSubPart> parts;         // ascending first, SPH-local ranges
    std::vector<const double*> parameters; // each part's 200 values
    const float* smoothing_length = nullptr; // SPH count (section 2 of the SPH values)
    const float* history_values = nullptr;   // history x SPH count, slot-major
    const float* stresses = nullptr;         // 6 per SPH particle, deviatoric
    const float* pressures = nullptr;        // SPH count
    std::int32_t symmetry = 0;               // 1 x = 0, 2 y = 0, 4 z = 0
    std::uint64_t surface_cells = 1;         // the largest cell count of the module's grid
};

// The energies of one step's SPH passes, summed in particle order (double).
struct SphStageSums {
    double elastic = 0.0;                          // deviatoric elastic energy
    double volumetric = 0.0;                       // volume times the internal energy per volume
    double viscous = 0.0;                          // viscous work of the pairs of this step
    double plastic = 0.0;                          // volume times the plastic work per volume
    double material_plastic[kParticleTableRows]{}; // the plastic energy per SPH material
};

class ParticleSphStage {
  public:
    // Bytes allocate() takes for a set-up (the module's memory plan).
    static std::uint64_t planBytes(const SphStageSetup& s);
    // Sizes every array (zeroed); upload() copies the set-up's smoothing lengths, pressures,
    // stresses and history in.
    void allocate(const SphStageSetup& s);
    void upload(const SphStageSetup& s);
    std::uint64_t allocatedBytes() const;
    void release();
    bool allocated() const { return S_ > 0; }

    // Lists, density and gradient, the materials; particles found isolated or switched off get
    // their state flag. dt: the step the positions last moved by; the SPH particles from
    // saved_from on (the saved ones of a mixed first cycle) moved by dt_saved.
    void kinematics(ParticleStepArrays& a, double dt, std::uint64_t saved_from = ~std::uint64_t{0},
                    double dt_saved = 0.0);
    // The SPH force of every SPH particle into force() and its energies (sums()), over the
    // records the velocity phase starts from; dt2 the velocity increment (dt2_saved from
    // saved_from on).
    void forces(const ParticleStepArrays& a, double dt2,
                std::uint64_t saved_from = ~std::uint64_t{0}, double dt2_saved = 0.0);
    // The shift of the kinematics pass applied to the positions of the particles in play (the
    // mirrored records and the step's), for the materials whose smoothing flag is set; runs
    // between kinematics() and forces().
    void smooth(ParticleStepArrays& a, const std::vector<std::int32_t>& smoothing);
    // The free surface from the current positions, 4 floats per SPH particle, into out.
    void surface(const ParticleStepArrays& a, const ParticleParams& p, float* out);
    // The energies of the last force pass.
    const SphStageSums& sums() const { return sums_; }

    // Data codes: 6 the six stress values per particle, 9 one history column, 18 pressures.
    void setData(std::int32_t code, std::int32_t column, const float* data);

    std::uint64_t count() const { return S_; }
    const std::vector<float>& history() const { return hist_; }
    const std::vector<float>& stress() const { return stress_; }
    const std::vector<float>& pressure() const { return pressure_; }
    const std::vector<float>& density() const { return density_; }
    const std::vector<float>& smoothingLength() const { return h_; }
    const std::vector<Float4>& force() const { return force_; }
    const std::vector<float>& surfaceRecords() const { return surface_; }
    std::vector<Float4>& auxA() { return aux_a_; }
    const std::vector<Float4>& auxA() const { return aux_a_; }
    std::vector<float>& fluidStrains() { return fluid_aux_; }
    const std::vector<float>& fluidStrains() const { return fluid_aux_; }
    // Each particle's last work volume (-1 before its first booking) and the sums of what their
    // changes moved of the elastic, volumetric and plastic energies, which the energies of the
    // force pass leave out: a continued run takes them up again.
    std::vector<float>& workVolumes() { return work_volume_; }
    const std::vector<float>& workVolumes() const { return work_volume_; }
    double* moved() { return moved_; }
    const double* moved() const { return moved_; }
    std::vector<float>& surfaceRecords() { return surface_; }
    std::vector<float>& coupling() { return coupling_; }
    const std::vector<std::int32_t>& counts() const { return counts_; }
    const std::vector<std::int32_t>& neighbours() const { return neighbours_; }

  private:
    SphField field();
    void mirror(const ParticleStepArrays& a);

    std::uint64_t first_ = 0, S_ = 0;
    std::int32_t K_ = 1, history_ = 0, symmetry_ = 0;
    std::vector<SphSubPart> parts_;
    std::vector<const double*> parameters_;
    std::vector<std::int32_t> part_of_, status_, neighbours_, counts_, pointers_, list_;
    std::vector<float> coord_, velo_; // 8 floats per SPH particle, as the bodies read them
    std::vector<float> h_, pressure_, hist_, stress_, grad_, density_, dvol_, dstrain_, fluid_aux_,
        shift_, overlap_, surface_, accum_, coupling_, work_volume_;
    double moved_[3] = {};
    std::vector<Float4> aux_a_, aux_b_, force_;
    std::vector<double> elastic_, viscous_;
    SphStageSums sums_;
};

} // namespace tervane::gpu
