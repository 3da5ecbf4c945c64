// The commands that complete the contact input: accuracy of an entity's faces, contact-force
// output sets and the particle contact region.
#include "contact/contact.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "input/field_reader.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kLabelWidth = 30;

namespace msg {
constexpr std::int32_t invalid_part = 1, invalid_geometry = 5, invalid_geometry_type = 34,
                       invalid_geometry_set = 89, invalid_entity_type = 123, invalid_entity = 141,
                       missing_set = 277;
} // namespace msg

// One command of integers (ID, entity type, entity ID, ...) and a 160-character title.
struct Command {
    std::int32_t keyword, n;
    // The integer fields of a keyword's commands lie end to end, w words per command, so field j
    // of command n is word w * (n - 1) + j: with w = 5, field 3 of command 2 is word 8. A field
    // past the record width or past the stored words reads as 0; without the width test, field 6
    // of command 2 would pick up the first field of command 3.
    std::int32_t integer(std::int64_t j) const {
        const std::int64_t w = keyword_record_sizes[static_cast<std::size_t>(keyword - 1)].ints;
        const std::int64_t p = w * (n - 1) + j;
        return j <= w && p <= cmd::int_length(keyword) ? cmd::int_word(keyword, p) : 0;
    }
    // Titles are stored end to end like the integers, so the title of command 2 starts at
    // character 161.
    std::string raw_title() const {
        return cmd::text(keyword, std::int64_t{kTitleLength} * (n - 1) + 1, kTitleLength);
    }
    // Line number for messages about the integer fields: 1 when the title is blank, 2 when a title
    // line stands above them.
    std::int32_t line() const { return text::trim(raw_title()).empty() ? 1 : 2; }
};

std::string label(std::string_view name) {
    return text::field(std::string("  ") + std::string(name), kLabelWidth);
}

// Marks the external faces of the command's entity (fields 2 and 3). An entity that names
// nothing, or a type that selects no faces, stops the run: an output or accuracy request that
// quietly covers nothing would go unnoticed.
void entity_faces(const Command& c, std::vector<std::int32_t>& marks) {
    // Callers reuse one vector for all their commands, so the marks of the previous command have
    // to go first.
    std::fill(marks.begin(), marks.end(), 0);
    const std::int32_t type = c.integer(2);
    std::int32_t id = c.integer(3);
    const std::int32_t line = c.line();
    // The ID is read again from the command because id may already have been overwritten with -1
    // when an error is reported.
    const auto fail = [&](std::int32_t number) {
        msg_error_entity(c.keyword, c.n, line, 3, number, 1, c.integer(3), 0, 0);
    };
    // Parts and part sets are looked up here by their own queries; the other accepted types rely
    // on the id == -1 test after the face lookup.
    switch (type) {
    case entity_part:
        if (part_u2i(id, 0) == 0) fail(msg::invalid_part);
        break;
    case entity_part_set: {
        std::vector<std::int32_t> parts;
        // A failed set lookup shows as -1 in its ID argument. Working on a copy keeps id as typed
        // for entity_face_flags below.
        std::int32_t probe = id;
        part_set_parts(parts, probe, 0);
        if (probe == -1) fail(msg::missing_set);
        break;
    }
    case entity_node_set:
    case entity_face_set:
    case entity_geometry_set:
    case entity_geometry:
        break;
    default:
        msg_error(c.keyword, c.n, line, 2, msg::invalid_entity_type, 1);
        return;
    }
    entity_face_flags(marks, type, id, 0);
    if (id == -1)
        fail(type == entity_geometry       ? msg::invalid_geometry
             : type == entity_geometry_set ? msg::invalid_geometry_set
                                           : msg::invalid_entity);
    // Faces with a zero entry in ip_face_ext lose their mark. Face f sits at marks[f - 1], so
    // marks must hold at least face_total entries.
    for (std::int32_t f = 1; f <= face_total; ++f)
        if (at(ip_face_ext, f) == 0) marks[static_cast<std::size_t>(f - 1)] = 0;
}

