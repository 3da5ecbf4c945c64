/*
 * Turns the user's settings file into one state per optional result quantity and answers whether
 * that quantity is to be written. A fixed table, indexed by AttributeSetting, ties each entry to
 * its group, its tag and the meaning of "default". Parsing resets all states, walks the table
 * group by group, finds each group's table in the file and matches the keys there against that
 * group's tags only. Bad keys go to the warning callback and leave their entries alone. Writers
 * later combine the stored state with the table's default through attributeWritten, so the
 * settings themselves never hold a resolved yes or no.
 */
#include "output/attribute_settings.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace trv_output {

namespace {

// Says how attributeWritten resolves an entry; for NoWriter the user's state has no effect.
enum class SettingDefault : std::uint8_t { DefaultOn, DefaultOff, NoWriter };

// The position in the table is the entry's number, so the rows must keep the order of the
// AttributeSetting values. The views point at string literals and stay valid for the whole run.
struct SettingEntry {
    std::string_view group;
    std::string_view tag;
    SettingDefault byDefault;
};

// Entry by entry: group, tag and what "default" means.
constexpr std::array<SettingEntry, kAttributeSettingCount> kSettingEntries = {{
    {"fe.scalar", "temperature", SettingDefault::DefaultOn},         // 0
    {"fe.scalar", "damage", SettingDefault::DefaultOn},              // 1
    {"fe.scalar", "stress", SettingDefault::DefaultOn},              // 2
    {"fe.scalar", "strain", SettingDefault::DefaultOn},              // 3
    {"fe.scalar", "eff_stress_signed", SettingDefault::DefaultOff},  // 4
    {"fe.scalar", "principal_stress", SettingDefault::DefaultOff},   // 5
    {"fe.scalar", "principal_strain", SettingDefault::DefaultOff},   // 6
    {"fe.vector", "velocity", SettingDefault::DefaultOn},            // 7
    {"fe.vector", "acceleration", SettingDefault::DefaultOff},       // 8
    {"fe.vector", "contact_force", SettingDefault::DefaultOff},      // 9
    {"fe.tensor", "stress", SettingDefault::DefaultOn},              // 10
    {"fe.tensor", "strain", SettingDefault::DefaultOn},              // 11
    {"fe.tensor", "back_stress", SettingDefault::DefaultOn},         // 12
    {"sph.scalar", "damage", SettingDefault::DefaultOn},             // 13
    {"sph.scalar", "temperature", SettingDefault::DefaultOn},        // 14
    {"sph.scalar", "volumentric_strain", SettingDefault::DefaultOn}, // 15
    {"sph.scalar", "energy", SettingDefault::DefaultOn},             // 16
    {"sph.scalar", "pressure", SettingDefault::DefaultOn},           // 17
    {"sph.scalar", "merge", SettingDefault::DefaultOff},             // 18
    {"sph.scalar", "crack", SettingDefault::DefaultOff},             // 19
    {"sph.scalar", "strain_rate", SettingDefault::DefaultOff},       // 20
    {"sph.scalar", "lode_angle", SettingDefault::DefaultOff},        // 21
    {"sph.scalar", "yield_stress", SettingDefault::DefaultOff},      // 22
    {"sph.scalar", "triaxiality", SettingDefault::DefaultOff},       // 23
    {"particle.scalar", "pressure", SettingDefault::DefaultOn},      // 24
    {"particle.scalar", "temperature", SettingDefault::DefaultOn},   // 25
    {"particle.scalar", "burn_fraction", SettingDefault::DefaultOn}, // 26
    {"particle.vector", "velocity", SettingDefault::DefaultOn},      // 27
    {"cfd.scalar", "velocity", SettingDefault::DefaultOn},           // 28
    {"cfd.scalar", "density", SettingDefault::DefaultOn},            // 29
    {"cfd.scalar", "temperature", SettingDefault::DefaultOn},        // 30
    {"cfd.scalar", "pressure", SettingDefault::DefaultOn},           // 31
    {"cfd.scalar", "explosive", SettingDefault::DefaultOn},          // 32
    {"cfd.scalar", "unreacted", SettingDefault::NoWriter},           // 33
    {"cfd.vector", "velocity", SettingDefault::DefaultOn},           // 34
}};

// The index is not checked: s must be one of the enumerators, 0 to 34.
const SettingEntry& entryOf(AttributeSetting s) {
    return kSettingEntries[static_cast<std::size_t>(s)];
}

// Matches the exact lower-case words, so "Enabled" is refused. On false, state is left as it was.
bool stateFromWord(std::string_view word, AttributeState& state) {
    if (word == "default")
        state = AttributeState::Default;
    else if (word == "enabled")
        state = AttributeState::Enabled;
    else if (word == "disabled")
        state = AttributeState::Disabled;
    else
        return false;
    return true;
}

// Calling an empty std::function throws, so an empty callback is tested for here and the text is
// dropped.
void warnWith(const AttributeWarning& warn, const std::string& text) {
    if (warn) warn(text);
}

// Tags of one group, a contiguous run of entries in the table.
void applyGroup(OutputAttributeSettings& settings, const toml::table& group, std::string_view path,
                std::size_t first, std::size_t end, const AttributeWarning& warn) {
    // Keys in ascending byte order, whatever order the parser keeps them in.
    std::vector<std::pair<std::string_view, const toml::node*>> keys;
    // Only views and pointers into the parsed table are collected, so they hold only as long as
    // the group does, which is enough for this call.
    for (const auto& [key, value] : group)
        keys.emplace_back(key.str(), &value);
    // The order decides only the sequence of the warnings: keys are unique within a TOML table, so
    // no key can override another.
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(
            a.first.begin(), a.first.end(), b.first.begin(), b.first.end(), [](char x, char y) {
                // Plain char may be signed, which would sort the bytes of non-ASCII keys before
                // the letters; the cast gives the same order on every platform.
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
    });
    for (const auto& [key, value] : keys) {
        const std::string k(key);
        const auto* text = value->as_string();
        // Catches values such as damage = true: a boolean is not accepted in place of "enabled".
        if (!text) {
            warnWith(warn, "Expected string value for key '" + k + "'.");
            continue;
        }
        const std::string& word = text->get();
        AttributeState state{};
        // The word is checked before the tag, so a key with both an unknown tag and a bad word
        // gets only this warning.
        if (!stateFromWord(word, state)) {
            warnWith(warn, "Invalid state '" + word + "' for key '" + k + "'.");
            continue;
        }
        bool known = false;
        // Tags repeat between groups, so the search stays inside the group's run: "stress" under
        // fe.tensor sets entry 10 and not entry 2, the one under fe.scalar.
        for (std::size_t e = first; e < end; ++e) {
            if (kSettingEntries[e].tag == key) {
                settings.entries[e] = state;
                known = true;
                break;
            }
        }
        if (!known)
            warnWith(warn,
                     "Unknown attribute tag '" + k + "' in group '" + std::string(path) + "'.");
    }
}

} // namespace

