#pragma once
// The device modules of the GPU features not built yet, with the operations through which the
// solver object sets them up, sizes, places, times and releases them. Each is replaced by its
// feature. A stand-in holds no model data: its memory figure, element count and switches come
// from standin_figures (set by tests), and what it allocates is that many MB, through the
// tracked wrappers, on the device it is bound to. None of them is set up in a run: the phases
// whose module is a stand-in run on the CPU.

#include "core/gpu_device_handler.hpp"
#include "core/gpu_errors.hpp"
#include "gpu/cfd_module.hpp"
#include "gpu/contact_search_module.hpp"
#include "gpu/gpu_records.hpp"
#include "gpu/polygon_module.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tervane::gpu {

struct StandInFigures {
    std::int64_t elementMb[10]{};     // by family code
    std::uint64_t elementCount[10]{}; // by family code
    std::int64_t particlesMb = 0;
    std::int64_t timeIntegrationMb = 0;
    bool particlesUsePolygons = false;
    bool particlesCoupled = false; // the particles offer a coupling record
};
extern StandInFigures standin_figures;
void standin_figures_reset();

// What every stand-in does alike: hold its figure on its device and time nothing.
class StandInModule {
  public:
    explicit StandInModule(std::string reportPath) : timer_(std::move(reportPath)) {}
    void bind(const GpuDeviceInfo& device) {
        device_ = device;
        bound_ = true;
    }
    bool bound() const { return bound_; }
    const GpuDeviceInfo& device() const { return device_; }
    std::int64_t estimateMemory() const { return memoryMb_; }
    void allocate(); // on the current device
    void release();
    bool allocated() const { return block_ != nullptr; }
    float totalTime() const { return timer_.total(); }
    void printRows(std::initializer_list<const char*> labels) const;

  protected:
    std::int64_t memoryMb_ = 0;

  private:
    GpuTimer timer_;
    GpuDeviceInfo device_{};
    bool bound_ = false;
    void* block_ = nullptr;
};

class ParticlesStandInModule : public StandInModule {
  public:
    ParticlesStandInModule(const ParticlesSetupParam& record, std::int32_t debugOptions,
                           std::int32_t modelOption, std::string reportPath);
    bool usesPolygons() const { return standin_figures.particlesUsePolygons; }
    ParticleCouplingRecord couplingRecord() const;
    void setSwitches(std::int32_t a, std::int32_t b) {
        switches_[0] = a;
        switches_[1] = b;
    }
    std::int32_t switchValue(int k) const { return switches_[k]; }
    void initialise(PolygonModule* polygons, double* deviceNodeForces) {
        polygons_ = polygons;
        nodeForces_ = deviceNodeForces;
    }
    PolygonModule* polygons() const { return polygons_; }
    void step(ParticlesRunParam) {}
    void getParticleSurface(float*) {}
    void setParticleData(std::int32_t, std::int32_t, float*) {}
    void printTimes() const {
        printRows({"dyngrid", "setup", "flow", "collision", "velocity", "update", "structure"});
    }

  private:
    std::int32_t switches_[2]{};
    PolygonModule* polygons_ = nullptr;
    double* nodeForces_ = nullptr;
};

} // namespace tervane::gpu
