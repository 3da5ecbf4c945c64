// Phases 8 onwards of the model build: welds, mass scaling, particles, connectors, added mass,
// rebars, glue, spot welds, sections, regularisation, assessment, CFD and the GPU solver.
//
// Every feature is gated on its command count. A feature whose set-up belongs to a subsystem
// that is not built stops the run naming its command where that set-up belongs
// (feature_absent); most such commands already stop the run before the build. What every
// model has (the free flags, the jet blocks, the heat-flux lists, the crack lists, the face
// values, the summary echo) is made here with the sizes the time loop and the output read.

#include "build/build_phases.hpp"
#include "build/feature_steps.hpp"
#include "components/component_distribution.hpp"
#include "components/initial_velocity.hpp"

#include "build/property_phases.hpp"
#include "cfd/apollo_coupling.hpp"
#include "cfd/blast_1d.hpp"
#include "cfd/cfd_commands.hpp"
#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_standins.hpp"
#include "cfd/cfd_step.hpp"
#include "cfd/powder_burn.hpp"
#include "components/initial_velocity.hpp"
#include "components/random_fields.hpp"
#include "connectors/bolts.hpp"
#include "connectors/bonds.hpp"
#include "connectors/dampers.hpp"
#include "connectors/joints.hpp"
#include "connectors/merge_guard.hpp"
#include "connectors/rebar_springs.hpp"
#include "connectors/rigid_bodies.hpp"
#include "connectors/spr.hpp"
#include "connectors/weld_generation.hpp"
#include "contact/penetration_relax.hpp"
#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/progress.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "elements/free_flags.hpp"
#include "elements/node_flags.hpp"
#include "fracture/element_activation.hpp"
#include "fracture/element_cleanup.hpp"
#include "fracture/fragment_cleanup.hpp"
#include "fracture/split_run.hpp"
#include "gpu/gpu_entries.hpp"
#include "input/keyword_reader.hpp"
#include "input/parser_bridge.hpp"
#include "loads/bc_motion.hpp"
#include "loads/face_loads.hpp"
#include "loads/petrify.hpp"
#include "loads/point_loads.hpp"
#include "loads/radial_deformation.hpp"
#include "loads/sph_pressure_loads.hpp"
#include "loads/teleport.hpp"
#include "materials/regularization.hpp"
#include "mesh/trim_lines.hpp"
#include "mesh/trim_slab.hpp"
#include "model/command_counts.hpp"
#include "model/command_titles.hpp"
#include "model/command_words.hpp"
#include "model/element_set_define.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/geometry_queries.hpp"
#include "model/gpu_phases.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/paths.hpp"
#include "model/run_settings.hpp"
#include "optimize/ga_calibration.hpp"
#include "optimize/specimen.hpp"
#include "output/damage_maps.hpp"
#include "output/eigenmodes.hpp"
#include "output/forming_thickness.hpp"
#include "output/jintegral.hpp"
#include "output/output_sections.hpp"
#include "output/python_sensors.hpp"
#include "output/witness_plates.hpp"
#include "particles/battery_elements.hpp"
#include "particles/blast_export.hpp"
#include "particles/e2s_triggers.hpp"
#include "particles/particle_distribution.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_ties.hpp"
#include "particles/pdomain_prescribed.hpp"
#include "particles/pdomain_run.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_start.hpp"
#include "particles/sph_fragments.hpp"
#include "particles/sph_jet.hpp"
#include "particles/sph_map.hpp"
#include "particles/sph_water_tunnel.hpp"
#include "particles/thickness_test_mesh.hpp"
#include "shells/rebar_setup.hpp"
#include "shells/shell_setup.hpp"
#include "solver/added_mass.hpp"
#include "solver/damping.hpp"
#include "solver/frequency_cutoff.hpp"
#include "solver/initial_face_data.hpp"
#include "solver/sms.hpp"
#include "solver/sms_variants.hpp"
#include "solver/state_remap.hpp"
#include "solver/time_step.hpp"
#include "thermal/thermal.hpp"
#include "vaa/vaa_commands.hpp"
#include "vaa/vaa_cpu_grid.hpp"
#include "vaa/vaa_grid.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tervane {

FeatureState feature_state;

void feature_state_reset() {
    feature_state = FeatureState{};
}

