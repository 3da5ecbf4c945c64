/*
 * Keeps command lines as fixed-size integer records beside a run of packed text, and supplies raw
 * lines from a text file, from memory or from a loaded line buffer. command_append writes to the
 * main or the repeat list; command_next walks the main list by a cursor, while repeat_line_fetch
 * reads repeat lines by number. Appending stamps the shared command_context into the record, and
 * reading restores it from there. CommandFile delivers records through a look-ahead queue, which
 * the length check and the name peek rely on. Counters, text positions and array ends must agree,
 * so they are reset together.
 */
#include "input/command_records.hpp"

#include "core/named_arrays.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <unordered_map>

namespace tervane {

CommandContext command_context;
std::int32_t concealment_depth = 0;
CommandLists command_lists;

namespace {

// Just below the 32-bit limit of 2,147,483,647, so the remainder of a position always fits one
// record word.
constexpr std::int64_t kPositionSplit = 2'000'000'000;
constexpr std::size_t kNarrow = 80;

// Lowers the used end of a sub-array to empty.
template <Pool P> void empty_sub(NamedArray<P> a, std::int32_t k) {
    const std::int64_t used = used_length(sub(a, k));
    if (used > 0) db_append(a, k, nullptr, -static_cast<std::int32_t>(used));
}

// Room for n more values behind the used end. The lists grow by at least what they hold, so
// that a large command file moves the arrays behind them a few times only.
template <Pool P> void list_reserve(NamedArray<P> a, std::int32_t k, std::int64_t n) {
    const auto s = sub(a, k);
    const std::int64_t missing = used_length(s) + n - room(s);
    // With room 100,000, 99,990 used and n = 160, 150 are missing, but the sub-array grows by its
    // present room, 100,000. The floor of 65,536 covers a list that is still empty or small.
    if (missing > 0) db_resize(a, k, std::max({missing, room(s), std::int64_t{1} << 16}));
}

void read_record_at(std::int32_t list_sub, std::int64_t k, std::string& text, std::int32_t& file,
                    std::int32_t& line, std::int32_t& wide, std::array<std::int32_t, 9>& rec) {
    const auto ik = sub(ip_ikey, list_sub);
    for (std::int32_t w = 0; w < kCommandRecordSize; ++w)
        rec[static_cast<std::size_t>(w)] = at(ik, (k - 1) * kCommandRecordSize + w + 1);
    file = rec[0];
    line = rec[1];
    wide = rec[2];
    const std::int64_t position = std::int64_t{rec[4]} * kPositionSplit + rec[3];
    const std::size_t n = wide == 1 ? 2 * kNarrow : kNarrow;
    // Blanks go in first because a narrow line copies 80 characters; columns 81 to 160 must not
    // keep text of an earlier call.
    text.assign(static_cast<std::size_t>(kCommandLineLength), ' ');
    std::memcpy(text.data(), &at(sub(ip_ckey, list_sub), position + 1), n);
}

bool is_shift_mark(char c) {
    return c == '#' || c == '$' || c == '*' || c == '~';
}

// Moves a first non-blank '#', '$', '*' or '~' (looked for within the first `within` columns)
// to column 1.
void left_adjust_marks(std::string& s, std::size_t within) {
    // The length stays the same: three leading blanks before a '*' are erased and three are
    // appended at the end. A string that is all blank, or already starts in column 1, is left as
    // it is.
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos || first == 0 || first >= within) return;
    if (!is_shift_mark(s[first])) return;
    s.erase(0, first);
    s.append(first, ' ');
}

// A record whose first and last non-blank characters are (two different) double quotes.
bool is_title_record(std::string_view s) {
    const std::size_t a = s.find_first_not_of(' ');
    const std::size_t b = s.find_last_not_of(' ');
    // b > a rejects a lone quote character. Quotes in between are not looked at, so two quoted
    // texts on one line also count as a title.
    return a != std::string_view::npos && b > a && s[a] == '"' && s[b] == '"';
}

} // namespace

namespace {

// Per (file, line) the coded columns, bit c - 1 for column c.
std::unordered_map<std::uint64_t, std::bitset<kCommandLineLength>> coded_columns;

std::uint64_t line_key(std::int32_t file, std::int32_t line) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(file)) << 32) |
           static_cast<std::uint32_t>(line);
}

} // namespace

