#pragma once
// One CFD advance on the host threads: the cell bodies of cfd_cells.hpp looped over z-layers
// with smp_for, the sums kept per layer and added in layer order, so that the result does not
// depend on the thread count. The work arrays are made once by cfd_advance_setup.

#include "cfd/cfd_cells.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tervane {

struct CfdAdvanceInput {
    float dt = 0, time = 0, ambient_pressure = 0, share_factor = 1;
    bool buffers = false; // blocked-cell transfer
    bool coupled = false; // SPH coupling (doubles the diffusion)
};

struct CfdAdvanceResult {
    double released = 0, boundary = 0, internal = 0, kinetic = 0, dt = 1.0e20;
    float max_sound = 0, max_speed = 0;
};

// The work arrays of an advance over n cells, zeroed, in one block. Arrays whose length is a
// multiple of a page would otherwise all start at one offset within a page, so that the lines
// a cell body touches in each of them compete for one cache set; each starts a line further on.
// The host advance keeps the mass-weighted totals in registers (cfd::advect_cell): the
// mass-weighted arrays and the momenta are left unmade (null).
class CfdWorkArrays {
  public:
    CfdWorkArrays() = default;
    // The arrays point into the block, which a move hands over whole and a copy would not.
    CfdWorkArrays(const CfdWorkArrays&) = delete;
    CfdWorkArrays& operator=(const CfdWorkArrays&) = delete;
    CfdWorkArrays(CfdWorkArrays&&) = default;
    CfdWorkArrays& operator=(CfdWorkArrays&&) = default;
    void make(std::size_t n);
    // Points the work arrays of s at these.
    void attach(cfd::Cells& s) const;
    std::size_t cells() const { return cells_; }

  private:
    std::vector<std::byte> block_;
    std::size_t cells_ = 0;
    std::uint16_t* face_factor_ = nullptr;
    float *boundary_term_ = nullptr, *density_share_ = nullptr, *energy_share_ = nullptr,
          *next_energy_ = nullptr, *next_density_ = nullptr, *div_v_ = nullptr,
          *int_energy_total_ = nullptr, *kin_energy_total_ = nullptr, *donor_ = nullptr;
};

// The work arrays and parameter records of the domain in the stored records (after the fill).
void cfd_advance_setup();
void cfd_advance_release();

// The records of the stored domain.
cfd::GridParams cfd_grid_params();
cfd::GasParams cfd_gas_params();
// The same from the domain's parameter blocks (entries counted from 0).
cfd::GridParams cfd_grid_record(const float* rdata, const std::int32_t* idata);
cfd::GasParams cfd_gas_record(const float* rdata);

// The advance on a device, installed by the GPU layer for runs that ask for the CFD on a
// device: false (nothing done) for a domain the device does not take, which then advances on
// the host.
struct CfdDeviceRoutines {
    bool (*advance)(const CfdAdvanceInput&, CfdAdvanceResult&) = nullptr;
    void (*reset)() = nullptr;
    // A domain coupled with SPH particles: whether the device holds it (marking and coupling
    // with it), and the device's coupling step of the cycle (false: not held).
    bool (*takes_sph)() = nullptr;
    bool (*sph_coupling)() = nullptr;
};
void cfd_device_routines_install(CfdDeviceRoutines routines);
// The installed advance when the run asks for it and it takes the domain, else the host one.
CfdAdvanceResult cfd_advance_routed(const CfdAdvanceInput& in, bool device_requested);
void cfd_device_reset();
bool cfd_device_takes_sph(bool device_requested);
bool cfd_device_sph_coupling(bool device_requested);

// One advance of the cell state held in the named arrays.
CfdAdvanceResult cfd_advance(const CfdAdvanceInput& in);

// The same on explicit cells and work arrays (tests, benchmarks): the caller owns the arrays;
// layer_sums holds nz entries.
CfdAdvanceResult cfd_advance_cells(const cfd::GridParams& g, const cfd::GasParams& gas,
                                   const cfd::Cells& s, cfd::LayerSums* layer_sums,
                                   const CfdAdvanceInput& in);

// The advance's result from its nz layer sums, added in layer order.
CfdAdvanceResult cfd_advance_totals(const cfd::GridParams& g, const cfd::LayerSums* layer_sums);

// The next stable step from the advance's maxima and its time-step factor.
double cfd_next_step(const cfd::GridParams& g, float max_abs_div, float max_sound_sq,
                     float max_speed_sq, float factor);

} // namespace tervane
