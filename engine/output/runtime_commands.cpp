/*
 * Steers a running model from a text file, one line per call. runtime_commands_apply skips the
 * lines counted in runtime_lines_done, splits the next one with runtime_command_word and slides
 * its words through a six-slot window. After each word command_apply looks at the window and acts
 * when it finds a known action and target, so one line may hold several commands. A time word in
 * the future puts the line back for a later cycle. The log handle and the last seen file stamp
 * live in state, which runtime_commands_reset clears together with the line count.
 */
#include "output/runtime_commands.hpp"

#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/timers.hpp"
#include "elements/erosion.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/part_reals.hpp"
#include "model/run_settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tervane {

std::int32_t runtime_lines_done = -1;

namespace {

// Limit for a command line as read and for a log entry as written; whatever goes beyond it is cut
// off.
constexpr std::size_t kLineLength = 160;
// at counts from 1 while the record loops count from 0, so word w of record r sits at r * 100 + w:
// word 7 of the second record is position 107.
constexpr std::int32_t kRecordWords = 100; // per cut-off, petrify command and sub-domain
constexpr std::int32_t kProgrammedErosion = 6;

struct Word {
    std::string_view text;
    std::int32_t code;
};
// The match is exact and case-sensitive: "P" is a part, "p" is not a command word. A word not
// listed here is tried as a number, and if that fails too it ends the line.
constexpr Word kWords[] = {
    {"time", kRcTime},           {"set", kRcSet},
    {"delete", kRcDelete},       {"add", kRcAdd},
    {"activate", kRcActivate},   {"deactivate", kRcDeactivate},
    {"ALL", kRcAll},             {"PS", kRcPartSet},
    {"P", kRcPart},              {"E", kRcElement},
    {"N", kRcNode},              {"DP", kRcParticles},
    {"dt_trv", kRcDtTrv},        {"dt_out", kRcDtOut},
    {"vcap_node", kRcVcapNode},  {"vcap_sph", kRcVcapSph},
    {"vcap_soil", kRcVcapSoil},  {"vcap_gas", kRcVcapGas},
    {"term", kRcTerm},           {"sf_dt", kRcSfDt},
    {"dt_min", kRcDtMin},        {"dt_max", kRcDtMax},
    {"ms_max", kRcMsMax},        {"petrify", kRcPetrify},
    {"dt_fcut", kRcDtFcut},      {"dt_erode", kRcDtErode},
};

bool separator(char c) {
    return c == ' ' || c == ',' || c == '\t';
}

// A number as a list-directed read takes it: an optional sign, digits with an optional point,
// an optional exponent with E, D or Q (or a sign alone). Hexadecimal, "inf" and "nan" are no
// numbers here: a value that is not finite must never reach a setting.
bool read_number(std::string_view w, double& v) {
    std::string s(w);
    for (char& c : s) {
        if (c == 'd' || c == 'D' || c == 'q' || c == 'Q') c = 'e';
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            return false;
    }
    // "1.0-3" is 1.0e-3 in list-directed input.
    const std::size_t sign = s.find_first_of("+-", 1);
    // The search starts at position 1 to pass over a leading sign: "-1.0-3" becomes "-1.0e-3". In
    // "1e-3" the sign already follows an exponent letter and nothing is inserted.
    if (sign != std::string::npos && s[sign - 1] != 'e' && s[sign - 1] != 'E')
        s.insert(sign, 1, 'e');
    char* end = nullptr;
    const double r = std::strtod(s.c_str(), &end);
    // The whole word has to be used up, so "1.5e" is refused, and "1e999" is refused because it
    // overflows to infinity. v is written only after this test.
    if (end != s.c_str() + s.size() || !std::isfinite(r)) return false;
    v = r;
    return true;
}

// An id from a value: nearest integer, halves away from zero; false when out of range.
bool value_id(double v, std::int32_t& id) {
    const double r = std::round(v);
    // The range is tested on the double because converting a value that does not fit is undefined.
    // Written as a negation, the test turns away NaN too.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
    id = static_cast<std::int32_t>(r);
    return true;
}

void erode(std::int32_t e, std::int32_t t) {
    std::int32_t code = kProgrammedErosion;
    element_erode(e, t, code);
}

// Every solid element whose part's user id passes keep is eroded, by type and index.
template <class Keep> void erode_solids(Keep keep) {
    // Types 1 to 9 are the solver codes of the solids, with the count of type t at position t - 1.
    // Shell types (91 and above) are not reached, whichever filter is passed.
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t n = element_counts.solid[static_cast<std::size_t>(t - 1)];
        for (std::int32_t e = 1; e <= n; ++e)
            if (keep(part_i2u(element_part(e, t)))) erode(e, t);
    }
}

