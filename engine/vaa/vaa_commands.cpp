/*
 * Supplies the input of the *VAA command family to the rest of the program, checks it, and turns
 * its armour and masking selections into flags per part. The count and get functions for vital
 * volumes, spall and masking choose on each call between the parser bridge and the stored command
 * words, and the setup checks read through them, so both sources meet the same rules. The *VAA
 * record itself is read from the stored words in either case. A failed check reports and ends the
 * run, so later steps can rely on what earlier ones established. The flag functions do not repeat
 * these checks and pass over parts they cannot find.
 */
#include "vaa/vaa_commands.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "input/field_reader.hpp"
#include "model/command_instance.hpp"
#include "model/entity_selection.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/part_boundaries.hpp"
#include "model/tables.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace tervane {

// Function pointers through which the other parser delivers its commands. They are tested before
// use: without a count function there are no instances, and without a load function the caller
// gets a default instance to judge.
VaaParserBridge vaa_parser_bridge;

namespace {

// Message numbers.
constexpr std::int32_t kInvalidPart = 1;
constexpr std::int32_t kInvalidPartSet = 2;
constexpr std::int32_t kInvalidMaterial = 3;
constexpr std::int32_t kMultiplyDefinedMaterial = 50;
constexpr std::int32_t kEmptyPartOrSet = 92;
constexpr std::int32_t kInvalidEntityType = 123;
constexpr std::int32_t kMultiplyDefinedCommand = 208;
constexpr std::int32_t kInvalidTable = 216;
constexpr std::int32_t kInvalidCommandId = 233;
constexpr std::int32_t kMissingInput = 245;
constexpr std::int32_t kPartSetMissing = 277;
constexpr std::int32_t kEmptyPartSet = 278;
constexpr std::int32_t kOneVaaCommand = 354;
constexpr std::int32_t kSensitivityRange = 355;
constexpr std::int32_t kVitalOutsideProtected = 356;
constexpr std::int32_t kNotWithOlderVaa = 357;
constexpr std::int32_t kNeedsVitalVolume = 358;
constexpr std::int32_t kConeAngleRange = 359;
constexpr std::int32_t kConeHeightRange = 360;
constexpr std::int32_t kIntensityRange = 361;
constexpr std::int32_t kSpallMaterialNotInTable = 362;

// Length in characters of one title, both in the stored text and in the buffer used by the checks.
// It also sets the distance between the titles of successive commands.
constexpr std::int32_t kVitalTitleLength = 160;

// Reports an error at a given command, line and field, then ends the run. As it does not return,
// the code after a check may use the value just tested, for instance as an index.
[[noreturn]] void stop(std::int32_t k, std::int32_t i, std::int32_t line, std::int32_t field,
                       std::int32_t number) {
    msg_error(k, i, line, field, number, 1);
    program_exit_(1);
}
// Same as stop, but the message also carries the offending number, so the value passed should be
// the one the user wrote.
[[noreturn]] void stopv(std::int32_t k, std::int32_t i, std::int32_t line, std::int32_t field,
                        std::int32_t number, std::int32_t value) {
    msg_error_entity(k, i, line, field, number, 1, value, 0, 0);
    program_exit_(1);
}

bool parser_side() {
    return new_parser_enabled == 1;
}

std::int32_t parsed_count(std::int32_t kind) {
    return vaa_parser_bridge.instance_count != nullptr ? vaa_parser_bridge.instance_count(kind) : 0;
}

VaaParsedInstance parsed_load(std::int32_t kind, std::int32_t i) {
    VaaParsedInstance p;
    if (vaa_parser_bridge.load != nullptr) vaa_parser_bridge.load(kind, i, p);
    return p;
}

// Ends the run when an instance from the bridge is incomplete. The getters depend on this, as they
// index the value lists right after the test.
[[noreturn]] void retrieve_failed(std::string_view command, std::int32_t i) {
    vaa_input_error("Could not retrieve *" + std::string(command) + " instance " +
                    std::to_string(i));
}

// Words beyond the stored length read as 0 instead of running past the data. The checks then treat
// a missing id like an id of 0 and refuse it.
std::int32_t stored_int(std::int32_t keyword, std::int64_t j) {
    return j <= cmd::int_length(keyword) ? cmd::int_word(keyword, j) : 0;
}
double stored_real(std::int32_t keyword, std::int64_t j) {
    return j <= cmd::real_length(keyword) ? cmd::real_word(keyword, j) : 0.0;
}

// Fills a field of fixed length: short text is padded with blanks, long text is cut, and no
// terminating null is written. "AB" in a field of 5 becomes "AB" and three blanks.
void copy_title(std::string_view text, char* title, std::int64_t length) {
    for (std::int64_t j = 0; j < length; ++j)
        title[j] =
            j < static_cast<std::int64_t>(text.size()) ? text[static_cast<std::size_t>(j)] : ' ';
}

// Returns a view into the text it was given, so that text must live as long as the result is used.
// Trailing blanks go, but tabs and other white space stay.
std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

bool finite(double v) {
    return std::isfinite(v);
}

// User part ids of a part set, or id -1 when it does not exist.
std::vector<std::int32_t> set_parts(std::int32_t& id, std::int32_t keyword) {
    std::vector<std::int32_t> parts;
    // The call may overwrite id, which is why the checks keep the user's number apart and report
    // that one.
    part_set_parts(parts, id, keyword);
    return parts;
}

// One flag per part, with part p at p - 1, and one element more so that the vector is not empty in
// a model without parts.
std::vector<std::int32_t> part_flags() {
    return std::vector<std::int32_t>(static_cast<std::size_t>(part_total) + 1, 0);
}

} // namespace

