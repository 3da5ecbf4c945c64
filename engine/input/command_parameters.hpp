#pragma once
// Definition side of the command-file parameters: the lines of *PARAMETER, *PARAMETER_GLOBAL
// and *PARAMETER_DEFAULT ("name = expression "description", QUANTITY"), the design variables of
// *OPTIMIZATION_GA and the description texts. The store itself (functions/parameters.hpp) holds
// the values, looks names up and writes the echo.
//
// A definition line:   thick(2) = [%t0*2] "plate thickness", LENGTH
//   name      up to the first blank, "=" or tab; a trailing "(k)" sets element k (1..20) only
//   value     the expression between "=" and the first double quote or "#"; without an
//             expression the quoted text is the value (a text parameter, one code per value)
//   quantity  a last comma-separated item outside quotes that is a quantity keyword: the values
//             are written in the source unit system and scaled into the model's when read

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// Definition kinds: *PARAMETER, *PARAMETER_GLOBAL, *PARAMETER_DEFAULT.
inline constexpr std::int32_t kParmKindScoped = 0;
inline constexpr std::int32_t kParmKindGlobal = 1;
inline constexpr std::int32_t kParmKindDefault = 2;

// Where a definition stands: the scope and object instance it is made in and the concealed
// flag of its command (the current command context of the reader).
struct ParmPlace {
    std::int32_t scope = 0;
    std::int32_t object = 0;
    std::int32_t concealed = 0;
};

// Outcome of one definition line.
enum class ParmLine {
    defined,     // a value was stored (or a default was kept)
    skipped,     // comment or stand-alone description: nothing to do, the command goes on
    ends_command // blank, keyword or directive line: the line is no definition
};

// Defines the parameter of one line (mode 0 of parm_define). file and line are stored with
// the parameter (-1 and 0 while the pre-pass defines); quantity is the trailing quantity code
// the caller found (0 none), stored as the parameter's unit with source_unit. The expression
// takes the id offsets of include `transform`.
// Errors: a line without a name ends the run ("Error in command *PARAMETER" and the line);
// a reference to a curve or function (186), an expression without value (49), more than 20
// values, an element outside 1..20 or a text longer than 20 characters stop the run.
ParmLine parm_define_line(std::string_view line, std::int32_t transform, std::int32_t source_unit,
                          std::int32_t kind, std::int32_t file, std::int32_t line_number,
                          std::int32_t quantity, const ParmPlace& place);

// The quantity code of the last comma-separated item of the line outside double quotes when
// that item is a quantity keyword, else 0; column (from 1) gets the position of that comma
// (0 when there is none).
std::int32_t parm_trailing_quantity(std::string_view line, std::int32_t* column = nullptr);

// Appends a global design variable named by the first word of the left-adjusted text (up to
// the first comma or blank): used 0, size 1, rows 1, value 0, with file, line and concealed.
// Returns its number.
std::int32_t parm_declare(std::string_view text, std::int32_t file, std::int32_t line,
                          std::int32_t concealed);

// The design variables declared so far are kept, so that a reader that starts the parameter
// table anew can declare them again (in declaration order, each once): the table reset of the
// keyword reader would otherwise lose them. parm_declarations_clear forgets them (start of the
// pre-pass).
void parm_declarations_replay();
void parm_declarations_clear();

// Copies the characters strictly between columns first_quote and last_quote (from 1) of line
// into the description of p (80 characters at most).
void parm_description_store(std::int32_t p, std::string_view line, std::int32_t first_quote,
                            std::int32_t last_quote);

} // namespace tervane
