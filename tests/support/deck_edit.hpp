#pragma once
// Decks edited for a test: a line or value of a tests/decks deck replaced before the run.

#include <gtest/gtest.h>

#include <string>

namespace tervane::testing {

// The text with the first occurrence of from replaced; a from the text lacks fails the test.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

} // namespace tervane::testing