std::int32_t marked_count(const std::vector<std::int32_t>& marks) {
    return static_cast<std::int32_t>(
        std::count_if(marks.begin(), marks.end(), [](std::int32_t m) { return m != 0; }));
}

void table_header(int unit) {
    const std::string rule = "#" + std::string(62, '-') + "|--------|";
    io::unit_write(unit, rule);
    io::unit_write(unit,
                   "#" + std::string(28, ' ') + "title" + std::string(29, ' ') + "|   id   |");
    io::unit_write(unit, rule);
}

} // namespace

// Pass 1 merges the commands into accuracy, which holds two words per face: the level at 2 * f and
// the sharp edge value at 2 * f + 1, with f counted from 0. In another pass accuracy stays
// untouched and the commands are echoed. The entity is resolved in either case because the echo
// prints the face count.
void contact_accuracy_input(std::int32_t pass, std::span<std::int32_t> accuracy) {
    const std::int32_t n = cmd::count(kContactAccuracyKeyword);
    std::vector<std::int32_t> marks(static_cast<std::size_t>(face_total), 0);
    for (std::int32_t k = 1; k <= n; ++k) {
        const Command c{kContactAccuracyKeyword, k};
        // A level left at 0 counts as 2, the level at which quad_points keeps its point counts
        // unchanged.
        const std::int32_t level = c.integer(4) == 0 ? 2 : c.integer(4);
        const std::int32_t sharp = c.integer(5);
        std::int32_t flag = 0;
        const std::string title = title_normalize(c.raw_title(), kTitleLength, flag);
        entity_faces(c, marks);
        if (pass == 1) {
            // Where several commands cover a face, the larger value of each word wins whatever the
            // command order: levels 3 and 2 give 3. The size test skips faces that lie past the
            // end of a shorter accuracy array.
            for (std::size_t f = 0; f < marks.size() && 2 * f + 1 < accuracy.size(); ++f) {
                if (marks[f] == 0) continue;
                accuracy[2 * f] = std::max(accuracy[2 * f], level);
                accuracy[2 * f + 1] = std::max(accuracy[2 * f + 1], sharp);
            }
            continue;
        }
        if (k == 1) {
            echo_title("[ CONTACT ACCURACY ]", 0, 20, 0);
            echo_blank();
        }
        echo_title(label("COMMAND ID"), c.integer(1), kLabelWidth, 1);
        echo_string(label("TITLE"), title, kLabelWidth, kTitleLength);
        echo_title(label("Accuracy level"), level, kLabelWidth, 1);
        echo_title(label("Sharp edge accuracy"), sharp, kLabelWidth, 1);
        echo_title(label("Number of faces"), marked_count(marks), kLabelWidth, 1);
        echo_blank();
    }
}

