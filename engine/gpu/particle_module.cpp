/*
 * Steps air, HE, soil and SPH particles, each kind lying as one contiguous range of shared
 * per-particle arrays. A setup record is turned into counts, ranges and material tables when the
 * module is constructed; allocate then sizes the arrays, and initialise fills them and builds the
 * grid, without which run does nothing. Each run copies the caller's state in, goes through grid,
 * flow, collision search, SPH, velocity and coordinate stages in that order, and copies state and
 * per-kind sums back out. The stages work on the host arrays, or on a device copy when CUDA
 * launches are on and there are no SPH particles. The history and carry methods move what a later
 * run needs to go on from a dump.
 */
#include "gpu/particle_module.hpp"

#include "core/run_state.hpp"
#include "gpu/host_launch.hpp"
#include "gpu/particle_host_dynamics.hpp"
#include "particles/particle_domain.hpp"
#include "particles/particle_dynamics.hpp"

#include <algorithm>
#include <cstdio>

namespace tervane::gpu {

namespace {

// The values index both timers_ and kTimerNames, so a new phase must be added at the same position
// in each, and the loop bound of 6 in printTiming must follow.
enum Timer { kSetup, kCollision, kSph, kVelocity, kUpdate, kStructure };
constexpr const char* kTimerNames[6] = {"setup",    "collision", "sph",
                                        "velocity", "update",    "structure"};
// Every start is paired with a stop of the same channel; a return between the two would leave that
// channel open.
constexpr int kCompute = 0, kSend = 1, kReceive = 2;

// Flushes before leaving so that the message is out even if the exit does not return through
// normal stream shutdown. Callers rely on it not returning and go on without an else branch.
[[noreturn]] void setup_stop(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    program_exit_(1);
}

// Kind from a sub-part code: kind times 1000 plus material; 5000 and above is no kind (0).
int code_kind(std::int32_t code) {
    // The tests run upwards, so each needs only an upper bound: 3002 fails the first two and gives
    // 3. Anything up to 1999 gives 1, including codes below 1000.
    if (code <= 1999) return 1;
    if (code <= 2999) return 2;
    if (code <= 3999) return 3;
    if (code <= 4999) return 4;
    return 0;
}

// Counts elements in use, not the vector's capacity.
template <class T> std::uint64_t bytes_of(const std::vector<T>& v) {
    return v.size() * sizeof(T);
}

} // namespace

// Gathers the numbered setup parameters into one record. Rows and material tables are copied, but
// positions and flags are stored in the caller's two vectors and the record only points at them,
// so both vectors must outlive the record and must not be resized. The remaining real arrays are
// borrowed from the parameters.
ParticleSetupRecord particle_setup_record(const ParticlesSetupParam& p,
                                          std::vector<Float4>& positions,
                                          std::vector<std::uint32_t>& flags) {
    // Parameters 16 to 34 in order.
    enum {
        // The values are offsets into arrays2 and must keep this order; kReactant to kThreshold
        // also have to stay adjacent, because the gas arrays are fetched as kReactant + k.
        kRows,
        kSphRecords,
        kMaterials,
        kLeak,
        kReserved,
        kCoord,
        kIds,
        kContact,
        kSoil,
        kSph,
        kReactant,
        kOxygen,
        kRelease,
        kThreshold,
        kPressure,
        kStress,
        kHistory
    };
    const auto ints = [&](int k) { return static_cast<const std::int32_t*>(p.arrays2[k]); };
    const auto reals = [&](int k) { return static_cast<const float*>(p.arrays2[k]); };
    ParticleSetupRecord r;
    // Negative counts become 0, and at least one neighbour slot is kept so that sizes multiplied
    // by it do not vanish.
    r.particle_count = std::max(p.values[1], 0);
    r.neighbour_slots = std::max(p.values[2], 1);
    r.sph_history_count = std::max(p.values[8], 0);
    r.smoothing_divisor = p.p10;
    r.sph_material_flag = p.p35;
    const auto* box = static_cast<const float*>(p.arrays1[0]);
    const auto* walls = static_cast<const std::int32_t*>(p.arrays1[2]);
    const auto* physics = static_cast<const std::int32_t*>(p.arrays1[3]);
    for (int k = 0; k < 6; ++k) {
        // A null array leaves the record's own defaults in place.
        if (box != nullptr) r.domain_box[k] = box[k];
        if (walls != nullptr) r.wall_flags[k] = walls[k];
    }
    for (int k = 0; k < 3; ++k)
        if (physics != nullptr) r.physics_flags[k] = physics[k];
    const std::int32_t* rows = ints(kRows);
    // A null row table counts as no rows, which keeps the loops below from reading through it.
    const std::int64_t row_count = rows != nullptr ? std::max(p.p15, 0) : 0;
    if (row_count > 0) r.sub_parts.assign(rows, rows + kSubPartRowInts * row_count);
    std::int64_t sph = 0, sph_rows = 0;
    for (std::int64_t k = 0; k < row_count; ++k) {
        const std::int32_t* w = rows + kSubPartRowInts * k;
        // Only rows of kind 4 count here, since the SPH records run parallel to those rows and not
        // to the full row table.
        if (code_kind(w[kSubPartCode]) != 4) continue;
        sph += std::max(w[kSubPartCount], 0);
        ++sph_rows;
    }
    // One SPH sub-domain record per SPH row, in the same order: material (internal, from 1),
    // type, first and last particle (from 1 within the SPH range), correction option. A
    // record whose range is empty holds no particles and makes no material.
    std::int32_t largest_material = 0;
    if (const std::int32_t* isph = ints(kSphRecords); isph != nullptr && sph > 0)
        for (std::int64_t m = 0; m < sph_rows; ++m) {
            const std::int32_t* q = isph + std::int64_t{kSphRecordWords} * m;
            if (q[3] < q[2] || q[2] < 1) continue;
            // The end is cut to the number of SPH particles the rows really give: a record of 1 to
            // 500 with 400 SPH particles is kept as 1 to 400.
            const auto last = static_cast<std::int32_t>(std::min<std::int64_t>(q[3], sph));
            r.sph_materials.insert(r.sph_materials.end(), {q[0], q[1], q[2], last, q[4]});
            largest_material = std::max(largest_material, q[0]);
        }
    // The table is copied up to the highest material number in use, not the number of records:
    // records using materials 1 and 3 need three blocks, because blocks are found by material
    // number.
    if (const auto* mat = static_cast<const double*>(p.arrays2[kMaterials]);
        mat != nullptr && largest_material > 0)
        r.material_parameters.assign(mat, mat + std::int64_t{kMaterialParameterCount} *
                                                    largest_material);
    const auto n = static_cast<std::size_t>(r.particle_count);
    // Sized before data() is taken further down; a later resize would leave the record's pointers
    // dangling. Entries stay zero when no coordinates or flags are given, which means active
    // particles at the origin with zero radius.
    positions.assign(n, Float4{});
    flags.assign(n, 0u);
    if (const float* x = reals(kCoord); x != nullptr)
        for (std::size_t i = 0; i < n; ++i) {
            const float* c = x + kParticleCoordStride * i;
            positions[i] = {c[0], c[1], c[2], c[3]};
        }
    if (const std::int32_t* leak = ints(kLeak); leak != nullptr)
        for (std::size_t i = 0; i < n; ++i)
            flags[i] = leak[i] != 0 ? 1u : 0u;
    r.state_flags = flags.data();
    r.positions = positions.data();
    // These pointers are taken as they are, so the arrays must stay alive until build and
    // uploadInitial have read them.
    r.soil_parameters = reals(kSoil);
    r.sph_parameters = reals(kSph);
    for (int k = 0; k < 4; ++k)
        r.gas_arrays[k] = reals(kReactant + k);
    r.sph_values = reals(kPressure);
    r.sph_tensors = reals(kStress);
    r.sph_history = reals(kHistory);
    return r;
}

ParticlesModule::ParticlesModule(const ParticleSetupRecord& record, std::string report)
    : setup_(record), report_(std::move(report)) {
    build();
}

// The record's positions and flags live in the module's own handover vectors. Those members have
// to be declared before setup_, since members are initialised in declaration order and setup_
// fills the vectors while it is being built.
ParticlesModule::ParticlesModule(const ParticlesSetupParam& record, std::int32_t debugOptions,
                                 std::int32_t modelOption, std::string report)
    : param_(record), setup_(particle_setup_record(record, handover_positions_, handover_flags_)),
      report_(std::move(report)), debug_options_(debugOptions), model_option_(modelOption) {
    build();
}

// Derives counts, ranges and SPH tables from setup_ without allocating step arrays, so that the
// memory estimate can be asked for before allocate. Bad material data or too many rows stop the
// program here.
void ParticlesModule::build() {
    for (GpuTimer& t : timers_)
        t = GpuTimer(report_);
    const std::vector<std::int32_t>& rows = setup_.sub_parts;
    const std::size_t row_count = rows.size() / kSubPartRowInts;
    std::uint64_t total = 0, sph_rows = 0;
    for (std::size_t k = 0; k < row_count; ++k) {
        const std::int32_t* row = rows.data() + kSubPartRowInts * k;
        const std::uint64_t size = static_cast<std::uint64_t>(std::max(row[kSubPartCount], 0));
        const int kind = code_kind(row[kSubPartCode]);
        // A row without a kind adds to no count but still advances the running total below, so
        // sub-part ends follow the rows as given.
        if (kind != 0) counts_[kind - 1] += size;
        if (kind == 4) ++sph_rows;
        total += size;
        // Ends are cumulative: rows of 100 and 50 particles give 100 and 150. uploadInitial takes
        // differences to get the sizes back.
        sub_part_end_.push_back(static_cast<std::uint32_t>(total));
        sub_part_group_.push_back(static_cast<std::uint32_t>(row[kSubPartGroup]));
    }
    // The kinds follow one another in the arrays. Counts of 100, 20, 300 and 50 put the second,
    // third and fourth kind at 100, 120 and 420.
    starts_[1] = counts_[0];
    starts_[2] = starts_[1] + counts_[1];
    starts_[3] = starts_[2] + counts_[2];
    // Starts at the full gas count; sortParticles lowers it later.
    gas_active_ = counts_[0] + counts_[1];

    // Soil values that are the same over the active soil particles travel in the block.
    const std::uint64_t soil = counts_[2];
    if (soil > 0 && setup_.soil_parameters != nullptr && setup_.state_flags != nullptr) {
        bool all = true;
        // Each of the four soil columns is tested by its own minimum and maximum. One column that
        // varies makes the whole soil non-uniform, though the uniform columns still leave their
        // value in soil_values_.
        for (int s = 0; s < 4; ++s) {
            float lo = 0.0f, hi = 0.0f;
            bool any = false;
            for (std::uint64_t r = 0; r < soil; ++r) {
                // Inactive particles are passed over, so their values cannot spoil uniformity.
                // With no active soil at all, any stays false and the soil counts as non-uniform.
                if (setup_.state_flags[starts_[2] + r] != 0) continue;
                // Columns are stored one after another, each as long as the soil count: with 300
                // particles, column 2 of particle 5 is value 605.
                const float v = setup_.soil_parameters[s * soil + r];
                lo = any ? std::min(lo, v) : v;
                hi = any ? std::max(hi, v) : v;
                any = true;
            }
            const bool uniform = any && lo == hi;
            if (uniform) soil_values_[s] = lo;
            all = all && uniform;
        }
        soil_uniform_ = all;
    }

    // The SPH material table, checked whole before anything is kept.
    const std::size_t materials = setup_.sph_materials.size() / kSphMaterialInts;
    if (counts_[3] > 0) {
        for (std::size_t m = 0; m < materials; ++m) {
            const std::int32_t* e = setup_.sph_materials.data() + kSphMaterialInts * m;
            // An ID below 1 would turn into a negative material index and reach outside the
            // parameter table.
            if (e[0] < 1) setup_stop(" Error: invalid SPH material ID");
            if (e[1] == 0) setup_stop(" Error: invalid SPH material type");
        }
        // Both the records kept and the SPH rows are held to the table limit, as empty records
        // make the first number smaller than the second.
        if (materials > static_cast<std::size_t>(kParticleTableRows) ||
            sph_rows > static_cast<std::size_t>(kParticleTableRows))
            particle_limit_stop(" Number of SPH sub parts exceeds the GPU limit.");
        const std::uint64_t nsph = counts_[3];
        const float* sp = setup_.sph_parameters;
        for (std::size_t m = 0; m < materials; ++m) {
            const std::int32_t* e = setup_.sph_materials.data() + kSphMaterialInts * m;
            SphMaterialRange range;
            // Numbers from 1 with an inclusive end become an index from 0 and a length: first 1
            // and last 400 give 0 and 400.
            range.material_index = e[0] - 1;
            range.material_type = e[1];
            range.first = e[2] - 1;
            range.count = e[3] - e[2] + 1;
            range.smoothing = e[4];
            const std::size_t at =
                static_cast<std::size_t>(range.material_index) * kMaterialParameterCount;
            // A material whose block is not fully in the table gets zeros of the full length, so
            // the numbered lookups below stay in range.
            if (at + kMaterialParameterCount <= setup_.material_parameters.size())
                range.parameters.assign(setup_.material_parameters.begin() + at,
                                        setup_.material_parameters.begin() + at +
                                            kMaterialParameterCount);
            else
                range.parameters.assign(kMaterialParameterCount, 0.0);
            // Parameter k is value k - 1 of the block.
            const auto par = [&](int k) { return static_cast<float>(range.parameters[k - 1]); };
            SphMaterialEntry entry;
            entry.first = range.first;
            entry.material_index = range.material_index;
            entry.material_type = range.material_type;
            entry.sph_option = range.smoothing;
            entry.kernel_type = setup_.sph_material_flag;
            entry.material_density = par(1);
            entry.fluid_viscosity = range.material_type == 8 ? par(3) : 0.0f;
            entry.shear_modulus = par(197);
            entry.bulk_modulus = par(198);
            const std::uint64_t f = static_cast<std::uint64_t>(std::max(range.first, 0));
            // The range's first particle stands for the whole range. The array holds columns of
            // nsph values, so wave speed, smoothing length and reference density are read at f,
            // nsph + f and 2 * nsph + f.
            if (sp != nullptr && f < nsph) {
                entry.wave_speed = sp[f];
                entry.initial_smoothing_length = sp[nsph + f];
                entry.reference_density = sp[2 * nsph + f];
                // A zero divisor gives a ratio of 0 in place of a division by zero.
                entry.length_ratio = setup_.smoothing_divisor != 0.0f
                                         ? sp[nsph + f] / setup_.smoothing_divisor
                                         : 0.0f;
            }
            // The range is moved away here, so the entry must be complete before this line.
            sph_ranges_.push_back(std::move(range));
            sph_entries_.push_back(entry);
        }
        if (sp != nullptr)
            for (std::uint64_t i = 0; i < nsph; ++i)
                largest_smoothing_ = std::max(largest_smoothing_, sp[nsph + i]);
        // The stage's sub-part records, as the host SPH step builds them from the same table.
        SphStageSetup& st = sph_setup_;
        st.first = starts_[3];
        st.count = nsph;
        st.slots = std::max(setup_.neighbour_slots, 1);
        st.history = setup_.sph_history_count;
        for (std::size_t m = 0; m < sph_ranges_.size(); ++m) {
            const SphMaterialRange& range = sph_ranges_[m];
            const SphMaterialEntry& e = sph_entries_[m];
            SphSubPart p;
            p.first = range.first;
            // The last index is inclusive and cannot pass the SPH particles: first 0 and count 400
            // give 399. The sum is formed in 64 bits so that it cannot overflow.
            p.last =
                static_cast<std::int32_t>(std::min<std::int64_t>(
                    std::int64_t{range.first} + range.count, static_cast<std::int64_t>(nsph))) -
                1;
            // The stage's records number materials from 1, unlike the range, which holds the index
            // from 0.
            p.material_index = range.material_index + 1;
            p.material_type = range.material_type;
            p.option = range.smoothing;
            p.kernel_type = e.kernel_type;
            p.material_density = e.material_density;
            p.fluid_viscosity = e.fluid_viscosity;
            p.shear_modulus = e.shear_modulus;
            p.bulk_modulus = e.bulk_modulus;
            p.wave_speed = e.wave_speed;
            p.reference_density = e.reference_density;
            st.parts.push_back(p);
            // Points into the range's own vector. The loop therefore runs only once sph_ranges_ is
            // complete, and the pointers die when release clears it.
            st.parameters.push_back(range.parameters.data());
            sph_smoothing_.push_back(range.smoothing);
        }
        // The second column, smoothing length, is passed by address and not copied.
        st.smoothing_length = sp != nullptr ? sp + nsph : nullptr;
        st.history_values = setup_.sph_history;
        st.stresses = setup_.sph_tensors;
        st.pressures = setup_.sph_values;
        for (int k = 0; k < 3; ++k)
            if (setup_.physics_flags[k] != 0) st.symmetry |= 1 << k;
        // Ten cells per particle when HE particles are present, otherwise one. memoryEstimateBytes
        // and allocate use the same rule and must change with it.
        st.surface_cells = std::max<std::uint64_t>(
                               static_cast<std::uint64_t>(std::max(setup_.particle_count, 0)), 1) *
                           (counts_[1] > 0 ? 10 : 1);
    }
    if (row_count > static_cast<std::size_t>(kParticleTableRows))
        particle_limit_stop(" Number of sub parts exceeds the GPU limit.");
}

ParticlesModule::~ParticlesModule() {
    release();
}

// Needs only what build has set. Any array added to or resized in ParticleStepArrays has to be
// matched here, or the estimate drifts from what allocate takes.
std::uint64_t ParticlesModule::memoryEstimateBytes() const {
    // The sizes ParticleStepArrays::resize gives, array by array.
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(setup_.particle_count, 0));
    // Counts are raised to at least 1 where the arrays keep one element even for an absent kind.
    const std::uint64_t soil = std::max<std::uint64_t>(counts_[2], 1);
    const std::uint64_t slots = static_cast<std::uint64_t>(std::max(setup_.neighbour_slots, 1));
    const std::uint64_t cells = std::max<std::uint64_t>(n, 1) * (counts_[1] > 0 ? 10 : 1);
    std::uint64_t b = 9 * n * sizeof(Float4);
    b += 9 * n * sizeof(std::uint32_t);
    b += 12 * n * sizeof(float);
    // Uniform soil needs no per-particle columns, because its four values travel in the grid's
    // parameter block.
    b += (soil_uniform_ ? 0 : 4 * soil) * sizeof(float);
    b += 3 * soil * sizeof(float);
    b += std::max<std::uint64_t>(counts_[2] + counts_[3], 1) * sizeof(float);
    b += n * sizeof(std::int32_t);
    b += std::max<std::uint64_t>(slots * n, 1) * sizeof(std::int32_t);
    // The start and end tables have two entries beyond the cells, the same margin that run adds to
    // its cell count.
    b += 2 * (cells + 2) * sizeof(std::uint32_t);
    b += ParticleSphStage::planBytes(sph_setup_);
    return b;
}