namespace {

using build::count;

// KeywordIds of the commands these phases read.
constexpr std::int32_t kBcMotion = 20;
constexpr std::int32_t kScaleMass = 39;
constexpr std::int32_t kSpringback = 40;
constexpr std::int32_t kTrim = 41;
constexpr std::int32_t kRigidBodyDamping = 44;
constexpr std::int32_t kForming = 45;
constexpr std::int32_t kSph = 47; // named by the messages; no command form reads it
constexpr std::int32_t kActivateElement = 46;
constexpr std::int32_t kRigidBodyJoint = 49;
constexpr std::int32_t kLoadGravity = 52;
constexpr std::int32_t kConnectorSpr = 55;
constexpr std::int32_t kLoadThermalBody = 59;
constexpr std::int32_t kPathProject = 63;
constexpr std::int32_t kLoadDamping = 65;
constexpr std::int32_t kSmsCluster = 66;
constexpr std::int32_t kLoadCentrifugal = 69;
constexpr std::int32_t kWeld = 72;
constexpr std::int32_t kBcTemperature = 79;
constexpr std::int32_t kPrestressBolt = 84;
constexpr std::int32_t kAddMass = 113;
constexpr std::int32_t kExportPressure = 128;
constexpr std::int32_t kRegularize = 129;
constexpr std::int32_t kSmsLinear = 131;
constexpr std::int32_t kParticleDomain = 132;
constexpr std::int32_t kInitialTemperature = 81;
constexpr std::int32_t kInitialStatePblast = 124;
constexpr std::int32_t kParticleSubdomain = 133;
constexpr std::int32_t kPrestressBlindHoleBolt = 139;
constexpr std::int32_t kConnectorGlueLine = 144;
constexpr std::int32_t kConnectorSpotWeld = 146;
constexpr std::int32_t kConnectorGlueSurface = 147;
constexpr std::int32_t kRemap = 151;
constexpr std::int32_t kComputeEigenmode = 156;
constexpr std::int32_t kOutputSection = 157;
constexpr std::int32_t kOutputJIntegral = 160;
constexpr std::int32_t kSmsRolling = 164;
constexpr std::int32_t kOutputSensorExtended = 168;
constexpr std::int32_t kConnectorDamper = 169;
constexpr std::int32_t kCleanupElement = 172;
constexpr std::int32_t kParticlePrescribeState = 174;
constexpr std::int32_t kVaa = 175; // *VAA and *VULNERABLE_AREA_ASSESSMENT
constexpr std::int32_t kTrimSlab = 177;
constexpr std::int32_t kOptimizationGa = 178;
constexpr std::int32_t kBcTeleport = 179;
constexpr std::int32_t kParticleSphJet = 180;
constexpr std::int32_t kPropSpotWeld = 181;
constexpr std::int32_t kConnectorSpotWeldNode = 182;
constexpr std::int32_t kOutputWitnessPlate = 184;
constexpr std::int32_t kPetrify = 187;
constexpr std::int32_t kCouplingApollo = 188;
constexpr std::int32_t kDefineElementSet = 192;
constexpr std::int32_t kFrequencyCutoff = 194;
constexpr std::int32_t kParticleSphJetLsc = 195;
constexpr std::int32_t kCfdDomain = 199;
constexpr std::int32_t kOutputDamageMap = 205;
constexpr std::int32_t kBoltFailure = 209;
constexpr std::int32_t kCollapsePartThickness = 210;
constexpr std::int32_t kSmoothPressure = 211;
constexpr std::int32_t kContactPenetrationRelaxation = 214;
constexpr std::int32_t kGenerateParticleDistribution = 220;
constexpr std::int32_t kCfdWindTunnel = 213;
constexpr std::int32_t kCfdStructureInteraction = 221;
constexpr std::int32_t kInitialFaceData = 222;
constexpr std::int32_t kCfdBlast1d = 224;
constexpr std::int32_t kVuvedad = 229;
constexpr std::int32_t kGenerateComponentDistribution = 231;
constexpr std::int32_t kRadialDeformation = 235;
constexpr std::int32_t kSphWaterTunnel = 238;
constexpr std::int32_t kCfdParticleInteraction = 240;

constexpr std::int32_t kMultipleCommands = 20;
constexpr std::int32_t kInvalidValue = 171;
constexpr std::int32_t kActivateGpu = 306;
constexpr std::int32_t kSphInsideContact = 207;

// Check-mode bit that keeps the particle domains.
constexpr std::int32_t kCheckKeepsParticleDomains = 8;

// Gives back a work array's storage (clearing it keeps the storage).
template <class T> void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

template <Pool P> void grow(NamedArray<P> a, std::int64_t delta) {
    if (delta != 0) db_resize(a, 0, delta);
}

std::int64_t nodes() {
    return node_total;
}
std::int64_t faces() {
    return face_total;
}

// A command whose settings are run-wide allows one instance: a second stops the run.
void single_instance_check(std::int32_t code) {
    if (count(code) > 1) msg_error(code, 2, 0, 0, kMultipleCommands, 1);
}

// ---- Welds, selective mass scaling, frequency cut-off --------------------------------------

void forming_setup() {
    feature_state.forming_mode = 0;
    feature_state.forming_companion = 0;
    const std::int32_t n = count(kForming);
    if (n == 0) return;
    single_instance_check(kForming);
    const std::int32_t mode = build::first_integer(kForming);
    if (static_cast<std::uint32_t>(mode) > 1u) msg_error(kForming, 1, 0, 0, kInvalidValue, 1);
    feature_state.forming_mode = mode;
    forming_output = mode;
    if (mode == 1) forming_setup_run();
}

void springback_setup() {
    springback_monitor = 0;
    const std::int32_t n = count(kSpringback);
    if (n == 0) return;
    single_instance_check(kSpringback);
    springback_monitor = 1;
    grow(ip_sback_data, 20);
    grow(ip_sback_coord, 3 * nodes());
    for (std::int64_t k = 1; k <= 8 && k <= cmd::real_length(kSpringback); ++k)
        at(ip_sback_data, k) = cmd::real_word(kSpringback, k);
}

// The powder-burn arrays and set-up passes 1 and 2; with a CFD domain the coupled set-up takes
// the passes.
void powder_burn_setup() {
    grow(ip_pburn_idata, kPowderRecordWords);
    grow(ip_pburn_rdata, kPowderRecordWords);
    grow(ip_pburn_dimp, nodes());
    grow(ip_pburn_pnode, nodes());
    grow(ip_pburn_tnode, nodes());
    grow(ip_pburn_nsmall, nodes());
    grow(ip_pburn_inert, faces());
    grow(ip_pburn_fsmall, faces());
    const bool coupled = cfd_domain_count == 1;
    PowderGrainCounts counts;
    if (coupled)
        ib_control_echo(1, counts);
    else
        powder_burn_echo(1, counts);
    const std::int64_t grains = counts.grains;
    grow(ip_pburn_node, counts.nodes);
    grow(ip_pburn_element, 2 * std::int64_t{counts.elements});
    grow(ip_pburn_ptr_node, grains + 1);
    grow(ip_pburn_ptr_element, grains + 1);
    grow(ip_pburn_igrain, kPowderRecordWords * grains);
    grow(ip_pburn_rgrain, kPowderRecordWords * grains * std::max(smp_threads(), 1));
    grow(ip_pburn_n2g, nodes());
    grow(ip_pburn_impulse, 3 * nodes());
    grow(ip_pburn_tface, faces());
    grow(ip_pburn_rface, faces());
    grow(ip_pburn_fdata, 5 * faces());
    grow(ip_pburn_ndata, 5 * nodes());
    grow(ip_pburn_ip_vol, counts.elements);
    if (!coupled) {
        powder_burn_echo(2, counts);
        return;
    }
    ib_control_echo(2, counts);
}

void welds_mass_scaling_phases(build::Progress& progress) {
    // Phase 8: weld generation writes its keyword file and ends the run.
    if (progress.phase(8)) weld_generation();

    // Phase 10.
    progress.phase(10);
    if (sms_mode != 0)
        for (std::int32_t t = 1; t <= 9; ++t)
            grow(solid_family(t).sms, 3 * std::int64_t{element_count(t)});
    grow(ip_sms_nsf, nodes());
    if (sms_mode == 1) sms_system_build();
    if (count(kSmsCluster) > 0) sms_cluster_input();
    if (count(kSmsRolling) > 0) sms_rolling_input();
    // The constraint marks end with the mass-scaling set-up.
    release(property_work.constraint_marks);

    // Phase 11.
    if (count(kFrequencyCutoff) > 0) {
        single_instance_check(kFrequencyCutoff);
        progress.phase(11);
        frequency_cutoff_input(1);
        frequency_cutoff_input(2);
    }
    merge_step_guard();

    // Mass boost.
    feature_state.scale_mass_count = count(kScaleMass);
    if (const std::int32_t bm = feature_state.scale_mass_count; bm != 0) {
        grow(ip_boost, 2 * std::int64_t{bm});
        const std::int64_t n = std::min<std::int64_t>(2 * bm, cmd::real_length(kScaleMass));
        for (std::int64_t k = 1; k <= n; ++k)
            at(ip_boost, k) = cmd::real_word(kScaleMass, k);
        feature_absent(kScaleMass); // the mass boost of the cycle
    }
    springback_setup();
    feature_state.trim_count = count(kTrim);
    if (feature_state.trim_count > 0) trim_lines_setup();
    feature_state.trim_slab_count = count(kTrimSlab);
    if (feature_state.trim_slab_count > 0) {
        grow(ip_trim_islab, std::int64_t{kTrimSlabWords} * feature_state.trim_slab_count);
        grow(ip_trim_rslab, std::int64_t{kTrimSlabWords} * feature_state.trim_slab_count);
        trim_slab_input();
    }
    feature_state.teleport_count = count(kBcTeleport);
    if (feature_state.teleport_count > 0) {
        grow(ip_teleport_idata, kTeleportWords * std::int64_t{feature_state.teleport_count});
        grow(ip_teleport_rdata, kTeleportWords * std::int64_t{feature_state.teleport_count});
        bc_teleport_input();
    }
    feature_state.rigid_damping_count = count(kRigidBodyDamping);
    if (const std::int64_t rd = feature_state.rigid_damping_count; rd > 0) {
        grow(ip_rigid_idamp, kRigidDampWords * rd);
        grow(ip_rigid_rdamp, kRigidDampWords * rd);
        rigid_body_damping_setup();
    }
    if (rigid_body_count != 0) rigid_body_symmetry_setup();
    forming_setup();

    // Free flags.
    grow(ip_node_geofree, nodes());
    grow(ip_face_geofree, faces());
    node_free_flags();

    // Particle-domain switches.
    if (check_mask >= 1 && (check_mask & kCheckKeepsParticleDomains) == 0)
        keyword_counts[kParticleDomain - 1] = 0;
    pdomain_count = count(kParticleDomain);
    if (count(kSph) > 0)
        feature_state.particle_output_mode = -1;
    else if (pdomain_count != 0 || cfd_domain_count != 0)
        feature_state.particle_output_mode = 1;

    // Powder burn.
    if (powder_burn_material_present[0] == 1 || (powder_burn_flag == 1 && cfd_domain_count == 1))
        powder_burn_setup();
}

// ---- Particle distribution and particle domain ----------------------------------------------

// The newer parser's instances of a command type (from 0), as the particle generator reads
// them when that parser delivered its commands.
std::int32_t parser_instances_of(std::int32_t type) {
    return type >= 0 && type < kParserKinds ? parsed_instance_count[static_cast<std::size_t>(type)]
                                            : 0;
}

DistributionCommand parser_distribution_instance(std::int32_t type, std::int32_t index) {
    std::int32_t status = 2;
    parser_command_load(type + 1, index + 1, status);
    DistributionCommand c;
    if (status != 0) return c;
    const ParsedCommandBuffer& b = parsed_command;
    if (b.ints != nullptr) c.ints.assign(b.ints, b.ints + std::max(b.int_count, 0));
    if (b.reals != nullptr) c.reals.assign(b.reals, b.reals + std::max(b.real_count, 0));
    c.title = b.title;
    return c;
}

void particle_domain_phases(build::Progress& progress) {
    if (count(kGenerateParticleDistribution) > 0) {
        progress.phase(35);
        // The relaxation's per-particle passes run on the *SMP threads, whose pool otherwise
        // starts only before the time loop.
        const bool own_pool = smp_threads() == 1 && run_settings.thread_count > 1;
        if (own_pool) smp_start(run_settings.thread_count);
        if (new_parser_enabled == 1 && input_parser_ran != 0 &&
            parser_instances_of(kParserDistributionType) > 0)
            particle_distribution_parser_({parser_instances_of, parser_distribution_instance},
                                          face_total, symmetry_switches[0], symmetry_switches[1],
                                          symmetry_switches[2]);
        else
            particle_distribution_legacy_(count(kGenerateParticleDistribution), face_total,
                                          pdomain_count, symmetry_switches[0],
                                          symmetry_switches[1], symmetry_switches[2]);
        if (own_pool) smp_stop();
    }
    if (count(kGenerateComponentDistribution) > 0) {
        progress.phase(36);
        component_distribution_generate();
    }
    if (pdomain_count < 1) {
        if (count(kSphWaterTunnel) > 0) msg_error(kSphWaterTunnel, 1, 0, 0, kSphInsideContact, 1);
        return;
    }
    progress.phase(12);
    if (count(kParticleDomain) > 1) msg_error(kParticleDomain, 2, 0, 0, 237, 1);
    PdomainSizes sizes;
    pdomain_input_check(1, sizes);
    pdomain_arrays_size(sizes);
    // The tied flags of the soil and SPH particles (1 = tied to a face), set by the ties of
    // *MERGE and of particles converted from eroded elements.
    grow(ip_pdomain_cparm, sizes.kinds[2] + sizes.kinds[3] + 1);
    // A block per domain for what the device step carries from cycle to cycle beyond the
    // domain's arrays; the dumps keep it for a continued run.
    if (gpu_particles_requested == 1) {
        grow(ip_pdomain_igpu, 100 * std::int64_t{pdomain_count});
        grow(ip_pdomain_rgpu, 100 * std::int64_t{pdomain_count});
    }
    pdomain_input_check(2, sizes);
    if (powder_burn_material_present[0] == 1) {
        PowderGrainCounts counts;
        powder_burn_echo(3, counts);
    }
}

// Pre-stressed bolts in two passes; their face-load records follow those of the face loads.
void prestressed_bolts_setup() {
    if (count(kPrestressBolt) + count(kPrestressBlindHoleBolt) == 0) return;
    std::int32_t faces = 0;
    for (std::int32_t pass = 1; pass <= 2; ++pass) {
        faces = 0;
        bolt_record_count = 0;
        if (count(kPrestressBolt) > 0) prestress_bolt_setup(face_load_count, faces, pass);
        if (count(kPrestressBlindHoleBolt) > 0) blind_hole_bolt_setup(face_load_count, faces, pass);
        if (pass == 1) {
            grow(ip_load_iface, std::int64_t{kFaceLoadWords} * faces);
            grow(ip_load_rface, std::int64_t{kFaceLoadWords} * faces);
            grow(ip_bolt_idata, std::int64_t{kBoltRecordWords} * bolt_record_count);
            grow(ip_bolt_rdata, std::int64_t{kBoltRecordWords} * bolt_record_count);
        }
    }
    face_load_count += faces;
}

void breakable_bolts_setup() {
    if (count(kBoltFailure) == 0) return;
    const std::int64_t pointers = std::min<std::int64_t>(nodes() + 1, 100000);
    grow(ip_bforce_nptr, pointers);
    grow(ip_bforce_eptr, pointers);
    std::int32_t node_entries = 0, element_entries = 0;
    bolt_failure_setup(node_entries, element_entries, 1);
    grow(ip_bforce_idata, std::int64_t{kBoltForceWords} * failing_bolt_count);
    grow(ip_bforce_rdata, std::int64_t{kBoltForceWords} * failing_bolt_count);
    grow(ip_bforce_nlist, node_entries);
    grow(ip_bforce_elist, 2 * std::int64_t{element_entries});
    bolt_failure_setup(node_entries, element_entries, 2);
}

// Held and prescribed particle directions of the motion commands that name a geometry.
void particle_motion_setup() {
    const std::int64_t n = pdomain_module.particles;
    db_room_at_least(ip_pdomain_ibc, 3 * n);
    db_room_at_least(ip_pdomain_rbc, 5 * n);
    // The motion set-up takes its particle count from particle_count, which the result states
    // also read; they have no particle writer yet, so the count is lent for the set-up only.
    const std::int32_t kept = particle_count;
    particle_count = static_cast<std::int32_t>(n);
    bc_motion_setup([](std::int32_t id, const double* point) {
        std::int32_t kind = 0, inside = 0;
        GeometryShape shape{};
        geometry_fetch(id, kind, shape, kBcMotion);
        geometry_contains(point, shape, kind, inside, 0.0);
        return inside != 0;
    });
    particle_count = kept;
}

// Phases 14 to 19 and the set-ups that follow them.
void placement_loads_connector_phases(build::Progress& progress) {
    if (pdomain_count >= 1) {
        progress.phase(14);
        pdomain_setup();
        initial_damage_random_input(2);
        progress.phase(15);
        if (count(kInitialTemperature) > 0) initial_temperature_setup(2);
        if (count(kInitialVelocityKeyword) > 0) initial_velocity_input(2);
        if (count(kInitialStatePblast) == 0) {
            pdomain_locate_particles();
            pdomain_remove_overlap();
            if (pdomain_module.cleanups > 0) pdomain_cleanup_echo();
        }
        pdomain_initial_energy();
        if (at(ip_pdomain_idata, 4) > 0) sph_overlap_init();
        pdomain_unbuilt_stop();
        pdomain_runtime_arrays_size();
        if (count(kSphWaterTunnel) > 0) sph_water_tunnel_echo();
        e2s_trigger_setup();
    }
    feature_state.prescribed_state_count = count(kParticlePrescribeState);
    if (const std::int64_t k = feature_state.prescribed_state_count; k > 0 && pdomain_count >= 1) {
        grow(ip_pdomain_ipresc, 100 * k);
        grow(ip_pdomain_rpresc, 100 * k);
        pdomain_prescribed_setup();
    }
    if (count(kBcMotion) > 0 && count(kParticleSubdomain) > 0) particle_motion_setup();

    // Jets: the two blocks exist in every model.
    grow(ip_pdomain_ijet, 1000);
    grow(ip_pdomain_rjet, 1000);
    feature_state.jet_kind = 0;
    sph_jet_mode = 0;
    single_instance_check(kParticleSphJet);
    if (count(kParticleSphJet) == 1) {
        feature_state.jet_kind = sph_jet_mode = 1;
        sph_jet_echo();
    } else if (count(kParticleSphJetLsc) == 1) {
        feature_state.jet_kind = sph_jet_mode = 2;
        std::int32_t nx = 2, ny = 2;
        sph_jet_lsc_echo(nx, ny);
        grow(ip_pdomain_gjet, 4 * std::int64_t{nx} * ny);
    }
    feature_state.sph_tie_count = 0;
    // The tie arrays also hold the ties of particles converted from eroded elements, so every
    // model with particle sub-domains sizes them.
    if (count(kParticleSubdomain) > 0) {
        std::int64_t capacity = 0;
        pdomain_merge_setup(1, capacity);
        grow(ip_pdomain_imerge, kParticleTieWords * capacity);
        grow(ip_pdomain_rmerge, kParticleTieWords * capacity);
        pdomain_merge_setup(2, capacity);
        feature_state.sph_tie_count = particle_tie_count;
        std::int64_t records = 0, pairs = 0;
        merge_sph_setup(1, records, pairs);
        merge_sph_setup(2, records, pairs);
    }
    feature_state.joint_count = count(kRigidBodyJoint);
    joint_input();

    // Phase 17: external loads, pass 2; centrifugal loads alone do not show it.
    if (count(kLoadGravity) + count(kLoadDamping) > 0) progress.phase(17);
    feature_state.gravity_slots = {};
    if (count(kLoadGravity) > 0) {
        // Three gravity slots.
        if (count(kLoadGravity) > 3) msg_error(kLoadGravity, 4, 0, 0, kMultipleCommands, 1);
        load_gravity_input();
        for (std::size_t k = 0; k < feature_state.gravity_slots.size(); ++k)
            feature_state.gravity_slots[k] = gravity_slots[k].direction;
        feature_state.particle_load_switch = 1;
    }
    if (const std::int64_t c = count(kLoadCentrifugal); c > 0) {
        grow(ip_cent_idata, 10 * c);
        grow(ip_cent_rdata, 10 * c);
        grow(ip_cent_ptr, c + 1);
        std::int32_t entries = 0;
        load_centrifugal_input(1, entries);
        grow(ip_cent_node, 2 * std::int64_t{entries});
        load_centrifugal_input(2, entries);
    }
    if (count(kLoadDamping) > 0) {
        damping_input(1);
        damping_input(2);
    }

    if (count(kConnectorSpr) > 0) {
        progress.phase(18);
        spr_setup();
    }
    feature_state.connector_time_mark = 1.0e20;
    if (count(kConnectorDamper) > 0) {
        progress.phase(19);
        step_bounds.damper = damper_setup();
    }

    // Heat flux: both passes in every model; the lists grow by what pass 1 counts.
    std::int32_t e = 0, f = 0;
    heat_flux_setup(1, e, f);
    grow(ip_hflux_ielement, 22 * std::int64_t{e});
    grow(ip_hflux_relement, 10 * std::int64_t{e});
    grow(ip_hflux_iface, 10 * std::int64_t{f});
    grow(ip_hflux_rface, 10 * std::int64_t{f});
    heat_flux_setup(2, e, f);
    feature_state.heat_flux_elements = e;
    feature_state.heat_flux_faces = f;

    prestressed_bolts_setup();
    breakable_bolts_setup();
    feature_state.thermal_body_count = count(kLoadThermalBody);
    if (const std::int64_t b = count(kLoadThermalBody); b > 0) {
        grow(ip_load_therm_idata, 10 * b);
        grow(ip_load_therm_rdata, 10 * b);
        std::int32_t entries = 0;
        thermal_body_load_input(1, entries);
        grow(ip_load_itherm, 5 * std::int64_t{entries});
        grow(ip_load_rtherm, 5 * std::int64_t{entries});
        thermal_body_load_input(2, entries);
    }
    activation_record_count = 0;
    if (count(kActivateElement) > 0) {
        element_activation_input(1);
        grow(ip_activate_idata, std::int64_t{kActivationInts} * activation_record_count);
        grow(ip_activate_rdata, std::int64_t{kActivationReals} * activation_record_count);
        element_activation_input(2);
    }
    feature_state.activation_count = activation_record_count;
}

// ---- Glue lines, glue surfaces and spot welds -----------------------------------------------

// A glue set-up: records of 100 words per command before pass 1, 20 words per point counted by
// pass 1 before pass 2.
void glue_phase(build::Progress& progress, std::int32_t phase, std::int32_t keyword,
                NamedArray<Pool::i> records, NamedArray<Pool::r> record_reals,
                NamedArray<Pool::i> points, NamedArray<Pool::r> point_reals,
                void (*input)(std::int32_t pass, std::int32_t& points)) {
    const std::int64_t n = count(keyword);
    if (n == 0) return;
    progress.phase(phase);
    grow(records, kBondRecordWords * n);
    grow(record_reals, kBondRecordWords * n);
    std::int32_t k = 0;
    input(1, k);
    grow(points, std::int64_t{kBondPointWords} * k);
    grow(point_reals, std::int64_t{kBondPointWords} * k);
    input(2, k);
}

void glue_spot_weld_phases(build::Progress& progress) {
    glue_phase(progress, 22, kConnectorGlueLine, ip_glue_line_idata, ip_glue_line_rdata,
               ip_glue_point_idata, ip_glue_point_rdata, glue_line_input);
    glue_phase(progress, 23, kConnectorGlueSurface, ip_glue_surf_idata, ip_glue_surf_rdata,
               ip_glue_spoint_idata, ip_glue_spoint_rdata, glue_surface_input);
    // Node welds without a property stop the run in the set-up rather than go unseen.
    if (count(kConnectorSpotWeld) + count(kPropSpotWeld) + count(kConnectorSpotWeldNode) > 0) {
        progress.phase(24);
        std::int32_t lists = 0, points = 0;
        spot_weld_input(1, lists, points);
        grow(ip_sw_idata, std::int64_t{kBondRecordWords} * lists);
        grow(ip_sw_rdata, std::int64_t{kBondRecordWords} * lists);
        grow(ip_sw_point_idata, std::int64_t{kBondPointWords} * points);
        grow(ip_sw_point_rdata, std::int64_t{kBondPointWords} * points);
        spot_weld_input(2, lists, points);
        feature_state.spot_weld_points = points;
    }
}

// ---- Added mass to cross sections ------------------------------------------------------------

void added_mass_to_section_phases(build::Progress& progress) {
    feature_state.added_mass_switch = 0;
    if (count(kAddMass) > 0) {
        progress.phase(20);
        add_mass_input(1);
        add_mass_input(2);
        feature_state.added_mass_switch = add_mass_directional() ? 1 : 0;
    }
    node_flags_update();
    if (element_counts.rebar > 0) {
        progress.phase(21);
        rebar_host_elements();
        rebar_coupling_springs();
        coupling_rebar_input();
        rebar_node_links();
        step_bounds.rebar = rebar_dt_min;
    }
    if (const std::int64_t n = count(kPathProject); n > 0) {
        progress.phase(34);
        grow(ip_path_proj_idata, 100 * n);
        grow(ip_path_proj_rdata, 100 * n);
        const std::int64_t points = path_projection_input(1);
        grow(ip_path_proj_ipoint, 10 * points);
        grow(ip_path_proj_rpoint, 10 * points);
        path_projection_input(2);
    }
    glue_spot_weld_phases(progress);
    // Surface loads and radiation heat and cool parts that need not conduct.
    thermal_analysis = count(kBcTemperature) > 0 || count(kLoadThermalBody) > 0 || count(33) > 0 ||
                               count(189) > 0 || feature_state.heat_flux_elements > 0
                           ? 1
                           : 0;
    model_summary_echo();

    // Blast-load export: one command at most.
    blast_export = 0;
    single_instance_check(kExportPressure);
    if (count(kExportPressure) == 1) blast_export_setup();
    if (count(kSmsLinear) > 0) sms_linear_setup();
    // The material states are initialised by now.
    if (count(kRemap) > 0) state_remap();
    if (count(kOutputSection) > 0) {
        progress.phase(25);
        output_section_setup();
    }
    feature_state.jintegral_count = count(kOutputJIntegral);
    jintegral_count = 0;
    if (count(kOutputJIntegral) > 0) jintegral_setup();
}

// ---- Regularisation to the assessment ---------------------------------------------------------

void regularisation_assessment_phases(build::Progress& progress) {
    if (count(kRegularize) > 0) {
        progress.phase(26);
        feature_state.regularisation_switch = 1;
        regularization_setup();
    }
    // Crack lists in every model; the flag array covers every element id by its slot in the
    // element id map, so that a sparse numbering costs no room.
    grow(ip_crack_idata, 100);
    std::int32_t a = 0, b = 0;
    crack_data_setup(1, a, b);
    grow(ip_crack_ptr, std::int64_t{a} + 1);
    grow(ip_crack_list, 4 * std::int64_t{b});
    grow(ip_crack_flag, 2 * std::max<std::int64_t>(a, element_u2i_map.slots()));
    crack_data_setup(2, a, b);

    // An assessment needs the fragments of its armour, and its database lists them.
    if (count(kVaa) > 0) run_settings.fragment_output_flags |= 1;
    if ((run_settings.fragment_output_flags & 1) != 0 || count(kVaa) > 0 || count(kPetrify) > 0) {
        std::int64_t e = element_counts.shell;
        for (std::int32_t t = 1; t <= 9; ++t)
            e += element_count(t);
        for (auto arr : {ip_frag_num, ip_frag_list})
            grow(arr, e);
        grow(ip_frag_mass, e);
        for (auto arr : {ip_frag_cog, ip_frag_velo, ip_frag_spin})
            grow(arr, 3 * e);
        grow(ip_frag_shape, 9 * e);
    }
    sph_fragment_arrays_create();
    python_sensor_count = 0;
    if (count(kOutputSensorExtended) > 0) python_sensor_setup();
    feature_state.cleanup_count = count(kCleanupElement);
    if (const std::int64_t n = count(kCleanupElement); n > 0) {
        grow(ip_cleanup_idata, kCleanupRecordWords * n);
        grow(ip_cleanup_rdata, kCleanupRecordWords * n);
        const std::int32_t candidates = element_cleanup_input(1);
        grow(ip_cleanup_list, 2 * std::int64_t{candidates});
        element_cleanup_input(2);
    }

    if (vaa_vital_volume_count_() > 0) vaa_vital_volume_setup();
    vaa_masking_setup();
    vaa_spall_setup();
    if (count(kVaa) == 1 && check_mask == 0) {
        progress.phase(27);
        if (vaa_record.variant() != 1) {
            // The older assessment: grid, then the cell lists counted and filled, each sized
            // from the record words of the phase before.
            vaa_cpu_run(1);
            vaa_cpu_arrays(1);
            vaa_cpu_run(2);
            vaa_cpu_arrays(2);
            vaa_cpu_run(3);
        } else {
            vaa_grid_setup();
            vaa_frame_cell_arrays();
            vaa_cell_lists_setup();
        }
    }
}

// ---- Witness plates to the CFD phase ----------------------------------------------------------

void witness_to_cfd_phases(build::Progress& progress) {
    feature_state.witness_count = count(kOutputWitnessPlate);
    witness_count = 0;
    if (count(kOutputWitnessPlate) > 0) witness_setup();
    feature_state.petrify_count = count(kPetrify);
    if (const std::int64_t s = feature_state.petrify_count; s > 0) {
        grow(ip_petrify_idata, kPetrifyWords * s);
        grow(ip_petrify_rdata, kPetrifyWords * s);
        grow(ip_petrify_node, (s + 1) * nodes());
        grow(ip_petrify_ptr, nodes());
        grow(ip_petrify_coord, 3 * nodes());
        for (std::int32_t t = 1; t <= 9; ++t)
            db_resize(sub(ip_petrify_solid, t), 0, std::int64_t{element_count(t)} + 1);
        petrify_input();
    }
    if (count(kOptimizationGa) > 0) {
        single_instance_check(kOptimizationGa);
        optimization_ga();
    }
    specimen_setup();
    grow(ip_perode_node, nodes());
    feature_state.apollo_count = count(kCouplingApollo);
    single_instance_check(kCouplingApollo);
    apollo_setup(count(kCouplingApollo));
    element_set_define_count = count(kDefineElementSet);
    if (element_set_define_count > 0) element_set_define_input();
    face_data_setup();

    feature_state.cfd_particle_interaction_count = count(kCfdParticleInteraction);
    blast_1d_count = count(kCfdBlast1d);
    if (blast_1d_count > 0) {
        cfd_blast_1d_check();
        blast_1d_arrays_create();
    }
    if (count(kBlast1dMappingKeyword) > 0) cfd_blast_1d_mapping_check();
    feature_state.cfd_structure_interaction_count = count(kCfdStructureInteraction);
    // A second domain or wind tunnel would be dropped without a word.
    single_instance_check(kCfdDomain);
    if (cfd_domain_count == 1) {
        single_instance_check(kCfdWindTunnel);
        if (check_mask == 0 && gpu_cfd_requested == 0 && count(kVuvedad) == 0)
            msg_error(kCfdDomain, 1, 0, 0, kActivateGpu, 1);
        progress.phase(28);
        cfd_domain_build();
        if (count(kInitialVelocityKeyword) > 0) initial_velocity_input(3);
    }
    cfd_commands_setup();
    battery_elements_build();
    part_cfd_explosive_flags();
    feature_state.damage_map_count = count(kOutputDamageMap);
    output_damage_map_setup();
    sph_map_command();
    if (count(kCollapsePartThickness) > 0) test_mesh_write();
    if (sph_pressure_load_count > 0) {
        std::int32_t listed = 0;
        sph_load_setup(1, feature_state.sph_tie_count, listed);
        grow(ip_sph_load_list, listed);
        sph_load_setup(2, feature_state.sph_tie_count, listed);
    }

    // Smoothed pressure: the switch comes from a single command only.
    single_instance_check(kSmoothPressure);
    if (count(kSmoothPressure) == 1) pressure_smoothing = build::first_integer(kSmoothPressure);
    if (pressure_smoothing > 0) grow(ip_node_psmooth, 2 * nodes());
}

// ---- GPU solver and the end of the build -----------------------------------------------------

std::string trimmed(const std::string& s) {
    const std::size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

} // namespace

// The run's single GPU solver object, with the phase devices and memory caps of the GPU
// commands.
void build::gpu_solver_build() {
    std::int32_t level = 0;
    for (int k = 0; k < 6; ++k)
        level = std::max(level, gpu_phase_switches[static_cast<std::size_t>(k)]);
    // The contact surfaces of a GPU contact request and the particles of a GPU particle
    // request need their device.
    level = std::max({level, gpu_contact_requested, gpu_particles_requested});
    std::int32_t lists[7 * 10];
    for (std::size_t g = 0; g < 7; ++g)
        for (std::size_t k = 0; k < 10; ++k)
            lists[g * 10 + k] = gpu_device_lists[g][k];
    std::int32_t pairs[2 * 100];
    for (std::size_t k = 0; k < 100; ++k) {
        pairs[2 * k] = gpu_memory_table[k][0];
        pairs[2 * k + 1] = gpu_memory_table[k][1];
    }
    const std::string version = trimmed(version_text());
    const std::string folder = trimmed(output_folder);
    const std::string library = trimmed(user_material_path);
    const std::int32_t nodes = node_total;
    constexpr std::int32_t kBetaCommand = 115;
    const std::int32_t beta = count(kBetaCommand) > 0 ? build::first_integer(kBetaCommand) : 0;
    const std::int32_t debug = debug_flags;
    // The device report and timings are written for a run with its echo and for a benchmark
    // run (which has none).
    const std::int32_t reports = echo_enabled == 1 || benchmark_run == 1 ? 1 : 0;
    gpu::gpu_solver_create_(nodes, version.c_str(), folder.c_str(), library.c_str(), level,
                            gpu_device, gpu_priority, lists, pairs, debug, beta, reports,
                            &run_control.terminate);
}

namespace {

void gpu_and_end_phases(build::Progress& progress) {
    if (progress.phase(9)) build::gpu_solver_build();
    feature_state.penetration_relax_count = count(kContactPenetrationRelaxation);
    if (const std::int64_t relax = feature_state.penetration_relax_count; relax > 0) {
        grow(ip_cpene_idata, 10 * relax);
        grow(ip_cpene_rdata, 10 * relax);
        grow(ip_cpene_relax, nodes());
        contact_relax_setup();
    }
    feature_state.eigenmode_count = count(kComputeEigenmode);
    if (count(kComputeEigenmode) > 0) eigenmode_setup();
    build_end();
    shell_edge_cyl_init();
    if (cfd_domain_count == 1) cfd_unbuilt_features_stop();
}

} // namespace

void model_summary_echo() {
    // Labels in 30-character fields, blank-padded on the right, the count behind them.
    const auto line = [](std::string_view label, std::int32_t n) {
        echo_title(text::field(label, 30), n, 30, 1);
    };
    constexpr std::string_view kNodes = "[ NUMBER OF NODES ]";
    constexpr std::string_view kElements = "[ NUMBER OF ELEMENTS ]";
    echo_title(kNodes, 0, static_cast<std::int32_t>(kNodes.size()), 0);
    echo_blank();
    echo_title("  ", node_total, 2, 1);
    echo_blank();
    echo_title(kElements, 0, static_cast<std::int32_t>(kElements.size()), 0);
    echo_blank();
    // Linear, quadratic, cubic; within each, tetrahedra, pentahedra, hexahedra.
    static constexpr struct {
        std::string_view label;
        std::int32_t type;
    } kLines[] = {
        {"  Linear tetrahedra", 1},    {"  Linear pentahedra", 7},    {"  Linear hexahedra", 2},
        {"  Quadratic tetrahedra", 3}, {"  Quadratic pentahedra", 8}, {"  Quadratic hexahedra", 4},
        {"  Cubic tetrahedra", 5},     {"  Cubic pentahedra", 9},     {"  Cubic hexahedra", 6},
    };
    for (const auto& l : kLines)
        line(l.label, element_count(l.type));
    line("  Shells", element_counts.shell);
    line("  Springs", property_counts.springs);
    line("  Rebar elements", element_counts.rebar);
    echo_blank();
}

void blast_1d_arrays_create() {
    const std::int32_t n = count(kCfdBlast1d);
    std::int64_t z = 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int64_t word = 7 * std::int64_t{k - 1} + 5;
        if (word <= cmd::int_length(kCfdBlast1d))
            z = std::max<std::int64_t>(z, cmd::int_word(kCfdBlast1d, word));
    }
    grow(ip_blast_1d_r, z + 1);
    grow(ip_blast_1d_P, z + 2);
    grow(ip_blast_1d_U, 4 * z + 8);
    grow(ip_blast_1d_W, 6 * z);
    grow(ip_blast_1d_PosPhaSt, 2 * z);
    grow(ip_blast_1d_NegPhaSt, 2 * z);
    for (auto a :
         {ip_blast_1d_PosPhaDu, ip_blast_1d_PeakPres, ip_blast_1d_BlastImp, ip_blast_1d_ShockVel})
        grow(a, z);
    grow(ip_blast_1d_Q, 4 * z);
    grow(ip_blast_1d_F, 4 * z + 4);
    grow(ip_blast_1d_vol_cell, z);
}