// Pass 1 counts the faces, so that list_length is known before the list is filled, and writes the
// table of set IDs. Pass 2 fills ip_cforce_list and ip_cforce_ptr. Both passes must resolve the
// same faces, or the list no longer matches the counted length. A face named by two commands is
// listed under both.
void contact_force_output_input(std::int32_t pass, std::int32_t& list_length) {
    const std::int32_t n = cmd::count(kContactForceOutputKeyword);
    contact_force_set_count = n;
    const int unit = output_file_unit(OutputFile::ContactForceOut);
    // The open comes last in the chain, so a file that already exists is replaced only in pass 1,
    // with echo on and at least one command present.
    const bool table =
        pass == 1 && echo_enabled != 0 && n > 0 &&
        io::unit_open(unit, output_file_path(OutputFile::ContactForceOut), io::OpenMode::Replace);
    if (table) write_unit_system_line(unit);
    if (pass == 1) {
        echo_title("[ CONTACT FORCE OUTPUT ]", 0, 24, 0);
        echo_blank();
    } else if (n > 0) {
        at(ip_cforce_ptr, 1) = 1;
    }
    std::int32_t total = 0;
    std::vector<std::int32_t> marks(static_cast<std::size_t>(face_total), 0);
    for (std::int32_t k = 1; k <= n; ++k) {
        const Command c{kContactForceOutputKeyword, k};
        const std::int32_t id = c.integer(1);
        // Each set has a record of ten words with its ID in the first: set 2 writes word 11 and
        // needs room for 20.
        if (room(ip_cforce_idata) >= 10 * std::int64_t{k})
            at(ip_cforce_idata, 10 * (k - 1) + 1) = id;
        std::int32_t flag = 0;
        const std::string title = title_normalize(c.raw_title(), kTitleLength, flag);
        if (table) {
            if (k == 1) table_header(unit);
            io::unit_write(unit, "#%" + text::field(title_label(title, id, kTitleLength), 60) +
                                     ffmt::I(id, 10));
            if (k == n) io::unit_write(unit, "#");
        }
        entity_faces(c, marks);
        const std::int32_t faces = marked_count(marks);
        if (pass == 2) {
            // total still counts only the sets before this one, so the new faces go directly
            // behind them, in ascending order. It must not be raised before this loop.
            std::int32_t e = total;
            for (std::int32_t f = 1; f <= face_total; ++f)
                if (marks[static_cast<std::size_t>(f - 1)] != 0) at(ip_cforce_list, ++e) = f;
        }
        total += faces;
        if (pass != 2) continue;
        // Set k occupies list entries ptr(k) to ptr(k + 1) - 1. Sets of 3 and 2 faces give the
        // pointers 1, 4, 6, and an empty set repeats the pointer before it.
        at(ip_cforce_ptr, k + 1) = total + 1;
        echo_title(label("COMMAND ID"), id, kLabelWidth, 1);
        echo_string(label("TITLE"), title, kLabelWidth, kTitleLength);
        echo_title(label("Number of faces"), faces, kLabelWidth, 1);
        echo_blank();
    }
    list_length = total;
    contact_output_face_count = total;
}

// Fills ten words of ip_cont_rfree: 1 and 2 from real fields 3 and 4, 3 to 5 the lower box corner,
// 6 to 8 the upper one, 9 and 10 from real fields 1 and 2. A missing field reads as 0, and a 0 in
// field 4 is replaced by 1.0e20.
void contact_region_box() {
    constexpr std::int32_t kKeyword = kContactParticleKeyword;
    const auto real = [](std::int64_t j) {
        return j <= cmd::real_length(kKeyword) ? cmd::real_word(kKeyword, j) : 0.0;
    };
    const std::int32_t geometry = cmd::int_length(kKeyword) >= 1 ? cmd::int_word(kKeyword, 1) : 0;
    at(ip_cont_rfree, 1) = real(3);
    at(ip_cont_rfree, 2) = real(4) == 0.0 ? 1.0e20 : real(4);
    at(ip_cont_rfree, 9) = real(1);
    at(ip_cont_rfree, 10) = real(2);
    // Without a geometry these limits stay, which makes the region practically unbounded.
    double box[6] = {-1.0e20, -1.0e20, -1.0e20, 1.0e20, 1.0e20, 1.0e20};
    if (geometry != 0) {
        std::int32_t id = geometry, kind = 0;
        GeometryShape shape{};
        geometry_fetch(id, kind, shape, 0);
        if (id == -1) msg_error_entity(kKeyword, 1, 1, 1, msg::invalid_geometry, 1, geometry, 0, 0);
        if (kind != geo_kind::box) msg_error(kKeyword, 1, 1, 1, msg::invalid_geometry_type, 1);
        // With shape[15] at 0 the first six values are taken as the lower and upper corners
        // directly.
        if (shape[15] == 0.0) {
            std::copy_n(shape.begin(), 6, box);
        } else {
            // A box in its own or a local frame: its extent in global axes.
            float lower[3], upper[3];
            geometry_bounding_box(shape, kind, lower, upper, 0);
            for (int d = 0; d < 3; ++d) {
                box[d] = lower[d];
                box[3 + d] = upper[d];
            }
        }
    }
    for (int w = 0; w < 6; ++w)
        at(ip_cont_rfree, 3 + w) = box[w];
    // Set whether or not the command names a geometry.
    contact_region_switch = 1;
}

} // namespace tervane
