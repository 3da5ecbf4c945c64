// The worker pool of *SMP: how a loop is cut into ranges, and that every range runs once and
// whole, whichever thread takes it, with the loop-end hook after the loop.
#include "core/smp.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace tervane {
namespace {

TEST(Smp, RangesCoverTheLoopInOrderAndCutOnlyAtWholeGrains) {
    struct Case {
        std::int64_t count, grain;
        std::int32_t ranges, threads;
    };
    for (const Case c : {Case{1000, 1, 3, 3}, Case{1000, 8, 3, 3}, Case{7, 8, 4, 4},
                         Case{64, 8, 8, 8}, Case{65, 8, 8, 8}, Case{5, 1, 8, 8}, Case{1, 1, 1, 1},
                         Case{1000, 1, 48, 3}, Case{4851, 1, 128, 8}, Case{4000, 64, 62, 8},
                         Case{10007, 1, 7, 8}, Case{3 * kSmpMinItems, 1, 3, 8}}) {
        SCOPED_TRACE(testing::Message() << c.count << " items, grain " << c.grain << ", "
                                        << c.ranges << " ranges, " << c.threads << " threads");
        std::int64_t at = 0;
        for (std::int32_t k = 0; k < c.ranges; ++k) {
            std::int64_t first = -1, end = -1;
            smp_range(c.count, c.grain, c.ranges, c.threads, k, first, end);
            EXPECT_EQ(first, at);
            EXPECT_LE(first, end);
            if (end < c.count) {
                EXPECT_EQ(end % c.grain, 0);
            }
            at = end;
        }
        EXPECT_EQ(at, c.count);
    }
}

// Each thread's block spans what an even cut would give its ranges; within it no range is
// empty and none is longer than the one before by more than a grain, and with enough items
// the last is shorter than the first: the ranges run last, or taken from the back by other
// threads, are the short ones.
TEST(Smp, RangesShrinkTowardsTheBackOfEachThreadsBlock) {
    struct Case {
        std::int64_t count, grain;
        std::int32_t threads;
    };
    for (const Case c : {Case{4000, 1, 8}, Case{4851, 1, 8}, Case{10007, 1, 3}, Case{4000, 64, 8},
                         Case{100000, 1, 7}, Case{2 * kSmpMinItems, 1, 8},
                         Case{40 * kSmpMinItems, 1, 8}, Case{100000000, 1, kSmpMaxThreads}}) {
        const std::int32_t ranges = smp_ranges(c.count, c.grain, c.threads);
        SCOPED_TRACE(testing::Message() << c.count << " items, grain " << c.grain << ", "
                                        << c.threads << " threads, " << ranges << " ranges");
        const std::int64_t grains = (c.count + c.grain - 1) / c.grain;
        const std::int32_t blocks = std::min(c.threads, ranges);
        for (std::int32_t t = 0; t < blocks; ++t) {
            const auto r0 = static_cast<std::int32_t>(std::int64_t{ranges} * t / blocks);
            const auto r1 = static_cast<std::int32_t>(std::int64_t{ranges} * (t + 1) / blocks);
            std::int64_t first = 0, end = 0, block_end = 0, previous = -1, head = 0, tail = 0;
            for (std::int32_t k = r0; k < r1; ++k) {
                smp_range(c.count, c.grain, ranges, c.threads, k, first, end);
                if (k == r0) {
                    EXPECT_EQ(first, std::min(c.count, grains * r0 / ranges * c.grain));
                    head = end - first;
                }
                EXPECT_LT(first, end) << "range " << k;
                if (previous >= 0 && end < c.count) {
                    EXPECT_LE(end - first, previous + c.grain) << "range " << k;
                }
                previous = end - first;
                tail = end - first;
                block_end = end;
            }
            EXPECT_EQ(block_end, std::min(c.count, grains * r1 / ranges * c.grain));
            if (r1 - r0 >= 4 && grains >= 4 * ranges) {
                EXPECT_LT(2 * tail, head) << "block " << t;
            }
        }
    }
}

TEST(Smp, FewItemsStayOnOneRangeAndManyGetSeveralRangesPerThread) {
    EXPECT_EQ(smp_ranges(2 * kSmpMinItems - 1, 1, 8), 1);
    EXPECT_EQ(smp_ranges(2 * kSmpMinItems, 1, 8), 2);
    EXPECT_EQ(smp_ranges(100000, 1, 8), 8 * kSmpRangesPerThread);
    EXPECT_EQ(smp_ranges(100000, 1, 1), 1);
    EXPECT_EQ(smp_ranges(100000000, 1, kSmpMaxThreads), kSmpMaxRanges);
    // A grain larger than the minimum sets the range size.
    EXPECT_EQ(smp_ranges(4 * 1000, 1000, 8), 4);
}

std::atomic<int> hook_calls{0};

TEST(Smp, EveryRangeRunsOnceAndWhole) {
    smp_start(4);
    ASSERT_EQ(smp_threads(), 4);
    EXPECT_EQ(smp_range_slots(), 4 * kSmpRangesPerThread);
    smp_loop_end_install([] { ++hook_calls; });
    const std::int64_t n = 10007;
    for (int repeat = 0; repeat < 50; ++repeat) {
        std::vector<int> seen(static_cast<std::size_t>(n), 0);
        std::vector<std::int32_t> owner(static_cast<std::size_t>(n), -1);
        const std::int32_t ranges = smp_ranges(n, 1, 4);
        std::atomic<int> nested_outside{0};
        hook_calls = 0;
        smp_for(n, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
            EXPECT_TRUE(smp_in_loop());
            EXPECT_EQ(smp_range_index(), k);
            std::int64_t expect_first = 0, expect_end = 0;
            smp_range(n, 1, ranges, 4, k, expect_first, expect_end);
            EXPECT_EQ(first, expect_first);
            EXPECT_EQ(end, expect_end);
            for (std::int64_t i = first; i < end; ++i) {
                ++seen[static_cast<std::size_t>(i)];
                owner[static_cast<std::size_t>(i)] = k;
            }
            // A loop inside a loop runs whole on the thread that meets it.
            const std::thread::id self = std::this_thread::get_id();
            smp_for(1000, [&](std::int64_t a, std::int64_t b, std::int32_t inner) {
                if (a != 0 || b != 1000 || inner != 0 || std::this_thread::get_id() != self)
                    ++nested_outside;
            });
        });
        EXPECT_FALSE(smp_in_loop());
        EXPECT_EQ(hook_calls.load(), 1);
        EXPECT_EQ(nested_outside.load(), 0);
        for (std::int64_t i = 0; i < n; ++i)
            ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1) << "item " << i;
        EXPECT_EQ(owner.front(), 0);
        EXPECT_EQ(owner.back(), ranges - 1);
    }
    // Too few items to split: the calling thread alone, no hook.
    hook_calls = 0;
    const std::thread::id main = std::this_thread::get_id();
    smp_for(kSmpMinItems, [&](std::int64_t, std::int64_t, std::int32_t k) {
        EXPECT_EQ(k, 0);
        EXPECT_EQ(std::this_thread::get_id(), main);
    });
    EXPECT_EQ(hook_calls.load(), 0);
    smp_stop();
    EXPECT_EQ(smp_threads(), 1);
}

