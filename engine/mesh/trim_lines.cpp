#include "mesh/trim_lines.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "input/field_reader.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/solid_families.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

std::int32_t trim_line_count = 0;

namespace {

constexpr std::int32_t kTypePart = 6;
constexpr std::int32_t kTypePartSet = 7;
constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidNode = 16;
constexpr std::int32_t kMsgInvalidElementType = 339;

// One command as stored: its words and where its points begin among the reals.
struct Command {
    std::int32_t type = 0, entity = 0, seed_id = 0, include = 0;
    double time = 0.0, n[3] = {0, 0, 0}, limit = 0.0;
    std::int64_t first_point = 0; // real word of the first point's x
    std::int32_t points = 0;
};

// The commands in order, walking both record arrays past each command's end marks.
std::vector<Command> commands_read() {
    std::vector<Command> list;
    const std::int32_t count = cmd::count(kTrimKeyword);
    std::int64_t iw = 1, rw = 1;
    const std::int64_t ints = cmd::int_length(kTrimKeyword);
    const std::int64_t reals = cmd::real_length(kTrimKeyword);
    for (std::int32_t c = 1; c <= count; ++c) {
        Command k;
        const auto int_at = [&](std::int64_t j) {
            return j <= ints ? cmd::int_word(kTrimKeyword, j) : kListEndInt;
        };
        const auto real_at = [&](std::int64_t j) {
            return j <= reals ? cmd::real_word(kTrimKeyword, j) : kListEndReal;
        };
        k.type = int_at(iw);
        k.entity = int_at(iw + 1);
        k.seed_id = int_at(iw + 2);
        k.include = int_at(iw + 3);
        while (iw <= ints && int_at(iw) != kListEndInt)
            ++iw;
        ++iw;
        k.time = real_at(rw);
        for (int j = 0; j < 3; ++j)
            k.n[j] = real_at(rw + 1 + j);
        k.limit = real_at(rw + 4);
        rw += 5;
        k.first_point = rw;
        while (rw <= reals && real_at(rw) != kListEndReal) {
            ++k.points;
            rw += 3;
        }
        ++rw;
        list.push_back(k);
    }
    return list;
}

// A seed on a higher-order node moves to the first corner of the element holding it; it must
// lie in a quadratic or cubic hexahedron.
std::int32_t seed_settle(std::int32_t seed, std::int32_t c) {
    bool found = false;
    for (const std::int32_t t : {kHexQuadratic, kHexCubic}) {
        const std::int32_t nodes = kSolidFamilies[t - 1].nodes;
        const NamedArray<Pool::i> node = solid_family(t).node;
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            const std::int64_t base = std::int64_t{nodes} * (e - 1);
            for (std::int32_t k = 1; k <= nodes; ++k) {
                if (at(node, base + k) != seed) continue;
                found = true;
                if (k > 8) seed = at(node, base + 1);
                break;
            }
        }
    }
    if (!found) msg_error(kTrimKeyword, c, 1, 3, kMsgInvalidElementType, 1);
    return seed;
}

// Parts of the command (user ids for a set); stops on an unknown set or entity type.
std::vector<std::int32_t> command_parts(const Command& k, std::int32_t c) {
    std::vector<std::int32_t> parts;
    if (k.type == kTypePart) {
        parts.push_back(k.entity);
    } else if (k.type == kTypePartSet) {
        std::int32_t set = k.entity;
        part_set_parts(parts, set, 0);
        if (set == -1)
            msg_error_entity(kTrimKeyword, c, 1, 2, kMsgInvalidPartSet, 1, k.entity, k.include, 0);
    } else {
        msg_error_entity(kTrimKeyword, c, 1, 1, kMsgInvalidEntityType, 1, k.type, 0, 0);
    }
    return parts;
}

void echo_command(const Command& k, std::int32_t c) {
    echo_title(echo_label("  COMMAND ID"), c, 30, 1);
    echo_string(echo_label("  Entity type"), entity_type_name(k.type), 30, 20);
    echo_title(echo_label("  Entity ID"), k.entity, 30, 1);
    echo_title(echo_label("  Seed node ID"), k.seed_id, 30, 1);
    echo_real(echo_label("  Trim time"), k.time, 30);
    echo_real(echo_label("  xn"), k.n[0], 30);
    echo_real(echo_label("  yn"), k.n[1], 30);
    echo_real(echo_label("  zn"), k.n[2], 30);
    echo_blank();
    echo_title(echo_label("  Trim line points:"), 0, 30, 0);
    if (echo_enabled == 1 && echo_muted == 0)
        for (std::int32_t p = 0; p < k.points; ++p) {
            std::string line;
            for (int j = 0; j < 3; ++j)
                line += ffmt::F(cmd::real_word(kTrimKeyword, k.first_point + 3 * p + j), 12, 4);
            echo_write_line(line);
        }
    echo_blank();
}

} // namespace

