#include "pool_fixture.hpp"

#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/unit_tags.hpp"
#include "core/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tervane;
using pooltest::PoolFixture;

namespace {

class UnitTags : public PoolFixture {
  protected:
    void SetUp() override {
        PoolFixture::SetUp();
        unit_tag_tables_create();
    }
    void TearDown() override {
        use_system(0);
        PoolFixture::TearDown();
    }
    static void use_system(std::int32_t s) {
        current_unit_system = s;
        unit_name_temperature = "";
        unit_systems_init();
    }
};

// The line blank-padded to 160 columns, as the reader holds it.
std::string line160(const std::string& s) { return tervane::text::field(s, 160); }

std::string trimmed(const std::string& s) { return std::string(tervane::text::trim_right(s)); }

} // namespace

TEST_F(UnitTags, FieldsConvertByTheirTag) {
    struct Case {
        std::int32_t current, from, code, field;
        double value, want;
    };
    const Case cases[] = {
        {2, 1, 1, 2, 0.5, 500.0},         // NODE x: m -> mm
        {2, 1, 1, 1, 7.0, 7.0},           // NODE id: no tag
        {2, 1, 1004, 2, 7850.0, 7.85e-9}, // MAT_RIGID density
        {2, 1, 1004, 3, 2.1e11, 2.1e11},  // MAT_RIGID has no modulus tag
        {4, 1, 80, 6, 300.0, 80.33},      // PROP_THERMAL temperature: K -> F
        {2, 0, 1, 2, 0.5, 0.5},           // outside every conversion block
        {2, 1, 6002, 8, 1.0, 1.0e-3},     // PROP_DAMAGE_CL fracture energy: J/m^2 -> mJ/mm^2
        {2, 1, 8002, 2, 3.0, 3.0},        // MERGE_FAILURE_FORCE: N -> N
        {5, 1, 9001, 4, 2.0, 2000.0},     // EOS_GRUNEISEN length
        {2, 1, 3001, 15, 1.0, 1000.0},    // GEOMETRY_BOX
        {2, 1, 7002, 17, 1.0, 1000.0},    // PARTICLE_HE velocity: m/s -> mm/s
        {3, 1, 24, 14, 1.0e6, 1.0},       // INITIAL_VELOCITY rate: 1/s -> 1/us
    };
    for (const Case& c : cases) {
        use_system(c.current);
        double v = c.value;
        key_unit_factor(c.code, c.field, c.from, v);
        EXPECT_NEAR(v, c.want, 1e-12 * std::fabs(c.want)) << c.code << " field " << c.field;
    }
    // Every listed material but MAT_RIGID has its elastic modulus in field 3.
    use_system(2);
    const std::int32_t materials[] = {1001, 1002, 1003, 1009, 1020, 1021, 1022, 1024, 1026, 1027,
                                      1028, 1029, 1031, 1032, 1033, 1034, 1035, 1038, 1040, 1041,
                                      1042, 1044, 1045, 1046, 1050, 1051, 1053, 1054, 1057, 1060,
                                      1061, 1062, 1063, 1068, 1069, 1071, 1073};
    for (std::int32_t m : materials) {
        double e = 2.1e11;
        key_unit_factor(m, 3, 1, e);
        EXPECT_NEAR(e, 2.1e5, 1e-9) << m;
        EXPECT_EQ(key_unit_tag(m, 2), 4) << m;
    }
}

