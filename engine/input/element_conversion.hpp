#pragma once
// Conversion of the general solid and thick-shell element commands while the command files are
// walked. *ELEMENT_SOLID takes any solid as eight corner nodes with repeated nodes for the
// degenerate shapes, in fixed (10 fields of 8 columns) or free format, on one or two lines;
// each element becomes a line of *ELEMENT_LTET, *ELEMENT_LPRISM or *ELEMENT_LHEX, the commands
// the keyword reader reads, with a new command line whenever the shape changes, so that a mix
// keeps its order:
//
//   *ELEMENT_SOLID                 *ELEMENT_LTET
//   1, 10, 1, 2, 3, 4        ->          1,      10,       1,       2,       3,        4
//   2, 10, 1,2,3,4,5,6,7,8         *ELEMENT_LHEX
//                                          2,       10,        1, ...
//
// *ELEMENT_SHELL_THICKNESS keeps the first line of every element under *ELEMENT_SHELL and drops
// the thickness line after it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tervane {

enum class SolidShape : std::int32_t { none = 0, tetrahedron = 1, prism = 2, hexahedron = 3 };

// Appends a line to the command list: its text and width flag (0: 80 characters, 1: 160).
using ConvertedLineAppend = std::function<void(std::string_view text, std::int32_t wide)>;
// Reads the next raw line of the current file into line; false at the end of the file.
using RawLineFetch = std::function<bool(std::string& line)>;

// The command lines of the three shapes.
std::string_view solid_shape_keyword(SolidShape shape);

// The element of one data line: its shape from the nodes and the converted element line.
struct SolidElement {
    std::int32_t id = 0, part = 0;
    std::int32_t nodes[8] = {};
    SolidShape shape = SolidShape::none;
};

// Sorts eight corner nodes into a shape and rearranges them: four nodes (N5 = 0) repeat N4;
// six nodes (N7 = 0) become N2 N1 N4 N5 N3 N3 N6 N6; then N4 = N8 is a tetrahedron, N5 = N6
// and N7 = N8 a prism, anything else a hexahedron.
SolidShape solid_shape_sort(std::int32_t* nodes);

// The converted element line of e (its shape set), blank-padded to 80 or 160 characters; a
// value longer than its field widens that field. False for an element without a shape.
bool solid_element_line(const SolidElement& e, std::string& line, std::int32_t& wide);

// One *ELEMENT_SOLID data line (wide: its width flag). shape carries the shape of the last
// converted line between calls (none at the keyword). next reads the second line of a
// two-line element; file and line_number name the line read last in message 212, which stops
// the run for a line that cannot be read (for an id beyond the 4-byte range, with the line, a
// caret under the value and a line naming the field and the largest id accepted). Returns false when the file ended in the middle of a
// two-line element (the element is dropped).
bool element_solid_line(std::string_view line, std::int32_t wide, SolidShape& shape,
                        const RawLineFetch& next, const ConvertedLineAppend& append,
                        std::int32_t file, const std::int32_t& line_number);

// One *ELEMENT_SHELL_THICKNESS data line: appended 80 characters wide, the line after it read
// and dropped. Returns false when that read met the end of the file.
bool element_shell_thickness_line(std::string_view line, const RawLineFetch& next,
                                  const ConvertedLineAppend& append);

} // namespace tervane