// Each thread starts on a block of its own; ranges a thread has not begun are taken by the
// others. Thread counts that do not divide the range count, and loops of fewer ranges than
// threads, still run every item once; a range that does not end until every other range has
// run shows that no thread holds back the rest of its block.
TEST(Smp, RangesOfAHeldThreadAreTakenByTheOthers) {
    const struct {
        std::int32_t threads;
        std::int64_t n;
    } cases[] = {{3, 10007}, {7, 5000}, {8, 100}, {8, 2 * kSmpMinItems}, {2, 4 * kSmpMinItems}};
    for (const auto& c : cases) {
        smp_start(c.threads);
        const std::int32_t ranges = smp_ranges(c.n, 1, c.threads);
        for (std::int32_t held = 0; held < ranges; held += std::max(1, ranges / 3)) {
            std::vector<int> seen(static_cast<std::size_t>(c.n), 0);
            std::atomic<std::int32_t> finished{0};
            bool waited_out = false;
            smp_for(c.n, [&](std::int64_t first, std::int64_t end, std::int32_t k) {
                for (std::int64_t i = first; i < end; ++i)
                    ++seen[static_cast<std::size_t>(i)];
                if (k == held) {
                    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (finished.load() != ranges - 1)
                        if (std::chrono::steady_clock::now() > limit) {
                            waited_out = true;
                            break;
                        }
                    return;
                }
                ++finished;
            });
            EXPECT_FALSE(waited_out) << c.threads << " threads, " << c.n << " items, range "
                                     << held << " held";
            for (std::int64_t i = 0; i < c.n; ++i)
                ASSERT_EQ(seen[static_cast<std::size_t>(i)], 1)
                    << c.threads << " threads, " << c.n << " items, item " << i;
        }
    }
    smp_stop();
}

