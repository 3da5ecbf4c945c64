/*
 * Answers how often a command occurs in the deck and ends the run for commands whose set-up is not
 * available. Names are turned into codes first, so both lookups read the same keyword_counts
 * array, and the conditional stops fire only on a count above zero.
 */
#include "model/command_counts.hpp"

#include "core/message_catalogue.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "input/keyword_table.hpp"

#include <cstdlib>
#include <iostream>
#include <string>

namespace tervane {

// Code 0 falls outside the range and counts as 0, so a name that maps to it reads as absent.
std::int32_t command_count(std::int32_t code) {
    return code >= 1 && code <= kMaxKeywordIds ? keyword_counts[static_cast<std::size_t>(code - 1)]
                                               : 0;
}

std::int32_t command_count(std::string_view name) {
    return command_count(keyword_code_of(name));
}

std::int32_t command_count_sum(std::initializer_list<std::string_view> names) {
    std::int32_t n = 0;
    for (std::string_view name : names)
        n += command_count(name);
    return n;
}

std::int32_t command_first_integer(std::int32_t code) {
    return at(sub(ip_ikey, code), 1);
}

void unbuilt_stop(std::int32_t code) {
    // The printed name comes from the keyword table, else from the first non-empty keyword form
    // with this code, else it reads like "keyword 61".
    std::string_view word = keyword_name(code);
    for (const KeywordForm& form : keyword_forms())
        if (word.empty() && form.code == code) word = form.word;
    const std::string name =
        word.empty() ? "keyword " + std::to_string(code) : "*" + std::string(word);
    std::cerr << "tervane: the command " << name
              << " is not available yet in this build (the model build does not handle it)\n";
    program_exit_(1);
    std::abort(); // program_exit_ does not return
}

void standin_stop(std::string_view command) {
    if (const std::int32_t code = keyword_code_of(command); code != 0) unbuilt_stop(code);
    std::cerr << "tervane: the command *" << command
              << " is not available yet in this build (the model build does not handle it)\n";
    program_exit_(1);
    std::abort(); // program_exit_ does not return
}

void stop_if_present(std::initializer_list<std::string_view> commands) {
    for (std::string_view c : commands)
        if (command_count(c) > 0) standin_stop(c);
}

void feature_absent(std::int32_t code) {
    if (command_count(code) > 0) unbuilt_stop(code);
}

} // namespace tervane
