#include "app/run_control.hpp"

#include "app/phase_standins.hpp"
#include "app/run_state.hpp"
#include "app/timers.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "gpu/solver_entry.hpp"
#include "model/run_phase.hpp"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace tervane {

RunControlSwitches run_control;
EstimateState estimate_state;

namespace {

bool progress_on = true;
std::once_flag handler_once;

void console_and_echo(const std::string& line) {
    std::cout << line << '\n';
    if (echo_enabled != 0) {
        echo_write_line(line);
        io::unit_flush(kEchoUnit);
    }
}

std::string time_dt_line() {
    return " Time, dt:" + ffmt::ld_real(time_data[0]) + ffmt::ld_real(time_data[7]);
}

void signal_thread(sigset_t set) {
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0) continue;
        if (sig == SIGINT)
            console_ctrl_handler(0);
        else if (sig == SIGQUIT)
            console_ctrl_handler(1);
        else if (sig == SIGHUP)
            console_ctrl_handler(2);
    }
}

} // namespace

void command_file_poll() {
    timer_start_(kTimerOutput);
    std::FILE* f = std::fopen(kRunControlFile, "r");
    if (f) {
        const int ch = std::fgetc(f);
        if (ch != EOF) {
            switch (ch) {
            case 'c': run_control.timing = 1; break;
            case 'f': run_control.flush = 1; break;
            case 'o': run_control.output = 1; break;
            case 'd': run_control.dump = 1; break;
            case 't':
                run_control.terminate = 1;
                run_control.dump = 1;
                break;
            case 'k':
                console_and_echo(" Simulation killed at time" + ffmt::ld_real(time_data[0]));
                std::fclose(f);
                std::remove(kRunControlFile);
                date_time_text();
                gpu::gpu_solver_destroy_();
                program_exit_(0);
            default: break;
            }
            if (vaa_switch == 0) console_and_echo(time_dt_line());
        }
        std::cout.flush();
        std::fclose(f);
        // An empty file may be one that a shell or the prompt has created and not written yet:
        // removing it would lose the command, so it is read again next cycle.
        if (ch != EOF) std::remove(kRunControlFile);
    }
    timer_stop_(kTimerOutput);
}

bool console_ctrl_handler(int event) {
    switch (event) {
    case 0:
    case 1:
        console_command_prompt();
        return true;
    case 2:
        std::cout.flush();
        std::fflush(nullptr);
        _exit(0);
    default:
        return false;
    }
}

void install_console_handler_() {
    std::call_once(handler_once, [] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGQUIT);
        sigaddset(&set, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(signal_thread, set).detach();
    });
}

void console_command_prompt() { console_command_prompt(std::cin, std::cout); }

void console_command_prompt(std::istream& in, std::ostream& out) {
    out << " (t=terminate c=clock o=output d=dump f=flush):" << std::endl;
    std::string word;
    if (!(in >> word) || word.empty()) return;
    const char ch = word[0];
    if (ch == 't') {
        out << "Do you really want to terminate the simulation (y=yes n=no)?" << std::endl;
        std::string answer;
        if (!(in >> answer) || answer.empty() || answer[0] != 'y') return;
    } else if (ch != 'c' && ch != 'd' && ch != 'f' && ch != 'k' && ch != 'o') {
        return;
    }
    // Written under another name and renamed, so the loop never sees a half-written file.
    const std::string part = std::string(kRunControlFile) + ".new";
    {
        std::ofstream file(part, std::ios::trunc);
        if (!file) return;
        file << word;
    }
    std::rename(part.c_str(), kRunControlFile);
}

void progress_enable_(std::int32_t flag) { progress_on = flag == 1; }

std::string progress_line(std::int32_t percent, std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    if (text.size() > 59) text = text.substr(0, 59);
    const float bars = static_cast<float>(percent) * 0.33333334f + 0.5f;
    int n = static_cast<int>(std::floor(bars));
    n = std::clamp(n, 0, 33);
    std::string line = " " + ffmt::I(percent, 3) + "% |" + std::string(static_cast<std::size_t>(n), '=') +
                       std::string(static_cast<std::size_t>(33 - n), ' ') + "| ";
    line += text;
    return line;
}

void progress_show_(std::int32_t percent, std::string_view text) {
    if (!progress_on) return;
    std::cout << progress_line(percent, text) << '\n';
    std::cout.flush();
}

void progress_end_() {
    std::cout << std::string(70, ' ') << "\r\n";
    std::cout.flush();
}

void print_time_to_complete_(std::int64_t s) {
    const std::int64_t h = s / 3600;
    const std::int64_t m = (s % 3600) / 60;
    const std::int64_t r = s % 60;
    std::cout << " Estimated time to complete: " << h << "h:" << m << "m:" << r << "s \r";
    std::cout.flush();
}

void time_to_complete_update() {
    const double t = time_data[0];
    const double t_end = time_data[1];
    if (!(t > static_cast<double>(estimate_state.time) && t_end > t && t_end < 1.0e20)) return;
    float c = 0.0f;
    elapsed_seconds_(c);
    const float dc = c - estimate_state.clock;
    const double dt = std::max(t - static_cast<double>(estimate_state.time), 1.0e-20);
    const double eta = (t_end - t) * static_cast<double>(dc) / dt;
    estimate_state.time = static_cast<float>(t);
    estimate_state.clock = c;
    // A run that has barely started can estimate beyond any clock: keep the count bounded.
    const double bounded = std::min(eta, 9.0e15);
    print_time_to_complete_(static_cast<std::int64_t>(bounded));
}

void run_control_reset() {
    run_control = RunControlSwitches{};
    estimate_state = EstimateState{};
    progress_on = true;
}

} // namespace tervane
