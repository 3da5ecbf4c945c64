// The command field reader: layouts, record sizes and the reading of number fields.
#include "input/field_reader.hpp"

#include "core/progress.hpp"
#include "core/run_state.hpp"
#include "core/attn_log.hpp"
#include "core/message_catalogue.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/text.hpp"
#include "core/unit_tags.hpp"
#include "input/command_records.hpp"
#include "core/command_source.hpp"
#include "input/data_lines.hpp"
#include "core/include_transforms.hpp"
#include "input/keyword_hooks.hpp"
#include "input/keyword_reader.hpp"
#include "input/keyword_table.hpp"
#include "functions/expression_parser.hpp"
#include "functions/function_compiler.hpp"
#include "functions/function_eval.hpp"
#include "functions/function_math.hpp"
#include "functions/function_table.hpp"
#include "functions/parameters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

namespace tervane {

// Indexed by keyword number minus one. The constructor of CommandReading fills the entry of the
// command it reads, and external_mesh_read sets the entries of the commands that mesh files feed.
std::array<KeywordRecordSize, 1000> keyword_record_sizes{};

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The first item of a list-directed read: blanks before it skipped; it ends at a blank, comma
// or slash. A repeat prefix "r*" is taken off. empty (out) tells a null value.
bool first_item(std::string_view text, std::string_view& item, bool& empty) {
    std::size_t b = 0;
    while (b < text.size() && text[b] == ' ')
        ++b;
    std::size_t e = b;
    while (e < text.size() && text[e] != ' ' && text[e] != ',' && text[e] != '/')
        ++e;
    item = text.substr(b, e - b);
    if (const std::size_t star = item.find('*'); star != std::string_view::npos) {
        // A star needs a count before it, so "*5" is refused while "3*5" gives the item "5". "3*"
        // leaves nothing behind the star and counts as a null value, like a blank text.
        if (star == 0) return false;
        for (std::size_t k = 0; k < star; ++k)
            if (!is_digit(item[k])) return false;
        item.remove_prefix(star + 1);
    }
    empty = item.empty();
    return true;
}

// Only a is raised to capitals, so b has to be passed in capitals already.
bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        const char x = a[k] >= 'a' && a[k] <= 'z' ? static_cast<char>(a[k] - 32) : a[k];
        if (x != b[k]) return false;
    }
    return true;
}

} // namespace

// Looks for the type letters and reads outward from each: digits on its left are the repeat count,
// digits on its right the width, both 1 when absent. "3i10" gives three integer fields of width
// 10. Other characters are passed over. Two specifications need something between them: in
// "i103e10" the digits 103 would serve both as the width of i and as the repeat count of e.
std::vector<FieldSpec> field_layout_parse(std::string_view layout) {
    std::vector<FieldSpec> fields;
    const std::size_t n = std::min<std::size_t>(layout.size(), kLayoutWidth);
    for (std::size_t p = 0; p < n; ++p) {
        const char c = layout[p];
        if (c != 'i' && c != 'e' && c != 'a' && c != 'L') continue;
        std::size_t b = p;
        while (b > 0 && is_digit(layout[b - 1]))
            --b;
        std::int32_t repeat = 0;
        for (std::size_t k = b; k < p; ++k)
            repeat = 10 * repeat + (layout[k] - '0');
        if (b == p) repeat = 1;
        std::size_t e = p + 1;
        std::int32_t width = 0;
        // The bound keeps the product far from overflowing: width stops growing at 999999 at the
        // latest.
        while (e < n && is_digit(layout[e]) && width < 100000)
            width = 10 * width + (layout[e++] - '0');
        if (e == p + 1) width = 1;
        // The layout text is cut into stretches of kLayoutLineWidth characters, one for each data
        // line, so the position of the letter tells which line its field is on.
        const std::int32_t line = static_cast<std::int32_t>(p / kLayoutLineWidth) + 1;
        for (std::int32_t k = 0; k < repeat; ++k) {
            if (fields.size() >= static_cast<std::size_t>(kMaxFields)) return fields;
            fields.push_back({c, width, line});
        }
    }
    return fields;
}

// Counts what one instance puts into each pool; a text field counts its width in characters. The
// list mode adds one of each type because end_list closes an instance with one integer, one real
// and one character. How often the group repeats is not known here, so it is counted once. Two i
// fields, three e fields and an id line give 3 integers and 3 reals.
KeywordRecordSize keyword_record_size(std::string_view layout, const CommandReadSettings& s) {
    KeywordRecordSize r;
    for (const FieldSpec& f : field_layout_parse(layout)) {
        if (f.type == 'i') ++r.ints;
        if (f.type == 'e') ++r.reals;
        if (f.type == 'a') r.chars += f.width;
    }
    r.ints += s.id_line;
    if (s.list_line > 0) {
        ++r.ints;
        ++r.reals;
        ++r.chars;
    }
    return r;
}

// Tells which id offset belongs to an entity type, for fields whose meaning depends on the type
// given before them. store_int calls it on each integer it stores, whether or not that integer is
// a type.
std::int8_t offset_kind_of_entity(std::int32_t entity_type) {
    if (entity_type < 0) return offset_kind::geometry;
    switch (entity_type) {
    case 0:
        return offset_kind::node;
    case 2:
        return offset_kind::material;
    case 4:
        return offset_kind::element;
    case 6:
        return offset_kind::part;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 9:
    case 41:
        return offset_kind::geometry;
    default:
        return offset_kind::none;
    }
}

