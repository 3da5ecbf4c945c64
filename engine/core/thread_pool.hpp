#pragma once
// A small pool of worker threads that run queued tasks in the order of queueing, for work that
// runs beside the main thread as a whole (the contact pass beside the element phases), as
// against the split loops of core/smp. The workers block SIGINT, SIGQUIT and SIGHUP: the
// console signals belong to the thread that waits for them.
//
// A task is a function and its context together with a ticket that the caller owns: enqueue
// hands the ticket to the pool, wait on it returns when the task has run and raises again an
// exception that left the task. Nothing is allocated per task; the queue has a fixed room.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tervane {

class ThreadPool;

// One queued run of a task. A ticket is queued at most once at a time.
class TaskTicket {
  public:
    // Waits until the task has run; raises again what the task raised. A ticket that was
    // never queued, or already waited for, returns at once.
    void wait();
    // True from enqueue until wait has returned.
    bool pending() const { return pending_; }

  private:
    friend class ThreadPool;
    ThreadPool* pool_ = nullptr;
    bool pending_ = false; // main thread only
    bool done_ = false;    // under the pool's mutex
    std::exception_ptr failure_;
};

using TaskBody = void (*)(void* context);

class ThreadPool {
  public:
    // Most tasks queued and not yet taken by a worker.
    static constexpr std::int32_t kQueueRoom = 64;

    explicit ThreadPool(std::int32_t threads);
    // Runs what is still queued, then joins the workers.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues body(context) and wakes one worker. A full queue first waits for room.
    void enqueue(TaskTicket& ticket, TaskBody body, void* context);

    std::int32_t size() const { return static_cast<std::int32_t>(workers_.size()); }

  private:
    friend class TaskTicket;
    struct Entry {
        TaskBody body = nullptr;
        void* context = nullptr;
        TaskTicket* ticket = nullptr;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;  // workers: a task or the stop
    std::condition_variable done_;  // waiters: a task finished, or room in the queue
    Entry queue_[kQueueRoom];
    std::int32_t head_ = 0, count_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace tervane
