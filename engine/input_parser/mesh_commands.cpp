/*
 * Turns the bodies of the node and element commands, and the blocks of binary mesh files, into
 * parallel lists that later copies read by index. Text goes through a parse() that splits each
 * body line into fields, converts them, adds the include's offsets and appends. Binary files go
 * through parseTBM(), which registers callbacks and lets the reader push whole blocks into the
 * same lists. Each append must extend every list of its store, because ids, nodes, files and lines
 * are matched by position alone. Repeated ids are caught through id sets that only the text path
 * fills. Element families are reached by a numeric type code through one dispatcher, visitStore.
 */
#include "input_parser/mesh_commands.hpp"

#include "input_parser/binary_mesh.hpp"
#include "input_parser/fields.hpp"
#include "input_parser/text_helpers.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace tervane::input_parser {

namespace {

// Stands for a blank field in the integer lists. It is kept apart from 0 because a written 0 has
// its own meaning in element lines.
constexpr std::int32_t kNoInteger = std::numeric_limits<std::int32_t>::min();

// Six fields are read per node line, but only five are stored; the sixth is converted merely to
// check it.
const std::vector<std::int32_t> kNodeWidths{8, 16, 16, 16, 10, 10};
// Parentheses matter here: ten fields of width 8. With braces the vector would hold just the two
// numbers 10 and 8.
const std::vector<std::int32_t> kElementWidths(10, 8);

// The old 1-based position each new position takes when an include mirrors its elements.
constexpr std::array<std::int32_t, 4> kReverseLtet{2, 1, 3, 4};
// Positions 1-4 and 5-8 trade places, so nodes 11..18 become 15 16 17 18 11 12 13 14. Like the
// other mirror tables it is its own inverse: applying it twice restores the order. An edited table
// must stay a permutation of 1..N, or a node is lost and another doubled.
constexpr std::array<std::int32_t, 8> kReverseLhex{5, 6, 7, 8, 1, 2, 3, 4};
constexpr std::array<std::int32_t, 6> kReverseLpen{4, 3, 2, 1, 6, 5};
constexpr std::array<std::int32_t, 10> kReverseQtet{2, 1, 3, 4, 5, 7, 6, 10, 9, 8};
constexpr std::array<std::int32_t, 27> kReverseQhex{5,  6,  7,  8,  1,  2,  3,  4,  13,
                                                    14, 15, 16, 9,  10, 11, 12, 17, 18,
                                                    19, 20, 21, 22, 23, 24, 26, 25, 27};
constexpr std::array<std::int32_t, 18> kReverseQpen{4,  3,  2,  1,  6,  5,  9,  8,  7,
                                                    10, 11, 15, 14, 13, 12, 16, 17, 18};
constexpr std::array<std::int32_t, 20> kReverseCtet{2,  1,  3,  4,  6,  5,  10, 9,  8,  7,
                                                    15, 16, 13, 14, 11, 12, 17, 18, 20, 19};
constexpr std::array<std::int32_t, 64> kReverseChex{
    5,  6,  7,  8,  1,  2,  3,  4,  17, 18, 19, 20, 21, 22, 23, 24, 9,  10, 11, 12, 13, 14,
    15, 16, 26, 25, 28, 27, 30, 29, 32, 31, 34, 33, 36, 35, 40, 39, 38, 37, 44, 43, 42, 41,
    46, 45, 48, 47, 53, 56, 55, 54, 49, 52, 51, 50, 61, 62, 63, 64, 57, 58, 59, 60};
constexpr std::array<std::int32_t, 40> kReverseCpen{
    4,  3,  2,  1,  6,  5,  12, 11, 10, 9,  8,  7,  14, 13, 16, 15, 23, 24, 21, 22,
    19, 20, 17, 18, 26, 25, 28, 27, 30, 29, 32, 31, 34, 33, 36, 35, 38, 37, 40, 39};

// The table names the source of each new position, not the destination. With kReverseLpen, nodes
// 11 12 13 14 15 16 give out[0] = nodes[3] = 14 and in full 14 13 12 11 16 15.
template <std::size_t N>
std::array<std::int32_t, N> reversed(const std::array<std::int32_t, N>& nodes,
                                     const std::array<std::int32_t, N>& table) {
    // A separate array is filled because writing in place would overwrite nodes that later
    // positions still have to read.
    std::array<std::int32_t, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = nodes[static_cast<std::size_t>(table[i] - 1)];
    return out;
}

// The node count alone picks the table, so a four-node shell would get the tetrahedron's. Callers
// therefore have to rule shells out themselves, through their reversible argument. A count without
// a table gives nullptr, which means the order is kept.
template <std::size_t N> const std::array<std::int32_t, N>* reverse_table() {
    if constexpr (N == 4) return &kReverseLtet;
    if constexpr (N == 8) return &kReverseLhex;
    if constexpr (N == 6) return &kReverseLpen;
    if constexpr (N == 10) return &kReverseQtet;
    if constexpr (N == 27) return &kReverseQhex;
    if constexpr (N == 18) return &kReverseQpen;
    if constexpr (N == 20) return &kReverseCtet;
    if constexpr (N == 64) return &kReverseChex;
    if constexpr (N == 40) return &kReverseCpen;
    return nullptr;
}

// Halves away from zero; false for NaN, infinities and values beyond 32 bits.
bool round_to_int32(double v, std::int32_t& out) {
    // Needed ahead of the range test: comparisons with NaN are false, so NaN would pass it and
    // reach a cast with undefined behaviour.
    if (!std::isfinite(v)) return false;
    const double r = std::round(v);
    // The range is tested after rounding, so 2147483647.4 is still accepted as 2147483647 while
    // 2147483647.5 rounds up and is refused.
    if (r < -2147483648.0 || r > 2147483647.0) return false;
    out = static_cast<std::int32_t>(r);
    return true;
}

// Drops the fraction toward zero, 7.9 to 7 and -7.9 to -7, and leaves out untouched on failure.
// Element fields are converted this way.
bool truncate_to_int32(double v, std::int32_t& out) {
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t < -2147483648.0 || t > 2147483647.0) return false;
    out = static_cast<std::int32_t>(t);
    return true;
}

