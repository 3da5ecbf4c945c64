/*
 * Holds the one parser of the process and hands its commands to callers: C++ helpers fill vectors,
 * and C entry points fill plain buffers and one shared record. parse_input_deck_ must run first,
 * since it creates the parser and the store that walks its command list; until then the free
 * functions answer with null, false, 1, 0 or empty output. Instance lookups go by type number and
 * then by class, because Generic and Set keep their instances differently. The record borrows
 * pointers from the commands, so its contents last only until the next instance request or the
 * next deck.
 */
#include "input_parser/command_store.hpp"

#include "input_parser/binary_mesh.hpp"
#include "input_parser/data_commands.hpp"
#include "input_parser/generic_command.hpp"
#include "input_parser/input_parser.hpp"
#include "input_parser/mesh_commands.hpp"
#include "input_parser/model_checks.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace tervane::input_parser {

namespace {

// Null until the first parse_input_deck_; each further deck replaces the parser, and with it the
// commands it owns.
std::unique_ptr<InputParser>& parser_slot() {
    static std::unique_ptr<InputParser> parser;
    return parser;
}

std::unique_ptr<CommandStore>& store_slot() {
    static std::unique_ptr<CommandStore> store;
    return store;
}

// One record serves every parser_get_instance_ call, so a caller that needs two instances at once
// must copy the first before asking for the second.
CommandInstanceRecord& the_record() {
    static CommandInstanceRecord record{};
    return record;
}

// The field is padded with blanks and gets no terminating null, so a reader must go by the field
// width. The min keeps the copy inside the field; check_lengths has already refused longer texts.
void put_text(char (&field)[kRecordTextWidth], const std::string& text) {
    std::memset(field, ' ', kRecordTextWidth);
    std::memcpy(field, text.data(), std::min(text.size(), kRecordTextWidth));
}

// The texts the record holds are cut nowhere: a longer one is refused by name.
ParseResult check_lengths(const std::string& name, const std::string& title,
                          const std::string& file, const std::string& unitSystem) {
    const std::pair<const char*, const std::string*> texts[] = {
        {"name", &name}, {"title", &title}, {"src_file", &file}, {"unit_system", &unitSystem}};
    // A text that fills the field exactly passes, as no terminator is stored: with a width of 512,
    // 512 bytes fit and 513 are refused. The first text that is too long decides the message.
    for (const auto& [key, text] : texts)
        if (text->size() > kRecordTextWidth)
            return {kError, std::string("Command instance field '") + key + "' exceeds " +
                                std::to_string(kRecordTextWidth) + " bytes"};
    return parse_ok();
}

// A template because GenericInstance and SetRecord are separate types that share these member
// names. Call check_lengths first, or a long text would be cut silently.
template <class Instance>
void fill_header(CommandInstanceRecord& r, const Instance& in,
                 const std::array<double, 16>& rowMajor) {
    put_text(r.name, in.name);
    put_text(r.title, in.title);
    put_text(r.src_file, in.src_file);
    r.line = in.line;
    // Transposes the row-major 4x4 matrix into column-major order: k = 1 reads element 4 (row 1,
    // column 0), and k = 7 reads element 13 (row 3, column 1).
    for (int k = 0; k < 16; ++k)
        r.transform[k] = rowMajor[static_cast<std::size_t>(4 * (k % 4) + k / 4)];
    put_text(r.unit_system, in.unit_system);
    r.secret = in.secret;
    r.conceal = in.conceal;
}

} // namespace

InputParser* current_parser() {
    return parser_slot().get();
}

namespace {
// The first Node command in the list stands for all nodes. The pointer belongs to the parser and
// dies with it when the next deck is read.
const Node* current_nodes() {
    if (!parser_slot()) return nullptr;
    for (const auto& c : parser_slot()->commands())
        if (const auto* n = dynamic_cast<const Node*>(c.get())) return n;
    return nullptr;
}
} // namespace

