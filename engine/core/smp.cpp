#include "core/smp.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

#include <pthread.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tervane {

namespace {

// The floating-point control word of the main thread (flush-to-zero, denormals-are-zero) goes
// with every loop, so that a worker rounds as the main thread does.
unsigned control_word() {
#if defined(__SSE__)
    return _mm_getcsr();
#else
    return 0;
#endif
}
void control_word_set(unsigned w) {
#if defined(__SSE__)
    if (_mm_getcsr() != w) _mm_setcsr(w);
#else
    (void)w;
#endif
}

inline void cpu_relax() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

// Spins before a waiting thread yields or sleeps: the gaps between the loops of one cycle are
// short, a sleep and a wake-up cost more than they.
constexpr int kSpins = 4000;

struct Job {
    SmpRangeBody body = nullptr;
    void* context = nullptr;
    std::int64_t count = 0;
    std::int64_t grain = 1;
    std::int32_t ranges = 1;
    unsigned control = 0;
};

thread_local bool in_loop = false;
thread_local bool alone = false;
thread_local std::int32_t range_index = 0;
thread_local SmpSideTask side_task = nullptr;
thread_local void* side_context = nullptr;

void side_task_run() {
    const SmpSideTask task = side_task;
    if (task == nullptr) return;
    side_task = nullptr;
    task(side_context);
}

// The ranges of a loop are dealt out in contiguous blocks, one per thread, in thread order:
// thread t's block is the same in every loop over the same items, so each thread works on the
// elements and nodes it worked on in the loop before, still in its own cache. Moving them from
// core to core at every loop cost more than the work of the loop beyond two threads. A thread
// that has run its own block takes ranges from the back of the others' blocks, so a thread the
// machine has put aside still holds up no more than the range it has begun.
//
// A block's ticket: the loop's generation (high 32 bits), the first range of the block not yet
// taken (16 bits) and its end (low 16 bits). A thread takes a range by moving either end of a
// ticket of the generation it woke for; once the main thread has moved on to another loop, the
// ticket no longer matches and a late thread takes nothing. Only after it has taken a range
// does a thread read the job, which stays as it is until every range taken is done.
constexpr std::uint64_t ticket_of(std::uint32_t generation, std::int32_t first,
                                  std::int32_t end) {
    return (std::uint64_t{generation} << 32) | (static_cast<std::uint64_t>(first) << 16) |
           static_cast<std::uint64_t>(end);
}

// Each block ticket on a cache line of its own: the threads move them at the same time.
struct alignas(64) Ticket {
    std::atomic<std::uint64_t> value{0};
};

class Pool {
  public:
    ~Pool() { stop(); }

    std::int32_t size() const { return threads_; }

