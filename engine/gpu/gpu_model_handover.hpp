#pragma once
// The hand-over of the built model to the GPU solver object: which device modules the run
// needs, their arrays and counts, and the memory plan after the last of them. Every entry it
// calls does nothing without a solver object, so a run without GPU phases passes through.
// Main thread only.

namespace tervane {

// Once per run, after the model build (or the rebuild of a continued run), before the first
// cycle; does nothing in a model check. A time-integration switch that is on without the
// module having been set up (no nodes, selective mass scaling) is cleared, so that the CPU
// update runs.
void gpu_model_handover();

// Whether the stress update can run on the GPU (every solid element's material type must run
// there; else gpu_element_switch is cleared) and which element arrays the CPU stress update
// fetches first (core/gpu_element_data.hpp).
void gpu_material_check();

} // namespace tervane