// Returns the tail of the node list, so a caller can fetch only what was added since its last
// call. first is a zero-based position, not a node id; at or past the end both vectors come back
// empty.
void parser_nodes_from(std::uint64_t first, std::vector<std::int32_t>& ids,
                       std::vector<double>& values) {
    ids.clear();
    values.clear();
    const Node* n = current_nodes();
    if (n == nullptr || first >= n->nodeCount()) return;
    // The test above keeps this subtraction from wrapping below zero. With 10 nodes and first = 7,
    // there are 3 ids and 15 values, five for each node.
    const std::size_t count = n->nodeCount() - first;
    ids.resize(count);
    values.resize(5 * count);
    n->copyNodes(ids.data(), values.data(), first);
}

void parser_node_sources(std::uint64_t first, std::vector<std::string>& files,
                         std::vector<std::size_t>& ends, std::vector<std::int32_t>& lines) {
    files.clear();
    ends.clear();
    lines.clear();
    if (const Node* n = current_nodes(); n != nullptr)
        n->copySources(static_cast<std::size_t>(first), files, ends, lines);
}

// A linear search through the whole list on each call, so checking many ids this way gets slow on
// a large mesh.
bool parser_has_node(std::int32_t id) {
    const Node* n = current_nodes();
    // Binary mesh nodes are not in the id set: the list holds every node.
    return n != nullptr && std::find(n->nodeIds.begin(), n->nodeIds.end(), id) != n->nodeIds.end();
}

// Only the first Element command is asked; without one, both vectors stay empty.
void parser_element_sources(std::int32_t family, std::vector<std::string>& files,
                            std::vector<std::int32_t>& lines) {
    files.clear();
    lines.clear();
    if (current_parser() == nullptr) return;
    for (const auto& c : current_parser()->commands())
        if (const auto* e = dynamic_cast<const Element*>(c.get())) {
            e->copySources(family, files, lines);
            return;
        }
}

// The position is kept in the parser, not in the store, and moves on before the command is
// returned. At the end of the list it stays put, so repeated calls keep giving null.
Command* CommandStore::next() {
    CommandList& list = parser_->commands();
    std::size_t at = parser_->cursor();
    if (at >= list.size()) return nullptr;
    parser_->setCursor(at + 1);
    return list[at].get();
}

// The first command of the type wins; a later one with the same number cannot be reached through
// this lookup.
Command* CommandStore::findType(std::int32_t type) const {
    for (const auto& c : parser_->commands())
        if (c && c->type() == type) return c.get();
    return nullptr;
}

// The count is remembered per type at the first successful lookup, so ask only once the deck is
// fully read: instances added later would not show. A missing type, or a command that is neither
// Generic nor Set, gives 0 and is not remembered.
std::int32_t CommandStore::countInstances(std::int32_t type) {
    if (const auto it = counts_.find(type); it != counts_.end()) return it->second;
    Command* c = findType(type);
    std::int32_t n = 0;
    if (const auto* g = dynamic_cast<const Generic*>(c))
        n = static_cast<std::int32_t>(g->instanceCount());
    else if (const auto* s = dynamic_cast<const Set*>(c))
        n = static_cast<std::int32_t>(s->ids().size());
    else
        return 0;
    counts_[type] = n;
    return n;
}