// ---- Accessors ----------------------------------------------------------------------------

std::int32_t vaa_vital_volume_count_() {
    return parser_side() ? parsed_count(kParsedVaaVitalVolume) : cmd::count(kVaaVitalVolumeKeyword);
}
std::int32_t vaa_spall_count_() {
    return parser_side() ? parsed_count(kParsedVaaSpall) : cmd::count(kVaaSpallKeyword);
}
std::int32_t vaa_masking_count_() {
    return parser_side() ? parsed_count(kParsedVaaMasking) : cmd::count(kVaaMaskingKeyword);
}

// Returns vital volume i, counted from 1, with a blank-padded title of title_length characters.
// Both sources yield the same values, so callers need not know which one is in use.
void vaa_vital_volume_get_(const std::int32_t& i, char* title, std::int32_t& coid,
                           std::int32_t& entype, std::int32_t& enid, float& sensitivity,
                           std::int64_t title_length) {
    if (parser_side()) {
        const VaaParsedInstance p = parsed_load(kParsedVaaVitalVolume, i);
        // Everything indexed below is tested here first, including the sizes, because a short list
        // from the bridge would otherwise be read past its end.
        if (p.status != 0 || !p.ints_allocated || !p.reals_allocated || p.ints.size() < 3 ||
            p.reals.empty())
            retrieve_failed("VAA_VITAL_VOLUME", i);
        copy_title(trim_right(p.title), title, title_length);
        coid = p.ints[0];
        entype = p.ints[1];
        enid = p.ints[2];
        sensitivity = static_cast<float>(p.reals[0]);
        return;
    }
    // Each command stores 3 integers, 1 real and 160 characters. For i = 2 the integers are words
    // 4 to 6, the sensitivity is real word 2 and the title starts at character 161.
    const std::int64_t b = 3 * std::int64_t{i - 1};
    coid = stored_int(kVaaVitalVolumeKeyword, b + 1);
    entype = stored_int(kVaaVitalVolumeKeyword, b + 2);
    enid = stored_int(kVaaVitalVolumeKeyword, b + 3);
    sensitivity = static_cast<float>(stored_real(kVaaVitalVolumeKeyword, i));
    std::int32_t flag = 0;
    const std::string t =
        title_normalize(cmd::text(kVaaVitalVolumeKeyword,
                                  kVitalTitleLength * std::int64_t{i - 1} + 1, kVitalTitleLength),
                        kVitalTitleLength, flag);
    copy_title(trim_right(t), title, title_length);
}

