#pragma once
// The result output driver: at the end of every cycle it decides from the output schedule
// whether a result state, a text-output cycle and a dump are due, and writes them in a fixed
// order. The schedule itself lives in time_data (kStateInterval, kTextInterval,
// kDumpInterval and the times since the last of each, kSinceState, kSinceText, kSinceDump), run_settings
// (the three interval functions, dump_file_count = the number of dump slots, no_dump) and
// run_control (output, dump and terminate requests); the time loop keeps the accumulators and
// lowers them by one interval, never resetting them, so the schedule keeps its phase. Here live
// the two counters of the schedule. Main thread only.

#include "output/result_state_arguments.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

// Output cycles so far (0 before the first cycle of a fresh run); a state's index is
// output_count - 1.
extern std::int32_t output_count;
// Slot of the last dump, 1..dump slots in a ring; 0 before the first dump of a fresh run.
extern std::int32_t dump_index;
// Words the continuation database carries for the result database; word 0, the full-point
// output switch, is set to 0 by the output set-up of every run.
extern std::array<std::int32_t, 15> result_database_words;

// The schedule's three tests as result_output makes them.
bool output_cycle_due();
bool text_output_due(); // time_data[kSinceText] >= time_data[kTextInterval], or the run terminates
bool dump_due();

// The dump step's schedule: when a dump is due in this call (never with no_dump, never in mode
// 1, whose request waits for the next call) the next slot becomes dump_index and is returned;
// 0 when none is due. After the dump writers, dump_taken takes one dump interval off its
// accumulator and clears the request.
std::int32_t dump_slot_take(std::int32_t mode);
void dump_taken();

// The time loop's step before the progress line: each accumulator that reached its interval is
// lowered by one interval (not reset, so the schedule keeps its phase). True when the result-
// state interval was lowered (the progress line is then due).
bool output_intervals_lower();

// The slot after index in a ring of slots (1..slots).
std::int32_t dump_slot_next(std::int32_t index, std::int32_t slots);

// mode 1: the start-time state (never a dump); 0: the end of a cycle; -1: the final state after
// a fatal GPU error (no call into the GPU solver). Runs under the output timer.
void result_output(std::int32_t mode);

// Writes one result state of the model as it stands, and nothing else (no text lines, no
// dump): the frames of an animation after the run's last output.
void result_state_frame();

// Requests a state and writes it from the host arrays as they stand.
void result_output_final_();

// Temporary tables of one result state, released when the state is written.
struct StateTables {
    MaterialDirectionTables directions;
    std::vector<double> contact_forces; // 3 per node, at least one entry
    std::string folder;
    std::string metadata_keys;
    std::string metadata_values;
    std::string user_output_names;
};

// The material-direction tables of a state; one zero entry each when no element has
// directions.
void material_direction_tables(MaterialDirectionTables& tables);

// The argument record of one state: the model's arrays and counts as they stand, the driver's
// tables (directions and contact forces filled by the caller; the texts filled here).
ResultStateArguments result_state_arguments(StateTables& tables);

// Brings element arrays back from the GPU before a state (mode 0) or a dump (mode 1); does
// nothing while element processing is on the CPU.
void output_gpu_collect(std::int32_t mode);
// The deformation gradients from the GPU when the stress update runs there; else nothing.
void output_gpu_fetch();

// Per face: the owner's user element id and part, or 0 and 0 for an interior face (marker 0).
// The owner is entry k (1-based) of the (element, type) pair list, k = the face's pair index
// for marker 1 and the pair index + 1 otherwise.
void face_owner_ids(const std::int32_t* pair_index, const std::int32_t* pairs,
                    const std::int32_t* exterior, std::int32_t* element_ids, std::int32_t* part_ids,
                    std::int32_t faces);

// Columns of ip_face_val (value k of face i at k * faces + i).
enum FaceValueColumn : std::int32_t {
    kFaceGasPressure = 0,
    kFaceGasDensity = 1,
    kFaceGasTemperature = 2,
    kFaceGasFlowVelocity = 3,
    kFaceImpulse = 4,
    kFacePeakPressure = 5,
    kFaceContactPressure = 6,
    kFaceContactWear = 7,
    kFaceFriction = 8,
    kFaceAppliedPressure = 9,
    kFaceTotalPressure = 10,
    kFaceBurnDistance = 11,
    kFacePeakImpulse = 12,
    kFaceValueColumns = 15,
};

// The face values of every call: the total pressure rebuilt from its three parts, and the
// friction column divided by the contact pressure (at least 1.0e-20) once after each contact
// pass, so that calls in between do not divide again. Allocates nothing.
void face_values_update(float* values, std::int32_t faces);
// The contact pass calls this after it wrote fresh friction values.
void face_friction_refreshed();
// True until the friction column has been divided after the last contact pass; saved with the
// run state, since a continued run must not divide it a second time.
bool& face_friction_fresh();

// Every value of this module back to its start (a new run; tests).
void result_output_reset();

} // namespace tervane