std::int64_t ParticlesModule::estimateMemory() const {
    constexpr std::uint64_t kMiB = 1ull << 20;
    // Rounds up to whole MiB: 1048576 bytes give 1, and one byte more gives 2.
    return static_cast<std::int64_t>((memoryEstimateBytes() + kMiB - 1) / kMiB);
}

// Call it after allocate: without arrays uploadInitial returns at once and no grid is built.
void ParticlesModule::initialise(PolygonModule* polygons, double* deviceNodeForces) {
    polygons_ = polygons;
    node_forces_ = deviceNodeForces;
    uploadInitial();
}

// Sums the sizes really held by the host vectors and the SPH stage; the device copy is not
// included.
std::uint64_t ParticlesModule::allocatedBytes() const {
    const ParticleStepArrays& a = a_;
    std::uint64_t b = 0;
    for (const auto* v : {&a.pos, &a.vel, &a.force, &a.sorted_pos, &a.sorted_vel, &a.pos_out,
                          &a.vel_out, &a.flow_vel, &a.momentum})
        b += bytes_of(*v);
    for (const auto* v :
         {&a.inactive, &a.skip_collision, &a.hash, &a.index, &a.hash_alt, &a.index_alt,
          &a.mix_collided, &a.collided, &a.count_out, &a.cell_start, &a.cell_end})
        b += bytes_of(*v);
    for (const auto* v : {&a.mass,
                          &a.internal_in,
                          &a.energy_ratio,
                          &a.afterburn_energy,
                          &a.air_ratio,
                          &a.afterburn_rate,
                          &a.afterburn_threshold,
                          &a.flow_kinetic,
                          &a.flow_variance,
                          &a.speed,
                          &a.internal_out,
                          &a.gas_kinetic,
                          &a.normal_stiffness,
                          &a.overlap_limit,
                          &a.friction,
                          &a.damping,
                          &a.solid_kinetic,
                          &a.elastic_energy,
                          &a.damping_energy,
                          &a.friction_energy})
        b += bytes_of(*v);
    b += bytes_of(a.contacts) + bytes_of(a.partner);
    b += sph_.allocatedBytes();
    return b;
}