// Only builds the message, with the field counted from 1. The error line and column are set by the
// caller before it returns this result.
ParseResult field_error(const std::string& keyword, std::size_t field, const std::string& why) {
    return {kError, "Field " + std::to_string(field) + " of command *" + keyword +
                        " is not a valid number: " + why};
}

// Being noreturn lets the default branch of visitStore end without a value although that function
// has to return one.
[[noreturn]] void unknown_element_type() {
    std::cerr << "Unknown element type" << std::endl;
    std::exit(1);
}

// Compares every pair once. parseSolidLines uses it to tell a true hexahedron from a shape written
// with repeated nodes.
bool all_distinct(const std::array<std::int32_t, 8>& n) {
    for (std::size_t i = 0; i < 8; ++i)
        for (std::size_t j = i + 1; j < 8; ++j)
            if (n[i] == n[j]) return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Node

Node::~Node() = default;

// Appends one command body to the lists and stops at the first bad line. Ids, codes and lines are
// stored line by line, whereas coordinates are gathered in points and transformed together at the
// end. The id set outlives the call, so a repeat of an id from an earlier body is found too.
ParseResult Node::parse() {
    resetErrorPosition();
    if (bodyLines_.empty()) return parse_ok();
    std::vector<Vec3> points;
    points.reserve(bodyLines_.size());
    std::vector<std::string> fields;
    ParseResult result = parse_ok();
    const auto offset = static_cast<std::int32_t>(includeContext_.nodeOffset);
    for (std::size_t j = 0; j < bodyLines_.size() && result.first == kSuccess; ++j) {
        splitFieldsInto(bodyLines_[j], kNodeWidths, fields);
        // Fresh for every line, so that a blank field cannot inherit the value of the line before.
        std::array<double, 5> v{};
        std::array<bool, 5> given{};
        for (std::size_t k = 0; k < fields.size() && k < 6; ++k) {
            const std::string_view text = trimView(fields[k]);
            // Blank fields are not an error: the id, the code or the coordinate then counts as 0.
            if (text.empty()) continue;
            double x = 0.0;
            ParseResult r = fieldToNumber(*expressionEngine_, text, x);
            std::int32_t n = 0;
            // Fields 1 and 5 are the id and the code, the two values stored as integers. The
            // rounded number is discarded here; the conversion that is kept follows once the whole
            // line has passed.
            if (r.first == kSuccess && (k == 0 || k == 4) && !round_to_int32(x, n))
                r = {kError, "integer value out of range"};
            // A coordinate of NaN or infinity would reach the solver unnoticed.
            if (r.first == kSuccess && !std::isfinite(x)) r = {kError, "not a finite number"};
            // Line and field are reported counted from 1. The break leaves just the field loop,
            // which is why the result is tested again below before anything of this line is
            // stored.
            if (r.first != kSuccess) {
                setErrorLine(static_cast<std::int32_t>(j + 1));
                setErrorColumn(static_cast<std::int32_t>(k + 1));
                result = field_error(keywordName_, k + 1, r.second);
                break;
            }
            // The sixth field has no slot: v and given hold five entries, and index 5 would lie
            // past their end.
            if (k < 5) {
                v[k] = x;
                given[k] = true;
            }
        }
        if (result.first != kSuccess) break;
        std::int32_t id = 0;
        std::int32_t code = 0;
        // The return values can be ignored, since both numbers passed the same conversion in the
        // field loop.
        if (given[0]) round_to_int32(v[0], id);
        if (given[4]) round_to_int32(v[4], code);
        id += offset;
        // One call both tests and records the id. It sees the id after the offset, so node 5 may
        // occur in two includes: offsets 1000 and 2000 make it 1005 and 2005.
        if (!nodeIdSet.insert(id).second) {
            setErrorLine(static_cast<std::int32_t>(j + 1));
            result = {kError, "Duplicate node ID found: " + std::to_string(id)};
            break;
        }
        // Must come before the id is appended, because a run starts at the current size of
        // nodeIds.
        startFileRun(sourceFile_);
        nodeIds.push_back(id);
        nodeCodes.push_back(code);
        nodeLines.push_back(bodyFileLine(static_cast<std::int32_t>(j + 1)));
        points.push_back({given[1] ? v[1] : 0.0, given[2] ? v[2] : 0.0, given[3] ? v[3] : 0.0});
    }
    // The nodes before a failing line keep their coordinates, so that the lists stay parallel.
    const std::vector<Vec3> moved = transformPoints(includeContext_.transform, points);
    nodeCoordinates.insert(nodeCoordinates.end(), moved.begin(), moved.end());
    // Reached after a failing line as well, so the rejected body is not kept for a later parse.
    clearLines();
    return result;
}

// The callback has to be registered before read(), which delivers the node blocks through it. Each
// block is appended after what is already stored, and nothing appended is taken back if the read
// then fails.
ParseResult Node::parseTBM(const std::string& path) {
    TBM::BinaryMeshReader reader;
    if (!reader.open(path)) return {kError, "Could not open file"};
    const auto offset = static_cast<std::int32_t>(includeContext_.nodeOffset);
    std::vector<Vec3> points;
    reader.setNodeCallback([&](const TBM::Node* r, std::uint64_t n) {
        // The buffer is shared by all blocks and cut or grown to the present one, so that no
        // points of a larger earlier block are transformed again.
        points.resize(n);
        for (std::uint64_t k = 0; k < n; ++k)
            points[k] = {double(r[k].x), double(r[k].y), double(r[k].z)};
        // An empty block must not open a run, as the run would name a file that gave no nodes.
        if (n > 0) startFileRun(path);
        nodeIds.reserve(nodeIds.size() + n);
        for (std::uint64_t k = 0; k < n; ++k)
            nodeIds.push_back(r[k].id + offset);
        // Codes and lines are filled with 0 to keep them as long as nodeIds.
        nodeCodes.resize(nodeCodes.size() + n, 0);
        nodeLines.resize(nodeLines.size() + n, 0);
        const std::vector<Vec3> moved = transformPoints(includeContext_.transform, points);
        nodeCoordinates.insert(nodeCoordinates.end(), moved.begin(), moved.end());
    });
    if (!reader.read().first) return {kError, "Could not open file"};
    return parse_ok();
}

// Opens a run only when the file changes. Three nodes from file A, two from B and one more from A
// give the runs (0, A), (3, B), (5, A): a file returned to after an include gets a second run.
void Node::startFileRun(const std::string& file) {
    if (nodeFileRuns.empty() || nodeFileRuns.back().second != file)
        nodeFileRuns.emplace_back(nodeIds.size(), file);
}

// Run ends are counted from first, not from the start of the list. With runs (0, A), (3, B), (5,
// A) over six nodes and first = 4, A's first run is skipped, and the result is files B, A with
// ends 1, 2 and two lines.
void Node::copySources(std::size_t first, std::vector<std::string>& files,
                       std::vector<std::size_t>& ends, std::vector<std::int32_t>& lines) const {
    files.clear();
    ends.clear();
    lines.clear();
    // Leaves all three outputs empty when there is nothing from first on, and keeps the iterator
    // arithmetic at the end within the list.
    if (first >= nodeIds.size()) return;
    for (std::size_t r = 0; r < nodeFileRuns.size(); ++r) {
        // A run stores only its start; it ends where the next one begins, and the last at the node
        // count.
        const std::size_t end =
            r + 1 < nodeFileRuns.size() ? nodeFileRuns[r + 1].first : nodeIds.size();
        if (end <= first) continue;
        files.push_back(nodeFileRuns[r].second);
        ends.push_back(end - first);
    }
    lines.assign(nodeLines.begin() + static_cast<std::ptrdiff_t>(first), nodeLines.end());
}

// Writes without any bounds check. The caller provides nodeCount() - first ids and five times as
// many reals: with 10 nodes and first = 7 that is 3 ids and 15 reals.
void Node::copyNodes(std::int32_t* ids, double* data, std::size_t first) const {
    for (std::size_t k = first; k < nodeIds.size(); ++k) {
        ids[k - first] = nodeIds[k];
        double* d = data + 5 * (k - first);
        d[0] = nodeCoordinates[k][0];
        d[1] = nodeCoordinates[k][1];
        d[2] = nodeCoordinates[k][2];
        d[3] = static_cast<double>(nodeCodes[k]);
        d[4] = 0.0;
    }
}

void Node::print() const {
    std::cout << "Nodes:  " << nodeIds.size() << std::endl;
    for (const std::int32_t id : nodeIds)
        std::cout << " Node ID: " << id << std::endl;
}

// ---------------------------------------------------------------------------------------------
// Element

Element::Element(std::string keywordName, ExpressionEngine* expressionEngine,
                 InputParser* inputParser, std::string sourceFile, std::int32_t firstLine,
                 IncludeContext includeContext, CommandSchema schema, CommandScope scope)
    : Command(std::move(keywordName), expressionEngine, inputParser, std::move(sourceFile),
              firstLine, std::move(includeContext), std::move(schema), std::move(scope)) {}

Element::~Element() = default;

// The keyword decides the layout. The line count must be set before parseElementLines runs, since
// that method uses it to tell where an element ends. The body is cleared on failure too.
ParseResult Element::parse() {
    resetErrorPosition();
    const std::string& k = keywordName_;
    // A linear prism is one line "id, part, six nodes", as the classic layout writes it.
    linesPerElement = k == "ELEMENT_QTET"     ? 2
                      : k == "ELEMENT_CTET"   ? 3
                      : k == "ELEMENT_QHEX"   ? 4
                      : k == "ELEMENT_CHEX"   ? 8
                      : k == "ELEMENT_QPRISM" ? 2
                      : k == "ELEMENT_CPRISM" ? 5
                                              : 1;
    // These two keywords take the path that derives the shape from repeated nodes, so their lines
    // can end up in ltet or lpen as well as in lhex.
    const ParseResult r =
        (k == "ELEMENT_SOLID" || k == "ELEMENT_LHEX") ? parseSolidLines() : parseElementLines();
    clearLines();
    return r;
}

// The length of out is the number of fields found, and parseSolidLines chooses the line layout by
// it. A blank field therefore has to leave a placeholder instead of being dropped. The split
// fields live in a member, which is reused from line to line.
ParseResult Element::readIntegerFields(std::int32_t bodyLine, std::vector<std::int32_t>& out) {
    splitFieldsInto(bodyLines_[static_cast<std::size_t>(bodyLine - 1)], kElementWidths, fields_);
    out.clear();
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        const std::string_view text = trimView(fields_[k]);
        std::int32_t n = kNoInteger;
        if (!text.empty()) {
            double x = 0.0;
            ParseResult r = fieldToNumber(*expressionEngine_, text, x);
            if (r.first == kSuccess && !truncate_to_int32(x, n))
                r = {kError, "integer value out of range"};
            if (r.first != kSuccess) {
                setErrorLine(bodyLine);
                setErrorColumn(static_cast<std::int32_t>(k + 1));
                return field_error(keywordName_, k + 1, r.second);
            }
        }
        out.push_back(n);
    }
    return parse_ok();
}

