#pragma once
// Element erosion: the one entry through which any feature takes an element out of the model
// (element_erode, with the ErosionCode that says why), its inverse for element activation
// (element_reactivate), the part-level erosion criteria that the stress updates run on a run
// of elements of one part before the material models, and the list eroded_elements.info.
//
// Failure flag of an element (ip_<family>_fail, ip_shellt_fail, ip_shellq_fail, word 9 of a
// rebar truss record): 0 active, 1 eroded, 2 or more an ErosionCode waiting to be applied.
// An element is eroded at most once: a request for an element whose flag is 1 is ignored, so
// a criterion, a model and a later phase may all ask in one cycle and one record is written.
//
// Main thread, or a thread of a split loop (core/smp.hpp): there element_erode sets the
// element's flag and marks the erosion, and the main thread applies the marks (list, switches,
// hand-overs) in range order when the loop ends, through erosion_marks_commit.

#include <cstdint>
#include <string>

namespace tervane {

// ErosionCode values (the texts are those of the list header).
inline constexpr std::int32_t kErodeTimeStep = 1;
inline constexpr std::int32_t kErodeGeometricStrain = 2;
inline constexpr std::int32_t kErodeVolumetricStrain = 3;
inline constexpr std::int32_t kErodeMaterialFailure = 4;
inline constexpr std::int32_t kErodeNegativeVolume = 5;
inline constexpr std::int32_t kErodeDeactivation = 6;
inline constexpr std::int32_t kErodeInvalidStress = 7;
inline constexpr std::int32_t kErodeStrainIncrement = 8;
inline constexpr std::int32_t kErodePlasticStrain = 9;
inline constexpr std::int32_t kErodeBoltFailure = 10;
inline constexpr std::int32_t kErodeTemperature = 11;
inline constexpr std::int32_t kErodeDamage = 12;
// Deactivation that must not start an element-to-SPH conversion; listed as 6.
inline constexpr std::int32_t kErodeDeactivationNoSph = 106;

// Run-wide switches raised by erosion. mesh_changed > 0: the time loop rebuilds the node
// classification and the face data after the element phases and sets it to -1 (then 0 one
// cycle later). contact_update_request = 1: the contact set-up rebuilds. split_update_request
// = 1: node splitting refreshes its links.
extern std::int32_t mesh_changed;
extern std::int32_t contact_update_request;
extern std::int32_t split_update_request;
// mesh_changed = 1 from code that may run on a thread of a split loop: there it is marked and
// set when the loop ends.
void mesh_changed_mark();

// Erodes element e of type t (1..9 solids, 91 and 92 shells, 200 rebar truss; other codes
// are listed but have no flag). A code of 106 is rewritten to 6 in place. Nothing here grows a
// pool, so the kernels that erode keep their array pointers: the features that take the element
// on (CFD cells, SPH and discrete particles) get it from the pending list at the commit point
// after the phase (erosion_commit, fracture/erosion_handoffs.hpp).
void element_erode(std::int32_t e, std::int32_t t, std::int32_t& code);

// Element e of type t has just been failed by the count of its failed points (its flag set to
// 1 by the material update, no list line): the features that take eroded elements on (SPH
// conversion, particles, CFD cells) still get it, as a material failure (code 4), at the next
// commit point; with or without such a feature mesh_changed is raised, so that the node and
// face flags are rebuilt in the cycle. Main thread or a thread of a split loop (there the mark
// is set when the loop ends, the same for any thread count).
void element_failed_by_points(std::int32_t e, std::int32_t t);

// An erosion whose hand-over is still due: element, type and the code as it was requested
// (106 not yet rewritten).
struct ErodedElement {
    std::int32_t e;
    std::int32_t t;
    std::int32_t code;
};
// The erosions since the last commit, in order, recorded only while a model has a feature that
// takes eroded elements on (a particle or CFD domain): each call gives the next one, and false
// (with the list emptied) when none is left. An erosion during the hand-overs joins the list.
bool erosion_pending_next(ErodedElement& next);
// Applies the erosions marked in the split loop that has just ended, range after range, which
// is the order of the one-thread run. Main thread, outside a loop.
void erosion_marks_commit();
// Puts an eroded element back: flag 0 for solids, shells and rebar trusses.
void element_reactivate(std::int32_t e, std::int32_t t);

// Node-splitting bookkeeping of one element: mode 1 (erosion) makes the links of its split
// faces and the node-to-group entries of its nodes negative, mode 2 (reactivation) positive
// again and marks the split groups of its nodes for an update.
void split_element_links(std::int32_t e, std::int32_t t, std::int32_t mode);

// Criteria over elements first..last of one part of type t with n points each; elements
// with flag 1 are skipped, the first point that meets the criterion erodes its element with
// the given code.
// Effective deviatoric strain of the stored strain reaches |limit| (a NaN measure erodes with
// code 5).
void erosion_strain_check(const double* strain, std::int32_t* fail, double limit, std::int32_t n,
                          std::int32_t first, std::int32_t last, std::int32_t t, std::int32_t code);
// |volumetric strain| > limit.
void erosion_volumetric_check(const double* strain, std::int32_t* fail, double limit,
                              std::int32_t n, std::int32_t first, std::int32_t last, std::int32_t t,
                              std::int32_t code);
// History variable of the material type's effective plastic strain, temperature or damage
// >= limit; nothing when the type keeps no such variable. NaN values never erode.
void erosion_plastic_strain_check(const std::int32_t* fail, std::int32_t mat_type, double limit,
                                  std::int32_t n, std::int32_t first, std::int32_t last,
                                  std::int32_t t, std::int32_t code);
void erosion_temperature_check(const std::int32_t* fail, std::int32_t mat_type, double limit,
                               std::int32_t n, std::int32_t first, std::int32_t last,
                               std::int32_t t, std::int32_t code);
void erosion_damage_check(const std::int32_t* fail, std::int32_t mat_type, double limit,
                          std::int32_t n, std::int32_t first, std::int32_t last, std::int32_t t,
                          std::int32_t code);

// The 45-character record of one erosion in eroded_elements.info.
std::string eroded_elements_record(std::int32_t element_id, std::int32_t part_id, double time,
                                   std::int32_t code);

// Elements eroded since the last erosion_reset.
std::int64_t eroded_element_count();

// Closes eroded_elements.info and forgets that it was opened; switches back to 0 and the
// pending list emptied (a new run; tests).
void erosion_reset();

} // namespace tervane
