#pragma once
// Fortran-style formatted output. Every fixed-column text the solver writes (echo lines,
// result headers, messages, reports) goes through these edit descriptors so that columns
// and rounding are the same everywhere. Digits are produced by the C library with
// round-to-nearest, ties to even on exact binary values, as gfortran does.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace tervane::ffmt {

// Iw and Iw.m: right-justified; a value that does not fit gives w asterisks.
std::string I(std::int64_t v, int w, int m = -1);

// Fw.d: fixed point; "0." is written only when there is room for the zero.
std::string F(double v, int w, int d);

// Ew.d, Ew.dEe with scale factor k (k = 1 is the "1p" form): "0.1235E+04".
// Without an exponent width, exponents of 100 to 999 drop the letter ("0.1000+101").
std::string E(double v, int w, int d, int e = 0, int k = 0);

// ESw.d[Ee]: scientific form "1.2346E+03".
std::string ES(double v, int w, int d, int e = 0);

// Gw.d[Ee] with scale factor k: F form with trailing blanks for 0.1 <= |v| < 10**d,
// else the E form with the scale factor.
std::string G(double v, int w, int d, int e = 0, int k = 0);

// Aw: the text cut to w characters or right-justified in w.
std::string A(std::string_view s, int w);

// List-directed items as gfortran writes them, each with its leading separator blank:
// 4-byte integer " " + I11, 8-byte integer " " + I20, 8-byte real " " + G25.17 (17
// significant digits, E form with three exponent digits), 4-byte real " " + G16.9 (E form
// with two), logical " T" / " F".
std::string ld_int(std::int32_t v);
std::string ld_int64(std::int64_t v);
std::string ld_real(double v);
std::string ld_real4(float v);
std::string ld_logical(bool v);

// A small interpreter for format strings such as "(a,i8,1p,2e15.6)" or "(3x,'t=',f10.3)".
// Supported: I, F, E, ES, G, A (with or without width), L, X, P, quoted literals,
// "/" (line feed) and repeat counts on descriptors and parenthesised groups. The format is
// reused from its start when items remain, after a line feed, as Fortran does.
using Item = std::variant<std::int64_t, double, std::string_view, bool>;
std::string format(std::string_view fmt, std::initializer_list<Item> items);

} // namespace tervane::ffmt
