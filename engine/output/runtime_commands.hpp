#pragma once
// The run-time command file: a running model is steered from tervane_interact.txt in the
// output folder (end time, output intervals, step limits, velocity caps, deletions). At most one
// line is applied per cycle; every applied line is logged in tervane_interact.log so that the
// log, used as a command file, replays the same commands in the same cycles. Main thread only,
// at the start of a cycle.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// Lines of the command file applied so far: -1 until the file is first seen in a fresh run.
// The continuation database carries it over, so a continued run goes on after them.
extern std::int32_t runtime_lines_done;

enum RuntimeCommandCode : std::int32_t {
    kRcNumber = 0,
    kRcTime = 1,
    kRcSet = 2,
    kRcDelete = 3,
    kRcAdd = 4,
    kRcActivate = 5,
    kRcDeactivate = 6,
    kRcAll = 99,
    kRcPartSet = 100,
    kRcPart = 101,
    kRcElement = 102,
    kRcNode = 103,
    kRcParticles = 104,
    kRcDtTrv = 105,
    kRcDtOut = 106,
    kRcVcapNode = 107,
    kRcVcapSph = 108,
    kRcVcapSoil = 109,
    kRcVcapGas = 110,
    kRcTerm = 111,
    kRcSfDt = 112,
    kRcDtMin = 113,
    kRcDtMax = 114,
    kRcMsMax = 115,
    kRcPetrify = 116,
    kRcDtFcut = 117,
    kRcDtErode = 118,
};

// The next word of line from pos (1-based, in and out): its code, or its value with code 0.
// Words are separated by blanks, tabs and commas. eol is set when no word is left, or when
// the word is neither a command word nor a finite number (the rest of the line is ignored).
// code and value are left alone when no command word or number is found.
void runtime_command_word(std::string_view line, std::int32_t& pos, std::int32_t& code,
                          double& value, bool& eol);

// The shortest text that reads back to the same double ("0.001", "1.5e-05", "0").
std::string runtime_time_text(double t);

// Called first thing in every cycle: applies at most one line of the command file.
void runtime_commands();

// Applies at most one line of the command file now (no timer).
void runtime_commands_apply();

// Start values: no line applied, the log closed, nothing cached (start of a run; tests).
void runtime_commands_reset();

} // namespace tervane
