/*
 * Turns flat calls from the solver core into method calls on one shared object, gpuSolver, which
 * the creation entry has made before the rest can have an effect. Entries with long argument lists
 * first check the number of addresses, then test for the solver, then have a record builder turn
 * the addresses into a typed record for the matching solver method. The driver and material
 * queries work without a solver. Without one the other entries mostly return quietly, but a
 * particle step ends the run.
 */
#include "gpu/gpu_entries.hpp"

#include "core/gpu_api.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/run_state.hpp"
#include "gpu/gpu_material_registry.hpp"
#include "gpu/tervane_solver.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tervane::gpu {

namespace {

// A wrong argument count is a fault of the calling code, never of the input: stop loudly.
void expect_count(GpuArgs args, std::size_t n, const char* entry) {
    // The entries call this before they look for a solver, so a wrong count aborts even in a run
    // without a GPU. It also has to come before any indexing: the span is not bounds-checked, and
    // the record builders take the list as complete.
    if (args.size() == n) return;
    std::fprintf(stderr, "%s: %zu arguments given, %zu expected\n", entry, args.size(), n);
    std::abort();
}

// Callers go on to dereference the pointer they have just tested, so they rely on this never
// returning. The flush puts the message out before the process is ended with status 1.
[[noreturn]] void particle_entry_stop(const char* text) {
    std::fprintf(stderr, " Error: %s\n", text);
    std::fflush(stderr);
    program_exit_(1);
}

// Runs from the C exit handlers, when the solver may already be gone or may never have been made
// again, hence the test.
void flush_at_exit() {
    if (gpuSolver) gpuSolver->flushInfoLog();
}

} // namespace

void gpu_solver_create_(const std::int32_t& nodeCount, const char* version,
                        const char* outputFolder, const char* userMaterialLibrary,
                        const std::int32_t& requestedDeviceCount,
                        const std::int32_t& requestedDevice, const std::int32_t& deviceOption,
                        const std::int32_t* phaseDevices, const std::int32_t* devicePairs,
                        const std::int32_t& debugOptions, const std::int32_t& modelOption,
                        const std::int32_t& outputSwitch, std::int32_t* stopRequest) {
    // Building a std::string from a null pointer is undefined, so a null text becomes an empty
    // one.
    const auto text = [](const char* s) { return std::string(s ? s : ""); };
    // The clamp must come before the cast: a count of -1 converted straight to a 64-bit size_t
    // would become 18446744073709551615, whereas here it becomes 0.
    gpu_solver_make(nodeCount, static_cast<std::size_t>(std::max(requestedDeviceCount, 0)),
                    phaseDevices, requestedDevice, deviceOption, devicePairs, debugOptions,
                    modelOption, outputSwitch, text(version), text(outputFolder),
                    text(userMaterialLibrary), stopRequest);
    // Once per process: a second run of the same process must not flush twice at exit.
    static const bool registered = std::atexit(flush_at_exit) == 0;
    (void)registered;
}

std::int64_t gpu_check_driver_() {
    return check_driver_version();
}

void gpu_material_supported_(const char* userMaterialLibrary, const std::int32_t& materialType,
                             std::int32_t& result) {
    // One registry for the process, built from the library of the first call.
    static GpuMaterialRegistry registry(userMaterialLibrary ? userMaterialLibrary : "");
    result = registry.isSupported(materialType);
}

void gpu_get_used_memory_(std::int32_t& mb) {
    if (!gpuSolver) return;
    // Accumulates rather than assigns, so the caller must initialise mb: 300 on entry with 200 in
    // use gives 500. Without a solver the value stays as it was.
    mb += gpuSolver->getUsedMemory();
}

void gpu_allocate_device_memory_() {
    if (gpuSolver) gpuSolver->allocateDeviceMemory();
}

void gpu_setup_conjugate_gradient_(GpuArgs args) {
    expect_count(args, 5, "gpu_setup_conjugate_gradient_");
    if (!gpuSolver) return;
    const CgSetupParam record = cg_setup_param(args);
    // The record is a local of this entry, as in the other set-up entries, so the address handed
    // over is valid only until the entry returns.
    gpuSolver->setupConjugateGradient(&record);
}

void gpu_setup_element_processing_(GpuArgs args) {
    expect_count(args, 43, "gpu_setup_element_processing_");
    if (!gpuSolver) return;
    // The first argument is read here for the family number that selects the module, and the whole
    // list, this argument included, still goes to the record builder.
    const auto family = static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(args[0]));
    const ElementSetupParam record = element_setup_param(args);
    gpuSolver->setupElementProcessing(family, &record);
}

void gpu_setup_time_integration_(GpuArgs args) {
    expect_count(args, 31, "gpu_setup_time_integration_");
    if (!gpuSolver) return;
    const TimeIntegrationSetupParam record = time_integration_setup_param(args);
    gpuSolver->setupTimeIntegration(&record);
}

void gpu_setup_contact_(GpuArgs args) {
    expect_count(args, 15, "gpu_setup_contact_");
    if (!gpuSolver) return;
    const ContactSetupParam record = contact_setup_param(args);
    gpuSolver->setupContact(&record);
}

void gpu_setup_polygons_(GpuArgs args) {
    expect_count(args, 16, "gpu_setup_polygons_");
    if (!gpuSolver) return;
    const PolygonSetupParam record = polygon_setup_param(args);
    gpuSolver->setupPolygons(&record);
}

