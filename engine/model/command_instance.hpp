#pragma once
// One stored instance of a connector command: its integer, real and text words (1-based), as
// the command reader left them. Set-up code only.

#include "input/field_reader.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"

#include <cstdint>
#include <string>

namespace tervane {

struct CommandInstance {
    int keyword;
    std::int32_t n;
    std::int32_t title_length = 80; // 80 or 160, as the command's layout reads its title

    std::int32_t integer(std::int64_t j) const {
        const std::int64_t w = keyword_record_sizes[static_cast<std::size_t>(keyword - 1)].ints;
        const std::int64_t p = w * (n - 1) + j;
        return j <= w && p <= cmd::int_length(keyword) ? cmd::int_word(keyword, p) : 0;
    }
    double real(std::int64_t j) const {
        const std::int64_t w = keyword_record_sizes[static_cast<std::size_t>(keyword - 1)].reals;
        const std::int64_t p = w * (n - 1) + j;
        return j <= w && p <= cmd::real_length(keyword) ? cmd::real_word(keyword, p) : 0.0;
    }
    // The title normalised; titled is set when it holds a non-blank character.
    std::string title(bool& titled) const {
        std::int32_t flag = 0;
        const std::string t = title_normalize(
            cmd::text(keyword, std::int64_t{title_length} * (n - 1) + 1, title_length),
            title_length, flag);
        titled = flag != 0;
        return t;
    }
    // Data line k of the command, after the title line when there is one.
    std::int32_t line(std::int32_t k) const {
        bool titled = false;
        (void)title(titled);
        return k + (titled ? 1 : 0);
    }
};

} // namespace tervane
