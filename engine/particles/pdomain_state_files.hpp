#pragma once
// The particle and blast state files: every dump saves the particles so that a later run can
// put them back by listing the file in *INCLUDE_BINARY.
//
// Particle state file (kind 18): the particles that have not leaked, per group, with their
// sub-domain and SPH records. Blast state file (kind 10): every particle of the first three
// groups. Both are unformatted sequential files; the writer here hands out the payload of one
// record at a time and the caller frames and stores it (the output layer writes it as part of
// the dump's set of files, under a temporary name that is renamed into place with the rest).
//
// The reader of the particle state files (kinds 16, 17, 18) is the data pass of the binary
// includes; the reader of the point list files (kind 203) runs on its own unit. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tervane {

inline constexpr std::int32_t kParticleStateKind = 18;
inline constexpr std::int32_t kBlastStateKind = 10;
inline constexpr std::int32_t kPointListKind = 203;
inline constexpr std::int32_t kEmptySubdomainId = 10000000; // sorted-id entries past the ids

// What the writer reads of the particle domain. Per-particle arrays by global index (from 0):
// groups 1 to 4 follow each other (sizes n[0..3]). coord and velo hold coord_stride values per
// particle of which the first four are written. soil holds soil_blocks blocks of n[2] values,
// sph 3 blocks of n[3], hist 23 blocks of n[3]; stress holds 6 values per SPH particle
// (xx, yy, zz, xy, yz, zx). pres is indexed by global index.
struct ParticleStateView {
    std::int32_t n[4] = {0, 0, 0, 0};
    const float* rdata = nullptr; // the first domain record's reals (word w at [w - 1])
    const std::int32_t *leak = nullptr, *active = nullptr, *type = nullptr, *id = nullptr;
    const float *coord = nullptr, *velo = nullptr;
    std::int32_t coord_stride = 4;
    const float *rad = nullptr, *eint = nullptr, *mass = nullptr, *xi = nullptr, *eta = nullptr;
    const float *edet = nullptr, *cinit = nullptr, *tdet = nullptr, *pres = nullptr;
    const float* soil = nullptr;
    std::int32_t soil_blocks = 5;
    const float *sph = nullptr, *stress = nullptr, *hist = nullptr;
    const std::int32_t* isph = nullptr; // 100 words per SPH record
    std::int32_t sph_records = 0;
    const std::int32_t* ipart = nullptr; // 10 words per sub-domain record
    const char* title = nullptr;         // 100 characters per sub-domain record
    const std::int32_t* subid = nullptr; // sub-domain ids, one per record (0: empty)
    std::int32_t records_a = 0, records_b = 0;
    double step_bound = 1e20; // particle time-step bound
    std::int32_t contact_slots = 10;
    double time = 0.0;
    // Material user id of an internal index (0 stays 0).
    std::function<std::int32_t(std::int32_t)> material_user_id;
};

// Receives the payload of one record (bytes may be 0).
using StateRecordSink = std::function<void(const void* data, std::size_t bytes)>;

// Writes the particle state file (particle_file) or the blast state file record by record.
void pdomain_state_file_write(const ParticleStateView& v, bool particle_file,
                              const StateRecordSink& record);

// The SPH records of the particles that have not leaked, 100 words each, into out (room for
// records words): word 1 the material user id, words 3 and 4 positions among the written SPH
// particles. first_sph is the global index (from 0) of the first SPH particle. Returns their
// number.
std::int32_t pdomain_isph_compact(const std::int32_t* leak, const std::int32_t* isph,
                                  std::int32_t records, std::int32_t sph_particles,
                                  std::int64_t first_sph,
                                  const std::function<std::int32_t(std::int32_t)>& user_id,
                                  std::int32_t* out);

// The view of the model's particle domain as the set-up and the particle step leave it.
ParticleStateView pdomain_state_view(double time);

// True when the particle domains were set up by the particle-domain input: the dump writes the
// particle state file; otherwise the blast state file.
bool pdomain_state_is_particle_file();

} // namespace tervane
