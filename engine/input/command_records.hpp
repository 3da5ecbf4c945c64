#pragma once
// Command records: the main command list that the pre-pass fills from the command files and
// the keyword reader walks, the repeat list of recorded "~repeat" bodies, and the line
// readers that fetch raw lines from an open command file.
//
// Both lists live in reserved sub-arrays of the keyword arrays (never keyword codes):
//   ip_ikey 999 / ip_ckey 999   main list: 9 integers per line / the texts back to back
//   ip_ikey 997 / ip_ckey 997   repeat list, same layout
//   ip_ckey 998                 lines of an unformatted command file, 80 characters each
// One record (CommandRecord), words counted from 1:
//   1 file index   2 line   3 wide (0: 80 characters stored, 1: 160)
//   4 text position mod 2e9   5 text position / 2e9   6 scope   7 object instance
//   8 in-object flag   9 concealed flag
// A line that needs more than 80 columns is stored with 160, every other with 80.
//
// Command files are read record by record: a UTF-8 byte-order mark at the start and the
// carriage return of a CR-LF line end are dropped, and a record keeps at most
// kRecordKeep characters (the rest of an overlong record is read past).

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kCommandLineLength = 160;
inline constexpr std::int32_t kMainListSub = 999;
inline constexpr std::int32_t kRepeatListSub = 997;
inline constexpr std::int32_t kLineBufferSub = 998;
inline constexpr std::int32_t kCommandRecordSize = 9;
inline constexpr std::size_t kRecordKeep = 1000;

// Context of the line most recently appended by the pre-pass or read by command_next.
struct CommandContext {
    std::int32_t scope = 1;
    std::int32_t object_instance = 0;
    std::int32_t in_object = 0;
    std::int32_t concealed = 0;
};
extern CommandContext command_context;

// Open ~conceal/~secret brackets; lines appended while it is above 0 are concealed.
extern std::int32_t concealment_depth;

// Counters of the two lists and the read cursor of the main list (0: before the first line).
struct CommandLists {
    std::int64_t main_count = 0;
    std::int64_t repeat_count = 0;
    std::int64_t main_position = 0; // running 0-based character position of the main text
    std::int64_t repeat_position = 0;
    std::int64_t cursor = 0;
};
extern CommandLists command_lists;

// Empties both lists and the line buffer (their sub-arrays and counters).
void command_lists_reset();
// The lists emptied, the command context at its start and nothing concealed.
void command_records_reset();

// Splits a character position into the two record words (lo = position mod 2e9, hi = /2e9).
void text_position_split(std::int64_t position, std::int32_t& lo, std::int32_t& hi);

// Appends one line: to the main list when repeat_depth is 0, else to the repeat list. Stores
// 80 characters of text when wide is 0, 160 when 1 (text shorter than that is blank-padded).
// The concealed flag comes from concealment_depth, unless keep_concealed is 0 or 1 (a line of
// the repeat expansion keeps the value it was recorded with).
void command_append(std::string_view text, std::int32_t file, std::int32_t line, std::int32_t wide,
                    std::int32_t repeat_depth, std::int32_t keep_concealed = -1);

// Reads the main-list line at the cursor and advances it: text (160 characters, tabs made
// blanks, in the list too), file, line and wide; sets command_context from the record.
void command_next(std::string& text, std::int32_t& file, std::int32_t& line, std::int32_t& wide);

// Reads line k (from 1) of the repeat list as command_next does (tabs kept); sets only the
// in-object and concealed values of command_context.
void repeat_line_fetch(std::int64_t k, std::string& text, std::int32_t& file, std::int32_t& line,
                       std::int32_t& wide);

// Columns (from 1) of the stored lines of a file whose letters the pre-pass turned into the
// code of a word or letter ("P" into 6), kept for the lines that have any: noted by the
// pre-pass, asked by the field reader, which accepts such a code only where it reads an integer.
void coded_columns_note(std::int32_t file, std::int32_t line,
                        const std::array<std::int32_t, 160>& columns);
bool coded_columns_within(std::int32_t file, std::int32_t line, std::int32_t first,
                          std::int32_t last);

