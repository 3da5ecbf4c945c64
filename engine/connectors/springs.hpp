#pragma once
// Spring connectors: an axial spring, with optional damping, direction restriction and failure,
// between the weighted centres of a slave and a master node group. Input springs come one per
// CONNECTOR_SPRING command and join two single nodes; tie springs are made at model
// initialisation from ties realised as penalty springs (a node tied to a face, or a constrained
// node whose constraint lists become a spring). Springs are numbered input springs first, then
// tie springs in order of creation; only input springs have user ids.
//
//   ip_spring_i2u                 user SPRING ID per input spring
//   ip_spring_ptr_sn / _mn        per spring the first entry of its slave / master group
//   ip_spring_sn / _mn            group nodes (internal indices)
//   ip_spring_ssf / _msf          two weights per group entry: position w, velocity v
//   ip_spring_data                SpringRecord, kSpringWords reals per spring (spring_word::)
//   ip_spring_fail                0 active, 1 failed, 2 skipped in this cycle
//
// Model initialisation only, main thread: spring_input, then spring_face_tie_add from the tie
// building, spring_setup, later spring_end_masses.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kSpringWords = 20;
// Group entries (and twice as many weights) per spring that the arrays hold on average.
inline constexpr std::int32_t kSpringGroupEntries = 16;

// Words of the SpringRecord, counted from 1.
namespace spring_word {
inline constexpr int mass = 1;         // half the Mass; a tie spring's end mass
inline constexpr int free_length = 2;  // free length
inline constexpr int stiffness = 3;    // minus the stiffness (a positive input is stored < 0)
inline constexpr int damping = 4;      // fraction of critical damping
inline constexpr int fail_force = 5;   // failure force; 1.0e20 for none
inline constexpr int merge = 6;        // tie springs of a face tie: the merge command index
inline constexpr int direction = 7;    // 1 tension only, 2 compression only
inline constexpr int stiffness_fn = 8; // curve-table index of the stiffness function
inline constexpr int damping_fn = 9;   // curve-table index of the damping function
inline constexpr int merge_fail = 10;  // the tie's merge failure record; 0 none
inline constexpr int damage = 11;      // written by the spring forces from here on
inline constexpr int elongation = 12;
inline constexpr int axial_force = 13;
inline constexpr int elastic_energy = 14;
inline constexpr int elongation_min = 15;
inline constexpr int elongation_max = 16;
} // namespace spring_word

// The "never fails" force of a tie spring, as its single-precision value.
inline constexpr double kTieSpringNoFailure = static_cast<double>(1.0e20f);

extern std::int32_t spring_input_count; // CONNECTOR_SPRING commands
extern std::int32_t merge_spring_count; // tie springs
// The smallest critical step of the input springs as set up: the spring step bound of the
// first cycle, whose time step comes before the first spring forces. 1.0e20 for none.
extern double spring_setup_step;
void springs_reset();

// Reads, checks and echoes the CONNECTOR_SPRING commands into springs 1..spring_input_count
// (arrays already sized), adds half of each spring's mass to both of its nodes and lowers the
// spring step bound. Stops the run on a duplicate SPRING ID (232), an unknown node (16) or an
// unknown function (143), naming the command, instance, line and field.
void spring_input();

// Tie spring c from node to a face of the given FaceKind: the node alone as slave group, the
// face's nodes with position weights w and velocity weights v as master group; merge is the
// index of the tie's merge command.
void spring_face_tie_add(std::int32_t c, std::int32_t node, const std::int32_t* face_nodes,
                         const double* w, const double* v, std::int32_t kind, std::int32_t merge);

// One spring per node marked 1 in ip_scratch_1 at (node count + node), from its constraint
// lists (ip_icon1/ip_icon2/ip_rcon2 and ip_jcon1/ip_jcon2/ip_scon2); the group storage grows
// when the lists need more than the average room.
void spring_setup();

// End masses and free lengths of the tie springs, from the masses as they stood before; each
// group node then gains |w| times the end mass. Runs in every model.
void spring_end_masses();

// Once per cycle after the internal forces: the forces of all springs into ip_node_force,
// their damage and failure, the spring step bound time_data[kSpringStep] (reset to 1.0e20
// first), one spring.out line per input spring in text output cycles, and the energies handed
// to the energy sink. Main thread; springs in number order.
void spring_forces();

// Where the spring energies of a cycle go: the elastic and kinetic energy now, and the energy
// dissipated by damping in this cycle.
using SpringEnergySink = void (*)(double elastic, double kinetic, double dissipated);
void spring_energy_sink_set(SpringEnergySink sink);

// ---- Three-dimensional springs: a material point in one element tied to one in another by a
// linear spring on the change of their distance; mass spread by the nodal weights, force by the
// shape values. No damping, failure, output or energy.
//
//   ip_spring_3d_idata  20 per spring: itself, element 1, its type, element 2, its type
//   ip_spring_3d_rdata  20 per spring: natural points 1 and 2 (4 reals each), stiffness, free
//                       length, mass, critical step (0 when it does not bound the step)
extern std::int32_t spring_3d_count;
extern std::int32_t spring_3d_capacity; // springs the arrays hold; grows by 1000 at a time

// Creates the next spring between the points p1 of element e1 (type t1) and p2 of e2 (t2),
// its free length their current distance; half the mass goes to each element's nodes. With
// step_flag 1 the spring bounds the step by 0.5 sqrt(mass / stiffness). False, and nothing
// made, when the shapes of either type are not built (element_shapes_built).
[[nodiscard]] bool spring_3d_add(std::int32_t e1, std::int32_t e2, std::int32_t t1,
                                 std::int32_t t2, const double* p1, const double* p2,
                                 double stiffness, double mass, std::int32_t step_flag);

// The forces of all 3-D springs whose elements are intact; lowers time_data[kSpringStep].
// Called at the end of spring_forces.
void spring_3d_forces();

// Mass factor of a node class of higher-order elements (1..13); 1 for any other class.
double node_class_mass_factor(std::int32_t node_class);

} // namespace tervane