// A second call does nothing. Sizes follow build's counts, and the contents are not meaningful
// until uploadInitial has run.
void ParticlesModule::allocate() {
    if (allocated_) return;
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(setup_.particle_count, 0));
    a_.resize(n, counts_[2], static_cast<std::uint64_t>(std::max(setup_.neighbour_slots, 1)),
              std::max<std::uint64_t>(n, 1) * (counts_[1] > 0 ? 10 : 1), !soil_uniform_,
              counts_[3]);
    sph_.allocate(sph_setup_);
    if (sph_.allocated()) {
        // These are plain pointers into vectors owned by the SPH stage, so they are taken only
        // after its allocation, and release must null them again.
        a_.smoothing_length = sph_.smoothingLength().data();
        a_.sph_force = sph_.force().data();
        a_.sph_aux_a = sph_.auxA().data();
    }
    // Gives views of the key buffers a valid target before the first sort has chosen one.
    key_buffers_[0] = a_.hash.data();
    key_buffers_[1] = a_.index.data();
    allocated_ = true;
}

// Puts the arrays in their starting state and replaces the grid. Values restored by resume or the
// resumeCarry methods must come afterwards, because this clears the flow velocities and makes a
// new grid.
void ParticlesModule::uploadInitial() {
    if (!allocated_) return;
    timers_[kUpdate].start(kSend);
    const std::uint64_t n = a_.n;
    float largest_radius = 0.0f;
    active_ = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        // The starting positions go to the sorted array; pos itself is filled from the step record
        // at each run.
        a_.sorted_pos[i] = setup_.positions != nullptr ? setup_.positions[i] : Float4{};
        a_.inactive[i] = setup_.state_flags != nullptr ? setup_.state_flags[i] : 0u;
        if (a_.inactive[i] == 0) ++active_;
        // The radius is the position's fourth component. Inactive particles count too, so the
        // maximum is over the whole set.
        largest_radius = std::max(largest_radius, a_.sorted_pos[i].w);
    }
    ParticleGridSetup g;
    g.air_count = counts_[0];
    g.he_count = counts_[1];
    g.soil_count = counts_[2];
    g.sph_count = counts_[3];
    g.largest_radius = largest_radius;
    g.largest_smoothing_length = largest_smoothing_;
    g.max_cells_base = std::max<std::uint64_t>(n, 1);
    for (int k = 0; k < 6; ++k) {
        g.domain_box[k] = setup_.domain_box[k];
        g.wall_flags[k] = setup_.wall_flags[k];
    }
    g.soil_uniform = soil_uniform_;
    std::copy_n(soil_values_, 4, g.soil_values);
    g.sph_sub_parts = sph_entries_;
    for (int k = 0; k < 3; ++k)
        g.symmetry_planes[k] = setup_.physics_flags[k] != 0 ? 1 : 0;
    // Turns the cumulative ends back into sizes: 100 and 150 give 100 and 50.
    for (std::size_t k = 0; k < sub_part_end_.size(); ++k)
        g.sub_part_sizes.push_back(sub_part_end_[k] - (k > 0 ? sub_part_end_[k - 1] : 0u));
    g.collision_groups = sub_part_group_;
    grid_ = std::make_unique<ParticleGrid>(g);
    std::fill(a_.count_out.begin(), a_.count_out.end(), 0u);
    // Minus one is an index no particle can have, so no contact from earlier contents is carried
    // into the first step.
    std::fill(a_.contacts.begin(), a_.contacts.end(), -1);
    std::fill(a_.partner.begin(), a_.partner.end(), -1);
    std::fill(a_.flow_vel.begin(), a_.flow_vel.end(), Float4{});
    // Soil values are uploaded once; uniform soil has none.
    const std::uint64_t soil = counts_[2];
    if (!soil_uniform_ && soil > 0 && setup_.soil_parameters != nullptr) {
        const float* c = setup_.soil_parameters;
        // The record's column order is stiffness, friction, damping, overlap limit; soil_values_
        // uses the same order for uniform soil.
        std::copy_n(c, soil, a_.normal_stiffness.begin());
        std::copy_n(c + soil, soil, a_.friction.begin());
        std::copy_n(c + 2 * soil, soil, a_.damping.begin());
        std::copy_n(c + 3 * soil, soil, a_.overlap_limit.begin());
    }
    const std::uint64_t gas = counts_[0] + counts_[1];
    // The afterburn arrays matter only when air and HE particles are both present; collectResults
    // hands two of them back under the same condition.
    if (counts_[0] > 0 && counts_[1] > 0) {
        std::vector<float>* dest[4] = {&a_.afterburn_energy, &a_.air_ratio, &a_.afterburn_rate,
                                       &a_.afterburn_threshold};
        // The four arrays are taken together or not at all: one null pointer leaves all four at
        // zero.
        const bool given = std::all_of(std::begin(setup_.gas_arrays), std::end(setup_.gas_arrays),
                                       [](const float* p) { return p != nullptr; });
        for (int k = 0; k < 4; ++k) {
            std::fill(dest[k]->begin(), dest[k]->end(), 0.0f);
            if (given) std::copy_n(setup_.gas_arrays[k], gas, dest[k]->begin());
        }
    }
    sph_.upload(sph_setup_);
    timers_[kUpdate].stop(kSend);
}

