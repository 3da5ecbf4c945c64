#pragma once
// Particles against the structure. Gas particles (air, high explosive) bounce off the external
// structure faces as rigid points: the impulse contact. Soil and SPH particles are pushed out by
// penalty springs with friction and damping (the penalty contact), or, with contact type 1, as
// spheres of a contact radius that share one stiffness over up to 100 faces (the sphere
// contact). Each contact books the momentum it exchanges on the face; the release then smooths
// the face impulses, adds their intensity to the face results, shares them among the face
// nodes, stores them per node and hands the store to the node forces with an exponential delay.
//
// One cycle of a particle domain calls, in this order:
//   pdomain_structure_contact_before(...)   before the particles are integrated (penalty or
//                                            sphere contact: clears the cycle's face impulses,
//                                            builds the face grid, adds
//                                            the contact forces to the particle forces)
//   pdomain_impulse_contact(...)            after the particles moved (gas contact, then
//                                            pdomain_impulse_release)
//
// Everything runs on the caller's arrays through the views below (the workspace is the
// caller's, sized once by particle_contact_workspace_size); only the notes of the parallel
// passes are kept here, grown when a cycle needs more. The particles are searched and
// answered in parallel on the *SMP threads, each writing only its own data and noting what it
// books on faces, parts, nodes and the run's sums; the notes are applied in particle order,
// the smoothing runs in face order and the release per node, so the results are the same bits
// for any thread count.
//
// Numbering: particles, faces, nodes and parts from 1 (index - 1 in every array). The domain
// face list holds structure face indices; a grid entry is a position in that list (from 1).

#include "core/vector_tensor.hpp"
#include "particles/particle_dynamics.hpp"

#include <cstdint>
#include <string>

