// The device memory plan: every module sized before anything is allocated, the shortage
// report, the node buffers, the placement of each module, the element split and the report of
// what was planned.

#include "gpu/tervane_solver.hpp"

#include "core/gpu_api.hpp"
#include "gpu/device_tasks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tervane::gpu {

namespace {

// Upper limit for one device's part in an even split. However much memory is free, element_shares
// splits evenly only while each part stays below this figure.
constexpr std::int64_t kEvenSplitCapMb = 65536;

// The text is cut at 599 characters, so only short rows go through here; long device lists are
// appended by the callers. The values must match the pattern's conversions in type and number.
std::string format(const char* pattern, auto... values) {
    char line[600];
    std::snprintf(line, sizeof line, pattern, values...);
    return line;
}

// Flushes standard output first, so that earlier output appears before the error message. It does
// not return, and callers rely on that.
[[noreturn]] void stop_run(const std::string& message) {
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
    std::exit(1);
}

// The row of phaseDevices whose first entry names a kind's preferred device.
int preference_row(std::int32_t kind) {
    switch (kind) {
    case kKindContact:
        return 3;
    case kKindMassScaling:
    case kKindTimeIntegration:
        return 0;
    case kKindParticles:
        return 2;
    case kKindElements:
        return 1;
    case kKindAssessment:
        return 5;
    case kKindCfd:
        return 6;
    default:
        return -1;
    }
}

} // namespace

// Estimate for the nodal vectors, rounded up to whole 2 MiB blocks per vector. A nodalLength of
// 300000 takes 2400000 bytes, hence 2 blocks, and on two devices the result is 2 * 2 * 4 = 16 MB.
// Without element modules the figure is zero.
std::int64_t general_memory_mb(std::int64_t nodalLength, std::size_t deviceCount,
                               std::int32_t moduleCount) {
    if (moduleCount == 0) return 0;
    constexpr std::int64_t kTwoMiB = 1 << 21;
    const std::int64_t blocks = (nodalLength * 8 + kTwoMiB - 1) / kTwoMiB;
    return blocks * static_cast<std::int64_t>(deviceCount) * 4;
}

// Returns one fraction per element device, in slot order. The list may be shorter than the devices
// offered, and the caller takes its length as the new number of element devices. elementMb must
// not be zero, since the uneven split divides by it; the caller skips the call in that case.
std::vector<float> element_shares(std::int64_t elementMb, const std::vector<ShareDevice>& devices) {
    // Equal shares over as many devices as can hold them, so that no device waits for another.
    for (std::size_t n = devices.size(); n > 0; --n) {
        // The smallest free memory among the first n devices limits the even split. 10000 MB on
        // two devices with 6000 MB free gives 5000 each, which fits, so both get 0.5. If it does
        // not fit, the last device is dropped and the test repeated.
        std::int64_t m = kEvenSplitCapMb;
        for (std::size_t k = 0; k < n; ++k)
            m = std::min(m, devices[k].freeMb);
        if (elementMb / static_cast<std::int64_t>(n) < m)
            return std::vector<float>(n, 1.0f / static_cast<float>(n));
    }
    // Uneven split, filled from the front. 30000 MB over devices with 24000 and 12000 MB free fits
    // no even split; the first takes 90 percent of its free memory, 21600 MB or 0.72, and the
    // second the remaining 8400 MB or 0.28.
    std::vector<float> shares;
    std::int64_t rest = elementMb;
    const float perMb = 1.0f / static_cast<float>(elementMb);
    for (const ShareDevice& d : devices) {
        // Some memory is always left free, and more of it on a device with a kernel timeout: of
        // 8000 MB free it offers 6000, any other device 7200.
        const float factor = d.kernelTimeout != 0 ? 0.75f : 0.9f;
        const auto capacity =
            static_cast<std::int64_t>(std::floor(static_cast<float>(d.freeMb) * factor));
        // Share k goes to element device k: a device without room holds its place with none.
        if (capacity == 0) {
            shares.push_back(0.0f);
            continue;
        }
        // This device can take all that is left, so the list ends here and later devices get no
        // elements.
        if (capacity >= rest) {
            shares.push_back(static_cast<float>(rest) / static_cast<float>(elementMb));
            break;
        }
        shares.push_back(static_cast<float>(capacity) * perMb);
        rest -= capacity;
    }
    return shares;
}

