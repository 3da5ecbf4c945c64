#pragma once
// The mesh commands of the newer parser: one Node object holds every node of the deck, one
// Element object every solid and shell element, sorted into ten families by shape and order.
// Both only grow over the deck; the solver core copies them out after the parse.

#include "input_parser/command.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tervane::input_parser {

class Node final : public Command {
  public:
    using Command::Command;
    ~Node() override;
    ParseResult parse() override;
    void print() const override;
    // The node blocks of a binary mesh file, with the include's offset and transformation;
    // binary ids are not checked for duplicates.
    ParseResult parseTBM(const std::string& path);

    std::uint64_t nodeCount() const { return nodeIds.size(); }
    // Ids into `ids`; x, y, z, the code as a real and 0 per node into `data` at 5k; from node
    // `first` (from 0) on.
    void copyNodes(std::int32_t* ids, double* data, std::size_t first = 0) const;

    // Where the nodes from `first` on were read: the files as runs (file, end of its run) and
    // each node's line (0 for a binary mesh file).
    void copySources(std::size_t first, std::vector<std::string>& files,
                     std::vector<std::size_t>& ends, std::vector<std::int32_t>& lines) const;

    std::vector<std::int32_t> nodeIds;
    std::vector<std::int32_t> nodeCodes;
    std::vector<Vec3> nodeCoordinates;
    std::unordered_set<std::int32_t> nodeIdSet;
    // Parallel to nodeIds; a block of nodes from one file shares its name once.
    std::vector<std::int32_t> nodeLines;
    std::vector<std::pair<std::size_t, std::string>> nodeFileRuns; // first node, file

  private:
    void startFileRun(const std::string& file);
};

template <std::size_t N> struct ElementData {
    std::unordered_set<std::int32_t> idSet;
    std::vector<std::int32_t> ids;
    std::vector<std::int32_t> partIds;
    std::vector<std::array<std::int32_t, N>> nodes;
    std::vector<std::string> files;
    std::vector<std::int32_t> lines;
};

struct ElementRecord {
    std::int32_t type = 0;
    std::int32_t id = 0;
    std::int32_t partId = 0;
    std::vector<std::int32_t> nodes;
    std::string file;
    std::int32_t line = 0;
};

class Element final : public Command {
  public:
    Element(std::string keywordName, ExpressionEngine* expressionEngine, InputParser* inputParser,
            std::string sourceFile, std::int32_t firstLine, IncludeContext includeContext,
            CommandSchema schema, CommandScope scope);
    ~Element() override;
    ParseResult parse() override;
    void print() const override;
    // The element blocks of a binary mesh file into the family stores, at line 0 of the file.
    ParseResult parseTBM(const std::string& path);

    // Elements of a type code and the integers copyElements writes for them. An unknown code
    // ends the process: it can only come from a caller's fault.
    std::pair<std::int32_t, std::int32_t> elementCount(std::int32_t type, bool padPentahedra) const;
    void copyElements(std::int32_t type, std::int32_t* out, bool padPentahedra) const;
    std::vector<ElementRecord> elementRecords() const;
    // File and line of each element of a family, in the order copyElements writes them.
    void copySources(std::int32_t type, std::vector<std::string>& files,
                     std::vector<std::int32_t>& lines) const;

    std::int32_t linesPerElement = 1;
    ElementData<4> ltet;
    ElementData<8> lhex;
    ElementData<6> lpen;
    ElementData<10> qtet;
    ElementData<27> qhex;
    ElementData<18> qpen;
    ElementData<20> ctet;
    ElementData<64> chex;
    ElementData<40> cpen;
    ElementData<4> shell;

  private:
    // One integer per field of a body line (1-based); an empty field gives -2147483648, a
    // field that does not convert to a 32-bit integer is an error at its line and field.
    ParseResult readIntegerFields(std::int32_t bodyLine, std::vector<std::int32_t>& out);
    ParseResult parseSolidLines();
    ParseResult parseElementLines();
    template <std::size_t N>
    ParseResult addElement(ElementData<N>& store, const std::vector<std::int32_t>& nodeList,
                           std::int32_t id, std::int32_t partId, std::int32_t line,
                           bool reversible);
    template <class F> auto visitStore(std::int32_t type, F&& f) const;

    std::vector<std::string> fields_;
};

} // namespace tervane::input_parser
