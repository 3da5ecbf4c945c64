/*
 * Keeps two parallel arrays indexed by OutputFile: a constant one with bare names and units, and a
 * changeable one with the paths handed to callers. Paths start as bare names, gain the folder
 * prefix once output_folder is known, and have their template digits overwritten in place when a
 * numbered file is asked for. Name, unit and template queries read the constant array and so do
 * not depend on that state. Line output checks the unit first and uses the tables only to name the
 * file in its error message.
 */
#include "core/result_files.hpp"

#include "core/io_units.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"

#include <array>
#include <cstdio>
#include <iostream>

namespace tervane {

std::int32_t output_folder_length = 0;

namespace {

// A unit does not identify an entry: several files share one, such as 110 for pblast.out and
// psoil.out. Going from a unit back to a file therefore needs the namer or a first-match search.
struct Entry {
    const char* name;
    int unit;
};

// In the order of OutputFile.
constexpr std::array<Entry, kOutputFileCount> kEntries = {{
    {"energy.out", 100},
    {"contact.out", 101},
    {"rigid.out", 102},
    {"prescribed.out", 103},
    {"node.out", 104},
    {"element.out", 105},
    {"part.out", 106},
    {"pblast_contact.out", 107},
    {"pblast.out", 110},
    {"force_displacement.out", -1},
    {"tervane.info", 7},
    {".tervane.merge", -1},
    {"tervane.launcher", 1},
    {"tervane.memory", -1},
    {"dt.out", 108},
    {"tervane_database00.bin", 11},
    {"tervane_state00.k", 11},
    {"spr.out", 112},
    {"spring.out", 113},
    {"merge.out", 114},
    {"rigid_body_joint.out", 117},
    {"list.info", -1},
    {"tervane.bnfo", 98},
    {"sensor.out", 109},
    {"connector_rigid.out", 118},
    {"prescribed_thermal.out", 119},
    {"coordinate_system.out", 120},
    {"tervane_state00.bin", 13},
    {"pblast_sensor.out", 121},
    {"tervane.err", 14},
    {"psoil.out", 110},
    {"psoil_contact.out", 107},
    {"contact_part_forces.out", -1},
    {"sensor_rebar.out", 123},
    {"rebar.out", 124},
    {"tervane.idx", -1},
    {"eroded_elements.info", 125},
    {"powder_burn.out", 126},
    {"tervane_state_blast00.bin", 11},
    {"fragment_list_0000.info", -1},
    {"tervane_cfile.k", -1},
    {"add_mass.out", 128},
    {"particle_domain.out", 129},
    {"particle_sub_domain.out", 130},
    {"tervane_state_velo00.bin", 12},
    {"particle_contact.out", 131},
    {"particle_sensor.out", 132},
    {"tervane_state_particle00.bin", 11},
    {"load_force.out", 133},
    {"load_pressure.out", 134},
    {"tervane_state_bolt00.k", 14},
    {"glue_surface.out", 135},
    {"sph_sensor.out", 136},
    {"spot_weld.out", 137},
    {"glue_line.out", 138},
    {"section.out", 139},
    {"tervane_state_rebar00.k", 15},
    {"J_integral.out", 140},
    {"load_thermal_surface.out", 141},
    {"load_thermal_body.out", 147},
    {"sensor_thickness.out", 142},
    {"sensor_part.out", 143},
    {"damper.out", 145},
    {"force_interact.out", 146},
    {"tervane_state_merge00.k", 16},
    {"tervane_state_sensor00.k", 17},
    {"sph_jet", -1},
    {"sph_jet.out", 150},
    {"solution_errors.out", 148},
    {"design_variables.out", 149},
    {"witness.out", 151},
    {"contact_force.out", 152},
    {"va.out", 469},
    {"tervane_interact.log", 201},
    {"tervane_interact.txt", 200},
    {"apollo.out", 153},
    {"undex.out", 154},
    {"sensor_air_blast.out", 155},
    {"tervane_state_mesh00.k", 18},
    {"tervane_state_contact00.k", 19},
    {"frequency_cutoff.out", 156},
    {"particle_sph_jet_lsc.out", 157},
    {"cfd_sensor.out", 158},
    {"cfd.out", 159},
    {"tervane_state_cfd00.bin", 12},
    {"_node_merge_project.k", 444},
    {"_command_file.k", 555},
    {"_contact_wear.k", 444},
    {"tervane_state_spring00.k", 20},
    {"bolt_force.out", 160},
    {"cfd_reactive_particle.out", 161},
    {"_node_contact_project_", 444},
    {"load_pressure_sph.out", 162},
    {"cfd_contact.out", 163},
    {"load_em_cable.out", 164},
    {"load_surface_smoothing.out", 165},
    {"_cfd_face_data.k", 334},
    {"", -1},
    {"powder_burn_shape_function.out", 166},
}};

// Filled during static initialisation. Callers get references into this array, so renaming an
// entry changes the text behind every reference already held.
std::array<std::string, kEntries.size()> paths = [] {
    std::array<std::string, kEntries.size()> p;
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        p[i] = kEntries[i].name;
    return p;
}();

// The enumerator value is the table position, so a new enumerator needs its entry at the same
// place in kEntries. Two swapped entries still compile and would name the wrong file.
std::size_t index_of(OutputFile file) {
    return static_cast<std::size_t>(file);
}

// Characters after the two template digits: 2 for ".k", 4 for ".bin"; 0 for no template.
std::size_t template_tail(std::string_view name) {
    // The name must be longer than the ending, so something has to precede the digits. In
    // fragment_list_0000.info the zeros are followed by another extension, so it is no template.
    for (std::string_view ext : {std::string_view("00.k"), std::string_view("00.bin")})
        if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
            return ext.size() - 2;
    return 0;
}

} // namespace

// Run it after output_folder is set and before paths are used. It rebuilds every entry from the
// constant names, so numbers written earlier return to 00. A second call on the same folder
// appends another separator, because output_folder already holds the first.
void result_file_names() {
    std::string folder(text::trim_right(output_folder));
    if (!folder.empty()) {
        // Appended whether or not the folder already ends in a separator.
        folder += '/';
        output_folder = folder;
    }
    // The separator is the last character, so the length is also its position from 1: "run"
    // becomes "run/" and gives 4. A blank folder gives 0 and leaves the paths as bare names.
    output_folder_length = static_cast<std::int32_t>(folder.size());
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        paths[i] = folder + kEntries[i].name;
}

const std::string& output_file_path(OutputFile file) {
    return paths[index_of(file)];
}

std::string_view output_file_name(OutputFile file) {
    return kEntries[index_of(file)].name;
}

int output_file_unit(OutputFile file) {
    return kEntries[index_of(file)].unit;
}

bool output_file_numbered(OutputFile file) {
    return template_tail(kEntries[index_of(file)].name) != 0;
}

// The returned reference is the table entry itself, so the next call for the same file changes the
// name the caller sees; copy it to keep two numbers at once.
const std::string& output_file_number(OutputFile file, int number) {
    std::string& path = paths[index_of(file)];
    // Measured on the constant name, because the path may no longer end in 00 after an earlier
    // numbering.
    const std::size_t tail = template_tail(kEntries[index_of(file)].name);
    if (tail == 0 || number < 0 || number > 99) {
        // Two digits cannot name it: writing on would overwrite another state's file.
        std::cerr << " Error: internal error: no numbered name " << number << " for "
                  << kEntries[index_of(file)].name << '\n';
        program_exit_(1);
    }
    // Counted from the end, so the folder length does not matter: for tervane_state00.bin, 19
    // characters with a tail of 4, the digits are at 13 and 14.
    const std::size_t at = path.size() - tail - 2;
    path[at] = static_cast<char>('0' + number / 10);
    path[at + 1] = static_cast<char>('0' + number % 10);
    return path;
}

namespace {

ResultUnitNamer unit_namer = nullptr;

// The lowest table position wins on a shared unit. An unknown unit yields the folder entry, so the
// caller always has a valid index to print.
OutputFile first_file_on(int unit) {
    for (int k = 0; k < kOutputFileCount; ++k)
        if (kEntries[static_cast<std::size_t>(k)].unit == unit) return static_cast<OutputFile>(k);
    return OutputFile::OutputFolder;
}

} // namespace

void result_unit_namer_install(ResultUnitNamer namer) {
    unit_namer = namer;
}

// Leaves output_folder as it is; result_file_names has to run again before paths carry a folder.
void result_file_names_reset() {
    output_folder_length = 0;
    for (std::size_t i = 0; i < kEntries.size(); ++i)
        paths[i] = kEntries[i].name;
    unit_namer = nullptr;
}

void result_line_write(int unit, std::string_view line) {
    if (!io::unit_is_open(unit)) {
        // The installed namer takes precedence, since the first match for unit 107 is
        // pblast_contact.out even when psoil_contact.out is the file in use.
        const OutputFile file = unit_namer != nullptr ? unit_namer(unit) : first_file_on(unit);
        std::cerr << " Error: internal error: result unit " << unit << " ("
                  << output_file_path(file) << ") is not open\n";
        program_exit_(1);
    }
    io::unit_write(unit, line);
}

// Contact 12 gives the folder followed by _node_contact_project_12.k. The result is a new string
// and the stem entry stays unchanged, so paths for several contacts can be held together.
std::string node_contact_project_path(std::int32_t contact_id) {
    return output_file_path(OutputFile::NodeContactProjectStem) + std::to_string(contact_id) + ".k";
}

} // namespace tervane