// Turns the number of levels that fitted into the row multiple. All 5 of 5 gives 5; 3 of 5 gives
// 2, one level being held back once a larger one was refused; 1 of 5 stays at 1. Zero tells the
// caller that not even the smallest level fits.
std::int32_t assessment_multiplier(std::size_t accepted, std::size_t offered) {
    if (accepted == 0) return 0;
    if (accepted == offered) return static_cast<std::int32_t>(accepted);
    return std::max<std::int32_t>(static_cast<std::int32_t>(accepted) - 1, 1);
}

// Yields text such as " 0 (72%), 1 (28%)". The leading space belongs to it, because memory_row
// puts the list directly behind the word device. A single device is shown without a percentage.
std::string device_share_list(const std::vector<std::int32_t>& devices,
                              const std::vector<float>& shares) {
    std::string out;
    for (std::size_t k = 0; k < devices.size(); ++k) {
        out += (k ? ", " : " ") + std::to_string(devices[k]);
        if (devices.size() >= 2 && k < shares.size())
            out += format(" (%.0f%%)", static_cast<double>(shares[k] * 100.0f));
    }
    return out;
}

// The device list is joined after formatting, so a long one is not cut by the line buffer of
// format. It has to begin with a space.
std::string memory_row(const char* label, std::int64_t mb, const std::string& deviceList) {
    return format("%s%5d MB [device", label, static_cast<int>(mb)) + deviceList + "]";
}

// Returns a slot into deviceInfos and devices, not a device number, or -1 if nothing fits. A
// configured device is tried first, then the last slot, then the others from the front. Elements
// fill the slots from 0 upwards, so starting at the back keeps the other modules away from them
// where possible.
int TervaneSolver::chooseModuleDevice(std::int32_t kind, std::uint64_t needMb) {
    // Free memory is asked anew on every call, so a choice takes earlier modules into account only
    // once they are allocated. Negative readings become zero before the unsigned conversion, where
    // they would turn into huge values. The configured cap applies to the assessment alone.
    const auto available = [&](std::size_t p) {
        const GpuDeviceInfo& d = deviceInfos[p];
        auto mb = static_cast<std::uint64_t>(
            std::max<std::int64_t>(device_free_memory_mb(d.deviceIndex, d.pciBusId), 0));
        if (kind == kKindAssessment && d.memoryCapMb != 0) mb = std::min(mb, d.memoryCapMb);
        return mb;
    };
    if (deviceInfos.empty()) return -1;
    const int row = preference_row(kind);
    // The first column of the kind's row holds the wanted device number, and -1 there means no
    // wish. If the wanted device is in use but too full, the answer is -1 and no other device is
    // tried; the callers that place a module then fall back to the last slot.
    if (row >= 0 && phaseDevices && phaseDevices[row * kPhaseColumns] != -1) {
        const std::int32_t wanted = phaseDevices[row * kPhaseColumns];
        for (std::size_t p = 0; p < deviceInfos.size(); ++p)
            if (deviceInfos[p].deviceIndex == wanted)
                return needMb < available(p) ? static_cast<int>(p) : -1;
        // A device that is not in use (one physical device standing for several) is no
        // preference: the module goes where it fits.
    }
    const std::size_t last = deviceInfos.size() - 1;
    if (available(last) >= needMb) return static_cast<int>(last);
    for (std::size_t p = 0; p < last; ++p)
        if (available(p) > needMb) return static_cast<int>(p);
    return -1;
}