// Returns spall command i: a material id, a cone angle, a cone height and an intensity. The values
// are passed on unchecked; their ranges are tested in vaa_spall_setup.
void vaa_spall_get_(const std::int32_t& i, std::int32_t& mid, float& angle, float& height,
                    float& intensity) {
    if (parser_side()) {
        const VaaParsedInstance p = parsed_load(kParsedVaaSpall, i);
        if (p.status != 0 || !p.ints_allocated || !p.reals_allocated || p.ints.empty() ||
            p.reals.size() < 3)
            retrieve_failed("VAA_SPALL", i);
        mid = p.ints[0];
        angle = static_cast<float>(p.reals[0]);
        height = static_cast<float>(p.reals[1]);
        intensity = static_cast<float>(p.reals[2]);
        return;
    }
    // The layout is the reverse of the vital volumes, with one integer and three reals per
    // command. For i = 2 the material is integer word 2 and the reals are words 4 to 6.
    const std::int64_t b = 3 * std::int64_t{i - 1};
    mid = stored_int(kVaaSpallKeyword, i);
    angle = static_cast<float>(stored_real(kVaaSpallKeyword, b + 1));
    height = static_cast<float>(stored_real(kVaaSpallKeyword, b + 2));
    intensity = static_cast<float>(stored_real(kVaaSpallKeyword, b + 3));
}

void vaa_masking_get_(const std::int32_t& i, std::int32_t& coid, std::int32_t& entype,
                      std::int32_t& enid) {
    if (parser_side()) {
        const VaaParsedInstance p = parsed_load(kParsedVaaMasking, i);
        if (p.status != 0 || !p.ints_allocated) retrieve_failed("VAA_MASKING", i);
        // Too few values get a message of their own, because here the instance did arrive but the
        // command was not filled in completely.
        if (p.ints.size() < 3)
            vaa_input_error("*VAA_MASKING instance " + std::to_string(i) +
                            " requires coid, entype and enid");
        coid = p.ints[0];
        entype = p.ints[1];
        enid = p.ints[2];
        return;
    }
    const std::int64_t b = 3 * std::int64_t{i - 1};
    coid = stored_int(kVaaMaskingKeyword, b + 1);
    entype = stored_int(kVaaMaskingKeyword, b + 2);
    enid = stored_int(kVaaMaskingKeyword, b + 3);
}

// Writes the message to the console and to the echo, then ends the run. The console line is
// flushed first, so that it shows even if the exit does not flush the stream.
void vaa_input_error(std::string_view message) {
    const std::string line = "Error: " + std::string(trim_right(message));
    std::cout << line << std::endl;
    echo_write_line(line);
    program_exit_(1);
}

// ---- The *VAA record ----------------------------------------------------------------------

std::int32_t VaaRecord::integer(std::int32_t j) const {
    return CommandInstance{kVaaKeyword, 1, 160}.integer(j);
}
double VaaRecord::real(std::int32_t j) const {
    return CommandInstance{kVaaKeyword, 1, 160}.real(j);
}
std::string VaaRecord::title() const {
    bool titled = false;
    return CommandInstance{kVaaKeyword, 1, 160}.title(titled);
}
std::int32_t VaaRecord::title_flag() const {
    bool titled = false;
    (void)CommandInstance{kVaaKeyword, 1, 160}.title(titled);
    return titled ? 1 : 0;
}
// The variant is the last integer word of the record, so its position follows the record size. A
// record without integers gives 0, while masking and spall demand 1.
std::int32_t VaaRecord::variant() const {
    const std::int32_t w = keyword_record_sizes[static_cast<std::size_t>(kVaaKeyword - 1)].ints;
    return w > 0 ? integer(w) : 0;
}

// ---- Checks -------------------------------------------------------------------------------

