/*
 * Checks how a line of text becomes numbers: splitFields cuts it into field strings, fieldToNumber
 * turns one string into a double, and parseNumericLine does both for a whole line. plainNumber
 * covers plain literals; text it refuses, such as 2*3 or 1e999, still gets a value from
 * fieldToNumber and the engine passed in.
 */
#include "input_parser/expression_engine.hpp"
#include "input_parser/fields.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ip = tervane::input_parser;

TEST(Fields, SplitFields) {
    struct Case {
        std::string line;
        std::vector<std::int32_t> widths;
        std::vector<std::string> fields;
    };
    // Commas inside brackets or quotes do not split, and a stray closing bracket leaves later
    // commas splitting. A comma at the very end opens no field unless blanks follow it. Widths
    // apply to the lines without commas; the slices keep their leading blanks, and text past the
    // last width is dropped, as xyz is after column 16.
    const std::vector<Case> cases = {
        {R"(1, [%a, %b], f(2,3), "x,y")", {}, {"1", "[%a, %b]", "f(2,3)", R"("x,y")"}},
        {"1,,3", {}, {"1", "", "3"}},
        {"1,2,", {}, {"1", "2"}},
        {"1,2,  ", {}, {"1", "2", ""}},
        {"),1,2", {}, {")", "1", "2"}},
        {"]], (1,(2)) ,3", {}, {"]]", "(1,(2))", "3"}},
        {"\t 7 \r", {}, {"7"}},
        {"", {}, {}},
        {"12345678abc", {8, 16}, {"12345678", "abc"}},
        {"1,2", {8, 16}, {"1", "2"}},
        {"12345678", {8, 16}, {"12345678"}},
        {"       1     2.5", {8, 8, 8}, {"       1", "     2.5"}},
        {"       1     2.5xyz", {8, 8}, {"       1", "     2.5"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ip::splitFields(c.line, c.widths), c.fields) << c.line;
}

TEST(Fields, FieldToNumber) {
    ip::ExpressionEngine engine;
    // A field's %a is looked up as the scalar p_a, so [%a/100] gives 3 / 100 = 0.03.
    engine.setScalar("p_a", 3.0);
    struct Case {
        const char* text;
        double value; // NaN compared as NaN
        ip::ErrorCode code;
        const char* message;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"1e3", 1000.0, ip::kSuccess, ""},
        {"-2.5", -2.5, ip::kSuccess, ""},
        {"+4", 4.0, ip::kSuccess, ""},
        {"0x10", 16.0, ip::kSuccess, ""},
        {"0x1p-2", 0.25, ip::kSuccess, ""},
        {"-INF", -HUGE_VAL, ip::kSuccess, ""},
        {"Infinity", HUGE_VAL, ip::kSuccess, ""},
        {"nan", nan, ip::kSuccess, ""},
        {"0.0", 0.0, ip::kSuccess, ""},
        {"2*3", 6.0, ip::kSuccess, ""},
        {"[%a/100]", 0.03, ip::kSuccess, ""},
        {"1e999", HUGE_VAL, ip::kSuccess, ""}, // out of range: the engine's infinity
        {"1e-320", 1e-320, ip::kSuccess, ""},  // underflow: through the engine
        // Fortran double-precision exponents, also inside an expression.
        {"1.0d-4", 1.0e-4, ip::kSuccess, ""},
        {"2.5D+1", 25.0, ip::kSuccess, ""},
        {"2*1d2", 200.0, ip::kSuccess, ""},
        {"1.5d", 0.0, ip::kError, "Failed to compile expression: 1.5d"},
        {"", nan, ip::kError, "Empty expression"},
        {"0/0", nan, ip::kError, "Not a number"},
        {"x+", 0.0, ip::kError, "Failed to compile expression: x+"},
    };
    for (const Case& c : cases) {
        // No row expects -1, so the failing rows also prove that the output is written: 0 when
        // compiling fails, NaN for empty text and 0/0.
        double v = -1.0;
        const ip::ParseResult r = ip::fieldToNumber(engine, c.text, v);
        EXPECT_EQ(r.first, c.code) << c.text;
        EXPECT_EQ(r.second, c.message) << c.text;
        // NaN equals nothing, and the difference of two infinities is NaN, so neither suits the
        // tolerance check.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(v)) << c.text;
        else if (std::isinf(c.value))
            EXPECT_EQ(v, c.value) << c.text;
        else
            EXPECT_NEAR(v, c.value, 1e-15) << c.text;
    }
}

TEST(Fields, PlainNumbersNeverReachTheEngine) {
    double v = 0.0;
    EXPECT_TRUE(ip::plainNumber("12345", v));
    EXPECT_TRUE(ip::plainNumber(" 1.5", v)); // the C conversion skips leading blanks
    EXPECT_FALSE(ip::plainNumber("1.5 ", v));
    EXPECT_FALSE(ip::plainNumber("1e999", v));
    EXPECT_FALSE(ip::plainNumber("1e-320", v)); // underflow is out of range too
    EXPECT_FALSE(ip::plainNumber("2*3", v));
    EXPECT_FALSE(ip::plainNumber("e", v));
}

TEST(Fields, ParseNumericLine) {
    ip::ExpressionEngine engine;
    // A bad field neither stops the line nor shifts the fields after it: the empty one gives NaN,
    // the one that does not compile gives 0.
    const std::vector<double> v = ip::parseNumericLine(engine, "1,,x+, 2*2");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_TRUE(std::isnan(v[1]));
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[3], 4.0);
}
