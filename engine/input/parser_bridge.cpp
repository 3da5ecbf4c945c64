#include "input/parser_bridge.hpp"

#include "core/command_source.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "functions/function_eval.hpp"
#include "input/field_reader.hpp"
#include "input/keyword_reader.hpp"
#include "input_parser/command_store.hpp"
#include "input_parser/expression_engine.hpp"
#include "input_parser/parser_hooks.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace tervane {

std::array<std::int32_t, kParserKinds> parsed_instance_count{};
ParsedCommandBuffer parsed_command;

namespace {

constexpr std::size_t kFileSlot = 200;
constexpr std::size_t kLine = input_parser::kRecordTextWidth;

// Parser element families and the KeywordId whose records receive them.
constexpr std::array<std::pair<std::int32_t, std::int32_t>, 10> kFamilies{
    {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 34}, {8, 53}, {9, 50}, {100, 26}}};

std::int32_t& count_of(std::int32_t k) {
    return keyword_counts[static_cast<std::size_t>(k - 1)];
}

std::string field(const char* p, std::size_t n) {
    std::string s(p, n);
    const std::size_t end = s.find_last_not_of(' ');
    s.resize(end == std::string::npos ? 0 : end + 1);
    return s;
}

[[noreturn]] void plain_stop(const char* message) {
    std::cout << message << std::endl;
    program_exit_(1);
}

// File and line of each node and element handed over, per KeywordId, until the pre-pass has
// registered the command files: the messages of the build then name them as for the classic
// reader. Files go as runs (name, end of its run) so that a mesh of millions of entries keeps
// a handful of names.
struct PendingSources {
    std::int32_t keyword = 0;
    std::vector<std::string> files;
    std::vector<std::size_t> ends;
    std::vector<std::int32_t> lines;
};
std::vector<PendingSources> pending_sources;

// Nodes of the parser already in the NODE records.
std::uint64_t nodes_handed = 0;

// Appends the parser's nodes from nodes_handed on to the NODE records.
void hand_over_nodes() {
    std::vector<std::int32_t> ids;
    std::vector<double> reals;
    input_parser::parser_nodes_from(nodes_handed, ids, reals);
    if (ids.empty()) return;
    const auto n = static_cast<std::int32_t>(ids.size());
    PendingSources p;
    p.keyword = 1;
    input_parser::parser_node_sources(nodes_handed, p.files, p.ends, p.lines);
    pending_sources.push_back(std::move(p));
    keyword_record_sizes[0].ints = 1;
    keyword_record_sizes[0].reals = 5;
    db_append(ip_ikey, 1, ids.data(), n);
    // 5n reals may pass the 4-byte count of one append.
    for (std::size_t done = 0; done < reals.size();) {
        const std::size_t part = std::min<std::size_t>(reals.size() - done, 1u << 30);
        db_append(ip_rkey, 1, reals.data() + done, static_cast<std::int32_t>(part));
        done += part;
    }
    count_of(1) += n;
    nodes_handed += ids.size();
}

// xn, yn and zn of the parser's expressions: the nodes read so far go to the NODE records, and
// the position comes from the same model-data service that the classic reader's parameters
// ask while the command files are read.
bool parser_node_position(std::int32_t id, int axis, double& value) {
    hand_over_nodes();
    if (!input_parser::parser_has_node(id) || eval_services.model_data == nullptr) return false;
    const MessageContext kept = message_context;
    msg_context_set(kSilentPosition, 1, 0, 0);
    const double arg = id;
    const ModelDataQuery query{203 + axis, &arg, 1, 0, 0, nullptr};
    const bool found = eval_services.model_data(query, value);
    msg_context_set(kept.keyword, kept.instance, kept.line, kept.field);
    return found;
}

// Every parsed command but those the solver core takes from the parser (nodes, elements, TIME,
// OUTPUT and the three VAA sub-commands) is read again by the classic reader.
bool classic_rereads(std::int32_t type) {
    static constexpr std::int32_t kTaken[] = {
        kParserKindElements, kParserKindNodes, kParserKindTime, kParserKindOutput, 197, 198, 199};
    const std::int32_t kind = type + 1;
    return std::find(std::begin(kTaken), std::end(kTaken), kind) == std::end(kTaken);
}

} // namespace

