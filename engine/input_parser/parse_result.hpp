#pragma once
// The result every operation of the newer parser returns: a code and a message. Only the
// message log prints one.

#include <string>
#include <utility>

namespace tervane::input_parser {

// 0 success, 2 error; any other non-zero value is a warning (the commands use 1).
enum ErrorCode : int { kSuccess = 0, kWarning = 1, kError = 2 };

using ParseResult = std::pair<ErrorCode, std::string>;

inline ParseResult parse_ok() {
    return {kSuccess, std::string()};
}
inline bool is_warning(ErrorCode code) {
    return code != kSuccess && code != kError;
}

} // namespace tervane::input_parser
