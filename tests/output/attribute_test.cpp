/*
 * Checks the fixed table of attribute texts and the per-attribute output settings read from TOML.
 * The table is tested through two separate numberings, attribute indices and entry positions. The
 * settings tests send small TOML texts through one helper that returns the resulting states and
 * the warnings, so a test can compare both. Further tests turn a state into the decision whether
 * an attribute is written, and look up nested tables by dotted path.
 */
#include "output/attribute_settings.hpp"
#include "output/attribute_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace trv_output;

// An attribute index is not a position in the table: index 12 and position 22 both give
// "Backstress XX", and index 66 has the text of position 59 while index 48 has that of position
// 89. Gaps in the numbering, such as 33 or 59, and values outside it, such as -1 or 1000, give
// "Unknown" instead of failing.
TEST(OutputAttributeTable, AttributeIndices) {
    const OutputAttributeTable table;
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "Stress XX"},
        {11, "Strain ZX"},
        {12, "Backstress XX"},
        {18, "Coordinate X"},
        {24, "Displacement Magnitude"},
        {32, "Acceleration Magnitude"},
        {41, "Pressure"},
        {42, "Effective stress"},
        {48, "Third deviatoric principal stress"},
        {50, "Stress triaxiality ratio"},
        {53, "Generic scalar"},
        {54, "Generic node scalar"},
        {58, "Generic vector magnitude"},
        {60, "Volumetric strain"},
        {61, "Effective geometric strain"},
        {66, "Contact force Magnitude"},
        {33, "Unknown"},
        {40, "Unknown"},
        {59, "Unknown"},
        {62, "Unknown"},
        {67, "Unknown"},
        {-1, "Unknown"},
        {1000, "Unknown"},
    };
    for (const auto& [index, text] : cases)
        EXPECT_EQ(table.attributeName(index), text) << index;
}

TEST(OutputAttributeTable, Entries) {
    const OutputAttributeTable table;
    // Unused positions hold an empty text, unlike a bad attribute index, which gives "Unknown";
    // that word is itself the entry at position 0.
    for (int empty : {2, 3, 10, 40})
        EXPECT_EQ(table.entry(empty), "") << empty;
    const std::pair<int, const char*> cases[] = {
        {0, "Unknown"},
        {1, "Contact penetration"},
        {11, "Added mass (%)"},
        {12, "Structure"},
        {21, "Back Stress"},
        {22, "Backstress XX"},
        {39, "Coordinate Magnitude"},
        {45, "Velocity"},
        {59, "Contact force Magnitude"},
        {76, "SPH state"},
        {89, "Third deviatoric principal stress"},
        {107, "Third principal strain"},
    };
    for (const auto& [position, text] : cases)
        EXPECT_EQ(table.entry(position), text) << position;
    // The same look-up by enumerator instead of by number.
    EXPECT_EQ(table.entry(AttributeEntry::BlastAndSPHImpulseIntensity),
              "Blast and SPH impulse intensity");
    std::size_t longest = 0;
    for (int i = 0; i < kAttributeEntryCount; ++i)
        longest = std::max(longest, table.entry(i).size());
    // The exact length is pinned, so a new longer text fails here before it can outgrow the name
    // field.
    EXPECT_EQ(longest, 34u); // every text fits a name field with a NUL behind it
}

namespace {

// Result of one parse: the states, and the warnings in the order they were reported.
struct Parsed {
    OutputAttributeSettings settings;
    std::vector<std::string> warnings;
};

// The entries are set to Enabled beforehand, so a parse that left old states in place would show
// up in changed(). Parsing must return true even when keys are refused; bad keys are seen only
// through the warnings, which are copied because the callback receives just a view.
Parsed parse(std::string_view text) {
    Parsed p;
    p.settings.entries.fill(AttributeState::Enabled); // parsing starts from all 0
    const toml::table root = toml::parse(text);
    EXPECT_TRUE(parseAttributeSettings(p.settings, root,
                                       [&](std::string_view w) { p.warnings.emplace_back(w); }));
    return p;
}

// Number of entries that are not Default. A key explicitly set to "default" therefore counts the
// same as one that was never given.
int changed(const OutputAttributeSettings& s) {
    int n = 0;
    for (AttributeState e : s.entries)
        n += e != AttributeState::Default;
    return n;
}

} // namespace