// Record word w (1..9) of line k (from 1) of the main list (sub 999) or the repeat list (997).
std::int32_t command_record_word(std::int32_t list_sub, std::int64_t k, std::int32_t w);

// An open command file read record by record, with records looked at ahead kept until they
// are consumed (so a look-ahead never needs to reposition the file).
class CommandFile {
  public:
    CommandFile() = default;
    CommandFile(const CommandFile&) = delete;
    CommandFile& operator=(const CommandFile&) = delete;
    CommandFile(CommandFile&& o) noexcept;
    CommandFile& operator=(CommandFile&& o) noexcept;
    ~CommandFile();

    bool open(const std::filesystem::path& path);
    // Reads the given bytes as the file's content.
    bool open_memory(std::string_view bytes);
    void close();
    bool is_open() const { return file_ != nullptr; }
    std::FILE* stream() const { return file_; }

    // The next record (consumed); false at the end of the file or on a read error.
    bool read_record(std::string& out);
    // Record k ahead (0: the next), not consumed; false when the file ends before it.
    bool peek_record(std::size_t k, std::string& out);
    // Back to the start of the file (look-ahead dropped, byte-order mark test again).
    void rewind();

  private:
    bool fetch(std::string& out);
    std::FILE* file_ = nullptr;
    bool at_start_ = true;
    std::deque<std::string> ahead_;
    std::vector<char> memory_;
};

// Buffered mode: the lines of an unformatted command file held in sub-array 998 of ip_ckey.
struct LineBufferState {
    std::int32_t buffered = 0;
    std::int64_t cursor = 0;
    std::int64_t count = 0;
};

// Fetches the next raw line into buffer (160 characters). Buffered mode takes the next
// 80-character line of the buffer; at its end eof is 1 and buffered mode ends. Text mode:
// a first non-blank '#', '$', '*' or '~' is moved to column 1, the line counter grows by 1, a
// '#' from column 2 on outside double quotes starts a comment that is blanked, and wide is 1
// when columns 81-160 hold text and column 1 is no '#' or '$'. End of file or a read error:
// eof 1, wide 1.
void line_read(std::string& buffer, CommandFile& unit, LineBufferState& state, std::int32_t& eof,
               std::int32_t& line_counter, std::int32_t& wide);

// The text-mode treatment of line_read on a record already read from the file.
void line_from_record(std::string& buffer, std::string_view record, std::int32_t& line_counter,
                      std::int32_t& wide);

// Significant length of a record (see line_length_check); a title line is not skipped here.
std::int32_t line_significant_length(std::string_view record);

// Looks at the next record without consuming it and sets too_long when its significant length
// exceeds limit. With skip_title, a record that is one quoted text is passed over and the
// record after it is examined.
void line_length_check(CommandFile& unit, std::int32_t limit, std::int32_t skip_title,
                       std::int32_t& too_long);

// line_length_check without the title skip, then the next record (160 characters).
void line_read_limited(std::string& buffer, CommandFile& unit, std::int32_t& too_long);

// The next record (160 characters, left-adjusted as line_read does), not consumed; with
// skip_title a title record is passed over.
void line_peek_name(std::string& buffer, CommandFile& unit, std::int32_t skip_title);

// Reads one unformatted record (4-byte length markers) of n x 80 characters from stream into
// the line buffer (sub-array 998 of ip_ckey, room for it grown as needed). False when the
// record is missing or shorter.
bool line_buffer_load(std::FILE* stream, std::int64_t n);

// Splits a zero-terminated line at commas into at most max_count fields of 160 characters
// (fields holds max_count x 160 characters), each left-adjusted and blank-padded. A field
// beginning with a double quote is the text up to the next quote (the rest up to the comma
// dropped); an empty field becomes "0". Returns the number of fields (also in count).
std::int32_t split_words_(const char* line, char* fields, std::int32_t& count,
                          std::int32_t max_count);

// Replaces every '.' by '_' in columns first..last (from 1) of text.
void dots_to_underscores(std::string& text, std::int32_t first, std::int32_t last);

} // namespace tervane
