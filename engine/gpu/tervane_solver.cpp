/*
 * Sets up, drives and tears down the GPU side of a run. The constructor prepares the info file,
 * host devices if needed, thread pools, the phase table and timers; the set-up calls then build
 * one module per feature, which the solver owns through raw pointers. The run calls forward to
 * these modules, mostly by making the module's device current, calling it and checking for a GPU
 * error, and do nothing when the module is absent. Contact has an asynchronous step: runContactPre
 * queues host work that waitContact joins. The destructor reports timings first, then stops the
 * pools, frees buffers and modules, and resets the devices last.
 */
#include "gpu/tervane_solver.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_solver_entry.hpp"
#include "gpu/element_record.hpp"
#include "gpu/particle_contact.hpp"
#include "gpu/particle_contact_run.hpp"
#include "gpu/particle_module.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <new>

namespace tervane::gpu {

// Gives the index shared by kFamilySlots, familyModules and elementModuleLists, or -1 for an
// unknown family. Callers must test for -1 before converting it to an unsigned index.
int family_slot(std::uint32_t family) {
    for (std::size_t s = 0; s < kFamilySlots.size(); ++s)
        if (kFamilySlots[s] == family) return static_cast<int>(s);
    return -1;
}

// Makes enough host devices to cover every device number the run names. With a requested count of
// 1 and a phase table whose largest entry is 2, three devices are made; with 30000 MB available
// each gets 10000 MB.
platform::HostDeviceSetup host_stand_in_setup(std::int32_t requestedCount,
                                              const std::int32_t* phaseDevices,
                                              std::int32_t requestedDevice,
                                              std::uint64_t availableMb) {
    // At least one device, which also keeps the division of the memory below from dividing by
    // zero.
    std::int32_t count = std::max(requestedCount, 1);
    std::int32_t largest = requestedDevice;
    if (phaseDevices)
        for (int k = 0; k < kPhaseRows * kPhaseColumns; ++k)
            largest = std::max(largest, phaseDevices[k]);
    // Device numbers start at 0, so the largest one needs one device more than its value. If every
    // entry is -1 this adds nothing.
    count = std::max(count, largest + 1);
    platform::HostDeviceSetup setup;
    for (std::int32_t k = 0; k < count; ++k) {
        platform::HostDevice d;
        d.name = "Host device";
        // The devices share one host memory, so each is given an equal part; reporting the full
        // figure for each would promise the same memory several times.
        d.freeMemoryMb = availableMb / static_cast<std::uint64_t>(count);
        d.totalMemoryMb = d.freeMemoryMb;
        d.kernelTimeout = 0;
        setup.devices.push_back(d);
    }
    return setup;
}

// Gives the memory Linux reports as available, converted from kB: 16384000 kB becomes 16000 MB.
// The result is 0 where the file or the entry cannot be read.
std::uint64_t host_available_memory_mb() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    // Takes three words at a time: name, number, unit. Entries without a unit would break this
    // pattern, but /proc/meminfo has MemAvailable near its top, ahead of them.
    while (in >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb / 1024;
    return 0;
}

// Turns a flat list of key and value pairs into a map: {0, 8000, 1, 6000, -1} gives 0 -> 8000 and
// 1 -> 6000. A null list gives an empty map, and a key given twice keeps its last value.
std::unordered_map<std::int32_t, std::int32_t> memory_caps(const std::int32_t* pairs) {
    std::unordered_map<std::int32_t, std::int32_t> caps;
    if (!pairs) return caps;
    for (int k = 0; k < kMemoryPairs; ++k) {
        // A key of -1 ends the list early; the value after it is not read. Without it, all
        // kMemoryPairs pairs must be present.
        if (pairs[2 * k] == -1) break;
        caps[pairs[2 * k]] = pairs[2 * k + 1];
    }
    return caps;
}

// The order of the steps matters: the info file path is needed by the timers, and host devices are
// configured before devices are counted. The strings are moved into the members, so the body must
// use the members and not the parameters. The stop pointer is only stored and stays the caller's.
TervaneSolver::TervaneSolver(std::int32_t nodes, std::size_t requestedDeviceCount,
                             const std::int32_t* phaseTable, std::int32_t requested,
                             std::int32_t option, const std::int32_t* devicePairs,
                             std::int32_t debug, std::int32_t model, std::int32_t outputSwitch,
                             std::string versionText, std::string folder,
                             std::string materialLibrary, std::int32_t* stop)
    : deviceCount(requestedDeviceCount), elementDeviceCount(requestedDeviceCount), moduleCount(0),
      nodalLength(3 * nodes), nodeCount(nodes), requestedDevice(requested), deviceOption(option),
      stopRequest(stop), debugOptions(debug), modelOption(model), writeReports(outputSwitch == 1),
      version(std::move(versionText)), outputFolder(std::move(folder)),
      userMaterialLibrary(std::move(materialLibrary)) {
    // The name is joined on without a separator, so the folder has to bring its own: "out/" gives
    // "out/gpu.info".
    infoFilePath = outputFolder + "gpu.info";
    set_gpu_info_path(infoFilePath);
    set_debug_options(debugOptions);
    // Opening with "w" empties the file of an earlier run, since later writers append. This
    // happens for every nonzero switch, whereas writeReports is set only by 1.
    if (outputSwitch != 0)
        if (std::FILE* f = std::fopen(infoFilePath.c_str(), "w")) std::fclose(f);
    // Without a CUDA device the run's devices are host devices, unless a test configured some.
    platform::GpuRuntime& rt = platform::gpu_runtime();
    if (rt.kind() == platform::GpuBackendKind::host &&
        platform::host_device_setup().devices.empty())
        platform::use_host_devices(host_stand_in_setup(static_cast<std::int32_t>(deviceCount),
                                                       phaseTable, requestedDevice,
                                                       host_available_memory_mb()));
    availableDevices = count_cuda_devices();
    phaseCount = kPhaseRows;
    // Sized for the larger of the two device counts, which both start from the requested count.
    devicePool = std::make_unique<ThreadPool>(
        static_cast<std::int32_t>(std::max(deviceCount, elementDeviceCount)));
    contactPool = std::make_unique<ThreadPool>(1);
    // The nothrow form gives null instead of an exception, hence the test before the table is
    // filled.
    phaseDevices = new (std::nothrow) std::int32_t[kPhaseRows * kPhaseColumns]();
    if (phaseDevices) {
        // A given table must hold kPhaseRows * kPhaseColumns entries, as all are copied. Without
        // one every entry is -1, the number the solver uses for no device.
        if (phaseTable)
            std::copy(phaseTable, phaseTable + kPhaseRows * kPhaseColumns, phaseDevices);
        else
            std::fill(phaseDevices, phaseDevices + kPhaseRows * kPhaseColumns, -1);
    }
    memoryCaps = memory_caps(devicePairs);
    getSetTimer = std::make_unique<GpuTimer>(infoFilePath);
    forcesTimer = std::make_unique<GpuTimer>(infoFilePath);
    peerAccess = false;
    peerAccessChecked = false;
}

TervaneSolver::~TervaneSolver() {
    // Has to come first: the report reads both timers and the modules, which are destroyed below.
    if (writeReports) printTimingInfo();
    getSetTimer.reset();
    forcesTimer.reset();
    // No per-device task may still run while its buffers and modules go.
    devicePool.reset();
    contactPool.reset();
    delete[] phaseDevices;
    phaseDevices = nullptr;
    // A model without nodes still got (empty) node buffers: free whatever was made.
    for (std::size_t i = 0; i < deviceNodeVectors.size(); ++i) {
        // The buffer lists run parallel to devices: entry i of each belongs to devices[i], which
        // is made current before its buffers are freed.
        set_device(devices[i]);
        device_free(deviceNodeVectors[i], __FILE__, __LINE__);
        device_free(deviceNodeForces[i], __FILE__, __LINE__);
        device_free(deviceNodeInts[i], __FILE__, __LINE__);
        device_free(deviceNodeIntResults[i], __FILE__, __LINE__);
        pinned_free(hostNodeVectors[i], __FILE__, __LINE__);
        pinned_free(hostNodeIntVectors[i], __FILE__, __LINE__);
    }
    for (std::size_t s = 0; s < familyModules.size(); ++s) {
        // The familyModules entry decides for the whole family: without it the module list of that
        // slot is not visited.
        if (!familyModules[s]) continue;
        delete familyModules[s];
        familyModules[s] = nullptr;
        for (ElementProcessingModule* m : elementModuleLists[s]) {
            m->release();
            delete m;
        }
        elementModuleLists[s].clear();
    }
    // Takes the member by reference so that it can be nulled after the delete. A device of -1
    // means the module was not placed; it is then released without switching devices.
    auto releaseFeature = [](auto*& module, std::int32_t device, auto release) {
        if (!module) return;
        if (device != -1) set_device(device);
        release(*module);
        delete module;
        module = nullptr;
    };
    releaseFeature(conjugateGradientModule, conjugateGradientDevice,
                   [](ConjugateGradientModule& m) { m.release(); });
    releaseFeature(particlesModule, particlesDevice, [](ParticlesModule& m) { m.release(); });
    releaseFeature(timeIntegrationModule, timeIntegrationDevice,
                   [](TimeIntegrationModule& m) { m.release(); });
    releaseFeature(contactModule, contactDevice, [](ContactModule& m) { m.release(); });
    releaseFeature(vaaModule, vaaDevice, [](VaaModule& m) { m.releaseDevice(); });
    releaseFeature(cfdModule, cfdDevice, [](CfdModule& m) { m.release(); });
    for (std::size_t i = 0; i < polygonModules.size(); ++i) {
        if (!polygonModules[i]) continue;
        set_device(polygonDevices[i]);
        polygonModules[i]->release();
        // The set-up module may itself be one of the placed ones. Clearing the pointer here keeps
        // the delete after the loop from deleting the same object twice.
        if (polygonModules[i] == polygonModule) polygonModule = nullptr;
        delete polygonModules[i];
    }
    polygonModules.clear();
    // The set-up polygon module is only a template for the placed ones: it goes here.
    delete polygonModule;
    polygonModule = nullptr;
    // One check covers all the releases above, before the streams and devices go.
    exit_on_gpu_error();
    platform::GpuRuntime& rt = platform::gpu_runtime();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // A CUDA device reset destroys the allocations and streams the process still has on that
        // device, so it must follow all the frees above.
        set_device(devices[i]);
        // There are streams for the first deviceCount devices only, while the devices list may be
        // longer.
        if (streams && i < deviceCount)
            check_cuda(rt.streamDestroy(streams[i]), __FILE__, __LINE__);
        check_cuda(rt.deviceReset(), __FILE__, __LINE__);
    }
    // The array of stream handles is freed after the loop, which still reads it.
    host_free(streams, __FILE__, __LINE__);
    streams = nullptr;
}