// Copies one instance into out, which then stays valid independently of the parser. index is
// zero-based within the first command of the type.
ParseResult CommandStore::findInstance(std::int32_t type, std::int32_t index,
                                       CommandInstance* out) {
    if (out == nullptr) return {kError, "Access violation"};
    // Status 2 stands until the last step sets 0, so each early error return leaves the instance
    // marked as failed.
    out->status = 2;
    const auto header = [&](const auto& in) {
        out->name = in.name;
        out->title = in.title;
        out->src_file = in.src_file;
        out->line = in.line;
        // The same transpose as in fill_header: the commands hold row-major matrices, the caller
        // gets column-major ones.
        for (int k = 0; k < 16; ++k)
            out->transform[static_cast<std::size_t>(k)] =
                in.transform[static_cast<std::size_t>(4 * (k % 4) + k / 4)];
        out->unit_system = in.unit_system;
        out->secret = in.secret;
        out->conceal = in.conceal;
    };
    Command* c = findType(type);
    if (const auto* g = dynamic_cast<const Generic*>(c)) {
        if (index < 0 || static_cast<std::size_t>(index) >= g->instanceCount())
            return {kError, "Instance ID out of bounds"};
        const GenericInstance& in = g->instance(static_cast<std::size_t>(index));
        header(in);
        out->ints = in.int_values;
        out->ints2 = in.function_ids;
        out->reals = in.real_values;
        // Cleared because the loop below appends, and out may still hold the texts of an earlier
        // call. With 1030 characters the loop yields texts of 512, 512 and 6.
        out->texts.clear();
        // 512 characters per text field.
        for (std::size_t at = 0; at < in.char_values.size(); at += kRecordTextWidth)
            out->texts.emplace_back(in.char_values.data() + at,
                                    std::min(kRecordTextWidth, in.char_values.size() - at));
    } else if (const auto* s = dynamic_cast<const Set*>(c)) {
        if (index < 0 || static_cast<std::size_t>(index) >= s->ids().size())
            return {kError, "Instance ID out of bounds"};
        const SetRecord& in = s->ids()[static_cast<std::size_t>(index)];
        header(in);
        out->ints = in.member_ids;
        out->ints2.clear();
        out->reals.clear();
        out->texts.clear();
    } else {
        return {kError, "Command not found"};
    }
    out->status = 0;
    return {kSuccess, "Success"};
}

// The counterpart of findInstance for callers of the C interface: header texts are copied into
// fixed fields, but the arrays are lent as pointers into the command's own vectors, so callers
// must neither free them nor use them after the next deck.
ParseResult CommandStore::fillInstanceRecord(std::int32_t type, std::int32_t index,
                                             CommandInstanceRecord& r) {
    r.status = 2;
    Command* c = findType(type);
    if (const auto* g = dynamic_cast<const Generic*>(c)) {
        if (index < 0 || static_cast<std::size_t>(index) >= g->instanceCount())
            return {kError, "Instance ID out of bounds"};
        const GenericInstance& in = g->instance(static_cast<std::size_t>(index));
        // Checked before anything else is written: a refused instance changes only the status, and
        // the other fields still show the previous instance.
        ParseResult lengths = check_lengths(in.name, in.title, in.src_file, in.unit_system);
        if (lengths.first != kSuccess) return lengths;
        fill_header(r, in, in.transform);
        r.int_count = static_cast<std::int32_t>(in.int_values.size());
        r.int2_count = static_cast<std::int32_t>(in.function_ids.size());
        r.real_count = static_cast<std::int32_t>(in.real_values.size());
        r.char_count = static_cast<std::int32_t>(in.char_values.size());
        r.ints = in.int_values.data();
        r.ints2 = in.function_ids.data();
        r.reals = in.real_values.data();
        r.chars = in.char_values.data();
    } else if (const auto* s = dynamic_cast<const Set*>(c)) {
        if (index < 0 || static_cast<std::size_t>(index) >= s->ids().size())
            return {kError, "Instance ID out of bounds"};
        const SetRecord& in = s->ids()[static_cast<std::size_t>(index)];
        ParseResult lengths = check_lengths(in.name, in.title, in.src_file, in.unit_system);
        if (lengths.first != kSuccess) return lengths;
        fill_header(r, in, in.transform);
        r.int_count = static_cast<std::int32_t>(in.member_ids.size());
        // A Set has member ids only. The other counts and pointers must be reset because the
        // shared record may still point at the arrays of a Generic.
        r.int2_count = 0;
        r.real_count = 0;
        r.char_count = 0;
        r.ints = in.member_ids.data();
        r.ints2 = nullptr;
        r.reals = nullptr;
        r.chars = nullptr;
    } else {
        return {kError, "Command not found"};
    }
    r.status = 0;
    return {kSuccess, "Success"};
}

} // namespace tervane::input_parser

namespace ip = tervane::input_parser;

