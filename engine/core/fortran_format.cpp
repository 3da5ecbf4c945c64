/*
 * Turns integers, reals, logicals and text into fixed-width Fortran fields and interprets whole
 * format strings on top of those field functions. The numeric functions build an unpadded text and
 * hand it to right(), which pads it or replaces it with asterisks. format() parses its string into
 * a tree of nodes, then a Writer walks the tree, taking one item per data descriptor and carrying
 * the scale factor along. No state survives a call; malformed formats and items of the wrong type
 * throw std::invalid_argument.
 */
#include "core/fortran_format.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace tervane::ffmt {
namespace {

std::string stars(int w) { return std::string(w > 0 ? w : 0, '*'); }

std::string right(std::string s, int w) {
    // The size is compared as int so that a negative w also ends here, where stars() gives an
    // empty text; past this test w - s.size() cannot wrap. "-12" becomes "  -12" in 5 columns and
    // "**" in 2.
    if (static_cast<int>(s.size()) > w) return stars(w);
    return std::string(w - s.size(), ' ') + s;
}

// Infinity and NaN as gfortran writes them for every real descriptor.
std::string non_finite(double v, int w) {
    if (std::isnan(v)) return w < 3 ? stars(w) : right("NaN", w);
    const bool neg = std::signbit(v);
    std::string s;
    // The sign needs a column of its own: in 8 columns plus infinity is "Infinity", while minus
    // infinity falls back to "-Inf" behind four blanks.
    if (w >= 8 + (neg ? 1 : 0))
        s = "Infinity";
    else if (w >= 3 + (neg ? 1 : 0))
        s = "Inf";
    else
        return stars(w);
    return right(neg ? "-" + s : s, w);
}

// |v| rounded to nsig significant digits: the digit string and the decimal exponent X
// of the form d.ddd x 10^X.
void sig_digits(double av, int nsig, std::string& digits, int& x) {
    if (av == 0.0) {
        digits.assign(nsig, '0');
        x = -1; // so that 0.000 x 10^(x+1) prints exponent 0
        return;
    }
    std::vector<char> buf(nsig + 32);
    // The C library rounds and carries into the exponent, so 9.996 at three digits prints as
    // 1.00e+01 and yields digits "100" with x = 1. Callers must take the exponent from here and
    // not from the unrounded value.
    std::snprintf(buf.data(), buf.size(), "%.*e", nsig - 1, av);
    digits.clear();
    const char* p = buf.data();
    for (; *p && *p != 'e'; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p))) digits.push_back(*p);
    x = std::atoi(p + 1);
}

// Exponent field for the power pe and the width e, where e <= 0 means no width was given. Power 4
// gives "E+04" without a width and "E+004" for e = 3; 101 gives "+101" without a width. An empty
// result means the exponent does not fit, and E and ES then fill the field with asterisks.
std::string exponent_text(int pe, int e) {
    const int a = std::abs(pe);
    const char sign = pe < 0 ? '-' : '+';
    char buf[32];
    if (e <= 0) {
        if (a <= 99) {
            std::snprintf(buf, sizeof buf, "E%c%02d", sign, a);
            return buf;
        }
        if (a <= 999) {
            std::snprintf(buf, sizeof buf, "%c%03d", sign, a);
            return buf;
        }
        return {};
    }
    std::string digits = std::to_string(a);
    if (static_cast<int>(digits.size()) > e) return {};
    return std::string("E") + sign + std::string(e - digits.size(), '0') + digits;
}

} // namespace

std::string I(std::int64_t v, int w, int m) {
    if (m == 0 && v == 0) return std::string(w, ' ');
    // Negating the smallest 64-bit integer would overflow, so one is added before the negation and
    // again afterwards in unsigned arithmetic: -5 goes through 4 to 5.
    std::string digits = std::to_string(v < 0 ? -(v + 1) + 1ULL : static_cast<unsigned long long>(v));
    if (m > 0 && static_cast<int>(digits.size()) < m) digits.insert(0, m - digits.size(), '0');
    return right(v < 0 ? "-" + digits : digits, w);
}

std::string F(double v, int w, int d) {
    if (!std::isfinite(v)) return non_finite(v, w);
    const double av = std::fabs(v);
    // The first call only measures: a large double has hundreds of digits ahead of the point, so
    // no fixed buffer is assumed.
    const int n = std::snprintf(nullptr, 0, "%.*f", d, av);
    std::string s(n, '\0');
    std::snprintf(s.data(), n + 1, "%.*f", d, av);
    // "%.0f" prints no point, but an F field has one even without decimals: 3.0 with d = 0 is
    // "3.".
    if (d == 0) s += '.';
    // The sign comes from the sign bit, so -0.0 and values that round to zero keep their minus:
    // -0.004 with d = 2 is "-0.00".
    if (std::signbit(v)) s.insert(0, "-");
    if (static_cast<int>(s.size()) > w) {
        // Drop the optional zero in front of the point before giving up.
        const std::size_t z = std::signbit(v) ? 1 : 0;
        if (s.compare(z, 2, "0.") == 0) s.erase(z, 1);
    }
    return right(s, w);
}

