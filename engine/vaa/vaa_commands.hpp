#pragma once
// The *VAA command and its three sub-commands (*VAA_VITAL_VOLUME, *VAA_SPALL, *VAA_MASKING):
// the accessors through which everything else reads the sub-commands, whichever reader stored
// them, the checks of the sub-commands against the model, and the part flags of the armour and
// of the masking entities.
//
// The accessors read the newer parser's instances while new_parser_enabled is 1, else the
// classic command store (KeywordIds 241 vital volume, 242 masking, 243 spall). Reals come out
// rounded to 4 bytes. A fetch that cannot be served ends the run through vaa_input_error.
//
// Part flag arrays: number of parts + 1 entries, the flag of internal part p at [p - 1]; the
// last entry is a spare that only the all-parts armour sets. Main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kVaaKeyword = 175; // *VAA and *VULNERABLE_AREA_ASSESSMENT
inline constexpr std::int32_t kVaaVitalVolumeKeyword = 241;
inline constexpr std::int32_t kVaaMaskingKeyword = 242;
inline constexpr std::int32_t kVaaSpallKeyword = 243;

// Newer-parser kinds (parser type + 1) of the three sub-commands.
inline constexpr std::int32_t kParsedVaaMasking = 197;
inline constexpr std::int32_t kParsedVaaSpall = 198;
inline constexpr std::int32_t kParsedVaaVitalVolume = 199;

// One instance as the newer parser's bridge loads it: status 0 on success, the title, the
// integer list and the real list, each list with its "allocated" flag.
struct VaaParsedInstance {
    std::int32_t status = 1;
    std::string title;
    bool ints_allocated = false;
    std::vector<std::int32_t> ints;
    bool reals_allocated = false;
    std::vector<double> reals;
};

// What the bridge to the newer parser provides; installed by the bridge at engine start. Left
// empty, the parser side has no instances.
struct VaaParserBridge {
    std::int32_t (*instance_count)(std::int32_t kind) = nullptr;
    void (*load)(std::int32_t kind, std::int32_t instance, VaaParsedInstance& out) = nullptr;
};
extern VaaParserBridge vaa_parser_bridge;

std::int32_t vaa_vital_volume_count_();
std::int32_t vaa_spall_count_();
std::int32_t vaa_masking_count_();

// Instance i (from 1 to the count). The title is cut or blank-padded to title_length.
void vaa_vital_volume_get_(const std::int32_t& i, char* title, std::int32_t& coid,
                           std::int32_t& entype, std::int32_t& enid, float& sensitivity,
                           std::int64_t title_length);
void vaa_spall_get_(const std::int32_t& i, std::int32_t& mid, float& angle, float& height,
                    float& intensity);
void vaa_masking_get_(const std::int32_t& i, std::int32_t& coid, std::int32_t& entype,
                      std::int32_t& enid);

// "Error: " and the message (trailing blanks removed) on standard output and in the echo file
// when it is open; ends the run with exit code 1.
[[noreturn]] void vaa_input_error(std::string_view message);

// The stored *VAA record (instance 1): integer and real fields from 1, the title flag t (1 when
// the title is not blank) and the variant flag (1 *VAA, 0 *VULNERABLE_AREA_ASSESSMENT).
struct VaaRecord {
    std::int32_t integer(std::int32_t j) const;
    double real(std::int32_t j) const;
    std::string title() const;
    std::int32_t title_flag() const;
    std::int32_t variant() const;
};
inline constexpr VaaRecord vaa_record{};

// The checks of the sub-commands, in the order the model build calls them; each passes
// silently or ends the run naming the command, instance, line and field.
void vaa_vital_volume_setup();
void vaa_masking_setup();
void vaa_spall_setup();

// Armour parts of the entity (type, id): 7 a part set (an unknown set stops under *VAA), 100
// every entry, any other type the one part when it exists.
void vaa_armour_part_flags(std::int32_t type, std::int32_t id, std::span<std::int32_t> flags);
// The parts of every *VAA_MASKING entity.
void vaa_masking_part_flags(std::span<std::int32_t> flags);

} // namespace tervane
