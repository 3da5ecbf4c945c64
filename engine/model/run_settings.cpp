#include "model/run_settings.hpp"

#include "core/run_state.hpp"
#include "core/attn_log.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_reader.hpp"
#include "input/parser_bridge.hpp"
#include "model/curves.hpp"
#include "model/feature_counts.hpp"
#include "core/run_phase.hpp"

#include <cmath>
#include <iostream>

namespace tervane {

RunSettings run_settings;

namespace {

constexpr std::int32_t kTime = 21;
constexpr std::int32_t kOutput = 36;
constexpr std::int32_t kOutputState = 68;
constexpr std::int32_t kSmp = 43;
constexpr std::int32_t kVelocityCap = 130;
constexpr std::int32_t kContactRebar = 121;
constexpr std::int32_t kInvalidValue = 171;

// Labels of the echo blocks, 30 characters each.
constexpr const char* kTerminationFunction = "  Termination function        ";
constexpr const char* kTerminationTime = "  Termination time            ";
constexpr const char* kScaleFactor = "  Time step scale factor      ";
constexpr const char* kMinFunction = "  Minimum time step function  ";
constexpr const char* kMinStep = "  Minimum allowed time step   ";
constexpr const char* kMaxFunction = "  Maximum time step function  ";
constexpr const char* kMaxStep = "  Maximum allowed time step   ";
constexpr const char* kMassScaling = "  Maximum mass scaling factor ";
constexpr const char* kStartTime = "  Start time                  ";

std::int32_t count_of(std::int32_t keyword) {
    return keyword_counts[static_cast<std::size_t>(keyword - 1)];
}

// The fields of one stored instance of a keyword, counted from 1 within each kind.
class Instance {
public:
    Instance(std::int32_t keyword, std::int64_t instance) : kw_(keyword), i_(instance) {}
    std::int32_t integer(std::int64_t j) const {
        return at(sub(ip_ikey, kw_), (i_ - 1) * size().ints + j);
    }
    double real(std::int64_t j) const { return at(sub(ip_rkey, kw_), (i_ - 1) * size().reals + j); }
    // The function id that a real field was written as (0 when it is a plain number).
    std::int32_t function(std::int64_t j) const {
        const std::int64_t k = (i_ - 1) * size().reals + j;
        if (room(sub(ip_rfcn, kw_)) < k) return 0;
        return static_cast<std::int32_t>(std::lround(at(sub(ip_rfcn, kw_), k)));
    }

private:
    const KeywordRecordSize& size() const {
        return keyword_record_sizes[static_cast<std::size_t>(kw_ - 1)];
    }
    std::int32_t kw_;
    std::int64_t i_;
};

// The first instance of a settings command with its fields by position: from the newer
// parser when it read the deck, else from the classic records. The parser keeps the reals, the
// function ids of the real fields and the integers as three lists in field order.
class SettingsCommand {
  public:
    SettingsCommand(std::int32_t keyword, std::int32_t kind) : classic_(keyword, 1) {
        if (new_parser_enabled != 1 || input_parser_ran == 0 ||
            parsed_instance_count[static_cast<std::size_t>(kind - 1)] < 1)
            return;
        std::int32_t status = 0;
        parser_command_load(kind, 1, status);
        parsed_ = status == 0;
    }
    double real(std::int32_t k) const {
        if (!parsed_) return classic_.real(k);
        return k >= 1 && k <= parsed_command.real_count ? parsed_command.reals[k - 1] : 0.0;
    }
    std::int32_t function(std::int32_t k) const {
        if (!parsed_) return classic_.function(k);
        return k >= 1 && k <= parsed_command.int2_count ? parsed_command.ints2[k - 1] : 0;
    }
    std::int32_t integer(std::int32_t k) const {
        if (!parsed_) return classic_.integer(k);
        return k >= 1 && k <= parsed_command.int_count ? parsed_command.ints[k - 1] : 0;
    }
    bool parsed() const { return parsed_; }