    void start(std::int32_t threads) {
        stop();
        threads_ = threads;
        if (threads <= 1) return;
        stopping_.store(false);
        // With more threads than the machine has, a spinning thread would take the place of
        // one with work to do: then the threads sleep and wake at once.
        const unsigned cores = std::thread::hardware_concurrency();
        spins_ = cores != 0 && static_cast<unsigned>(threads) > cores ? 0 : kSpins;
        // Workers block the console signals: they belong to the thread that waits for them.
        sigset_t block, previous;
        sigemptyset(&block);
        sigaddset(&block, SIGINT);
        sigaddset(&block, SIGQUIT);
        sigaddset(&block, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &block, &previous);
        workers_.reserve(static_cast<std::size_t>(threads - 1));
        // The generation a worker starts from is taken here: a loop may start before the
        // worker first looks.
        const std::uint32_t start = generation_.load();
        for (std::int32_t k = 1; k < threads; ++k)
            workers_.emplace_back([this, start, k] { work(start, k); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }

    void stop() {
        if (!workers_.empty()) {
            stopping_.store(true);
            generation_.fetch_add(1);
            generation_.notify_all();
            for (std::thread& w : workers_)
                w.join();
            workers_.clear();
        }
        threads_ = 1;
    }

    void run(const Job& job) {
        job_ = job;
        done_.store(0, std::memory_order_relaxed);
        const std::uint32_t g = generation_.load(std::memory_order_relaxed) + 1;
        for (std::int32_t t = 0; t < threads_; ++t)
            tickets_[t].value.store(ticket_of(g, static_cast<std::int32_t>(
                                                      std::int64_t{job.ranges} * t / threads_),
                                              static_cast<std::int32_t>(
                                                  std::int64_t{job.ranges} * (t + 1) / threads_)),
                                    std::memory_order_release);
        generation_.store(g, std::memory_order_release);
        if (sleepers_.load() > 0) generation_.notify_all();
        side_task_run();
        take_ranges(g, 0);
        for (int spins = 0; done_.load(std::memory_order_acquire) != job.ranges; ++spins) {
            if (spins < spins_)
                cpu_relax();
            else
                std::this_thread::yield();
        }
    }

  private:
    // Takes and runs ranges of loop g until none is left: those of the thread's own block
    // from the front, then those of the other blocks from the back.
    // The ranges run are counted once per block, not once per range: the main thread spins on
    // that counter, and each count takes its cache line from it.
    void take_ranges(std::uint32_t g, std::int32_t self) {
        for (std::int32_t i = 0; i < threads_; ++i) {
            const std::int32_t owner = self + i < threads_ ? self + i : self + i - threads_;
            std::atomic<std::uint64_t>& ticket = tickets_[owner].value;
            const bool own = i == 0;
            std::int32_t ran = 0;
            std::uint64_t t = ticket.load(std::memory_order_acquire);
            for (;;) {
                if (static_cast<std::uint32_t>(t >> 32) != g) break;
                const auto first = static_cast<std::int32_t>((t >> 16) & 0xffff);
                const auto end = static_cast<std::int32_t>(t & 0xffff);
                if (first >= end) break;
                const std::uint64_t taken = own ? t + (std::uint64_t{1} << 16) : t - 1;
                if (!ticket.compare_exchange_weak(t, taken, std::memory_order_acq_rel,
                                                  std::memory_order_acquire))
                    continue;
                run_range(own ? first : end - 1);
                ++ran;
                t = ticket.load(std::memory_order_acquire);
            }
            if (ran > 0) done_.fetch_add(ran, std::memory_order_release);
            if (static_cast<std::uint32_t>(t >> 32) != g) return;
        }
    }

    void run_range(std::int32_t k) {
        control_word_set(job_.control);
        std::int64_t first = 0, end = 0;
        smp_range(job_.count, job_.grain, job_.ranges, threads_, k, first, end);
        const bool outer = in_loop;
        in_loop = true;
        range_index = k;
        if (first < end) job_.body(job_.context, first, end, k);
        in_loop = outer;
        range_index = 0;
    }

    void work(std::uint32_t seen, std::int32_t self);

    std::int32_t threads_ = 1;
    int spins_ = kSpins;
    std::vector<std::thread> workers_;
    Job job_;
    // A 4-byte counter waits on the futex directly. It and the count of ranges done each have
    // a cache line of their own: the waiting threads spin on them, and the job written beside
    // would take the line from them once more per loop.
    alignas(64) std::atomic<std::uint32_t> generation_{0};
    Ticket tickets_[kSmpMaxThreads];
    alignas(64) std::atomic<std::int32_t> done_{0};
    std::atomic<std::int32_t> sleepers_{0};
    std::atomic<bool> stopping_{false};
};

void Pool::work(std::uint32_t seen, std::int32_t self) {
    for (;;) {
        std::uint32_t g = 0;
        for (int spins = 0; (g = generation_.load(std::memory_order_acquire)) == seen; ++spins) {
            if (spins < spins_) {
                cpu_relax();
                continue;
            }
            sleepers_.fetch_add(1);
            generation_.wait(seen);
            sleepers_.fetch_sub(1);
        }
        seen = g;
        if (stopping_.load()) return;
        take_ranges(g, self);
    }
}

Pool pool;
SmpLoopEndHook loop_end_hook = nullptr;

} // namespace

std::int32_t smp_threads() {
    return pool.size();
}

void smp_start(std::int32_t threads) {
    side_task_run();
    threads = std::clamp(threads, 1, kSmpMaxThreads);
    if (threads != pool.size()) pool.start(threads);
}

void smp_stop() {
    side_task_run();
    pool.stop();
}

bool smp_in_loop() {
    return in_loop;
}

void smp_thread_alone(bool on) {
    alone = on;
}

std::int32_t smp_range_index() {
    return range_index;
}

std::int32_t smp_range_slots() {
    const std::int32_t threads = pool.size();
    return threads <= 1 ? 1 : std::min(kSmpMaxRanges, kSmpRangesPerThread * threads);
}

void smp_loop_end_install(SmpLoopEndHook hook) {
    loop_end_hook = hook;
}

namespace {

// Weight of range i (from 0) of a block of r: the first half even, then shrinking to 1, so that
// the ranges a thread runs last in its block, and those the others take from its back, are
// short.
std::int64_t taper_weight(std::int32_t i, std::int32_t r) {
    return std::min<std::int64_t>(r, 2 * std::int64_t{r - i} - 1);
}

// Sum of the weights of ranges 0 .. i - 1 of a block of r.
std::int64_t taper_before(std::int32_t i, std::int32_t r) {
    std::int64_t sum = 0;
    for (std::int32_t j = 0; j < i; ++j)
        sum += taper_weight(j, r);
    return sum;
}

} // namespace

void smp_range(std::int64_t count, std::int64_t grain, std::int32_t ranges, std::int32_t threads,
               std::int32_t k, std::int64_t& first, std::int64_t& end) {
    grain = std::max<std::int64_t>(grain, 1);
    const std::int64_t blocks = (count + grain - 1) / grain;
    ranges = std::max(ranges, 1);
    threads = std::clamp(threads, 1, ranges);
    // The thread block holding range k: ranges [r0, r1), grains [g0, g1) (the ends an even cut
    // into `ranges` would give there).
    std::int32_t t = static_cast<std::int32_t>(std::int64_t{k} * threads / ranges);
    auto block_first = [&](std::int32_t b) {
        return static_cast<std::int32_t>(std::int64_t{ranges} * b / threads);
    };
    while (t + 1 < threads && block_first(t + 1) <= k)
        ++t;
    while (t > 0 && block_first(t) > k)
        --t;
    const std::int32_t r0 = block_first(t), r1 = block_first(t + 1), r = r1 - r0, i = k - r0;
    const std::int64_t g0 = blocks * r0 / ranges, g1 = blocks * r1 / ranges;
    // Each range one grain at least (there are as many grains as ranges or more), the rest by
    // weight.
    const std::int64_t spare = std::max<std::int64_t>(g1 - g0 - r, 0);
    const std::int64_t total = taper_before(r, r), before = taper_before(i, r);
    const std::int64_t a = std::min(g1, g0 + i + spare * before / total);
    const std::int64_t b = std::min(g1, g0 + i + 1 + spare * (before + taper_weight(i, r)) / total);
    first = std::min(count, a * grain);
    end = std::min(count, b * grain);
}

std::int32_t smp_ranges(std::int64_t count, std::int64_t grain, std::int32_t threads) {
    if (threads <= 1) return 1;
    const std::int64_t per = std::max<std::int64_t>(std::max<std::int64_t>(grain, 1), kSmpMinItems);
    const std::int64_t most = std::min(kSmpMaxRanges, kSmpRangesPerThread * threads);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count / per, 1, most));
}

void smp_run(std::int64_t count, std::int64_t grain, SmpRangeBody body, void* context) {
    if (count <= 0) return;
    const std::int32_t threads = pool.size();
    const std::int32_t ranges = smp_ranges(count, grain, threads);
    if (threads <= 1 || in_loop || alone || ranges <= 1) {
        if (!in_loop) side_task_run();
        body(context, 0, count, 0);
        return;
    }
    Job job;
    job.body = body;
    job.context = context;
    job.count = count;
    job.grain = grain;
    job.ranges = ranges;
    job.control = control_word();
    in_loop = true;
    pool.run(job);
    in_loop = false;
    if (loop_end_hook != nullptr) loop_end_hook();
}

void smp_side_task_set(SmpSideTask task, void* context) {
    side_task_run();
    side_task = task;
    side_context = context;
}

void smp_side_task_finish() {
    side_task_run();
}

void smp_reset() {
    side_task_run();
    pool.stop();
}

} // namespace tervane
