/*
 * Turns the text of an expression into parallel arrays of token codes, integers and reals, ends
 * the run on text it cannot read, and can write shifted ids back into the text. expr_parse builds
 * one Scanner per call: run clears the caller's lists, prepare copies the text, and a single walk
 * from left to right hands each stretch to a reader for entities, numbers, parameters, Python
 * functions or names, which add tokens through emit. A name may leave an id offset that the next
 * number uses up, and finish copies the shifted text back. Names also set global switches that
 * later calls leave set.
 */
#include "functions/expression_parser.hpp"

#include "core/run_state.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "functions/parameters.hpp"
#include "functions/python_functions.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string_view>

namespace tervane {

// At 1, prepare blanks quoted stretches in the scanned copy and in the caller's text; at other
// values a quotation mark goes through the scan like other characters.
std::int32_t expr_blank_quotes = 0;
// Read while parsing: r1 to r6 become literals with the value the counter has at that moment, so a
// token list does not follow later changes of a counter.
std::array<std::int32_t, 6> repeat_cycle_counters{};
// read_name puts this switch and the next two to 1 when certain names occur. No parse puts them
// back to 0, so they sum up the expressions read since expression_state_reset.
std::int32_t impulse_intensity_switch = 0;
std::int32_t element_damage_switch = 0;
std::int32_t acceleration_max_switch = 0;
std::int32_t python_function_ref_count = 0;

namespace {

constexpr int kPythonRecord = 41;
constexpr double kPiLiteral = 3.14159265359; // the language's own value of pi
constexpr int kErrInvalid = 49, kErrFormat = 119, kErrBrackets = 132;

// Include offset taken by a name: none, the part id offset, the geometry (and other numbered
// entity) id offset.
enum Offset : std::int8_t { kNoOffset = 0, kPartOffset = 1, kGeometryOffset = 2 };

// Several names may share one code, as sigxy and sigyx do; the evaluator's token list then does
// not show which spelling was used.
struct Name {
    std::string_view name;
    std::int16_t code;
    std::int8_t cls; // ExpressionClass of the name
    std::int8_t offset;
};

// Every name of the language with its code, its class and the id offset it takes; longest
// names first.
constexpr Name kNames[] = {
    {"lognorminv", 282, 3, 0}, {"dist_surf", 242, 3, 0},  {"normalize", 266, 0, 0},
    {"croot_max", 283, 0, 0},  {"table_fcn", 284, 2, 0},  {"epsp_part", 486, 2, 0},
    {"pres_part", 487, 2, 0},  {"path_proj", 607, 2, 0},  {"face_val0", 611, 3, 0},
    {"rate_part", 613, 2, 0},  {"wflux_cfd", 614, 2, 0},  {"dnorm_min", 3203, 3, 0},
    {"dnorm_max", 3204, 3, 0}, {"vnorm_avg", 3244, 2, 0}, {"smooth_d", 228, 1, 0},
    {"smooth_v", 229, 1, 0},   {"smooth_a", 230, 1, 0},   {"mine_dry", 240, 3, 0},
    {"vol_geo0", 255, 2, 0},   {"T_sensor", 256, 2, 0},   {"dvol_geo", 263, 2, 0},
    {"specimen", 439, 2, 0},   {"vmax_cfd", 603, 2, 0},   {"dmg_part", 605, 2, 0},
    {"crr_part", 606, 2, 0},   {"face_val", 612, 3, 0},   {"cog_part", 618, 2, 0},
    {"R_bubble", 3242, 2, 0},  {"W_bubble", 3243, 2, 0},  {"porosity", 3245, 2, 0},
    {"airy_vp", 237, 3, 0},    {"airy_vn", 239, 3, 0},    {"sig_eff", 253, 3, 0},
    {"vol_geo", 254, 2, 0},    {"norminv", 281, 1, 0},    {"vmax_dp", 490, 2, 0},
    {"wd_part", 617, 2, 0},    {"sph_jet", 602, 2, 0},   {"vol_fs", 226, 2, 0},
    {"matmul", 269, 0, 0},     {"transp", 270, 0, 0},     {"rotmat", 271, 0, 0},
    {"xs_old", 413, 2, 2},     {"ys_old", 414, 2, 2},     {"zs_old", 415, 2, 2},
    {"depsps", 420, 2, 2},     {"dmg_es", 435, 2, 2},     {"sigxxs", 436, 2, 2},
    {"sigyys", 437, 2, 2},     {"sigzzs", 438, 2, 2},     {"triaxs", 457, 2, 2},
    {"nlodes", 459, 2, 2},     {"xmax_p", 484, 2, 0},     {"thicks", 485, 2, 2},
    {"epsxxs", 492, 2, 2},     {"epsyys", 493, 2, 2},     {"epszzs", 494, 2, 2},
    {"vmax_p", 604, 2, 0},     {"SC_jet", 615, 2, 0},     {"sc_jet", 615, 2, 0},
    {"thetax", 3179, 2, 0},    {"thetay", 3180, 2, 0},    {"thetaz", 3181, 2, 0},
    {"volfs", 226, 2, 0},      {"seffp", 253, 2, 1},      {"floor", 260, 0, 0},
    {"round", 261, 0, 0},      {"table", 265, 2, 0},      {"cross", 268, 0, 0},
    {"asinr", 276, 0, 0},      {"acosr", 277, 0, 0},      {"atanr", 278, 0, 0},
    {"log10", 279, 0, 0},      {"epsps", 419, 2, 0},      {"fxsec", 446, 2, 2},
    {"fysec", 447, 2, 2},      {"fzsec", 448, 2, 2},      {"txsec", 450, 2, 2},
    {"tysec", 451, 2, 2},      {"tzsec", 452, 2, 2},      {"fuser", 454, 2, 2},
    {"lodes", 458, 2, 2},      {"sig1s", 461, 2, 2},      {"slabx", 481, 2, 0},
    {"slaby", 482, 2, 0},      {"slabz", 483, 2, 0},      {"xmaxp", 484, 2, 0},
    {"hists", 491, 2, 0},      {"vnorm", 3158, 3, 0},     {"xnorm", 3159, 3, 0},
    {"ynorm", 3160, 3, 0},     {"znorm", 3161, 3, 0},     {"sigy0", 3163, 3, 0},
    {"vtang", 3169, 3, 0},     {"dnorm", 3173, 3, 0},     {"theta", 3175, 3, 0},
    {"spinx", 3182, 3, 0},     {"spiny", 3183, 3, 0},     {"spinz", 3184, 3, 0},
    {"fnorm", 3185, 2, 0},     {"ftang", 3186, 2, 0},     {"dispx", 3187, 2, 0},
    {"dispy", 3188, 2, 0},     {"dispz", 3189, 2, 0},     {"sigxx", 3191, 3, 0},
    {"sigyy", 3192, 3, 0},     {"sigzz", 3193, 3, 0},     {"sigxy", 3194, 3, 0},
    {"sigyx", 3194, 3, 0},     {"sigyz", 3195, 3, 0},     {"sigzy", 3195, 3, 0},
    {"sigxz", 3196, 3, 0},     {"sigzx", 3196, 3, 0},     {"triax", 3241, 3, 0},
    {"sign", 216, 0, 0},       {"sqrt", 227, 0, 0},       {"tanh", 236, 0, 0},
    {"airy", 238, 1, 0},       {"amax", 251, 3, 0},       {"sinr", 257, 0, 0},
    {"cosr", 258, 0, 0},       {"tanr", 259, 0, 0},       {"dfcn", 262, 2, 2},
    {"asin", 273, 0, 0},       {"acos", 274, 0, 0},       {"atan", 275, 0, 0},
    {"ceil", 304, 0, 0},       {"fsec", 449, 2, 2},       {"tsec", 453, 2, 2},
    {"hist", 456, 3, 0},       {"dmgs", 462, 2, 2},       {"sgps", 489, 2, 0},
    {"dmgp", 601, 2, 1},       {"path", 616, 2, 0},       {"pres", 3151, 3, 0},
    {"epsp", 3162, 0, 0},      {"term", 3166, 0, 0},      {"dist", 3167, 3, 0},
    {"rate", 3170, 0, 0},      {"egeo", 3172, 3, 0},      {"vabs", 3179, 3, 0},
    {"eint", 3190, 3, 0},      {"Wkin", 3197, 2, 0},      {"wkin", 3197, 2, 0},
    {"epsc", 3199, 0, 0},      {"epsv", 3202, 0, 0},      {"seff", 3211, 3, 0},
    {"sig1", 3235, 0, 0},      {"sig2", 3236, 0, 0},      {"sig3", 3237, 0, 0},
    {"lode", 3240, 3, 0},      {"vol0", 3241, 3, 0},      {"Wext", 3243, 2, 0},
    {"dens", 3246, 3, 0},      {"sin", 200, 0, 0},        {"cos", 201, 0, 0},
    {"exp", 202, 0, 0},        {"vxn", 206, 2, 0},        {"vyn", 207, 2, 0},
    {"vzn", 208, 2, 0},        {"fxc", 210, 2, 2},        {"fyc", 211, 2, 2},
    {"fzc", 212, 2, 2},        {"min", 214, 0, 0},        {"max", 215, 0, 0},
    {"log", 218, 0, 0},        {"abs", 219, 0, 0},        {"erf", 220, 0, 0},
    {"Wip", 221, 2, 0},        {"wip", 221, 2, 0},        {"Wkp", 222, 2, 0},
    {"wkp", 222, 2, 0},        {"vxp", 223, 2, 1},        {"vyp", 224, 2, 1},
    {"vzp", 225, 2, 1},        {"fxr", 231, 2, 2},        {"fyr", 232, 2, 2},
    {"fzr", 233, 2, 2},        {"crv", 235, 2, 2},        {"fcn", 235, 2, 2},
    {"fld", 243, 1, 0},        {"dxp", 244, 2, 0},        {"dyp", 245, 2, 0},
    {"dzp", 246, 2, 0},        {"rnd", 247, 2, 0},        {"tan", 252, 0, 0},
    {"map", 264, 0, 0},        {"dot", 267, 0, 0},        {"inv", 272, 0, 0},
    {"mod", 303, 0, 0},        {"axs", 401, 2, 2},        {"ays", 402, 2, 2},
    {"azs", 403, 2, 2},        {"vxs", 404, 2, 2},        {"vys", 405, 2, 2},
    {"vzs", 406, 2, 2},        {"dxs", 407, 2, 2},        {"dys", 408, 2, 2},
    {"dzs", 409, 2, 2},        {"fxj", 421, 2, 2},        {"fyj", 422, 2, 2},
    {"fzj", 423, 2, 2},        {"txj", 424, 2, 2},        {"tyj", 425, 2, 2},
    {"tzj", 426, 2, 2},        {"rxj", 427, 2, 2},        {"ryj", 428, 2, 2},
    {"rzj", 429, 2, 2},        {"rxp", 430, 2, 1},        {"ryp", 431, 2, 1},
    {"rzp", 432, 2, 1},        {"mpp", 433, 2, 1},        {"mpa", 434, 2, 1},
    {"txr", 440, 2, 2},        {"tyr", 441, 2, 2},        {"tzr", 442, 2, 2},
    {"sxj", 443, 2, 2},        {"syj", 444, 2, 2},        {"szj", 445, 2, 2},
    {"sps", 463, 2, 2},        {"iis", 498, 2, 1},        {"sxp", 608, 2, 1},
    {"syp", 609, 2, 1},        {"szp", 610, 2, 1},        {"dmg", 3171, 3, 0},
    {"Wms", 3198, 2, 0},       {"vol", 3240, 3, 0},       {"xn", 203, 2, 0},
    {"yn", 204, 2, 0},         {"zn", 205, 2, 0},         {"vn", 209, 2, 0},
    {"fc", 213, 2, 0},         {"ln", 218, 0, 0},         {"fr", 234, 2, 0},
    {"we", 248, 1, 0},         {"wk", 249, 1, 0},         {"wi", 250, 1, 0},
    {"Ts", 256, 2, 0},         {"xs", 410, 2, 2},         {"ys", 411, 2, 2},
    {"zs", 412, 2, 2},         {"ps", 455, 2, 2},         {"tr", 488, 2, 2},
    {"vx", 3155, 3, 0},        {"vy", 3156, 3, 0},        {"vz", 3157, 3, 0},
    {"dt", 3164, 2, 0},        {"I1", 3232, 3, 0},        {"J2", 3233, 3, 0},
    {"J3", 3234, 3, 0},        {"I2", 3231, 3, 0},        {"H", 217, 0, 0},
    {"d", 280, 1, 0},          {"p", 3151, 3, 0},         {"x", 3152, 3, 0},
    {"y", 3153, 3, 0},         {"z", 3154, 3, 0},         {"t", 3165, 1, 0},
    {"T", 3168, 0, 0},         {"R", 3174, 3, 0},         {"X", 3176, 3, 0},
    {"Y", 3177, 3, 0},         {"Z", 3178, 3, 0},         {"J", 3238, 0, 0},
    {"L", 3239, 0, 0},
};

constexpr int kMaxNameLength = 10;

// The names of one length: a run of kNames, which holds them longest first, so that the scan of
// a word compares it only with the names it could be.
struct NameRun {
    // Half-open range of indices into kNames; equal bounds mean that no name has this length.
    std::size_t begin = 0, end = 0;
};
// Built from the table at compile time: length 10 holds the single entry 0, so its run is 0 to 1,
// and the 13 names of length 9 give 1 to 14. An end of 0 marks a length not met yet, since a used
// run ends at 1 or later.
constexpr std::array<NameRun, kMaxNameLength + 1> kNameRuns = [] {
    std::array<NameRun, kMaxNameLength + 1> runs{};
    for (std::size_t k = 0; k < std::size(kNames); ++k) {
        NameRun& r = runs[kNames[k].name.size()];
        if (r.end == 0) r.begin = k;
        r.end = k + 1;
    }
    return runs;
}();
// An entry out of order would stretch a run over names of other lengths, and read_name would then
// compare characters past the end of a shorter name. A new name must therefore go among those of
// its own length.
static_assert([] {
    for (std::size_t k = 0; k < std::size(kNames); ++k)
        if (kNames[k].name.size() > static_cast<std::size_t>(kMaxNameLength) ||
            (k > 0 && kNames[k].name.size() > kNames[k - 1].name.size()))
            return false;
    return true;
}());

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// These marks tell read_name where a name may end. They are taken from single characters, whatever
// token the character later belongs to.
bool is_separator_char(char c) {
    switch (c) {
    case ' ':
    case '&':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '^':
    case '|':
        return true;
    default:
        return false;
    }
}

// One call of the tokeniser: the text as scanned, its separator marks and the working copy.
class Scanner {
  public:
    // The counter and the class are held by reference and change in the caller as the scan goes
    // on. Of the offsets, entry 2 serves part ids and entry 4 geometry ids, so a given array needs
    // at least five entries; a null pointer leaves both offsets at 0.
    Scanner(std::int32_t first, std::int32_t last, std::int32_t* codes, std::int32_t* ints,
            double* reals, std::int32_t* bracket_flags, std::int32_t& count, char* text,
            std::int32_t text_length, std::int32_t& expr_class, std::int32_t* arg_flags,
            std::int32_t keep_class, const std::int32_t* offsets, std::int32_t rewrite)
        : first_(first), last_(last), codes_(codes), ints_(ints), reals_(reals),
          bracket_(bracket_flags), count_(count), text_(text), text_length_(text_length),
          class_(expr_class), flags_(arg_flags), keep_class_(keep_class), rewrite_(rewrite) {
        if (offsets != nullptr) {
            part_offset_ = offsets[2];
            geometry_offset_ = offsets[4];
        }
    }

