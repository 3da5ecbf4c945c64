#pragma once
// The process-wide result database behind write_result_state_ (declared with its argument
// record in output/result_state_arguments.hpp).

namespace tervane {

// Drops the output manager, so that the next write_result_state_ starts a new database as
// the first call of a run does (engine reset; the process exit releases it otherwise).
void result_database_release();

} // namespace tervane
