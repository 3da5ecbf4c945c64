#pragma once
// Output attribute settings: the user's switches for optional result quantities, read from a
// small TOML file. One state byte per entry; writers ask attributeWritten whether to write.

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include <toml++/toml.h>

namespace trv_output {

enum class AttributeState : std::uint8_t {
    Default = 0,  // "default": the writer's own default
    Enabled = 1,  // "enabled"
    Disabled = 2, // "disabled"
};

inline constexpr int kAttributeSettingCount = 35;

// Entry numbers, named by group and tag.
enum class AttributeSetting : std::int32_t {
    FeScalarTemperature = 0,
    FeScalarDamage = 1,
    FeScalarStress = 2,
    FeScalarStrain = 3,
    FeScalarEffStressSigned = 4,
    FeScalarPrincipalStress = 5,
    FeScalarPrincipalStrain = 6,
    FeVectorVelocity = 7,
    FeVectorAcceleration = 8,
    FeVectorContactForce = 9,
    FeTensorStress = 10,
    FeTensorStrain = 11,
    FeTensorBackStress = 12,
    SphScalarDamage = 13,
    SphScalarTemperature = 14,
    SphScalarVolumentricStrain = 15,
    SphScalarEnergy = 16,
    SphScalarPressure = 17,
    SphScalarMerge = 18,
    SphScalarCrack = 19,
    SphScalarStrainRate = 20,
    SphScalarLodeAngle = 21,
    SphScalarYieldStress = 22,
    SphScalarTriaxiality = 23,
    ParticleScalarPressure = 24,
    ParticleScalarTemperature = 25,
    ParticleScalarBurnFraction = 26,
    ParticleVectorVelocity = 27,
    CfdScalarVelocity = 28,
    CfdScalarDensity = 29,
    CfdScalarTemperature = 30,
    CfdScalarPressure = 31,
    CfdScalarExplosive = 32,
    CfdScalarUnreacted = 33,
    CfdVectorVelocity = 34,
};

struct OutputAttributeSettings {
    std::array<AttributeState, kAttributeSettingCount> entries{};

    AttributeState operator[](AttributeSetting s) const {
        return entries[static_cast<std::size_t>(s)];
    }
    AttributeState& operator[](AttributeSetting s) { return entries[static_cast<std::size_t>(s)]; }
};

// Group path and tag of an entry, as spelled in the settings file.
std::string_view settingGroup(AttributeSetting s);
std::string_view settingTag(AttributeSetting s);

// Whether a writer writes the quantity an entry governs: a default-on entry unless it is
// "disabled", a default-off entry only when it is "enabled". The entry without a writer
// (cfd.scalar unreacted) is never written.
bool attributeWritten(const OutputAttributeSettings& settings, AttributeSetting s);

using AttributeWarning = std::function<void(std::string_view)>;

// Fills every entry from the parsed settings file; each bad key gives one warning (an empty
// warn drops them) and is skipped. Always returns true.
bool parseAttributeSettings(OutputAttributeSettings& settings, const toml::table& root,
                            const AttributeWarning& warn);

// The table at a dotted path below node (the node itself for an empty path), or null.
const toml::table* findSubTable(const toml::node& node, std::string_view path);

} // namespace trv_output
