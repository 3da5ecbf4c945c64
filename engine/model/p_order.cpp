/*
 * Gives selected solid elements the type code of another polynomial order by rewriting word 3 of
 * their element_u2i_map entry; the element records themselves stay unchanged. Commands run in
 * input order, and each is checked, applied and echoed before the next, so a later command
 * overrides an earlier one on the same element. An element set is followed member by member
 * through the map, while part selections search the element records. The element map must be
 * filled beforehand, and the node tables too when a geometry limits the selection.
 */
#include "model/p_order.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "model/command_words.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/parts.hpp"

#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kChangeOrder = 8;
constexpr std::int32_t kFields = 4;
constexpr std::int32_t kTitleLength = 80;

constexpr std::int32_t kMsgInvalidPart = 1;
constexpr std::int32_t kMsgInvalidPartSet = 2;
constexpr std::int32_t kMsgInvalidGeometry = 5;
constexpr std::int32_t kMsgInvalidGeometryType = 34;
constexpr std::int32_t kMsgInvalidElement = 9;
constexpr std::int32_t kMsgInvalidEntityType = 11;
constexpr std::int32_t kMsgInvalidOrder = 28;
constexpr std::int32_t kMsgEmptySet = 32;
constexpr std::int32_t kMsgInvalidElementSet = 144;

// Source element commands searched for part selections: (type code, keyword), in the order the
// selection visits them.
constexpr std::int32_t kSources[6][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 5}, {7, 34}, {8, 53}};

// Word w of the map entry of an element id; nullptr when no element has the id.
std::int32_t* u2i_word(std::int32_t id, std::int32_t w) {
    const std::int64_t s = element_u2i_map.slot(id);
    return s == 0 ? nullptr : &element_u2i_map.word(s, w);
}

// Integer fields per record of an element command (the reader's record width).
std::int64_t record_width(std::int32_t keyword, std::int32_t records) {
    // The width is derived from the stored length, so 30 words in 5 records give 6. Without
    // records the result is 0, which avoids a division by zero.
    return records > 0 ? cmd::int_length(keyword) / records : 0;
}

// The corner centroid of element record at0 (type t) lies in the geometry; a corner that
// names no node adds nothing.
bool centroid_inside(std::int32_t keyword, std::int64_t at0, std::int32_t t,
                     const GeometryShape& shape, std::int32_t kind) {
    // Six corners for types 7 and 8, eight for 2 and 4, four for 1 and 3. The first two words of a
    // record are the element id and part id, so corner k is word at0 + 2 + k.
    const std::int32_t corners = t == 7 || t == 8 ? 6 : t == 2 || t == 4 ? 8 : 4;
    double centre[3] = {0.0, 0.0, 0.0};
    for (std::int32_t k = 1; k <= corners; ++k) {
        const std::int32_t node = node_u2i(cmd::int_word(keyword, at0 + 2 + k), 0);
        if (node == 0) continue;
        for (int d = 0; d < 3; ++d)
            centre[d] += at(ip_node_coord, 3 * std::int64_t{node - 1} + d + 1) / corners;
    }
    std::int32_t inside = 0;
    geometry_contains(centre, shape, kind, inside, 0.0);
    return inside == 1;
}

void echo_line(std::string_view text, std::int32_t value) {
    echo_title(text::field(text, 30), value, 30, 1);
}

} // namespace

// Codes 1 to 6 alternate between two families, odd and even, with the order rising in steps of
// two; the third family is 7 to 9. Type 3 at order 3 becomes 5, type 4 at order 1 becomes 2, and
// type 8 at order 3 becomes 9. Other codes, 5, 6 and 9 among them, come back unchanged.
std::int32_t p_order_target(std::int32_t type, std::int32_t k) {
    switch (type) {
    case 1:
    case 3:
        return 2 * k - 1;
    case 2:
    case 4:
        return 2 * k;
    case 7:
    case 8:
        return k + 6;
    default:
        return type;
    }
}