// Places particles that were not bound by the memory plan, and does nothing if they already are.
// It needs the devices to be initialised, and adds its estimate to the total that
// allocateDeviceMemory stored.
void TervaneSolver::placeParticles() {
    if (!particlesModule || particlesModule->bound() || deviceInfos.empty()) return;
    const std::int64_t mb = particlesModule->estimateMemory();
    int p = chooseModuleDevice(kKindParticles,
                               static_cast<std::uint64_t>(std::max<std::int64_t>(mb, 0)));
    // When no device reports enough room the last one is used anyway, the same fallback as in the
    // memory plan.
    if (p == -1) p = static_cast<int>(deviceInfos.size()) - 1;
    const auto slot = static_cast<std::size_t>(p);
    particlesDevice = devices[slot];
    set_device(particlesDevice);
    if (cfdModule) particlesModule->setSwitches(1, 0);
    particlesModule->allocate();
    particlesModule->bind(deviceInfos[slot]);
    // The contact surfaces the plan placed, when there are any; the particles' own contact pass
    // takes the structure from the host.
    particlesModule->initialise(polygonModules.empty() ? nullptr : polygonModules.front(),
                                slot < deviceNodeForces.size() ? deviceNodeForces[slot] : nullptr);
    usedMemoryMb += mb;
    exit_on_gpu_error();
}

// Sum of the estimates of all whole-family modules. If they add up to zero although elements
// exist, 1 is returned, because allocateDeviceMemory distributes elements only for a figure other
// than zero.
std::int64_t TervaneSolver::elementFigure() const {
    std::int64_t sum = 0;
    bool anyElements = false;
    for (const ElementProcessingModule* m : familyModules)
        if (m) {
            sum += m->estimateMemory();
            anyElements = anyElements || m->elementCount() > 0;
        }
    return sum == 0 && anyElements ? 1 : sum;
}

// Builds a separate polygon module for slot p from the setup record of the planned one, so several
// devices can each hold a copy. It needs the node buffers to exist and leaves that slot's device
// current. Without a planned module it returns null and changes nothing.
PolygonModule* TervaneSolver::placePolygonModule(int p) {
    if (!polygonModule) return nullptr;
    auto* polygons = new PolygonModule(polygonModule->setupRecord(), debugOptions, modelOption,
                                       writeReports, infoFilePath);
    const auto slot = static_cast<std::size_t>(p);
    set_device(devices[slot]);
    polygons->allocate();
    polygons->bind(deviceInfos[slot]);
    polygons->initialise(deviceNodeVectors[slot]);
    // Both lists grow together, so polygonDevices[k] is the device of polygonModules[k]. The
    // report takes the number of copies from them.
    polygonModules.push_back(polygons);
    polygonDevices.push_back(devices[slot]);
    return polygons;
}