void coded_columns_note(std::int32_t file, std::int32_t line,
                        const std::array<std::int32_t, 160>& columns) {
    std::bitset<kCommandLineLength> bits;
    for (std::size_t c = 0; c < bits.size(); ++c)
        bits[c] = columns[c] != 0;
    if (bits.any()) coded_columns[line_key(file, line)] = bits;
}

bool coded_columns_within(std::int32_t file, std::int32_t line, std::int32_t first,
                          std::int32_t last) {
    // Ends the common case, no coded columns in the whole input, without a hash lookup.
    if (coded_columns.empty()) return false;
    const auto it = coded_columns.find(line_key(file, line));
    if (it == coded_columns.end()) return false;
    // The range is clamped to columns 1 to 160, so callers may pass bounds outside the line; a
    // range with first above last yields false.
    for (std::int32_t c = std::max(first, 1); c <= std::min(last, kCommandLineLength); ++c)
        if (it->second[static_cast<std::size_t>(c - 1)]) return true;
    return false;
}

void command_lists_reset() {
    for (std::int32_t k : {kMainListSub, kRepeatListSub})
        empty_sub(ip_ikey, k);
    for (std::int32_t k : {kMainListSub, kRepeatListSub, kLineBufferSub})
        empty_sub(ip_ckey, k);
    // The positions return to 0 together with the used ends above. If one were reset without the
    // other, new records would point at the wrong text. The coded columns go too, since their file
    // and line keys could match lines of the next input.
    command_lists = CommandLists{};
    coded_columns.clear();
}

void text_position_split(std::int64_t position, std::int32_t& lo, std::int32_t& hi) {
    // Position 4,100,000,000 becomes lo = 100,000,000 and hi = 2; read_record_at joins them again
    // as hi * 2,000,000,000 + lo. The position must not be negative.
    lo = static_cast<std::int32_t>(position % kPositionSplit);
    hi = static_cast<std::int32_t>(position / kPositionSplit);
}

// Text, record, count and position advance as one step, so the running position equals the used
// length of the text sub-array. Anything else that appends to these sub-arrays would break that
// match.
void command_append(std::string_view text, std::int32_t file, std::int32_t line, std::int32_t wide,
                    std::int32_t repeat_depth, std::int32_t keep_concealed) {
    wide = wide == 1 ? 1 : 0;
    const std::int32_t list_sub = repeat_depth > 0 ? kRepeatListSub : kMainListSub;
    std::int64_t& count = repeat_depth > 0 ? command_lists.repeat_count : command_lists.main_count;
    std::int64_t& position =
        repeat_depth > 0 ? command_lists.repeat_position : command_lists.main_position;

    const std::size_t n = wide == 1 ? 2 * kNarrow : kNarrow;
    // The text is copied before list_reserve can move the arrays, so a view into the list itself
    // may be passed. Text longer than n characters is cut.
    std::array<char, 2 * kNarrow> chars;
    chars.fill(' ');
    std::memcpy(chars.data(), text.data(), std::min(n, text.size()));
    list_reserve(ip_ckey, list_sub, static_cast<std::int64_t>(n));
    list_reserve(ip_ikey, list_sub, kCommandRecordSize);
    db_append(ip_ckey, list_sub, chars.data(), static_cast<std::int32_t>(n));

    std::int32_t lo = 0, hi = 0;
    // Takes the position before it is raised below: the record must hold the start of this line,
    // not its end.
    text_position_split(position, lo, hi);
    // The flag is written into the shared context first and the record then copies it, so the
    // context also describes the line just appended. With concealment_depth 2 the default -1
    // stores 1, while keep_concealed 0 stores 0.
    if (keep_concealed == 0 || keep_concealed == 1)
        command_context.concealed = keep_concealed;
    else
        command_context.concealed = concealment_depth > 0 ? 1 : 0;
    const std::int32_t record[kCommandRecordSize] = {file,
                                                     line,
                                                     wide,
                                                     lo,
                                                     hi,
                                                     command_context.scope,
                                                     command_context.object_instance,
                                                     command_context.in_object,
                                                     command_context.concealed};
    db_append(ip_ikey, list_sub, record, kCommandRecordSize);
    ++count;
    position += static_cast<std::int64_t>(n);
}