// Takes the caller's state into the step arrays and updates the grid from it. The sort itself
// happens later, in particle_neighbour_grid.
void ParticlesModule::sortParticles(ParticleStepRecord& r) {
    timers_[kSetup].start(kSend);
    const std::uint64_t n = a_.n;
    const std::uint64_t gas = counts_[0] + counts_[1];
    // Gas-active test: the count only ever drops, to 0 below one twentieth of the gas.
    if (gas_active_ != 0 && r.gas_keep == 0) {
        std::uint64_t not_one = 0;
        for (std::uint64_t i = 0; i < gas; ++i)
            if (r.state_flags[i] != 1) ++not_one;
        // With 1000 gas particles the limit is 50: 49 particles whose flag is not 1 switch the gas
        // off, while 50 keep it on.
        gas_active_ = not_one < gas / 20 ? 0 : not_one;
    }
    active_ = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        a_.inactive[i] = r.state_flags[i];
        a_.pos[i] = r.positions[i];
        a_.vel[i] = r.velocities[i];
        a_.force[i] = r.host_forces[i];
        // The caller's forces are cleared once taken, so that forces added for the next cycle
        // start from zero and none acts twice.
        r.host_forces[i] = Float4{};
        // The velocity's fourth component carries the mass.
        a_.mass[i] = r.velocities[i].w;
        a_.internal_in[i] = r.per_particle != nullptr ? r.per_particle[i] : 0.0f;
        // The index is tested first, so the caller's array need only cover the gas particles.
        a_.energy_ratio[i] = i < gas && r.energy_ratio != nullptr ? r.energy_ratio[i] : 0.0f;
        if (a_.inactive[i] == 0) ++active_;
    }
    timers_[kSetup].stop(kSend);
    timers_[kSetup].start(kCompute);
    // Must follow the copy loop, as the grid is fitted to the new positions and flags.
    grid_->updateDynamicGrid(a_.inactive.data(), a_.pos.data(), n);
    timers_[kSetup].stop(kCompute);
}