// Sizes everything first, then creates the node buffers, then places the modules one by one, and
// the elements last with whatever memory remains. This order matters: modules are initialised with
// the nodal vectors, and each placement looks at the memory the earlier ones left free.
void TervaneSolver::allocateDeviceMemory() {
    initDevices(requestedDevice, deviceOption);
    std::int32_t freeTotal = 0;
    for (const GpuDeviceInfo& d : deviceInfos)
        freeTotal += static_cast<std::int32_t>(device_free_memory_mb(d.deviceIndex, d.pciBusId));

    const auto context = static_cast<std::int64_t>(contextMemoryMb);
    const std::int64_t elements = elementFigure();
    const std::int64_t general = general_memory_mb(nodalLength, deviceCount, moduleCount);
    const std::int64_t particles = particlesModule ? particlesModule->estimateMemory() : 0;
    const std::int64_t massScaling =
        conjugateGradientModule ? conjugateGradientModule->estimateMemory() : 0;
    const std::int64_t integration =
        timeIntegrationModule ? timeIntegrationModule->estimateMemory() : 0;
    const std::int64_t polygon = polygonModule ? polygonModule->estimateMemory() : 0;
    const std::int64_t contact = contactModule ? contactModule->estimateMemory() : 0;
    // The assessment's minimum counts its neighbour, point-coordinate and damage tables.
    if (vaaModule) vaaModule->prepareHostTables();
    const std::int64_t assessment = vaaModule ? vaaModule->minimumEstimate() : 0;
    const std::int64_t cfd = cfdModule ? cfdModule->estimateMemory() : 0;
    // The assessment is not part of this sum. It can run at several sizes and is fitted to the
    // free memory later, so only the total row of the report adds its minimum.
    const std::int64_t required = context + general + elements + polygon + contact + massScaling +
                                  integration + particles + cfd;

    // Builds the table for both the shortage report and the debug log. Figures of zero are left
    // out, while the total is always printed; the prefix indents the rows.
    const auto rows = [&](const char* prefix) {
        const std::pair<const char*, std::int64_t> figures[] = {
            {"  CUDA context:           ", context},
            {"  General:                ", general},
            {"  Element processing:     ", elements},
            {"  Polygon:                ", polygon},
            {"  Contact:                ", contact},
            {"  Selective mass scaling: ", massScaling},
            {"  Time integration:       ", integration},
            {"  Particles:              ", particles},
            {"  Vulnerability analysis: ", assessment},
            {"  Fluid mechanics:        ", cfd}};
        std::string out;
        for (const auto& [label, mb] : figures)
            if (mb != 0) out += format("%s%s%5d MB\n", prefix, label, static_cast<int>(mb));
        return out + format("%s  Total:                  %5d MB\n\n", prefix,
                            static_cast<int>(required + assessment));
    };
    // The comparison uses the sum over all devices. That a module fits on one particular device is
    // looked at only when it is placed.
    if (static_cast<std::int32_t>(required) > freeTotal && writeReports) {
        if (std::FILE* f = std::fopen(infoFilePath.c_str(), "a")) {
            std::fputs("[ MEMORY ALLOCATION ERROR ]\n\n"
                       "  The total amount of required GPU memory exceeds the available memory\n"
                       "  for the specific device. If the reported available memory is larger\n"
                       "  than the required, but the error still persists, one of the following\n"
                       "  reasons might explain the problem:\n\n"
                       "  - Another process might have claimed some memory while this simulation "
                       "was still initializing.\n"
                       "  - The reported amount of required memory (below) is an approximation "
                       "and not 100% accurate.\n",
                       f);
            std::fprintf(f,
                         "  - For TCC-enabled multi-GPU systems, the solver reserves some memory "
                         "(%d MB) for each device.\n",
                         memory_reserve());
            std::fputs("    This is due to prevent the CUDA context from failing when starting "
                       "additional simulations.\n\n"
                       "  Required GPU memory:\n",
                       f);
            std::fputs(rows("  ").c_str(), f);
            std::fputs("  Free GPU memory:\n", f);
            std::fprintf(f, "    Total:                  %5d MB\n\n", freeTotal);
            std::fclose(f);
        }
        stop_run(" GPU memory allocation error. Please check gpu.info for information.");
    }
    if (debug_option_enabled(kDebugLog))
        if (std::FILE* f = std::fopen(infoFilePath.c_str(), "a")) {
            std::fputs("[ REQUIRED GPU MEMORY ]\n\n", f);
            std::fputs(rows("").c_str(), f);
            std::fclose(f);
        }

    // Must come before any placement, as the modules below receive the nodal vectors of their
    // slot. The vectors are cleared before a module can read them.
    createNodeBuffers();
    setDeviceMemory();

    // From here on the rows are collected in infoLog and written by appendLog at the end, so the
    // log shows the final placement.
    infoLog << "[ INITIAL MEMORY USAGE ]\n\n";
    {
        // Context and general memory are the same on each device, so every one is listed with an
        // equal part, for example 33% with three devices. The copy is sorted for display; devices
        // itself has to keep its slot order.
        std::vector<std::int32_t> ascending = devices;
        std::sort(ascending.begin(), ascending.end());
        std::string list;
        for (std::size_t k = 0; k < ascending.size(); ++k) {
            list += (k ? ", " : " ") + std::to_string(ascending[k]);
            if (ascending.size() >= 2)
                list += format(" (%.0f%%)", 100.0 / static_cast<double>(ascending.size()));
        }
        if (contextMemoryMb != 0)
            infoLog << memory_row("  CUDA context:           ", context, list) << "\n";
        if (general != 0)
            infoLog << memory_row("  General:                ", general, list) << "\n";
    }

    const auto lastSlot = static_cast<int>(deviceInfos.size()) - 1;
    // Gives a slot in every case: if no device qualifies, the module goes to the last one.
    // Negative estimates count as zero.
    const auto place = [&](std::int32_t kind, std::int64_t mb) {
        const int p =
            chooseModuleDevice(kind, static_cast<std::uint64_t>(std::max<std::int64_t>(mb, 0)));
        return p == -1 ? lastSlot : p;
    };
    if (contactModule) {
        // The search works on the polygons of its own device, so the chosen slot has to hold both
        // figures together.
        const int p = place(kKindContact, contact + polygon);
        contactDevice = devices[static_cast<std::size_t>(p)];
        PolygonModule* polygons = placePolygonModule(p);
        // placePolygonModule selects the device only when there are polygons to place, so it is
        // selected here explicitly before the allocation.
        set_device(contactDevice);
        contactModule->allocate();
        contactModule->bind(deviceInfos[static_cast<std::size_t>(p)]);
        if (polygons)
            contactModule->initialise(*polygons, deviceNodeVectors[static_cast<std::size_t>(p)]);
    } else if (polygonModule && !(particlesModule && particlesModule->usesPolygons())) {
        // Contact surfaces without a device search: they go where the contact would.
        const int p = place(kKindContact, polygon);
        contactDevice = devices[static_cast<std::size_t>(p)];
        placePolygonModule(p);
    }
    if (conjugateGradientModule) {
        const int p = place(kKindMassScaling, massScaling);
        conjugateGradientDevice = devices[static_cast<std::size_t>(p)];
        set_device(conjugateGradientDevice);
        conjugateGradientModule->allocate();
        conjugateGradientModule->bind(deviceInfos[static_cast<std::size_t>(p)]);
        conjugateGradientModule->uploadMatrix();
    }
    if (timeIntegrationModule) {
        const int p = place(kKindTimeIntegration, integration);
        timeIntegrationDevice = devices[static_cast<std::size_t>(p)];
        set_device(timeIntegrationDevice);
        timeIntegrationModule->allocate();
        timeIntegrationModule->bind(deviceInfos[static_cast<std::size_t>(p)]);
        // Receives the nodal vector of the same slot, so the module and the vector it is given are
        // on one device.
        timeIntegrationModule->uploadConstantData(deviceNodeVectors[static_cast<std::size_t>(p)]);
    }
    if (particlesModule) {
        const int p = place(kKindParticles, particles);
        particlesDevice = devices[static_cast<std::size_t>(p)];
        set_device(particlesDevice);
        // Particles that use polygons need them on their own device. With the contact on device 0
        // and the particles on device 1 a second copy is made; on the same device the existing
        // module is shared.
        PolygonModule* polygons = nullptr;
        if (particlesModule->usesPolygons() &&
            (polygonModules.empty() || particlesDevice != contactDevice))
            polygons = placePolygonModule(p);
        else if (!polygonModules.empty())
            polygons = polygonModules.front();
        set_device(particlesDevice);
        if (cfdModule) particlesModule->setSwitches(1, 0);
        particlesModule->allocate();
        particlesModule->bind(deviceInfos[static_cast<std::size_t>(p)]);
        particlesModule->initialise(polygons, deviceNodeForces[static_cast<std::size_t>(p)]);
    }
    std::int64_t assessmentPlanned = 0;
    if (vaaModule) {
        // One estimate per row multiple, the first for a multiple of one. The loop goes up until a
        // level no longer fits and keeps the slot of the last one that did.
        std::vector<std::int64_t> levels = vaaModule->estimateTable();
        if (levels.empty()) levels.push_back(assessment); // a grid without rows
        std::size_t accepted = 0;
        int p = -1;
        for (std::int64_t level : levels) {
            const int q = chooseModuleDevice(
                kKindAssessment, static_cast<std::uint64_t>(std::max<std::int64_t>(level, 0)));
            if (q == -1) break;
            ++accepted;
            p = q;
        }
        // With levels of 500, 900 and 1300 MB and 1000 MB free, two of three are accepted, so the
        // multiple is 1 and 500 MB are planned. The slot kept in p had room for 900 MB and
        // therefore holds the smaller level too.
        const std::int32_t multiplier = assessment_multiplier(accepted, levels.size());
        if (multiplier == 0) {
            // The run ends here, so the placement rows collected so far are dropped and only the
            // shortage is reported.
            infoLog.str("");
            if (std::FILE* f = std::fopen(infoFilePath.c_str(), "a")) {
                std::fputs("[ INSUFFICIENT MEMORY ]\n\n"
                           "  The minimum amount of necessary GPU memory is greater than the "
                           "specified cap.\n\n"
                           "  Minimum required GPU memory:\n",
                           f);
                std::fprintf(f, "    Vulnerability analysis: %5d MB\n",
                             static_cast<int>(assessment));
                std::fclose(f);
            }
            stop_run(" The minimum amount of necessary GPU memory is greater than the specified "
                     "cap. Please check gpu.info for information.\n");
        }
        // The multiple is at least 1 and at most the number of levels here, so the index is valid,
        // and p names a real slot because at least one level was accepted.
        assessmentPlanned = levels[static_cast<std::size_t>(multiplier - 1)];
        vaaDevice = devices[static_cast<std::size_t>(p)];
        set_device(vaaDevice);
        vaaModule->bindDevice(deviceInfos[static_cast<std::size_t>(p)]);
        vaaModule->setRowMultiple(multiplier);
        vaaModule->allocateBuffers(true);
        vaaModule->uploadStaticModel();
    }
    // Comes after the particles because the coupling compares both devices and takes the array
    // view of the particle module, which must already be allocated.
    if (cfdModule) {
        const int p = place(kKindCfd, cfd);
        cfdDevice = devices[static_cast<std::size_t>(p)];
        set_device(cfdDevice);
        ParticleCouplingRecord coupling{};
        if (cfdModule->coupledWithParticles()) {
            if (!particlesModule)
                stop_run(" GPU acceleration for Discrete Particles must be enabled of coupled "
                         "with CFD");
            // The particles hold coupled particles when they hold SPH particles.
            if (particlesModule->kindCount(4) > 0) coupling.arrays[0] = particlesModule;
            if (!coupling.empty() && particlesDevice != cfdDevice)
                stop_run(" Discrete Particles and CFD must reside on the same GPU for this "
                         "functionality to work");
        }
        cfdModule->allocate();
        cfdModule->bind(deviceInfos[static_cast<std::size_t>(p)]);
        cfdModule->uploadInitial(coupling.empty() ? SphArrayView{}
                                                  : particlesModule->sphArrayView());
    }

    // Elements come last because they can be divided among devices. The free memory read here
    // already excludes every module allocated above.
    std::vector<float> shares;
    if (elements != 0) {
        const std::size_t n = std::min(elementDeviceCount, deviceInfos.size());
        std::vector<ShareDevice> candidates;
        for (std::size_t k = 0; k < n; ++k)
            candidates.push_back(
                {device_free_memory_mb(deviceInfos[k].deviceIndex, deviceInfos[k].pciBusId),
                 deviceInfos[k].kernelTimeout});
        shares = element_shares(elements, candidates);
        // From now on this is the number of devices that hold elements, which may be smaller than
        // requested. The pressure smoothing, for one, reduces over devices only when it is 2 or
        // more.
        elementDeviceCount = shares.size();
        // familyModules, kFamilySlots and elementModuleLists share the index s. Each whole-family
        // module supplies the record that is cut into runs, and the per-device modules go into the
        // list of the same slot.
        for (std::size_t s = 0; s < familyModules.size(); ++s)
            if (familyModules[s])
                distributeElements(kFamilySlots[s], shares, familyModules[s]->copyRuntimeRecord(),
                                   elementModuleLists[s]);
    }

    std::vector<std::int32_t> elementList;
    for (std::size_t k = 0; k < std::min(elementDeviceCount, deviceInfos.size()); ++k)
        elementList.push_back(deviceInfos[k].deviceIndex);
    std::sort(elementList.begin(), elementList.end());
    // Peer access is tried only with two or four element devices, taken as the neighbouring pairs
    // 0-1 and 2-3. The flag becomes true only if all pairs can do it; a single pair that cannot
    // switches it off for the whole solver.
    peerAccess = false;
    if (elementList.size() == 2 || elementList.size() == 4) {
        platform::GpuRuntime& rt = platform::gpu_runtime();
        bool everyPair = true;
        for (std::size_t i = 0; i + 1 < elementList.size(); i += 2) {
            const GpuDeviceInfo& a = deviceInfos[i];
            const GpuDeviceInfo& b = deviceInfos[i + 1];
            // Stays zero, and thus counts as no access, when the neighbour is not the first peer
            // listed for the device; the runtime is then not asked at all.
            int can = 0;
            if (a.peers[0] == b.deviceIndex)
                check_cuda(rt.deviceCanAccessPeer(can, a.deviceIndex, b.deviceIndex), __FILE__,
                           __LINE__);
            if (can == 0) {
                everyPair = false;
                continue;
            }
            set_device(a.deviceIndex);
            check_cuda(rt.deviceEnablePeerAccess(b.deviceIndex), __FILE__, __LINE__);
        }
        peerAccess = everyPair && !debug_option_enabled(kDebugNoP2P);
    }

    if (elements != 0)
        infoLog << memory_row("  Element processing:     ", elements,
                              device_share_list(elementList, shares))
                << (peerAccess ? " (P2P)" : "") << "\n";
    if (contactModule || !polygonModules.empty() ||
        (particlesModule && particlesModule->usesPolygons())) {
        std::string list;
        for (std::size_t k = 0; k < polygonDevices.size(); ++k)
            list += (k ? ", " : " ") + std::to_string(polygonDevices[k]);
        // Each device with a copy of the polygons needs the full amount, so the figure is
        // multiplied by the number of copies.
        infoLog << memory_row("  Polygon:                ",
                              static_cast<std::int64_t>(polygonDevices.size()) * polygon, list)
                << "\n";
    }
    // The module pointer serves only as a test for presence, so modules of different types can
    // share this helper.
    const auto single = [&](const void* module, const char* label, std::int64_t mb,
                            std::int32_t device) {
        if (module) infoLog << memory_row(label, mb, " " + std::to_string(device)) << "\n";
    };
    single(contactModule, "  Contact:                ", contact, contactDevice);
    single(conjugateGradientModule, "  Selective mass scaling: ", massScaling,
           conjugateGradientDevice);
    single(timeIntegrationModule, "  Time integration:       ", integration, timeIntegrationDevice);
    single(particlesModule, "  Particles:              ", particles, particlesDevice);
    single(vaaModule, "  Vulnerability analysis: ", assessmentPlanned, vaaDevice);
    single(cfdModule, "  Fluid mechanics:        ", cfd, cfdDevice);
    // Uses the assessment level actually chosen, whereas the shortage report had only its minimum
    // to go by.
    const std::int64_t total = required + assessmentPlanned;
    if (total != 0)
        infoLog << format("  Total:                  %5d MB\n", static_cast<int>(total));
    if (writeReports) appendLog();
    // Replaces any earlier value; placeParticles adds to it if the particles are bound later.
    usedMemoryMb = total;
    exit_on_gpu_error();
}