std::string_view settingGroup(AttributeSetting s) {
    return entryOf(s).group;
}
std::string_view settingTag(AttributeSetting s) {
    return entryOf(s).tag;
}

// For example, "default" writes fe.vector velocity but not fe.vector acceleration, whose entry is
// off until it is "enabled".
bool attributeWritten(const OutputAttributeSettings& settings, AttributeSetting s) {
    switch (entryOf(s).byDefault) {
    case SettingDefault::DefaultOn:
        // Default and Enabled both pass here.
        return settings[s] != AttributeState::Disabled;
    case SettingDefault::DefaultOff:
        return settings[s] == AttributeState::Enabled;
    // NoWriter: even "enabled" gives false.
    default:
        return false;
    }
}

bool parseAttributeSettings(OutputAttributeSettings& settings, const toml::table& root,
                            const AttributeWarning& warn) {
    // Clears the states of an earlier parse, so that whatever the file does not mention falls back
    // to its default.
    settings.entries.fill(AttributeState::Default);
    std::size_t first = 0;
    // Each round handles one run of entries with the same group: entries 0 to 6 for fe.scalar,
    // then 7 to 9 for fe.vector. A group's entries must stay together in the table; split into two
    // runs, the group would be applied twice, and each pass would report the tags of the other run
    // as unknown.
    while (first < kSettingEntries.size()) {
        const std::string_view path = kSettingEntries[first].group;
        std::size_t end = first;
        while (end < kSettingEntries.size() && kSettingEntries[end].group == path)
            ++end;
        // A group that is absent, or is not a table, leaves its entries at Default without a
        // warning.
        if (const toml::table* group = findSubTable(root, path))
            applyGroup(settings, *group, path, first, end, warn);
        // end is always past first, since the first entry matches its own group, so the loop moves
        // on.
        first = end;
    }
    return true;
}

// Steps down one table per segment: "fe.scalar" looks up "fe" in node and then "scalar" in the
// result. The returned pointer refers into node's tree and is valid only while that exists.
const toml::table* findSubTable(const toml::node& node, std::string_view path) {
    const toml::node* current = &node;
    std::size_t start = 0;
    while (start < path.size()) {
        // With no further dot, find gives npos; the minimum turns it into the path's length, so
        // the last segment runs to the end.
        const std::size_t dot = std::min(path.find('.', start), path.size());
        const std::string_view segment = path.substr(start, dot - start);
        const toml::table* table = current->as_table();
        // A value that is not a table cannot be entered, so a path leading through one gives null.
        if (!table) return nullptr;
        current = table->get(segment);
        if (!current) return nullptr;
        // Skips the dot. After the last segment, start is one past the length (10 for "fe.scalar")
        // and the loop ends.
        start = dot + 1;
    }
    // The last node may be a plain value, which gives null as well.
    return current->as_table();
}

} // namespace trv_output
