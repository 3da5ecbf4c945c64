#pragma once
// The erosion codes of one element pass: a body writes an element's ErosionCode (0 for none)
// while the threads run, and the pass erodes from the codes in element order at its commit
// point, so the erosions come in the same order for any thread count. Kept between cycles, so
// that no cycle allocates.

#include "core/smp.hpp"
#include "elements/solid_support.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tervane {

class PassCodes {
  public:
    // count codes, all 0.
    std::int32_t* clear(std::int64_t count) {
        grow(count);
        std::fill_n(codes_.begin(), count, 0);
        return codes_.data();
    }
    // Erodes element e + 1 of the family for every code e that is not 0.
    void erode(std::int32_t family, std::int64_t count) const { erode_span(family, 0, count); }

    // The same for a pass whose ranges clear their own codes and each note, when done, whether
    // they left one: the commit then reads the codes of those ranges alone. A scan of every
    // code would be serial work over all elements each cycle, on lines the threads have just
    // written. room gives count codes (not cleared) and forgets the notes.
    std::int32_t* room(std::int64_t count) {
        grow(count);
        noted_ = smp_range_slots();
        std::fill_n(ranges_, noted_, Range{});
        return codes_.data();
    }
    // Range k of the loop, codes [from, to), is done.
    void note(std::int32_t k, std::int64_t from, std::int64_t to) {
        const std::int32_t* c = codes_.data();
        ranges_[k] = Range{from, to, std::any_of(c + from, c + to, [](std::int32_t v) {
                               return v != 0;
                           })};
    }
    // As erode, over the noted ranges: ranges follow each other in element order.
    void erode_noted(std::int32_t family) const {
        for (std::int32_t k = 0; k < noted_; ++k) {
            const Range& r = ranges_[k];
            if (r.any) erode_span(family, r.from, r.to);
        }
    }

  private:
    void grow(std::int64_t count) {
        if (static_cast<std::int64_t>(codes_.size()) < count)
            codes_.resize(static_cast<std::size_t>(count));
    }
    void erode_span(std::int32_t family, std::int64_t from, std::int64_t to) const {
        for (std::int64_t e = from; e < to; ++e)
            if (codes_[static_cast<std::size_t>(e)] != 0)
                solid_erode(static_cast<std::int32_t>(e + 1), family,
                            codes_[static_cast<std::size_t>(e)]);
    }

    struct Range {
        std::int64_t from = 0, to = 0;
        bool any = false;
    };
    std::vector<std::int32_t> codes_;
    Range ranges_[kSmpMaxRanges];
    std::int32_t noted_ = 0;
};

} // namespace tervane
