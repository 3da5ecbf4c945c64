#include "particles/particle_list.hpp"

#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "model/feature_counts.hpp"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kIncludeBinary = 108;
constexpr std::int32_t kListRecord = 203;
constexpr std::size_t kNameLength = 160;

// One sequential record: its byte count, the data, the byte count again.
bool record(std::FILE* f, const void* data, std::size_t bytes) {
    const auto frame = static_cast<std::int32_t>(bytes);
    return std::fwrite(&frame, 4, 1, f) == 1 &&
           (bytes == 0 || std::fwrite(data, 1, bytes, f) == bytes) &&
           std::fwrite(&frame, 4, 1, f) == 1;
}

} // namespace

std::string plist_file_name(std::int32_t first_tag, bool particle_domains) {
    return std::string(particle_domains ? "_plist_" : "plist_") + std::to_string(first_tag) +
           ".bin";
}

void plist_write(const float* coords, const float* sizes, const std::int32_t* tags,
                 std::int32_t n) {
    const bool domains = pdomain_count > 0;
    // An empty list has no first tag: it is named after 0.
    const std::string name = plist_file_name(n > 0 ? tags[0] : 0, domains);
    std::FILE* f = std::fopen(name.c_str(), "wb");
    const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : 0;
    const std::int32_t head[2] = {kListRecord, n > 0 ? n : 0};
    const bool ok = f != nullptr && record(f, &head[0], 4) && record(f, &head[1], 4) &&
                    record(f, tags, 4 * count) && record(f, coords, 12 * count) &&
                    record(f, sizes, 4 * count);
    if (f != nullptr && std::fclose(f) != 0) f = nullptr;
    if (!ok || f == nullptr) {
        std::cout << "\n Error: cannot write the particle list file " << name << '\n';
        program_exit_(1);
    }
    if (!domains) return;
    // The same run reads the list back as if the deck held *INCLUDE_BINARY with its name.
    const std::string field = text::field(name, kNameLength);
    db_append(sub(ip_ckey, kIncludeBinary), 0, field.data(),
              static_cast<std::int32_t>(kNameLength));
    const std::int32_t zeros[2] = {0, 0};
    db_append(sub(ip_ikey, kIncludeBinary), 0, zeros, 2);
    ++keyword_counts[kIncludeBinary - 1];
}

} // namespace tervane
