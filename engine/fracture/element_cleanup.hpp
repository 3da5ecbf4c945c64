#pragma once
// Element clean-up: *CLEANUP_ELEMENT erodes solid elements of an entity (code 6) while a
// trigger function is positive, element by element where a clean-up function of the element's
// centre and mean point damage is positive.
//
// Per command 100 integers in ip_cleanup_idata (words 7..100 unused) and 100 unused reals in
// ip_cleanup_rdata: 1 command id, 2 trigger function index, 3 clean-up function index, 4 repeat
// state (0 one-shot, -1 finished, any other value every cycle the trigger is positive), 5 and 6
// the first and last entry of its candidates in ip_cleanup_list, which holds (element index,
// ElementType) pairs: the solids whose corner nodes all lie in the entity. Main thread only.

#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kCleanupKeyword = 172;
inline constexpr std::int32_t kCleanupRecordWords = 100;

extern std::int32_t cleanup_command_count;

// Reads the commands. Pass 1 fills the records, counts the candidates and writes the echo;
// the caller sizes ip_cleanup_list to two words per candidate; pass 2 fills the list. An unknown
// trigger or clean-up function stops the run (message 143). Returns the candidate count.
std::int32_t element_cleanup_input(std::int32_t pass);

// Once per cycle, after the activation update.
void element_cleanup_update();

void element_cleanup_reset();

} // namespace tervane