// Both checks come before the first append, so a refused element leaves the lists of its family
// parallel. Ids are compared within one family only: a tetrahedron 5 and a hexahedron 5 are both
// accepted. The error position is left to the caller.
template <std::size_t N>
ParseResult Element::addElement(ElementData<N>& store, const std::vector<std::int32_t>& nodeList,
                                std::int32_t id, std::int32_t partId, std::int32_t line,
                                bool reversible) {
    // Guards the copy below, which would otherwise write past an array of N nodes.
    if (nodeList.size() != N)
        return {kError, "Unexpected number of nodes. " + std::to_string(nodeList.size()) +
                            ", expected=" + std::to_string(N)};
    if (store.idSet.count(id) != 0)
        return {kError, "Duplicate element ID found: " + std::to_string(id)};
    std::array<std::int32_t, N> nodes{};
    std::copy(nodeList.begin(), nodeList.end(), nodes.begin());
    // Mirroring applies only under an include whose flag is 1, and only rearranges the order;
    // which nodes belong to the element does not change.
    if (reversible && includeContext_.orientationFlag == 1)
        if (const auto* table = reverse_table<N>()) nodes = reversed(nodes, *table);
    store.ids.push_back(id);
    store.partIds.push_back(partId);
    store.nodes.push_back(nodes);
    store.files.push_back(sourceFile_);
    store.lines.push_back(line);
    store.idSet.insert(id);
    return parse_ok();
}