void vaa_vital_volume_setup() {
    const std::int32_t n = vaa_vital_volume_count_();
    if (cmd::count(kVaaKeyword) != 1) stop(kVaaVitalVolumeKeyword, 1, 1, 1, kOneVaaCommand);
    const std::int32_t t = vaa_record.title_flag();
    const std::int32_t type = vaa_record.integer(5);
    std::int32_t id = vaa_record.integer(6);
    if (type != entity_part && type != entity_part_set)
        stop(kVaaKeyword, 1, t + 2, 3, kInvalidEntityType);

    // Marks the parts covered by the *VAA entity. Each part of a vital volume must be marked here.
    std::vector<std::int32_t> protected_flags = part_flags();
    if (type == entity_part_set) {
        // Copy of the set number for the messages, since id becomes -1 when the set does not
        // exist.
        const std::int32_t e = id;
        const std::vector<std::int32_t> parts = set_parts(id, 0);
        if (id == -1) stopv(kVaaKeyword, 1, t + 2, 4, kPartSetMissing, e);
        if (parts.empty()) stopv(kVaaKeyword, 1, t + 2, 4, kEmptyPartSet, e);
        bool elements = false;
        for (std::int32_t u : parts) {
            const std::int32_t p = part_u2i(u, 0);
            // An unknown part in this set is passed over, whereas one in a vital volume's set ends
            // the run. The set as a whole still needs at least one part with elements.
            if (p <= 0) continue;
            protected_flags[static_cast<std::size_t>(p - 1)] = 1;
            if (part_is_empty(p) == 0) elements = true;
        }
        if (!elements) stopv(kVaaKeyword, 1, t + 2, 4, kEmptyPartOrSet, e);
    } else {
        const std::int32_t p = part_u2i(id, 0);
        if (p == 0) stopv(kVaaKeyword, 1, t + 2, 4, kInvalidPart, id);
        if (part_is_empty(p) != 0) stopv(kVaaKeyword, 1, t + 2, 4, kEmptyPartOrSet, id);
        protected_flags[static_cast<std::size_t>(p - 1)] = 1;
    }

    std::vector<std::int32_t> coids;
    char title[kVitalTitleLength];
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t coid = 0, entype = 0, enid = 0;
        float s = 0.0F;
        vaa_vital_volume_get_(i, title, coid, entype, enid, s, kVitalTitleLength);
        // The getter pads the title with blanks, so a missing title shows up as a field that is
        // empty once trimmed.
        if (trim_right(std::string_view(title, kVitalTitleLength)).empty())
            stop(kVaaVitalVolumeKeyword, i, 1, 1, kMissingInput);
        if (coid <= 0) stopv(kVaaVitalVolumeKeyword, i, 2, 1, kInvalidCommandId, coid);
        // Command ids must be unique. The list holds those of the earlier commands, so a repeat is
        // reported at its second occurrence.
        if (std::find(coids.begin(), coids.end(), coid) != coids.end())
            stopv(kVaaVitalVolumeKeyword, i, 2, 1, kMultiplyDefinedCommand, coid);
        coids.push_back(coid);
        if (entype != entity_part && entype != entity_part_set)
            stop(kVaaVitalVolumeKeyword, i, 2, 2, kInvalidEntityType);
        if (enid <= 0)
            stopv(kVaaVitalVolumeKeyword, i, 2, 3,
                  entype == entity_part ? kInvalidPart : kInvalidPartSet, enid);
        // Both 0 and 1 are accepted. The finite test is needed because comparisons with NaN are
        // false and would let it through.
        if (!finite(s) || s < 0.0F || s > 1.0F)
            stop(kVaaVitalVolumeKeyword, i, 2, 4, kSensitivityRange);
        if (entype == entity_part_set) {
            std::int32_t sid = enid;
            const std::vector<std::int32_t> parts = set_parts(sid, 0);
            if (sid == -1) stopv(kVaaVitalVolumeKeyword, i, 2, 3, kPartSetMissing, enid);
            if (parts.empty()) stopv(kVaaVitalVolumeKeyword, i, 2, 3, kEmptyPartSet, enid);
            bool elements = false;
            for (std::int32_t u : parts) {
                const std::int32_t p = part_u2i(u, 0);
                if (p == 0) stopv(kVaaVitalVolumeKeyword, i, 2, 3, kInvalidPart, u);
                // Each part of the set must be covered, not just one of them. With parts 1 and 2
                // marked, a set of 2 and 3 stops the run and names part 3. The test for an unknown
                // part comes first, as index 0 would reach in front of the flags.
                if (protected_flags[static_cast<std::size_t>(p - 1)] == 0)
                    stopv(kVaaVitalVolumeKeyword, i, 2, 3, kVitalOutsideProtected, u);
                if (part_is_empty(p) == 0) elements = true;
            }
            if (!elements) stopv(kVaaVitalVolumeKeyword, i, 2, 3, kEmptyPartOrSet, enid);
        } else {
            const std::int32_t p = part_u2i(enid, 0);
            if (p == 0) stopv(kVaaVitalVolumeKeyword, i, 2, 3, kInvalidPart, enid);
            if (part_is_empty(p) != 0)
                stopv(kVaaVitalVolumeKeyword, i, 2, 3, kEmptyPartOrSet, enid);
            if (protected_flags[static_cast<std::size_t>(p - 1)] == 0)
                stopv(kVaaVitalVolumeKeyword, i, 2, 3, kVitalOutsideProtected, enid);
        }
    }
}

