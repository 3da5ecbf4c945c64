#pragma once
// Contact definitions as the model build turns them into run-time data: the contact records,
// the part-pair matrix, the automatic penalty stiffness, the contact faces split into contact
// triangles, the contact nodes and the contact points on every triangle; the small commands
// that complete them (accuracy, contact-force output sets, the particle contact region) and
// the two writers of contact results (contact_force.out lines and the wear keyword file).
//
//   ip_csup_idat / ip_csup_rdat  100 integers / 100 reals per *CONTACT command (contact k at
//                                words 100 (k - 1) + 1 .. 100 k); see ContactWord
//   ip_csup_p2p_cid   part-pair matrix, entry (p, q) at (q - 1) P + p: +k contact k acts from
//                     part p onto part q, -k the reverse direction of a two-way contact k
//   ip_csup_pstiff    automatic penalty stiffness per part (0 where none is needed)
//   per triangle      ip_csup_conn (3 nodes), ip_csup_face, ip_csup_part, ip_csup_parloc (6
//                     natural coordinates: two per corner), ip_csup_wtri (1, 0), ip_csup_idgeo
//                     (-1 none, the on-the-fly geometry, 0 for conflicting ones),
//                     ip_csup_gpu_part, ip_csup_area, ip_csup_tthick, ip_csup_ptr_pene
//                     (triangle count + 1: the triangle's first point)
//   per point         ip_csup_xi (3), ip_csup_qw, ip_csup_p2e (2 edge words), ip_csup_pthick
//   ip_csup_node      the contact nodes in increasing node index
//   ip_csup_exclude   per face: the opposite external face of the same hexahedron, else 0
//   ip_face_contact   per face bits: 1 face of a *CONTACT, 4 face of the particle contact
//
// The per-face accuracy pairs (two integers per face: largest accuracy level, largest sharp
// edge accuracy) are a work array of the build shared by the accuracy command, the contact
// input and the contact points. Set-up code only (main thread).

#include <cstdint>
#include <span>
#include <string>