void command_next(std::string& text, std::int32_t& file, std::int32_t& line, std::int32_t& wide) {
    const std::int64_t k = ++command_lists.cursor;
    std::array<std::int32_t, 9> rec{};
    read_record_at(kMainListSub, k, text, file, line, wide, rec);
    command_context = {rec[5], rec[6], rec[7], rec[8]};
    // Tabs become blanks in the list itself, so that every later reader sees the same text.
    const std::int64_t position = std::int64_t{rec[4]} * kPositionSplit + rec[3];
    const std::size_t n = wide == 1 ? 2 * kNarrow : kNarrow;
    char* stored = &at(sub(ip_ckey, kMainListSub), position + 1);
    // Both copies are changed because text was filled before the stored characters are cleaned. In
    // a narrow line the loop stops at column 80, as the rest is blank already.
    for (std::size_t i = 0; i < n; ++i) {
        if (stored[i] == '\t') stored[i] = ' ';
        if (text[i] == '\t') text[i] = ' ';
    }
}

void repeat_line_fetch(std::int64_t k, std::string& text, std::int32_t& file, std::int32_t& line,
                       std::int32_t& wide) {
    std::array<std::int32_t, 9> rec{};
    read_record_at(kRepeatListSub, k, text, file, line, wide, rec);
    // Scope and object instance keep their current values, so a repeated line is taken in the
    // context of the place where it is expanded. No cursor moves, and the same line can be fetched
    // many times.
    command_context.in_object = rec[7];
    command_context.concealed = rec[8];
}

std::int32_t command_record_word(std::int32_t list_sub, std::int64_t k, std::int32_t w) {
    return at(sub(ip_ikey, list_sub), (k - 1) * kCommandRecordSize + w);
}

// ---- CommandFile ----------------------------------------------------------------------------

CommandFile::CommandFile(CommandFile&& o) noexcept
    : file_(o.file_), at_start_(o.at_start_), ahead_(std::move(o.ahead_)),
      memory_(std::move(o.memory_)) {
    o.file_ = nullptr;
}

CommandFile& CommandFile::operator=(CommandFile&& o) noexcept {
    if (this != &o) {
        close();
        file_ = o.file_;
        at_start_ = o.at_start_;
        ahead_ = std::move(o.ahead_);
        memory_ = std::move(o.memory_);
        o.file_ = nullptr;
    }
    return *this;
}

CommandFile::~CommandFile() {
    close();
}

bool CommandFile::open(const std::filesystem::path& path) {
    close();
    std::error_code ec;
    // Opening a directory for reading can succeed on POSIX systems, so the type is tested first.
    // The error code form reports a missing path as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    file_ = std::fopen(path.c_str(), "rb");
    at_start_ = true;
    return file_ != nullptr;
}

bool CommandFile::open_memory(std::string_view bytes) {
    close();
    // One blank line stands for an empty text: a memory stream needs at least one byte.
    memory_.assign(bytes.begin(), bytes.end());
    if (memory_.empty()) memory_.push_back('\n');
    // The stream refers to memory_ without a copy of its own, so memory_ must not change until
    // close() has closed the stream.
    file_ = fmemopen(memory_.data(), memory_.size(), "rb");
    at_start_ = true;
    return file_ != nullptr;
}

void CommandFile::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    ahead_.clear();
    memory_.clear();
}

void CommandFile::rewind() {
    if (!file_) return;
    std::rewind(file_);
    at_start_ = true;
    ahead_.clear();
}

