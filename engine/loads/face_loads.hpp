#pragma once
// Pressure and shear loads on element faces: the inputs of *LOAD_PRESSURE and *LOAD_SHEAR, the
// face-load records they fill, and face_load_apply, which turns the records into nodal forces
// every cycle and writes load_pressure.out.
//
//   ip_load_iface   10 per record: 1 face, 2 function (0 air blast), 3 mode (0 pressure, -1
//                   shear, > 0 face whose normal gives the direction), 4 node-merge switch,
//                   5..7 velocity functions of a shear load, 8 output record, 10 scaling
//                   function
//   ip_load_rface   10 per record: 1 scale, 2 start, 3 end, 4 sum of weight x traction of the
//                   last cycle, 5 stand-off distance
//   ip_load_ioutput / ip_load_routput  10 per output record: the *LOAD_FORCE commands first,
//                   then the *LOAD_PRESSURE commands (reals: force 1-3, area 4, work 5, volume
//                   estimates 6-8, current volume 9, initial volume 10)
//
// Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kFaceLoadWords = 10;
inline constexpr std::int32_t kLoadOutputWords = 10;

// Face-load records filled so far (the pressure input starts the count, the others append).
extern std::int32_t face_load_count;

// Faces are counted in pass 1 (faces: the records of all pressure commands, sph_faces: the
// commands on particle sub-domains) and written in pass 2. request is left as it is: no
// pressure or shear load here reads the contact activity.
void load_pressure_input(std::int32_t pass, std::int32_t& faces, std::int32_t& sph_faces,
                         std::int32_t& request);
void load_shear_input(std::int32_t pass, std::int32_t& faces, std::int32_t& request);

// Adds the face loads of the current time to ip_node_eforce, fills the pressure output
// records and writes the load_pressure.out lines when they are due.
void face_load_apply();

// Quadrature of a face load: points (area coordinates of triangles, (r, s) of quadrilaterals)
// and weights for FaceKind kind.
struct FaceLoadRule {
    std::int32_t points;
    const double (*local)[3];
    const double* weight;
};
FaceLoadRule face_load_rule(std::int32_t kind);

// The numbers of *LOAD_FORCE and *LOAD_PRESSURE commands, whose output records the face loads
// fill (set by the pressure input; for callers that lay out the records themselves).
void load_output_counts_set(std::int32_t force_commands, std::int32_t pressure_commands);

// The counts the per-cycle application reads (with face_load_count, part of the run state, so
// that a continued run applies the loads the first run applied).
struct FaceLoadCounts {
    std::int32_t force_commands = 0;    // *LOAD_FORCE commands: their output records come first
    std::int32_t pressure_commands = 0; // *LOAD_PRESSURE commands, particle ones included
    std::int32_t sph_commands = 0;      // *LOAD_PRESSURE commands on particle sub-domains
};
FaceLoadCounts& face_load_counts();

void face_loads_reset();

} // namespace tervane