namespace tervane {

inline constexpr std::int32_t kContactKeyword = 110;
inline constexpr std::int32_t kContactAccuracyKeyword = 185;
inline constexpr std::int32_t kContactForceOutputKeyword = 186;
inline constexpr std::int32_t kContactParticleKeyword = 58;
inline constexpr std::int32_t kContactRecordWords = 100;
// Candidate slots per contact point of the contact search.
inline constexpr std::int32_t kContactCandidateSlots = 30;

// Words of a contact record, counted from 1.
namespace contact_word {
inline constexpr std::int32_t id = 1, wear_function_1 = 2, wear_function_2 = 3,
                              thermal_function = 4, activation_function = 5,
                              deactivation_function = 6, search_density = 13,
                              friction_function = 14, merged_faces = 15, one_way = 16,
                              stiffness_function = 18;
// User id of a corner node of the triangle that sets the contact's step (real word 3).
inline constexpr std::int32_t step_node = 11;
inline constexpr std::int32_t stiffness = 1, friction = 2, edge_angle = 5, edge_sine = 6,
                              max_initial_penetration = 24, initial_offset = 25, damping = 26,
                              activation_time = 28, deactivation_time = 29,
                              max_penetration_offset = 33, sticking_strength = 37;
} // namespace contact_word

// Module counts of the contact input (set by both passes).
extern std::int32_t contact_triangle_count;
extern std::int32_t contact_external_triangle_count;
extern std::int32_t contact_node_count;
extern std::int64_t contact_point_count;
extern std::int32_t contact_friction_heat;     // 1 when a contact turns friction work into heat
extern std::int32_t contact_force_set_count;   // *OUTPUT_CONTACT_FORCE sets
extern std::int32_t contact_output_face_count; // length of ip_cforce_list
extern std::int32_t contact_region_switch;     // 1 with a particle contact region

// Word 1 of every contact record := the ID of its *CONTACT command. ip_csup_idat exists.
void contact_id_copy();

// Pass 1 checks the commands, counts the contact triangles, writes the records and the title
// table of contact.out; pass 2 fills the triangle lists, the contact nodes and writes the echo.
// coupling is the structure-coupling switch of the first *PARTICLE_DOMAIN (0 off). triangles
// comes back with the triangle count, candidate_slots with the candidate slots per point.
void contact_input(std::int32_t pass, std::span<std::int32_t> accuracy, std::int32_t coupling,
                   std::int32_t& triangles, std::int32_t& candidate_slots);

// Pass 1 checks the contact IDs, computes the triangle areas and counts the contact points;
// pass 2 fills the point arrays. points comes back with the point count.
void contact_init(std::int32_t pass, std::span<const std::int32_t> accuracy, std::int64_t& points);

// Stops with message 166 on the later of two *CONTACT commands with the same ID.
void contact_ids_check();

// *CONTACT_ACCURACY: pass 1 raises the pairs of the entities' external faces, pass 2 echoes.
void contact_accuracy_input(std::int32_t pass, std::span<std::int32_t> accuracy);

// *OUTPUT_CONTACT_FORCE: pass 1 counts the faces of the sets (list_length) and writes the title
// table of contact_force.out; pass 2 fills ip_cforce_ptr and ip_cforce_list and echoes.
void contact_force_output_input(std::int32_t pass, std::int32_t& list_length);

// *CONTACT_PARTICLE into ip_cont_rfree (10 reals); ip_cont_rfree exists.
void contact_region_box();

// One line per contact-force output set at the text-output moments.
void contact_force_output_write();

// The worn geometry as a keyword file of nodal displacements (end of the run).
void contact_wear_export();

// The force of the contact with this id, as functions read it: words 10..12 of its record among
// the 50-word contact records (ip_cont_idata / ip_cont_rdata), replaced by words 13..15 of its
// *CONTACT record when one has the id. Joins a contact pass in flight first. False, and zeros,
// when neither holds the id.
bool contact_force_of(std::int32_t id, double force[3]);

// The contacts' energies of the last pass, summed over the contacts: elastic into
// time_data[kContactSum1], friction into time_data[kContactSum2] (both running totals of the
// dissipated work) and damping into contact_damping_sum. The text output reads them into the
// energy account and clears all three after each call.
void contact_output_sums(bool text_cycle);

// The contact.out lines, when text output is due or word 17 of the first contact record asks
// for every cycle: one per contact, then one for the rebar contact (id 0, without the heat-flux
// and area columns). The energies are booked by contact_output_sums alone.
void contact_text_output(bool text_due);

// One contact.out line: time, id, fourteen reals (the critical step, the twelfth, written as 0
// above 1.0e19), the node of the largest penetration, the node that set the step, and heat
// flux and area when given.
std::string contact_line(double time, std::int32_t id, const double* reals, std::int32_t node,
                         std::int32_t step_node, const double* heat_and_area);
extern double contact_damping_sum;

// Start state of the module.
void contact_reset();

// Per-cycle contact work. contact_setup (main thread) refreshes the contact geometry and, when
// the search margin is used up or a search is requested (erosion_active), searches candidate
// triangles for every contact point; it clears ip_csup_force and takes the time values of the
// cycle. c_contact_ queues the contact pass of the cycle (extra + min(contacts, 1) times) on
// the contact worker thread, which sums the contact forces into ip_csup_force while the main
// thread runs the element phases; c_contact_wait_ joins it, adds the pass's heat to ip_face_dq,
// hands back the seconds the passes took and carries out what the pass could not: an
// exception (" Error: " and its text, exit 1) or a stop. Until the wait the main thread
// leaves the ip_csup_ arrays alone (checked in debug builds); a pool growth and a stop join
// the task first. contact_pass is the task's body.
void contact_setup();
void contact_pass();
void c_contact_(std::int32_t extra, std::int32_t contacts);
void c_contact_wait_(std::int32_t extra, std::int32_t contacts, float& seconds);
void contact_pass_reset();
// Sharpness of every edge (ip_edge_sharp, degrees 0..90): the largest angle between the unit
// normals (ip_face_norm) of two external faces of the edge, normals taken without their sign;
// 0 for an edge with fewer than two external faces. Run by the pass after a mesh change.
void edge_sharpness_update();

// The pair kernel alone, as the pass runs it for a point in steady contact: every point that
// holds a target against that target, in point order, with the parameters of the contact of
// their parts and without the pass's bookkeeping. Runs on the calling thread after a set-up
// (benchmarks of the kernel); returns the number of pairs evaluated.
std::int64_t contact_held_pairs_evaluate();

// The pair kernel for one pair: contact point p (of triangle point_triangle) against
// target_triangle, with the parameters of the contact that acts from the point's part onto the
// target's, as the pass evaluates it (forces, state words and sums included). Runs on the
// calling thread after a set-up; g_prev is the tolerance the point carries (its penetration).
// Returns 1 when the point is in contact with the target, else 0 (also when no contact acts);
// dist is the distance estimate of the pair (1e20 when no contact acts).
std::int32_t contact_point_force(std::int64_t p, std::int32_t point_triangle,
                                 std::int32_t target_triangle, double g_prev, double& dist);

// True between c_contact_ and the join of its tasks.
bool contact_task_in_flight();
// Waits for the tasks in flight (their results are handled by c_contact_wait_).
void contact_task_join();
// Runs the tasks on the calling thread inside c_contact_, with everything else as on the
// worker (tests; also TERVANE_CONTACT_SYNC=1 in the environment). Results are the same.
void contact_task_synchronous(bool on);

// 1 when the pass of the cycle distributed contact added mass (ip_csup_addmass, the values of
// the contacts of one node contiguous), which the acceleration phase then adds to the nodal
// masses; the time loop clears it before the set-up.
extern std::int32_t contact_added_mass;

} // namespace tervane