void gpu_setup_vaa_(GpuArgs args) {
    expect_count(args, 48, "gpu_setup_vaa_");
    auto* done = static_cast<std::int32_t*>(args[47]);
    // Cleared ahead of the solver test, so that an early return cannot leave a 1 from a previous
    // set-up in the caller's flag.
    if (done) *done = 0;
    if (!gpuSolver) return;
    const VaaSetupParam record = vaa_setup_param(args);
    gpuSolver->setupVaa(&record);
    // Reached only when setupVaa has returned normally; an exception from it would leave the flag
    // at 0.
    if (done) *done = 1;
}

void gpu_setup_cfd_(GpuArgs args) {
    expect_count(args, 20, "gpu_setup_cfd_");
    if (!gpuSolver) return;
    const CfdSetupParam record = cfd_setup_param(args);
    gpuSolver->setupCfd(&record);
}

void gpu_setup_particles_(GpuArgs args) {
    expect_count(args, 35, "gpu_setup_particles_");
    if (!gpuSolver) return;
    const ParticlesSetupParam record = particles_setup_param(args);
    gpuSolver->setupParticles(&record);
}

void gpu_run_particles_(GpuArgs args) {
    expect_count(args, 60, "gpu_run_particles_");
    // The order of the two tests matters, since the second reads a member through the pointer the
    // first has proved non-null.
    if (!gpuSolver)
        particle_entry_stop("a GPU particle step is called for, but the run has no GPU solver");
    if (!gpuSolver->particlesModule)
        particle_entry_stop(
            "a GPU particle step is called for, but the GPU solver holds no particle module");
    gpuSolver->runParticles(particles_run_param(args));
}

void gpu_get_particle_surface_(float* surface) {
    if (gpuSolver) gpuSolver->getParticleSurface(surface);
}

void gpu_release_particles_() {
    if (gpuSolver) gpuSolver->releaseParticles();
}

void gpu_set_particle_switches_(const std::int32_t& surfaceEveryStep,
                                const std::int32_t& waitForSurface) {
    if (gpuSolver) gpuSolver->setParticleSwitches(surfaceEveryStep, waitForSurface);
}

void gpu_set_particle_data_(const std::int32_t& quantity, const std::int32_t& block,
                            float* values) {
    if (gpuSolver) gpuSolver->setParticleData(quantity, block, values);
}

void gpu_set_time_integration_data_(GpuArgs args) {
    expect_count(args, 7, "gpu_set_time_integration_data_");
    // The record is built inside the guarded call, so without a solver none of the argument
    // addresses is read.
    if (gpuSolver) gpuSolver->setTimeIntegrationData(time_integration_data_param(args));
}

void gpu_run_accelerations_(GpuArgs args) {
    expect_count(args, 15, "gpu_run_accelerations_");
    if (gpuSolver) gpuSolver->runAccelerations(acceleration_param(args));
}

void gpu_run_time_integration_(GpuArgs args) {
    // Both 23 and 24 arguments pass; a list of 22 is reported as 22 given, 23 expected. The record
    // builder gets only the first 23 in either case, and args[23] is touched only when the list is
    // longer than that.
    if (args.size() != 24) expect_count(args, 23, "gpu_run_time_integration_");
    // A 24th argument, when given, is the nodal displacement array, advanced with the
    // coordinates.
    if (gpuSolver)
        gpuSolver->runTimeIntegration(time_integration_param(args.first(23)),
                                      args.size() > 23 ? static_cast<double*>(args[23]) : nullptr);
}

void gpu_run_contact_pre_(GpuArgs args) {
    expect_count(args, 13, "gpu_run_contact_pre_");
    if (gpuSolver) gpuSolver->runContactPre(contact_pre_param(args));
}

void gpu_run_contact_search_(GpuArgs args) {
    expect_count(args, 14, "gpu_run_contact_search_");
    if (gpuSolver) gpuSolver->runContactSearch(contact_search_param(args));
}

void gpu_wait_contact_() {
    if (gpuSolver) gpuSolver->waitContact();
}

void gpu_update_polygons_(const std::int32_t* surfaceKeys, const std::int32_t* faceSigns,
                          const float* penetrationOffsets) {
    // The braces zero every member not set below. The slots accept integer and float addresses
    // alike, so the compiler cannot catch a swap: the order keys, signs, offsets has to be kept.
    PolygonUpdateParam p{};
    p.arrays[0] = const_cast<std::int32_t*>(surfaceKeys);
    p.arrays[1] = const_cast<std::int32_t*>(faceSigns);
    p.arrays[2] = const_cast<float*>(penetrationOffsets);
    if (gpuSolver) gpuSolver->updatePolygons(p);
}

void gpu_set_contact_update_prev_coord_(const double* coordinates) {
    if (gpuSolver) gpuSolver->setPolygonPreviousCoordinates(coordinates);
}

std::int64_t gpu_run_vaa_(GpuArgs args) {
    expect_count(args, 33, "gpu_run_vaa_");
    // A missing solver gives the same 0 as a finished run, so the status alone does not show that
    // a run took place.
    return gpuSolver ? gpuSolver->runVaa(vaa_run_param(args)) : 0;
}

std::int64_t gpu_run_vaa_full_(GpuArgs args) {
    expect_count(args, 43, "gpu_run_vaa_full_");
    // Goes to runVaa like the shorter entry, with the longer list packed by its own record
    // builder.
    return gpuSolver ? gpuSolver->runVaa(vaa_run_full_param(args)) : 0;
}

void gpu_get_vaa_model_data_(float* reals, std::int32_t* a, std::int32_t* b, std::int32_t* c,
                             std::int32_t* d, std::int32_t* e, const std::int32_t* option) {
    // The option is passed on by value, while the output addresses are handed over unchecked.
    if (gpuSolver) gpuSolver->getVaaModelData(reals, a, b, c, d, e, option ? *option : 0);
}

} // namespace tervane::gpu