// Appends one set of buffers per device, so index i in each list belongs to devices[i]. Called a
// second time it would append further sets behind the first. The double vectors have nodalLength
// entries, the integer vectors one entry per node.
void TervaneSolver::createNodeBuffers() {
    platform::GpuRuntime& rt = platform::gpu_runtime();
    streams = static_cast<platform::GpuStream*>(
        host_alloc(deviceCount * sizeof(platform::GpuStream), __FILE__, __LINE__));
    const auto n3 = static_cast<std::uint64_t>(nodalLength);
    const auto n1 = static_cast<std::uint64_t>(nodeCount);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        set_device(devices[i]);
        platform::GpuStream stream = nullptr;
        check_cuda(rt.streamCreate(stream), __FILE__, __LINE__);
        // The array was allocated for deviceCount streams and may be null, so both are checked
        // before the store.
        if (streams && i < deviceCount) streams[i] = stream;
        // Tracked, so that a failed allocation ends the run with its report before a phase
        // could write through a missing buffer.
        hostNodeVectors.push_back(static_cast<double*>(pinned_alloc(n3, 8, __FILE__, __LINE__)));
        hostNodeIntVectors.push_back(
            static_cast<std::int32_t*>(pinned_alloc(n1, 4, __FILE__, __LINE__)));
        deviceNodeVectors.push_back(static_cast<double*>(device_alloc(n3, 8, __FILE__, __LINE__)));
        deviceNodeForces.push_back(static_cast<double*>(device_alloc(n3, 8, __FILE__, __LINE__)));
        deviceNodeInts.push_back(
            static_cast<std::int32_t*>(device_alloc(n1, 4, __FILE__, __LINE__)));
        deviceNodeIntResults.push_back(
            static_cast<std::int32_t*>(device_alloc(n1, 4, __FILE__, __LINE__)));
    }
    exit_on_gpu_error();
}