// Appends a table to the info file: each feature has a line with its total, followed by the rows
// its modules print. It needs both timers and the modules alive, which is why the destructor calls
// it before anything else.
void TervaneSolver::printTimingInfo() {
    std::FILE* f = std::fopen(infoFilePath.c_str(), "a");
    if (!f) return; // nowhere to report to; the run itself is not affected
    std::fputs("\n[ GPU TIMING INFO ]\n\n", f);
    const char* dashes = "  --------------------------------------------------------------------\n";
    std::fputs(dashes, f);
    std::fputs("  MODULE                     TOTAL     COMPUTE        SEND     RECEIVE\n", f);
    std::fputs(dashes, f);
    // Summed ahead of printing, because the heading with the total comes before the rows and both
    // are left out when the total is zero.
    float elements = 0;
    for (std::size_t s = 0; s < familyModules.size(); ++s)
        if (familyModules[s])
            for (const ElementProcessingModule* m : elementModuleLists[s])
                elements += m->totalTime();
    auto line = [f](const char* label, float seconds) {
        std::fprintf(f, "  %-22s%10.3f\n", label, static_cast<double>(seconds));
        // The timers and modules are not handed f and write their rows on their own, so the
        // buffered text has to reach the file first or the lines would come out in the wrong
        // order.
        std::fflush(f);
    };
    const float general = getSetTimer->total() + forcesTimer->total();
    line("General", general);
    getSetTimer->printRow(true, "get/set");
    forcesTimer->printRow(true, "forces");
    if (elements != 0) {
        line("Element processing", elements);
        for (std::size_t s = 0; s < familyModules.size(); ++s)
            if (familyModules[s])
                for (const ElementProcessingModule* m : elementModuleLists[s])
                    m->printTimes();
    }
    // These start at zero so that absent modules add nothing to the final total.
    float contact = 0, integration = 0, particles = 0, vaa = 0, cfd = 0;
    if (contactModule) {
        contact = contactModule->totalTime();
        line("Contact", contact);
        contactModule->printTimes();
    }
    // The set-up module decides whether the section appears; the times come from the placed
    // modules.
    if (polygonModule) {
        float polygons = 0;
        for (const PolygonModule* m : polygonModules)
            polygons += m->totalTime();
        line("Polygon", polygons);
        for (const PolygonModule* m : polygonModules)
            m->printTimes();
    }
    if (particlesModule) {
        particles = particlesModule->totalTime();
        line("Particles", particles);
        particlesModule->printTimes();
        // Printed under the particles but not added to a total here.
        if (const ParticlesContactModule* c = particle_device_contact_module()) c->printTiming();
    }
    // The conjugate gradient and time integration modules share one total, and either may be
    // missing.
    if (conjugateGradientModule || timeIntegrationModule) {
        if (timeIntegrationModule) integration += timeIntegrationModule->totalTime();
        if (conjugateGradientModule) integration += conjugateGradientModule->totalTime();
        line("Time integration", integration);
        if (timeIntegrationModule) timeIntegrationModule->printTimes();
        if (conjugateGradientModule) conjugateGradientModule->printTimes();
    }
    if (vaaModule) {
        vaa = vaaModule->timingTotal();
        line("Vulnerable analysis", vaa);
        vaaModule->printTimingRows();
    }
    if (cfdModule) {
        cfd = cfdModule->totalTime();
        line("Fluid mechanics", cfd);
        cfdModule->printTimes();
    }
    const float total = general + elements + contact + integration + particles + vaa + cfd;
    std::fprintf(f, "  %-22s%10.3f\n\n", "Total time", static_cast<double>(total));
    std::fclose(f);
}