// Reads only the first item: "12 34" gives 12, and a blank text succeeds with 0. On failure value
// keeps what it held.
bool list_read_int(std::string_view text, std::int32_t& value) {
    std::string_view item;
    bool empty = false;
    if (!first_item(text, item, empty)) return false;
    if (empty) {
        value = 0;
        return true;
    }
    std::size_t k = 0;
    const bool negative = item[0] == '-';
    if (item[0] == '+' || item[0] == '-') ++k;
    if (k == item.size()) return false;
    std::int64_t v = 0;
    for (; k < item.size(); ++k) {
        if (!is_digit(item[k])) return false;
        v = 10 * v + (item[k] - '0');
        // One past the largest integer gets through here because -2147483648 is valid; the test
        // after the sign is applied refuses 2147483648 itself. Testing inside the loop also keeps
        // v from overflowing 64 bits, however many digits follow.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

// Rewrites the number into norm so that strtod can read the exponent forms it does not know:
// "1.5D3" becomes "1.5e3" and "1.5+3" becomes "1.5e+3", both 1500. A blank text succeeds with 0,
// and value is untouched on failure.
bool list_read_real(std::string_view text, double& value) {
    std::string_view item;
    bool empty = false;
    if (!first_item(text, item, empty)) return false;
    if (empty) {
        value = 0.0;
        return true;
    }
    std::string norm; // the number in the form strtod reads
    std::size_t k = 0;
    if (item[0] == '+' || item[0] == '-') norm += item[k++];
    const std::string_view rest = item.substr(k);
    // Infinities and NaN are read successfully here. It is finite_check, called by the field
    // reader afterwards, that keeps them out of the model.
    if (equal_nocase(rest, "INF") || equal_nocase(rest, "INFINITY")) {
        value = norm == "-" ? -std::numeric_limits<double>::infinity()
                            : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equal_nocase(rest, "NAN")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    int digits = 0;
    bool point = false;
    for (; k < item.size(); ++k) {
        if (is_digit(item[k])) {
            ++digits;
        } else if (item[k] == '.' && !point) {
            point = true;
        } else {
            break;
        }
        norm += item[k];
    }
    // The mantissa needs a digit on either side of the point: "5." and ".5" pass, "." and "E5" do
    // not.
    if (digits == 0) return false;
    if (k < item.size()) {
        // Exponent: a letter and an optional sign, or a sign alone; then at least one digit.
        const char c = item[k];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q')
            ++k;
        else if (c != '+' && c != '-')
            return false;
        norm += 'e';
        if (k < item.size() && (item[k] == '+' || item[k] == '-')) norm += item[k++];
        if (k == item.size()) return false;
        for (; k < item.size(); ++k) {
            if (!is_digit(item[k])) return false;
            norm += item[k];
        }
    }
    // An exponent beyond the range gives an infinity (or 0), as the list-directed read does.
    char* end = nullptr;
    const double v = std::strtod(norm.c_str(), &end);
    if (end != norm.c_str() + norm.size()) return false;
    value = v;
    return true;
}

} // namespace tervane

// ---- Reading commands ----------------------------------------------------------------------

namespace tervane {

// The percentage last shown by progress(). It lives outside the command being read because the
// percentage covers the whole main list, not one command.
std::int32_t reading_progress_shown = 2;

namespace {

// Each expression and each id list is compiled into this same slot, so a compiled function lasts
// only until the next such field. Results have to be taken out right after the evaluation.
constexpr std::int32_t kScratchSlot = 1;
constexpr std::int32_t kInvalidNumber = 202;
constexpr std::size_t kListBuffer = 1'000'000;

// What the reader of a command makes of a line of the main list.
enum class ListLine { data, passed_over, repeat_cycle, command_end };

// The order of the tests matters: *REPEAT_CYCLE has to be recognised before the general star, or
// it would end the command whose data it stands among. An empty or blank line is data, and its
// fields then take their defaults.
ListLine list_line_kind(std::string_view text) {
    const char c = text.empty() ? ' ' : text[0];
    if (c == '#' || c == '$') return ListLine::passed_over;
    if (text.substr(0, 13) == "*REPEAT_CYCLE") return ListLine::repeat_cycle;
    if (c == '*' || c == '~') return ListLine::command_end;
    return ListLine::data;
}

// Columns count from 1, and a column outside the line reads as blank. exponent_sign relies on this
// when it looks two columns to the left of a sign near the start of the line.
char col(const std::string& line, std::int32_t c) {
    return c >= 1 && static_cast<std::size_t>(c) <= line.size()
               ? line[static_cast<std::size_t>(c - 1)]
               : ' ';
}

bool blank(std::string_view s) {
    return s.find_first_not_of(' ') == std::string_view::npos;
}

// Does the sign at column c follow an exponent letter? An upper-case E (plain fields reach the
// reader in upper case) or a d or D right after a digit or point: the expression language has
// no d exponent, so 1.0d-4 must be read as a number.
bool exponent_sign(const std::string& line, std::int32_t c) {
    // At the minus of "1.0d-4" p is d and q is 0, so the sign belongs to the number. At the minus
    // of "load-4" p is also d, but q is a letter, so the sign is an operator.
    const char p = col(line, c - 1);
    if (p == 'E') return true;
    if (p != 'd' && p != 'D') return false;
    const char q = col(line, c - 2);
    return (q >= '0' && q <= '9') || q == '.';
}

// True when "fcn" or "fld" lies inside columns a..b.
bool has_reference(const std::string& line, std::int32_t a, std::int32_t b) {
    // The columns are taken straight from the line's storage, so b must not pass its end. fetch
    // pads lines to kCommandLineWidth, and read_field gives no b beyond that.
    for (std::int32_t c = a; c + 2 <= b; ++c) {
        const std::string_view w(line.data() + c - 1, 3);
        if (w == "fcn" || w == "fld") return true;
    }
    return false;
}

std::string fit(std::string_view s, std::size_t width) {
    std::string t(s.substr(0, std::min(s.size(), width)));
    t.resize(width, ' ');
    return t;
}

// One command being read.
class CommandReading {
  public:
    // Line, file and line number are references to the caller's variables: when run() returns they
    // describe the line it stopped at, from which the caller goes on. The settings are held by
    // reference too and have to outlive the object. The offsets are copied, so one set holds for
    // the whole command.
    CommandReading(const std::string& layout, std::int32_t keyword, std::string& line,
                   const CommandReadSettings& s, std::int32_t& file, std::int32_t& line_number,
                   TransformChain& chain)
        : fields_(field_layout_parse(layout)), keyword_(keyword), line_(line), s_(s), file_(file),
          line_number_(line_number), chain_(chain) {
        message_keyword_ =
            keyword_has_family(keyword) ? keyword_message_id(keyword, s.subtype) : keyword;
        keyword_record_sizes[static_cast<std::size_t>(keyword - 1)] =
            keyword_record_size(layout, s);
        if (keyword == kw::transform) {
            // Its own fields are read under the enclosing record.
            transform_ =
                std::max<std::int32_t>(0, static_cast<std::int32_t>(chain.events.size()) - 1);
        } else {
            transform_ = transform_context(chain);
        }
        offsets_ = chain.offsets;
        // The place of the command line itself, kept for a command without data: no data line
        // gives it a position, and message 134 still has to point somewhere.
        keyword_file_ = file;
        keyword_line_ = line_number;
        for (std::size_t f = 0; f < fields_.size(); ++f)
            if (f == 0 || fields_[f].line != fields_[f - 1].line)
                line_first_[fields_[f].line] = static_cast<std::int32_t>(f);
    }

    void run();

  private:
    std::int32_t& count() { return keyword_counts[static_cast<std::size_t>(keyword_ - 1)]; }
    // The count goes up only once an instance is complete, so the one being read is one beyond it.
    std::int32_t instance() { return count() + 1; }
    void context(std::int32_t field_in_line) {
        msg_context_set(message_keyword_, instance(), lines_, field_in_line);
    }
    [[noreturn]] void fail(std::int32_t number, std::int32_t field_in_line) {
        msg_error(message_keyword_, instance(), lines_, field_in_line, number, 1);
        program_exit_(1); // msg_error with the stop flag does not return
    }
    // A NaN or an infinity passes every later range check (a comparison with NaN is false), so
    // no such value enters the model: the run stops showing the line with a caret at the field.
    void finite_check(double value, std::int32_t first_column, std::int32_t field_in_line) {
        if (std::isfinite(value)) return;
        std::int32_t caret = first_column; // under the value, not the blanks before it
        while (caret < kCommandLineWidth && col(line_, caret) == ' ')
            ++caret;
        msg_error_text(message_keyword_, instance(), lines_, field_in_line, kInvalidNumber, 1,
                       line_, caret, static_cast<std::int32_t>(text::len_trim(line_)));
        program_exit_(1);
    }

    bool fetch(bool instance_start);
    void progress();
    bool begin_instance();
    bool decide_free(const FieldSpec& fs) const;
    void read_field(std::size_t f);
    std::int32_t read_int(std::int32_t a, std::int32_t b, bool expr, std::int32_t fil);
    double read_real(std::int32_t a, std::int32_t b, bool expr, std::int32_t fil);
    void store_int(std::int32_t fnum, std::int32_t value, bool substituted, std::int32_t line);
    void store_real(std::int32_t fnum, double value, bool substituted, std::int32_t first_column,
                    std::int32_t field_in_line);
    bool int_substitute(std::int32_t fnum, std::int32_t& value) const;
    bool real_substitute(std::int32_t fnum, double& value) const;
    void append_marker_int();
    void append_marker_real();
    void complete_with_defaults(std::size_t from);
    void unread_fields_check();
    void int_hooks(std::int32_t fnum, std::int32_t& value);
    void text_hooks(const FieldSpec& fs, std::string& text);
    void mirror_hook();
    void end_list();

    std::vector<FieldSpec> fields_;
    std::array<std::int32_t, kLayoutLines + 2> line_first_{};
    std::int32_t keyword_;
    std::int32_t message_keyword_ = 0;
    std::string& line_;
    const CommandReadSettings& s_;
    std::int32_t& file_;
    std::int32_t& line_number_;
    TransformChain& chain_;
    // Number of the transform record in force. store_int and store_real add offsets only when it
    // is nonzero.
    std::int32_t transform_ = 0;
    // Entries 0 to 4 are the id offsets of kinds 1 to 5. Entry 5 is a flag: 1 when the transform
    // mirrors.
    std::array<std::int32_t, 6> offsets_{};
    std::int32_t keyword_file_ = 0, keyword_line_ = 0;
    std::int32_t position_file_ = 0, position_line_ = 0; // of the instance

    bool any_data_ = false;   // a data line was read at all
    bool positioned_ = false; // this instance has its CommandPosition
    bool started_ = false;    // this instance has appended something
    std::int32_t lines_ = 0;  // lines of the instance read so far
    std::int32_t held_ = 0;   // layout line of the line held; 0 none
    bool free_ = false;
    bool unread_warned_ = false; // the warning on dropped fields is given once per command
    // The value 1 also means that nothing of the line has been read yet: read_field then decides
    // the line's format.
    std::int32_t start_ = 1;     // start column of the next field
    // Offset kind derived from the integer stored last, used by a following field of kind
    // from_entity. The entity type therefore has to be the integer field directly before the id it
    // describes.
    std::int8_t derived_kind_ = 0;
};

// Moves the display by one step of 2 for each line at most, so on a short list it trails the true
// figure: at cursor 1 of 10 lines p is 10, above the starting 2, and 4 is shown.
void CommandReading::progress() {
    if (command_lists.main_count <= 0) return;
    const std::int64_t p = command_lists.cursor * 100 / command_lists.main_count;
    if (p > reading_progress_shown) {
        reading_progress_shown += 2;
        progress_show_(reading_progress_shown, fit("Reading input", 60));
    }
}

// Fetches lines until a data line; false when the command ends (the line stays in line_).
bool CommandReading::fetch(bool instance_start) {
    for (;;) {
        if (command_lists.cursor >= command_lists.main_count) {
            // The list always closes with *END; a reader never walks past it.
            line_ = fit("*END", kCommandLineWidth);
            return false;
        }
        std::int32_t wide = 0;
        command_next(line_, file_, line_number_, wide);
        // Padding to one width lets the column tests and the direct reads of the line's storage go
        // without length checks of their own.
        line_.resize(kCommandLineWidth, ' ');
        parm_scope_current = command_context.scope; // expressions see the line's parameters
        progress();
        // TRANSFORM takes its position from whatever line comes next, even one that ends the
        // command, because run() counts an instance of it even when it has no data.
        if (keyword_ == kw::transform && instance_start && !positioned_) {
            command_position_add(keyword_, file_, line_number_, command_context.concealed);
            positioned_ = true;
        }
        // Inside this switch continue goes on to the next line of the list, while break leaves
        // only the switch and reaches the data handling below.
        switch (list_line_kind(line_)) {
        case ListLine::passed_over:
            continue;
        case ListLine::repeat_cycle:
            repeat_cycle_line(line_);
            continue;
        case ListLine::command_end:
            return false;
        case ListLine::data:
            break;
        }
        // The first data line of an instance gives its position, be it a title, an id or fields.
        // positioned_ keeps the second fetch after a title from entering another position, which
        // would put the positions out of step with the instances.
        if (instance_start && !positioned_) {
            command_position_add(keyword_, file_, line_number_, command_context.concealed,
                                 command_lists.cursor);
            positioned_ = true;
            position_file_ = file_;
            position_line_ = line_number_;
        }
        any_data_ = true;
        ++lines_;
        return true;
    }
}

// Title and id line of a new instance; false when the command ended first.
bool CommandReading::begin_instance() {
    if (!fetch(true)) return false;
    if (s_.title_mode > 0 && fields_.front().line == 1) {
        // Every instance of the command stores the same title length, whatever was written.
        const std::size_t width = s_.title_mode == 2 ? 160 : 80;
        std::string title;
        // Each pass takes one quoted line as the title and fetches the next; the loop ends at the
        // first line that is not quoted. The title is looked for in a copy, so line_ is still as
        // read when it turns out to hold data.
        for (bool titled = false;; titled = true) {
            std::string copy = line_, quoted;
            std::int32_t flag = 0;
            LineMask mask{};
            line_quoted_title(copy, flag, quoted, mask);
            if (flag != 1) break;
            // A second quoted line would silently replace the first title, or be a data
            // line written as text: either way not what the user meant.
            if (titled)
                msg_error_text_note(message_keyword_, instance(), lines_, 1, 133, line_, 1,
                                    "a second title line; a command has one title");
            title = std::string(text::trim(chain_.title_prefix)) +
                    std::string(text::trim(text::adjustl(quoted)));
            title = title.substr(0, kCommandLineWidth);
            // A title with nothing after it still makes an instance: started_ tells run() to close
            // and count it.
            if (!fetch(true)) {
                title = fit(title, width);
                db_append(sub(ip_ckey, keyword_), 0, title.data(),
                          static_cast<std::int32_t>(width));
                started_ = true;
                return false;
            }
        }
        // Reached without a title line as well. A blank title is then stored, so that the
        // character data of later instances stays where it is expected.
        title = fit(title, width);
        db_append(sub(ip_ckey, keyword_), 0, title.data(), static_cast<std::int32_t>(width));
        started_ = true;
    }
    if (keyword_ == hook_kw::contact) contact_header_check(line_, instance(), lines_ - 1);
    // An id line is optional in the data. line_leading_id gives 0 when the line holds more than an
    // id; that 0 is stored and the same line is then read as the first line of fields. Only a
    // nonzero id uses the line up, and the next one is fetched. The context is set first so that
    // messages raised while evaluating an id expression name this instance.
    if (s_.id_line == 1) {
        context(1);
        std::int32_t id = line_leading_id(line_, transform_);
        if (id != 0) {
            const std::int8_t kind = s_.offset_kinds[0];
            if (kind >= 1 && kind <= 5) id += offsets_[static_cast<std::size_t>(kind - 1)];
        }
        db_append(sub(ip_ikey, keyword_), 0, &id, 1);
        if (s_.markers == 1) {
            const std::int32_t zero = 0;
            db_append(sub(ip_ifcn, keyword_), 0, &zero, 1);
        }
        started_ = true;
        if (id != 0 && !fetch(false)) return false;
    }
    return true;
}

bool CommandReading::decide_free(const FieldSpec& fs) const {
    // A text of 80 or 160 columns takes the whole line, so commas and brackets in it are plain
    // text and must not split it.
    if (fs.type == 'a' && (fs.width == 80 || fs.width == 160)) return false;
    bool quoted = false, separator = false;
    for (std::int32_t c = 1; c <= 80; ++c) {
        const char ch = col(line_, c);
        if (ch == '"') quoted = !quoted;
        if (ch == ']') return true;
        if (ch == '%' || (ch == ',' && !quoted)) separator = true;
    }
    // A line with nothing in columns 16 to 80 is read as free even without a separator. A
    // six-digit number in columns 8 to 13 is then taken whole, where a fixed field of 10 columns
    // would cut it after three digits.
    if (blank(std::string_view(line_).substr(15, 65))) return true;
    return separator;
}

// Takes one of two ways: an expression or a function reference goes through the function compiler,
// a plain number through list_read_int. Both stop the run on a field they cannot read.
std::int32_t CommandReading::read_int(std::int32_t a, std::int32_t b, bool expr, std::int32_t fil) {
    // read_field passes an empty extent for a field the line does not reach; such a field is 0,
    // not an error.
    if (a > kCommandLineWidth || b < a) return 0;
    if (expr || has_reference(line_, a, b)) {
        double r = 0.0;
        std::int32_t v = 0;
        field_expression_eval(line_, a, b, r, v, 1, transform_);
        // A field holds one value, so an expression that yields two or more is refused instead of
        // being cut to its first.
        if (function_result_count >= 2) fail(119, fil);
        // The integer conversion would turn NaN into 0 and an infinity into the largest integer.
        finite_check(r, a, fil);
        return v;
    }
    const std::string_view t(line_.data() + a - 1, static_cast<std::size_t>(b - a + 1));
    // Stricter than list_read_int, which would take "12/7" as 12 and "3*5" as 5. In a fixed field
    // such a text is a mistake, so anything but digits, minus and blanks stops the run.
    for (char ch : t)
        if (!(ch >= '0' && ch <= '9') && ch != '-' && ch != ' ') fail(49, fil);
    std::int32_t v = 0;
    if (!list_read_int(t, v)) fail(49, fil);
    return v;
}

double CommandReading::read_real(std::int32_t a, std::int32_t b, bool expr, std::int32_t fil) {
    if (a > kCommandLineWidth || b < a) return 0.0;
    if (expr || has_reference(line_, a, b)) {
        double r = 0.0;
        std::int32_t v = 0;
        field_expression_eval(line_, a, b, r, v, 0, transform_);
        if (function_result_count >= 2) fail(49, fil);
        // Unlike read_int, this returns an infinity or NaN as it is, since no integer conversion
        // hides it; read_field checks the value it gets back.
        return r;
    }
    double v = 0.0;
    if (!list_read_real(std::string_view(line_.data() + a - 1, static_cast<std::size_t>(b - a + 1)),
                        v))
        fail(49, fil);
    return v;
}

// Gives the fields whose value the reader supplies itself, whatever the line says in their
// columns. The cycle counters fill five fields in a row: with repeat_field 6, fields 6 to 10 take
// counters 0 to 4.
bool CommandReading::int_substitute(std::int32_t fnum, std::int32_t& value) const {
    if (fnum == s_.subtype_field) {
        value = s_.subtype;
    } else if (fnum == s_.transform_field) {
        value = transform_;
    } else if (fnum == s_.concealed_field) {
        value = command_context.concealed;
    } else if (s_.repeat_field > 0 && fnum >= s_.repeat_field && fnum <= s_.repeat_field + 4) {
        value = repeat_cycle_counters[static_cast<std::size_t>(fnum - s_.repeat_field)];
    } else {
        return false;
    }
    return true;
}

bool CommandReading::real_substitute(std::int32_t fnum, double& value) const {
    if (fnum == s_.transform_field) {
        // The step through float gives the value single precision, which is exact for integers up
        // to 16777216.
        value = static_cast<double>(static_cast<float>(transform_));
    } else if (fnum == s_.concealed_field) {
        value = static_cast<double>(static_cast<float>(command_context.concealed));
    } else {
        return false;
    }
    return true;
}

// Stores, next to each integer from store_int, the function reference the field's evaluation left
// behind, 0 for a plain number. The reference is cleared even for commands without markers;
// otherwise the next plain field would inherit it.
void CommandReading::append_marker_int() {
    if (s_.markers == 1) {
        std::int32_t m = eval_last_function_ref;
        if (transform_ != 0 && m != 0) m += offsets_[4];
        db_append(sub(ip_ifcn, keyword_), 0, &m, 1);
    }
    eval_last_function_ref = 0;
}

void CommandReading::append_marker_real() {
    if (s_.markers == 1) {
        const double m = eval_last_function_ref;
        db_append(sub(ip_rfcn, keyword_), 0, &m, 1);
    }
    eval_last_function_ref = 0;
}

void CommandReading::store_int(std::int32_t fnum, std::int32_t value, bool substituted,
                               std::int32_t layout_line) {
    // When the command has an id line, entry 0 of offset_kinds belongs to that id and the fields
    // follow from entry 1, hence the shift by id_line: field 3 then uses entry 3. The minimum
    // keeps the index inside the table.
    const std::int8_t kind =
        s_.offset_kinds[static_cast<std::size_t>(std::min(fnum + s_.id_line, kMaxFields) - 1)];
    // A 0 means that nothing is referred to, so it stays 0 instead of turning into an id. With an
    // offset of 1000, 12 becomes 1012. Substituted values are the reader's own and are not
    // shifted.
    if (!substituted && transform_ != 0 && value != 0) {
        const std::int8_t k = kind == offset_kind::from_entity ? derived_kind_ : kind;
        if (k >= 1 && k <= 5) value += offsets_[static_cast<std::size_t>(k - 1)];
    }
    // The hooks come after the offset, so they see the final id, and before the storing, because
    // they may replace the value.
    int_hooks(fnum, value);
    if (keyword_ == hook_kw::random_seed) random_seed_set(value);
    db_append(sub(ip_ikey, keyword_), 0, &value, 1);
    derived_kind_ = offset_kind_of_entity(value);
    append_marker_int();
}

void CommandReading::store_real(std::int32_t fnum, double value, bool substituted,
                                std::int32_t first_column, std::int32_t field_in_line) {
    // The order is unit conversion, then id offset, then the finite check, so that the check sees
    // exactly the value that is stored. Values supplied by the reader skip all three.
    if (!substituted) {
        const FieldSpec& fs = fields_[static_cast<std::size_t>(fnum - 1)];
        if (keyword_ == hook_kw::curve) {
            // Only the data pairs convert, by the quantities the header gives.
            if (s_.source_units != 0 && fs.line == 2)
                curve_value_convert(value, fnum - line_first_[fs.line], s_.source_units, instance(),
                                    lines_ - 1);
        } else if (s_.source_units != 0) {
            key_unit_factor(message_keyword_, fnum, s_.source_units, value);
        }
        const std::int8_t kind =
            s_.offset_kinds[static_cast<std::size_t>(std::min(fnum + s_.id_line, kMaxFields) - 1)];
        // Ids can also stand in real fields and are shifted as in store_int, with 0.0 again left
        // alone.
        if (transform_ != 0 && value != 0.0 && kind >= 1 && kind <= 5)
            value += static_cast<double>(
                static_cast<float>(offsets_[static_cast<std::size_t>(kind - 1)]));
        // A unit factor can carry a huge value past the range of a real.
        finite_check(value, first_column, field_in_line);
    }
    db_append(sub(ip_rkey, keyword_), 0, &value, 1);
    append_marker_real();
}

// Finds the columns of the field, moves start_ on to the next field, then converts and stores by
// type. The extent is worked out for substituted fields too, because the fields after them would
// otherwise be read from the wrong columns.
void CommandReading::read_field(std::size_t f) {
    const FieldSpec& fs = fields_[f];
    const std::int32_t fnum = static_cast<std::int32_t>(f) + 1;
    const std::int32_t fil = fnum - line_first_[fs.line];
    context(fil);
    // Decided at the first field of a line and kept for the rest of it; one command may mix fixed
    // and free lines.
    if (start_ == 1) free_ = decide_free(fs);

    // Extent a..b of the field, and whether it is an expression.
    std::int32_t a = start_, b = 0;
    bool expr = false;
    if (!free_) {
        // start_ moves by the full width even when b is cut at the line end. Later fields then
        // start beyond the line and read as defaults.
        b = std::min(start_ + fs.width - 1, kCommandLineWidth);
        start_ += fs.width;
    } else if (start_ > kCommandLineWidth) {
        // An empty extent: fields left out at the end of a free line take their defaults.
        b = a - 1;
    } else {
        // Commas inside brackets belong to the expression. In "5,[max(1,2)],3" the depth is 2 at
        // the comma between 1 and 2, so the second field is "[max(1,2)]" and the third is 3.
        std::int32_t depth = 0, c = start_;
        for (; c <= kCommandLineWidth; ++c) {
            const char ch = col(line_, c);
            if (depth == 0 && ch == ',') break;
            if (ch == '[' || ch == '(') ++depth;
            if (ch == ']' || ch == ')') --depth;
            if (ch == '%' || ch == '[' || ch == '(' || ch == '/' || ch == '*') expr = true;
            // A sign in column 1 can only be the sign of a number, so "-5" at the start of a line
            // is read as plain. A sign after a comma does count and sends the field to the
            // expression evaluator, which gives the same value.
            if ((ch == '+' || ch == '-') && c >= 2 && !exponent_sign(line_, c)) expr = true;
        }
        b = c - 1;
        // b is the column before the comma, so b + 2 steps over it: in "12,7" the first field is
        // columns 1 to 2 and the next starts at 4. Without a further comma start_ lands beyond the
        // line, which marks the remaining fields as missing.
        start_ = b + 2;
    }

    switch (fs.type) {
    case 'i': {
        std::int32_t v = 0;
        const bool substituted = int_substitute(fnum, v);
        if (!substituted) v = read_int(a, b, expr, fil);
        store_int(fnum, v, substituted, fs.line);
        break;
    }
    case 'e': {
        double v = 0.0;
        const bool substituted = real_substitute(fnum, v);
        // A word or letter stands for an integer code: where a real is wanted it is a misread
        // line (a "P" read as 6), not a value.
        if (!substituted && !expr && coded_columns_within(file_, line_number_, a, b)) fail(49, fil);
        if (!substituted) {
            v = read_real(a, b, expr, fil);
            finite_check(v, a, fil);
        }
        store_real(fnum, v, substituted, a, fil);
        break;
    }
    case 'a': {
        std::string t;
        if (fnum == s_.subtype_field) {
            t = fit(s_.subtype_text, static_cast<std::size_t>(fs.width));
        } else {
            if (a <= kCommandLineWidth && b >= a)
                t = line_.substr(static_cast<std::size_t>(a - 1),
                                 static_cast<std::size_t>(b - a + 1));
            // Quotes turn into blanks before the text is moved left, so "abc" in quotes is stored
            // as abc followed by blanks.
            for (char& ch : t)
                if (ch == '"') ch = ' ';
            t = fit(text::adjustl(t), static_cast<std::size_t>(fs.width));
            text_hooks(fs, t);
        }
        db_append(sub(ip_ckey, keyword_), 0, t.data(), fs.width);
        break;
    }
    case 'L': {
        context(0);
        // A zero ends the list, so the buffer has to start out all zero for the count below to
        // stop at the last id written.
        std::vector<std::int32_t> list(kListBuffer, 0);
        std::int32_t n = 0;
        if (a <= kCommandLineWidth && b >= a) {
            std::int32_t expr_class = 0;
            function_compile(kScratchSlot, line_, a, b, expr_class, nullptr, 0, transform_, 0);
            function_eval(kScratchSlot,
                          EvalBuffer{nullptr, list.data(), static_cast<std::int32_t>(kListBuffer)},
                          1, 0, 2, 0, 0);
            // A NaN would end the list early and an infinity become the largest id.
            if (eval_list_not_finite)
                finite_check(std::numeric_limits<double>::quiet_NaN(), a, fil);
            while (static_cast<std::size_t>(n) < kListBuffer &&
                   list[static_cast<std::size_t>(n)] != 0)
                ++n;
        }
        // The count goes in ahead of the ids, since the length differs between instances. An empty
        // field stores just a 0.
        db_append(sub(ip_ikey, keyword_), 0, &n, 1);
        if (n > 0) db_append(sub(ip_ikey, keyword_), 0, list.data(), n);
        eval_last_function_ref = 0;
        break;
    }
    default:
        break;
    }
}

// The commands that act on their integer fields: CURVE notes its quantities, FUNCTION takes
// the unit system of its block, UNIT_SYSTEM sets the model's.
void CommandReading::int_hooks(std::int32_t fnum, std::int32_t& value) {
    // Also called from complete_with_defaults, so a field that is missing acts just as a given one
    // would, with its default.
    if (keyword_ == hook_kw::curve && (fnum == 4 || fnum == 5)) curve_quantity_capture(fnum, value);
    if (keyword_ == hook_kw::function && fnum == 7) value = function_unit_field(s_.source_units);
    if (keyword_ == hook_kw::unit_system && fnum == 1) unit_system_select(value);
}

void CommandReading::text_hooks(const FieldSpec& fs, std::string& t) {
    const std::size_t width = static_cast<std::size_t>(fs.width);
    switch (keyword_) {
    case hook_kw::set_part:
    case hook_kw::output_user:
        text_field_expand(keyword_, t);
        break;
    case hook_kw::function:
        if (fs.width == 80 || fs.width == 160)
            function_operand_block(t, fs.width, transform_, instance(), lines_ - 1);
        break;
    case hook_kw::output_debug:
    case hook_kw::output_error: {
        // The block needs the transform this command was read under. The record's twelve reals
        // divide into three for x0 and nine for a.
        const IncludeRecord r = include_record_get(transform_);
        IncludeView view;
        for (std::size_t k = 0; k < 5; ++k)
            view.offsets[k] = r.ints[k];
        for (std::size_t k = 0; k < 3; ++k)
            view.x0[k] = r.reals[k];
        for (std::size_t k = 0; k < 9; ++k)
            view.a[k] = r.reals[3 + k];
        output_debug_block(keyword_, t, count(), position_file_, position_line_, view);
        break;
    }
    default:
        break;
    }
    // The hooks may change the length of the text, but the record needs exactly the width of the
    // layout.
    t = fit(t, width);
}

// A mirroring include turns solids inside out; their node order is set right again.
void CommandReading::mirror_hook() {
    // Works in place on the integers stored last, so it has to run after all fields of the element
    // are in and needs the nodes to be the last n of them. With 500 integers in use and n = 8, the
    // nodes start at 493.
    const std::int32_t n = solid_mirror_node_count(keyword_);
    if (n == 0 || offsets_[5] != 1) return;
    const NamedArray<Pool::i> ik = sub(ip_ikey, keyword_);
    const std::int64_t used = used_length(ik);
    if (used < n) return;
    solid_mirror_reorder(keyword_, &at(ik, used - n + 1));
}

// Appends the integer, real and text fields from index from onwards as if they had been blank, so
// that an instance cut short does not shift the data of the next one. Values the reader supplies
// itself are still put in, and the markers stay in step with 0.
void CommandReading::complete_with_defaults(std::size_t from) {
    for (std::size_t f = from; f < fields_.size(); ++f) {
        const FieldSpec& fs = fields_[f];
        const std::int32_t fnum = static_cast<std::int32_t>(f) + 1;
        if (fs.type == 'i') {
            std::int32_t v = 0;
            int_substitute(fnum, v);
            int_hooks(fnum, v);
            db_append(sub(ip_ikey, keyword_), 0, &v, 1);
            if (s_.markers == 1) {
                const std::int32_t zero = 0;
                db_append(sub(ip_ifcn, keyword_), 0, &zero, 1);
            }
        } else if (fs.type == 'e') {
            double v = 0.0;
            real_substitute(fnum, v);
            db_append(sub(ip_rkey, keyword_), 0, &v, 1);
            if (s_.markers == 1) {
                const double zero = 0.0;
                db_append(sub(ip_rfcn, keyword_), 0, &zero, 1);
            }
        } else if (fs.type == 'a') {
            const std::string t = fit(fnum == s_.subtype_field ? s_.subtype_text : std::string(),
                                      static_cast<std::size_t>(fs.width));
            db_append(sub(ip_ckey, keyword_), 0, t.data(), fs.width);
        }
    }
}

// Fields beyond the layout's last on the line just read are dropped: say so (console and
// tervane.attn) once per command, naming it, its file and its line.
void CommandReading::unread_fields_check() {
    if (unread_warned_) return;
    bool unread = false;
    // start_ is the first column the layout did not use. Commas are passed over, so a line that
    // merely ends in ",,," gives no warning.
    for (std::int32_t c = start_; c <= kCommandLineWidth && !unread; ++c)
        unread = col(line_, c) != ' ' && col(line_, c) != ',';
    if (!unread) return;
    unread_warned_ = true;
    // The message number can stand for a member of a keyword family and gives the fuller name;
    // without an entry the plain keyword name serves.
    std::string_view name = keyword_lookup(message_keyword_).name;
    if (name.empty()) name = keyword_name(keyword_);
    const std::string command = "*" + std::string(name);
    const std::string file = input_file_name(file_);
    std::cout << " Warning: " << command << " at line " << line_number_ << " in file " << file
              << ": the line holds more fields than the command reads; the rest of it is "
                 "ignored\n";
    attn_begin(keyword_);
    attn_add_string("note", "Data line holds more fields than the command reads");
    attn_add_string("command", command);
    attn_add_string("file", file);
    attn_add_int("line", line_number_);
    attn_end();
}

// Closes a list of unknown length: whoever walks the pools finds the end by these marks. Each of
// the three pools gets one even if the group has no field of that type, which matches what
// keyword_record_size counts.
void CommandReading::end_list() {
    const std::int32_t ie = kListEndInt;
    const double re = kListEndReal;
    const char ce = '*';
    db_append(sub(ip_ikey, keyword_), 0, &ie, 1);
    db_append(sub(ip_rkey, keyword_), 0, &re, 1);
    db_append(sub(ip_ckey, keyword_), 0, &ce, 1);
    if (s_.markers == 1) {
        db_append(sub(ip_ifcn, keyword_), 0, &ie, 1);
        db_append(sub(ip_rfcn, keyword_), 0, &re, 1);
    }
    ++count();
}

// Reads one instance after another until fetch meets the line that ends the command. f is the next
// field to read, and a new line is fetched whenever the layout line of that field differs from the
// one held. An instance therefore ends either because its last field was read or because its next
// line is missing, and the part after the inner loop handles the second case.
void CommandReading::run() {
    if (fields_.empty()) {
        fetch(false);
        return;
    }
    std::int32_t list_first = -1; // first field of the repeating group
    // The repeating group reaches from the first field on or after list_line to the end of the
    // layout.
    if (s_.list_line > 0)
        for (std::size_t f = 0; f < fields_.size(); ++f)
            if (fields_[f].line >= s_.list_line) {
                list_first = static_cast<std::int32_t>(f);
                break;
            }
    for (;;) {
        // A new instance.
        positioned_ = false;
        started_ = false;
        lines_ = 0;
        derived_kind_ = 0;
        held_ = 0;
        if (keyword_ == hook_kw::curve) curve_quantities_reset();
        std::size_t f = 0;
        bool ended = !begin_instance();
        if (!ended) {
            // begin_instance has left the first line of fields in line_. Marking it as held stops
            // the loop from fetching another and losing it.
            held_ = fields_.front().line;
            start_ = 1;
        }
        while (!ended) {
            const FieldSpec& fs = fields_[f];
            if (fs.line != held_) {
                if (!fetch(false)) {
                    ended = true;
                    break;
                }
                held_ = fs.line;
                start_ = 1;
            }
            // The labels are handled on the line itself, so this has to come before the first
            // field is cut from it, and start_ == 1 keeps it to once for each line.
            if (keyword_ == hook_kw::table && held_ == 2 && start_ == 1) table_line_labels(line_);
            read_field(f);
            started_ = true;
            if (f + 1 == fields_.size() || fields_[f + 1].line != fs.line) unread_fields_check();
            ++f;
            if (f < fields_.size()) continue;
            mirror_hook();
            if (list_first >= 0) {
                // The group repeats on the next line.
                f = static_cast<std::size_t>(list_first);
                // Layout lines count from 1, so 0 matches none of them and the next pass fetches a
                // line, even when the whole group lies on a single line.
                held_ = 0;
                continue;
            }
            ++count();
            // TRANSFORM has one instance only. The next line is still read before returning,
            // because the caller expects line_ to hold the line after the command.
            if (keyword_ == kw::transform) {
                std::int32_t wide = 0;
                command_next(line_, file_, line_number_, wide);
                line_.resize(kCommandLineWidth, ' ');
                return;
            }
            break;
        }
        // The instance was completed in the loop, and the next one may follow under the same
        // command line.
        if (!ended) continue;

        // The command has ended: line_ holds the line that begins the next one.
        if (!any_data_ && keyword_ != kw::transform) {
            command_position_add(keyword_, keyword_file_, keyword_line_, command_context.concealed);
            msg_error(message_keyword_, instance(), 0, 0, 134, 1);
            program_exit_(1);
        }
        if (list_first >= 0) {
            // A list runs until the next command begins, so this is its regular end. If nothing
            // was stored there is no list to close and no instance to count.
            if (started_) end_list();
            return;
        }
        // An instance cut short is completed with defaults (TRANSFORM always has begun one).
        if (!started_ && keyword_ != kw::transform) return;
        // f is the first field not read. With eight fields on two lines of four and the second
        // line missing, f is 4 and fields 5 to 8 get defaults.
        complete_with_defaults(f);
        ++count();
        return;
    }
}

} // namespace

void repeat_cycle_line(std::string_view line) {
    std::int32_t level = 0, cycle = 0;
    const auto columns = [&](std::size_t first) {
        return first < line.size()
                   ? line.substr(first, std::min<std::size_t>(10, line.size() - first))
                   : std::string_view();
    };
    // The level stands in columns 20 to 29 and the cycle in 30 to 39. Blank or missing columns
    // read as 0, and a level of 0 is turned away by the next test. A line that cannot be read
    // leaves the counters as they were.
    if (!list_read_int(columns(19), level) || !list_read_int(columns(29), cycle)) return;
    if (level < 1 || static_cast<std::size_t>(level) > repeat_cycle_counters.size()) return;
    repeat_cycle_counters[static_cast<std::size_t>(level - 1)] = cycle;
}

void field_expression_eval(std::string& line, std::int32_t first, std::int32_t last,
                           double& real_result, std::int32_t& int_result, std::int32_t kind,
                           std::int32_t transform) {
    std::int32_t expr_class = 0;
    std::array<std::int32_t, 10> flags{};
    function_compile(kScratchSlot, line, first, last, expr_class, flags.data(), 0, transform, 0);
    // Expressions of these classes do not give a plain value for a field, so the run stops before
    // they are evaluated.
    if (expr_class >= 3) {
        msg_error(-1, -1, -1, -1, 49, 1);
        program_exit_(1);
    }
    const std::int32_t compiled_count = function_result_count;
    std::array<double, kFunctionTokens> values{};
    function_eval(kScratchSlot, EvalBuffer{values.data(), nullptr, kFunctionTokens}, 0, 0, 2, 0, 0);
    // Both the compilation and the evaluation can report the number of results. Keeping the larger
    // lets the callers' test for more than one value catch either.
    function_result_count = std::max(function_result_count, compiled_count);
    real_result = values[0];
    // int_result is written only for kind 1; other callers get their variable back unchanged.
    if (kind == 1) int_result = expr_nint(values[0]);
}

// Returns an id only if the line holds nothing else, and 0 otherwise: "25" and "25," give 25, "25,
// 3" gives 0. An expression counts as an id when no comma follows it.
std::int32_t line_leading_id(std::string& line, std::int32_t transform) {
    const std::size_t j0 = line.find_first_not_of(' ');
    if (j0 == std::string::npos) return 0;
    const std::int32_t j = static_cast<std::int32_t>(j0) + 1;
    const std::size_t last_bracket = line.rfind(']');
    double r = 0.0;
    std::int32_t id = 0;
    if (line[j0] == '[') {
        const std::size_t close = line.find(']', j0);
        if (close == std::string::npos) return 0;
        if (line.find(',', close) != std::string::npos) return 0;
        // Evaluates up to the last bracket, not the first closing one, so that "[a]+[b]" is taken
        // as one expression.
        field_expression_eval(line, j, static_cast<std::int32_t>(last_bracket) + 1, r, id, 1,
                              transform);
        return id;
    }
    if (line[j0] == '%') {
        if (line.find(',', j0) != std::string::npos) return 0;
        const std::int32_t end = last_bracket == std::string::npos
                                     ? static_cast<std::int32_t>(text::len_trim(line))
                                     : static_cast<std::int32_t>(last_bracket) + 1;
        field_expression_eval(line, j, end, r, id, 1, transform);
        return id;
    }
    // The first character is passed without a test so that a sign may stand there; list_read_int
    // decides whether the whole is a number.
    std::size_t k = j0 + 1;
    while (k < line.size() && line[k] >= '0' && line[k] <= '9')
        ++k;
    std::string_view number;
    if (k < line.size() && line[k] == ',') {
        if (!blank(std::string_view(line).substr(k + 1))) return 0;
        number = std::string_view(line).substr(j0, k - j0);
    } else {
        if (!blank(std::string_view(line).substr(k))) return 0;
        number = std::string_view(line).substr(j0, std::min<std::size_t>(10, line.size() - j0));
    }
    return list_read_int(number, id) ? id : 0;
}

void command_read(const std::string& layout, std::int32_t keyword, std::string& line,
                  const CommandReadSettings& settings, std::int32_t& file,
                  std::int32_t& line_number, TransformChain& chain) {
    // The keyword number minus one is used as an array index, so a number out of range returns at
    // once, with no line read.
    if (keyword < 1 || keyword > kKeywordArraySlots) return;
    CommandReading(layout, keyword, line, settings, file, line_number, chain).run();
}

// Leads from a data line number of an instance back to its place in the input files by walking the
// main list. It sorts lines with the same function as fetch, so comments and *REPEAT_CYCLE lines
// are left out of the count here as they are in lines_.
bool command_data_line_locate(std::int64_t list_index, std::int32_t first_file,
                              std::int32_t first_line, std::int32_t data_line, std::int32_t& file,
                              std::int32_t& line) {
    const std::int64_t length = command_list_length();
    // The index is used only if the record there carries the expected file and line. If the list
    // has changed since the index was noted, the result is false instead of some other line.
    if (list_index < 1 || list_index > length ||
        command_record_word(kMainListSub, list_index, 1) != first_file ||
        command_record_word(kMainListSub, list_index, 2) != first_line)
        return false;
    std::int64_t k = list_index;
    for (std::int32_t n = 1; n < data_line;) {
        if (++k > length) return false;
        const ListLine kind = list_line_kind(command_list_text(k));
        if (kind == ListLine::command_end) return false;
        if (kind == ListLine::data) ++n;
    }
    file = command_record_word(kMainListSub, k, 1);
    line = command_record_word(kMainListSub, k, 2);
    return true;
}

// Without this a second deck read in the same process would start with the sizes of the first and
// with a progress figure already near the end, so that no progress would show.
void field_reader_reset() {
    keyword_record_sizes = {};
    reading_progress_shown = 2;
}

} // namespace tervane