void face_data_setup() {
    grow(ip_node_mscale, nodes());
    // The reference geometry of the run.
    if (faces() > 0 && room(ip_face_area) >= faces() && room(ip_face_ini_area) >= faces())
        std::copy_n(ptr(ip_face_area), faces(), ptr(ip_face_ini_area));
    if (nodes() > 0 && room(ip_node_coord) >= 3 * nodes() && room(ip_node_old_coord) >= 3 * nodes())
        std::copy_n(ptr(ip_node_coord), 3 * nodes(), ptr(ip_node_old_coord));
    thermal_face_init();
    grow(ip_face_ini_val, kFaceValueCount * faces());
    grow(ip_face_val, kFaceValueCount * faces());
    grow(ip_face_element_id, faces());
    grow(ip_face_part_id, faces());
    face_value_names_set();
}

void build_end() {
    // Six initial face values per face beyond the fifteen of the face-value table.
    grow(ip_face_ini_val, 6 * faces());
    if (count(kInitialFaceData) > 0) initial_face_data_setup();
    fragment_cleanup_echo();
    feature_state.radial_deformation_count = count(kRadialDeformation);
    if (const std::int64_t r = feature_state.radial_deformation_count; r > 0) {
        grow(ip_radial_def_idata, kRadialWords * r);
        grow(ip_radial_def_rdata, kRadialWords * r);
        std::int32_t listed = 0;
        radial_deformation_input(1, listed);
        grow(ip_radial_def_list, listed);
        listed = 0;
        radial_deformation_input(2, listed);
    }

    // Faces with their corners through the split nodes' representatives.
    grow(ip_face_1_ns, 6 * faces());
    split_faces_remap(0);

    // The user-id lookup tables are not needed after the build. Their room may exceed the id
    // ranges (generated nodes grow them), so all of it goes.
    db_resize(ip_element_u2k, 0, -room(ip_element_u2k));
    db_resize(ip_node_u2k, 0, -room(ip_node_u2k));
    // Every work array of the build still held.
    release(property_work.merge_flags);
    release(property_work.merge_slots);
    release(property_work.slot_values);
    release(property_work.constraint_marks);
}

void feature_phases(build::Progress& progress, bool /*mesh*/) {
    welds_mass_scaling_phases(progress);
    particle_domain_phases(progress);
    placement_loads_connector_phases(progress);
    added_mass_to_section_phases(progress);
    regularisation_assessment_phases(progress);
    witness_to_cfd_phases(progress);
    gpu_and_end_phases(progress);
}

} // namespace tervane
