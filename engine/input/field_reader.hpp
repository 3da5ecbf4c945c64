#pragma once
// The command field reader: command_read turns the data lines of one command into the
// integer, real and text fields of its instances, appended to the keyword arrays ip_ikey,
// ip_rkey and ip_ckey under the command's KeywordId, one CommandPosition per instance in
// ip_ipos. The keyword reader (input/keyword_reader.hpp) hands it the command's FieldLayout
// and CommandReadSettings from the layout table (input/command_layouts.hpp).
//
// FieldLayout: 330 characters, 11 lines of 30; line k describes data line k of an instance as
// items "<repeat><letter><width>", e.g. "(i10,6e10.3,i10)". Only the letters count: i integer,
// e real, a text (lower case), L integer list (upper case). The digits right before a letter
// are its repeat count, those right after it its width (1 when absent); every other character
// is a separator. Fields are numbered 1, 2, ... across all lines, at most 1000.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

inline constexpr int kLayoutLines = 11;
inline constexpr int kLayoutLineWidth = 30;
inline constexpr int kLayoutWidth = kLayoutLines * kLayoutLineWidth; // 330
inline constexpr int kMaxFields = 1000;
inline constexpr int kCommandLineWidth = 160;

// End markers of the one instance of a list command.
inline constexpr std::int32_t kListEndInt = -14378;
inline constexpr double kListEndReal = -1.0e20;

// OffsetKind: which include id offset a field takes. -1: the kind follows from the entity type
// in the integer field read just before (offset_kind_of_entity).
namespace offset_kind {
inline constexpr std::int8_t none = 0, node = 1, element = 2, part = 3, material = 4, geometry = 5,
                             from_entity = -1;
}

struct FieldSpec {
    char type;          // 'i', 'e', 'a' or 'L'
    std::int32_t width; // columns (fixed format) or characters (text)
    std::int32_t line;  // layout line, from 1
};

// The fields of a layout in order. More than kMaxFields fields are cut there.
std::vector<FieldSpec> field_layout_parse(std::string_view layout);

struct CommandReadSettings {
    std::int32_t list_line = 0;     // 0, or the first layout line of the repeating group
    std::int32_t subtype_field = 0; // field receiving the sub-type value; 0 none
    std::int32_t subtype = 0;
    std::string subtype_text;         // stored instead when the sub-type field is a text field
    std::int32_t transform_field = 0; // field receiving the include record index in force
    std::int32_t concealed_field = 0; // field receiving the concealed flag of the command
    std::int32_t repeat_field = 0;    // first of five fields receiving the repeat cycle counters
    std::int32_t title_mode = 0;      // 0 none, 1 an 80-character title, 2 a 160-character one
    std::int32_t id_line = 0;         // 1: an optional leading line holding the command id
    std::int32_t markers = 0;         // 1: function reference markers to ip_ifcn / ip_rfcn
    std::int32_t table_mode = 0;      // 1: the expression parser reads table cells
    // Entry j for field j (with id_line, entry 1 is the id and entry j + 1 field j).
    std::array<std::int8_t, kMaxFields> offset_kinds{};
    std::int32_t source_units = 0; // UnitSystem of the innermost conversion block; 0 none
};

// Integers, reals and characters one instance occupies in ip_ikey, ip_rkey and ip_ckey (list
// fields and the title not counted; the list end marker counted once).
struct KeywordRecordSize {
    std::int64_t ints = 0;
    std::int64_t reals = 0;
    std::int64_t chars = 0;
};
KeywordRecordSize keyword_record_size(std::string_view layout, const CommandReadSettings& s);

// The record sizes command_read stored, by KeywordId (index k - 1).
extern std::array<KeywordRecordSize, 1000> keyword_record_sizes;

// OffsetKind of an id whose entity type is given: 0 node, 2 material, 4 element, 6 part; the
// set, geometry and expression types (1, 3, 5, 7, 8, 9, 41) and negative types the geometry
// kind; any other type none.
std::int8_t offset_kind_of_entity(std::int32_t entity_type);

// ---- Numbers as the list-directed read takes them -----------------------------------------
// The first blank-separated item of text; blanks around it are ignored. False on anything that
// is no such number (the reader then reports message 49). A blank text reads as 0. Reals take
// an optional exponent letter e, E, d, D or q, Q (a sign right after the mantissa starts an
// exponent too); a repeat prefix "r*" is passed over.
bool list_read_int(std::string_view text, std::int32_t& value);
bool list_read_real(std::string_view text, double& value);

// ---- Reading commands ----------------------------------------------------------------------

struct TransformChain; // input/keyword_reader.hpp

// Reads a *REPEAT_CYCLE line (level in columns 20-29, cycle in columns 30-39) into the cycle
// counters of the ~repeat levels that expressions read as r1, r2, ... (repeat_cycle_counters);
// a level beyond them or columns that hold no integers change nothing.
void repeat_cycle_line(std::string_view line);

// Progress of the reading in percent, as last shown (the keyword reader starts it at 2).
extern std::int32_t reading_progress_shown;

// No record size stored and the reading progress at its start.
void field_reader_reset();

// Reads the instances of one command whose keyword line the caller has just read, from the
// following lines of the main command list up to the next line beginning with "*" or "~",
// which it leaves in line (with its file and line_number). Appends the fields of every
// instance to the keyword arrays of keyword, one CommandPosition per instance, and counts the
// instances in keyword_counts. TRANSFORM (74) reads one instance and then fetches the next
// line. Errors stop the run: 49 " Invalid expression", 119 " Invalid input format",
// 134 " No input has been defined", and 202 " Invalid number" (with the line and a caret at
// the field) for a real field, or an integer field given as an expression, whose value is
// NaN or infinite.
void command_read(const std::string& layout, std::int32_t keyword, std::string& line,
                  const CommandReadSettings& settings, std::int32_t& file,
                  std::int32_t& line_number, TransformChain& chain);

// Data line data_line (from 1) of the command instance whose first line is line list_index of
// the main command list, found at (first_file, first_line): its file index and physical line,
// the lines the reader passes over (comments, *REPEAT_CYCLE) counted. False when the list does
// not hold that instance (any more) or the instance ends before. Installed for the messages
// (core/command_source.hpp).
bool command_data_line_locate(std::int64_t list_index, std::int32_t first_file,
                              std::int32_t first_line, std::int32_t data_line, std::int32_t& file,
                              std::int32_t& line);

// Compiles columns first..last (from 1) of line into function slot 1 with the include record
// transform and evaluates it into real_result; kind 1 also gives the nearest integer in
// int_result. A dependency class of 3 or more stops the run with message 49.
void field_expression_eval(std::string& line, std::int32_t first, std::int32_t last,
                           double& real_result, std::int32_t& int_result, std::int32_t kind,
                           std::int32_t transform);

// The command id of a line that holds nothing but an id ("12", "12,", "[%id+1]", "%id"), else
// 0; a blank line gives 0.
std::int32_t line_leading_id(std::string& line, std::int32_t transform);

} // namespace tervane