std::string E(double v, int w, int d, int e, int k) {
    if (!std::isfinite(v)) return non_finite(v, w);
    // Outside -d < k < d + 2 no digits would be left to print. For k <= 0 the mantissa holds -k
    // zeros and d + k digits after the point; for k > 0 it holds k digits before the point and d +
    // 1 - k after it.
    if (k <= -d || k >= d + 2) return stars(w);
    const int nsig = k <= 0 ? d + k : d + 1;
    std::string digits;
    int x = 0;
    sig_digits(std::fabs(v), nsig, digits, x);
    // Moving the point k places right lowers the exponent by k. For 1234.5678 with d = 4, x is 3:
    // k = 0 gives "0.1235E+04" and k = 1 gives "1.2346E+03". Zero has its exponent fixed at 0 for
    // any k.
    const int pe = (v == 0.0) ? 0 : x + 1 - k;
    std::string mant;
    if (k <= 0)
        mant = "0." + std::string(-k, '0') + digits;
    else
        mant = digits.substr(0, k) + "." + digits.substr(k);
    const std::string ex = exponent_text(pe, e);
    if (ex.empty()) return stars(w);
    std::string s = (std::signbit(v) ? "-" : "") + mant + ex;
    // With k <= 0 the zero before the point is optional, and dropping it gains one column:
    // "0.1235E+04" fits 9 columns as ".1235E+04". With k > 0 that position holds a significant
    // digit and must stay.
    if (static_cast<int>(s.size()) > w && k <= 0) {
        const std::size_t z = std::signbit(v) ? 1 : 0;
        s.erase(z, 1);
    }
    return right(s, w);
}

std::string ES(double v, int w, int d, int e) {
    if (!std::isfinite(v)) return non_finite(v, w);
    std::string digits;
    int x = 0;
    sig_digits(std::fabs(v), d + 1, digits, x);
    const int pe = (v == 0.0) ? 0 : x;
    const std::string ex = exponent_text(pe, e);
    if (ex.empty()) return stars(w);
    return right((std::signbit(v) ? "-" : "") + digits.substr(0, 1) + "." + digits.substr(1) + ex,
                 w);
}

std::string G(double v, int w, int d, int e, int k) {
    if (!std::isfinite(v)) return non_finite(v, w);
    // Blanks that stand in for the exponent, so that F and E forms line up in a column: four for
    // the default "E+04", e + 2 with an exponent width.
    const int nb = e > 0 ? e + 2 : 4;
    // Zero is printed with d - 1 decimals, as if one digit stood before the point; the general
    // path below would give it d.
    if (v == 0.0) return F(v, w - nb, d - 1) + std::string(nb, ' ');
    std::string digits;
    int x = 0;
    sig_digits(std::fabs(v), d, digits, x);
    // n counts the digits before the point after rounding, so the form is chosen from the rounded
    // value. 1234.5 with w = 12 and d = 6 has n = 4: F gets 8 columns and 2 decimals, " 1234.50",
    // and four blanks follow.
    const int n = x + 1;
    if (n >= 0 && n <= d) return F(v, w - nb, d - n) + std::string(nb, ' ');
    return E(v, w, d, e, k);
}

std::string A(std::string_view s, int w) {
    if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, w));
    return std::string(w - s.size(), ' ') + std::string(s);
}

std::string ld_int(std::int32_t v) { return " " + I(v, 11); }
std::string ld_int64(std::int64_t v) { return " " + I(v, 20); }
namespace {
// List-directed reals: the F form of G with sig significant digits, or else the 1P E form
// with the same number of significant digits.
std::string ld_general(double v, int w, int sig, int e) {
    const std::string g = G(v, w, sig, e, 0);
    if (g.find('E') == std::string::npos && g.find_first_of("+-", 1) == std::string::npos)
        return g;
    if (!std::isfinite(v)) return g;
    // With k = 1 E prints d + 1 significant digits, hence sig - 1: for ld_real 16 decimals and one
    // digit before the point make 17.
    return E(v, w, sig - 1, e, 1);
}
} // namespace