// The intake builds the step record from these parameters and is the one to write the results back
// to their addresses.
void ParticlesModule::step(ParticlesRunParam p) {
    particle_run_intake(*this, p);
}

// Performs one whole step on the record. The order of the stages matters: each one reads what the
// earlier ones left in the shared arrays.
void ParticlesModule::run(ParticleStepRecord& r) {
    // Cleared before any early return, so the caller can tell a step without results from one
    // whose record was filled.
    r.collected = false;
    if (!allocated_ || grid_ == nullptr || a_.n == 0) return;
    // A step with nothing active does no work, the step counter included.
    bool any = false;
    for (std::uint64_t i = 0; i < a_.n && !any; ++i)
        any = r.state_flags[i] == 0;
    if (!any) return;
    ++step_;
    sortParticles(r);
    ParticleStepSettings st;
    // Two step lengths are in use, mid_step and step_size, each kept in single precision and also
    // exactly in double.
    st.dt = static_cast<float>(r.mid_step);
    st.dt2 = static_cast<float>(r.step_size);
    st.dt_coord = static_cast<float>(r.step_size);
    st.vmax_gas = r.speed_cap_gas;
    st.vmax_solid = r.speed_cap_solid;
    st.step = static_cast<std::uint64_t>(step_);
    st.flow = gas_active_ != 0;
    st.dt_exact = r.mid_step;
    st.dt_coord_exact = r.step_size;
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t top = starts_[k] + counts_[k];
        // Particles saved by an earlier run are the last ones of their kind. A kind starting at
        // 120 with 300 particles, 40 of them saved, gives 380; with none saved it gives 420, an
        // empty range. More saved than present is cut to the whole kind.
        st.saved_from[k] =
            top - std::min<std::uint64_t>(counts_[k],
                                          static_cast<std::uint64_t>(std::max(r.saved[k], 0)));
    }
    st.dt_saved = static_cast<float>(r.mid_step_saved);
    st.dt_exact_saved = r.mid_step_saved;
    const ParticleParams& P = grid_->current();
    const std::uint64_t cells = std::uint64_t{cell_count(P.grid_dims)} + 2;
    // Has to come before the buffers are formed below, since growing the vectors moves their
    // storage.
    if (cells > a_.cell_start.size()) {
        // Only a grid larger than the one sized for grows the tables, once.
        a_.cell_start.resize(cells);
        a_.cell_end.resize(cells);
    }
    // Under CUDA the discrete particles step on the device copy of the arrays, which goes down
    // before and comes back after the passes; SPH particles keep the host bodies, whose stage
    // works on the host arrays.
    const bool on_device = cuda_launches() && counts_[3] == 0;
    if (on_device) {
        timers_[kSetup].start(kSend);
        // Comes after sortParticles and any table growth, so the device gets this step's state and
        // the final sizes.
        device_.allocate(a_);
        device_.upload(a_);
        timers_[kSetup].stop(kSend);
    }
    const ParticleStepBuffers b = on_device ? device_.buffers(a_) : step_buffers(a_);
    timers_[kSetup].start(kCompute);
    // The sort works between two buffer pairs, and the returned pointer says which index buffer
    // holds the result; the flow and collision stages must be given that one.
    const std::uint32_t* sorted_index = particle_neighbour_grid(b, P);
    particle_flow_stage(b, P, sorted_index, st);
    timers_[kSetup].stop(kCompute);
    timers_[kCollision].start(kCompute);
    particle_collision_search(b, P, sorted_index, st);
    // Keys and values flip together in the sort.
    const std::uint32_t* host_index =
        on_device ? device_.hostMirror(a_, sorted_index) : sorted_index;
    // Compares addresses on the host side, so a device pointer is first mapped to its host twin.
    // Views holding the address of key_buffers_ thus see the current pair after each step.
    const bool first_buffers = host_index == a_.index.data();
    key_buffers_[0] = first_buffers ? a_.hash.data() : a_.hash_alt.data();
    key_buffers_[1] = first_buffers ? a_.index.data() : a_.index_alt.data();
    timers_[kCollision].stop(kCompute);
    // The SPH kinematics and materials, then the shift, so that the force pass and the
    // velocity phase start from the shifted positions, as on the host; the particles they take
    // out of play take no part in either.
    const bool sph = counts_[3] > 0;
    if (sph) {
        timers_[kSph].start(kCompute);
        // The saved start is made relative to the SPH range: 450 with SPH starting at 420 gives
        // 30.
        sph_.kinematics(a_, r.previous_step, st.saved_from[3] - starts_[3], r.previous_step_saved);
        sph_.smooth(a_, sph_smoothing_);
        timers_[kSph].stop(kCompute);
    }
    timers_[kVelocity].start(kCompute);
    // Called for runs without SPH too, and ahead of the velocity stage because a_.sph_force points
    // at the array this stage owns.
    sph_.forces(a_, r.mid_step, st.saved_from[3] - starts_[3], r.mid_step_saved);
    particle_velocity_stage(b, P, st);
    timers_[kVelocity].stop(kCompute);
    timers_[kUpdate].start(kCompute);
    particle_coordinate_stage(b, P, st);
    timers_[kUpdate].stop(kCompute);
    if (on_device) {
        timers_[kUpdate].start(kReceive);
        // Must precede collectResults, which reads only the host arrays.
        device_.download(a_);
        timers_[kUpdate].stop(kReceive);
    }
    // getParticleSurface looks at this time to decide whether the step has already delivered the
    // surface.
    last_time_ = r.time;
    collectResults(r);
    if (surface_every_step_ != 0 && r.surface != nullptr && counts_[3] > 0) {
        timers_[kSph].start(kCompute);
        sph_.surface(a_, grid_->current(), r.surface);
        timers_[kSph].stop(kCompute);
    }
    first_step_ = false;
}

