#pragma once
// The erosion codes of one element pass: a body writes an element's ErosionCode (0 for none)
// while the threads run, and the pass erodes from the codes in element order at its commit
// point, so the erosions come in the same order for any thread count. Kept between cycles, so
// that no cycle allocates.

#include "elements/solid_support.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tervane {

class PassCodes {
  public:
    // count codes, all 0.
    std::int32_t* clear(std::int64_t count) {
        if (static_cast<std::int64_t>(codes_.size()) < count)
            codes_.resize(static_cast<std::size_t>(count));
        std::fill_n(codes_.begin(), count, 0);
        return codes_.data();
    }
    // Erodes element e + 1 of the family for every code e that is not 0.
    void erode(std::int32_t family, std::int64_t count) const {
        for (std::int64_t e = 0; e < count; ++e)
            if (codes_[static_cast<std::size_t>(e)] != 0)
                solid_erode(static_cast<std::int32_t>(e + 1), family,
                            codes_[static_cast<std::size_t>(e)]);
    }

  private:
    std::vector<std::int32_t> codes_;
};

} // namespace tervane