TEST_F(UnitTags, DefaultTagsAndTheirBounds) {
    struct Case {
        std::int32_t code, field, tag;
    };
    const Case cases[] = {
        {24, 14, 12},
        {67, 11, 20},
        {48, 27, 13},
        {80, 3, 18},
        {1028, 18, 3},
        {1073, 21, 16},
        {1046, 40, 2},
        {1033, 3, 5},
        {1033, 4, 0},
        {2004, 19, 2},
        {2004, 20, 0},
        {3008, 12, 2},
        {4003, 4, 2},
        {4002, 2, 0},
        {5001, 1, 0},
        {6007, 8, 48},
        {6020, 10, 3},
        {7003, 14, 13},
        {8001, 5, 13},
        {9001, 4, 2},
        {243, 3, 2},
        {122, 5, 2},
        // Fields outside the row do not reach into the next command type's row.
        {10, 4, 2},
        {9, 104, 0},
        {1002, 2, 4},
        {1001, 202, 0},
        {1, 0, 0},
        {1, -3, 0},
        // Codes without a row of their own.
        {0, 2, 0},
        {-7, 2, 0},
        {1000, 2, 0},
        {2000, 2, 0},
        {8000, 2, 0},
        {9000, 2, 0},
        {10000, 2, 0},
        {12001, 2, 0},
        {1101, 2, 0},
        {9101, 4, 0},
        // Rows beyond the allocated room: GEOMETRY_* has 50 rows, and the table after it in
        // the pool holds COORDINATE_SYSTEM_FIXED's tags where row 51 would be.
        {3051, 2, 0},
        {4011, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(key_unit_tag(c.code, c.field), c.tag) << c.code << " field " << c.field;

    // Nothing reads past a table, and nothing converts there either.
    use_system(2);
    double v = 1.0;
    key_unit_factor(3051, 2, 1, v);
    EXPECT_EQ(v, 1.0);

    // History variables by material type (read by the state-file reader, not by the lookup).
    EXPECT_EQ(at(ip_his_unit, 6), 12);        // MAT_ELASTIC, variable 6
    EXPECT_EQ(at(ip_his_unit, 7), 8);         // and 7
    EXPECT_EQ(at(ip_his_unit, 200 + 17), 12); // MAT_METAL, variable 17
    EXPECT_EQ(at(ip_his_unit, 3300 + 12), 2); // MAT_CONCRETE_2017, variable 12
    EXPECT_EQ(at(ip_his_unit, 3300 + 13), 0);
}

TEST(UnitTagDefaults, ShortTablesGetOnlyWhatFits) {
    std::vector<std::int32_t> key(200, -1);
    std::vector<std::int32_t> none;
    unit_tag_defaults(std::span(key).first(100), none, none, none, none, none, none, none, none,
                      none);
    EXPECT_EQ(key[1], 2); // NODE field 2
    for (std::size_t k = 100; k < key.size(); ++k)
        ASSERT_EQ(key[k], -1) << k;
}

TEST(QuantityId, WordsAndPrefixes) {
    struct Case {
        const char* word;
        std::int32_t want;
    };
    const Case cases[] = {
        {"HCOND", 19},   {"ESPEC", 5},        {"RATE", 0},        {"mass", 1},
        {"TIMESTEP", 3}, {"DISPLACEMENT", 2}, {"MOMENTUM", 42},   {"MOMENT", 30},
        {"NONEEXP", 28}, {"NONE", 28},        {"MASSX", 1},       {"velocity", 7},
        {"SRATE", 12},   {"spindeg", 41},     {"ROTATION", 37},   {"XMASS", 0},
        {"", 0},         {" MASS", 0},        {"TEMPERATURE", 8}, {"ACCELERATION", 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quantity_id(c.word), c.want) << '"' << c.word << '"';
}

TEST(UnitNames80, WholeWordsInPlace) {
    struct Case {
        std::string line, want;
    };
    const std::string col79 = std::string(78, ' ') + "TIME";
    const std::string col81 = std::string(80, ' ') + "TIME";
    const Case cases[] = {
        {"VELOCITY", " 7"},
        {"ACCELERATION, 1", " 9          , 1"},
        {"mmtons, M/KG/S", "mmtons, M/KG/S"}, // case matters; the second name of SI is not known
        {"1, POSITION, TIME", "1, POSITION,  3"},
        {"MMTONS,STRESS", " 2    , 5"},
        {"SI", " 1"},
        {"MM/TON/S, CM/G/US", " 2      ,  3"},
        {"MM/TON/SX, SIX", "MM/TON/SX, SIX"},
        {"%TIME, MASS_1, DISP.k", "%TIME, MASS_1, DISP.k"},
        {"MOMENTUM NONEEXP ROTATION", " 42       28      37"},
        {"DISPLACEMENT DISP", " 2            2"},
        {col79, std::string(78, ' ') + " 3"}, // a match may reach past column 80
        {col81, col81},
    };
    const std::vector<std::int32_t> mask(160, 0);
    for (const Case& c : cases) {
        std::string line = line160(c.line);
        unit_names_to_numbers_80(line, mask);
        EXPECT_EQ(line.size(), 160u);
        EXPECT_EQ(trimmed(line), c.want) << c.line;
    }
    // Protected columns stay, and so does a word that runs into them.
    std::string line = line160("TIME, MASS, FORCE");
    std::vector<std::int32_t> protect(160, 0);
    protect[0] = 1; // TIME begins protected
    protect[9] = 1; // the last column of MASS
    unit_names_to_numbers_80(line, protect);
    EXPECT_EQ(trimmed(line), "TIME, MASS,  10");
}

TEST(UnitNames160, GeneratedLines) {
    struct Case {
        std::string line, want;
    };
    const Case cases[] = {
        {"1, mmtons , 2.0", "1, 2, 2.0"},
        {"*MAT_JC", "*MAT_JC"},
        {"x = MASS", "x = MASS"},
        {"1, stress # comment", "1, stress # comment"},
        {"\"MASS\"", "\"MASS\""},
        {"0.5, STRESS", "0.5, 5"},
        {"si, 2", "SI, 2"}, // capitalised, but a system name needs a blank behind it
        {"1, position", "1, POSITION"},
        {"velocity, %mass", "7, %mass"},
        {"1, mm/ton/s", "1, mm/ton/s"}, // a field with '/' keeps its case
        {"1, MM/TON/S", "1, 2"},
        {"mmgms, MMMGMS", "7, 8"},
        {"1.5e-3, time", "1.5E-3, 3"},
    };
    for (const Case& c : cases) {
        std::string line = line160(c.line);
        unit_names_to_numbers(line);
        EXPECT_EQ(line.size(), 160u);
        EXPECT_EQ(trimmed(line), c.want) << c.line;
    }
    // A full line moves left and the columns it frees become blanks.
    std::string full = "TIME," + std::string(155, '1');
    unit_names_to_numbers(full);
    EXPECT_EQ(full, "3," + std::string(155, '1') + "   ");
}

TEST(ReplaceToken, ReplacementsStayInTheBuffer) {
    char buffer[] = "ABC+ABC   ";
    replace_token_with_int_("ABC", -1, buffer, 10);
    EXPECT_STREQ(buffer, "-1+-1     ");

    // A longer result is cut at the buffer's end; what lies behind it is not touched.
    char tight[] = "A|A|||";
    replace_token_with_int_("A", 12345, tight, 3);
    EXPECT_STREQ(tight, "123|||");

    char same[] = "ABC";
    replace_token_with_int_("", 7, same, 3);
    EXPECT_STREQ(same, "ABC");

    std::string s = "aaa";
    replace_all(s, "a", "aa"); // inserted text is not searched again
    EXPECT_EQ(s, "aaaaaa");
    replace_all(s, "", "x");
    EXPECT_EQ(s, "aaaaaa");
}
