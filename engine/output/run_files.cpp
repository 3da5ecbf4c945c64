/*
 * Removes the text results an earlier run left behind and writes the short launcher summary. The
 * two jobs share nothing but the path lookup. For the summary, launcher_summary_write collects
 * counts, pool sizes and the end time from the model's globals, launcher_summary_text lays them
 * out in fixed columns, and durable_text_replace puts the text on disk.
 */
#include "output/run_files.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/pools.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "model/element_types.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "output/durable_file.hpp"

#include <filesystem>
#include <iostream>
#include <numeric>

namespace tervane {

namespace {

// The text results that an earlier run may have left, in the order they are cleared. The bare
// stem of the projected-node files is on the list as it stands (the numbered files are not).
constexpr OutputFile kStaleResults[] = {
    OutputFile::EnergyOut,
    OutputFile::ContactOut,
    OutputFile::RigidOut,
    OutputFile::PrescribedOut,
    OutputFile::NodeOut,
    OutputFile::ElementOut,
    OutputFile::PartResults,
    OutputFile::PblastContactOut,
    OutputFile::PblastOut,
    OutputFile::DtOut,
    OutputFile::SprOut,
    OutputFile::SpringOut,
    OutputFile::MergeOut,
    OutputFile::RigidBodyJointOut,
    OutputFile::SensorOut,
    OutputFile::ConnectorRigidOut,
    OutputFile::PrescribedThermalOut,
    OutputFile::CoordinateSystemOut,
    OutputFile::PblastSensorOut,
    OutputFile::PsoilOut,
    OutputFile::PsoilContactOut,
    OutputFile::SensorRebarOut,
    OutputFile::RebarOut,
    OutputFile::PowderBurnOut,
    OutputFile::AddMassOut,
    OutputFile::ParticleDomainOut,
    OutputFile::ParticleSubDomainOut,
    OutputFile::ParticleContactOut,
    OutputFile::ParticleSensorOut,
    OutputFile::LoadForceOut,
    OutputFile::LoadPressureOut,
    OutputFile::SphSensorOut,
    OutputFile::SpotWeldOut,
    OutputFile::GlueLineOut,
    OutputFile::SectionOut,
    OutputFile::JIntegralOut,
    OutputFile::LoadThermalSurfaceOut,
    OutputFile::LoadThermalBodyOut,
    OutputFile::SensorPartOut,
    OutputFile::DamperOut,
    OutputFile::ForceInteractOut,
    OutputFile::WitnessOut,
    OutputFile::ContactForceOut,
    OutputFile::SensorAirBlastOut,
    OutputFile::FrequencyCutoffOut,
    OutputFile::CfdSensorOut,
    OutputFile::CfdOut,
    OutputFile::NodeMergeProjectK,
    OutputFile::ContactWearK,
    OutputFile::BoltForceOut,
    OutputFile::CfdReactiveParticleOut,
    OutputFile::NodeContactProjectStem,
    OutputFile::LoadPressureSphOut,
    OutputFile::CfdContactOut,
    OutputFile::LoadEmCableOut,
    OutputFile::LoadSurfaceSmoothingOut,
    OutputFile::PowderBurnShapeFunctionOut,
};
// The array takes its length from the list, so adding or dropping a name stops the build until
// this number is changed as well.
static_assert(std::size(kStaleResults) == 57);

} // namespace

void result_files_delete() {
    for (OutputFile f : kStaleResults) {
        const std::filesystem::path p(output_file_path(f));
        // symlink_status looks at the link itself, so a symbolic link is not a regular file here
        // and stays, even when it points to one. A missing file fails the same test and is
        // skipped.
        std::error_code ec;
        // A folder or device of the same name is not ours to remove; a file we may not
        // remove stays as it is.
        if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec))) continue;
        // The error_code overload reports failure without throwing, and ec is not read: one file
        // that cannot be removed does not keep the loop from the next name.
        std::filesystem::remove(p, ec);
    }
}

std::string int_to_left_text(std::int32_t value) {
    std::string s = ffmt::I(value, 10);
    const std::size_t first = s.find_first_not_of(' ');
    s = s.substr(first == std::string::npos ? s.size() : first);
    s.resize(10, ' ');
    return s;
}

std::string launcher_summary_text(std::int32_t nodes, std::int32_t solids, std::int32_t shells,
                                  std::int32_t blast, std::int32_t cpu_mb, std::int32_t gpu_mb,
                                  double termination_time) {
    std::string out;
    // Label and value take 10 columns each, so a record is 20 characters and a newline. The labels
    // below already carry their own padding up to the equals sign and the blank after it.
    const auto rec = [&out](std::string_view label, const std::string& value) {
        out += ffmt::A(label, 10) + value + '\n';
    };
    out += "[model_info]\n";
    rec(" nodes  = ", int_to_left_text(nodes));
    rec(" solids = ", int_to_left_text(solids));
    rec(" shells = ", int_to_left_text(shells));
    rec(" blast  = ", int_to_left_text(blast));
    // The blanks bring this heading, like "[time]", to the 12 characters of "[model_info]"; they
    // are part of the file's layout.
    out += "[memory]    \n";
    rec(" cpu    = ", int_to_left_text(cpu_mb));
    rec(" gpu    = ", int_to_left_text(gpu_mb));
    out += "[time]      \n";
    rec(" tt     = ", ffmt::E(termination_time, 10, 3, 0, 1));
    return out;
}

void launcher_summary_write(std::int32_t gpu_memory_mb) {
    if (echo_enabled == 0) return;
    const ElementCountTable& c = element_counts;
    const std::int32_t solids = std::accumulate(c.solid.begin(), c.solid.end(), 0);
    // Pool entries of 4 bytes and of 8 bytes in MB, summed in 4-byte reals as the memory
    // report of the echo does.
    const float cpu = static_cast<float>(pool_i.size + pool_s.size + pool_c.size) / 262144.0f +
                      static_cast<float>(pool_r.size) / 131072.0f;
    // The cast drops the fraction of the pool total: 393216 entries of 4 bytes are 1.5 MB and
    // appear as 1. The blast record carries particle_count, and the shell record the sum of both
    // shell counts.
    const std::string text =
        launcher_summary_text(node_total, solids, c.shellt + c.shellq, particle_count,
                              static_cast<std::int32_t>(cpu), gpu_memory_mb, time_data[kEndTime]);

    const std::string error =
        durable_text_replace(output_file_path(OutputFile::LauncherFile), text);
    // An empty text from durable_text_replace means success; otherwise the text is the reason
    // shown in the warning.
    if (!error.empty()) {
        std::cout << " Warning: the run summary tervane.launcher was not written (" << error
                  << ")\n";
    }
}

} // namespace tervane