extern "C" {

// files holds count names in consecutive slots of 200 characters without terminators. All files go
// into one parser, so their commands form one list.
void parse_input_deck_(const char* files, const char* userMaterialLibrary, std::int32_t count,
                       std::int32_t logLevel, std::int32_t failurePolicy, std::int32_t logLimit) {
    // The store refers to the old parser, so it goes before that parser is replaced.
    ip::store_slot().reset();
    ip::parser_slot() = std::make_unique<ip::InputParser>(logLevel, failurePolicy, logLimit);
    ip::InputParser& parser = *ip::parser_slot();
    ip::store_slot() = std::make_unique<ip::CommandStore>(parser);
    for (std::int32_t f = 0; f < count; ++f) {
        // Slot f starts at byte 200 * f, so the third name begins at byte 400.
        std::string_view slot(files + static_cast<std::size_t>(f) * 200, 200);
        // Trailing blanks and control white space pad the slot; leading ones are the name's.
        const std::size_t end = slot.find_last_not_of(" \t\n\v\f\r");
        slot = end == std::string_view::npos ? std::string_view() : slot.substr(0, end + 1);
        parser.readTopLevelFile(std::string(slot));
    }
    tervane::TBM::releaseBuffers();
    // A null library name becomes an empty string, since building a std::string from a null
    // pointer is undefined.
    ip::check_user_materials(parser, userMaterialLibrary != nullptr ? userMaterialLibrary : "");
    // A refused command left to the classic reader lacks its instances here: the mesh checks
    // would report the part or node it defines as missing, before the reader's own message.
    // So would a refused line: a node whose coordinate did not convert is not "missing".
    if (parser.deferredRefusals() == 0 && parser.log().errors() == 0) ip::check_model(parser);
    // Comes last so that the summary can cover what the checks above report.
    parser.log().printSummary();
}

// Returns 0 with a command and 1 at the end of the list or before any deck.
std::int32_t parser_next_command_(std::int32_t* type, std::int32_t* count) {
    if (!ip::store_slot()) return 1;
    ip::Command* c = ip::store_slot()->next();
    if (c == nullptr) return 1;
    *type = c->type();
    // Only a Generic writes count; for other commands the caller's value stays, and
    // parser_count_instances_ gives the number for a Set.
    if (const auto* g = dynamic_cast<const ip::Generic*>(c))
        *count = static_cast<std::int32_t>(g->instanceCount());
    return 0;
}

// Null means only that no deck was read. Other failures show as status 2 in the returned record,
// as the error text is dropped here; test status before using any field.
ip::CommandInstanceRecord* parser_get_instance_(std::int32_t type, std::int32_t index) {
    if (!ip::store_slot()) return nullptr;
    ip::CommandInstanceRecord& r = ip::the_record();
    ip::store_slot()->fillInstanceRecord(type, index, r);
    return &r;
}

std::int32_t parser_count_instances_(std::int32_t type) {
    return ip::store_slot() ? ip::store_slot()->countInstances(type) : 0;
}

// Meant to be called twice: with count 0 it reports the number of nodes, and with that number it
// fills the arrays. A nonzero count is no limit: the whole list is copied, so ids and values must
// have room for all nodes.
std::int32_t parser_get_nodes_(std::int32_t* count, std::int32_t* ids, double* values) {
    if (!ip::parser_slot()) return 1;
    for (const auto& c : ip::parser_slot()->commands())
        if (const auto* n = dynamic_cast<const ip::Node*>(c.get())) {
            if (*count == 0)
                *count = static_cast<std::int32_t>(n->nodeCount());
            else
                n->copyNodes(ids, values);
            return 0;
        }
    return 1;
}

// Uses the same two calls as parser_get_nodes_, but switched by integerCount: 0 asks for both
// sizes, anything else copies the connectivity and leaves the sizes alone. Pass the same family
// both times, as the sizes depend on it.
std::int32_t parser_get_elements_(std::int32_t family, std::int32_t* elementCount,
                                  std::int32_t* integerCount, std::int32_t* connectivity) {
    if (!ip::parser_slot()) return 1;
    for (const auto& c : ip::parser_slot()->commands())
        if (const auto* e = dynamic_cast<const ip::Element*>(c.get())) {
            if (*integerCount == 0) {
                const auto [n, ints] = e->elementCount(family, true);
                *elementCount = n;
                *integerCount = ints;
            } else {
                e->copyElements(family, connectivity, true);
            }
            return 0;
        }
    return 1;
}

} // extern "C"
