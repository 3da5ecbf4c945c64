#pragma once
// INCLUDE and INCLUDE_TRANSFORM (read another file) and TRANSFORM (place the lines that follow
// up to a TRANSFORM_END block): the file name, then up to three numeric lines with the id
// offsets, scale, reference and target points, axis and plane vectors and orientation flag.
// Every block has an Include object of its own.

#include "input_parser/command.hpp"

#include <string>

namespace tervane::input_parser {

class Include final : public Command {
  public:
    using Command::Command;
    ~Include() override;
    ParseResult parse() override;
    std::string fileName() const { return includeFile_; }

  private:
    std::string includeFile_;
};

} // namespace tervane::input_parser
