#pragma once
// Command-file parameters: named numbers, vectors and matrices of up to 20 values, and texts,
// that expressions reference as %name. Parameter 1 is the built-in "seed" of the random
// generator. The command reader defines the parameters; this module holds the store, looks
// names up from expressions and from the Python layer, writes the parameter echo and seeds the
// random generator.
//
// The store is a set of named pool arrays, parameter p (from 1) at:
//   ip_parm_name     i  40 per p   the name, one character code per word, blank-padded
//   ip_parm_value    r  20 per p   values 1..20, row by row for a matrix
//   ip_parm_size     i   1         number of values (0 or 1: a scalar)
//   ip_parm_nrow     i   1         rows of a matrix (size / nrow values per row)
//   ip_parm_unit     i   2 per p   unit quantity (0: none) and unit system of the values
//   ip_parm_unit_sf  r   1         scale factor applied when a value is read (0: none)
//   ip_parm_type     i   1         2 for a text parameter
//   ip_parm_used     i   1         1 once an expression or a look-up has read it
//   ip_parm_scope    i   2 per p   scope id (0 or less: global) and object instance
//   ip_parm_file     i   1         command file of the definition (0: built in)
//   ip_parm_line     i   1         line of the definition
//   ip_parm_cname    c  80 per p   description (the quoted text of the definition line)
// Element k of parameter p's block of width w is at(array, w * (p - 1) + k).

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

inline constexpr int kParmNameLength = 40;
inline constexpr int kParmValueCount = 20;
inline constexpr int kParmDescriptionLength = 80;
inline constexpr int kParmMax = 100000; // room of the parameter arrays
inline constexpr std::int32_t kParmTypeText = 2;

// Number of parameters; the driver sets it to 0 before the arrays are created.
extern std::int32_t parm_count;

// Creates the parameter arrays with room for capacity parameters (the driver, for a new run:
// kParmMax; a host whose command files cannot hold that many may ask for less, which a later
// parameter beyond it then meets as the limit).
void parm_arrays_create(std::int32_t capacity = kParmMax);

// ---- Scopes -------------------------------------------------------------------------------
// A parameter defined in a scope is visible there and in the scopes nested in it; a global one
// (scope id 0 or less) everywhere. The command reader keeps parm_scope_current at the scope of
// the command being read and registers every scope it opens with its parent; ids above
// kParmMaxScopes have no parent (their chain ends at the global level).
inline constexpr int kParmMaxScopes = 1000;
extern std::int32_t parm_scope_current;
void parm_scope_parent_set(std::int32_t scope, std::int32_t parent);
std::int32_t parm_scope_parent(std::int32_t scope);
void parm_scopes_reset(); // every scope back to no parent; current scope 0
// No parameter, no scope and no concealed flag (the store arrays live in the pools).
void parameters_reset();

// ---- Store --------------------------------------------------------------------------------

// Appends a parameter: the name (cut to 40), scope and object instance; everything else 0.
// Returns its number. More parameters than the arrays hold end the run with a message.
std::int32_t parm_append(std::string_view name, std::int32_t scope, std::int32_t object);

// The name of p without trailing blanks.
std::string parm_name(std::int32_t p);
// True when p's name equals name over all 40 positions (blank-padded; a 0 word reads as blank).
bool parm_name_is(std::int32_t p, std::string_view name);

// Concealed parameters (defined inside ~conceal blocks) are left out of the echo.
void parm_concealed_set(std::int32_t p, std::int32_t concealed);

// Description text (80 characters, blank-padded) of p.
std::string parm_description_get(std::int32_t p);
void parm_description_set(std::int32_t p, std::string_view text);

// Sets value 1 of the first parameter called name (leading blanks and "%" skipped, the name
// ends at the first blank), whatever its scope; appends a parameter holding only the name and
// the value when there is none.
void parm_set(std::string_view name, double value);

// ---- Look-up ------------------------------------------------------------------------------

// Reads the name that starts at text position pos (1-based; the character after "%"): letters,
// digits and "_" up to text_end. Finds it among the parameters visible from parm_scope_current,
// innermost scope first, marks it used, sets value to its first value (unscaled), leaves pos on
// the name's last character and returns the parameter number. expr_start..text_end is the
// expression shown in messages. A name longer than 40 characters ends the run; an unknown name
// ends it in mode 1 ("... in expression") and mode 2, and returns 0 with value 0 otherwise.
std::int32_t parm_lookup(std::string_view text, std::int32_t& pos, std::int32_t expr_start,
                         std::int32_t text_end, double& value, std::int32_t mode);

// For the Python layer: the first parameter called name (any scope). Sets index, size and
// integer_flag (1 when every value, scaled, is integral and below 10000 in magnitude); writes
// nothing when no parameter has that name.
void parm_find(std::string_view name, std::int32_t& index, std::int32_t& size,
               std::int32_t& integer_flag);

// Value k of parameter p, times its scale factor when that is not 0. A text parameter leaves
// value unchanged.
void parm_value(std::int32_t p, std::int32_t k, double& value);

// ---- Echo ---------------------------------------------------------------------------------

// Value column of the echo, 13 characters: a sign position, then the magnitude left-adjusted:
// fixed form without trailing zeros for 1e-5 < |x| < 1e5 or 0, else d.dddE+ee.
std::string parm_value_text(double x);
// Integer column of the echo, 13 characters: "-123" or " 123", left-adjusted.
std::string parm_int_text(std::int32_t n);

// Writes the block "[ COMMAND FILE PARAMETERS ]" (nothing while the echo is off or without
// parameters): per defining file a heading and one line per value, concealed parameters left
// out; adds one suspicious-parameter entry for every parameter nothing referenced.
void parm_echo();

// ---- Random seed --------------------------------------------------------------------------

// Seeds the random generator. A seed of 0 is replaced by minutes * 60 + seconds of the wall
// clock (and written back); the seed is recorded as parameter "seed"; 25 draws are discarded.
void random_seed_set(std::int32_t& seed);

// Model initialisation: a seed of 0 takes the rounded value of parameter "seed"; 1 leaves the
// generator as it is; any other value seeds it without draws and without recording.
void random_seed_from_parm(std::int32_t seed);

} // namespace tervane