// Checks the masking commands, whose errors are plain text instead of message numbers. Without any
// such command it returns before looking at *VAA, so runs without *VAA may call it.
void vaa_masking_setup() {
    const std::int32_t n = vaa_masking_count_();
    if (n == 0) return;
    if (cmd::count(kVaaKeyword) != 1)
        vaa_input_error("*VAA_MASKING requires exactly one *VAA command");
    if (vaa_record.variant() != 1)
        vaa_input_error("*VAA_MASKING is not supported with *VULNERABLE_AREA_ASSESSMENT");
    std::vector<std::int32_t> coids;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t coid = 0, entype = 0, enid = 0;
        vaa_masking_get_(i, coid, entype, enid);
        const std::string at_i = "*VAA_MASKING instance " + std::to_string(i);
        if (coid <= 0) vaa_input_error(at_i + " has a non-positive command ID");
        if (std::find(coids.begin(), coids.end(), coid) != coids.end())
            vaa_input_error("Duplicate *VAA_MASKING command ID: " + std::to_string(coid));
        coids.push_back(coid);
        if (entype != entity_part && entype != entity_part_set)
            vaa_input_error(at_i + " entity type must be P or PS");
        if (enid <= 0) vaa_input_error(at_i + " has a non-positive entity ID");
        if (entype == entity_part_set) {
            std::int32_t sid = enid;
            const std::vector<std::int32_t> parts = set_parts(sid, 0);
            // An unknown set and an empty one share this message. It prints enid, because sid may
            // have been changed by the lookup.
            if (parts.empty())
                vaa_input_error("Unknown or empty *VAA_MASKING part set: " + std::to_string(enid));
            bool elements = false;
            for (std::int32_t u : parts) {
                const std::int32_t p = part_u2i(u, 0);
                if (p == 0)
                    vaa_input_error("*VAA_MASKING part set " + std::to_string(enid) +
                                    " contains an unknown part " + std::to_string(u));
                if (part_is_empty(p) == 0) elements = true;
            }
            // Parts without elements are tolerated inside a set as long as one part has some.
            if (!elements)
                vaa_input_error("*VAA_MASKING part set contains no elements: " +
                                std::to_string(enid));
        } else {
            const std::int32_t p = part_u2i(enid, 0);
            if (p == 0) vaa_input_error("Unknown *VAA_MASKING part: " + std::to_string(enid));
            if (part_is_empty(p) != 0)
                vaa_input_error("*VAA_MASKING part contains no elements: " + std::to_string(enid));
        }
    }
}

