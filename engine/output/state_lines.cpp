/*
 * Formats number fields, can compact a line of them into comma-separated values, and writes lines
 * with trailing blanks removed. Both line writers end in record, which adds the newline and either
 * keeps the text in memory or passes it to the writer. A field that overflows grows instead of
 * filling with asterisks, so the columns after it can shift.
 */
#include "output/state_lines.hpp"

#include "core/fortran_format.hpp"
#include "output/durable_file.hpp"

namespace tervane {

namespace {

std::string_view cut(std::string_view line) {
    const std::size_t end = line.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

// The field at width w, or the narrowest wider field that holds the value, behind a blank.
template <class Edit> std::string fitted(int w, Edit edit) {
    std::string s = edit(w);
    if (s.find('*') == std::string::npos) return s;
    // An asterisk signals overflow, so the width grows by one until none is left: 123456 at width
    // 4 still fails at 5, fits at 6 and returns " 123456".
    for (int k = w + 1; k <= w + 40; ++k) {
        s = edit(k);
        if (s.find('*') == std::string::npos) {
            const std::size_t first = s.find_first_not_of(' ');
            return " " + s.substr(first == std::string::npos ? 0 : first);
        }
    }
    return s;
}

} // namespace

void StateText::direct(std::string_view line) {
    record(cut(line));
}

void StateText::record(std::string_view body) {
    // Counted before the failure test, so lines() includes lines dropped after a failed write.
    ++lines_;
    if (out_ == nullptr) {
        text_.append(body);
        text_ += '\n';
        return;
    }
    if (!ok_) return;
    std::string rec(body);
    rec += '\n';
    ok_ = out_->write(rec.data(), rec.size());
}

void state_line_write(std::string_view line, StateText& out) {
    const std::string_view body = cut(line);
    // An all-blank line has no first non-blank; the minimum turns that into 0 and an empty record
    // is written.
    const std::size_t lead = std::min(body.find_first_not_of(' '), body.size());
    std::string moved(body.substr(lead));
    moved.append(lead, ' ');
    out.record(moved);
}

void state_line_compact(std::string& line) {
    std::string out;
    out.reserve(line.size() + line.size() / 2);
    for (std::size_t k = 0; k < line.size(); ++k) {
        if (line[k] != ' ') {
            out += line[k];
            if (k + 1 == line.size() || line[k + 1] == ' ') out += ", ";
        }
    }
    const std::size_t comma = out.find_last_of(',');
    if (comma != std::string::npos) out[comma] = ' ';
    line = std::string(cut(out));
}

std::string state_int(std::int64_t v, int w) {
    return fitted(w, [v](int k) { return ffmt::I(v, k); });
}

std::string state_real(double v, int w, int d, int e) {
    return fitted(w, [=](int k) { return ffmt::E(v, k, d, e); });
}

std::string state_fixed(double v, int w, int d) {
    return fitted(w, [=](int k) { return ffmt::F(v, k, d); });
}

} // namespace tervane
