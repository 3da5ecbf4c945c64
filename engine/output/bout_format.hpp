#pragma once
// Curve files (.bout): a header, then time blocks up to the end of the file. Little-endian,
// unpadded; a text is a u32 byte count and the bytes.
//
//   header:  "BOUT", u32 version 2, unit system, u32 attribute count, id name, u32 id count,
//            per attribute u32 type + name + quantity + unit, per id i32 id + title
//   block:   "TIME", f64 time, per slot (max(id count, 1) slots) u32 row count and the rows,
//            each row one f64 per attribute

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trv_output {

inline constexpr std::uint32_t kBoutVersion = 2;

enum class BoutAttributeType : std::int32_t {
    Independent = 0, // the first column: position along a path, axial position
    Reserved = 1,    // valid, stored and compared, used by no producer
    Dependent = 2,   // value columns
};

struct BoutAttribute {
    std::int32_t type = 0;
    std::string name;
    std::string quantity;
    std::string unit;
};

struct BoutHeader {
    std::string fileName; // registry key, as the producer passed it
    std::string unitSystem;
    std::string idName;
    std::vector<BoutAttribute> attributes;
    std::vector<std::int32_t> ids;
    std::vector<std::string> titles; // parallel to ids
    // Slot of an id: its position when first added; an id added again keeps its first slot.
    std::unordered_map<std::int32_t, std::size_t> idIndex;
};

// Appends an id; an empty title becomes the id's digits read as an unsigned number.
void boutAddId(BoutHeader& header, std::int32_t id, std::string_view title);

// Header fields in file order; false when the stream failed.
bool bout_write_header(std::ostream& os, const BoutHeader& header);

// Reads a header into a fresh header (file name kept); versions 0 to 2 are read, version 0
// and 1 headers have no id name and no ids. Each failure writes its one-line message to
// standard error and returns false. A count larger than what the stream still holds fails
// the read of that item without allocating for it.
bool bout_read_header(std::istream& is, BoutHeader& header, std::uint32_t* version = nullptr);

// Field-for-field comparison; message (when given) names the first difference.
bool bout_check_header(const BoutHeader& mine, const BoutHeader& read,
                       std::string* message = nullptr);

} // namespace trv_output
