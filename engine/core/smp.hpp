#pragma once
// The shared-memory parallel work of the *SMP command: one pool of worker threads for the
// whole run, started once before the time loop, on which the cycle's loops over elements,
// points, faces and nodes run. The main thread takes part in every loop.
//
// A loop over [0, count) is cut into contiguous ranges numbered 0, 1, ... in ascending order,
// up to sixteen per thread. Each thread runs a contiguous block of them, the same block in every
// loop over the same items so that its data stays in its cache, and then takes ranges left in
// the other blocks: a thread that the machine has put aside holds up no more than the range it
// has begun. Where a range ends never depends on which thread runs it, so a loop written for it
// gives the same numbers for any thread count: an item writes only its own data, and what
// items share is either gathered per target in a fixed order (the nodal forces,
// elements/solid_force_gather.hpp), or kept per range and combined on the main thread in range
// order, or combined by an operation whose result does not depend on where the ranges end (a
// minimum with its first index, a maximum).
//
// While a loop runs, no thread of it (the main thread included) grows a pool, writes a
// message, a file or a run-wide counter, or evaluates curves and functions. Erosion inside a
// loop is only marked; the main thread commits the marks, range by range, when the loop ends
// (the loop-end hook, installed at engine start), so that they are applied in the order of the
// one-thread run.

#include <cstdint>
#include <type_traits>

namespace tervane {

// Most threads a run starts; a larger *SMP count is cut to it.
inline constexpr std::int32_t kSmpMaxThreads = 256;
// Most ranges of one loop: what is kept per range has room for this many. A loop gets up to
// kSmpRangesPerThread ranges per thread: the ranges a slowed thread has not begun go to the
// others, so a loop ends at most about one short range after its fastest threads (with four
// per thread, a quarter of a thread's share was left waiting on whichever core the machine had
// slowed in that loop).
inline constexpr std::int32_t kSmpMaxRanges = 256;
inline constexpr std::int32_t kSmpRangesPerThread = 16;

// Fewest items a range of a split loop gets: below it a thread costs more to wake and wait for
// than its share of the work. A loop of fewer than twice as many items runs on the calling
// thread alone; the results do not depend on it.
inline constexpr std::int64_t kSmpMinItems = 32;

// Threads of the run: 1 until smp_start, after smp_stop and without *SMP.
std::int32_t smp_threads();

// Starts threads - 1 workers beside the main thread (threads cut to 1..kSmpMaxThreads); a
// pool of another size is stopped first. Main thread, outside a loop.
void smp_start(std::int32_t threads);

// Joins the workers: the run goes on with one thread. Main thread, outside a loop.
void smp_stop();

// True on a thread while it runs a range of a split loop (the main thread included).
bool smp_in_loop();

// While on, every split loop the calling thread starts runs on it alone as one range: a thread
// outside the pool that works beside other such threads (a host device's worker).
void smp_thread_alone(bool on);

// Number of the range the calling thread is running (the k its body was given); 0 outside a
// loop.
std::int32_t smp_range_index();

// Most ranges a loop of this run is cut into (1 with one thread): per-range partials of a
// loop need this many places, and combining them visits this many.
std::int32_t smp_range_slots();

// Called by the main thread after every split loop, before the loop returns.
using SmpLoopEndHook = void (*)();
void smp_loop_end_install(SmpLoopEndHook hook);

// How many ranges a loop over count items is cut into on `threads` threads: at most one per
// max(grain, kSmpMinItems) items and kSmpRangesPerThread per thread (kSmpMaxRanges in all),
// at least 1.
std::int32_t smp_ranges(std::int64_t count, std::int64_t grain, std::int32_t threads);

// Range [first, end) number k (0..ranges-1) when [0, count) is cut into `ranges` ranges whose
// inner ends are multiples of grain, dealt to `threads` threads in contiguous blocks. A block
// spans what an even cut would give its ranges; within it the ranges shrink towards its back,
// the part that is run last or taken by other threads, so that a loop ends soon after its
// fastest threads. With at least as many grains as ranges, no range is empty.
void smp_range(std::int64_t count, std::int64_t grain, std::int32_t ranges, std::int32_t threads,
               std::int32_t k, std::int64_t& first, std::int64_t& end);

using SmpRangeBody = void (*)(void* context, std::int64_t first, std::int64_t end,
                              std::int32_t thread);

// Runs body(context, first, end, k) for the ranges k = 0 .. smp_ranges - 1, each once on
// whichever thread takes it, and returns when all are done. With one thread, inside a loop
// already or with one range, the whole range runs at once on the calling thread as range 0
// (and erosion is not deferred).
void smp_run(std::int64_t count, std::int64_t grain, SmpRangeBody body, void* context);

// The same with a callable body(first, end, thread).
template <class Body> void smp_for(std::int64_t count, std::int64_t grain, Body&& body) {
    using B = std::remove_reference_t<Body>;
    smp_run(
        count, grain,
        [](void* c, std::int64_t first, std::int64_t end, std::int32_t k) {
            (*static_cast<B*>(c))(first, end, k);
        },
        const_cast<void*>(static_cast<const void*>(&body)));
}
template <class Body> void smp_for(std::int64_t count, Body&& body) {
    smp_for(count, 1, static_cast<Body&&>(body));
}

// A side task: serial work of the main thread whose result nothing reads before the next split
// loop has returned. The next split loop the main thread starts runs it on the main thread
// after waking the workers and before taking ranges (they take its block's ranges meanwhile);
// a loop that runs on the calling thread alone runs it first. It has run when that loop
// returns. Only the thread that set it sees it. Setting one runs any pending one first.
using SmpSideTask = void (*)(void* context);
void smp_side_task_set(SmpSideTask task, void* context);

// Runs the pending side task of the calling thread now, if there is one: every reader of what
// it writes that may come before the next split loop calls this first.
void smp_side_task_finish();

// Workers joined and the thread count back to 1 (a new run; tests). The loop-end hook stays.
void smp_reset();

} // namespace tervane
