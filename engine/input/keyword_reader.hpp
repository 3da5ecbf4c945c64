#pragma once
// The classic keyword reader: input_read_keywords walks the main command list that the
// pre-pass built, once, from its first line to the closing *END. It follows the ~CONVERT_FROM
// blocks, hands *PARAMETER definitions to the parameter reader, looks every command up in the
// keyword table, takes its layout and read settings from the layout table and lets
// command_read store its instances. It also keeps the chain of *TRANSFORM / *TRANSFORM_END
// events from which the include records are built:
//
//   event k = +v   the *TRANSFORM with instance number v
//   event k = -v   the *TRANSFORM_END that closes it (0 when it found nothing open)
//
// Include record n (core/include_transforms.hpp) is the transformation in force after the
// n-th event, so the chain length is the index of the record in force.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tervane {

inline constexpr std::size_t kTransformEventsMax = 100'000;
inline constexpr int kConversionLevels = 10;

struct TransformChain {
    std::vector<std::int32_t> events;
    std::int32_t records_built = 0;
    std::string title_prefix;              // titles of the open transforms, each with a "/"
    std::array<std::int32_t, 6> offsets{}; // node .. geometry id offsets, mirror switch
};

// Brings the include records up to the chain length and returns the index of the record in
// force (0: none); chain.offsets and chain.title_prefix describe it.
std::int32_t transform_context(TransformChain& chain);

// 1 once the input parser has read the deck: the reader then passes over NODE and the solid
// and shell ELEMENT_ commands, whose data the parser delivered.
extern std::int32_t input_parser_ran;
// No parser run yet.
void keyword_reader_reset();

// Reads every command of the main command list into the keyword arrays. Stops the run on an
// invalid command (message 133 with the header "Invalid command") and, in a continuation run,
// on a command such a run does not accept.
void input_read_keywords();

} // namespace tervane