bool CommandFile::fetch(std::string& out) {
    out.clear();
    if (!file_) return false;
    int c = 0;
    bool any = false;
    while ((c = getc_unlocked(file_)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Keeps one character beyond kRecordKeep, so that a carriage return right after 1000
        // characters can still be recognised and dropped. Further characters are read but not
        // stored, which leaves the stream at the next record.
        if (out.size() < kRecordKeep + 1) out.push_back(static_cast<char>(c));
    }
    // An empty line counts as a record because its newline sets any, and so does a last line
    // without a newline. With no byte read at all the file has ended.
    if (!any || std::ferror(file_)) return false;
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (out.size() > kRecordKeep) out.resize(kRecordKeep);
    if (at_start_ && out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
    at_start_ = false;
    return true;
}

bool CommandFile::read_record(std::string& out) {
    if (!ahead_.empty()) {
        out = std::move(ahead_.front());
        ahead_.pop_front();
        return true;
    }
    return fetch(out);
}

bool CommandFile::peek_record(std::size_t k, std::string& out) {
    // Records fetched before the end of the file is met stay queued, so a failed look-ahead loses
    // nothing and leaves out unchanged. read_record drains this queue before it touches the
    // stream.
    while (ahead_.size() <= k) {
        std::string r;
        if (!fetch(r)) return false;
        ahead_.push_back(std::move(r));
    }
    out = ahead_[k];
    return true;
}

// ---- Line readers ---------------------------------------------------------------------------

void line_read(std::string& buffer, CommandFile& unit, LineBufferState& state, std::int32_t& eof,
               std::int32_t& line_counter, std::int32_t& wide) {
    buffer.assign(static_cast<std::size_t>(kCommandLineLength), ' ');
    if (state.buffered == 1) {
        if (state.cursor < state.count) {
            // Sub-array positions count from 1: cursor 2 starts at character 161. Buffered lines
            // skip line_from_record, so no mark is moved and no comment is blanked.
            std::memcpy(buffer.data(), &at(sub(ip_ckey, kLineBufferSub), state.cursor * 80 + 1),
                        kNarrow);
            ++state.cursor;
            ++line_counter;
            wide = 0;
            eof = 0;
        } else {
            eof = 1;
            // Ending buffered mode here makes the next call read from unit again.
            state.buffered = 0;
            wide = 1;
        }
        return;
    }
    static thread_local std::string record;
    if (!unit.read_record(record)) {
        eof = 1;
        wide = 1;
        return;
    }
    eof = 0;
    line_from_record(buffer, record, line_counter, wide);
}

void line_from_record(std::string& buffer, std::string_view record, std::int32_t& line_counter,
                      std::int32_t& wide) {
    buffer.assign(static_cast<std::size_t>(kCommandLineLength), ' ');
    std::memcpy(buffer.data(), record.data(),
                std::min(record.size(), static_cast<std::size_t>(kCommandLineLength)));
    // Must come before the comment scan: an indented '#' lands in column 1, which the scan skips,
    // so the line stays recognisable as a comment line.
    left_adjust_marks(buffer, buffer.size());
    ++line_counter;
    bool quoted = buffer[0] == '"';
    for (std::size_t i = 1; i < buffer.size(); ++i) {
        if (buffer[i] == '"') quoted = !quoted;
        if (buffer[i] == '#' && !quoted) {
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(i), buffer.end(), ' ');
            break;
        }
    }
    // Tested after the comment is blanked, so a '#' comment running from column 70 to 120 does not
    // make a short line wide.
    const bool tail = buffer.find_first_not_of(' ', kNarrow) != std::string::npos;
    wide = tail && buffer[0] != '#' && buffer[0] != '$' ? 1 : 0;
}

std::int32_t line_significant_length(std::string_view record) {
    std::string_view s = record.substr(0, std::min(record.size(), kRecordKeep));
    // The left adjustment of a marked line moves every position by its leading blanks.
    const std::size_t first = s.find_first_not_of(' ');
    // With five blanks before a '*' and text ending in column 163, the length counts as 158, which
    // fits a 160-column line once it is shifted.
    if (first != std::string_view::npos && first < static_cast<std::size_t>(kCommandLineLength) &&
        is_shift_mark(s[first]))
        s.remove_prefix(first);
    const std::size_t comma = s.find(',');
    if (comma != std::string::npos) {
        const std::size_t equals = s.find('=');
        const std::size_t quote_after = s.find('"', comma);
        const std::size_t last_quote = s.rfind('"');
        const std::size_t last = s.find_last_not_of(' ');
        // For x=5,"some text" the result is 4, the column of the comma: a closing quoted text
        // after an assignment does not count. Without an '=' the first condition fails, as npos is
        // larger than any position.
        if (equals < comma && quote_after != std::string_view::npos && last_quote == last)
            return static_cast<std::int32_t>(comma + 1);
    }
    // A record starting with '#' or '$' has length 1 here, so a long comment line does not exceed
    // an ordinary limit.
    if (const std::size_t hash = s.find('#'); hash != std::string_view::npos)
        return static_cast<std::int32_t>(hash + 1);
    if (const std::size_t dollar = s.find('$'); dollar != std::string_view::npos)
        return static_cast<std::int32_t>(dollar + 1);
    return static_cast<std::int32_t>(text::len_trim(s));
}

void line_length_check(CommandFile& unit, std::int32_t limit, std::int32_t skip_title,
                       std::int32_t& too_long) {
    std::string record;
    if (!unit.peek_record(0, record)) return;
    // The last condition also does work: peek_record(1, ...) replaces the title in record by the
    // record after it. At the end of the file too_long keeps the value the caller gave it.
    if (skip_title == 1 && is_title_record(record) && !unit.peek_record(1, record)) return;
    too_long = line_significant_length(record) > limit ? 1 : 0;
}

void line_read_limited(std::string& buffer, CommandFile& unit, std::int32_t& too_long) {
    // The check has to precede read_record, which consumes the record it looks at. At the end of
    // the file the buffer comes back blank.
    line_length_check(unit, kCommandLineLength, 0, too_long);
    std::string record;
    buffer.assign(static_cast<std::size_t>(kCommandLineLength), ' ');
    if (unit.read_record(record))
        std::memcpy(buffer.data(), record.data(),
                    std::min(record.size(), static_cast<std::size_t>(kCommandLineLength)));
}

void line_peek_name(std::string& buffer, CommandFile& unit, std::int32_t skip_title) {
    buffer.assign(static_cast<std::size_t>(kCommandLineLength), ' ');
    std::string record;
    if (!unit.peek_record(0, record)) return;
    if (skip_title == 1 && is_title_record(record) && !unit.peek_record(1, record)) return;
    std::memcpy(buffer.data(), record.data(),
                std::min(record.size(), static_cast<std::size_t>(kCommandLineLength)));
    left_adjust_marks(buffer, buffer.size());
}

bool line_buffer_load(std::FILE* stream, std::int64_t n) {
    std::int32_t head = 0;
    if (!stream || n <= 0 || std::fread(&head, 4, 1, stream) != 1) return false;
    const std::int64_t bytes = n * static_cast<std::int64_t>(kNarrow);
    // head is the byte length of the record. For n = 3 and head = 400, 240 bytes are read, then
    // 160 remaining bytes and the 4-byte closing marker are skipped. The caller sets up its
    // LineBufferState itself.
    if (head < bytes) return false;
    const auto buf = sub(ip_ckey, kLineBufferSub);
    const std::int64_t missing = bytes - room(buf);
    if (missing > 0) db_resize(ip_ckey, kLineBufferSub, missing);
    if (std::fread(&at(buf, 1), 1, static_cast<std::size_t>(bytes), stream) !=
        static_cast<std::size_t>(bytes))
        return false;
    // Past the rest of the record and its closing marker.
    return std::fseek(stream, static_cast<long>(head - bytes) + 4, SEEK_CUR) == 0;
}

std::int32_t split_words_(const char* line, char* fields, std::int32_t& count,
                          std::int32_t max_count) {
    count = 0;
    if (max_count <= 0) return 0;
    const std::string_view s(line);
    std::size_t pos = 0;
    while (count < max_count) {
        std::size_t start = s.find_first_not_of(' ', pos);
        // Only blanks remain, so the word is empty and becomes "0". A trailing comma therefore
        // yields one more field: "a," gives "a" and "0".
        if (start == std::string_view::npos) start = s.size();
        std::string_view word;
        std::size_t next = 0;
        if (start < s.size() && s[start] == '"') {
            const std::size_t close = s.find('"', start + 1);
            const std::size_t end = close == std::string_view::npos ? s.size() : close;
            word = s.substr(start + 1, end - start - 1);
            // The search starts at the closing quote, so commas inside the quotes do not split the
            // field. Without a closing quote the field takes the rest of the line.
            next = s.find(',', end);
        } else {
            next = s.find(',', start);
            word = s.substr(start, (next == std::string_view::npos ? s.size() : next) - start);
        }
        char* out = fields + static_cast<std::size_t>(count) * kCommandLineLength;
        const std::string_view trimmed = text::trim_right(word);
        text::to_field(trimmed.empty() ? std::string_view("0") : trimmed, out, kCommandLineLength);
        ++count;
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return count;
}

void dots_to_underscores(std::string& text, std::int32_t first, std::int32_t last) {
    // Bounds outside the text are clamped, so a last column beyond its end is harmless.
    const std::int32_t hi = std::min<std::int32_t>(last, static_cast<std::int32_t>(text.size()));
    for (std::int32_t k = std::max(first, 1); k <= hi; ++k)
        if (text[static_cast<std::size_t>(k - 1)] == '.')
            text[static_cast<std::size_t>(k - 1)] = '_';
}

void command_records_reset() {
    command_lists_reset();
    command_context = CommandContext{};
    concealment_depth = 0;
}

} // namespace tervane
