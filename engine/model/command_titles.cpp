/*
 * Normalises command titles and the temperature unit label, and fills the table of per-face value
 * names. Both text routines cut or pad their input to a fixed width before testing it for
 * non-blanks, so short input is not read past its end.
 */
#include "model/command_titles.hpp"

#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/units.hpp"

#include <algorithm>

namespace tervane {

namespace {

constexpr std::int32_t kTemperatureLabelLength = 15;
constexpr std::string_view kFaceValueNames[] = {
    "Gas pressure (CFD)",      "Gas density (CFD)", "Gas temperature (CFD)",
    "Gas flow velocity (CFD)", "Impulse intensity", "Peak surface pressure",
    "Contact pressure",        "Contact wear",      "Normalized friction",
    "Applied pressure",        "Total pressure",    "Burn distance",
    "Peak impulse intensity"};

bool has_text(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c != ' '; });
}

} // namespace

std::string title_normalize(std::string_view title, std::int32_t length, std::int32_t& flag) {
    flag = 0;
    if (length < 1) return {};
    const std::size_t n = static_cast<std::size_t>(length);
    const std::string head = text::field(title.substr(0, std::min(n, title.size())), n);
    flag = has_text(head) ? 1 : 0;
    // The flag stays 0 with the substitute text, so a caller can still tell that no title was
    // given; a blank title shorter than 80 comes back as blanks.
    if (flag == 0 && length >= 80) return text::field("-no title-", n);
    return text::field(text::trim_right(text::adjustl(head)), n);
}

void unit_temperature_label_set(std::string_view text, std::int32_t& flag) {
    const std::string label =
        text::field(text.substr(0, std::min<std::size_t>(kTemperatureLabelLength, text.size())),
                    kTemperatureLabelLength);
    flag = has_text(label) ? 1 : 0;
    unit_name_temperature = std::string(text::trim_right(text::adjustl(label)));
}

void face_value_names_set() {
    constexpr std::int64_t size = std::int64_t{kFaceValueCount} * kFaceValueNameLength;
    // Grows the array only by what it lacks of 15 * 40 = 600 characters.
    if (room(ip_face_val_name) < size)
        db_resize(ip_face_val_name, 0, size - room(ip_face_val_name));
    char* slots = ptr(ip_face_val_name);
    std::fill(slots, slots + size, ' ');
    std::size_t k = 0;
    for (std::string_view name : kFaceValueNames) {
        char* slot = slots + k++ * kFaceValueNameLength;
        std::copy(name.begin(), name.end(), slot);
        // The longest name has 23 characters, so the zero byte stays inside its 40-character slot.
        slot[name.size()] = '\0';
    }
}

} // namespace tervane
