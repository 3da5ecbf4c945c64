#pragma once
// The per-cycle text output: once every cycle, after the start-time state and before the time
// step, the writers of the .out files run in a fixed order, each behind its own gate; most only
// in text-output cycles. Two writers live here: the selected elements (element.out) and the
// selected nodes (node.out), which also records the motion of the nodes marked for the motion
// export at the end of the run. Main thread only; the contact pass of the cycle has joined.

#include <cstdint>
#include <string>

namespace tervane {

// The writers of one cycle. With the text results off (echo_enabled 0: benchmark runs, some
// check modes) only the thickness sensors and the sensors' idle call run.
void result_text_output();

// One line per integration point of each selected solid element (shells give none), unit 105.
void element_text_write();
// One line per selected node, unit 104; then one motion sample of the recorded nodes.
void node_text_write();

// The element.out line: time E13.6, element id and point I10, then E13.5 each: stress xx, yy,
// zz, xy, yz, zx, strain (same order), volume, plastic strain, damage (at most 1). 228
// characters. Appends to line, which it clears first.
void element_text_line(std::string& line, double time, std::int32_t id, std::int32_t point,
                       const double* stress, const double* strain, double volume,
                       double plastic_strain, double damage);
// A line of time E13.6, id I10 and count values E13.5 (13 (count + 1) + 10 characters), as
// the sensor files write them. Appends to line, which it clears first.
void values_text_line(std::string& line, double time, std::int32_t id, const double* values,
                      int count);
// The node.out line: time E13.6, node id I10, then 16 values E13.5 (coordinates,
// displacements, velocities, accelerations, contact force, impulse). 231 characters.
void node_text_line(std::string& line, double time, std::int32_t id, const double* values);

// Motion samples recorded so far (sample s of recorded node j at ip_node_rcurve
// 3 (count s + j) + 1.., its time at ip_node_rtime s + 1). The arrays grow when full.
extern std::int32_t motion_sample_count;

// Start values (a new run; tests).
void result_text_output_reset();

} // namespace tervane
