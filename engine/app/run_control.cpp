/*
 * Turns one-letter commands into the run_control switches, and console signals into such commands.
 * The signal thread sleeps in sigwait, runs the prompt and writes the command file;
 * command_file_poll reads that file at its next call, so the two sides exchange nothing but the
 * file and the prompt never touches the switches. The letter k and SIGHUP do not go through the
 * switches but end the process on the spot.
 */
#include "app/run_control.hpp"

#include "core/pools.hpp"

#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/gpu_solver_entry.hpp"
#include "core/run_phase.hpp"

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

namespace {

std::once_flag handler_once;

// The echo unit is flushed after each line so that the text can be read in the file while the run
// goes on; the console is left to the caller to flush.
void console_and_echo(const std::string& line) {
    std::cout << line << '\n';
    if (echo_enabled != 0) {
        echo_write_line(line);
        io::unit_flush(kEchoUnit);
    }
}

std::string time_dt_line() {
    return " Time, dt:" + ffmt::ld_real(time_data[kCurrentTime]) +
           ffmt::ld_real(time_data[kTimeStep]);
}

// Takes the set by value because it outlives the call that started it. Signals are handled one at
// a time: while the prompt waits for an answer, a further Ctrl-C stays pending until sigwait is
// called again.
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
                // Termination asks for the dump as well, so t alone leaves a state to continue
                // from.
                run_control.terminate = 1;
                run_control.dump = 1;
                break;
            case 'k':
                console_and_echo(" Simulation killed at time" +
                                 ffmt::ld_real(time_data[kCurrentTime]));
                // The file is removed before the exit, otherwise the next run started in this
                // folder would read the k and end too.
                std::fclose(f);
                std::remove(kRunControlFile);
                date_time_text();
                gpu::gpu_solver_destroy_();
                program_exit_(0);
            default: break;
            }
            // Reached for an unknown letter too, which sets no switch but still gives the time
            // line and is deleted below.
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
        // _exit does not write out buffered output, so the C++ and the C streams are flushed by
        // hand first.
        std::cout.flush();
        std::fflush(nullptr);
        db_scratch_discard(); // _exit runs none of the clean-ups of program_exit_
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
        // The mask has to be set before the thread starts: sigwait needs the signals blocked, and
        // the new thread inherits the mask. A thread started before this point would still take
        // SIGINT with its default action, which ends the process.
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
        // Only the first letter of the answer counts and it must be a lower-case y, so "yes"
        // confirms while "Y" or the end of the input leaves the run alone.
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
        // The whole word is written, but the poll looks at its first letter: "dump" acts like "d".
        file << word;
    }
    // The stream has been closed by the end of the block, so the text is on file before the
    // rename. An earlier command that was not polled yet is replaced.
    std::rename(part.c_str(), kRunControlFile);
}

} // namespace tervane