// Word 7 of a sub-domain record is its id, words 5 and 6 its first and last particle. The range is
// clamped to the flag array, so a range of 0 to 50 marks 1 to 50 and an empty range marks nothing.
// Records that share the id are all handled.
void delete_particles(std::int32_t id) {
    const std::int64_t records = room(ip_pdomain_isub) / kRecordWords;
    const std::int64_t particles = room(ip_pdomain_leak);
    for (std::int64_t r = 0; r < records; ++r) {
        const std::int64_t base = r * kRecordWords;
        if (at(ip_pdomain_isub, base + 7) != id) continue;
        const std::int64_t first = std::max<std::int64_t>(at(ip_pdomain_isub, base + 5), 1);
        const std::int64_t last = std::min<std::int64_t>(at(ip_pdomain_isub, base + 6), particles);
        for (std::int64_t p = first; p <= last; ++p) at(ip_pdomain_leak, p) = 1;
    }
}

void petrify_request(std::int32_t id, std::int32_t request) {
    const std::int64_t records = room(ip_petrify_idata) / kRecordWords;
    for (std::int64_t r = 0; r < records; ++r)
        if (at(ip_petrify_idata, r * kRecordWords + 1) == id)
            at(ip_petrify_idata, r * kRecordWords + 9) = request;
}

void frequency_cutoff_step(std::int32_t id, double step) {
    // The id is read from one array and the step written to the other under the same record
    // number, so the shorter array sets the limit. The first record with the id ends the search.
    const std::int64_t records =
        std::min(room(ip_freq_cut_idata), room(ip_freq_cut_rdata)) / kRecordWords;
    for (std::int64_t r = 0; r < records; ++r)
        if (at(ip_freq_cut_idata, r * kRecordWords + 1) == id) {
            at(ip_freq_cut_rdata, r * kRecordWords + 3) = step;
            return;
        }
}

void delete_element(double v) {
    std::int32_t id = 0;
    if (!value_id(v, id) || id < 1 || v > static_cast<double>(element_id_max)) return;
    if (room(ip_element_u2i) == 0) return;
    // Slot 0 means the id has no entry, and the command then does nothing. Otherwise word 1 is the
    // element index and word 3 its type, the pair that erode expects.
    const std::int64_t s = element_u2i_map.slot(id);
    if (s == 0) return;
    const std::int32_t e = element_u2i_map.word(s, 1);
    const std::int32_t t = element_u2i_map.word(s, 3);
    if (e > 0) erode(e, t);
}