// Moves the collected log text to the info file and adds a newline. With reports off the text
// stays in infoLog; with reports on it is cleared even if the file could not be opened.
void TervaneSolver::flushInfoLog() {
    const std::string text = infoLog.str();
    if (!writeReports || text.empty()) return;
    if (std::FILE* f = std::fopen(infoFilePath.c_str(), "a")) {
        std::fprintf(f, "%s\n", text.c_str());
        std::fclose(f);
    }
    infoLog.str("");
}

// Unlike flushInfoLog, writes whether or not reports are on and adds no newline.
void TervaneSolver::appendLog() {
    if (std::FILE* f = std::fopen(infoFilePath.c_str(), "a")) {
        const std::string text = infoLog.str();
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    infoLog.str("");
}

// Returns a copy of the list, but the modules in it still belong to the solver. The list is empty
// for an unknown family and for one that has not been set up.
std::vector<ElementProcessingModule*> TervaneSolver::elementModules(std::uint32_t family) const {
    const int slot = family_slot(family);
    if (slot < 0 || !familyModules[static_cast<std::size_t>(slot)]) return {};
    return elementModuleLists[static_cast<std::size_t>(slot)];
}

// An unknown family or a null record is ignored. Setting up a family again replaces its module in
// familyModules.
void TervaneSolver::setupElementProcessing(std::uint32_t family, const ElementSetupParam* record) {
    const int slot = family_slot(family);
    if (slot < 0 || !record) return;
    // A record with the family's arrays gives the module that runs the element phases; one
    // with counts only holds the family's figure of the memory plan.
    if (record->arrays[0] != nullptr) {
        // Goes to the overload for the runtime record, not back into this one.
        setupElementProcessing(family, element_runtime_record(*record));
        return;
    }
    // Only the timer and the two option fields are filled in here; this module is given no node
    // arrays.
    NodeBufferRecord buffers;
    buffers.getSetTimer = getSetTimer.get();
    buffers.debugOptions = debugOptions;
    buffers.modelOption = modelOption;
    // Deleting a null pointer does nothing, so the first set-up of a family needs no test.
    delete familyModules[static_cast<std::size_t>(slot)];
    familyModules[static_cast<std::size_t>(slot)] =
        new ElementProcessingModule(family, 1, *record, buffers, userMaterialLibrary, infoFilePath);
    ++moduleCount;
}

namespace {
// A repeated set-up replaces the earlier module rather than leaking it.
template <class M, class... A> M* replace(M*& field, std::int32_t& count, A&&... args) {
    // The old module goes before the new one is built, so the two never exist side by side.
    // Pointers handed out by an earlier set-up become invalid here.
    delete field;
    field = new M(std::forward<A>(args)...);
    // Counts set-up calls: a replacement raises it too.
    ++count;
    return field;
}
} // namespace

ConjugateGradientModule* TervaneSolver::setupConjugateGradient(const CgSetupParam* record) {
    // The record is dereferenced at once, here and in the set-ups that follow, so it must not be
    // null. The returned module stays the solver's and must not be deleted by the caller.
    return replace(conjugateGradientModule, moduleCount, *record, debugOptions, modelOption,
                   infoFilePath);
}
ParticlesModule* TervaneSolver::setupParticles(const ParticlesSetupParam* record) {
    return replace(particlesModule, moduleCount, *record, debugOptions, modelOption, infoFilePath);
}
TimeIntegrationModule*
TervaneSolver::setupTimeIntegration(const TimeIntegrationSetupParam* record) {
    return replace(timeIntegrationModule, moduleCount, *record, debugOptions, modelOption,
                   infoFilePath);
}
ContactModule* TervaneSolver::setupContact(const ContactSetupParam* record) {
    return replace(contactModule, moduleCount, *record, debugOptions, modelOption, writeReports,
                   infoFilePath);
}
PolygonModule* TervaneSolver::setupPolygons(const PolygonSetupParam* record) {
    // Builds only the template. The run calls below work on the placed modules in polygonModules,
    // not on this one.
    return replace(polygonModule, moduleCount, *record, debugOptions, modelOption, writeReports,
                   infoFilePath);
}
void TervaneSolver::setupVaa(const VaaSetupParam* record) {
    // Hands on the stop pointer given to the constructor, so the caller's variable has to outlive
    // the solver.
    replace(vaaModule, moduleCount, *record, debugOptions, modelOption, stopRequest, writeReports,
            infoFilePath);
}
CfdModule* TervaneSolver::setupCfd(const CfdSetupParam* record) {
    return replace(cfdModule, moduleCount, *record, debugOptions, modelOption, writeReports,
                   infoFilePath);
}

void TervaneSolver::waitAll(std::vector<TaskTicket>& tickets) {
    waitAll(tickets.data(), tickets.size());
}

void TervaneSolver::waitAll(TaskTicket* tickets, std::size_t count) {
    // A task left running would still write the solver core's arrays: every one is waited
    // for before the first failure goes on.
    std::exception_ptr first;
    // If tickets 1 and 3 of four fail, 2 and 3 are still waited for and the exception of 1 is
    // rethrown; that of 3 is dropped.
    for (std::size_t k = 0; k < count; ++k) {
        try {
            tickets[k].wait();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

// Forwarding. Each makes the module's device current, calls it and checks for a GPU error.
void TervaneSolver::solveConjugateGradient(CgSolveParam p) {
    if (!conjugateGradientModule) return;
    set_device(conjugateGradientDevice);
    conjugateGradientModule->solve(p);
    exit_on_gpu_error();
}
void TervaneSolver::setConjugateGradientData(float* values) {
    // Also ignored while the module has no device, unlike solveConjugateGradient, which tests only
    // for the module.
    if (!conjugateGradientModule || conjugateGradientDevice == -1) return;
    set_device(conjugateGradientDevice);
    conjugateGradientModule->setData(values);
    exit_on_gpu_error();
}
void TervaneSolver::runParticles(ParticlesRunParam p) {
    if (!particlesModule) return;
    set_device(particlesDevice);
    particlesModule->step(p);
    exit_on_gpu_error();
}
void TervaneSolver::getParticleSurface(float* out) {
    if (!particlesModule) return;
    set_device(particlesDevice);
    // The floats are written as Float4, so out needs room for four floats per entry.
    particlesModule->getParticleSurface(reinterpret_cast<Float4*>(out));
    exit_on_gpu_error();
}
void TervaneSolver::releaseParticles() {
    if (!particlesModule) return;
    set_device(particlesDevice);
    // Releases what the module holds but keeps the object. The destructor calls release on it
    // again, so release must accept a second call.
    particlesModule->release();
    exit_on_gpu_error();
}
void TervaneSolver::setParticleSwitches(std::int32_t a, std::int32_t b) {
    if (!particlesModule) return;
    set_device(particlesDevice);
    particlesModule->setSwitches(a, b);
    exit_on_gpu_error();
}
void TervaneSolver::setParticleData(std::int32_t array, std::int32_t size, float* values) {
    if (!particlesModule) return;
    // Started only after the test for the module, so that each start has its stop. The stop
    // follows the error check, which is therefore part of the measured time.
    getSetTimer->start(1);
    set_device(particlesDevice);
    particlesModule->setParticleData(array, size, values);
    exit_on_gpu_error();
    getSetTimer->stop(1);
}
void TervaneSolver::runAccelerations(AccelerationParam p) {
    if (!timeIntegrationModule) return;
    set_device(timeIntegrationDevice);
    timeIntegrationModule->runAccelerations(p);
    exit_on_gpu_error();
}
void TervaneSolver::setTimeIntegrationData(TimeIntegrationDataParam p) {
    if (!timeIntegrationModule) return;
    set_device(timeIntegrationDevice);
    timeIntegrationModule->uploadForces(p);
    exit_on_gpu_error();
}
void TervaneSolver::runTimeIntegration(TimeIntegrationParam p, double* displacement) {
    if (!timeIntegrationModule) return;
    set_device(timeIntegrationDevice);
    timeIntegrationModule->runTimeIntegration(p, displacement);
    exit_on_gpu_error();
}
void TervaneSolver::runContactSearch(ContactSearchParam p) {
    if (!contactModule) return;
    set_device(contactDevice);
    contactModule->runSearch(p);
    exit_on_gpu_error();
}
void TervaneSolver::updatePolygons(PolygonUpdateParam p) {
    // Only the first placed module gets the update, whereas setPolygonActiveList and
    // setPolygonPreviousCoordinates go to all of them.
    if (polygonModules.empty() || !polygonModules.front()) return;
    set_device(polygonDevices.front());
    polygonModules.front()->update(p);
    exit_on_gpu_error();
}
void TervaneSolver::runContactPre(const ContactPreParam& p) {
    // With neither a particle nor a contact device there is nothing to prepare and only the error
    // check runs.
    if (particlesDevice != -1 || contactDevice != -1) {
        // Without a polygon module (a particle device whose particles take no contact
        // surfaces) there is no polygon pre-pass to run.
        if (!polygonModules.empty() && polygonModules.front()) {
            // The contact device takes precedence when both are set.
            set_device(contactDevice != -1 ? contactDevice : particlesDevice);
            polygonModules.front()->runPre(p);
        }
        if (contactDevice != -1 && contactModule) {
            set_device(contactDevice);
            contactModule->runPre(p);
            // A ticket queues once at a time: an earlier cycle's clearing still pending is
            // joined before the next is queued (the one worker runs them in order anyway).
            if (contactFuture.pending()) contactFuture.wait();
            // A member and not a local, because the queued task reads it through a pointer after
            // this function has returned. It may be overwritten only once the previous task is
            // joined, so the wait has to stay ahead of this line.
            contactClear = {contactModule, p.contactForce, p.contactDistance};
            contactPool->enqueue(
                contactFuture,
                [](void* context) {
                    // The context is the contactClear member. Its force and distance arrays belong
                    // to the caller, who must leave them alone until waitContact has joined the
                    // task.
                    const auto* c = static_cast<const ContactClear*>(context);
                    c->module->clearHostResults(c->force, c->distance);
                },
                &contactClear);
        }
    }
    exit_on_gpu_error();
}
// Joins the clearing of the host results before waiting for the module, so that the two never
// overlap. When nothing is pending it returns at once, without touching the module.
void TervaneSolver::waitContact() {
    if (!contactFuture.pending()) return;
    contactFuture.wait();
    set_device(contactDevice);
    contactModule->wait();
    exit_on_gpu_error();
}
void TervaneSolver::uploadContactCoordinates(const double* coord) {
    if (!coord || !contactModule || contactDevice < 0) return;
    // Looks up the position of the contact device, not its number: with devices {0, 2} and contact
    // device 2 the slot is 1. A device not in the list gives devices.size(), which the next test
    // is there to catch.
    const auto slot = static_cast<std::size_t>(
        std::find(devices.begin(), devices.end(), contactDevice) - devices.begin());
    if (slot >= deviceNodeVectors.size()) return;
    set_device(contactDevice);
    // Copies three 8-byte doubles per node: 1000 nodes make 3000 values or 24000 bytes, and coord
    // must hold that many.
    copy_host_to_device(static_cast<std::uint64_t>(nodalLength), 8, coord, deviceNodeVectors[slot],
                        __FILE__, __LINE__);
    exit_on_gpu_error();
}
bool TervaneSolver::nodalUpdateStepped() const {
    // False without a time integration module, so callers need not test for one.
    return timeIntegrationModule && timeIntegrationModule->stepped();
}
void TervaneSolver::setPolygonActiveList(const std::int32_t* active, const std::int32_t* nodes,
                                         const std::int32_t* edges, const float* faceCoordinates) {
    onDevices(polygonModules.size(), [&](std::size_t i) {
        // CUDA keeps the current device per host thread, so it is set inside the callable, on
        // whichever thread that runs.
        set_device(polygonDevices[i]);
        polygonModules[i]->setActiveList(active, nodes, edges, faceCoordinates);
    });
    exit_on_gpu_error();
}
void TervaneSolver::setPolygonPreviousCoordinates(const double* coordinates) {
    // As with the active list, every placed module gets the same host array, each on its own
    // device.
    onDevices(polygonModules.size(), [&](std::size_t i) {
        set_device(polygonDevices[i]);
        polygonModules[i]->setPreviousCoordinates(coordinates);
    });
    exit_on_gpu_error();
}
std::int32_t TervaneSolver::runVaa(VaaRunParam p) {
    // A run without this module gives status 0. Otherwise the status is returned only after the
    // GPU error check.
    if (!vaaModule) return 0;
    set_device(vaaDevice);
    const std::int32_t status = vaaModule->run(p);
    exit_on_gpu_error();
    return status;
}
void TervaneSolver::getVaaModelData(float* reals, std::int32_t* a, std::int32_t* b, std::int32_t* c,
                                    std::int32_t* d, std::int32_t* e, std::int32_t option) {
    // Neither sets a device nor checks for a GPU error. Without the module the output arrays are
    // left as they were.
    if (vaaModule) vaaModule->getModelData(reals, a, b, c, d, e, option);
}
void TervaneSolver::runCfd(CfdRunParam p) {
    if (!cfdModule) return;
    set_device(cfdDevice);
    cfdModule->step(p);
    exit_on_gpu_error();
}
void TervaneSolver::runCfdSphCoupling(CfdSphCouplingParam p) {
    if (!cfdModule) return;
    set_device(cfdDevice);
    cfdModule->sphCoupling(p);
    exit_on_gpu_error();
}

namespace {
// A CFD transfer, timed as received data (uploads included).
template <class Call> void cfd_transfer(GpuTimer& timer, std::int32_t device, Call call) {
    // Callers test cfdModule first, so the timer never starts for a transfer that does not take
    // place. The index must be the same in start and stop; setParticleData uses index 1 instead.
    timer.start(2);
    set_device(device);
    call();
    exit_on_gpu_error();
    timer.stop(2);
}
} // namespace

void TervaneSolver::getCfdCellData(float* cells) {
    if (!cfdModule) return;
    cfd_transfer(*getSetTimer, cfdDevice, [&] { cfdModule->getCellData(cells); });
}
void TervaneSolver::setCfdCellData(float* cells) {
    if (!cfdModule) return;
    // The call runs inside cfd_transfer before it returns, so capturing by reference is enough
    // here and in the other transfers.
    cfd_transfer(*getSetTimer, cfdDevice, [&] { cfdModule->setCellData(cells); });
}
void TervaneSolver::getCfdCouplingData(CfdCouplingDataParam p) {
    if (!cfdModule) return;
    cfd_transfer(*getSetTimer, cfdDevice, [&] { cfdModule->getCouplingData(p); });
}
void TervaneSolver::setCfdCouplingData(CfdCouplingDataParam p) {
    if (!cfdModule) return;
    cfd_transfer(*getSetTimer, cfdDevice, [&] { cfdModule->setCouplingData(p); });
}

// Creates the solver and registers it with gpu_solver_adopt together with the function that
// deletes it. The returned pointer is for use only: deleting it as well would destroy the solver
// twice.
TervaneSolver* gpu_solver_make(std::int32_t nodeCount, std::size_t requestedDeviceCount,
                               const std::int32_t* phaseDevices, std::int32_t requestedDevice,
                               std::int32_t deviceOption, const std::int32_t* devicePairs,
                               std::int32_t debugOptions, std::int32_t modelOption,
                               std::int32_t outputSwitch, std::string version,
                               std::string outputFolder, std::string userMaterialLibrary,
                               std::int32_t* stopRequest) {
    auto* solver = new TervaneSolver(nodeCount, requestedDeviceCount, phaseDevices, requestedDevice,
                                     deviceOption, devicePairs, debugOptions, modelOption,
                                     outputSwitch, std::move(version), std::move(outputFolder),
                                     std::move(userMaterialLibrary), stopRequest);
    gpu_solver_adopt(solver, [](TervaneSolver* s) { delete s; });
    return solver;
}

} // namespace tervane::gpu
