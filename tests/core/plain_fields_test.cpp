#include "core/plain_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tervane;

TEST(PlainFields, OnlyPlainFieldsAreCapitalised) {
    struct Case {
        const char* line;
        const char* want;
    };
    const Case cases[] = {
        {"1.0e-3, a", "1.0E-3, A"},         // an exponent sign keeps the field plain
        {"*keyword_x, b", "*KEYWORD_X, B"}, // column 1 is exempt from the '*' test
        {"-a, b", "-A, B"},                 // and from the sign test
        {"a,-b", "A,-b"},                   // a sign after a comma makes an expression
        {"%name, [2*n], fcn(3), x", "%name, [2*n], fcn(3), X"},
        {"2*x, y/z, mm", "2*x, y/z, MM"},
        {"a+1, 1e+2b", "a+1, 1E+2B"},
    };
    const std::vector<std::int32_t> no_mask;
    for (const Case& c : cases) {
        std::string line = c.line;
        plain_fields_to_upper(line, no_mask);
        EXPECT_EQ(line, c.want) << c.line;
    }
    std::string line = "abc, def";
    const std::vector<std::int32_t> mask = {0, 1, 0, 0, 0, 0, 1, 0};
    plain_fields_to_upper(line, mask);
    EXPECT_EQ(line, "AbC, DeF");
}