// Copies the new state to the record's addresses and forms the per-kind results. Optional outputs
// are skipped when their pointer is null. On the early return collected stays false.
void ParticlesModule::collectResults(ParticleStepRecord& r) {
    // The time-zero step returns nothing, unless it goes on from saved particles: they move on
    // in it as in the saving run's next step.
    const bool saved = r.saved[0] > 0 || r.saved[1] > 0 || r.saved[2] > 0 || r.saved[3] > 0;
    if (r.time == 0.0 && !saved) return;
    timers_[kUpdate].start(kReceive);
    const std::uint64_t n = a_.n;
    const std::uint64_t gas = counts_[0] + counts_[1];
    for (std::uint64_t i = 0; i < n; ++i) {
        r.positions[i] = a_.pos[i];
        r.velocities[i] = a_.vel[i];
        r.state_flags[i] = a_.inactive[i];
        if (r.per_particle != nullptr) r.per_particle[i] = a_.internal_out[i];
        // The output covers the full particle count, with zeros for soil and SPH.
        if (r.gas_output != nullptr) r.gas_output[i] = i < gas ? a_.flow_kinetic[i] : 0.0f;
    }
    // With inactive gas the caller's array keeps its earlier values.
    if (r.thermal != nullptr && gas_active_ != 0)
        std::copy_n(a_.flow_variance.begin(), gas, r.thermal);
    if (counts_[0] > 0 && counts_[1] > 0) {
        if (r.gas_array1 != nullptr) std::copy_n(a_.afterburn_energy.begin(), gas, r.gas_array1);
        if (r.gas_array2 != nullptr) std::copy_n(a_.air_ratio.begin(), gas, r.gas_array2);
    }
    // The sums run in particle order on the calling thread, so they are the same bits for any
    // thread count and need no device current (the run's particle phase binds none).
    const auto sum = [](const float* p, std::uint64_t count) {
        // Adds in double precision, since many small terms would be lost in a float sum, and
        // narrows only the total.
        double t = 0.0;
        for (std::uint64_t i = 0; i < count; ++i)
            t += p[i];
        return static_cast<float>(t);
    };
    if (gas > 0) {
        std::uint64_t pairs = 0;
        for (std::uint64_t i = 0; i < n; ++i)
            pairs += a_.collided[i];
        // The sum over particles is reported undivided, while the counter grows by half of it: 12
        // reports 12 and adds 6 pairs.
        r.kinds[0][0] = static_cast<float>(pairs);
        r.pair_counter += static_cast<std::int64_t>(pairs / 2);
    }
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t first = starts_[k], count = counts_[k];
        if (count == 0) continue;
        ParticleKindResults& out = r.kinds[k];
        double m[4] = {0.0, 0.0, 0.0, 0.0};
        float vmax = 0.0f;
        for (std::uint64_t i = first; i < first + count; ++i) {
            const Float4 q = a_.momentum[i];
            m[0] += q.x, m[1] += q.y, m[2] += q.z, m[3] += q.w;
            vmax = std::max(vmax, a_.speed[i]);
        }
        // Slots 40 to 43 hold the summed momentum record of the kind, and slot 2 its highest
        // speed.
        for (int c = 0; c < 4; ++c)
            out[40 + c] = static_cast<float>(m[c]);
        out[2] = vmax;
        if (k < 2) {
            // HE sums are still formed with inactive gas when gas_keep is 1; air has no such
            // exception.
            const bool sums = gas_active_ != 0 || (k == 1 && r.gas_keep == 1);
            out[3] = sums ? sum(a_.flow_variance.data() + first, count) : 0.0f;
            out[4] = sums ? sum(a_.flow_kinetic.data() + first, count) : 0.0f;
        } else if (k == 2) {
            // These arrays hold soil particles only, so they are read from index 0 and not from
            // first.
            out[4] = sum(a_.elastic_energy.data(), count);
            out[5] = sum(a_.damping_energy.data(), count);
            out[6] = sum(a_.friction_energy.data(), count);
        } else {
            const SphStageSums& e = sph_.sums();
            out[4] = static_cast<float>(e.elastic);
            out[5] = static_cast<float>(e.volumetric);
            out[7] = static_cast<float>(e.viscous);
            out[8] = static_cast<float>(e.plastic);
            // The limit of 30 keeps the material values in slots 10 to 39; a further one would
            // overwrite the momentum in slot 40.
            for (std::size_t m = 0; m < sph_ranges_.size() && m < 30; ++m)
                out[10 + m] = static_cast<float>(e.material_plastic[m]);
            r.sph = e;
        }
    }
    if (counts_[3] > 0) {
        const std::uint64_t S = counts_[3];
        ParticleSphStage& st = sph_;
        if (r.sph_history != nullptr)
            std::copy(st.history().begin(), st.history().end(), r.sph_history);
        // Six stress values per SPH particle, with no offset for the other kinds.
        if (r.sph_tensors != nullptr) std::copy_n(st.stress().begin(), 6 * S, r.sph_tensors);
        if (r.sph_pressure != nullptr) std::copy_n(st.pressure().begin(), S, r.sph_pressure);
    }
    // Set last, once every requested output has been written.
    r.collected = true;
    timers_[kUpdate].stop(kReceive);
}