std::string ld_real(double v) { return " " + ld_general(v, 25, 17, 3); }
std::string ld_real4(float v) { return " " + ld_general(v, 16, 9, 2); }
std::string ld_logical(bool v) { return v ? " T" : " F"; }

// ---------------------------------------------------------------------------------------
// Format-string interpreter.

namespace {

// One element of a parsed format. The meaning of w depends on kind: field width for Data, number
// of blanks for Skip, the factor for Scale. A w or d of -1 means not given, and so does an e of 0.
struct Node {
    enum Kind { Data, Literal, Skip, Scale, Slash, Group } kind = Literal;
    char code = 0;      // data: 'I', 'F', 'E', 'S' (ES), 'G', 'A', 'L'
    int w = -1, d = -1, e = 0;
    int repeat = 1;
    std::string text;   // literal
    std::vector<Node> children;
};

struct Parser {
    std::string_view s;
    std::size_t p = 0;

    [[noreturn]] void fail(const char* why) const {
        throw std::invalid_argument(std::string("format \"") + std::string(s) + "\": " + why);
    }
    void blanks() {
        while (p < s.size() && s[p] == ' ') ++p;
    }
    // Reads an optionally signed integer after blanks. On failure out keeps its value and a lone
    // minus is given back, though the blanks stay consumed; list() relies on this to try for a
    // count before each descriptor.
    bool number(int& out) {
        blanks();
        bool neg = false;
        if (p < s.size() && s[p] == '-') {
            neg = true;
            ++p;
        }
        if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) {
            if (neg) --p;
            return false;
        }
        int v = 0;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) v = v * 10 + (s[p++] - '0');
        out = neg ? -v : v;
        return true;
    }
    // Parses up to and including the closing character, calling itself for nested groups. Commas
    // are skipped like blanks, so "(i5 f8.2)" parses the same as "(i5,f8.2)".
    std::vector<Node> list(char close) {
        std::vector<Node> out;
        for (;;) {
            blanks();
            if (p >= s.size()) {
                if (close) fail("unbalanced parentheses");
                return out;
            }
            const char c = s[p];
            if (c == close) {
                ++p;
                return out;
            }
            if (c == ',') {
                ++p;
                continue;
            }
            if (c == '/') {
                ++p;
                Node n;
                n.kind = Node::Slash;
                out.push_back(n);
                continue;
            }
            if (c == '\'' || c == '"') {
                Node n;
                n.kind = Node::Literal;
                ++p;
                for (;;) {
                    if (p >= s.size()) fail("unterminated literal");
                    if (s[p] == c) {
                        // A doubled quote inside a literal stands for one quote character.
                        if (p + 1 < s.size() && s[p + 1] == c) {
                            n.text.push_back(c);
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    n.text.push_back(s[p++]);
                }
                out.push_back(n);
                continue;
            }
            int count = 1;
            // The number read here is a repeat count, a number of blanks or a scale factor,
            // depending on the letter that follows.
            const bool has_count = number(count);
            blanks();
            if (p >= s.size()) fail("descriptor expected");
            const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
            Node n;
            n.repeat = count;
            if (u == '(') {
                ++p;
                n.kind = Node::Group;
                n.children = list(')');
            } else if (u == 'X') {
                ++p;
                n.kind = Node::Skip;
                // The count moves into w and repeat goes back to 1; with both set, "3x" would
                // write nine blanks.
                n.w = has_count ? count : 1;
                n.repeat = 1;
            } else if (u == 'P') {
                ++p;
                if (!has_count) fail("scale factor needs a value");
                n.kind = Node::Scale;
                n.w = count;
                n.repeat = 1;
            } else if (u == 'I' || u == 'F' || u == 'E' || u == 'G' || u == 'A' || u == 'L') {
                ++p;
                n.kind = Node::Data;
                n.code = u;
                if (u == 'E' && p < s.size() && std::toupper(static_cast<unsigned char>(s[p])) == 'S') {
                    n.code = 'S';
                    ++p;
                }
                int w = -1;
                if (number(w)) n.w = w;
                if (p < s.size() && s[p] == '.') {
                    ++p;
                    if (!number(n.d)) fail("digits expected after '.'");
                }
                // After E, ES or G an E is taken as the exponent width, so a following E
                // descriptor needs a separating comma or blank. After F it starts a new
                // descriptor.
                if (p < s.size() && std::toupper(static_cast<unsigned char>(s[p])) == 'E' &&
                    (n.code == 'E' || n.code == 'S' || n.code == 'G')) {
                    ++p;
                    if (!number(n.e)) fail("exponent width expected");
                }
                if (n.code != 'A' && n.w < 0) fail("width expected");
                if ((n.code == 'F' || n.code == 'E' || n.code == 'S' || n.code == 'G') && n.d < 0)
                    fail("digits expected");
            } else {
                fail("unknown descriptor");
            }
            out.push_back(n);
        }
    }
};

// Walks the node tree and appends to out. The item position and the scale factor carry over
// between groups and into repeated passes, so a "1p" stays in force until another P descriptor
// changes it.
struct Writer {
    const Item* items;
    std::size_t count;
    std::size_t next = 0;
    int scale = 0;
    std::string out;

    // Returns false when a data descriptor finds no item left: output stops there.
    bool run(const std::vector<Node>& nodes) {
        for (const Node& n : nodes) {
            for (int r = 0; r < n.repeat; ++r) {
                switch (n.kind) {
                case Node::Literal: out += n.text; break;
                case Node::Skip: out.append(n.w, ' '); break;
                case Node::Scale: scale = n.w; break;
                case Node::Slash: out += '\n'; break;
                case Node::Group:
                    if (!run(n.children)) return false;
                    break;
                case Node::Data:
                    // Literals ahead of the unmatched descriptor are already written: "(i3,'
                    // a',i3)" with the single item 5 gives "  5 a".
                    if (next >= count) return false;
                    out += item(n, items[next++]);
                    break;
                }
            }
        }
        return true;
    }

    static double real_of(const Item& it) {
        if (auto* d = std::get_if<double>(&it)) return *d;
        if (auto* i = std::get_if<std::int64_t>(&it)) return static_cast<double>(*i);
        throw std::invalid_argument("format: real descriptor given a non-numeric item");
    }

    std::string item(const Node& n, const Item& it) const {
        switch (n.code) {
        case 'I':
            // The digits after the point serve as the minimum digit count; the -1 of a missing
            // part switches that off.
            if (auto* i = std::get_if<std::int64_t>(&it)) return I(*i, n.w, n.d);
            throw std::invalid_argument("format: I descriptor given a non-integer item");
        case 'F': return F(real_of(it), n.w, n.d);
        case 'E': return E(real_of(it), n.w, n.d, n.e, scale);
        case 'S': return ES(real_of(it), n.w, n.d, n.e);
        case 'G':
            // G follows the type of the item: integers as I, text as A, the rest as reals, where a
            // logical makes real_of() throw.
            if (auto* i = std::get_if<std::int64_t>(&it)) return I(*i, n.w);
            if (auto* s = std::get_if<std::string_view>(&it)) return A(*s, n.w);
            return G(real_of(it), n.w, n.d, n.e, scale);
        case 'L':
            if (auto* b = std::get_if<bool>(&it)) return A(*b ? "T" : "F", n.w);
            throw std::invalid_argument("format: L descriptor given a non-logical item");
        case 'A':
            if (auto* s = std::get_if<std::string_view>(&it))
                return n.w < 0 ? std::string(*s) : A(*s, n.w);
            throw std::invalid_argument("format: A descriptor given a non-text item");
        }
        return {};
    }
};

bool has_data(const std::vector<Node>& nodes) {
    for (const Node& n : nodes)
        if (n.kind == Node::Data || (n.kind == Node::Group && has_data(n.children))) return true;
    return false;
}

} // namespace

