/*
 * Binds a caller's array as the timer table, drives it by slot number and then releases it, and
 * separately compares the 80-column date line character by character.
 */
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/text.hpp"
#include "core/run_phase.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tervane;


TEST(Timers, SlotsAccumulateOnlyPositiveStops) {
    TimerArray a{};
    // The fill with 7 makes the zero below the work of timers_init_.
    a.fill(7.0f);
    timers_init_(a);
    EXPECT_EQ(a[0], 0.0f);
    timer_start_(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const float s1 = timer_stop_(3);
    EXPECT_GE(s1, 0.015f);
    // Slots count from 1 and the array from 0, so slot 3 is element 2.
    EXPECT_EQ(a[2], s1);
    EXPECT_FLOAT_EQ(timer_add_(3, 1.0f), s1 + 1.0f);
    // Slot numbers outside 1..100 never reach the table.
    timer_start_(0);
    EXPECT_EQ(timer_stop_(101), 0.0f);
    EXPECT_EQ(timer_add_(-4, 3.0f), 0.0f);
    EXPECT_EQ(a[9], 0.0f); // never started
    timers_free_();
    timer_start_(3); // unbound: nothing happens
    EXPECT_EQ(timer_stop_(3), 0.0f);
    float out = -1.0f;
    EXPECT_EQ(elapsed_seconds_(out), out);
    EXPECT_GE(out, 0.0f);
}

TEST(Timers, DateTimeLine) {
    const std::string l = date_time_line(2026, 12, 16, 9, 5, 3);
    // The parts add up: 30 columns, then 22 with the closing bar, then 28 dashes make 80.
    EXPECT_EQ(l.size(), 80u);
    EXPECT_EQ(l.substr(0, 30), std::string(29, '-') + "|");
    EXPECT_EQ(l.substr(30, 22), "12/16/2026 9:05:03 AM|");
    EXPECT_EQ(l.substr(52), std::string(28, '-'));
    // Year 26 prints as 2026; hour 12 is PM, while hour 0 stays 0 with AM.
    EXPECT_EQ(date_time_line(26, 1, 2, 12, 0, 59).substr(30, 20), "1/2/2026 12:00:59 PM");
    EXPECT_EQ(date_time_line(2026, 1, 2, 0, 10, 0).substr(30, 19), "1/2/2026 0:10:00 AM");
    EXPECT_EQ(date_time_line(2026, 1, 2, 13, 10, 0).substr(30, 19), "1/2/2026 1:10:00 PM");
}

