#pragma once
// The message catalogue: texts of the numbered messages written with a command, and the names
// that message headers show for keyword codes, family ids and position ids.

#include <optional>
#include <string_view>

namespace tervane {

inline constexpr int kMessageCount = 363; // numbers 1..363 may have a text
inline constexpr int kKeywordCount = 244; // KeywordId 1..244

// Text of a message number written with a command, with its leading blank; no value when the
// catalogue has no text for the number (133 has a text, and it is empty).
std::optional<std::string_view> message_catalogue_text(int number);

struct KeywordLookup {
    std::string_view name; // without the leading "*" and without padding; empty when none
    int code;              // the KeywordId whose position records locate the command
};

// A keyword code gives its own name; a family id the name of its variant and the family's
// code; a position id (10000 and above) its name and itself; anything else no name and itself.
KeywordLookup keyword_lookup(int id);

} // namespace tervane