// Whichever thread runs a range, and however many ranges it runs from one block or takes from
// others, the range gets the ends of the cut; and the loop returns only once every range has
// ended, the slowest included. One range of each loop holds its thread until all others have
// run (the rest of its block goes to the others), then finishes late.
TEST(Smp, EveryRangeGetsTheEndsOfTheCutAndTheLoopWaitsForTheLast) {
    struct Case {
        std::int32_t threads;
        std::int64_t count, grain;
    };
    for (const Case c : {Case{2, 4 * kSmpMinItems, 1}, Case{3, 10007, 1}, Case{5, 4851, 4},
                         Case{8, 4000, 4}, Case{8, 4851, 1}, Case{8, 6 * kSmpMinItems, 1},
                         Case{8, 100000, 64}, Case{7, 3 * kSmpMinItems, 8}}) {
        smp_start(c.threads);
        const std::int32_t ranges = smp_ranges(c.count, c.grain, c.threads);
        ASSERT_GT(ranges, 1);
        for (std::int32_t held = 0; held < ranges; held += std::max(1, ranges / 4)) {
            SCOPED_TRACE(testing::Message()
                         << c.threads << " threads, " << c.count << " items, grain " << c.grain
                         << ", " << ranges << " ranges, range " << held << " held");
            std::vector<std::int64_t> first(static_cast<std::size_t>(ranges), -1);
            std::vector<std::int64_t> end(static_cast<std::size_t>(ranges), -1);
            std::vector<std::atomic<int>> ended(static_cast<std::size_t>(ranges));
            std::atomic<std::int32_t> others{0};
            smp_for(c.count, c.grain, [&](std::int64_t a, std::int64_t b, std::int32_t k) {
                first[static_cast<std::size_t>(k)] = a;
                end[static_cast<std::size_t>(k)] = b;
                if (k == held) {
                    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                    while (others.load() != ranges - 1 && std::chrono::steady_clock::now() < limit)
                        std::this_thread::yield();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                } else {
                    ++others;
                }
                ++ended[static_cast<std::size_t>(k)];
            });
            for (std::int32_t k = 0; k < ranges; ++k) {
                std::int64_t a = 0, b = 0;
                smp_range(c.count, c.grain, ranges, c.threads, k, a, b);
                EXPECT_EQ(ended[static_cast<std::size_t>(k)].load(), 1) << "range " << k;
                EXPECT_EQ(first[static_cast<std::size_t>(k)], a) << "range " << k;
                EXPECT_EQ(end[static_cast<std::size_t>(k)], b) << "range " << k;
            }
        }
    }
    smp_stop();
}

// A side task runs once, on the thread that set it, by the time the next loop that thread
// starts has returned: beside the ranges of a split loop (the others run the whole loop while
// it is held, its thread's block included), first in a loop that stays on one thread, at once
// when finished, replaced or the pool stops; never from another thread.
TEST(Smp, SideTaskRunsOnceOnItsThreadBeforeTheNextLoopReturns) {
    struct Record {
        int runs = 0;
        std::thread::id on{};
        std::atomic<std::int64_t>* ranges_done = nullptr;
        std::int64_t ranges_wanted = 0;
        std::int64_t ranges_seen = -1;
        std::atomic<std::int64_t>* ranges_on_main = nullptr;
        std::int64_t main_ran_before = -1;
    };
    const auto task = [](void* c) {
        auto& r = *static_cast<Record*>(c);
        ++r.runs;
        r.on = std::this_thread::get_id();
        if (r.ranges_done == nullptr) return;
        r.main_ran_before = r.ranges_on_main->load();
        // Held until the other threads have run every range or two seconds have passed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until &&
               r.ranges_done->load() < r.ranges_wanted)
            std::this_thread::yield();
        r.ranges_seen = r.ranges_done->load();
    };
    const std::thread::id main = std::this_thread::get_id();
    for (const std::int32_t threads : {1, 2, 4, 8}) {
        smp_start(threads);
        const std::int64_t n = 6400;
        const std::int32_t ranges = smp_ranges(n, 1, threads);
        // A split loop (or the one range of one thread).
        std::atomic<std::int64_t> done{0};
        Record split;
        split.ranges_done = threads > 1 ? &done : nullptr;
        split.ranges_wanted = ranges;
        std::atomic<std::int64_t> on_main{0};
        split.ranges_on_main = &on_main;
        smp_side_task_set(task, &split);
        EXPECT_EQ(split.runs, 0);
        smp_for(n, [&](std::int64_t, std::int64_t, std::int32_t) {
            if (std::this_thread::get_id() == main) ++on_main;
            ++done;
        });
        EXPECT_EQ(split.runs, 1) << threads << " threads";
        EXPECT_EQ(split.on, main);
        EXPECT_EQ(done.load(), ranges);
        if (threads > 1) {
            EXPECT_EQ(split.main_ran_before, 0) << threads << " threads";
            EXPECT_EQ(split.ranges_seen, ranges) << threads << " threads";
        }
        smp_side_task_finish();
        smp_for(n, [](std::int64_t, std::int64_t, std::int32_t) {});
        EXPECT_EQ(split.runs, 1);

        // A loop too small to split runs it before its body.
        Record small;
        smp_side_task_set(task, &small);
        smp_for(kSmpMinItems, [&](std::int64_t, std::int64_t, std::int32_t) {
            EXPECT_EQ(small.runs, 1);
        });
        EXPECT_EQ(small.runs, 1);

        // Finished at once; set again over a pending one: the pending one runs first.
        Record a, b;
        smp_side_task_set(task, &a);
        smp_side_task_finish();
        EXPECT_EQ(a.runs, 1);
        smp_side_task_set(task, &a);
        smp_side_task_set(task, &b);
        EXPECT_EQ(a.runs, 2);
        EXPECT_EQ(b.runs, 0);
        // Another thread neither sees nor runs it.
        std::thread other([] {
            smp_side_task_finish();
            smp_for(kSmpMinItems, [](std::int64_t, std::int64_t, std::int32_t) {});
        });
        other.join();
        EXPECT_EQ(b.runs, 0);
        // Stopping the pool runs it.
        smp_stop();
        EXPECT_EQ(b.runs, 1);
        EXPECT_EQ(b.on, main);
    }
}

} // namespace
} // namespace tervane