namespace {
// Work order for clearing one slot. It only borrows the solver, and it has to stay in place until
// the task has run.
struct ClearTask {
    TervaneSolver* solver;
    std::size_t slot;
};
// Runs on a pool thread. CUDA keeps the current device per host thread, so the device has to be
// selected here and not by the thread that enqueues the task.
void clear_node_buffers(void* context) {
    const auto* task = static_cast<const ClearTask*>(context);
    TervaneSolver& s = *task->solver;
    const std::size_t i = task->slot;
    set_device(s.devices[i]);
    device_memset(0, static_cast<std::uint64_t>(s.nodalLength), 8, s.deviceNodeVectors[i], __FILE__,
                  __LINE__);
    device_memset(0, static_cast<std::uint64_t>(s.nodeCount), 4, s.deviceNodeInts[i], __FILE__,
                  __LINE__);
    device_memset(0, static_cast<std::uint64_t>(s.nodeCount), 4, s.deviceNodeIntResults[i],
                  __FILE__, __LINE__);
}
} // namespace

void TervaneSolver::setDeviceMemory() {
    getSetTimer->start(0);
    // The list is filled completely before the first task is enqueued, as growing it later would
    // move the entries whose addresses the pool already holds. The wait below also keeps it alive
    // until all tasks have ended.
    std::vector<ClearTask> tasks;
    for (std::size_t i = 0; i < deviceNodeVectors.size(); ++i)
        tasks.push_back({this, i});
    pendingTasks = std::vector<TaskTicket>(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i)
        devicePool->enqueue(pendingTasks[i], clear_node_buffers, &tasks[i]);
    waitAll(pendingTasks);
    // The force gathers of the cycles share the list: it starts empty.
    pendingTasks.clear();
    getSetTimer->stop(0);
}

