#pragma once
// Parts: the part tables built from the PART commands, the equation-of-state table from the
// EOS commands, the part list at the head of part.out, the "[ PART DATA ]" echo block and the
// title-and-id labels of summary lists.
//
// The part records, in ascending user part id (internal index 1..part_total):
//   ip_part_i2u    user part id
//   ip_part_matid  internal material index; material_total + 1 for a part without material
//   ip_part_eosid  internal equation-of-state index, 0 for none
//   ip_part_title  160 characters per part; a blank title is stored as "-no title-"
//   ip_part_rdata  kPartRealWords reals per part (model/part_reals.hpp); written here: the
//                  shell thickness, smoothing angle, erosion limits (the strain-increment
//                  limit 100 when not given), the mass and the CFD explosive flag
//
// Stored PART command (KeywordId 10): integers n, the n part ids, material id, equation-of-state
// id, include index (n + 4 words); 8 reals; a 160-character title. The run order is
// part_count, part_u2i_build, eos_table_build, part_table_build, and part_data_echo once the
// element masses exist. Every builder sizes its output arrays itself.

#include "model/command_titles.hpp" // title_normalize
#include "model/part_reals.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kPartTitleLength = 160;
inline constexpr std::int32_t kEosParmWords = 50;
inline constexpr std::int32_t kMatParmWords = 200;
inline constexpr int kPartResultsUnit = 106;

// Raised by part_table_build when any part has an equation of state.
extern std::int32_t eos_in_use;

// 1 once ip_part_matid holds internal material indices (part_table_build, or the part records
// of a continued run); 0 while it holds the material user ids of the early table.
extern std::int32_t part_table_built;

// No equation of state in use and the part table not built.
void parts_reset();

// Whether internal part p names a material, in either state of ip_part_matid.
bool part_has_material(std::int32_t p);

// part_total := the number of part ids listed by all PART commands.
void part_count();

// The PART command (1-based instance) whose listing gave internal part p its id; 0 for none.
std::int32_t part_command_instance(std::int32_t p);

// The early part table, before the materials exist: ip_part_i2u in ascending user id (an
// index with no valid id keeps 1,000,000,000) and ip_part_matid holding each part's material
// user id; sets part_id_max. taken receives one mark per listed id (1 for the positions
// chosen).
void part_u2i_build(std::vector<std::int32_t>& taken);

// ip_eos_i2u, ip_eos_type and ip_eos_parm (kEosParmWords reals each, word 50 the type) from
// the EOS commands in ascending id; sets eos_total. An id of 0 or below stops the run
// (message 6); a generic equation of state naming an unknown curve stops it (message 10).
void eos_table_build();

// The full part table from the PART and EROSION_CRITERION commands and the material table
// (ip_mat_i2u, ip_mat_parm, material_total); writes the part list head of part.out while the
// echo is on. Stops the run with messages 1, 3, 6, 12 and 161.
void part_table_build(std::vector<std::int32_t>& taken);

// Adds each part's element masses into word 10 and writes "[ PART DATA ]" with every part's
// settings, mass, centre of gravity and element count (rebar trusses count as elements of the
// part their record names). Needs the element masses.
void part_data_echo();

// Word 131 := 1 for every part of material type 68 or 71 while the CFD blast domain is present.
void part_explosive_flag_set(bool blast_domain);

// Closes part.out after the part list is complete (tests; the result output keeps it open).
void part_results_close();

// The label of a title with its id: "Plate (12)" for the title "Plate"; the id alone when the
// first ten characters are blank; blank for "-no title-". The first length characters of the
// title are used. 160 characters, blank-padded.
std::string title_label(std::string_view title, std::int32_t id, std::int32_t length);

// The 160-character title of internal part p.
std::string title_copy(std::int32_t p);

} // namespace tervane