void ParticlesModule::setSwitches(int surface_every_step, int wait_for_surface) {
    surface_every_step_ = surface_every_step;
    wait_for_surface_ = wait_for_surface;
}

// Computes the surface on request from the present arrays. It writes nothing if no particle is
// active, or if the steps deliver the surface themselves and the last one was not at time zero.
void ParticlesModule::getParticleSurface(Float4* out) {
    if (!allocated_ || grid_ == nullptr || counts_[3] == 0 || out == nullptr) return;
    if (surface_every_step_ != 0 && last_time_ != 0.0) return; // the step delivered it
    bool any = false;
    for (std::uint64_t i = 0; i < a_.n && !any; ++i)
        any = a_.inactive[i] == 0;
    if (!any) return;
    timers_[kSph].start(kCompute);
    // The caller's array covers all kinds, so writing begins at the SPH range: with SPH starting
    // at 420 the first value goes to out[420].
    sph_.surface(a_, grid_->current(), reinterpret_cast<float*>(out + starts_[3]));
    timers_[kSph].stop(kCompute);
}

void ParticlesModule::setParticleData(std::int32_t code, std::int32_t column, const float* data) {
    if (!allocated_) return;
    sph_.setData(code, column, data);
}

// Hands out pointers into live arrays, valid until release. State arrays are shifted to the first
// SPH particle, but the key buffers are not.
SphArrayView ParticlesModule::sphArrayView() {
    SphArrayView v;
    if (!allocated_) return v;
    const std::uint64_t s = starts_[3];
    v.state_flags = a_.inactive.data() + s;
    // The address of the slot is given, not the buffer, so that the view follows the buffer change
    // made in each run.
    v.hash_keys = &key_buffers_[0];
    v.hash_values = &key_buffers_[1];
    v.positions = a_.pos.data() + s;
    v.host_forces = a_.force.data() + s;
    v.velocities = a_.vel.data() + s;
    v.coupling = sph_.allocated() ? sph_.coupling().data() : nullptr;
    v.surface = sph_.allocated() ? sph_.surfaceRecords().data() : nullptr;
    v.air_count = counts_[0];
    v.he_count = counts_[1];
    v.soil_count = counts_[2];
    v.sph_count = counts_[3];
    v.sph_start = s;
    // Lets the holder of the view see that the module has since been released.
    v.allocated = &allocated_;
    return v;
}

