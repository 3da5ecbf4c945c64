/*
 * Writes a title table line by line to the unit of a result file. Only title_table_open opens the
 * unit; if that fails it writes nothing, and the row and closing calls test the unit for
 * themselves.
 */
#include "core/title_tables.hpp"

#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"

#include <string>

namespace tervane {

void title_table_open(OutputFile file, std::int32_t width) {
    const int unit = output_file_unit(file);
    if (!io::unit_open(unit, output_file_path(file), io::OpenMode::Replace)) return;
    write_unit_system_line(unit);
    const std::string rule = "#" + std::string(static_cast<std::size_t>(width), '-') + "|--------|";
    // The 5 is the length of "title": width 20 leaves 15 blanks, 7 before and 8 behind. The width
    // must be at least 5, or the unsigned count wraps.
    const std::string blank = std::string(static_cast<std::size_t>(width - 5) / 2, ' ');
    const std::string heading =
        "#" + blank + "title" +
        std::string(static_cast<std::size_t>(width - 5) - blank.size(), ' ') + "|   id   |";
    io::unit_write(unit, rule);
    io::unit_write(unit, heading);
    io::unit_write(unit, rule);
}

void title_table_row(int unit, std::string_view label, std::int32_t width, std::int32_t id) {
    if (!io::unit_is_open(unit)) return;
    io::unit_write(unit,
                   "#%" + text::field(label, static_cast<std::size_t>(width)) + ffmt::I(id, 10));
}

void title_table_close(int unit) {
    if (io::unit_is_open(unit)) io::unit_write(unit, "#");
}

} // namespace tervane