void polynomial_order_change() {
    const std::int32_t n = cmd::count(kChangeOrder);
    for (std::int32_t c = 1; c <= n; ++c) {
        const std::int64_t base = static_cast<std::int64_t>(c - 1) * kFields;
        std::int32_t type = cmd::int_word(kChangeOrder, base + 1);
        std::int32_t id = cmd::int_word(kChangeOrder, base + 2);
        const std::int32_t order = cmd::int_word(kChangeOrder, base + 3);
        const std::int32_t geometry = cmd::int_word(kChangeOrder, base + 4);
        std::int32_t titled = 0;
        const std::string title = title_normalize(
            cmd::text(kChangeOrder, (c - 1) * std::int64_t{kTitleLength} + 1, kTitleLength),
            kTitleLength, titled);
        const std::int32_t line = titled == 1 ? 2 : 1;
        // The name and shown id are taken before the selection of all parts is rewritten as a part
        // set, so the echo shows what the input asked for.
        const std::string type_name = entity_type_name(type);
        const std::int32_t shown_id = type == entity_all ? 0 : id;
        const auto stop = [&](std::int32_t field, std::int32_t number) {
            msg_error(kChangeOrder, c, line, field, number, 1);
        };

        // Turning "all" into a part set with a special id lets it share the part set branch and
        // the record search below.
        if (type == entity_all) {
            type = entity_part_set;
            id = kAllPartsWithMaterial;
        }
        std::int32_t kind = 0;
        GeometryShape shape{};
        if (geometry != 0) {
            // geometry_fetch signals an unknown id by writing -1 into its argument; the copy keeps
            // the real id for the message and the echo.
            std::int32_t probe = geometry;
            geometry_fetch(probe, kind, shape, 0);
            if (probe == -1)
                msg_error_entity(kChangeOrder, c, line, 4, kMsgInvalidGeometry, 1, geometry, 0, 5);
            if (kind == geo_kind::seed_node || kind == geo_kind::part ||
                kind == geo_kind::seed_coordinate)
                stop(4, kMsgInvalidGeometryType);
            // A composite may still hold a part geometry, whose surface does not exist yet.
            if (geometry_uses_part_grid(geometry))
                command_stop(kChangeOrder, c, line, 4,
                             "Geometry " + std::to_string(geometry) +
                                 " holds a part geometry: part surfaces do not exist yet when "
                                 "the element order is changed");
        }
        // p_order_target does no range check of its own: order 4 on type 1 would give 7, a code of
        // a different family.
        if (order < 1 || order > 3) stop(3, kMsgInvalidOrder);

        std::vector<std::int32_t> parts;
        std::int64_t first = 0, last = 0;
        // An element set yields a range of words, first to last, in the set records; the part
        // branches yield a list of part ids. The conversion below uses one or the other.
        switch (type) {
        case entity_element_set:
            set_lookup(id, cmd::kSetElement, first, last);
            if (id == -1) stop(2, kMsgInvalidElementSet);
            break;
        case entity_part:
            parts.push_back(id);
            break;
        case entity_part_set:
            part_set_parts(parts, id, 0);
            if (id == -1) stop(2, kMsgInvalidPartSet);
            // Only a positive id makes an empty list an error; otherwise the loops below simply
            // convert nothing.
            if (parts.empty() && id > 0) stop(2, kMsgEmptySet);
            break;
        default:
            stop(1, kMsgInvalidEntityType);
        }

        std::int32_t converted = 0;
        if (type == entity_element_set) {
            for (std::int64_t m = first; m <= last; ++m) {
                const std::int32_t member = cmd::int_word(cmd::kSetElement, m);
                if (member == 0) continue;
                // The pointer is tested before it is read, and an entry whose index word is 0
                // counts as an unknown element as well.
                if (!u2i_word(member, 1) || *u2i_word(member, 1) == 0)
                    msg_error_entity(kChangeOrder, c, line, 2, kMsgInvalidElement, 1, member, 0, 2);
                // The type is read from word 2 but the result goes to word 3, so repeated commands
                // do not build on each other: type 1 taken to order 3 and then to order 2 gets 5,
                // then 3.
                const std::int32_t now = *u2i_word(member, 2);
                const std::int32_t target = p_order_target(now, order);
                // An unchanged code alone is no reason to skip. Type 1 at order 1 maps to itself,
                // yet word 3 may hold 5 from an earlier command and has to be set back to 1.
                if (target == now && now != 1 && now != 2 && now != 3 && now != 4 && now != 7 &&
                    now != 8)
                    continue; // cubic elements and shells keep their type
                *u2i_word(member, 3) = target;
                // Counts writes rather than changes, so a member listed twice, or one already at
                // the target type, is included.
                ++converted;
            }
        } else {
            for (const std::int32_t p : parts) {
                msg_context_set(kChangeOrder, c, line, 2);
                // An unknown part is an error only when it is the sole one selected; in a longer
                // list it goes on to the record search like the others.
                if (part_u2i(p, 0) == 0 && parts.size() == 1)
                    msg_error_entity(kChangeOrder, c, line, 2, kMsgInvalidPart, 1, p, 0, 3);
                for (const auto& [t, keyword] : kSources) {
                    // Conversions touch only the map, so the number and layout of the source
                    // records stay the same from one command to the next.
                    const std::int32_t records = element_count(t);
                    const std::int64_t width = record_width(keyword, records);
                    for (std::int32_t r = 1; r <= records; ++r) {
                        const std::int64_t at0 = static_cast<std::int64_t>(r - 1) * width;
                        // The part id is compared first, which spares the node lookups of the
                        // centroid for records of other parts.
                        if (cmd::int_word(keyword, at0 + 2) != p) continue;
                        if (geometry != 0 && !centroid_inside(keyword, at0, t, shape, kind))
                            continue;
                        // An element without an id (0 or below) has no map entry to change.
                        std::int32_t* target = u2i_word(cmd::int_word(keyword, at0 + 1), 3);
                        if (!target) continue;
                        *target = p_order_target(t, order);
                        ++converted;
                    }
                }
            }
        }

        if (c == 1) {
            echo_title("[ CHANGE POLYNOMIAL ORDER ]", 0, 27, 0);
            echo_blank();
        }
        // The echo comes after the conversion because it reports how many elements were converted.
        echo_string(text::field("  TITLE", 30), title, 30, kTitleLength);
        echo_string(text::field("  Entity type", 30), type_name, 30, 20);
        echo_line("  Entity ID", shown_id);
        echo_line("  Polynomial order", order);
        echo_line("  Geometry ID", geometry);
        echo_line("  Converted elements", converted);
        echo_blank();
    }
}

} // namespace tervane