    void run();

  private:
    // Character at text position p as scanned (blank outside first..last).
    char ch(std::int32_t p) const { return (p >= first_ && p <= last_) ? buf_[p] : ' '; }
    // Separator mark of position p; everything behind the last position counts as one.
    bool sep(std::int32_t p) const { return p > last_ || (p >= first_ && sep_[p]); }
    // Positions count from 1. The last position may lie behind the field, and the part of the
    // range outside the text reads as blanks.
    char field_char(std::int32_t p) const {
        return (p >= 1 && p <= text_length_) ? text_[p - 1] : ' ';
    }

    [[noreturn]] void fail_at(std::int32_t caret, std::int32_t shown) const;
    [[noreturn]] void fail(std::int32_t number) const;
    std::int32_t emit(std::int32_t code, std::int32_t cls, std::int32_t p);
    void raise_class(std::int32_t cls) { class_ = std::max(class_, cls); }

    void prepare();
    std::int32_t read_entity(std::int32_t p, std::int32_t prefix, std::int32_t code);
    std::int32_t read_number(std::int32_t p);
    std::int32_t read_param(std::int32_t p);
    bool read_python(std::int32_t& p);
    bool read_name(std::int32_t& p);
    void finish();

    std::int32_t first_, last_;
    std::int32_t* codes_;
    std::int32_t* ints_;
    double* reals_;
    std::int32_t* bracket_;
    std::int32_t& count_;
    char* text_;
    std::int32_t text_length_;
    std::int32_t& class_;
    std::int32_t* flags_;
    std::int32_t keep_class_, rewrite_;
    std::int32_t part_offset_ = 0, geometry_offset_ = 0;