// Brings three layouts to ten integers (id, part, eight nodes): a two-field header with the nodes
// on the next line, a short line of 3 to 9 fields, and a full line of ten. The shape then follows
// from which of the last four nodes coincide. Elements before a failing line stay stored.
ParseResult Element::parseSolidLines() {
    const auto count = static_cast<std::int32_t>(bodyLines_.size());
    std::vector<std::int32_t> v;
    std::vector<std::int32_t> second;
    const auto nodeOffset = static_cast<std::int32_t>(includeContext_.nodeOffset);
    // No increment here, as an element takes one or two body lines; d moves on by used at the end.
    for (std::int32_t d = 0; d < count;) {
        ParseResult r = readIntegerFields(d + 1, v);
        if (r.first != kSuccess) return r;
        std::int32_t used = 1;
        if (v.size() == 2) {
            if (d + 1 >= count) {
                setErrorLine(d + 1);
                return {kError, "Missing node line after split ELEMENT_SOLID header in line " +
                                    std::to_string(d)};
            }
            // Body lines are numbered from 1, so d + 2 is the line after the header at index d.
            r = readIntegerFields(d + 2, second);
            if (r.first != kSuccess) return r;
            if (second.size() != 8) {
                setErrorLine(d + 2);
                return {kError, "Expected 8 node IDs after split ELEMENT_SOLID header in line " +
                                    std::to_string(d)};
            }
            v.insert(v.end(), second.begin(), second.end());
            used = 2;
        } else if (v.size() >= 3 && v.size() < 10) {
            // A short line, as the classic reader takes it: missing and blank node fields are
            // 0, a fifth node of 0 makes a tetrahedron of the first four, a seventh of 0 a
            // pentahedron of six nodes.
            for (std::int32_t& x : v)
                if (x == kNoInteger) x = 0;
            // Has to precede the pointer taken next, because growing the vector may move its
            // storage.
            v.resize(10, 0);
            std::int32_t* n = v.data() + 2;
            // Nodes 11 12 13 14 alone become 11 12 13 14 14 14 14 14, which the shape test below
            // recognises as a tetrahedron. The tests against 0 work only because the node offset
            // has not been added yet.
            if (n[4] == 0) {
                n[5] = n[6] = n[7] = n[4] = n[3];
            } else if (n[6] == 0) {
                // Six nodes are rewritten into the repeated-node form. From 11 12 13 14 15 16
                // comes 12 11 14 15 13 13 16 16, which is stored below as the pentahedron 12 11 14
                // 15 13 16. The temporary array is needed because the values are read from the
                // places being overwritten.
                const std::array<std::int32_t, 8> r{n[1], n[0], n[3], n[4], n[2], n[2], n[5], n[5]};
                std::copy(r.begin(), r.end(), n);
            }
        } else if (v.size() != 10) {
            setErrorLine(d + 1);
            return {kError, "Invalid number of elements in line " + std::to_string(d) +
                                " for command ELEMENT_SOLID"};
        }
        const std::int32_t id = v[0] + static_cast<std::int32_t>(includeContext_.elementOffset);
        const std::int32_t part = v[1] + static_cast<std::int32_t>(includeContext_.partOffset);
        // The same offset goes to all eight nodes, so nodes that were equal stay equal for the
        // shape test.
        std::array<std::int32_t, 8> n{};
        for (std::size_t i = 0; i < 8; ++i)
            n[i] = v[2 + i] + nodeOffset;
        // The element's own file line, which comments in between would shift.
        std::int32_t line = bodyFileLine(d + 1);
        // A line of 0 means the file line is not known; it is then counted on from the command's
        // first line, so firstLine_ 20 and d = 0 give 21.
        if (line == 0) line = firstLine_ + d + 1;
        // Eight different nodes make a hexahedron, four equal last nodes a tetrahedron, and two
        // different pairs a pentahedron: 1 2 3 4 5 5 6 6 is stored as 1 2 3 4 5 6, one node from
        // each pair. The repeats have to stand at the end of the list.
        if (all_distinct(n)) {
            r = addElement(lhex, std::vector<std::int32_t>(n.begin(), n.end()), id, part, line,
                           true);
        } else if (n[4] == n[5] && n[5] == n[6] && n[6] == n[7]) {
            r = addElement(ltet, {n[0], n[1], n[2], n[3]}, id, part, line, true);
        } else if (n[4] == n[5] && n[6] == n[7] && n[4] != n[6]) {
            r = addElement(lpen, {n[0], n[1], n[2], n[3], n[4], n[6]}, id, part, line, true);
        } else {
            // Any other repetition, such as 1 2 3 4 5 6 7 7, fits no family and is refused.
            setErrorLine(d + 1);
            return {kError, "Unknown format"};
        }
        if (r.first != kSuccess) {
            setErrorLine(d + 1);
            return r;
        }
        d += used;
    }
    return parse_ok();
}

