#pragma once
// Command classes whose reading comes with later work on the newer parser: the reader already
// creates them for their keywords (so that the command list has its final shape), and their
// parse refuses the block with a clear error instead of guessing at its data.

#include "input_parser/command.hpp"

#include <string>

namespace tervane::input_parser {

class NotYetAvailable : public Command {
  public:
    using Command::Command;
    ~NotYetAvailable() override;
    // Error "*NAME is not available yet in the newer parser"; the lines are consumed.
    ParseResult parse() override;
};

class Node final : public NotYetAvailable {
  public:
    using NotYetAvailable::NotYetAvailable;
    // The nodes of a binary mesh file: refused the same way.
    ParseResult parseTBM(const std::string& path);
};
class Element final : public NotYetAvailable {
  public:
    using NotYetAvailable::NotYetAvailable;
    ParseResult parseTBM(const std::string& path);
};

} // namespace tervane::input_parser
