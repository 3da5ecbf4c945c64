#pragma once
// The output file table: the full path and fixed unit of each file that the solver core writes
// into the output folder, named once at start-up. Everything that opens, deletes or names one
// of these files takes the path from here; nothing else composes these names.

#include <cstdint>
#include <string>
#include <string_view>

namespace tervane {

// Entries in table order. Units in the comments; "-" for a file no part opens.
enum class OutputFile {
    EnergyOut,                  // energy.out 100
    ContactOut,                 // contact.out 101
    RigidOut,                   // rigid.out 102
    PrescribedOut,              // prescribed.out 103
    NodeOut,                    // node.out 104
    ElementOut,                 // element.out 105
    PartResults,                // part.out 106
    PblastContactOut,           // pblast_contact.out 107
    PblastOut,                  // pblast.out 110
    ForceDisplacementOut,       // force_displacement.out -
    EchoFile,                   // tervane.info 7
    MergeInfo,                  // .tervane.merge -
    LauncherFile,               // tervane.launcher 1
    MemoryFile,                 // tervane.memory -
    DtOut,                      // dt.out 108
    DatabaseFile,               // tervane_database00.bin 11, numbered
    StateKeywordFile,           // tervane_state00.k 11, numbered
    SprOut,                     // spr.out 112
    SpringOut,                  // spring.out 113
    MergeOut,                   // merge.out 114
    RigidBodyJointOut,          // rigid_body_joint.out 117
    ListInfo,                   // list.info -
    BinaryInfoFile,             // tervane.bnfo 98
    SensorOut,                  // sensor.out 109
    ConnectorRigidOut,          // connector_rigid.out 118
    PrescribedThermalOut,       // prescribed_thermal.out 119
    CoordinateSystemOut,        // coordinate_system.out 120
    StateBinaryFile,            // tervane_state00.bin 13, numbered
    PblastSensorOut,            // pblast_sensor.out 121
    MessageFile,                // tervane.err 14
    PsoilOut,                   // psoil.out 110
    PsoilContactOut,            // psoil_contact.out 107
    ContactPartForcesOut,       // contact_part_forces.out -
    SensorRebarOut,             // sensor_rebar.out 123
    RebarOut,                   // rebar.out 124
    IndexFile,                  // tervane.idx, only deleted at start
    ErodedElements,             // eroded_elements.info 125
    PowderBurnOut,              // powder_burn.out 126
    BlastStateFile,             // tervane_state_blast00.bin 11, numbered
    FragmentList,               // fragment_list_0000.info -
    CfileK,                     // tervane_cfile.k -
    AddMassOut,                 // add_mass.out 128
    ParticleDomainOut,          // particle_domain.out 129
    ParticleSubDomainOut,       // particle_sub_domain.out 130
    VelocityStateFile,          // tervane_state_velo00.bin 12, numbered
    ParticleContactOut,         // particle_contact.out 131
    ParticleSensorOut,          // particle_sensor.out 132
    ParticleStateFile,          // tervane_state_particle00.bin 11, numbered
    LoadForceOut,               // load_force.out 133
    LoadPressureOut,            // load_pressure.out 134
    BoltStateFile,              // tervane_state_bolt00.k 14, numbered
    GlueSurfaceOut,             // glue_surface.out 135
    SphSensorOut,               // sph_sensor.out 136
    SpotWeldOut,                // spot_weld.out 137
    GlueLineOut,                // glue_line.out 138
    SectionOut,                 // section.out 139
    RebarStateFile,             // tervane_state_rebar00.k 15, numbered
    JIntegralOut,               // J_integral.out 140
    LoadThermalSurfaceOut,      // load_thermal_surface.out 141
    LoadThermalBodyOut,         // load_thermal_body.out 147
    SensorThicknessOut,         // sensor_thickness.out 142
    SensorPartOut,              // sensor_part.out 143
    DamperOut,                  // damper.out 145
    ForceInteractOut,           // force_interact.out 146
    MergeStateFile,             // tervane_state_merge00.k 16, numbered
    SensorStateFile,            // tervane_state_sensor00.k 17, numbered
    SphJetStem,                 // sph_jet: + ".bout" for the jet curve file
    SphJetOut,                  // sph_jet.out 150
    SolutionErrorsOut,          // solution_errors.out 148
    DesignVariablesOut,         // design_variables.out 149
    WitnessOut,                 // witness.out 151
    ContactForceOut,            // contact_force.out 152
    VaOut,                      // va.out 469
    InteractLog,                // tervane_interact.log 201
    InteractCommands,           // tervane_interact.txt 200
    ApolloOut,                  // apollo.out 153
    UndexOut,                   // undex.out 154
    SensorAirBlastOut,          // sensor_air_blast.out 155
    MeshStateFile,              // tervane_state_mesh00.k 18, numbered
    ContactStateFile,           // tervane_state_contact00.k 19, numbered
    FrequencyCutoffOut,         // frequency_cutoff.out 156
    ParticleSphJetLscOut,       // particle_sph_jet_lsc.out 157
    CfdSensorOut,               // cfd_sensor.out 158
    CfdOut,                     // cfd.out 159
    CfdStateFile,               // tervane_state_cfd00.bin 12, numbered
    NodeMergeProjectK,          // _node_merge_project.k 444
    CommandFileK,               // _command_file.k 555
    ContactWearK,               // _contact_wear.k 444
    SpringStateFile,            // tervane_state_spring00.k 20, numbered
    BoltForceOut,               // bolt_force.out 160
    CfdReactiveParticleOut,     // cfd_reactive_particle.out 161
    NodeContactProjectStem,     // _node_contact_project_: + contact id + ".k", unit 444
    LoadPressureSphOut,         // load_pressure_sph.out 162
    CfdContactOut,              // cfd_contact.out 163
    LoadEmCableOut,             // load_em_cable.out 164
    LoadSurfaceSmoothingOut,    // load_surface_smoothing.out 165
    CfdFaceDataK,               // _cfd_face_data.k 334
    OutputFolder,               // (no name) the folder alone, for curve-file names
    PowderBurnShapeFunctionOut, // powder_burn_shape_function.out 166
};

inline constexpr int kOutputFileCount =
    static_cast<int>(OutputFile::PowderBurnShapeFunctionOut) + 1;

// 0 while the output folder is blank, else the position (from 1) of its closing "/".
extern std::int32_t output_folder_length;

// Fills the table from output_folder. A folder that is not blank gets "/" appended to it
// (output_folder itself changes, and a folder already ending in "/" gets a second one), so
// every path is the folder followed by the file name. Paths are held whole: a path too long for
// the file system fails when it is opened instead of naming another file.
void result_file_names();

// The path of a file: its bare name until result_file_names has run. A numbered entry holds the
// name last written by output_file_number.
const std::string& output_file_path(OutputFile file);

// The file name of an entry as the table gives it ("tervane_state00.k" for a template; empty
// for the folder entry).
std::string_view output_file_name(OutputFile file);

// The fixed unit on which the file is opened; -1 for a file that is never opened.
int output_file_unit(OutputFile file);

// True for the templates whose "00" before ".k" or ".bin" a writer replaces by a number.
bool output_file_numbered(OutputFile file);

// Puts the two digits of number (0 to 99, a leading zero below 10) in place of the template's
// digits, in the entry itself, and returns the entry: 7 makes tervane_state07.bin. An entry that
// is no template, or a number outside 0..99, is an internal error that ends the run (exit 1).
const std::string& output_file_number(OutputFile file, int number);

// The keyword file of the projected nodes of one contact: the stem, the id and ".k".
std::string node_contact_project_path(std::int32_t contact_id);

// Writes one data line to a text result unit. Writing to a unit that is not open is an
// internal error naming the unit and its file (exit 1): nothing may land in a stray file.
void result_line_write(int unit, std::string_view line);

// The file of a text result unit as result_line_write names it. The text result table
// (output/result_text_files.hpp) installs the namer that knows which variant of a shared unit
// the model uses; without one the first entry of the table on that unit is named.
using ResultUnitNamer = OutputFile (*)(int unit);
void result_unit_namer_install(ResultUnitNamer namer);

// Every path back to the bare file name (no output folder yet) and no unit namer installed.
void result_file_names_reset();

} // namespace tervane