// Gathers the nodes of an element over linesPerElement body lines and hands them to the family the
// keyword names. The state i, id, part, first and nodeList carries over from line to line; i = 0
// means the next line opens a new element. The node count itself is checked in addElement.
ParseResult Element::parseElementLines() {
    const std::string& k = keywordName_;
    const bool isShell = k == "ELEMENT_SHELL";
    const bool isPrism = k == "ELEMENT_LPRISM";
    const auto nodeOffset = static_cast<std::int32_t>(includeContext_.nodeOffset);
    std::vector<std::int32_t> nodeList;
    std::vector<std::int32_t> v;
    std::int32_t i = 0;
    std::int32_t id = 0;
    std::int32_t part = 0;
    std::int32_t first = 0; // body line (1-based) of the element being read
    const auto count = static_cast<std::int32_t>(bodyLines_.size());
    for (std::int32_t j = 0; j < count; ++j) {
        ParseResult r = readIntegerFields(j + 1, v);
        if (r.first != kSuccess) return r;
        std::size_t start = 0;
        // Id and part stand only on an element's first line; the lines after it consist of nodes
        // from their first field on.
        if (i == 0) {
            first = j + 1;
            if (v.size() >= 2) {
                id = v[0] + static_cast<std::int32_t>(includeContext_.elementOffset);
                part = v[1] + static_cast<std::int32_t>(includeContext_.partOffset);
                start = 2;
            }
        }
        for (std::size_t f = start; f < v.size(); ++f) {
            const std::size_t kk = f - start;
            // Trailing zeros: a shell's fields 5-8, a prism line's fields 7 and 8.
            if (v[f] == 0 && ((isShell && kk >= 4 && kk <= 7) || (isPrism && kk >= 6 && kk <= 7)))
                continue;
            nodeList.push_back(v[f] + nodeOffset);
        }
        // With two lines per element, the first raises i to 1 and moves on, and the second raises
        // it to 2 and falls through to the store.
        if (++i < linesPerElement) continue;
        std::int32_t line = bodyFileLine(first);
        if (line == 0) line = firstLine_ + first;
        // Shells pass false because they share the node count of the linear tetrahedron and would
        // otherwise be reordered by its table.
        if (k == "ELEMENT_SHELL")
            r = addElement(shell, nodeList, id, part, line, false);
        else if (k == "ELEMENT_LTET")
            r = addElement(ltet, nodeList, id, part, line, true);
        else if (k == "ELEMENT_LPRISM")
            r = addElement(lpen, nodeList, id, part, line, true);
        else if (k == "ELEMENT_QTET")
            r = addElement(qtet, nodeList, id, part, line, true);
        else if (k == "ELEMENT_QHEX")
            r = addElement(qhex, nodeList, id, part, line, true);
        else if (k == "ELEMENT_QPRISM")
            r = addElement(qpen, nodeList, id, part, line, true);
        else if (k == "ELEMENT_CTET")
            r = addElement(ctet, nodeList, id, part, line, true);
        else if (k == "ELEMENT_CHEX")
            r = addElement(chex, nodeList, id, part, line, true);
        else if (k == "ELEMENT_CPRISM")
            r = addElement(cpen, nodeList, id, part, line, true);
        else
            r = {kError, "*" + k + " is not an element command of the newer parser"};
        // The error points at the line where the element starts, even when it spans several lines.
        if (r.first != kSuccess) {
            setErrorLine(first);
            return r;
        }
        nodeList.clear();
        i = 0;
    }
    if (i != 0) {
        // An element whose last lines are missing is reported, not dropped.
        setErrorLine(first);
        return {kError, "Element id " + std::to_string(id) + " of command *" + k + " has " +
                            std::to_string(i) + " of its " + std::to_string(linesPerElement) +
                            " lines"};
    }
    return parse_ok();
}

