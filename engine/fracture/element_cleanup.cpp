/*
 * Turns clean-up commands into records with candidate ranges, then tests those candidates in the
 * update and erodes the ones their function picks. Input runs twice with the same selection loop,
 * so the count from pass 1 sizes the list that pass 2 fills; the record array must already have
 * room in pass 1. The update hands each element's centre and damage to the function through the
 * shared eval_context. Elements eroded by any of the commands are handed on together by one
 * erosion_commit at the end.
 */
#include "fracture/element_cleanup.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "elements/erosion.hpp"
#include "fracture/erosion_handoffs.hpp"
#include "functions/function_eval.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/entity_selection.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/user_exports.hpp"

#include <string>
#include <vector>

namespace tervane {

std::int32_t cleanup_command_count = 0;

namespace {

constexpr std::int32_t kCommandInts = 7;
constexpr std::int32_t kTitleLength = 160;
constexpr std::int32_t kMsgInvalidFunction = 143;

// Commands count from 1 but the returned pointer from 0, so w[3] is word 4 of the record; command
// 2 starts 100 words in.
std::int32_t* record(std::int32_t c) {
    return ptr(ip_cleanup_idata) + std::int64_t{kCleanupRecordWords} * (c - 1);
}

std::int32_t curve_user_id(std::int32_t n) {
    return at(ip_lc_idat, std::int64_t{kCurveRecordWords} * (n - 1) + 1);
}

// Only the corner nodes decide: a higher-order element whose mid-side nodes stray out of the
// entity is still a candidate.
bool corners_flagged(std::int32_t e, std::int32_t t, const std::vector<std::int32_t>& flags) {
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    for (std::int32_t j = 0; j < element_corner_count(t); ++j) {
        const std::int32_t n = nodes[j];
        // The range test comes before the lookup, so a node number outside the model rejects the
        // element instead of indexing outside flags.
        if (n < 1 || n > node_total || flags[static_cast<std::size_t>(n - 1)] == 0) return false;
    }
    return true;
}

double mean_damage(std::int32_t e, std::int32_t t) {
    const std::int32_t points = element_point_count(t);
    double sum = 0.0;
    for (std::int32_t q = 1; q <= points; ++q)
        sum += ip_damage(e, t, q);
    return sum / points;
}

} // namespace

void element_cleanup_reset() {
    cleanup_command_count = 0;
}

std::int32_t element_cleanup_input(std::int32_t pass) {
    const std::int32_t commands = cmd::count(kCleanupKeyword);
    cleanup_command_count = commands;
    std::int32_t selected = 0;
    std::vector<std::int32_t> flags;
    if (pass == 1 && commands > 0) {
        constexpr std::string_view kTitle = "[ ELEMENT CLEANUP CRITERIA ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
    }
    for (std::int32_t c = 1; c <= commands; ++c) {
        const std::int64_t iw = std::int64_t{kCommandInts} * (c - 1);
        auto word = [&](std::int32_t j) { return cmd::int_word(kCleanupKeyword, iw + j); };
        const std::int32_t id = word(1), type = word(3), entity = word(4), trigger_id = word(5),
                           cleanup_id = word(6), repeat = word(7);
        std::int32_t has_title = 0;
        const std::string title = title_normalize(
            cmd::text(kCleanupKeyword, std::int64_t{kTitleLength} * (c - 1) + 1, kTitleLength),
            kTitleLength, has_title);
        const std::int32_t line = has_title != 0 ? 3 : 2;
        const std::int32_t trigger = curve_index(trigger_id, 0);
        if (trigger == 0)
            msg_error_entity(kCleanupKeyword, c, line, 3, kMsgInvalidFunction, 1, trigger_id, 0, 0);
        const std::int32_t cleanup = curve_index(cleanup_id, 0);
        if (cleanup == 0)
            msg_error_entity(kCleanupKeyword, c, line, 4, kMsgInvalidFunction, 1, cleanup_id, 0, 0);
        std::int32_t* w = record(c);
        w[0] = id;
        w[1] = trigger;
        w[2] = cleanup;
        w[3] = repeat;
        // The range opens one past the candidates of earlier commands. If command 1 selects 5
        // elements and command 2 none, the ranges are 1..5 and 6..5; the empty one echoes 0 and
        // its update loop does not run.
        w[4] = selected + 1;

        // An entity that does not exist selects nothing, without a message.
        flags.assign(static_cast<std::size_t>(node_total), 0);
        // The call works on copies because it can change them: -1 in either is taken below as no
        // selection, and the echo still needs the type and id as given.
        std::int32_t t_flags = type, id_flags = entity;
        entity_node_flags(flags, t_flags, id_flags, 0);
        if (t_flags != -1 && id_flags != -1)
            for (std::int32_t t = 1; t <= 9; ++t)
                for (std::int32_t e = 1; e <= element_count(t); ++e) {
                    if (!corners_flagged(e, t, flags)) continue;
                    ++selected;
                    if (pass == 2) {
                        at(ip_cleanup_list, 2 * std::int64_t{selected} - 1) = e;
                        at(ip_cleanup_list, 2 * std::int64_t{selected}) = t;
                    }
                }
        w[5] = selected;
        if (pass != 1) continue;
        echo_title(echo_label("  COMMAND ID"), id, 30, 1);
        echo_string(echo_label("  TITLE"), title, 30, kTitleLength);
        echo_string(echo_label("  Entity type"), entity_type_name(type), 30, 20);
        echo_title(echo_label("  Entity ID"), entity, 30, 1);
        echo_title(echo_label("  Number of elements"), w[5] - w[4] + 1, 30, 1);
        echo_title(echo_label("  Trigger function"), curve_user_id(trigger), 30, 1);
        echo_title(echo_label("  Cleanup function"), curve_user_id(cleanup), 30, 1);
        echo_blank();
    }
    return selected;
}

void element_cleanup_update() {
    if (cleanup_command_count == 0 || room(ip_cleanup_idata) == 0) return;
    const double time = time_data[kCurrentTime];
    bool any = false;
    for (std::int32_t c = 1; c <= cleanup_command_count; ++c) {
        std::int32_t* w = record(c);
        // The negated comparison also skips the command when the trigger value is not a number.
        if (w[3] == -1 || !(curve_value(w[1], time) > 0.0)) continue;
        // A one-shot command is used up as soon as its trigger is positive, even if the clean-up
        // function then picks no element.
        if (w[3] == 0) w[3] = -1;
        // No device here: the damage in the host history is current.
        const std::int32_t function = w[2], first = w[4], last = w[5];
        for (std::int32_t j = first; j <= last; ++j) {
            const std::int32_t e = at(ip_cleanup_list, 2 * std::int64_t{j} - 1);
            const std::int32_t t = at(ip_cleanup_list, 2 * std::int64_t{j});
            double centre[3];
            element_center(e, t, centre);
            // The function and the time are the same for every candidate of a command; only these
            // context words tell the elements apart, so they must be set before each evaluation.
            for (int k = 0; k < 3; ++k)
                eval_context[kContextPoint + k] = centre[k];
            eval_context[kContextDamage] = mean_damage(e, t);
            if (curve_value_fresh(function, time) > 0.0) {
                std::int32_t code = kErodeDeactivation;
                element_erode(e, t, code);
                any = true;
            }
        }
    }
    if (any) erosion_commit();
}

} // namespace tervane