void TervaneSolver::distributeElements(std::uint32_t family, const std::vector<float>& shares,
                                       const ElementRuntimeRecord& record,
                                       std::vector<ElementProcessingModule*>& modules) {
    // One module per element device holding the next run of the family's elements; the
    // last device takes what rounding leaves, so no element is lost.
    const std::size_t count = std::min(shares.size(), deviceInfos.size());
    // Shares beyond the available devices are cut off, so that every remaining share has a slot
    // with node buffers.
    const std::vector<float> fractions(shares.begin(),
                                       shares.begin() + static_cast<std::ptrdiff_t>(count));
    const std::vector<std::uint64_t> counts = element_share_counts(record.elementCount, fractions);
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // The runs follow each other without gaps: counts of 720 and 280 give starts of 0 and 720.
        // getElementValue depends on this order when it looks for the module of an element.
        const ElementRuntimeRecord run = slice_element_record(record, family, start, counts[k]);
        // The module works on the nodal vectors of slot k, the same slot whose device it is bound
        // to below.
        NodeBufferRecord buffers{
            deviceNodeVectors[k], deviceNodeForces[k], deviceNodeInts[k], deviceNodeIntResults[k],
            getSetTimer.get(),    debugOptions,        modelOption};
        auto* module = new ElementProcessingModule(family, static_cast<std::int32_t>(count), run,
                                                   buffers, userMaterialLibrary, infoFilePath);
        set_device(devices[k]);
        module->bind(deviceInfos[k]);
        // The blocks are built from the module's own run, not from the family's record, and before
        // the allocation because they decide which arrays are needed.
        module->buildMaterialBlocks(module->copyRuntimeRecord());
        module->allocate();
        module->distributeElements();
        // A module is appended even for a share of zero, so that position k in the list still
        // means devices[k], as the element phases and data requests assume.
        modules.push_back(module);
        start += counts[k];
    }
    exit_on_gpu_error();
}

} // namespace tervane::gpu
