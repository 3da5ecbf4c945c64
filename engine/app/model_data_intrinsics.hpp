#pragma once
// The model-data intrinsics of the expression language, answered for the evaluator
// (EvalServices::model_data, installed at engine start): each intrinsic's phase gates, the
// lookup of its entity through the entity's owner, what it reads and the message that stops
// the run for an unknown id. Messages name the *FUNCTION command and show the id of the
// function being evaluated (nodes, parts), the entity id (sensors, sections) or nothing.
//
// Before the model is built (data_phase not 0) and before its faces exist (face_data_flag -1)
// the gated intrinsics give 0, so that functions naming them can be evaluated while command
// files are read; contacts and prescribed motions that are created later leave the operand in
// place during the model build instead of stopping the run. Sensors, joints, sections,
// particle domains and the CFD domain are not part of this build: their lookups find no id.
// Main thread only.

#include "functions/function_eval.hpp"

#include <cstdint>

namespace tervane {

// The value of the intrinsic; false when it leaves its operand in place.
bool model_data_intrinsic(const ModelDataQuery& query, double& value);

// A sensor's derived value of its stress components s (xx, yy, zz, xy, yz, zx): "ps" (455),
// "triaxs" (457), "lodes" (458, degrees) and "nlodes" (459); 0 for another code.
double sensor_stress_measure(std::int32_t code, const double* s);

} // namespace tervane
