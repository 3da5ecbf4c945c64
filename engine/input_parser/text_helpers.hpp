#pragma once
// Entity-type letter codes and the small text helpers with which the line reader classifies
// the lines of a command file and prepares directive lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tervane::input_parser {

// Blank, tab, line feed, vertical tab, form feed and carriage return.
inline bool is_white(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Both ends trimmed of the six white-space characters.
std::string trimWhitespace(std::string_view text);
std::string_view trimView(std::string_view text);

struct EntityTypeEntry {
    std::string_view name;
    std::int32_t code;
};

// The twenty letter codes in lookup order (the first match wins).
std::vector<EntityTypeEntry> entityTypeTable();
// Upper-cases the text and compares it whole with the names; {code, found}.
std::pair<std::int32_t, bool> parseEntityType(std::string_view text);
// The first name of the table whose code is the integer the text spells ("6" gives "P"); any
// other text comes back as it is.
std::string entityTypeNameOfCode(std::string_view text);
std::string toUpper(std::string_view text);

std::string trimLeft(std::string_view text);
std::string trimRight(std::string_view text);
std::string trim(std::string_view text);
// The text before the first "#", without its trailing white space; leading space stays.
std::string stripComment(std::string_view text);

inline bool isBlockCommentOpen(char c) {
    return c == '{';
}
inline bool isBlockCommentClose(char c) {
    return c == '}';
}
inline bool isCommentChar(char c) {
    return c == '#' || c == '$';
}
inline bool isDirectiveChar(char c) {
    return c == '~';
}
inline bool isKeywordChar(char c) {
    return c == '*';
}
inline unsigned firstChar(std::string_view text) {
    return text.empty() ? 0u : static_cast<unsigned char>(text.front());
}
inline unsigned lastChar(std::string_view text) {
    return text.empty() ? 0u : static_cast<unsigned char>(text.back());
}

// A blank line becomes a non-empty default (open Generic or Include command); otherwise the
// line without its comment.
std::string lineOrDefault(std::string_view line, std::string_view fallback);
// Index of the last content line before the position, walking backwards over comments and
// brace blocks.
std::size_t lastContentLine(const std::vector<std::string>& lines, long long position);
// True when the next content line from the position is a keyword line or closes a block.
bool directiveClosesCommand(const std::vector<std::string>& lines, std::size_t position);
// Lower-cases the directive word (everything before the first blank) in place.
void lowerFirstWord(std::string& line);

} // namespace tervane::input_parser