namespace {

// One family's records appended as the file holds them: offsets added, mirrored under an
// include with the orientation flag unless a shell; the ids are not entered for duplicates.
template <class Record, std::size_t N>
void register_family(TBM::BinaryMeshReader& reader, ElementData<N>& store,
                     const IncludeContext& context, const std::string& path, bool reversible) {
    // The callback holds references to the store, the context and the path, so all three must
    // outlive the read. That holds in parseTBM, which registers and reads within one call.
    reader.setElementCallback<Record>(
        [&store, &context, &path, reversible](const Record* r, std::uint64_t n) {
            const auto nodeOffset = static_cast<std::int32_t>(context.nodeOffset);
            const auto elementOffset = static_cast<std::int32_t>(context.elementOffset);
            const auto partOffset = static_cast<std::int32_t>(context.partOffset);
            // Chosen once per block, as the flag is the same for all of its elements; nullptr
            // keeps the order of the file.
            const auto* table =
                reversible && context.orientationFlag == 1 ? reverse_table<N>() : nullptr;
            store.ids.reserve(store.ids.size() + n);
            store.partIds.reserve(store.partIds.size() + n);
            store.nodes.reserve(store.nodes.size() + n);
            for (std::uint64_t e = 0; e < n; ++e) {
                store.ids.push_back(r[e].id + elementOffset);
                store.partIds.push_back(r[e].partId + partOffset);
                std::array<std::int32_t, N> nodes{};
                for (std::size_t k = 0; k < Record::kNodes; ++k)
                    nodes[k] = r[e].nodes[k] + nodeOffset;
                // The shell store has four slots, so a triangle repeats its last node: 11 12 13
                // becomes 11 12 13 13.
                if constexpr (Record::kNodes == 3) nodes[3] = nodes[2];
                if (table != nullptr) nodes = reversed(nodes, *table);
                store.nodes.push_back(nodes);
            }
            // The name is repeated for each element and the line is 0, which keeps both lists as
            // long as ids.
            store.files.resize(store.files.size() + n, path);
            store.lines.resize(store.lines.size() + n, 0);
        });
}

} // namespace

