/*
 * Runs tasks on a fixed set of worker threads fed from a ring queue of bounded size. A task's
 * ticket carries its completion and any exception back to the thread that waits on it. One mutex
 * guards the queue and the ticket results, but task bodies run outside it. The condition done_
 * serves both threads waiting for a ticket and threads waiting for queue room, so it is signalled
 * with notify_all.
 */
#include "core/thread_pool.hpp"

#include <csignal>
#include <utility>

#include <pthread.h>

namespace tervane {

namespace {

void console_signals_block(sigset_t* previous) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGQUIT);
    sigaddset(&block, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &block, previous);
}

} // namespace

void TaskTicket::wait() {
    if (!pending_ || pool_ == nullptr) return;
    {
        std::unique_lock<std::mutex> lock(pool_->mutex_);
        pool_->done_.wait(lock, [this] { return done_; });
    }
    // Cleared before the rethrow, so a failure is reported once and a second wait returns at once.
    pending_ = false;
    if (failure_) {
        std::exception_ptr f = failure_;
        failure_ = nullptr;
        std::rethrow_exception(f);
    }
}

ThreadPool::ThreadPool(std::int32_t threads) {
    // Threads inherit the mask of the thread that creates them: blocked from their first
    // instruction on, whatever thread builds the pool.
    sigset_t previous;
    console_signals_block(&previous);
    workers_.reserve(static_cast<std::size_t>(threads > 1 ? threads : 1));
    for (std::int32_t k = 0; k < (threads > 1 ? threads : 1); ++k)
        workers_.emplace_back([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a worker between testing the condition and falling asleep cannot
        // miss the wake-up.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
}

void ThreadPool::enqueue(TaskTicket& ticket, TaskBody body, void* context) {
    ticket.pool_ = this;
    ticket.pending_ = true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return count_ < kQueueRoom; });
        ticket.done_ = false;
        ticket.failure_ = nullptr;
        // The free slot follows the last entry, wrapping round: with room for 8, head 6 and 3
        // entries it is slot 1. The worker writes through the ticket's address, so the ticket must
        // stay in place until done.
        queue_[(head_ + count_) % kQueueRoom] = Entry{body, context, &ticket};
        ++count_;
    }
    wake_.notify_one();
}

void ThreadPool::work() {
    console_signals_block(nullptr);
    for (;;) {
        Entry e;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || count_ > 0; });
            // Tasks already queued are still run before the workers end.
            if (count_ == 0) return; // stopping with an empty queue
            e = queue_[head_];
            head_ = (head_ + 1) % kQueueRoom;
            --count_;
        }
        done_.notify_all(); // room in the queue
        std::exception_ptr failure;
        // An exception leaving a thread's function would terminate the program, so it is handed to
        // the waiter instead.
        try {
            e.body(e.context);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Moved: the worker keeps no share of it once the waiter may drop it.
            e.ticket->failure_ = std::move(failure);
            e.ticket->done_ = true;
        }
        done_.notify_all();
    }
}

} // namespace tervane
