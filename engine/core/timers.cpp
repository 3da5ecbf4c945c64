/*
 * Keeps wall-clock sums in a caller's float array, one element per slot, and builds the date line
 * of the echo. timers_init_ must bind the slots to an array before starts, stops and additions
 * count; until then slot() yields null and they do nothing. A start stores a nanosecond stamp, and
 * a stop adds the time since that stamp to the bound element. No lock guards the slots or the
 * bound flag.
 */
#include "core/timers.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/run_phase.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <vector>

namespace tervane {

TimerArray timer_values{};

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point program_start = Clock::now();

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - program_start)
        .count();
}

struct SlotRecord {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    float* sum = nullptr;
};

std::array<SlotRecord, kTimerSlots> slots{};
bool bound = false;

SlotRecord* slot(int k) {
    if (!bound || k < 1 || k > kTimerSlots) return nullptr;
    return &slots[static_cast<std::size_t>(k - 1)];
}


} // namespace

void timers_init_(TimerArray& timers) {
    timers.fill(0.0f);
    // Each slot keeps a pointer into the caller's array, so the array must outlive the binding.
    for (int k = 0; k < kTimerSlots; ++k)
        slots[static_cast<std::size_t>(k)] = SlotRecord{0, 0, &timers[static_cast<std::size_t>(k)]};
    bound = true;
}

void timers_free_() {
    slots.fill(SlotRecord{});
    bound = false;
}

void timers_reset() {
    timers_free_();
    timer_values.fill(0.0f);
}

void timer_start_(int k) {
    if (SlotRecord* s = slot(k)) s->start = now_ns();
}

float timer_stop_(int k) {
    SlotRecord* s = slot(k);
    if (!s) return 0.0f;
    // The start stamp stays in place, so a second stop without a new start adds the stretch from
    // that same start again.
    s->stop = now_ns();
    const float e = static_cast<float>(s->stop - s->start) * 1.0e-9f;
    if (e > 0.0f) {
        *s->sum += e;
        return *s->sum;
    }
    return e;
}

float timer_add_(int k, float seconds) {
    SlotRecord* s = slot(k);
    if (!s) return 0.0f;
    *s->sum += seconds;
    return *s->sum;
}

float elapsed_seconds_(float& out) {
    // Integer division drops the part below a millisecond: 1,234,567,890 ns gives 1234 ms, then
    // 1.234 s.
    const std::int64_t ms = now_ns() / 1'000'000;
    out = static_cast<float>(ms) * 0.001f;
    return out;
}

std::string date_time_line(int year, int month, int day, int hour, int minute, int second) {
    if (year < 2000) year += 2000;
    std::string line(80, '-');
    line[29] = '|';
    // 15 becomes 3 and 12 stays 12: 15:04:09 on 7 March 2024 reads "3/7/2024 3:04:09 PM|".
    const int h12 = hour < 13 ? hour : hour - 12;
    std::string stamp = std::to_string(month) + "/" + std::to_string(day) + "/" +
                        std::to_string(year) + " " + std::to_string(h12) + ":" +
                        ffmt::I(minute, 2, 2) + ":" + ffmt::I(second, 2, 2) +
                        (hour < 12 ? " AM|" : " PM|");
    line.replace(30, stamp.size(), stamp);
    return line;
}

void date_time_text() {
    if (echo_enabled == 0) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string line = date_time_line(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                            local.tm_hour, local.tm_min, local.tm_sec);
    echo_write_line(line);
    // The search begins behind the opening bar at 29 and so finds the bar that closes the stamp.
    const std::size_t end = line.find('|', 30);
    run_metadata[1].value = line.substr(30, end - 30);
}

} // namespace tervane
