#pragma once
// The process-wide result database behind write_result_state_ (declared with its argument
// record in output/result_state_arguments.hpp).

namespace tervane {

// Waits until the state handed to the writer thread is on disk. A state that could not be
// written stops the run here with exit code 1 (the lines naming the file are printed), and
// nothing of it is left. Main thread.
void result_state_wait();

// The same when the state in flight has already failed; returns at once otherwise (called
// every cycle, so that a failed write stops the run within a cycle).
void result_state_check();

// Waits for the writer, then drops the output manager, so that the next write_result_state_
// starts a new database as the first call of a run does (engine reset; the process exit
// releases it otherwise).
void result_database_release();

} // namespace tervane
