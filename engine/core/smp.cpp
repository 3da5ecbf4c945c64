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
    std::int32_t threads = 1;
    std::int32_t ranges = 1; // threads that get a range: 0 .. ranges - 1
    unsigned control = 0;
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
            workers_.emplace_back([this, k, start] { work(k, start); });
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
        pending_.store(job.threads - 1);
        generation_.fetch_add(1);
        if (sleepers_.load() > 0) generation_.notify_all();
        range(0);
        for (int spins = 0; pending_.load(std::memory_order_acquire) != 0; ++spins) {
            if (spins < kSpins)
                cpu_relax();
            else
                std::this_thread::yield();
        }
    }

  private:
    // Every worker takes part in every loop (the count of those still working is the pool's
    // size), whether its range is empty or not: a worker that sat a loop out could still be
    // reading the job when the next one is written.
    void range(std::int32_t k) {
        if (k >= job_.ranges) return;
        std::int64_t first = 0, end = 0;
        smp_range(job_.count, job_.grain, job_.ranges, k, first, end);
        if (first < end) job_.body(job_.context, first, end, k);
    }

    void work(std::int32_t k, std::uint32_t seen);

    std::int32_t threads_ = 1;
    std::vector<std::thread> workers_;
    Job job_;
    // A 4-byte counter waits on the futex directly.
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::int32_t> pending_{0};
    std::atomic<std::int32_t> sleepers_{0};
    std::atomic<bool> stopping_{false};
};

thread_local bool in_loop = false;
thread_local std::int32_t thread_index = 0;

void Pool::work(std::int32_t k, std::uint32_t seen) {
    for (;;) {
        std::uint32_t g = 0;
        for (int spins = 0; (g = generation_.load(std::memory_order_acquire)) == seen; ++spins) {
            if (spins < kSpins) {
                cpu_relax();
                continue;
            }
            sleepers_.fetch_add(1);
            generation_.wait(seen);
            sleepers_.fetch_sub(1);
        }
        seen = g;
        if (stopping_.load()) return;
        control_word_set(job_.control);
        in_loop = true;
        thread_index = k;
        range(k);
        in_loop = false;
        thread_index = 0;
        pending_.fetch_sub(1, std::memory_order_release);
    }
}

Pool pool;
SmpLoopEndHook loop_end_hook = nullptr;

} // namespace

std::int32_t smp_threads() {
    return pool.size();
}

void smp_start(std::int32_t threads) {
    threads = std::clamp(threads, 1, kSmpMaxThreads);
    if (threads != pool.size()) pool.start(threads);
}

void smp_stop() {
    pool.stop();
}

bool smp_in_loop() {
    return in_loop;
}

std::int32_t smp_thread_index() {
    return thread_index;
}

void smp_loop_end_install(SmpLoopEndHook hook) {
    loop_end_hook = hook;
}

void smp_range(std::int64_t count, std::int64_t grain, std::int32_t threads, std::int32_t k,
               std::int64_t& first, std::int64_t& end) {
    grain = std::max<std::int64_t>(grain, 1);
    const std::int64_t blocks = (count + grain - 1) / grain;
    first = std::min(count, blocks * k / threads * grain);
    end = std::min(count, blocks * (k + 1) / threads * grain);
}

std::int32_t smp_ranges(std::int64_t count, std::int64_t grain, std::int32_t threads) {
    const std::int64_t per = std::max<std::int64_t>(std::max<std::int64_t>(grain, 1), kSmpMinItems);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(count / per, 1, threads));
}

void smp_run(std::int64_t count, std::int64_t grain, SmpRangeBody body, void* context) {
    if (count <= 0) return;
    const std::int32_t threads = pool.size();
    const std::int32_t ranges = smp_ranges(count, grain, threads);
    if (threads <= 1 || in_loop || ranges <= 1) {
        body(context, 0, count, 0);
        return;
    }
    Job job;
    job.body = body;
    job.context = context;
    job.count = count;
    job.grain = grain;
    job.threads = threads;
    job.ranges = ranges;
    job.control = control_word();
    in_loop = true;
    pool.run(job);
    in_loop = false;
    if (loop_end_hook != nullptr) loop_end_hook();
}

void smp_reset() {
    pool.stop();
}

} // namespace tervane