// The first three cases spell the group as a table header, as a dotted key and as nested inline
// tables, which must all reach the same kind of entry. The tag volumentric_strain is matched in
// exactly this spelling; the next test expects volumetric_strain to be refused.
TEST(OutputAttributeSettings, StatesByGroupAndTag) {
    using S = AttributeSetting;
    struct Case {
        const char* file;
        S entry;
        AttributeState state;
    };
    const Case cases[] = {
        {"[fe.tensor]\nstrain = \"disabled\"", S::FeTensorStrain, AttributeState::Disabled},
        {"fe.vector.acceleration = \"enabled\"", S::FeVectorAcceleration, AttributeState::Enabled},
        {"fe = { scalar = { damage = \"default\" } }", S::FeScalarDamage, AttributeState::Default},
        {"[sph.scalar]\nvolumentric_strain = \"disabled\"", S::SphScalarVolumentricStrain,
         AttributeState::Disabled},
        {"[sph.scalar]\ntriaxiality = \"enabled\"", S::SphScalarTriaxiality,
         AttributeState::Enabled},
        {"[particle.scalar]\nburn_fraction = \"disabled\"", S::ParticleScalarBurnFraction,
         AttributeState::Disabled},
        {"[particle.vector]\nvelocity = \"disabled\"", S::ParticleVectorVelocity,
         AttributeState::Disabled},
        {"[cfd.scalar]\nunreacted = \"enabled\"", S::CfdScalarUnreacted, AttributeState::Enabled},
        {"[cfd.vector]\nvelocity = \"disabled\"", S::CfdVectorVelocity, AttributeState::Disabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Parsed p = parse(c.file);
        EXPECT_TRUE(p.warnings.empty());
        EXPECT_EQ(p.settings[c.entry], c.state);
        // Tags such as velocity occur in several groups, so the count shows that no entry of
        // another group changed along with the intended one.
        EXPECT_EQ(changed(p.settings), c.state == AttributeState::Default ? 0 : 1);
    }
    EXPECT_EQ(settingGroup(S::SphScalarVolumentricStrain), "sph.scalar");
    EXPECT_EQ(settingTag(S::FeScalarEffStressSigned), "eff_stress_signed");
}

// Tags and states are compared exactly, with no folding of case and no trimming of blanks. Whole
// warning lists are compared, so text, number and order all matter: zeta stands before alpha in
// the file, but alpha is reported first because toml++ keeps the keys of a table sorted.
TEST(OutputAttributeSettings, BadKeysWarnOnceAndAreSkipped) {
    struct Case {
        const char* file;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"[fe.scalar]\nDamage = \"disabled\"",
         {"Unknown attribute tag 'Damage' in group 'fe.scalar'."}},
        {"[fe.scalar]\ndamage = \"off\"", {"Invalid state 'off' for key 'damage'."}},
        {"[fe.scalar]\ndamage = \"Disabled\"", {"Invalid state 'Disabled' for key 'damage'."}},
        {"[fe.scalar]\ndamage = \" disabled\"", {"Invalid state ' disabled' for key 'damage'."}},
        {"[fe.scalar]\ndamage = \"\"", {"Invalid state '' for key 'damage'."}},
        {"[fe.scalar]\ndamage = false", {"Expected string value for key 'damage'."}},
        {"[fe.scalar]\ndamage = [\"disabled\"]", {"Expected string value for key 'damage'."}},
        {"[fe.scalar.damage]\nx = 1", {"Expected string value for key 'damage'."}},
        {"[sph.scalar]\nvolumetric_strain = \"disabled\"",
         {"Unknown attribute tag 'volumetric_strain' in group 'sph.scalar'."}},
        {"[fe.scalar]\nvelocity = \"enabled\"",
         {"Unknown attribute tag 'velocity' in group 'fe.scalar'."}},
        {"[fe.scalar]\nzeta = \"enabled\"\nalpha = \"enabled\"",
         {"Unknown attribute tag 'alpha' in group 'fe.scalar'.",
          "Unknown attribute tag 'zeta' in group 'fe.scalar'."}},
        // Outside the eight groups, or a group that is no table: ignored silently.
        {"top = 1\n[fe.other]\nvelocity = \"disabled\"\n[cfd]\nscalar = \"x\"", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Parsed p = parse(c.file);
        EXPECT_EQ(p.warnings, c.warnings);
        EXPECT_EQ(changed(p.settings), 0);
    }
    // The good keys of a file with bad ones still apply; an empty warning function is fine.
    const Parsed p = parse("[fe.vector]\nvelocity = \"disabled\"\nspeed = \"enabled\"\n"
                           "contact_force = 3\nacceleration = \"enabled\"");
    // One warning each for speed and contact_force. In sorted order velocity comes after both, so
    // its state below shows that a bad key does not end the reading of its group.
    EXPECT_EQ(p.warnings.size(), 2u);
    EXPECT_EQ(p.settings[AttributeSetting::FeVectorVelocity], AttributeState::Disabled);
    EXPECT_EQ(p.settings[AttributeSetting::FeVectorAcceleration], AttributeState::Enabled);
    OutputAttributeSettings quiet;
    // X is an unknown tag, so a warning does arise here with no function to receive it.
    EXPECT_TRUE(parseAttributeSettings(quiet, toml::parse("[fe.scalar]\nX = \"y\""), {}));
}

// Default leaves the choice to the attribute itself, while Disabled suppresses each attribute
// listed. Enabled switches on those that are off by default, except CfdScalarUnreacted, which
// stays unwritten in every state.
TEST(OutputAttributeSettings, WrittenByDefaultOrByChoice) {
    using S = AttributeSetting;
    struct Case {
        S entry;
        bool byDefault, enabled, disabled;
    };
    const Case cases[] = {
        {S::FeVectorVelocity, true, true, false},
        {S::FeVectorAcceleration, false, true, false},
        {S::FeScalarPrincipalStress, false, true, false},
        {S::FeTensorBackStress, true, true, false},
        {S::SphScalarMerge, false, true, false},
        {S::CfdScalarUnreacted, false, false, false},
    };
    for (const Case& c : cases) {
        // Fresh settings for each case, since the first check relies on the entry still being
        // Default.
        OutputAttributeSettings s;
        EXPECT_EQ(attributeWritten(s, c.entry), c.byDefault);
        s[c.entry] = AttributeState::Enabled;
        EXPECT_EQ(attributeWritten(s, c.entry), c.enabled);
        s[c.entry] = AttributeState::Disabled;
        EXPECT_EQ(attributeWritten(s, c.entry), c.disabled);
    }
}

// A path must end at a table, otherwise the result is null. An empty path gives the starting node
// itself, provided that it is a table.
TEST(OutputAttributeSettings, FindSubTable) {
    const toml::table root = toml::parse("a.b.c = 1\n[x]\ny = \"s\"\n[x.z]\n");
    EXPECT_EQ(findSubTable(root, ""), &root);
    // Without this stop the next comparison would also pass if both look-ups returned null.
    ASSERT_NE(findSubTable(root, "a.b"), nullptr);
    EXPECT_EQ(findSubTable(root, "a.b"), findSubTable(root, "a.b."));
    // The table x.z has no keys, yet it is found: empty is not the same as missing.
    EXPECT_NE(findSubTable(root, "x.z"), nullptr);
    EXPECT_EQ(findSubTable(root, "a.b.c"), nullptr); // an integer
    EXPECT_EQ(findSubTable(root, "x.y"), nullptr);   // a string
    EXPECT_EQ(findSubTable(root, "X"), nullptr);     // keys compare byte for byte
    EXPECT_EQ(findSubTable(root, "a.q"), nullptr);
    // The start is the string at x.y, so even the empty path has no table to return.
    EXPECT_EQ(findSubTable(*root["x"]["y"].node(), ""), nullptr);
}
