#pragma once
// The texts with which the solver presents itself and the run: the operating-system text and
// the banner, the memory report, the list of GPU-accelerated phases and the output list.

#include <cstdint>
#include <string>

namespace tervane {

inline constexpr int kListOutUnit = 300;

// The operating system as uname tells it ("Linux 6.1.0-18-amd64"), at most 29 characters;
// "Linux" when uname fails.
std::string os_version_text();

// The banner on the console and in the echo file; nothing at all with the echo off.
void banner_print();

// Used CPU memory in MB from the pool sizes: 8 bytes per real, 4 per integer, 4-byte real and
// character position; the 8-byte integer pool is not counted.
float used_cpu_memory_mb();

// "Used CPU memory:" (and "Used GPU memory:" when gpu_mb > 0) on the console, the
// "[ MEMORY USAGE ]" block in the echo file.
void memory_report(std::int32_t gpu_mb);
// One console line: label right-aligned in 17, value in 6 (asterisks when too wide), unit.
std::string memory_line(std::string_view label, float value, std::string_view unit);

// How many threads the run's element and node loops use (the *SMP count, 1 without it) and
// how many points its solid kernels take side by side (core/lane_width.hpp): a console line in
// the column of the memory lines and the "[ THREADS ]" block in the echo.
// When some kernels run narrower than the run's width (core/lane_width.hpp), the block lists
// every kernel's width, and the console says under the thread line which run at which
// narrower width.
void thread_report(std::int32_t threads);
std::string thread_line(std::int32_t threads, std::int32_t lanes);
// One console line per width below the run's that some kernel runs at, naming those kernels;
// empty when every kernel runs at the run's width.
std::string lane_kernel_lines();

// The "[ GPU ACCELERATION ]" block: which phases run on the GPU.
void gpu_acceleration_report();

// "list_out.txt" in the current folder: the first 40 characters of the file name of every
// open unit from 100 to 199, in unit order.
void list_out_write();

} // namespace tervane
