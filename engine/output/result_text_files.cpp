/*
 * Decides from one table which text result files the model has, opens each on its fixed unit and
 * writes its header. result_files_open walks kTextFiles in order, asks each row's gate and passes
 * the rows that apply to open_and_head, which reopens, creates or takes over the file and lets
 * write_columns add the label lines and captions. Two sets of conditions work side by side: the
 * row gates choose files, while column_result chooses the state of each column within a file. Both
 * read the global model counts at the moment of the call, so these must be final before the files
 * are opened. Failures end the run through stop.
 */
#include "output/result_text_files.hpp"

#include "model/feature_counts.hpp"
#include "core/run_state.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/unit_labels.hpp"
#include "model/id_maps.hpp"
#include "model/command_counts.hpp"
#include "model/element_types.hpp"
#include "model/model_counts.hpp"
#include "model/output_selections.hpp"
#include "output/result_columns.hpp"

#include <filesystem>
#include <iostream>
#include <string>

namespace tervane {

namespace {

std::int32_t count(std::string_view keyword) {
    return command_count(keyword);
}

// Word j of an integer parameter block; 0 beyond its room.
std::int32_t word(NamedArray<Pool::i> block, std::int64_t j) {
    // The room test must come first, because a model without the feature may hold an empty block.
    // With 20 words of room, word 33 gives 0 instead of a read past the end, so the gates simply
    // see the feature as absent.
    return room(block) >= j ? at(block, j) : 0;
}

// Particle counts of the domains by kind: 1 air, 2 high explosive, 3 soil, 4 SPH.
std::int32_t particles(std::int64_t kind) {
    return word(ip_pdomain_idata, kind);
}

// This flag splits the particle files into two sets that exclude each other: units 107, 110 and
// 121 need it to be zero, units 129 to 132 and 136 need it to be set. A model with dp_sensor_count
// above 0 therefore gets either unit 121 or unit 132, not both.
bool domains_ready() {
    return particle_domains_ready != 0;
}

// Also decides between the two powder burn files: with the material present, unit 126 is used when
// there is a domain and unit 166 when there is none.
bool cfd_domain() {
    return cfd_domain_count != 0;
}

// Read through file_of on each call and not stored, so the keyword counts must not change between
// the opening of units 107 and 110 and later lookups of their names.
bool soil_variant() {
    return count("POWDER_BURN_SHAPE_FUNCTION") != 0;
}

// Part bodies come first, so the first body tells whether rigid.out has any.
bool rigid_part_bodies() {
    // The conditions run from left to right: the body count and the room of the array are checked
    // before its first entry is read. A first entry of 0 or less means no part body, and rigid.out
    // is then not opened even though rigid bodies exist.
    return rigid_body_count != 0 && room(ip_rigid_pid) >= 1 && at(ip_rigid_pid, 1) > 0;
}

// Tells whether a column carries a result in this model. The answer goes only into the column's
// label text; the column keeps its header line either way, so column positions do not shift
// between models.
bool column_result(ColumnGate gate) {
    switch (gate) {
    case ColumnGate::Result:
        return true;
    case ColumnGate::Inactive:
    case ColumnGate::EntityId:
        return false;
    case ColumnGate::ReactiveMaterial:
        return reactive_material_flag == 1;
    case ColumnGate::FractureEnergy:
        return fracture_energy_flag == 1;
    case ColumnGate::ParticleDomains:
        return pdomain_count != 0;
    case ColumnGate::MergeEnergy:
        // The second condition lets particle domains alone switch the column on, without any MERGE
        // command. Since word gives 0 beyond the block, a short block counts as switched off.
        return count("MERGE") != 0 || (pdomain_count != 0 && word(ip_pdomain_idata, 33) == 1);
    case ColumnGate::JointOrDamper:
        return count("RIGID_BODY_JOINT") != 0 || count("CONNECTOR_DAMPER") != 0;
    case ColumnGate::PointConnector:
        return spot_weld_count != 0 || count("CONNECTOR_SPR") != 0;
    case ColumnGate::CfdDomain:
        return cfd_domain();
    case ColumnGate::Impulse:
        return impulse_flag != 0;
    case ColumnGate::SplitGroups:
        return split_group_count != 0;
    case ColumnGate::ContactWear:
        return contact_wear_flag == 1;
    case ColumnGate::SolidElements:
        return solid_node_max != 0;
    case ColumnGate::SphParticles:
        return domains_ready() && particles(4) >= 1;
    case ColumnGate::DiscreteParticles:
        return domains_ready() && particles(1) + particles(2) + particles(3) > 0;
    case ColumnGate::ContactStep:
        return contact_count != 0 || contact_extra_tasks != 0 || pdomain_count != 0;
    case ColumnGate::SpringStep:
        return rebar_element_count != 0 || count("SPRING") != 0 || spot_weld_count != 0;
    case ColumnGate::HeatFlux:
        return heat_flux_count != 0;
    case ColumnGate::RigidBodyJoint:
        return count("RIGID_BODY_JOINT") != 0;
    case ColumnGate::Rebar:
        return rebar_element_count != 0;
    case ColumnGate::Damper:
        return count("CONNECTOR_DAMPER") != 0;
    case ColumnGate::CreepMaterial:
        return creep_material_flag == 1;
    case ColumnGate::MartensiteMaterial:
        return martensite_material_flag == 1;
    case ColumnGate::AirPresent:
        // The Present gates ask for at least 1, the NonZero gates for anything but 0. They differ
        // only for a negative count: -1 gives false here and true for AirNonZero. The same holds
        // for the other three kinds, so the pairs are not interchangeable.
        return particles(1) >= 1;
    case ColumnGate::AirNonZero:
        return particles(1) != 0;
    case ColumnGate::ExplosivePresent:
        return particles(2) >= 1;
    case ColumnGate::ExplosiveNonZero:
        return particles(2) != 0;
    case ColumnGate::SoilPresent:
        return particles(3) >= 1;
    case ColumnGate::SoilNonZero:
        return particles(3) != 0;
    case ColumnGate::SphPresent:
        return particles(4) >= 1;
    case ColumnGate::SphNonZero:
        return particles(4) != 0;
    }
    // Reached only by a value that is no listed enumerator. Because the switch has no default, a
    // compiler can warn when a new gate is added without a case.
    return false;
}

// The kind matters most in a fresh run. In a continued run a missing file is created here for both
// kinds, since open_and_head takes the SetUp rows over as well.
enum class Kind {
    Opened, // opened and headed here
    SetUp,  // opened by the feature's set-up in a fresh run; headed here
};

// One row of the table. file and soil are equal where there is no variant. The gate is a plain
// function pointer, which a lambda without captures converts to, so it can read only globals and
// is evaluated anew at each call.
struct TextFile {
    int unit;
    OutputFile file;
    OutputFile soil; // the variant when the model burns powder with a shape function
    Kind kind;
    bool create_new;         // opened with status "new" in a fresh run
    bool unit_line_reopened; // kind S: unit-system line when a continued run recreates it
    bool (*gate)();
};

using F = OutputFile;
// Short names that keep a table row on one line.
constexpr Kind O = Kind::Opened;
constexpr Kind S = Kind::SetUp;

// In the order of handling.
// clang-format off
const TextFile kTextFiles[] = {
    {100, F::EnergyOut, F::EnergyOut, O, false, true, [] { return true; }},
    {101, F::ContactOut, F::ContactOut, S, false, false,
     [] {
         // A model without a single contact still gets this file if there are extra contact tasks,
         // or if the rebar switch is on and rebar elements exist. With no contacts, no extra
         // tasks, the switch at 1 and 5 rebar elements, the gate is true.
         return contact_count != 0 || contact_extra_tasks != 0 ||
                (rebar_contact_switch != 0 && element_counts.rebar > 0);
     }},
    {102, F::RigidOut, F::RigidOut, S, false, false, [] { return rigid_part_bodies(); }},
    {103, F::PrescribedOut, F::PrescribedOut, S, false, false, [] { return count("BC_MOTION") != 0; }},
    {104, F::NodeOut, F::NodeOut, O, false, true, [] { return output_node_count != 0; }},
    {105, F::ElementOut, F::ElementOut, O, false, true, [] { return output_element_count != 0; }},
    {106, F::PartResults, F::PartResults, S, false, false, [] { return part_total != 0; }},
    {107, F::PblastContactOut, F::PsoilContactOut, O, false, true,
     [] { return pdomain_count != 0 && !domains_ready(); }},
    {108, F::DtOut, F::DtOut, O, false, true, [] { return true; }},
    {109, F::SensorOut, F::SensorOut, S, false, false, [] { return fe_sensor_count != 0; }},
    {110, F::PblastOut, F::PsoilOut, O, false, true, [] { return pdomain_count != 0 && !domains_ready(); }},
    {112, F::SprOut, F::SprOut, O, false, true, [] { return count("CONNECTOR_SPR") != 0; }},
    {113, F::SpringOut, F::SpringOut, O, false, true, [] { return count("SPRING") != 0; }},
    {114, F::MergeOut, F::MergeOut, S, false, true, [] { return count("MERGE") != 0; }},
    {117, F::RigidBodyJointOut, F::RigidBodyJointOut, S, false, true, [] { return count("RIGID_BODY_JOINT") != 0; }},
    {118, F::ConnectorRigidOut, F::ConnectorRigidOut, S, false, true, [] { return rigid_connector_count != 0; }},
    {119, F::PrescribedThermalOut, F::PrescribedThermalOut, S, false, true, [] { return count("BC_TEMPERATURE") != 0; }},
    {120, F::CoordinateSystemOut, F::CoordinateSystemOut, S, false, true, [] { return csys_total != 0; }},
    {121, F::PblastSensorOut, F::PblastSensorOut, S, false, true,
     [] { return dp_sensor_count != 0 && !domains_ready(); }},
    {123, F::SensorRebarOut, F::SensorRebarOut, S, false, true, [] { return rebar_sensor_count != 0; }},
    {124, F::RebarOut, F::RebarOut, S, false, true, [] { return rebar_part_count != 0; }},
    {126, F::PowderBurnOut, F::PowderBurnOut, S, false, true, [] { return powder_burn_material_present[0] == 1 && cfd_domain(); }},
    {128, F::AddMassOut, F::AddMassOut, S, false, true, [] { return count("ADD_MASS") != 0; }},
    {129, F::ParticleDomainOut, F::ParticleDomainOut, O, true, true, [] { return domains_ready(); }},
    {130, F::ParticleSubDomainOut, F::ParticleSubDomainOut, S, false, true, [] { return domains_ready(); }},
    {131, F::ParticleContactOut, F::ParticleContactOut, S, false, true, [] { return domains_ready(); }},
    {132, F::ParticleSensorOut, F::ParticleSensorOut, S, false, true,
     [] { return dp_sensor_count != 0 && domains_ready(); }},
    {133, F::LoadForceOut, F::LoadForceOut, S, false, true, [] { return count("LOAD_FORCE") != 0; }},
    {134, F::LoadPressureOut, F::LoadPressureOut, S, false, true,
     [] { return pressure_load_count > sph_pressure_load_count; }},
    {135, F::GlueSurfaceOut, F::GlueSurfaceOut, S, false, true, [] { return count("CONNECTOR_GLUE_SURFACE") != 0; }},
    {136, F::SphSensorOut, F::SphSensorOut, S, false, true, [] { return sph_sensor_count != 0 && domains_ready(); }},
    {137, F::SpotWeldOut, F::SpotWeldOut, S, false, true, [] { return spot_weld_count != 0; }},
    {138, F::GlueLineOut, F::GlueLineOut, S, false, true, [] { return count("CONNECTOR_GLUE_LINE") != 0; }},
    {139, F::SectionOut, F::SectionOut, S, false, true, [] { return count("OUTPUT_SECTION") != 0; }},
    {140, F::JIntegralOut, F::JIntegralOut, S, false, true, [] { return count("OUTPUT_J_INTEGRAL") != 0; }},
    {141, F::LoadThermalSurfaceOut, F::LoadThermalSurfaceOut, S, false, true,
     [] { return thermal_surface_load_count != 0; }},
    {142, F::SensorThicknessOut, F::SensorThicknessOut, S, false, true,
     [] { return count("OUTPUT_SENSOR_THICKNESS") != 0; }},
    {143, F::SensorPartOut, F::SensorPartOut, S, false, true, [] { return count("OUTPUT_SENSOR_PART") != 0; }},
    {145, F::DamperOut, F::DamperOut, S, false, true, [] { return count("CONNECTOR_DAMPER") != 0; }},
    {146, F::ForceInteractOut, F::ForceInteractOut, S, false, true, [] { return count("LOAD_FORCE_INTERACT") != 0; }},
    {147, F::LoadThermalBodyOut, F::LoadThermalBodyOut, S, false, true, [] { return count("LOAD_THERMAL_BODY") != 0; }},
    {150, F::SphJetOut, F::SphJetOut, S, false, true, [] { return count("PARTICLE_SPH_JET") != 0; }},
    {151, F::WitnessOut, F::WitnessOut, S, false, true, [] { return count("OUTPUT_WITNESS_PLATE") != 0; }},
    {152, F::ContactForceOut, F::ContactForceOut, S, false, true, [] { return count("OUTPUT_CONTACT_FORCE") != 0; }},
    {153, F::ApolloOut, F::ApolloOut, S, false, true, [] { return count("COUPLING_APOLLO") != 0; }},
    {154, F::UndexOut, F::UndexOut, S, false, true, [] { return count("LOAD_UNDEX") != 0; }},
    {155, F::SensorAirBlastOut, F::SensorAirBlastOut, S, false, true, [] { return air_blast_sensor_count != 0; }},
    {156, F::FrequencyCutoffOut, F::FrequencyCutoffOut, S, false, true, [] { return count("FREQUENCY_CUTOFF") != 0; }},
    {157, F::ParticleSphJetLscOut, F::ParticleSphJetLscOut, S, false, true,
     [] { return count("PARTICLE_SPH_JET_LSC") != 0; }},
    {158, F::CfdSensorOut, F::CfdSensorOut, S, false, true, [] { return cfd_sensor_count != 0 && cfd_domain(); }},
    {159, F::CfdOut, F::CfdOut, S, false, true, [] { return cfd_domain(); }},
    {160, F::BoltForceOut, F::BoltForceOut, S, false, true, [] { return failing_bolt_count != 0; }},
    {161, F::CfdReactiveParticleOut, F::CfdReactiveParticleOut, S, false, true,
     [] { return reactive_particle_count != 0; }},
    {162, F::LoadPressureSphOut, F::LoadPressureSphOut, S, false, true, [] { return sph_pressure_load_count != 0; }},
    {163, F::CfdContactOut, F::CfdContactOut, S, false, true,
     [] { return cfd_domain() && word(ip_cfd_idata, 6) >= 1; }},
    {164, F::LoadEmCableOut, F::LoadEmCableOut, S, false, true, [] { return em_cable_count != 0; }},
    {165, F::LoadSurfaceSmoothingOut, F::LoadSurfaceSmoothingOut, S, false, true,
     [] { return count("LOAD_SURFACE_SMOOTHING") > 0; }},
    {166, F::PowderBurnShapeFunctionOut, F::PowderBurnShapeFunctionOut, S, false, true,
     [] { return powder_burn_material_present[0] == 1 && !cfd_domain(); }},
};
// clang-format on

OutputFile file_of(const TextFile& f) {
    // The comparison comes first, so the keyword is looked up only for rows that really have a
    // variant.
    return f.soil != f.file && soil_variant() ? f.soil : f.file;
}

// Because of the noreturn mark program_exit_ must not come back: callers go on without a check of
// their own, for instance write_columns uses the layout right after its null test.
[[noreturn]] void stop(const std::string& text) {
    std::cerr << " Error: " << text << '\n';
    program_exit_(1);
}

// Guards the SetUp rows of a fresh run, which are not opened in this code: if the gate is true but
// the feature's set-up left the unit closed, the run stops with the file's path instead of writing
// a header to an unconnected unit.
void require_open(int unit) {
    if (io::unit_is_open(unit)) return;
    stop("internal error: result unit " + std::to_string(unit) + " (" +
         output_file_path(result_unit_file(unit)) + ") is not open");
}

// The label lines and the caption block of a file whose unit is open.
void write_columns(int unit, OutputFile file) {
    const ResultLayout* layout = result_layout(file);
    // Each file in the table needs a column layout. A row added without one stops every run whose
    // model passes its gate, before anything is written to the file.
    if (layout == nullptr)
        stop("internal error: no column layout for " + std::string(output_file_name(file)));
    require_open(unit);
    for (const ResultColumn& c : layout->columns)
        write_column_header(unit, column_label_text(c, column_result(c.gate)), c.code);
    // Captions follow the labels, so they end the header and the first data line comes right below
    // them.
    for (const std::string& line : caption_block(*layout))
        io::unit_write(unit, line);
}

void open_or_stop(int unit, OutputFile file, io::OpenMode mode) {
    if (!io::unit_open(unit, output_file_path(file), mode))
        stop("cannot open the result file " + output_file_path(file));
}

// A continued run goes on in a file that is still there, after its last line.
bool reopen(int unit, OutputFile file) {
    // With the error code overload a failed file query does not throw but counts as not present. A
    // missing file or a directory gives false, and the append is then not tried.
    const std::string& path = output_file_path(file);
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) &&
           io::unit_open(unit, path, io::OpenMode::Append);
}

// Brings one file to the state where only data lines are missing. Unit 104 in mode 0 is replaced,
// then gets the unit-system line, labels and captions. Unit 106 in mode 1 is appended to if
// present; if missing it is created and gets labels and captions only.
void open_and_head(const TextFile& f, std::int32_t mode) {
    const OutputFile file = file_of(f);
    // Returning here is what prevents a second header in the middle of a continued file.
    if (mode == 1 && reopen(f.unit, file)) return;
    if (f.kind == Kind::Opened) {
        // The mode is not asked again, so a continued run that could not reopen such a file
        // creates it in the same way as a fresh one.
        open_or_stop(f.unit, file, f.create_new ? io::OpenMode::CreateNew : io::OpenMode::Replace);
        write_unit_system_line(f.unit);
    } else if (mode == 1) {
        open_or_stop(f.unit, file, io::OpenMode::CreateNew);
        // The rows of units 101, 102, 103, 106 and 109 have this off, so their recreated files
        // begin directly with the label lines.
        if (f.unit_line_reopened) write_unit_system_line(f.unit);
    }
    // A SetUp row in a fresh run comes straight here, past both branches, and relies on the open
    // check inside write_columns.
    write_columns(f.unit, file);
}

} // namespace

// Runs once the model is complete and the set-ups of the features have opened their units. A gate
// that becomes true later opens nothing, as the table is not walked again.
void result_files_open(std::int32_t mode) {
    if (mode != 0 && mode != 1) return;
    for (const TextFile& f : kTextFiles)
        if (f.gate()) open_and_head(f, mode);
}

void result_units_flush(std::int32_t& flush_request) {
    if (flush_request != 1) return;
    io::unit_flush_range(99, 163);
    flush_request = 0;
}

// Ignores the gates: a unit in the table yields its file even if this model does not open it. Unit
// 110 gives PsoilOut or PblastOut, and unit 111, which has no row, gives OutputFolder.
// require_open uses it for its message.
OutputFile result_unit_file(int unit) {
    for (const TextFile& f : kTextFiles)
        if (f.unit == unit) return file_of(f);
    return OutputFile::OutputFolder;
}

} // namespace tervane