namespace tervane {

inline constexpr std::int32_t kNearFaces = 20;          // NearFaceList length
inline constexpr std::int32_t kSphereContactsMax = 100; // per particle and cycle
inline constexpr std::int32_t kPartContactWords = 20;   // PartContactSums per part
inline constexpr std::int32_t kFaceImpulseWords = 6;    // FaceImpulseRecord per face

// The structure as the particle contacts see it.
struct StructureView {
    std::int32_t node_count = 0, face_count = 0;
    const double *node_coord = nullptr, *node_velo = nullptr, *node_norm = nullptr; // 3 each
    const double* node_mass = nullptr;
    const std::int32_t *node_ext = nullptr, *node_free = nullptr;
    // Nodal coupling: the velocity of node k is sum over icon1(k) .. icon1(k + 1) - 1 of
    // rcon2 times the velocity of node icon2; null icon1: the plain velocity.
    const std::int32_t *icon1 = nullptr, *icon2 = nullptr;
    const double* rcon2 = nullptr;
    // Per face: 16 packed nodes (zero-filled), FaceKind, ip_face_ext, the part of its first
    // owner, 1 when that owner is a shell, and 4 neighbours (0 none).
    const std::int32_t *face_nodes = nullptr, *face_kind = nullptr, *face_ext = nullptr;
    const std::int32_t *face_part = nullptr, *face_shell = nullptr, *face_neigh = nullptr;
    const double *face_norm = nullptr, *face_center = nullptr; // 3 each
    const double *face_area = nullptr, *face_padding = nullptr, *face_vmax = nullptr;
    const float* csup_npene = nullptr; // 5 per node from the structure contact, may be null
};

struct FaceStart; // particles/particle_face_projection.hpp

// Which face's projection start a slot of ParticleContactWorkspace::face_starts holds.
struct FaceStartSlot {
    std::uint64_t state = 0; // 2 c while call c makes it, 2 c + 1 once made (read as an atomic)
    std::int32_t face = 0;
};

// What the contacts write on the structure side.
struct StructureLoads {
    double* face_impulse = nullptr;  // FaceImpulseRecord, 6 per face
    float* face_intensity = nullptr; // column "Impulse intensity" of the face results
    float* node_store = nullptr;     // 3 per node: impulse stored, not yet released
    double* node_force = nullptr;    // 3 per node
    double* node_pforce = nullptr;   // 3 per node: magnitude received, first arrival time
    float* node_damping = nullptr;   // 3 per node: damping force shared to the node
    float* pburn_dimp = nullptr;     // 1 per node, with the powder burn on
    double* part_sums = nullptr;     // PartContactSums, 20 per part
    std::int32_t part_count = 0;
    // Blast-load export: per face the export flag and 10 reals (word 2 the impulse received).
    const std::int32_t* blast_iface = nullptr;
    double* blast_rface = nullptr;
    // Called once at the end of a release while the export is on.
    void (*blast_track_peak)(void* context) = nullptr;
    void* blast_context = nullptr;
};

// The per-particle contact state that survives from cycle to cycle.
struct ParticleContactView {
    float* old_coord = nullptr;       // 4 per particle
    float* tsearch = nullptr;         // search budget
    std::int32_t* nearface = nullptr; // kNearFaces per particle (gas)
    std::int32_t* cflg2 = nullptr;    // previous penalty face
    float *eta = nullptr, *crad = nullptr;
    // 3 per particle; the sphere contact keeps in cont_fdp the dashpot impulse whose work is
    // still to be booked with the particle's next velocity.
    float *fdisp = nullptr, *cont_fdp = nullptr;
};

struct ParticleContactSettings {
    std::int32_t ctype = 0;
    bool gpu = false, margin = false, powder_burn = false, blast_export = false;
    std::int32_t penalty_contacts = 0; // of the model
    double t = 0.0, t_start = 0.0;     // current and start time
    double dt_prev = 0.0, dt = 0.0;    // dt_p and dt_c
    double t_off = 1.0e20;             // domain deactivation time
    double speed_limit2 = 0.0;         // square of the gas speed limit, 0 none
    double mu = 0.0;                   // friction coefficient
    double stiffness = 0.0;            // >= 0 a scale, < 0 minus a stiffness per area
    double dt_floor = 0.0;             // lower bound of the step in the scaled stiffness
    double tau = 0.0;                  // temporal impulse smoothing
    double smoothing = 0.0;            // spatial impulse smoothing (passes, rounded)
    double gpu_speeds[2] = {};         // largest particle speeds of the GPU step
    double metre_per_second = 1.0;     // 1 m/s in model units
    double domain_box[6] = {-1.0e20, -1.0e20, -1.0e20, 1.0e20, 1.0e20, 1.0e20};
    std::int32_t particle_cells[3] = {1, 1, 1};
    double particle_box[6] = {};
};

// What a call hands back beyond the arrays (dt_pc, the energy books, the mid step, the
// release counter); the works add up over the run.
struct ParticleContactResults {
    double dt_contact = 1.0e20;
    double w_damping = 0.0, w_friction = 0.0;
    double w_elastic = 0.0; // spring energy of this cycle's contacts
    double dt_mid = 0.0;
    std::int64_t releases = 0;
    std::int64_t contacts = 0; // contact events of the last call
};

// Scratch the caller sizes once: the face grid (built before the particle update, reused by
// the gas contact), the particle grid of the gas and the second block.
struct ParticleContactWorkspace {
    std::int32_t face_cells[3] = {0, 0, 0};
    double face_cell[3] = {}, face_box[6] = {};
    bool face_grid = false;                    // built in this cycle
    std::int32_t* face_pointers = nullptr;     // capacity face list + 1
    std::int32_t* face_entries = nullptr;      // 40 per listed face
    std::int32_t* face_ranges = nullptr;       // 6 per listed face
    // n_gas: the grid cell of each that searches, then of each (0 none) once one meets a face
    std::int32_t* particle_cell = nullptr;
    std::int32_t* cell_pointers = nullptr; // particle cells + 1
    std::int32_t* cell_entries = nullptr;  // n_gas: the bucketed particles cell by cell
    // n_gas: 1 where the particle's near-face list is known to be empty, 0 where it may hold
    // faces (all 0 at the start), so that a skipped particle need not read its list
    std::uint8_t* near_empty = nullptr;
    float *coord2 = nullptr, *velo2 = nullptr; // second block: 3 per gas particle
    double* face_work = nullptr;               // 3 per face, the smoothing's working words
    // The starts of the faces' four-node offset projections, each made by the first particle
    // of a call that projects onto its face and read by the rest, in face_start_count slots (a
    // power of two) picked by face number; a face whose slot another face holds in the call
    // projects without. Null: every projection starts from scratch (the same numbers).
    FaceStart* face_starts = nullptr;
    FaceStartSlot* face_start_slots = nullptr;
    std::int64_t face_start_count = 0;
    std::uint64_t face_start_call = 0; // counted up by each contact call
    // The face grid the arrays hold for the next build to start from: its cells, face count
    // and entries, and the mark it left in the last entry word (none when faces is -1).
    std::int32_t kept_cells[3] = {0, 0, 0};
    std::int32_t kept_faces = -1;
    std::int64_t kept_total = 0;
    std::int32_t kept_mark = 0;
};

struct ParticleContactDomain {
    const std::int32_t* faces = nullptr; // domain face list
    std::int32_t face_count = 0;
    const std::int32_t* nodes = nullptr; // domain node list
    std::int32_t node_count = 0;
};

// Number of words each workspace array needs: 0 face pointers, 1 entries, 2 ranges, 3 particle
// cells, 4 cell pointers, 5 cell entries, 6 second block (each of coord2, velo2), 7 face work,
// 8 the list marks, 9 the face start slots (each of face_starts, face_start_slots; the count
// is face_start_count).
std::int64_t particle_contact_workspace_size(int array, const ParticleView& p,
                                             const ParticleContactDomain& domain,
                                             const StructureView& s,
                                             const ParticleContactSettings& set);

// Before the particle update: the sphere contact with ctype 1 on the CPU, else the penalty
// contact.
void pdomain_structure_contact_before(const ParticleView& p, const ParticleContactView& c,
                                      const ParticleContactDomain& domain, const StructureView& s,
                                      StructureLoads& loads, const ParticleContactSettings& set,
                                      ParticleContactWorkspace& w, ParticleContactResults& out);

void pdomain_penalty_contact(const ParticleView& p, const ParticleContactView& c,
                             const ParticleContactDomain& domain, const StructureView& s,
                             StructureLoads& loads, const ParticleContactSettings& set,
                             ParticleContactWorkspace& w, ParticleContactResults& out);

void pdomain_sphere_contact(const ParticleView& p, const ParticleContactView& c,
                            const ParticleContactDomain& domain, const StructureView& s,
                            StructureLoads& loads, const ParticleContactSettings& set,
                            ParticleContactWorkspace& w, ParticleContactResults& out);

// After the particle update: speed cap and gas contact, then the release. Runs for any ctype
// on the CPU (with ctype 1 the gas still meets the structure and the sphere contact's face
// impulses still reach the nodes).
void pdomain_impulse_contact(const ParticleView& p, const ParticleContactView& c,
                             const ParticleContactDomain& domain, const StructureView& s,
                             StructureLoads& loads, const ParticleContactSettings& set,
                             ParticleContactWorkspace& w, ParticleContactResults& out);

// Smoothing of the face impulses, intensity, sharing to nodes and release to node forces.
void pdomain_impulse_release(const ParticleView& p, const StructureView& s, StructureLoads& loads,
                             const ParticleContactSettings& set, ParticleContactWorkspace& w,
                             ParticleContactResults& out);

// A node's record of an impulse of size `size` that pushed it along `impulse`: word 1 gains the
// size, negative where the push points along the node normal; word 2 keeps the first arrival
// (time t) under an air blast.
inline void node_impulse_record(double* pf, const double* impulse, const double* normal,
                                double size, bool air, double t) {
    pf[0] += vec_dot(impulse, normal) > 0.0 ? -size : size;
    if (air && pf[0] != 0.0 && pf[1] == 0.0) pf[1] = t;
}

// The face results' impulse intensity: the impulse j pressed into the face per area.
inline void face_intensity_add(float& intensity, const double* j, const double* normal,
                               double area) {
    intensity = static_cast<float>(intensity - vec_dot(j, normal) / area);
}

// Re-shapes the weights of a face's n nodes by their velocities along the face normal; falls
// back to the plain weights normalised to 1 where the shifted weights sum to 0.
void face_node_weights_by_velocity(double* weights, const std::int32_t* nodes, std::int32_t n,
                                   const double* normal, const double* node_velo,
                                   double metre_per_second);

// One line per listed part (plist entry not 0: the id printed) and the "TOTAL" line with part
// id 0; the totals' penetration is the largest, not the sum.
// Lines (time E13.6, part id I10, 22 values E13.5) appended to text.
void particle_contact_output(std::string& text, double t, const std::int32_t* plist,
                             std::int32_t part_count, const double* part_sums);

} // namespace tervane
