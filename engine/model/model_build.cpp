#include "model/model_build.hpp"

#include "app/run_state.hpp"
#include "core/message_catalogue.hpp"

#include <iostream>

namespace tervane {

std::int32_t model_init_step_share = 0;

namespace {

// Keywords whose commands the build handles today.
constexpr std::int32_t kBuilt[] = {21 /* TIME */, 36 /* OUTPUT */, 82 /* UNIT_SYSTEM */};

bool built(std::int32_t k) {
    for (std::int32_t b : kBuilt)
        if (b == k) return true;
    return false;
}

} // namespace

void model_init(std::int32_t& work, std::int32_t /*gpu_device*/) {
    work = 0;
    for (std::int32_t k = 1; k <= kMaxKeywordIds; ++k) {
        if (keyword_counts[static_cast<std::size_t>(k - 1)] == 0 || built(k)) continue;
        const KeywordLookup kw = keyword_lookup(k);
        const std::string name = kw.name.empty() ? "keyword " + std::to_string(k)
                                                 : "*" + std::string(kw.name);
        std::cerr << "tervane: the command " << name
                  << " is not available yet in this build (the model build does not handle it)\n";
        program_exit_(1);
    }
}

} // namespace tervane