// Every family is registered before the single read(), which then fills the stores. Quads and
// triangles go into the same shell store, in the order their blocks arrive.
ParseResult Element::parseTBM(const std::string& path) {
    TBM::BinaryMeshReader reader;
    if (!reader.open(path)) return {kError, "Could not open file"};
    const IncludeContext& c = includeContext_;
    register_family<TBM::LTet>(reader, ltet, c, path, true);
    register_family<TBM::LHex>(reader, lhex, c, path, true);
    register_family<TBM::QTet>(reader, qtet, c, path, true);
    register_family<TBM::QHex>(reader, qhex, c, path, true);
    register_family<TBM::CTet>(reader, ctet, c, path, true);
    register_family<TBM::CHex>(reader, chex, c, path, true);
    register_family<TBM::LPen>(reader, lpen, c, path, true);
    register_family<TBM::QPen>(reader, qpen, c, path, true);
    register_family<TBM::CPen>(reader, cpen, c, path, true);
    register_family<TBM::Quad>(reader, shell, c, path, false);
    register_family<TBM::Tria>(reader, shell, c, path, false);
    if (!reader.read().first) return {kError, "Could not open file"};
    return parse_ok();
}

// Calls f with the store of a type code, so callers are written once for all node counts. The
// return type is deduced, hence the definition has to stand above its users in this file. A new
// family needs a case here and its code in the list of elementRecords.
template <class F> auto Element::visitStore(std::int32_t type, F&& f) const {
    switch (type) {
    case 1:
        return f(ltet);
    case 2:
        return f(lhex);
    case 3:
        return f(qtet);
    case 4:
        return f(qhex);
    case 5:
        return f(ctet);
    case 6:
        return f(chex);
    case 7:
        return f(lpen);
    case 8:
        return f(qpen);
    case 9:
        return f(cpen);
    case 100:
        return f(shell);
    default:
        unknown_element_type();
    }
}

