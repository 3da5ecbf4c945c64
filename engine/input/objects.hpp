#pragma once
// OBJECT and MAT_OBJECT: ready-made model pieces and materials of the object library
// (platform/object_library.hpp) turned into command text, which the pre-pass then reads from
// its string queue in place of the command, as if from an included file.
//
//   *OBJECT        an optional title line, the name line (name, two integers), up to three
//                  placement lines (the data of a TRANSFORM: scale factors and id offsets;
//                  origin and translation; two direction vectors), then parameter lines
//                  (name = value[, text]). The generated text lies in a transformation of
//                  its own with the placement as its data.
//   *MAT_OBJECT    an optional title line, the name line (name, material id, two integers),
//                  then parameter lines. The material text comes inside ~CONVERT_FROM_<units>
//                  and ~END_CONVERT; the object is recorded in the object table
//                  (ip_object_idata: kind 1, material id with the include offset, the two
//                  integers, each at least 1;
//                  ip_object_cdata: name and title, 80 characters each).
// Materials of a MAT_OBJECT read inside a ~conceal block are listed in concealed_material_list
// (include material offset applied), so that their data are never echoed.

#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kObjectLinesMax = 200;
inline constexpr std::int32_t kObjectIdBase = 10'000'000;
inline constexpr std::int32_t kObjectIdStep = 2000;

// Material ids whose definitions came from concealed material objects, in the order met.
extern std::vector<std::int32_t> concealed_material_list;

struct ObjectLine {
    std::string text;
    std::int32_t file = 0;
    std::int32_t line = 0;
};

// The data lines of the command up to the next line beginning with '*' or '~' ('#' and '$'
// lines and brace blocks passed over). More than 200 lines stop the run.
std::vector<ObjectLine> object_lines_read();

// The command whose keyword line (at file, line) has just been read: its lines are read,
// expanded and queued. A name missing (or material id 0) stops the run with message 245; a
// library error prints the library's text and ends the run with exit code 1.
void object_command(bool material, std::int32_t file, std::int32_t line);

// The parsed data lines of a command, parameters worked out.
struct ObjectInput {
    std::string title;
    std::string name;
    std::vector<std::int32_t> integers; // the name line's fields 2, 3, ...
    std::vector<std::string> placement; // OBJECT: up to three lines
    std::vector<std::string> parameters;
};
ObjectInput object_lines_parse(const std::vector<ObjectLine>& lines, bool material);

// The object table record of a material object: the two stored integers, name, title and the
// record number (0 when none has this material id).
struct ObjectRecord {
    std::int32_t record = 0;
    std::int32_t i1 = 0, i2 = 0;
    std::string name, title;
};
ObjectRecord object_param_lookup(std::int32_t kind, std::int32_t material_id);

// No object met, the id base at its start, no concealed material (a new run; tests).
void objects_reset();

} // namespace tervane
