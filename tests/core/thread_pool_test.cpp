// The task pool that runs work beside the main thread: order of the tasks, where a failure
// surfaces, the console signals kept off the workers, and what the pool does at its end.
#include "core/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <stdexcept>
#include <vector>

#include <pthread.h>

namespace tervane {
namespace {

TEST(ThreadPool, OneWorkerRunsTasksInQueueOrderOneAtATime) {
    ThreadPool pool(1);
    struct Shared {
        std::vector<int> order;
        std::atomic<int> running{0};
        int overlap = 0;
    } shared;
    struct Task {
        Shared* shared;
        int id;
    };
    std::vector<Task> tasks;
    for (int k = 0; k < 40; ++k) tasks.push_back({&shared, k});
    std::vector<TaskTicket> tickets(tasks.size());
    for (std::size_t k = 0; k < tasks.size(); ++k)
        pool.enqueue(tickets[k], [](void* c) {
            auto* t = static_cast<Task*>(c);
            if (t->shared->running.fetch_add(1) != 0) ++t->shared->overlap;
            t->shared->order.push_back(t->id);
            t->shared->running.fetch_sub(1);
        }, &tasks[k]);
    for (TaskTicket& t : tickets) {
        EXPECT_TRUE(t.pending());
        t.wait();
        EXPECT_FALSE(t.pending());
    }
    ASSERT_EQ(shared.order.size(), tasks.size());
    for (std::size_t k = 0; k < tasks.size(); ++k) EXPECT_EQ(shared.order[k], static_cast<int>(k));
    EXPECT_EQ(shared.overlap, 0);
}

TEST(ThreadPool, AFailureSurfacesAtTheWaitAndOnlyOnce) {
    ThreadPool pool(1);
    TaskTicket ticket;
    pool.enqueue(ticket, [](void*) { throw std::runtime_error("pass failed"); }, nullptr);
    try {
        ticket.wait();
        ADD_FAILURE() << "no exception at the wait";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "pass failed");
    }
    // A second wait without a new task returns at once; so does one on a fresh ticket.
    EXPECT_NO_THROW(ticket.wait());
    TaskTicket never;
    EXPECT_NO_THROW(never.wait());
    // The worker goes on serving.
    int ran = 0;
    pool.enqueue(ticket, [](void* c) { ++*static_cast<int*>(c); }, &ran);
    ticket.wait();
    EXPECT_EQ(ran, 1);
}

TEST(ThreadPool, WorkersBlockTheConsoleSignals) {
    ThreadPool pool(2);
    std::vector<TaskTicket> tickets(2);
    int blocked[2] = {};
    for (int k = 0; k < 2; ++k)
        pool.enqueue(tickets[static_cast<std::size_t>(k)], [](void* c) {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            *static_cast<int*>(c) = sigismember(&mask, SIGINT) + sigismember(&mask, SIGQUIT) +
                                    sigismember(&mask, SIGHUP);
        }, &blocked[k]);
    for (TaskTicket& t : tickets) t.wait();
    EXPECT_EQ(blocked[0], 3);
    EXPECT_EQ(blocked[1], 3);
    // The thread that built the pool keeps its own mask.
    sigset_t mine;
    pthread_sigmask(SIG_BLOCK, nullptr, &mine);
    EXPECT_EQ(sigismember(&mine, SIGINT), 0);
}

TEST(ThreadPool, TheEndRunsWhatIsQueuedAndAFullQueueWaitsForRoom) {
    std::atomic<int> ran{0};
    std::vector<TaskTicket> tickets(3 * ThreadPool::kQueueRoom);
    {
        ThreadPool pool(1);
        for (TaskTicket& t : tickets)
            pool.enqueue(t, [](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &ran);
    }
    EXPECT_EQ(ran.load(), static_cast<int>(tickets.size()));
}

} // namespace
} // namespace tervane