// The second number is the total of integers, not the size of one row. Three pentahedra give 3 * 8
// = 24, or 3 * 10 = 30 when padded, a padded row being as long as a hexahedron's.
std::pair<std::int32_t, std::int32_t> Element::elementCount(std::int32_t type,
                                                            bool padPentahedra) const {
    return visitStore(type, [&](const auto& store) {
        const auto n = static_cast<std::int32_t>(store.ids.size());
        // Taken from the array type and not from a stored element, so it also works for an empty
        // family.
        const std::size_t nodes =
            std::tuple_size_v<typename std::decay_t<decltype(store.nodes)>::value_type>;
        const auto per = static_cast<std::int32_t>(type == 7 && padPentahedra ? 10 : 2 + nodes);
        return std::pair<std::int32_t, std::int32_t>{n, n * per};
    });
}

// Writes rows of id, part and nodes back to back, with no bounds check. The caller sizes out by
// elementCount, called with the same type and the same padding choice.
void Element::copyElements(std::int32_t type, std::int32_t* out, bool padPentahedra) const {
    visitStore(type, [&](const auto& store) {
        for (std::size_t e = 0; e < store.ids.size(); ++e) {
            *out++ = store.ids[e];
            *out++ = store.partIds[e];
            for (const std::int32_t n : store.nodes[e])
                *out++ = n;
            if (type == 7 && padPentahedra) {
                *out++ = 0;
                *out++ = 0;
            }
        }
        return 0;
    });
}

void Element::copySources(std::int32_t type, std::vector<std::string>& files,
                          std::vector<std::int32_t>& lines) const {
    files.clear();
    lines.clear();
    visitStore(type, [&](const auto& store) {
        files.assign(store.files.begin(), store.files.end());
        lines.assign(store.lines.begin(), store.lines.end());
        return 0;
    });
}

// Elements come out family by family in the order of this list, not in the order of the deck. Each
// record is an independent copy that carries its type code, and pentahedra keep their six nodes
// without padding.
std::vector<ElementRecord> Element::elementRecords() const {
    std::vector<ElementRecord> out;
    for (const std::int32_t type : {1, 2, 7, 3, 4, 8, 5, 6, 9, 100})
        visitStore(type, [&](const auto& store) {
            for (std::size_t e = 0; e < store.ids.size(); ++e)
                out.push_back(
                    {type, store.ids[e], store.partIds[e],
                     std::vector<std::int32_t>(store.nodes[e].begin(), store.nodes[e].end()),
                     store.files[e], store.lines[e]});
            return 0;
        });
    return out;
}

// Text and binary elements are counted together, since both are appended to the same stores.
void Element::print() const {
    const auto line = [](const char* label, std::size_t n) {
        std::cout << label << n << std::endl;
    };
    line("v_ltetIds:  ", ltet.ids.size());
    line("v_qtetIds:  ", qtet.ids.size());
    line("v_ctetIds:  ", ctet.ids.size());
    line("v_lhexIds:  ", lhex.ids.size());
    line("v_qhexIds:  ", qhex.ids.size());
    line("v_chexIds:  ", chex.ids.size());
    line("v_lpenIds:  ", lpen.ids.size());
    line("v_qpenIds:  ", qpen.ids.size());
    line("v_cpenIds:  ", cpen.ids.size());
    line("v_shellIds: ", shell.ids.size());
}

} // namespace tervane::input_parser