void parser_bridge_reset() {
    nodes_handed = 0;
    pending_sources.clear();
    parsed_instance_count.fill(0);
    parsed_command = ParsedCommandBuffer{};
}

void new_parser_run(const std::vector<std::string>& files, const std::string& userMaterialPath,
                    std::int32_t& logLevel, std::int32_t failurePolicy, std::int32_t logLimit) {
    if (new_parser_enabled != 1) return;
    if ((check_mask & 1) != 0) logLevel = 3;
    std::string list(files.size() * kFileSlot, ' ');
    for (std::size_t f = 0; f < files.size(); ++f)
        list.replace(f * kFileSlot, std::min(files[f].size(), kFileSlot), files[f], 0, kFileSlot);
    std::string path = userMaterialPath;
    path.erase(path.find_last_not_of(' ') + 1);
    nodes_handed = 0;
    input_parser::set_node_position_service(parser_node_position);
    // A parse-only run ends after the parser: nothing is left to the classic reader then.
    const bool parse_only = (check_mask & 1) != 0 && (check_mask & 2) == 0 && (check_mask & 8) == 0;
    if (!parse_only) input_parser::classic_reread_check_install(classic_rereads);
    parse_input_deck_(list.c_str(), path.c_str(), static_cast<std::int32_t>(files.size()), logLevel,
                      failurePolicy, logLimit);
    input_parser::classic_reread_check_install(nullptr);
    input_parser::set_node_position_service(nullptr);
    if (parse_only) program_exit_(0);
    parser_pull_commands();
    // The keyword reader passes over the commands whose records came from the parser.
    input_parser_ran = 1;
}

std::int32_t parser_pull_commands() {
    parsed_instance_count.fill(0);
    for (;;) {
        std::int32_t type = 0;
        std::int32_t count = 0;
        if (parser_next_command_(&type, &count) == 1) return 1;
        const std::int32_t kind = type + 1;
        switch (kind) {
        case kParserKindElements:
            parser_pull_elements();
            break;
        case kParserKindNodes:
            parser_pull_nodes();
            break;
        case 62:
        case 82:
        case 145:
        case 181:
        case 187:
            break;
        default:
            if (kind >= 1 && kind <= kParserKinds)
                parsed_instance_count[static_cast<std::size_t>(kind - 1)] = count;
        }
    }
}

void parser_pull_nodes() {
    // An expression that read a node position handed the nodes before it over already.
    hand_over_nodes();
}

void parser_pull_elements() {
    for (const auto& [family, keyword] : kFamilies) {
        std::int32_t e = 0;
        std::int32_t d = 0;
        if (parser_get_elements_(family, &e, &d, nullptr) != 0 || d <= 0) continue;
        std::vector<std::int32_t> ints(static_cast<std::size_t>(d));
        if (parser_get_elements_(family, &e, &d, ints.data()) != 0) continue;
        db_append(ip_ikey, keyword, ints.data(), d);
        keyword_record_sizes[static_cast<std::size_t>(keyword - 1)].ints = d / e;
        count_of(keyword) += e;
        PendingSources p;
        p.keyword = keyword;
        std::vector<std::string> files;
        input_parser::parser_element_sources(family, files, p.lines);
        for (std::size_t k = 0; k < files.size(); ++k) {
            if (p.files.empty() || p.files.back() != files[k]) {
                if (!p.files.empty()) p.ends.push_back(k);
                p.files.push_back(std::move(files[k]));
            }
        }
        if (!p.files.empty()) p.ends.push_back(files.size());
        pending_sources.push_back(std::move(p));
    }
}

namespace {

std::string normal_path(const std::string& name) {
    std::string s = name;
    std::replace(s.begin(), s.end(), '\\', '/');
    return std::filesystem::path(s).lexically_normal().generic_string();
}

std::string name_part(const std::string& name) {
    const std::size_t at = name.find_last_of('/');
    return at == std::string::npos ? name : name.substr(at + 1);
}

// The registered files by their normal names, for many lookups in a row.
class FileIndex {
  public:
    FileIndex() {
        for (std::int32_t f = 1; f <= input_file_count(); ++f)
            names_.push_back(normal_path(input_file_name(f)));
    }

