#pragma once
// Files of the run as a whole in the output folder: the old text results that a fresh run
// clears away before it writes its own, and tervane.launcher, the short summary for the
// program that launched the run. Main thread only.

#include <cstdint>
#include <string>

namespace tervane {

// Removes the text results of an earlier run from the output folder (a fresh run only): a
// fixed list of names, regular files only, errors ignored. Every other file stays.
void result_files_delete();

// The integer written right-justified in 10 columns (10 asterisks when it does not fit), moved
// to the left of the 10-character field with blanks behind it.
std::string int_to_left_text(std::int32_t value);

// The ten records of tervane.launcher for these values, each ended by a newline.
std::string launcher_summary_text(std::int32_t nodes, std::int32_t solids, std::int32_t shells,
                                  std::int32_t blast, std::int32_t cpu_mb, std::int32_t gpu_mb,
                                  double termination_time);

// Writes tervane.launcher from the model in memory, once per run after the memory report;
// nothing with the echo off. A file that cannot be written costs one warning line on the
// console; the run goes on.
void launcher_summary_write(std::int32_t gpu_memory_mb);

} // namespace tervane