  private:
    Instance classic_;
    bool parsed_ = false;
};

void echo_id(const char* label, std::int32_t id) { echo_title(label, id, 30, 1); }

// The curve-table index of a function id written in a field; an unknown id stops the run
// with message 10 naming the field.
std::int32_t function_index(std::int32_t keyword, std::int32_t field, std::int32_t id) {
    if (id == 0) return 0;
    const std::int32_t n = curve_index(id, 0);
    if (n == 0) msg_error(keyword, 1, 1, field, 10, 1);
    return n;
}

} // namespace

void run_settings_reset() { run_settings = RunSettings{}; }

void termination_time_read() {
    if (count_of(kTime) >= 1) time_data[kEndTime] = Instance(kTime, 1).real(1);
}

void velocity_cap_read() {
    RunSettings& rs = run_settings;
    const std::int32_t n = count_of(kVelocityCap);
    if (n > 1) msg_error(kVelocityCap, 2, 0, 0, 201, 1);
    rs.velocity_cap_nodes = rs.velocity_cap_soil = rs.velocity_cap_gas = rs.velocity_cap_cfd = 0;
    if (n == 1) {
        const Instance c(kVelocityCap, 1);
        rs.velocity_cap_nodes = c.real(1);
        rs.velocity_cap_soil = c.real(2);
        rs.velocity_cap_gas = c.real(3);
        rs.velocity_cap_cfd = c.real(4);
    }
    if (rs.velocity_cap_soil == 0.0) rs.velocity_cap_soil = 1.0e20;
    if (rs.velocity_cap_gas == 0.0) rs.velocity_cap_gas = 1.0e20;
    if (n == 1) {
        echo_title("[ VELOCITY CAP ]", 0, 16, 0);
        echo_blank();
        echo_real("  Nodes                       ", rs.velocity_cap_nodes, 30);
        echo_real("  DP soil / Surface SPH       ", rs.velocity_cap_soil, 30);
        echo_real("  DP gas                      ", rs.velocity_cap_gas, 30);
        echo_real("  CFD                         ", rs.velocity_cap_cfd, 30);
        echo_blank();
    }
}

void analysis_type_echo() {
    echo_title("[ ANALYSIS TYPE ]", 0, 17, 0);
    echo_blank();
    echo_title(run_settings.assessment == 1 ? "  Vulnerable area assessment  "
                                            : "  Transient explicit          ",
               0, 30, 0);
    echo_blank();
}

void thread_count_read() {
    RunSettings& rs = run_settings;
    rs.thread_count = 1;
    const std::int32_t n = count_of(kSmp);
    if (n < 1) return;
    rs.thread_count = std::max(Instance(kSmp, n).integer(1), 1);
    if (n > 1) {
        attn_begin(24);
        attn_add_string("note", "Multiple SMP commands defined, using the last one.");
        attn_add_int("flag", n);
        attn_end();
    }
}

void rebar_contact_option_read() {
    const std::int32_t n = count_of(kContactRebar);
    if (n > 1) msg_error(kContactRebar, 2, 0, 0, 201, 1);
    run_settings.rebar_contact = 0;
    if (n != 1) return;
    const std::int32_t option = Instance(kContactRebar, 1).integer(1);
    if (option >= 2) msg_error(kContactRebar, 1, 1, 1, 202, 1);
    run_settings.rebar_contact = option == 1 ? 1 : 0;
}

void time_settings_read() {
    RunSettings& rs = run_settings;
    auto& td = time_data;
    td[kStepScale] = 0.9;
    td[kAllowedStepMin] = 0.0;
    td[kAllowedStepMax] = 1.0e10;
    time_start = 0.0;
    td[kCurrentTime] = 0.0;
    rs.termination_function = rs.dt_min_function = rs.dt_max_function = 0;
    const std::int32_t n = count_of(kTime);
    if (n > 1) msg_error(kTime, 2, 0, 0, 20, 1);
    if (n == 1) {
        const SettingsCommand c(kTime, kParserKindTime);
        td[kEndTime] = c.real(1);
        td[kStepScale] = c.real(2);
        td[kAllowedStepMin] = c.real(3);
        td[kAllowedStepMax] = c.real(4);
        rs.mass_scaling_max = c.real(5);
        time_start = c.real(6);
        td[kCurrentTime] = time_start;
        rs.termination_function = c.function(1);
        rs.dt_min_function = c.function(3);
        rs.dt_max_function = c.function(4);
    }
    // A run that ends where it starts (or before) would do no cycle and still report success.
    if (n == 1 && rs.termination_function == 0 && !(td[kEndTime] > time_start))
        msg_error(kTime, 1, 1, 1, kInvalidValue, 1);
    if (rs.dt_max_function != 0) td[kAllowedStepMax] = 1.0e10;
    if (rs.dt_min_function == 0 && td[kAllowedStepMin] < 0.0) msg_error(kTime, 1, 1, 3, 175, 1);
    if (td[kStepScale] == 0.0) td[kStepScale] = 0.9;
    if (td[kAllowedStepMax] == 0.0) td[kAllowedStepMax] = 1.0e10;
    if (rs.mass_scaling_max == 0.0) rs.mass_scaling_max = 1.0e20;
    if (td[kStepScale] > 1.0) {
        attn_begin(26);
        attn_add_string("note", "Suspicious time step scale factor");
        attn_add_real("dt_sf", td[kStepScale]);
        attn_end();
    } else if (td[kStepScale] < 0.0) {
        msg_error(kTime, 1, 1, 2, 125, 1);
    }
    if (rs.dt_max_function == 0 && td[kAllowedStepMax] < 0.0) msg_error(kTime, 1, 1, 4, 126, 1);

    echo_title("[ TIME ]", 0, 8, 0);
    echo_blank();
    if (rs.termination_function != 0)
        echo_id(kTerminationFunction, rs.termination_function);
    else
        echo_real(kTerminationTime, td[kEndTime], 30);
    echo_real(kScaleFactor, td[kStepScale], 30);
    if (rs.dt_min_function != 0)
        echo_id(kMinFunction, rs.dt_min_function);
    else
        echo_real(kMinStep, td[kAllowedStepMin], 30);
    if (rs.dt_max_function != 0)
        echo_id(kMaxFunction, rs.dt_max_function);
    else
        echo_real(kMaxStep, td[kAllowedStepMax], 30);
    echo_real(kMassScaling, rs.mass_scaling_max, 30);
    echo_real(kStartTime, time_start, 30);
    echo_blank();

    rs.termination_function = function_index(kTime, 1, rs.termination_function);
    rs.dt_min_function = function_index(kTime, 3, rs.dt_min_function);
    rs.dt_max_function = function_index(kTime, 4, rs.dt_max_function);
    // The function decides when the run ends.
    if (rs.termination_function != 0) td[kEndTime] = 1.0e20;
}

void output_settings_read() {
    RunSettings& rs = run_settings;
    auto& td = time_data;
    td[kStateInterval] = 0.01 * td[kEndTime];
    td[kTextInterval] = 0.001 * td[kEndTime];
    td[kDumpInterval] = 1.0e20;
    rs.output_option1 = rs.output_option2 = 0;
    rs.restart_entity_type = rs.restart_entity_id = 0;
    rs.dump_file_count = 9;
    rs.no_dump = 0;
    rs.global_output_function = rs.ascii_output_function = rs.dump_output_function = 0;
    rs.fragment_list_mode = 0;
    const std::int32_t n = count_of(kOutput);
    if (n > 1) msg_error(kOutput, 2, 0, 0, 20, 1);
    if (n == 1) {
        const SettingsCommand c(kOutput, kParserKindOutput);
        td[kStateInterval] = c.real(1);
        td[kTextInterval] = c.real(2);
        td[kDumpInterval] = c.real(3);
        rs.global_output_function = c.function(1);
        rs.ascii_output_function = c.function(2);
        rs.dump_output_function = c.function(3);
        // The classic layout keeps the fragment list mode as its fourth real; the parser's
        // line signature makes it the first integer, before the five of the second line.
        const std::int32_t shift = c.parsed() ? 1 : 0;
        rs.fragment_list_mode =
            c.parsed() ? c.integer(1) : static_cast<std::int32_t>(std::lround(c.real(4)));
        rs.output_option1 = c.integer(1 + shift);
        rs.output_option2 = c.integer(2 + shift);
        rs.restart_entity_type = c.integer(3 + shift);
        rs.restart_entity_id = c.integer(4 + shift);
        rs.dump_file_count = c.integer(5 + shift);
    }
    const std::int32_t functions[3] = {rs.global_output_function, rs.ascii_output_function,
                                       rs.dump_output_function};
    const TimeSlot slots[3] = {kStateInterval, kTextInterval, kDumpInterval};
    for (int k = 0; k < 3; ++k)
        if (functions[k] == 0 && td[slots[k]] < 0.0) msg_error(kOutput, 1, 1, k + 1, 131, 1);
    if (td[kStateInterval] == 0.0) td[kStateInterval] = 0.01 * (td[kEndTime] - time_start);
    if (td[kTextInterval] == 0.0) td[kTextInterval] = 0.001 * (td[kEndTime] - time_start);
    if (rs.output_option1 < 0 || rs.output_option1 > 2) msg_error(kOutput, 1, 2, 1, 171, 1);
    if (rs.output_option2 < 0 || rs.output_option2 > 2) msg_error(kOutput, 1, 2, 2, 171, 1);
    if (rs.dump_file_count == 0) rs.dump_file_count = 9;
    if (rs.dump_file_count > 99) rs.dump_file_count = 99;
    if (td[kDumpInterval] > td[kEndTime]) rs.no_dump = 1;
    if (td[kDumpInterval] == 0.0) td[kDumpInterval] = 1.0e20;
    // The state-file selection and switches; a second command would be silently ignored, so it
    // stops the run as a second *OUTPUT does.
    rs.state_output = {};
    if (count_of(kOutputState) > 1) msg_error(kOutputState, 2, 0, 0, 20, 1);
    if (count_of(kOutputState) == 1) {
        const Instance c(kOutputState, 1);
        rs.restart_entity_type = c.integer(1);
        rs.restart_entity_id = c.integer(2);
        for (std::size_t k = 0; k < rs.state_output.size(); ++k)
            rs.state_output[k] = c.integer(static_cast<std::int64_t>(k) + 3);
    }
    if (check_mask != 0 && (check_mask & 4) == 0) {
        rs.output_option1 = 1;
        rs.output_option2 = 2;
    }

    echo_title("[ OUTPUT ]", 0, 10, 0);
    echo_blank();
    if (rs.global_output_function != 0)
        echo_id("  Global output function ID   ", rs.global_output_function);
    else
        echo_real("  Global output interval      ", td[kStateInterval], 30);
    if (rs.ascii_output_function != 0)
        echo_id("  ASCII output function ID    ", rs.ascii_output_function);
    else
        echo_real("  ASCII output interval       ", td[kTextInterval], 30);
    if (rs.dump_output_function != 0)
        echo_id("  Dump output function ID     ", rs.dump_output_function);
    else
        echo_real("  Dump file output interval   ", td[kDumpInterval], 30);
    const char* fragments = "no";
    switch (rs.fragment_list_mode) {
    case 1: rs.fragment_output_flags = 1; fragments = "FE"; break;
    case 2: rs.fragment_output_flags = 2; fragments = "SPH"; break;
    case 3: rs.fragment_output_flags = 3; fragments = "FE+SPH"; break;
    default: break;
    }
    echo_string("  Fragment list output        ", fragments, 30, 6);
    if (rs.fragment_output_flags != 0 && count_of(47 /* SPH */) == 0) rs.fragment_tracking = 1;
    switch (rs.restart_entity_type) {
    case 0:
    case 7: echo_id("  Part set in restart file    ", rs.restart_entity_id); break;
    case 6: echo_id("  Part ID in restart file     ", rs.restart_entity_id); break;
    case 100: echo_title("  All parts in restart file   ", 0, 30, 0); break;
    default: break;
    }
    echo_blank();

    rs.global_output_function = function_index(kOutput, 1, rs.global_output_function);
    rs.ascii_output_function = function_index(kOutput, 2, rs.ascii_output_function);
    rs.dump_output_function = function_index(kOutput, 3, rs.dump_output_function);
}

void continuation_settings_read() {
    auto& td = time_data;
    if (count_of(kTime) == 1) {
        const Instance c(kTime, 1);
        td[kEndTime] = c.real(1);
        td[kStepScale] = c.real(2) == 0.0 ? 0.9 : c.real(2);
        td[kAllowedStepMin] = c.real(3);
    }
    if (count_of(kOutput) > 0) output_settings_read();
}

bool text_cycle_due() {
    const auto& td = time_data;
    return td[kSinceText] >= td[kTextInterval] ||
           (td[kCurrentTime] >= td[kEndTime] && springback_monitor == 0);
}

} // namespace tervane