std::string format(std::string_view fmt, std::initializer_list<Item> items) {
    Parser ps{fmt};
    ps.blanks();
    if (ps.p >= fmt.size() || fmt[ps.p] != '(') ps.fail("must begin with '('");
    ++ps.p;
    const std::vector<Node> nodes = ps.list(')');
    Writer wr{items.begin(), items.size(), 0, 0, {}};
    if (!wr.run(nodes) || wr.next >= wr.count) return wr.out;
    // Without a data descriptor the items left could not be consumed by further passes.
    if (!has_data(nodes)) throw std::invalid_argument("format: items left but no data descriptor");
    // Format reversion: a new record, then again from the last top-level group (or the start).
    std::vector<Node> again = nodes;
    for (std::size_t i = nodes.size(); i-- > 0;)
        if (nodes[i].kind == Node::Group) {
            // The pass repeats from the last top-level group with its repeat count and whatever
            // follows it: "(i3,2(f6.1),a)" goes on with "2(f6.1),a".
            again.assign(nodes.begin() + i, nodes.end());
            break;
        }
    // Five integers through "(2i3)" give three lines, the last one ending where the items run out.
    while (wr.next < wr.count) {
        wr.out += '\n';
        if (!wr.run(again)) break;
    }
    return wr.out;
}

} // namespace tervane::ffmt