// One command: action and target codes, the value after the target and the word after that.
void command_apply(std::int32_t action, std::int32_t target, double v, double next) {
    auto& td = time_data;
    std::int32_t id = 0;
    // The same value serves as a real setting or as an id. Settings take v unrounded; branches
    // that need an id check has_id first.
    const bool has_id = value_id(v, id);
    if (action == kRcSet) {
        switch (target) {
        case kRcDtTrv: td[kStateInterval] = v; break;
        case kRcDtOut: td[kTextInterval] = v; break;
        case kRcTerm: td[kEndTime] = v; break;
        case kRcSfDt: td[kStepScale] = v; break;
        case kRcDtMin: td[kAllowedStepMin] = v; break;
        case kRcDtMax: td[kAllowedStepMax] = v; break;
        case kRcMsMax: run_settings.mass_scaling_max = v; break;
        case kRcVcapNode: run_settings.velocity_cap_nodes = v; break;
        // Both words change the same setting, so the later of the two commands wins.
        case kRcVcapSph:
        case kRcVcapSoil: run_settings.velocity_cap_soil = v; break;
        case kRcVcapGas: run_settings.velocity_cap_gas = v; break;
        case kRcDtFcut:
            // The target that takes two values, id and then step: "set, dt_fcut, 3, 1e-6" gives
            // cut-off 3 the step 1e-6.
            if (has_id) frequency_cutoff_step(id, next);
            break;
        case kRcDtErode:
            for (std::int32_t p = 1; p <= part_total; ++p)
                part_real(p, PartReal::erosion_time_step) = v;
            break;
        default: break;
        }
    } else if (action == kRcDelete) {
        switch (target) {
        case kRcAll: erode_solids([](std::int32_t) { return true; }); break;
        case kRcPart:
            if (has_id) erode_solids([id](std::int32_t p) { return p == id; });
            break;
        case kRcPartSet: {
            if (!has_id) break;
            std::vector<std::int32_t> parts;
            // A copy goes into the call because set is tested again afterwards; a negative value
            // or an empty list ends the command.
            std::int32_t set = id;
            part_set_parts(parts, set, 0);
            if (set < 0 || parts.empty()) break;
            erode_solids([&parts](std::int32_t p) {
                return std::find(parts.begin(), parts.end(), p) != parts.end();
            });
            break;
        }
        case kRcElement: delete_element(v); break;
        case kRcParticles:
            if (has_id) delete_particles(id);
            break;
        default: break;
        }
    } else if ((action == kRcActivate || action == kRcDeactivate) && target == kRcPetrify) {
        if (has_id) petrify_request(id, action == kRcActivate ? 1 : -1);
    }
}

struct LogState {
    std::FILE* log = nullptr;
    // The command file as it was when a cycle last read it to its end with nothing left to
    // apply: unchanged, it holds nothing new.
    bool at_end = false;
    // Size and modification time, down to nanoseconds, are compared together with at_end; a change
    // in either makes the next cycle read the file again.
    off_t size = -1;
    struct timespec mtime {};
};
LogState state;

std::string trim(std::string_view s) {
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string_view::npos) return {};
    const std::size_t b = s.find_last_not_of(' ');
    return std::string(s.substr(a, b - a + 1));
}

// Without an open log the entry is dropped, while the command itself still takes effect. Each
// entry is flushed at once so that it is not lost in the buffer if the run stops abruptly.
void log_write(std::string entry) {
    if (state.log == nullptr) return;
    if (entry.size() > kLineLength) entry.resize(kLineLength);
    while (!entry.empty() && entry.back() == ' ') entry.pop_back();
    entry += '\n';
    std::fwrite(entry.data(), 1, entry.size(), state.log);
    std::fflush(state.log);
}

} // namespace

void runtime_command_word(std::string_view line, std::int32_t& pos, std::int32_t& code,
                          double& value, bool& eol) {
    const auto n = static_cast<std::int32_t>(line.size());
    if (pos > n || pos < 1) {
        pos = 0;
        eol = true;
        return;
    }
    std::int32_t a = pos - 1;
    while (a < n && separator(line[static_cast<std::size_t>(a)])) ++a;
    if (a >= n) {
        pos = n + 1;
        eol = true;
        return;
    }
    std::int32_t b = a;
    while (b < n && !separator(line[static_cast<std::size_t>(b)])) ++b;
    // pos is left on the separator behind the word, counted from 1. In "set, term" it goes from 1
    // to 4, then to 10, which is past the 9 characters, so the following call reports eol.
    pos = b + 1;
    const std::string_view w = line.substr(static_cast<std::size_t>(a),
                                           static_cast<std::size_t>(b - a));
    for (const Word& k : kWords)
        if (k.text == w) {
            code = k.code;
            return;
        }
    // code is not touched for a number; the caller has to set it to 0 beforehand to tell numbers
    // from command words.
    if (!read_number(w, value)) eol = true;
}