void trim_lines_reset() {
    trim_line_count = 0;
}

void trim_line_input(std::int32_t pass) {
    const std::vector<Command> list = commands_read();
    const auto count = static_cast<std::int32_t>(list.size());
    trim_line_count = count;
    if (pass == 1) {
        std::fill_n(ptr(ip_trim_ptr_plist), count + 1, 0);
        std::fill_n(ptr(ip_trim_ptr_line), count + 1, 0);
        constexpr std::string_view kTitle = "[ TRIM LINES ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    for (std::int32_t c = 1; c <= count; ++c) {
        const Command& k = list[static_cast<std::size_t>(c - 1)];
        std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;
        include_id_offsets(node_offset, element_offset, part_offset, k.include);
        const std::int64_t r = std::int64_t{kTrimLineWords} * (c - 1);
        at(ip_trim_rdata, r + 1) = k.time;
        for (int j = 0; j < 3; ++j)
            at(ip_trim_rdata, r + 2 + j) = k.n[j];
        std::int32_t seed = 0;
        if (k.seed_id != 0) {
            // Offset like the part id beside it, so that an included model keeps its own seed.
            seed = node_u2i(k.seed_id + node_offset, 0);
            if (seed == 0)
                msg_error_entity(kTrimKeyword, c, 1, 3, kMsgInvalidNode, 1, k.seed_id, k.include,
                                 1);
        }
        // Rounded half away from zero; 0 stands for 4.
        const auto limit = static_cast<std::int32_t>(std::round(k.limit));
        at(ip_trim_idata, r + 2) = limit == 0 ? 4 : limit;
        if (seed != 0) seed = seed_settle(seed, c);
        at(ip_trim_idata, r + 1) = seed;
        const std::vector<std::int32_t> parts = command_parts(k, c);
        if (pass == 1) {
            at(ip_trim_ptr_plist, c) = static_cast<std::int32_t>(parts.size());
            at(ip_trim_ptr_line, c) = k.points;
            echo_command(k, c);
            continue;
        }
        if (k.type == kTypePart) {
            const std::int32_t part = part_u2i(k.entity + part_offset, 0);
            if (part == 0)
                msg_error_entity(kTrimKeyword, c, 1, 2, kMsgInvalidPart, 1, k.entity, k.include, 3);
            at(ip_trim_plist, at(ip_trim_ptr_plist, c)--) = part;
        } else {
            for (const std::int32_t id : parts)
                at(ip_trim_plist, at(ip_trim_ptr_plist, c)--) = part_u2i(id, kTrimKeyword);
        }
        for (std::int32_t p = 0; p < k.points; ++p) {
            const std::int64_t to = 3 * std::int64_t{at(ip_trim_ptr_line, c)--};
            for (int j = 0; j < 3; ++j)
                at(ip_trim_line, to - 2 + j) =
                    cmd::real_word(kTrimKeyword, k.first_point + 3 * p + j);
        }
    }
    if (pass == 1) {
        for (std::int32_t c = 2; c <= count + 1; ++c) {
            at(ip_trim_ptr_plist, c) += at(ip_trim_ptr_plist, c - 1);
            at(ip_trim_ptr_line, c) += at(ip_trim_ptr_line, c - 1);
        }
        return;
    }
    for (std::int32_t c = 1; c <= count + 1; ++c) {
        ++at(ip_trim_ptr_plist, c);
        ++at(ip_trim_ptr_line, c);
    }
}

void trim_lines_setup() {
    const std::int32_t count = cmd::count(kTrimKeyword);
    if (count == 0) return;
    const auto ensure = [](auto array, std::int64_t words) {
        if (room(array) < words) db_resize(array, 0, words - room(array));
    };
    ensure(ip_trim_rdata, std::int64_t{kTrimLineWords} * count);
    ensure(ip_trim_idata, std::int64_t{kTrimLineWords} * count);
    ensure(ip_trim_ptr_plist, std::int64_t{count} + 1);
    ensure(ip_trim_ptr_line, std::int64_t{count} + 1);
    ensure(ip_trim_xproj, 3 * std::int64_t{node_total});
    ensure(ip_trim_iproj, node_total);
    ensure(ip_trim_keep, node_total);
    ensure(ip_trim_tmp, node_total);
    trim_line_input(1);
    ensure(ip_trim_plist, at(ip_trim_ptr_plist, count + 1));
    ensure(ip_trim_line, 3 * std::int64_t{at(ip_trim_ptr_line, count + 1)});
    trim_line_input(2);
}

} // namespace tervane