// Does nothing when no arrays are held, so the destructor may follow an explicit release. allocate
// alone does not revive the module: the counts and ranges cleared here come from build.
void ParticlesModule::release() {
    if (!allocated_) return;
    device_.release();
    a_.release();
    sph_.release();
    // Nulled because the SPH stage has just freed the arrays these point into.
    a_.smoothing_length = nullptr;
    a_.sph_force = nullptr;
    a_.sph_aux_a = nullptr;
    key_buffers_[0] = key_buffers_[1] = nullptr;
    grid_.reset();
    sph_ranges_.clear();
    sph_entries_.clear();
    allocated_ = false;
    for (std::uint64_t& c : counts_)
        c = 0;
}

// Gathers the step counters and the grid state that setup data alone cannot restore; without a
// grid, the grid fields keep their defaults.
ParticleModuleHistory ParticlesModule::history() const {
    ParticleModuleHistory h;
    h.step = step_;
    h.gas_active = gas_active_;
    h.last_time = last_time_;
    if (grid_ != nullptr) {
        h.grid_dynamic = grid_->dynamicGrid();
        std::copy_n(grid_->box(), 6, h.grid_box);
    }
    return h;
}

// Needs the grid from uploadInitial, otherwise the call has no effect.
void ParticlesModule::resume(const ParticleModuleHistory& h) {
    if (!allocated_ || grid_ == nullptr) return;
    step_ = h.step;
    // Cut to the gas particles present, so a stored count cannot exceed the range it describes.
    gas_active_ = std::min<std::uint64_t>(h.gas_active, counts_[0] + counts_[1]);
    grid_->resume(h.grid_dynamic, h.grid_box);
    last_time_ = h.last_time;
}

std::uint64_t ParticlesModule::carryReals() const {
    // Three reals per gas particle and four per SPH particle: 120 and 50 give 360 + 200 = 560.
    // saveCarry and resumeCarry must keep this layout.
    return 3 * (counts_[0] + counts_[1]) + 4 * counts_[3];
}

// The caller provides carryReals() floats: gas flow velocities first, then the SPH records.
void ParticlesModule::saveCarry(float* out) const {
    if (!allocated_) return;
    const std::uint64_t gas = counts_[0] + counts_[1];
    for (std::uint64_t i = 0; i < gas; ++i) {
        const Float4& u = a_.flow_vel[i];
        out[3 * i] = u.x, out[3 * i + 1] = u.y, out[3 * i + 2] = u.z;
    }
    const std::vector<Float4>& rec = sph_.auxA();
    float* q = out + 3 * gas;
    // Also bounded by the stage's own array; places beyond its end are left unwritten in the
    // output.
    for (std::uint64_t i = 0; i < counts_[3] && i < rec.size(); ++i) {
        q[4 * i] = rec[i].x, q[4 * i + 1] = rec[i].y, q[4 * i + 2] = rec[i].z;
        q[4 * i + 3] = rec[i].w;
    }
}

// Reads the layout of saveCarry. Call it after uploadInitial, which would clear the flow
// velocities again.
void ParticlesModule::resumeCarry(const float* in) {
    if (!allocated_) return;
    const std::uint64_t gas = counts_[0] + counts_[1];
    for (std::uint64_t i = 0; i < gas; ++i)
        a_.flow_vel[i] = {in[3 * i], in[3 * i + 1], in[3 * i + 2], 0.0f};
    std::vector<Float4>& rec = sph_.auxA();
    const float* q = in + 3 * gas;
    for (std::uint64_t i = 0; i < counts_[3] && i < rec.size(); ++i)
        rec[i] = {q[4 * i], q[4 * i + 1], q[4 * i + 2], q[4 * i + 3]};
}

std::uint64_t ParticlesModule::fluidCarryReals() const {
    return 6 * counts_[3];
}

void ParticlesModule::saveFluidCarry(float* out) const {
    if (!allocated_) return;
    const std::vector<float>& e = sph_.fluidStrains();
    // Copies the shorter of the announced length and the stage's array, so neither side is
    // overrun.
    std::copy_n(e.begin(), std::min<std::uint64_t>(fluidCarryReals(), e.size()), out);
}

void ParticlesModule::resumeFluidCarry(const float* in) {
    if (!allocated_) return;
    std::vector<float>& e = sph_.fluidStrains();
    std::copy_n(in, std::min<std::uint64_t>(fluidCarryReals(), e.size()), e.begin());
}

std::uint64_t ParticlesModule::workCarryReals() const {
    return counts_[3];
}

// The caller provides workCarryReals() floats and three doubles; the doubles are carried in full
// precision.
void ParticlesModule::saveWorkCarry(float* out, double* moved) const {
    if (!allocated_) return;
    const std::vector<float>& v = sph_.workVolumes();
    std::copy_n(v.begin(), std::min<std::uint64_t>(workCarryReals(), v.size()), out);
    std::copy_n(sph_.moved(), 3, moved);
}

void ParticlesModule::resumeWorkCarry(const float* in, const double* moved) {
    if (!allocated_) return;
    std::vector<float>& v = sph_.workVolumes();
    std::copy_n(in, std::min<std::uint64_t>(workCarryReals(), v.size()), v.begin());
    std::copy_n(moved, 3, sph_.moved());
}

float ParticlesModule::totalTime() const {
    float t = 0.0f;
    for (const GpuTimer& g : timers_)
        t += g.total();
    return t;
}

void ParticlesModule::printTiming() const {
    // Phases that took no time get no row.
    for (int k = 0; k < 6; ++k)
        if (timers_[k].total() > 0.0f) timers_[k].printRow(true, kTimerNames[k]);
}

} // namespace tervane::gpu
