/*
 * Reads the selective mass scaling commands, echoes them and stores their factors in the real data
 * of the parts they name. sms_input decodes each command through sms_command twice, first to echo
 * it and then to apply it. Commands are applied in input order, so where two name the same part
 * the later values stay. The shared sms_mode tells the rest of the solver which variant is on;
 * sms_solve_due accepts only mode 1.
 */
#include "solver/sms.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/entity_selection.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"

#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kSmsKeyword = 37;
constexpr std::int32_t kSmsLinearKeyword = 131;
constexpr std::int32_t kMsgNotWithSms = 200;
constexpr std::int32_t kTitleWidth = 160;

struct SmsCommand {
    std::int32_t type = 0, id = 0;
    double sf_sms = 0.0, sf_rms = 0.0, target = 0.0;
    std::string title;
};

// c counts from 1. With an integer stride of 3, command 2 starts after word 3, so its type is word
// 4 and its id is word 5.
SmsCommand sms_command(std::int32_t c, std::int64_t int_stride, std::int64_t real_stride) {
    SmsCommand k;
    const std::int64_t iw = int_stride * (c - 1), rw = real_stride * (c - 1);
    k.type = cmd::int_word(kSmsKeyword, iw + 1);
    k.id = cmd::int_word(kSmsKeyword, iw + 2);
    k.sf_sms = cmd::real_word(kSmsKeyword, rw + 1);
    k.sf_rms = cmd::real_word(kSmsKeyword, rw + 2);
    k.target = cmd::real_word(kSmsKeyword, rw + 3);
    std::int32_t flag = 0;
    k.title = title_normalize(
        cmd::text(kSmsKeyword, std::int64_t{kTitleWidth} * (c - 1) + 1, kTitleWidth), kTitleWidth,
        flag);
    return k;
}

void part_settings_write(std::int32_t p, const SmsCommand& k, double rms) {
    part_real(p, PartReal::sms_lumped_factor) = rms;
    part_real(p, PartReal::sms_factor) = k.sf_sms;
    part_real(p, PartReal::sms_target_step) = k.target;
}

} // namespace

void sms_input() {
    sms_mode = 0;
    const std::int32_t n = cmd::count(kSmsKeyword);
    if (n > 0) {
        // The record length is the total length divided by the number of commands. The floor of 3
        // on the reals covers the three words that sms_command reads.
        const std::int64_t int_stride = std::max<std::int64_t>(cmd::int_length(kSmsKeyword) / n, 3);
        const std::int64_t real_stride =
            std::max<std::int64_t>(cmd::real_length(kSmsKeyword) / n, 3);
        constexpr std::string_view kTitle = "[ SELECTIVE MASS SCALING ]";
        echo_title(kTitle, 0, static_cast<std::int32_t>(kTitle.size()), 0);
        echo_blank();
        for (std::int32_t c = 1; c <= n; ++c) {
            const SmsCommand k = sms_command(c, int_stride, real_stride);
            echo_title(echo_label("  COMMAND ID"), c, 30, 1);
            echo_string(echo_label("  TITLE"), text::trim(k.title), 30, kTitleWidth);
            echo_string(echo_label("  Entity type"), text::trim(entity_type_name(k.type)), 30, 20);
            echo_title(echo_label("  Entity ID"), k.id, 30, 1);
            echo_real(echo_label("  sf_sms"), k.sf_sms, 30);
            echo_real(echo_label("  sf_rms"), k.sf_rms, 30);
            echo_blank();
        }
        // A model without parts takes no settings, and the mode stays off.
        if (part_total > 0) {
            for (std::int32_t c = 1; c <= n; ++c) {
                const SmsCommand k = sms_command(c, int_stride, real_stride);
                // A factor of 0 is stored as 1.0, while the echo above still shows the 0 that was
                // entered.
                const double rms = k.sf_rms == 0.0 ? 1.0 : k.sf_rms;
                // One command with a positive factor is enough to turn the mode on; a later
                // command with 0 does not turn it off again.
                if (k.sf_sms > 0.0) sms_mode = 1;
                // No input field gives the start time: the scaling holds from the start.
                time_data[kSmsStart] = 0.0;
                msg_context_set(kSmsKeyword, c, 1, 0);
                if (k.type == entity_part) {
                    const std::int32_t p = part_u2i(k.id, kSmsKeyword);
                    // An id that maps to no positive part number writes nothing, which keeps the
                    // part array from being indexed at 0.
                    if (p > 0) part_settings_write(p, k, rms);
                } else if (k.type == entity_part_set || k.type == entity_all) {
                    // For entity_all the entered id is ignored and the predefined selection is
                    // expanded in its place.
                    std::int32_t id = k.type == entity_all ? kAllPartsWithMaterial : k.id;
                    std::vector<std::int32_t> ids;
                    part_set_parts(ids, id, kSmsKeyword);
                    for (const std::int32_t u : ids) {
                        const std::int32_t p = part_u2i(u, 0);
                        if (p > 0) part_settings_write(p, k, rms);
                    }
                }
            }
        }
    }
    if (cmd::count(kSmsLinearKeyword) > 0) {
        // The conflict has to be tested before the assignment below, which overwrites the 1 it
        // looks for.
        if (sms_mode == 1) msg_error(kSmsLinearKeyword, 1, 1, 0, kMsgNotWithSms, 1);
        sms_mode = 2;
    }
}

} // namespace tervane
