#pragma once
// The lines of the state keyword files: a text file of the state set written line by line
// through a checked writer (or kept in memory), the keyword-line writer, the line compaction
// of the comma-separated command lines and the number fields they are built from.
//
// A value that does not fit its field is written wider rather than as asterisks, so that a
// later run can read back every id and number; fields that fit keep their widths. Main thread
// only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

class DurableWriter;

// One text file of the state set. With a writer every line goes to it (ok() turns false at
// the first failed write, which the set reports); without one the lines are kept in memory.
class StateText {
  public:
    explicit StateText(DurableWriter* out = nullptr) : out_(out) {}
    // The line cut after its last non-blank character (leading blanks stay).
    void direct(std::string_view line);
    // The line as it stands.
    void record(std::string_view line);
    std::size_t lines() const { return lines_; }
    bool ok() const { return ok_; }
    // The lines written so far (in-memory files only).
    const std::string& text() const { return text_; }

  private:
    DurableWriter* out_;
    std::string text_;
    std::size_t lines_ = 0;
    bool ok_ = true;
};

// Writes the line cut after its last non-blank character with its leading blanks moved to the
// end of that length: left-justified, the same length, so "   12" becomes "12   ".
void state_line_write(std::string_view line, StateText& out);

// Rebuilds a line of fixed-width fields into its values joined by ", ": non-blank characters
// are kept, each change from a non-blank to a blank adds ", ", other blanks go, and the last
// comma becomes a blank. The result has no leading blank and no trailing comma.
void state_line_compact(std::string& line);

// Number fields. Each is the edit pattern of its name; a value too wide for w is written in
// the fewest characters that hold it, behind one blank so that it stays apart from a field
// before it.
std::string state_int(std::int64_t v, int w);              // Iw
std::string state_real(double v, int w, int d, int e = 0); // Ew.d or Ew.dEe
std::string state_fixed(double v, int w, int d);           // Fw.d

} // namespace tervane