    // Positions 1..kExprMaxText (index 0 unused).
    char buf_[kExprMaxText + 1] = {};
    // Marks of the text as it came in, kept apart from buf_ because blanking quotes changes the
    // characters there.
    bool sep_[kExprMaxText + 1] = {};
    // Starts equal to the text and takes the shifted ids, while buf_ keeps its positions so that
    // the scan is not disturbed.
    char copy_[kExprMaxText] = {}; // working copy: copy_[k - 1] is position k
    // Number of characters by which text behind the last rewritten id has moved right in copy_
    // compared with buf_.
    std::int32_t shift_ = 0;
    // Offset waiting for the next number; 0 when there is none.
    std::int32_t pending_offset_ = 0;
    std::int32_t opened_ = 0, closed_ = 0;
};

// The caret is the position to point at and shown the length of text to display, as the callers
// pass them.
void Scanner::fail_at(std::int32_t caret, std::int32_t shown) const {
    const std::string_view text(text_, static_cast<std::size_t>(std::max(text_length_, 0)));
    msg_error_text(-1, -1, -1, -1, kErrInvalid, 1, text, caret, shown);
    program_exit_(1); // a stop always ends the run; never hand back a partial list
}

void Scanner::fail(std::int32_t number) const {
    msg_error(-1, -1, -1, -1, number, 1);
    program_exit_(1);
}

// Returns the slot of the new token so that the caller can put an integer or real beside the code.
// The limit is tested before anything is written. The class of the expression is the highest class
// among its tokens.
std::int32_t Scanner::emit(std::int32_t code, std::int32_t cls, std::int32_t p) {
    if (count_ >= kExprMaxTokens) fail_at(p, last_); // the token arrays are full
    codes_[count_] = code;
    ++count_;
    raise_class(cls);
    return count_ - 1;
}

void Scanner::prepare() {
    for (std::int32_t p = first_; p <= last_; ++p) {
        const char c = field_char(p);
        sep_[p] = is_separator_char(c);
        buf_[p] = c;
        copy_[p - 1] = c;
    }
    if (expr_blank_quotes != 1) return;
    // A quoted stretch vanishes with its quotes; the separator marks stay those of the text
    // as written.
    int quotes = 0;
    // The opening quote makes the count odd and blanks what follows; the closing quote is blanked
    // by the first half of the test, since the count is even again by then. A quote that is never
    // closed blanks everything up to the last position.
    for (std::int32_t p = first_; p <= last_; ++p) {
        if (buf_[p] == '"') ++quotes;
        if (buf_[p] == '"' || quotes % 2 == 1) {
            buf_[p] = ' ';
            if (p <= text_length_) text_[p - 1] = ' ';
        }
    }
}

// Entity reference: the prefix (1 or 2 characters) and the decimal id behind it.
std::int32_t Scanner::read_entity(std::int32_t p, std::int32_t prefix, std::int32_t code) {
    // At least one digit has to follow the prefix directly. For G12 at position 1 the digits at 2
    // and 3 give 12, and the return value 3 is the last character used, because the loop in run
    // adds 1 itself.
    std::int32_t q = p + prefix;
    std::int64_t id = 0;
    if (!is_digit(ch(q))) fail(kErrFormat);
    while (q <= last_ && is_digit(ch(q))) {
        id = id * 10 + (ch(q) - '0');
        // Tested after every digit, so the 64-bit sum cannot overflow however long the run of
        // digits is.
        if (id > INT32_MAX) fail(kErrFormat);
        ++q;
    }
    const std::int32_t k = emit(code, 1, p);
    ints_[k] = static_cast<std::int32_t>(id);
    return q - 1;
}

std::int32_t Scanner::read_number(std::int32_t p) {
    std::int32_t q = p;
    int dots = 0, exponents = 0;
    while (q <= last_) {
        const char c = ch(q);
        if (is_digit(c)) {
        } else if (c == '.') {
            // Stopping at the first of two dots leaves both for the range token, so 1..5 gives the
            // literal 1, a range and the literal 5.
            if (q + 1 <= last_ && ch(q + 1) == '.') break; // "1..5": number, range, number
            if (++dots > 1) fail_at(p, last_);
        } else if (c == 'E' || c == 'e') {
            if (++exponents > 1) fail_at(p, last_);
        } else if ((c == '+' || c == '-') && q > p && (ch(q - 1) == 'E' || ch(q - 1) == 'e')) {
        } else {
            break;
        }
        ++q;
    }
    const char* begin = buf_ + p;
    const char* end = buf_ + q;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole stretch has to convert. For 2e the conversion stops behind the 2, and 1e999 is out
    // of range; both end the run.
    if (ec != std::errc() || ptr != end) fail_at(p, text_length_);
    const std::int32_t k = emit(tok::literal, 0, p);
    reals_[k] = value;

    // The offset goes to the first number after the name and is then used up: in crv(12,3) the 12
    // is shifted and the 3 is not. The shift changes the text alone; the real in the token list
    // stays the number as written.
    if (rewrite_ == 1 && pending_offset_ != 0) {
        // Positions found in buf_ are moved by shift_, because earlier ids may have grown in copy_
        // and pushed this number to the right.
        if (!expr_rewrite_id(copy_, last_, p + shift_, q - 1 + shift_, shift_, value,
                             pending_offset_))
            fail_at(p, last_); // the shifted id does not fit in the field
        pending_offset_ = 0;
    }
    return q - 1;
}

// The first loop serves only to limit the length of the name; the lookup itself is left to
// parm_lookup. The token code is the literal code plus the parameter's index, which is at least 1
// and so keeps it apart from a plain literal.
std::int32_t Scanner::read_param(std::int32_t p) {
    std::int32_t q = p + 1;
    while (q <= last_ && (is_letter(ch(q)) || is_digit(ch(q)) || ch(q) == '_'))
        ++q;
    if (q - (p + 1) > kParmNameLength) fail_at(p, last_);
    std::int32_t pos = p + 1;
    double value = 0.0;
    // The view begins at position 1 of buf_, so position k is its character k - 1.
    const std::string_view text(buf_ + 1, static_cast<std::size_t>(last_));
    const std::int32_t index = parm_lookup(text, pos, first_, last_, value, 0);
    if (index <= 0) fail_at(p, last_);
    const std::int32_t k = emit(tok::literal + index, 0, p);
    // Here pos is taken as the last character of the reference, so the flag is set when a "("
    // follows without a blank.
    if (ch(pos + 1) == '(') bracket_[k] = 1;
    return pos;
}

// A "module.function" candidate: a "." in the window, a "(" after it and a ")" after that.
bool Scanner::read_python(std::int32_t& p) {
    // Offsets from p of the first dot and the first opening bracket. The window bounds this
    // search, while the closing bracket may lie anywhere up to the last position.
    std::int32_t dot = -1, open = -1;
    for (std::int32_t k = 0; k < kExprWindow; ++k) {
        const char c = ch(p + k);
        if (c == '.' && dot < 0) dot = k;
        if (c == '(' && open < 0) open = k;
    }
    std::int32_t close = -1;
    for (std::int32_t q = p; q <= last_; ++q) {
        if (ch(q) == ')') {
            close = q;
            break;
        }
    }
    // The first ")" must stand behind the "(". In mod.f(1) the dot is at offset 3, the bracket at
    // 5 and the ")" at 7, which qualifies. So can arithmetic such as x+1.5*(t), and then the
    // lookup decides.
    if (dot < 0 || open <= dot || close <= p + open) return false;

    char record[kPythonRecord];
    std::memset(record, ' ', sizeof record);
    // Blanks between the name and its bracket are dropped. The length is below kExprWindow, so
    // that window must not exceed kPythonRecord or the terminating zero would fall outside the
    // record.
    std::int32_t n = open;
    while (n > 0 && ch(p + n - 1) == ' ')
        --n;
    for (std::int32_t k = 0; k < n; ++k)
        record[k] = ch(p + k);
    record[n] = '\0';
    std::int32_t index = 0, failure = 1;
    py_find_function_(record, index, failure);
    // Every candidate is recorded so that a continuation registers the same names in the
    // same order.
    db_append(ip_script_python, 0, record, kPythonRecord);
    ++python_function_ref_count;
    if (failure != 0) return false;
    if (index > tok::python_last - tok::python_first) fail_at(p, last_); // codes end at 2999
    emit(tok::python_first + index, 0, p);
    // Leaves p just before the "(", which the loop in run then reads as an ordinary bracket token.
    p += open - 1;
    return true;
}

bool Scanner::read_name(std::int32_t& p) {
    const char c0 = ch(p), c1 = ch(p + 1), c2 = ch(p + 2);
    // Tries the longest stretch first and accepts a length only when a separator or the end of the
    // text follows, so in vol_geo0 the shorter vol_geo is never considered.
    for (std::int32_t len = kMaxNameLength; len >= 1; --len) {
        if (!sep(p + len)) continue;
        // X12 gives 3912 and D12 gives 3932; the shorter form below turns X7 into 3907 and D7 into
        // 3927.
        if (len == 3 && (c0 == 'X' || c0 == 'D') && c1 == '1' && is_digit(c2)) {
            emit((c0 == 'X' ? 3910 : 3930) + (c2 - '0'), 2, p);
            p += 2;
            return true;
        }
        if (len == 2 && (c0 == 'X' || c0 == 'D') && c1 >= '1' && c1 <= '9') {
            emit((c0 == 'X' ? 3900 : 3920) + (c1 - '0'), 3, p);
            p += 1;
            return true;
        }
        if (len == 2 && ((c0 == 'p' && c1 == 'i') || (c0 == 'r' && c1 >= '1' && c1 <= '6'))) {
            const std::int32_t k = emit(tok::literal, 0, p);
            reals_[k] = c0 == 'p' ? kPiLiteral : repeat_cycle_counters[c1 - '1'];
            p += 1;
            return true;
        }
        const NameRun run = kNameRuns[static_cast<std::size_t>(len)];
        for (std::size_t i = run.begin; i < run.end; ++i) {
            const Name& n = kNames[i];
            bool same = true;
            for (std::int32_t k = 0; k < len && same; ++k)
                same = ch(p + k) == n.name[k];
            if (!same) continue;
            std::int32_t cls = n.cls;
            // With keep_class at 1 a curve reference does not raise the class of the expression.
            if (n.code == 235 && keep_class_ == 1) cls = 0; // "fcn", "crv"
            emit(n.code, cls, p);
            // These flags are set to 1 and never cleared here, so the caller has to zero them
            // before the first parse that should count.
            if (n.name == "epsp" || n.name == "epsc") flags_[0] = 1;
            if (n.name == "rate") flags_[1] = 1;
            if (n.name == "T") flags_[2] = 1;
            if (n.name == "mine_dry") impulse_intensity_switch = 1;
            if (n.name == "dmg_es" || n.name == "dmgp") element_damage_switch = 1;
            if (n.name == "amax") acceleration_max_switch = 1;
            // An offset of 0 leaves nothing pending, and read_number then keeps the id's text as
            // it is.
            if (n.offset == kPartOffset) pending_offset_ = part_offset_;
            if (n.offset == kGeometryOffset) pending_offset_ = geometry_offset_;
            p += len - 1;
            return true;
        }
    }
    return false;
}

void Scanner::run() {
    count_ = 0;
    class_ = 0;
    // Codes and bracket flags are cleared, the integers and reals are not. A value is meaningful
    // only where its token sets one: integers for entities, reals for plain literals.
    for (int k = 0; k < kExprMaxTokens; ++k) {
        codes_[k] = 0;
        bracket_[k] = 0;
    }
    if (first_ < 1) {
        const std::string shown(
            text_, static_cast<std::size_t>(std::clamp(last_, 0, std::max(text_length_, 0))));
        for (const std::string& line :
             {std::string(), std::string(), std::string("Error: Invalid expression"),
              "       " + shown}) {
            std::cout << line << '\n';
            if (echo_enabled == 1) echo_write_line(line);
        }
        program_exit_(1);
    }
    // An empty range is no error; it gives an empty list of class 0.
    if (last_ < first_) return;
    // Must come before prepare, which fills arrays of this fixed size up to the last position.
    if (last_ > kExprMaxText) fail_at(kExprMaxText, kExprMaxText); // beyond the field size

    prepare();

    // The order of the tests matters: two-character tokens come before their first character
    // alone, and PS and NS before P and N. The p++ in a call passes on the position of the first
    // character and skips the second.
    for (std::int32_t p = first_; p <= last_; ++p) {
        const char c = ch(p), n = ch(p + 1);
        auto pair = [&](char a, char b) { return c == a && n == b; };
        if (c == '(' || c == '[') {
            emit(tok::open, 0, p);
            ++opened_;
        } else if (c == ')' || c == ']') {
            emit(tok::close, 0, p);
            ++closed_;
        } else if (pair('&', '&')) {
            emit(tok::and_, 1, p++);
        } else if (pair('|', '|')) {
            emit(tok::or_, 1, p++);
        } else if (pair('!', '=')) {
            emit(tok::ne, 1, p++);
        } else if (pair('<', '=')) {
            emit(tok::le, 1, p++);
        } else if (pair('>', '=')) {
            emit(tok::ge, 1, p++);
        } else if (pair('=', '=')) {
            emit(tok::eqeq, 1, p++);
        } else if (c == '<') {
            emit(tok::lt, 1, p);
        } else if (c == '=') {
            emit(tok::eq, 1, p);
        } else if (c == '>') {
            emit(tok::gt, 1, p);
        } else if (c == 'G') {
            // G, P and N always start an entity here, so a name or Python module that begins with
            // one of these capitals would never reach the readers further down.
            p = read_entity(p, 1, tok::geometry);
        } else if (c == '|') {
            emit(tok::or_, 1, p);
        } else if (pair('P', 'S')) {
            p = read_entity(p, 2, tok::part_set);
        } else if (c == 'P') {
            p = read_entity(p, 1, tok::part);
        } else if (pair('N', 'S')) {
            p = read_entity(p, 2, tok::node_set);
        } else if (c == '+') {
            emit(tok::plus, 0, p);
        } else if (c == '-') {
            emit(tok::minus, 0, p);
        } else if (c == 'N') {
            p = read_entity(p, 1, tok::node);
        } else if (pair('*', '-')) {
            // The minus is merged only when it follows the "*" directly; with a blank between them
            // two tokens are made.
            emit(tok::times_neg, 0, p++);
        } else if (c == '*') {
            emit(tok::times, 0, p);
        } else if (pair('/', '-')) {
            emit(tok::divide_neg, 0, p++);
        } else if (c == '/') {
            emit(tok::divide, 0, p);
        } else if (c == '^') {
            emit(tok::power, 0, p);
        } else if (pair('.', '.')) {
            // Tested ahead of the number branch, because a dot may also begin a number such as .5.
            emit(tok::range, 1, p++);
        } else if (c == ',') {
            emit(tok::comma, 1, p);
        } else if (c == ';') {
            emit(tok::semicolon, 1, p);
        } else if (is_digit(c) || (c == '.' && n >= '0')) {
            p = read_number(p);
        } else if (c == '%') {
            p = read_param(p);
        } else if (is_letter(c) && read_python(p)) {
        } else if (read_name(p)) {
        } else if (c != ' ' && c != '\t') {
            // Reached by characters no reader took, among them a single "&" or "!" and unknown
            // names. Blanks and tabs are skipped instead.
            fail_at(p, last_);
        }
    }
    finish();
}

void Scanner::finish() {
    if (rewrite_ == 1) {
        // The copy may reach behind the caller's field when the last position does. Blanks there
        // can be dropped, but a character pushed beyond the field ends the run.
        for (std::int32_t p = first_; p <= last_; ++p) {
            if (p <= text_length_) {
                text_[p - 1] = copy_[p - 1];
            } else if (copy_[p - 1] != ' ') {
                fail_at(text_length_, text_length_); // the shifted text runs off the field
            }
        }
    }
    // Totals are compared, with round and square brackets counted together.
    if (opened_ != closed_) fail(kErrBrackets);
}

} // namespace

// Writes number plus offset over the old digits and moves the rest of the text right when the new
// id is wider. With offset 100, crv(12,3) and one blank behind it become crv(112,3), and shift
// grows by 1. The field never narrows: a shorter result is padded with blanks on the left.
bool expr_rewrite_id(char* copy, std::int32_t last, std::int32_t number_first,
                     std::int32_t number_last, std::int32_t& shift, double number,
                     std::int32_t offset) {
    const double shifted = number + offset;
    const double v = std::round(shifted); // halves away from zero
    const std::int32_t old_width = number_last - number_first + 1;
    // Rounding can give one character more than the digits need, never fewer: 112 gives 3.05 and
    // so 3, while 500 gives 3.7 and so 4, which prints with a leading blank.
    const std::int32_t digits =
        static_cast<std::int32_t>(std::lround(std::log10(std::max(std::fabs(shifted), 1.0)) + 1));
    const std::int32_t width = std::max(old_width, digits);
    const std::int32_t move = width - old_width;
    if (number_first < 1 || number_first + width - 1 > last) return false;
    // The last positions are lost in the move, so they have to be blank before anything is
    // changed.
    for (std::int32_t p = last - move + 1; p <= last; ++p)
        if (p > number_last && copy[p - 1] != ' ') return false; // would be pushed out

    // Runs from the right end down, so each character is read before its place is overwritten.
    for (std::int32_t p = last; p > number_last + move; --p)
        copy[p - 1] = copy[p - 1 - move];
    char digits_text[64];
    const int n = std::snprintf(digits_text, sizeof digits_text, "%*.0f", width, v);
    // A minus sign can need one character more than was reserved. The tail has already moved by
    // now, so the copy is of no use after this return.
    if (n != width) return false;
    std::memcpy(copy + number_first - 1, digits_text, static_cast<std::size_t>(width));
    shift += move;
    return true;
}

// The caller's code, integer, real and bracket arrays need room for kExprMaxTokens entries and the
// flags for three. The text may be changed in two ways, by blanked quotes and by shifted ids.
void expr_parse(std::int32_t first, std::int32_t last, std::int32_t* codes, std::int32_t* ints,
                double* reals, std::int32_t* bracket_flags, std::int32_t& count, char* text,
                std::int32_t text_length, std::int32_t& expr_class, std::int32_t* arg_flags,
                std::int32_t keep_class, const std::int32_t* include_offsets,
                std::int32_t rewrite) {
    Scanner scan(first, last, codes, ints, reals, bracket_flags, count, text, text_length,
                 expr_class, arg_flags, keep_class, include_offsets, rewrite);
    scan.run();
}

// Searches in table order, so a shared code gives its first and therefore longest spelling: 226
// returns vol_fs and not volfs. An unknown code gives an empty view.
std::string_view expr_name_of(std::int32_t code) {
    for (const Name& n : kNames)
        if (n.code == code) return n.name;
    return {};
}

// The string keeps its length, so ids can grow only into blanks it already has at its end, and the
// last position must take those blanks in.
void expr_parse(std::int32_t first, std::int32_t last, std::string& text, ExprTokens& t,
                std::int32_t keep_class, const std::int32_t* include_offsets,
                std::int32_t rewrite) {
    expr_parse(first, last, t.code.data(), t.ival.data(), t.rval.data(), t.bracket.data(), t.count,
               text.data(), static_cast<std::int32_t>(text.size()), t.expr_class, t.flags.data(),
               keep_class, include_offsets, rewrite);
}

// Returns the globals to their start values; the names already appended to ip_script_python are
// left in place.
void expression_state_reset() {
    expr_blank_quotes = 0;
    repeat_cycle_counters = {};
    impulse_intensity_switch = 0;
    element_damage_switch = 0;
    acceleration_max_switch = 0;
    python_function_ref_count = 0;
}

} // namespace tervane