    // The two readers may spell one path differently ("./a.k", "a.k", a resolved include): the
    // normal form names it (the first file of that name); else the file name alone, when only
    // one file has it. A binary mesh file is no command file: it joins the list here, after the
    // list's echo, so that messages about its nodes and elements name it.
    std::int32_t find(const std::string& name) {
        std::string wanted = name;
        wanted.erase(wanted.find_last_not_of(' ') + 1);
        wanted.resize(std::min(wanted.size(), std::size_t{kFileNameLength}));
        wanted = normal_path(wanted);
        if (wanted.empty()) return 0;
        std::int32_t by_name = 0;
        bool unique = true;
        for (std::size_t k = 0; k < names_.size(); ++k) {
            if (names_[k] == wanted) return static_cast<std::int32_t>(k + 1);
            if (name_part(names_[k]) == name_part(wanted)) {
                unique = unique && by_name == 0;
                by_name = static_cast<std::int32_t>(k + 1);
            }
        }
        if (by_name != 0) return unique ? by_name : 0;
        const std::size_t dot = wanted.rfind('.');
        if (dot == std::string::npos || wanted.compare(dot, std::string::npos, ".tbm") != 0)
            return 0;
        // The parser resolves an include to an absolute path; the command files keep the
        // spelling they were given, so a relative deck names its mesh relative too.
        if (!names_.empty() && !std::filesystem::path(names_.front()).is_absolute() &&
            std::filesystem::path(wanted).is_absolute()) {
            std::error_code ec;
            const std::filesystem::path here = std::filesystem::current_path(ec);
            const std::string relative =
                ec ? std::string()
                   : std::filesystem::path(wanted).lexically_relative(here).generic_string();
            if (!relative.empty()) wanted = relative;
        }
        names_.push_back(wanted);
        return input_file_add(wanted);
    }

  private:
    std::vector<std::string> names_;
};

} // namespace

std::int32_t mesh_file_index(const std::string& name) {
    return FileIndex().find(name);
}

void parser_element_positions_add() {
    FileIndex files;
    for (const PendingSources& p : pending_sources) {
        std::size_t e = 0;
        for (std::size_t r = 0; r < p.files.size(); ++r) {
            const std::int32_t file = files.find(p.files[r]);
            for (; e < p.ends[r]; ++e)
                command_position_add(p.keyword, file, e < p.lines.size() ? p.lines[e] : 0, 0);
        }
    }
    pending_sources.clear();
}

void parser_command_load(std::int32_t kind, std::int32_t instance, std::int32_t& status) {
    if (kind < 1 || kind > kParserKinds) plain_stop("Parser error: command ID out-of-bounds");
    if (instance < 1 || instance > parsed_instance_count[static_cast<std::size_t>(kind - 1)])
        plain_stop("Parser error: instance ID out-of-bounds");
    const input_parser::CommandInstanceRecord* r = parser_get_instance_(kind - 1, instance - 1);
    if (r == nullptr) {
        status = 2;
        return;
    }
    status = r->status;
    if (status != 0) return;
    ParsedCommandBuffer& b = parsed_command;
    b.name = field(r->name, kLine);
    b.title = field(r->title, kLine);
    b.source_file = field(r->src_file, kLine);
    b.line = r->line;
    std::memcpy(b.transform.data(), r->transform, sizeof r->transform);
    b.unit_system = field(r->unit_system, kLine);
    b.value_low = r->secret;
    b.value_high = r->conceal;
    b.int_count = r->int_count;
    b.ints = r->ints;
    b.int2_count = r->int2_count;
    b.ints2 = r->ints2;
    b.real_count = r->real_count;
    b.reals = r->reals;
    b.text_lines.clear();
    if (r->chars != nullptr && r->char_count > 0) {
        const auto length = static_cast<std::size_t>(r->char_count);
        for (std::size_t at = 0; at < length; at += kLine) {
            std::string line(r->chars + at, std::min(kLine, length - at));
            line.resize(kLine, ' ');
            b.text_lines.push_back(std::move(line));
        }
    }
}

} // namespace tervane