// Checks the spall commands against the *VAA record, the model's materials and the table named by
// *VAA. Without any spall command nothing else is required.
void vaa_spall_setup() {
    const std::int32_t n = vaa_spall_count_();
    if (n == 0) return;
    // The count comes first because the variant and the table number are read from the *VAA record
    // right after it.
    if (cmd::count(kVaaKeyword) != 1) stop(kVaaSpallKeyword, 1, 1, 1, kOneVaaCommand);
    if (vaa_record.variant() != 1) stop(kVaaSpallKeyword, 1, 1, 1, kNotWithOlderVaa);
    if (vaa_vital_volume_count_() == 0) stop(kVaaSpallKeyword, 1, 1, 1, kNeedsVitalVolume);
    const std::int32_t t = vaa_record.title_flag();
    const std::int32_t table_id = vaa_record.integer(7);
    const std::int32_t d = table_u2i(table_id);
    if (d == 0) stopv(kVaaKeyword, 1, t + 2, 5, kInvalidTable, table_id);
    // Table records follow each other at a fixed length, so table d starts after d - 1 of them.
    // Its words 2, 3 and 4 are used as column count, row count and position of the first value.
    const std::int64_t base = std::int64_t{kTableRecordWords} * (d - 1);
    const std::int32_t columns = at(ip_table_idata, base + 2);
    const std::int32_t rows = at(ip_table_idata, base + 3);
    const std::int64_t first = at(ip_table_idata, base + 4);

    std::vector<std::int32_t> mids;
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t mid = 0;
        float angle = 0.0F, height = 0.0F, intensity = 0.0F;
        vaa_spall_get_(i, mid, angle, height, intensity);
        if (mid <= 0) stopv(kVaaSpallKeyword, i, 1, 1, kInvalidMaterial, mid);
        // The cone angle lies strictly between 0 and 180 and the height is above 0, while an
        // intensity of 0 is allowed.
        if (!finite(angle) || angle <= 0.0F || angle >= 180.0F)
            stop(kVaaSpallKeyword, i, 1, 2, kConeAngleRange);
        if (!finite(height) || height <= 0.0F) stop(kVaaSpallKeyword, i, 1, 3, kConeHeightRange);
        if (!finite(intensity) || intensity < 0.0F)
            stop(kVaaSpallKeyword, i, 1, 4, kIntensityRange);
        if (std::find(mids.begin(), mids.end(), mid) != mids.end())
            stopv(kVaaSpallKeyword, i, 1, 1, kMultiplyDefinedMaterial, mid);
        mids.push_back(mid);
        if (mat_u2i(mid) == 0) stopv(kVaaSpallKeyword, i, 1, 1, kInvalidMaterial, mid);
        bool listed = false;
        for (std::int32_t r = 1; r <= rows && !listed; ++r) {
            // Material ids are looked up in the first column of a table stored row by row. With
            // the first value at 101 and 4 columns, row 3 starts at 109. They are stored as reals,
            // so each is rounded before the comparison.
            const double v = std::round(at(ip_table_val, first + std::int64_t{r - 1} * columns));
            // The range is tested before the cast, because converting a real that does not fit
            // into the integer type is undefined. NaN fails the comparison and counts as no match.
            listed = v >= std::numeric_limits<std::int32_t>::min() &&
                     v <= std::numeric_limits<std::int32_t>::max() &&
                     static_cast<std::int32_t>(v) == mid;
        }
        if (!listed) stopv(kVaaSpallKeyword, i, 1, 1, kSpallMaterialNotInTable, mid);
    }
}

// ---- Part flags ---------------------------------------------------------------------------

void vaa_armour_part_flags(std::int32_t type, std::int32_t id, std::span<std::int32_t> flags) {
    // Limits the marks to the shorter of the caller's span and the part count plus one, so a small
    // span is not overrun.
    const std::size_t n = std::min(flags.size(), static_cast<std::size_t>(part_total) + 1);
    std::fill(flags.begin(), flags.end(), 0);
    if (type == entity_part_set) {
        for (std::int32_t u : set_parts(id, kVaaKeyword))
            if (const std::int32_t p = part_u2i(u, 0); p > 0 && static_cast<std::size_t>(p) <= n)
                flags[static_cast<std::size_t>(p - 1)] = 1;
    } else if (type == entity_all) {
        std::fill(flags.begin(), flags.begin() + static_cast<std::ptrdiff_t>(n), 1);
    } else if (const std::int32_t p = part_u2i(id, 0); p > 0 && static_cast<std::size_t>(p) <= n) {
        flags[static_cast<std::size_t>(p - 1)] = 1;
    }
}

// Flags the union of all masking commands, so a part named by two commands is simply marked twice.
// Without commands the flags come back as all zero.
void vaa_masking_part_flags(std::span<std::int32_t> flags) {
    std::fill(flags.begin(), flags.end(), 0);
    // Drops part index 0, which stands for an unknown part, and indices that do not fit the span.
    // Errors in the commands are reported by vaa_masking_setup, not here.
    const auto mark = [&](std::int32_t p) {
        if (p > 0 && static_cast<std::size_t>(p) <= flags.size())
            flags[static_cast<std::size_t>(p - 1)] = 1;
    };
    const std::int32_t n = vaa_masking_count_();
    for (std::int32_t i = 1; i <= n; ++i) {
        std::int32_t coid = 0, entype = 0, enid = 0;
        vaa_masking_get_(i, coid, entype, enid);
        if (entype == entity_part_set) {
            for (std::int32_t u : set_parts(enid, 0))
                mark(part_u2i(u, 0));
        } else {
            mark(part_u2i(enid, 0));
        }
    }
}

} // namespace tervane