// The exact round trip matters for replay: a logged time that read back slightly larger would fail
// the time test in its own cycle and run one cycle late. 64 characters are ample for the shortest
// form of a double.
std::string runtime_time_text(double t) {
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), t);
    return std::string(buf.data(), r.ptr);
}

void runtime_commands_apply() {
    const std::string& path = output_file_path(OutputFile::InteractCommands);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;
    // The usual way out in a cycle without new commands: one stat call and no reading.
    if (state.at_end && st.st_size == state.size && st.st_mtim.tv_sec == state.mtime.tv_sec &&
        st.st_mtim.tv_nsec == state.mtime.tv_nsec)
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;

    // Append mode keeps the entries of the run being continued. The dashed line marks a fresh run
    // and must be written before the count leaves -1 below. Read back as a command, it ends at its
    // first word and changes nothing.
    if (state.log == nullptr) {
        state.log = std::fopen(output_file_path(OutputFile::InteractLog).c_str(), "a");
        if (state.log != nullptr && runtime_lines_done == -1)
            log_write("----------------------------------------");
    }
    if (runtime_lines_done < 0) runtime_lines_done = 0;

    std::string raw;
    // The file is opened anew on each read, so the lines already done are passed over by count.
    // Editing or removing one of them does not bring it back, but removing one shifts the lines
    // that follow.
    for (std::int32_t k = 0; k < runtime_lines_done; ++k)
        if (!std::getline(in, raw)) break;
    if (!std::getline(in, raw)) {
        // The stamp was taken before the file was opened. If text was added in between, the stamp
        // no longer matches and the next cycle reads again.
        state.at_end = true;
        state.size = st.st_size;
        state.mtime = st.st_mtim;
        return;
    }
    state.at_end = false;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // Removes a UTF-8 byte order mark, which would otherwise stick to the first word. The test
    // needs the count before it is raised below.
    if (runtime_lines_done == 0 && raw.rfind("\xEF\xBB\xBF", 0) == 0) raw.erase(0, 3);
    if (raw.size() > kLineLength) raw.resize(kLineLength);
    const std::string_view line(raw);

    ++runtime_lines_done;
    std::array<std::int32_t, 6> code{};
    std::array<double, 6> value{};
    std::int32_t pos = 1;
    bool gated = false;
    bool eol = false;
    const double now = time_data[kCurrentTime];
    while (!eol) {
        // Shifts the window by one slot; the newest word goes into slot 5, cleared first so that
        // the end of the line enters as code 0 and value 0.
        for (std::size_t k = 0; k + 1 < code.size(); ++k) {
            code[k] = code[k + 1];
            value[k] = value[k + 1];
        }
        code[5] = 0;
        value[5] = 0.0;
        runtime_command_word(line, pos, code[5], value[5], eol);
        if (code[4] == kRcTime) {
            gated = true;
            if (value[5] > now) {
                // Takes the count back, so the same line is read and tested again in the next
                // cycle, and the lines behind it wait.
                --runtime_lines_done;
                return;
            }
        }
        // In "set, term, 0.5" the pass that finds the end of the line moves set to slot 2, term to
        // 3 and 0.5 to 4, and the command is applied there. A second value would be in slot 5.
        command_apply(code[2], code[3], value[4], value[5]);
    }
    // A line with its own time is logged as it stands. Others get the current time in front: "set,
    // term, 2" applied at 0.001 becomes "time, 0.001, set, term, 2". A blank line also uses up its
    // cycle and leaves an entry.
    if (gated) {
        std::string entry(line);
        log_write(entry);
    } else {
        log_write("time, " + runtime_time_text(now) + ", " + trim(line));
    }
}

// Keeping the timer outside runtime_commands_apply stops it on each of that function's early
// returns.
void runtime_commands() {
    timer_start_(kTimerOutput);
    runtime_commands_apply();
    timer_stop_(kTimerOutput);
}

void runtime_commands_reset() {
    runtime_lines_done = -1;
    // The log has to be closed before state is overwritten, or its handle would be lost.
    if (state.log != nullptr) std::fclose(state.log);
    state = LogState{};
}

} // namespace tervane
