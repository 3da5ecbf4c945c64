#pragma once
// Column layouts of the text result files: per file its columns in data order, each with the
// condition that decides its prefix, its label, the quantity code of its unit label, the width
// of its caption cell and the caption cells themselves. The writers of the data lines fill the
// columns in this order.
//
// Caption cells, one per caption row from the top (a file has 1, 3 or 5 rows):
//   ""        blank
//   "-"       filled with '-' (a rule under a group)
//   "^text"   a spanning cell: neighbouring columns holding the same "^text" in that row share
//             one cell, the '|' between them included
//   text      centred, the odd blank on the right; a text as wide as the cell stands as it is
//             (captions that carry their own placement are stored padded)

#include "core/result_files.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tervane {

// When a column's label carries "#!" (a result of this model) rather than "#.".
enum class ColumnGate : std::uint8_t {
    Result,             // always "#!"
    Inactive,           // always "#." (the time, auxiliary integers)
    EntityId,           // always "#$"
    ReactiveMaterial,   // reactive_material_flag is 1
    FractureEnergy,     // fracture_energy_flag is 1
    ParticleDomains,    // particle domains in the model
    MergeEnergy,        // MERGE commands, or particle domains with merge energy (word 33)
    JointOrDamper,      // RIGID_BODY_JOINT or CONNECTOR_DAMPER commands
    PointConnector,     // spot welds or CONNECTOR_SPR commands
    CfdDomain,          // a CFD domain
    Impulse,            // impulse_flag
    SplitGroups,        // split_group_count
    ContactWear,        // contact_wear_flag is 1
    SolidElements,      // solid_node_max
    SphParticles,       // domains ready with SPH particles (word 4)
    DiscreteParticles,  // domains ready with air, explosive or soil particles (words 1 to 3)
    ContactStep,        // contacts or particle domains
    SpringStep,         // rebar elements, SPRING commands or spot welds
    HeatFlux,           // heat_flux_count
    RigidBodyJoint,     // RIGID_BODY_JOINT commands
    Rebar,              // rebar_element_count
    Damper,             // CONNECTOR_DAMPER commands
    CreepMaterial,      // creep_material_flag is 1
    MartensiteMaterial, // martensite_material_flag is 1
    // Particle kinds the domains hold (words 1 to 4 of the domain block): at least 1, not zero.
    AirPresent,
    AirNonZero,
    ExplosivePresent,
    ExplosiveNonZero,
    SoilPresent,
    SoilNonZero,
    SphPresent,
    SphNonZero,
};

inline constexpr std::size_t kMaxCaptionRows = 5;

struct ResultColumn {
    ColumnGate gate;
    const char* label;
    std::int32_t code; // quantity code of the unit label; 0 none
    std::int32_t width;
    std::array<const char*, kMaxCaptionRows> cells;
};

struct ResultLayout {
    OutputFile file;
    int unit;
    int caption_rows;     // 1, 3 or 5
    int first_line_width; // width of the leading "#" line of the caption block; 0 none
    std::span<const ResultColumn> columns;
};

// Every layout, in unit order (on units 107 and 110 the soil variant first).
std::span<const ResultLayout> result_layouts();

// The layout of a file; nullptr when the file has none here.
const ResultLayout* result_layout(OutputFile file);

// The label text of a column as write_column_header takes it: prefix, blank, label, '*'.
std::string column_label_text(const ResultColumn& column, bool result);

// The caption block: the leading "#" line where the file has one, the top rule, the caption
// rows and the bottom rule.
std::vector<std::string> caption_block(const ResultLayout& layout);

} // namespace tervane
