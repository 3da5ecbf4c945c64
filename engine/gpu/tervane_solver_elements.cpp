// The solver object's side of the element phases: the hand-over of a family's arrays, the
// per-cycle phases over every device's module of a family, the device force vectors and the
// element data requests of the solver core.
#include "core/gpu_api.hpp"
#include "gpu/tervane_solver.hpp"

namespace tervane::gpu {

void TervaneSolver::setupElementProcessing(std::uint32_t family,
                                           const ElementRuntimeRecord& record) {
    const int slot = family_slot(family);
    if (slot < 0) return;
    NodeBufferRecord buffers;
    buffers.getSetTimer = getSetTimer.get();
    buffers.debugOptions = debugOptions;
    buffers.modelOption = modelOption;
    auto*& module = familyModules[static_cast<std::size_t>(slot)];
    // A family set up again (for the host stress update) keeps its one count.
    const bool fresh = module == nullptr;
    delete module;
    module =
        new ElementProcessingModule(family, 1, record, buffers, userMaterialLibrary, infoFilePath);
    // The blocks decide the arrays of the memory estimate (equation of state, element data).
    module->buildMaterialBlocks(record);
    if (fresh) ++moduleCount;
}

bool TervaneSolver::runElementStrains(std::uint32_t family, const DefgradRuntimeParam& d) {
    bool done = true;
    for (ElementProcessingModule* m : elementModules(family))
        done = m->runStrainsRotations(d) && done;
    exit_on_gpu_error();
    return done;
}

bool TervaneSolver::runElementStress(std::uint32_t family, const StressParam& s, double* partReals,
                                     float* energies) {
    bool done = true;
    for (ElementProcessingModule* m : elementModules(family)) {
        done = m->runStressUpdate(s) && done;
        m->addStressWork(partReals);
        if (energies) m->getElementDataFloat(13, energies);
    }
    exit_on_gpu_error();
    return done;
}

bool TervaneSolver::elementStressRuns() const {
    for (const ElementProcessingModule* m : familyModules)
        if (m != nullptr && m->elementCount() > 0 && !m->allRigid() && !m->stressUpdateRuns())
            return false;
    return true;
}

bool TervaneSolver::runElementForces(std::uint32_t family, const InternalForcesParam& f) {
    bool done = true;
    for (ElementProcessingModule* m : elementModules(family))
        done = m->runForces(f) && done;
    exit_on_gpu_error();
    return done;
}

void TervaneSolver::clearElementForces() {
    const std::size_t n = std::min(elementDeviceCount, deviceNodeForces.size());
    for (std::size_t k = 0; k < n; ++k) {
        set_device(devices[k]);
        device_memset(0, static_cast<std::uint64_t>(nodalLength), 8, deviceNodeForces[k], __FILE__,
                      __LINE__);
    }
    exit_on_gpu_error();
}

void TervaneSolver::gatherElementForces(double* force, double& energy) {
    const std::size_t n = std::min(elementDeviceCount, deviceNodeForces.size());
    const auto length = static_cast<std::uint64_t>(nodalLength);
    forcesTimer->start(2);
    for (std::size_t k = 0; k < n; ++k) {
        set_device(devices[k]);
        if (k == 0) {
            copy_device_to_host(length, 8, deviceNodeForces[k], force, __FILE__, __LINE__);
            continue;
        }
        double* staging = hostNodeVectors[k];
        copy_device_to_host(length, 8, deviceNodeForces[k], staging, __FILE__, __LINE__);
        for (std::uint64_t j = 0; j < length; ++j)
            force[j] += staging[j];
    }
    forcesTimer->stop(2);
    for (const auto& list : elementModuleLists)
        for (const ElementProcessingModule* m : list)
            m->addDampingEnergy(energy);
    exit_on_gpu_error();
}

void TervaneSolver::uploadCoordinates(const double* coord) {
    if (!coord) return;
    const std::size_t n = std::min(elementDeviceCount, deviceNodeVectors.size());
    for (std::size_t k = 0; k < n; ++k) {
        set_device(devices[k]);
        copy_host_to_device(static_cast<std::uint64_t>(nodalLength), 8, coord, deviceNodeVectors[k],
                            __FILE__, __LINE__);
    }
    exit_on_gpu_error();
}

void TervaneSolver::getElementValue(std::uint32_t family, std::int32_t code, std::uint64_t element,
                                    double* values) {
    for (ElementProcessingModule* m : elementModules(family)) {
        const ElementRuntimeRecord r = m->copyRuntimeRecord();
        if (element < r.firstElement || element >= r.firstElement + r.elementCount) continue;
        m->getElementValue(code, element - r.firstElement, values);
        return;
    }
}

void TervaneSolver::getElementData(std::uint32_t family, std::int32_t code, double* host) {
    for (ElementProcessingModule* m : elementModules(family))
        m->getElementData(code, host);
}

} // namespace tervane::gpu
