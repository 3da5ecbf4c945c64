// The solver core's one way into the result database: the first call of a run makes the
// output manager (reading the attribute settings), sets it up and writes the geometry;
// every call builds one state on the main thread (its element loops on the *SMP threads) and
// hands it to the writer thread, which writes it while the next cycles run. One state is in
// flight at most: the next call first waits until the one before is on disk.

#include "output/result_state_entry.hpp"

#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/thread_pool.hpp"
#include "output/output_manager.hpp"
#include "output/result_state_arguments.hpp"

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>

namespace tervane {

namespace {

using namespace trv_output;

std::unique_ptr<OutputManager>& manager() {
    static std::unique_ptr<OutputManager> instance;
    return instance;
}

// ---- the writer thread ----------------------------------------------------------------------

// The state in flight: built by the main thread while no write is pending, then read by the
// writer alone until the main thread has waited for it. Its room is kept from state to state.
StateFiles in_flight;
ByteBuffer writer_scratch; // the writer's

std::unique_ptr<ThreadPool> writer;
TaskTicket write_ticket;
// Set by the writer when the state failed; the main thread reads the failure after the wait.
std::atomic<bool> write_failed{false};
// True from the queueing of a write until the writer is done with it.
std::atomic<bool> write_running{false};
std::string write_failure;
int write_stop_code = 0; // a stop raised inside the write (exit code), 0 for none

struct WriterStop {
    int code;
};

[[noreturn]] void writer_stop(int code) {
    throw WriterStop{code};
}

void write_task(void*) {
    // A stop inside the write (a chunk beyond the format's limits) is carried out by the main
    // thread after the wait.
    struct Scope {
        Scope() { program_exit_thread_intercept(writer_stop); }
        ~Scope() { program_exit_thread_intercept(nullptr); }
    } scope;
    try {
        write_failure = writeStateFiles(in_flight, writer_scratch);
    } catch (const WriterStop& stop) {
        write_stop_code = stop.code != 0 ? stop.code : 1;
    } catch (const std::exception& e) {
        write_failure =
            std::string(" Error: ") + e.what() + " while writing " + in_flight.statePath + "\n";
    }
    if (!write_failure.empty() || write_stop_code != 0)
        write_failed.store(true, std::memory_order_release);
    write_running.store(false, std::memory_order_release);
}

// Waits for the write in flight; true when it failed, with its lines printed.
bool write_join() {
    if (!write_ticket.pending()) return false;
    write_ticket.wait();
    if (!write_failed.load(std::memory_order_acquire)) return false;
    std::cerr << write_failure << std::flush;
    return true;
}

// Every stop waits for the state in flight, so that no file is left half written.
void write_join_at_stop() {
    write_join();
}

void write_queue() {
    if (!writer) {
        writer = std::make_unique<ThreadPool>(1);
        program_exit_cleanup_add(write_join_at_stop);
    }
    write_failure.clear();
    write_stop_code = 0;
    write_failed.store(false, std::memory_order_relaxed);
    write_running.store(true, std::memory_order_relaxed);
    writer->enqueue(write_ticket, write_task, nullptr);
}

// Builds a state into in_flight and hands it to the writer.
void state_queue(OutputManager& m, float time, float timeStep, std::int32_t state,
                 const StateViews& views) {
    // A writer still busy with the last state when the next is due holds up the cycle: then
    // the threads compress this one (their share costs the cycle less than the wait). One that
    // keeps up compresses beside the cycle, which costs it less still.
    const bool late = write_running.load(std::memory_order_acquire);
    result_state_wait();
    m.buildState(time, timeStep, state, views, in_flight);
    if (late && (in_flight.flags & kFlagCompressed) != 0 && smp_threads() > 1)
        packStateFile(in_flight);
    write_queue();
}

// Database codes of the views in the solver's family order.
constexpr ElementType kViewCodes[kElementViewCount] = {
    ElementType::LinearTetrahedron,    ElementType::LinearHexahedron,
    ElementType::QuadraticTetrahedron, ElementType::QuadraticHexahedron,
    ElementType::CubicTetrahedron,     ElementType::CubicHexahedron,
    ElementType::LinearPentahedron,    ElementType::QuadraticPentahedron,
    ElementType::CubicPentahedron,     ElementType::TriangularShell,
    ElementType::QuadrilateralShell,   ElementType::CombinedShell,
};

// The caller has no per-quantity switches for the face values yet: none is written.
constexpr std::int32_t kNoFaceValues[kFaceValueBlocks] = {};

ElementViews elementViews(const ResultStateArguments& a) {
    ElementViews views{};
    for (int f = 0; f < kElementViewCount; ++f) {
        ElementView& v = views[static_cast<std::size_t>(f)];
        const FamilyConstants& c = familyConstants(kViewCodes[f]);
        v.partCount = a.part_total;
        v.nodesPerElement = c.nodes;
        v.cornerNodes = c.corners;
        v.integrationPoints = c.points;
        if (f == kResultStateFamilies) { // the combined shell list
            v.elementCount = a.shell_total;
            v.connectivity = a.shell_node;
            v.partIndex = a.shell_pid;
            continue;
        }
        const auto i = static_cast<std::size_t>(f);
        v.elementCount = f < 9 ? (a.solid_counts ? a.solid_counts[f] : 0) : a.shell_counts[i - 9];
        v.history = a.history[i];
        v.historyStarts = a.lochis[i];
        v.connectivity = a.node[i];
        v.partIndex = a.pid[i];
        v.erosionFlags = a.fail[i];
        v.orientation = a.rmat[i];
        v.strain = a.strain[i];
        v.strainIncrement = a.deps[i];
        v.stress = a.stress[i];
        v.volume = a.volume[i];
        if (f == 9) v.thickness = a.shellt_thick;
        if (f == 10) v.thickness = a.shellq_thick;
    }
    return views;
}

NodeView nodeView(const ResultStateArguments& a) {
    NodeView n;
    n.nodeCount = a.node_total;
    n.thicknessSwitch = a.forming_output;
    n.frictionSwitch = a.friction_flag;
    n.nodeSplit = a.split_group_count;
    n.accelerations = a.node_acc;
    n.velocities = a.node_velo;
    n.coordinates = a.node_coord;
    n.initialCoordinates = a.node_ini_coord;
    n.masses = a.node_mass;
    n.contactPenetration = a.contact_penetration;
    n.thicknessReduction = a.forming_reduction;
    n.thickness = a.forming_thick;
    n.impulseIntensity = a.node_impulse;
    n.frictionEnergy = a.node_fricenrg;
    n.addedMass = a.node_mscale;
    n.freeNodes = a.node_free;
    n.splitMap = a.split_n2m;
    n.contactForces = a.contact_forces;
    return n;
}

MaterialView materialView(const ResultStateArguments& a) {
    return MaterialView{a.mat_type, a.type_table,        a.part_matid,
                        a.mat_parm, a.user_output_flags, a.user_output_names};
}

FaceView faceView(const ResultStateArguments& a) {
    return FaceView{a.face_count,   a.face_ext, a.face_1_ns,     a.face_element_id,
                    a.face_part_id, a.face_val, a.face_val_name, kNoFaceValues};
}

GeometryViews geometryViews(const ResultStateArguments& a) {
    GeometryViews g;
    g.meta = MetaEntries{a.metadata_count, a.metadata_keys, a.metadata_values};
    g.elements = elementViews(a);
    g.materials = materialView(a);
    g.springs = SpringView{a.spring_count, a.spring_i2u, a.spring_sn, a.spring_mn, a.spring_fail};
    g.sprs = SprView{a.spr_command_count, a.spr_idata, a.spr_rdata};
    g.nodes = nodeView(a);
    g.vaa.runFlag = a.vaa_flag;
    g.vaa.vitalVolumeCount = a.vaa_count;
    g.vaa.settings = a.va_idata;
    g.vaa.realSettings = a.va_sdata;
    g.vaa.frameAngles = a.va_angle;
    g.vaa.frameOrigins = a.va_coord;
    g.vaa.frameDirections = a.va_dir;
    g.vaa.damage = a.va_damage;
    g.vaa.fragmentDamage = a.va_fragment;
    g.vaa.layerPointers = a.va_layer_ptr;
    g.vaa.layerMaterials = a.va_layer_mat;
    g.vaa.layerParts = a.va_layer_pid;
    g.vaa.layerThicknesses = a.va_layer_thick;
    g.vaa.layerAngles = a.va_layer_ang;
    g.vaa.layerLineOfFire = a.va_layer_lof;
    g.vaa.hitPoints = a.va_hit_coord;
    g.vaa.vitalVolumes = a.vital_volume_fields;
    g.rebars = RebarView{a.rebar_element_count, a.rebar_itruss, a.rebar_rtruss};
    g.faces = faceView(a);
    g.refinement = RefinementView{a.refine_interface_count, a.refine_interface};
    return g;
}

StateViews stateViews(const ResultStateArguments& a) {
    StateViews s;
    s.nodes = nodeView(a);
    s.elements = elementViews(a);
    PdomainView& p = s.particles;
    p.particleCount = a.particle_count;
    p.subdomainCount = a.particle_subdomain_count;
    p.coordinateStride = a.pdomain_coord_stride;
    p.initialStride = a.pdomain_ini_stride;
    p.impulseSwitch = a.impulse_flag;
    p.subdomains = a.pdomain_ipart;
    p.removed = a.pdomain_leak;
    p.particleElements = a.pdomain_element;
    p.sphCommands = a.pdomain_isph;
    p.initialCoordinates = a.pdomain_ini_coord;
    p.coordinates = a.pdomain_coord;
    p.velocities = a.pdomain_vout;
    p.sphMaterials = a.pdomain_cmat_sph;
    p.surfacePressure = a.pdomain_surfpres;
    p.surfaceDetection = a.cfd_sph_vec;
    p.temperature = a.pdomain_temp;
    p.sphHistory = a.pdomain_hist;
    p.sphStress = a.pdomain_stress;
    p.burnFraction = a.pdomain_bout;
    s.springs = SpringView{a.spring_count, a.spring_i2u, a.spring_sn, a.spring_mn, a.spring_fail};
    s.sprs = SprView{a.spr_command_count, a.spr_idata, a.spr_rdata};
    s.rebars = RebarView{a.rebar_element_count, a.rebar_itruss, a.rebar_rtruss};
    s.fragmentMode = a.fragment_output_flags;
    s.glue = GlueView{a.glue_line_count, a.glue_line_idata, a.glue_point_rdata};
    s.welds =
        SpotWeldView{a.spot_weld_count, a.sw_idata, a.sw_point_idata, a.sw_rdata, a.sw_point_rdata};
    s.directions = MaterialDirectionView{a.direction_material_count, a.direction_counts,
                                         a.direction_element_starts, a.direction_vector_starts,
                                         a.direction_element_ids,    a.direction_vectors,
                                         a.direction_material_ids};
    CfdView& c = s.cfd;
    c.domainCount = a.cfd_domain_flag;
    // The CFD words exist only with a CFD domain.
    if (c.domainCount != 0 && a.cfd_idata_9 != nullptr) c.outputWord = a.cfd_idata_9[0];
    c.gridDimensions = a.cfd_idata_1;
    c.gridBlockA = a.cfd_rdata_c;
    c.gridBlockB = a.cfd_rdata_c ? a.cfd_rdata_c + 3 : nullptr;
    c.pressure = a.cfd_pres;
    c.velocity = a.cfd_velo;
    c.material = a.cfd_mtype;
    c.gasDensity = a.cfd_densg;
    c.temperature = a.cfd_temp;
    c.properties = a.cfd_prop_7;
    s.faces = faceView(a);
    s.materials = materialView(a);
    s.ties = MergeFailureView{a.merge_tie_count, a.merge_ifail};
    s.checkMask = a.check_mode_mask;
    return s;
}

std::string folderText(const ResultStateArguments& a) {
    if (a.output_folder == nullptr) return {};
    const std::size_t limit =
        a.output_folder_length > 0 ? static_cast<std::size_t>(a.output_folder_length) : 0;
    return std::string(a.output_folder, strnlen(a.output_folder, limit));
}

} // namespace

void write_result_state_(const ResultStateArguments& a) {
    const std::int32_t state = a.output_count - 1;
    auto& m = manager();
    if (!m) {
        result_state_wait();
        m = std::make_unique<OutputManager>(folderText(a), "tervane.trv");
        m->setCompressed(a.compress_results != 0);
        m->setUp(a.continuation_run, state, a.database_mode ? a.database_mode[0] : 0);
        m->writeGeometry(geometryViews(a));
        if (m->restartStateNumber() != 0) state_queue(*m, 0.0f, 0.0f, 0, stateViews(a));
    }
    const double time = a.time_data ? a.time_data[kCurrentTime] : 0.0;
    state_queue(*m, static_cast<float>(time), static_cast<float>(a.time_step), state,
                stateViews(a));
}

void result_state_wait() {
    if (!write_join()) return;
    program_exit_(write_stop_code != 0 ? write_stop_code : 1);
}

void result_state_check() {
    if (write_failed.load(std::memory_order_acquire)) result_state_wait();
}

void result_database_release() {
    result_state_wait();
    manager().reset();
}

} // namespace tervane
