// Expected strings are what gfortran writes for the same edit descriptor and value.
#include "core/fortran_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tervane::ffmt;

TEST(FortranFormat, Integers) {
    EXPECT_EQ(I(-123, 8), "    -123");
    EXPECT_EQ(I(12345, 3), "***");
    EXPECT_EQ(I(42, 8, 5), "   00042");
    EXPECT_EQ(I(-999, 4), "-999");
    EXPECT_EQ(I(-9999, 4), "****");
    EXPECT_EQ(I(std::numeric_limits<std::int64_t>::min(), 20), "-9223372036854775808");
}

TEST(FortranFormat, FixedPoint) {
    struct Case { double v; int w, d; const char* want; };
    // 0.125 and 0.375 are exact ties in binary and go to the even digit, 0.12 and 0.38. A negative
    // value rounded to zero keeps its sign. The zero before the point is given up when space is
    // short: 0.5 fits 4 columns as .500, but -0.5 would need 5.
    const Case cases[] = {
        {0.125, 5, 2, " 0.12"},   {0.375, 5, 2, " 0.38"}, {2.5, 5, 2, " 2.50"},
        {2.5, 5, 0, "   2."},     {-0.0001, 6, 3, "-0.000"}, {0.5, 4, 3, ".500"},
        {-0.5, 4, 3, "****"},     {0.5, 3, 3, "***"},     {1e20, 10, 3, "**********"},
        {-0.0, 8, 3, "  -0.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(F(c.v, c.w, c.d), c.want) << c.v;
}

TEST(FortranFormat, Exponential) {
    EXPECT_EQ(E(1234.5678, 12, 4), "  0.1235E+04");
    EXPECT_EQ(E(-0.000123456, 12, 4), " -0.1235E-03");
    EXPECT_EQ(E(0.0, 12, 4), "  0.0000E+00");
    EXPECT_EQ(E(-0.0, 12, 4), " -0.0000E+00");
    // 1.0e100 is 0.1 times 10 to the 101, and three exponent digits push out the E; 1.0e-100 has
    // exponent -99 here and keeps it.
    EXPECT_EQ(E(1.0e100, 12, 4), "  0.1000+101");
    EXPECT_EQ(E(1.0e-100, 12, 4), "  0.1000E-99");
    // The fifth argument is the scale factor, moving one digit before the point; the fourth, used
    // below, sets the number of exponent digits.
    EXPECT_EQ(E(1234.5678, 12, 4, 0, 1), "  1.2346E+03");
    EXPECT_EQ(E(1.5e-200, 10, 3, 3), "0.150E-199");
    EXPECT_EQ(E(-1.5, 9, 3), "-.150E+01");
    EXPECT_EQ(E(1.5, 9, 3), "0.150E+01");
    EXPECT_EQ(E(0.99995, 12, 4), "  0.1000E+01");
    // 9.96 is 0.996E+01; rounding to one digit carries to 1.0, so the exponent goes up by one.
    EXPECT_EQ(E(9.96, 8, 1), " 0.1E+02");
    EXPECT_EQ(E(std::numeric_limits<double>::max(), 12, 4), "  0.1798+309");
    EXPECT_EQ(ES(1234.5678, 12, 4), "  1.2346E+03");
}

TEST(FortranFormat, General) {
    EXPECT_EQ(G(1234.5678, 12, 4), "   1235.    ");
    EXPECT_EQ(G(0.05, 12, 4), "  0.5000E-01");
    EXPECT_EQ(G(99999.0, 12, 4), "  0.1000E+06");
    EXPECT_EQ(G(0.0, 12, 4), "   0.000    ");
    // The choice between fixed and exponent form follows the rounded value: 9999.5 becomes 10000
    // and needs an exponent, while 0.099996 becomes 0.1000 and stays fixed. The fixed form ends in
    // four blanks where the exponent would stand.
    EXPECT_EQ(G(9999.5, 12, 4), "  0.1000E+05");
    EXPECT_EQ(G(0.09999, 12, 4), "  0.9999E-01");
    EXPECT_EQ(G(0.099996, 12, 4), "  0.1000    ");
    EXPECT_EQ(G(1e20, 15, 6), "   0.100000E+21");
    EXPECT_EQ(G(1e-3, 15, 6, 0, 1), "   1.000000E-03");
    // The scale factor acts only in the exponent form, so 100 is not shifted.
    EXPECT_EQ(G(1e2, 15, 6, 0, 1), "    100.000    ");
}

TEST(FortranFormat, NonFinite) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(E(inf, 12, 4), "    Infinity");
    EXPECT_EQ(F(-inf, 12, 4), "   -Infinity");
    EXPECT_EQ(E(std::nan(""), 12, 4), "         NaN");
}

TEST(FortranFormat, ListDirected) {
    // Doubles show 17 significant digits, enough to reveal that -2.5e-7 is stored slightly off.
    // Fixed values end in five blanks, the width of an exponent such as E+020.
    EXPECT_EQ(ld_real(1.5), "   1.5000000000000000     ");
    EXPECT_EQ(ld_real(1.0e20), "   1.0000000000000000E+020");
    EXPECT_EQ(ld_real(-2.5e-7), "  -2.4999999999999999E-007");
    EXPECT_EQ(ld_real(1.0e16), "   10000000000000000.     ");
    EXPECT_EQ(ld_real(1.0 / 3.0), "  0.33333333333333331     ");
    EXPECT_EQ(ld_int(123456789), "   123456789");
    EXPECT_EQ(ld_int64(12345678901LL), "          12345678901");
    EXPECT_EQ(ld_real4(1.5f), "   1.50000000    ");
}

TEST(FortranFormat, FormatStrings) {
    // The 1p stays in force for both e15.6 fields that follow it.
    EXPECT_EQ(format("(a,i8,1p,2e15.6)", {"x=", 5, 1234.5678, -2e-5}),
              "x=       5   1.234568E+03  -2.000000E-05");
    EXPECT_EQ(format("(3x,'t=',f6.2)", {1.5}), "   t=  1.50");
    EXPECT_EQ(format("(a5,'|',a)", {"abcdefgh", "tail"}), "abcde|tail");
    // Reversion to the last group starts a new record.
    EXPECT_EQ(format("(a,2(i3))", {"n", 1, 2, 3, 4}), "n  1  2\n  3  4");
    // Output stops at the first data descriptor without an item.
    EXPECT_EQ(format("(i2,' and ',i2)", {7}), " 7 and ");
    EXPECT_THROW(format("(i5)", {1.5}), std::invalid_argument);
    EXPECT_THROW(format("(q5)", {1}), std::invalid_argument);
}

TEST(FortranFormat, ListDirectedExponentForms) {
    EXPECT_EQ(ld_real(0.09), "   8.9999999999999997E-002");
    // A subnormal value has few significant bits, so the nearest double to 1e-320 already differs
    // in the fifth digit and prints with exponent -321.
    EXPECT_EQ(ld_real(1e-320), "   9.9998886718268301E-321");
    EXPECT_EQ(ld_real(0.0), "   0.0000000000000000     ");
    EXPECT_EQ(ld_real4(1.0e20f), "   1.00000002E+20");
}
