/*
 * Ties particles to structure faces and to other particles as the *MERGE commands ask, and turns
 * the ties into forces. Set-up runs in two passes: the first only counts, the second searches and
 * fills. Face ties live in the shared imerge and rmerge arrays, particle pairs in pairs_state
 * here. In each cycle, phase 1 of pdomain_merge_forces adds the pair forces straight to the
 * particles, works out the face ties in parallel and loads the face nodes in tie order. Phase 2
 * then hands the particles their share of the tie forces, which phase 1 left in rmerge.
 */
#include "particles/particle_ties.hpp"

#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/smp.hpp"
#include "model/bucket_grids.hpp"
#include "model/command_counts.hpp"
#include "model/command_instance.hpp"
#include "model/element_accessors.hpp"
#include "model/entity_selection.hpp"
#include "model/face_projection.hpp"
#include "model/face_shapes.hpp"
#include "model/faces.hpp"
#include "model/face_shape_nodes.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "particles/particle_dynamics.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/subdomain_queries.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tervane {

// Ties in use at the front of imerge and rmerge. Phase 1 grows the scratch arrays when this count
// has passed their size.
std::int32_t particle_tie_count = 0;
std::int32_t particle_pair_record_count = 0;

namespace {

// Reals per command in ip_merge_data: command k starts at 50 (k - 1), so command 3 starts at
// offset 100.
constexpr std::int32_t kMergeWords = 50;
constexpr std::int32_t kMergeKeyword = 35;

// Integer word j of *MERGE command k: 2 slave type, 3 slave id, 4 master type, 5 master id,
// 10 include index.
std::int32_t command_int(std::int32_t k, std::int64_t j) {
    return CommandInstance{kMergeKeyword, k}.integer(j);
}
constexpr std::int32_t kInvalidSubdomain = 271;
// Average number of cells a face may enter before fill_buckets gives up and asks for a coarser
// grid.
constexpr std::int32_t kEntriesPerFace = 10;

// Per-tie results of phase 1, gathered in tie order afterwards; sized once at set-up (and
// grown when conversion appends ties), never per cycle.
struct TieScratch {
    std::vector<double> force;       // 3 per tie: force on the face side
    std::vector<double> energy;      // 2 per tie: elastic energy, damping power
    std::vector<signed char> active; // 1 force, -1 released, 0 none
};
// Written by the threads of phase 1, each tie in its own slots, and read back on one thread in tie
// order.
TieScratch scratch;

// Particle-to-particle ties: per tied slave (slave, first pair, end of pairs), per pair the
// master and (rest distance, mass share, largest reference step seen).
struct PairTies {
    std::vector<std::int32_t> record; // 3 per record
    // Indexed by pair. A record holds a half-open range into this list, and pair j has its reals
    // at value[3 j] to value[3 j + 2].
    std::vector<std::int32_t> master;
    std::vector<double> value; // 3 per pair
};
PairTies pairs_state;

bool particle_side(std::int32_t type) {
    return type == entity_discrete_particle || type == entity_sph;
}

// Both sides are particles. Such a command goes to merge_sph_setup; particle_merge rejects it, so
// no command is handled by both set-ups.
bool pair_merge(std::int32_t k) {
    return particle_side(command_int(k, 2)) && particle_side(command_int(k, 4));
}

// Asks twice: mode 1 gives the size, mode 2 fills the list. The result is cut to what the second
// call reports and is empty when nothing is found.
std::vector<std::int32_t> subdomain_members(std::int32_t id) {
    std::int32_t n = 0;
    pdomain_find_subdomain(id, n, nullptr, 1);
    std::vector<std::int32_t> members(static_cast<std::size_t>(std::max(n, 0)));
    std::int32_t found = 0;
    if (n > 0) pdomain_find_subdomain(id, found, members.data(), 2);
    members.resize(static_cast<std::size_t>(std::max(found, 0)));
    return members;
}

bool particle_merge(std::int32_t k) {
    const std::int32_t s = command_int(k, 2), m = command_int(k, 4);
    const bool slave = s == entity_discrete_particle || s == entity_sph;
    const bool master = m == entity_discrete_particle || m == entity_sph;
    return slave && !master;
}

// Word w of the domain's integer data, or 0 when the array is too short to hold it.
std::int32_t idata(std::int32_t w) {
    return room(ip_pdomain_idata) >= w ? at(ip_pdomain_idata, w) : 0;
}

// Master-face buckets over the slave particles' box: grid and cell lists.
struct FaceBuckets {
    BucketGrid grid;
    std::vector<std::int32_t> first, list; // cell c (0-based): list[first[c] .. first[c+1])
};

// Picks cell counts for roughly cubic cells, at most `target` in total. A box of 4 x 2 x 1 with
// target 8 has edge 1 and starts at 5, 3, 2 (30 cells); cutting the largest counts gives 4, 3, 2,
// then 3, 3, 2, then 2, 2, 2, which is 8. A box without volume gets one cell per axis.
void grid_dims(std::int32_t target, BucketGrid& g) {
    double extent[3];
    for (int a = 0; a < 3; ++a)
        extent[a] = g.box[a + 3] - g.box[a];
    const double volume = extent[0] * extent[1] * extent[2];
    const double edge = volume > 0.0 ? std::cbrt(volume / std::max(target, 1)) : 0.0;
    for (int a = 0; a < 3; ++a)
        g.n[a] = edge > 0.0 ? static_cast<std::int32_t>(std::floor(extent[a] / edge)) + 1 : 1;
    while (std::int64_t{g.n[0]} * g.n[1] * g.n[2] > std::max(target, 1)) {
        const std::int32_t largest = std::max({g.n[0], g.n[1], g.n[2]});
        if (largest <= 1) break;
        for (int a = 0; a < 3; ++a)
            if (g.n[a] == largest) --g.n[a];
    }
}

// Must be called again whenever g.n changes, since cell_index divides by these lengths. An axis
// without extent gets length 1 to keep that division finite.
void cell_edges(BucketGrid& g) {
    for (int a = 0; a < 3; ++a) {
        const double L = g.box[a + 3] - g.box[a];
        g.cell[a] = L > 0.0 ? L / g.n[a] : 1.0;
    }
}

// Cell number from 1 along axis a, clamped to the grid. With a box from 0 to 10 and 5 cells, x = 4
// gives q = 2 and cell 3, while x = 10 gives q = 5 and is held at cell 5.
std::int32_t cell_index(const BucketGrid& g, int a, double x) {
    const double q = (x - g.box[a]) / g.cell[a];
    // Written as a negation so that a NaN also lands in cell 1 instead of reaching the integer
    // conversion.
    if (!(q >= 0.0)) return 1;
    return static_cast<std::int32_t>(std::min<double>(std::trunc(q) + 1.0, g.n[a]));
}

// Fills the buckets; false when the entries exceed ten per face.
bool fill_buckets(FaceBuckets& b, const std::vector<std::int32_t>& faces) {
    const BucketGrid& g = b.grid;
    const std::int64_t cells = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    const double* centre = ptr(ip_face_center);
    std::vector<std::int32_t> lo(3 * faces.size()), hi(3 * faces.size());
    std::vector<std::int64_t> count(static_cast<std::size_t>(cells) + 1, 0);
    std::int64_t entries = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::int32_t f = faces[i];
        // A face is entered as a cube of its size around its centre, so it can be listed in cells
        // that it does not touch itself; the projection sorts those out later.
        const double half = 0.5 * at(ip_face_size, f);
        bool inside = true;
        for (int a = 0; a < 3; ++a) {
            const double c = centre[3 * std::int64_t{f - 1} + a];
            if (c + half < g.box[a] || c - half > g.box[a + 3]) inside = false;
            lo[3 * i + a] = cell_index(g, a, c - half);
            hi[3 * i + a] = cell_index(g, a, c + half);
        }
        // The clamping in cell_index would put a face outside the box into the border cells. The
        // reversed x range makes the loops in `each` pass over it.
        if (!inside) {
            lo[3 * i] = 1;
            hi[3 * i] = 0; // enters no cell
            continue;
        }
        entries += std::int64_t{hi[3 * i] - lo[3 * i] + 1} * (hi[3 * i + 1] - lo[3 * i + 1] + 1) *
                   (hi[3 * i + 2] - lo[3 * i + 2] + 1);
    }
    // Checked before the lists are allocated, so a grid that is too fine costs only the range
    // computation.
    if (entries > kEntriesPerFace * static_cast<std::int64_t>(faces.size())) return false;
    // Visits the cells of face i with x running fastest. The cell numbers in tie_command and
    // pair_command are built in the same order and must stay so.
    auto each = [&](std::size_t i, auto visit) {
        for (std::int32_t z = lo[3 * i + 2]; z <= hi[3 * i + 2]; ++z)
            for (std::int32_t y = lo[3 * i + 1]; y <= hi[3 * i + 1]; ++y)
                for (std::int32_t x = lo[3 * i]; x <= hi[3 * i]; ++x)
                    visit((x - 1) +
                          std::int64_t{g.n[0]} * ((y - 1) + std::int64_t{g.n[1]} * (z - 1)));
    };
    for (std::size_t i = 0; i < faces.size(); ++i)
        each(i, [&](std::int64_t c) { ++count[static_cast<std::size_t>(c) + 1]; });
    // Counts become start offsets, then a moving cursor per cell places the faces. Within a cell
    // the faces keep the order of `faces`, which decides between equally good faces in
    // tie_command.
    b.first.assign(static_cast<std::size_t>(cells) + 1, 0);
    for (std::int64_t c = 0; c < cells; ++c)
        b.first[c + 1] = b.first[c] + static_cast<std::int32_t>(count[c + 1]);
    b.list.assign(static_cast<std::size_t>(entries), 0);
    std::vector<std::int32_t> fill(b.first.begin(), b.first.end() - 1);
    for (std::size_t i = 0; i < faces.size(); ++i)
        each(i, [&](std::int64_t c) { b.list[fill[c]++] = faces[i]; });
    return true;
}

// Makes at most one tie per slave particle of command k, to the best face near it. A particle that
// belongs to several commands can get a tie from each.
void tie_command(std::int32_t k) {
    double* rec = ptr(ip_merge_data) + std::int64_t{kMergeWords} * (k - 1);
    // Marks the record as a face tie. Phase 1 clears the cycle sums of records with this value
    // only; pair commands carry -9 instead.
    rec[19] = -7.0;
    std::int32_t master_type = command_int(k, 4), master_id = command_int(k, 5);
    if (master_type == 100) {
        master_type = 7;
        master_id = -100;
    }
    const std::int32_t slave_id = command_int(k, 3);
    std::int32_t n = 0;
    pdomain_find_subdomain(slave_id, n, nullptr, 1);
    std::vector<std::int32_t> members(static_cast<std::size_t>(std::max(n, 0)));
    std::int32_t found = 0;
    if (n > 0) pdomain_find_subdomain(slave_id, found, members.data(), 2);
    if (found <= 0) {
        msg_error_entity(kMergeKeyword, k, 2, 3, kInvalidSubdomain, 1, slave_id, command_int(k, 10),
                         0);
        return;
    }
    std::vector<std::int32_t> marks(static_cast<std::size_t>(std::max(face_total, 0)), 0);
    entity_face_flags(marks, master_type, master_id, kMergeKeyword);
    std::vector<std::int32_t> faces;
    // Only external faces can be tied, and phase 1 releases a tie once its face stops being
    // external. Going up in face number leaves the list sorted.
    for (std::int32_t f = 1; f <= face_total; ++f)
        if (marks[f - 1] != 0 && at(ip_face_ext, f) == 1) faces.push_back(f);
    if (faces.empty()) return;

    const float* coord = ptr(ip_pdomain_coord);
    const float* mass = ptr(ip_pdomain_mass);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    FaceBuckets b;
    double* box = b.grid.box;
    for (int a = 0; a < 3; ++a) {
        box[a] = 1e30;
        box[a + 3] = -1e30;
    }
    for (const std::int32_t p : members)
        for (int a = 0; a < 3; ++a) {
            box[a] =
                std::min(box[a], double(coord[kParticleCoordStride * std::int64_t{p - 1} + a]));
            box[a + 3] =
                std::max(box[a + 3], double(coord[kParticleCoordStride * std::int64_t{p - 1} + a]));
        }
    // The margin, taken from the largest extent, also gives a flat layer of particles some
    // thickness, so that its box has volume and grid_dims can divide it.
    const double grow = 0.001 * std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    for (int a = 0; a < 3; ++a) {
        box[a] -= grow;
        box[a + 3] += grow;
    }
    grid_dims(static_cast<std::int32_t>(faces.size()), b.grid);
    cell_edges(b.grid);
    // Each retry cuts the counts by about a tenth, for example 10, 9, 8, 7. It ends at the latest
    // with one cell per axis, where a face makes at most one entry.
    while (!fill_buckets(b, faces)) {
        for (int a = 0; a < 3; ++a)
            b.grid.n[a] = std::max(1, static_cast<std::int32_t>(std::floor(0.9 * b.grid.n[a])));
        cell_edges(b.grid);
    }

    const std::int32_t i1 = idata(1), i2 = idata(2), i3 = idata(3), i4 = idata(4);
    const std::int64_t capacity = room(ip_pdomain_imerge) / kParticleTieWords;
    for (const std::int32_t p : members) {
        if (leak[p - 1] == 1) continue;
        const float* x = coord + kParticleCoordStride * std::int64_t{p - 1};
        const double point[3] = {x[0], x[1], x[2]};
        const double r = x[3];
        std::int64_t cell = 0;
        // Zero-based cell, x fastest. With 4, 3, 2 cells, a point in cell 2, 3, 1 gives (0 * 3 +
        // 2) * 4 + 1 = 9.
        for (int a = 2; a >= 0; --a)
            cell = cell * b.grid.n[a] + (cell_index(b.grid, a, point[a]) - 1);
        // Both the offset s along the normal and the measure `out` must stay below 1.1 radii: for
        // r = 0.01 the limit is 0.011. From then on `best` shrinks to the smallest `out` found.
        double best = 1.1 * r;
        std::int64_t tie = -1;
        for (std::int32_t e = b.first[cell]; e < b.first[cell + 1]; ++e) {
            const std::int32_t f = b.list[e];
            double xi[3] = {0.0, 0.0, 0.0}, s = 0.0, out = 0.0;
            face_project_point(point, f, xi, s, out, 0);
            if (!(out < best && std::abs(s) < 1.1 * r)) continue;
            // The slot is taken at the first face that qualifies, and a better face overwrites it.
            // With the arrays full, no slot is taken and the particle gets no tie from this
            // command.
            if (tie < 0) {
                if (particle_tie_count >= capacity) break;
                tie = particle_tie_count++;
            }
            // Integer words: particle, command, face, face kind. Real words: 0 to 2 the face
            // coordinates, 3 the offset along the normal, 4 the tie mass, 5 the rest distance, 6
            // to 8 the force waiting for the particle.
            std::int32_t* ti = ptr(ip_pdomain_imerge) + kParticleTieWords * tie;
            float* tr = ptr(ip_pdomain_rmerge) + kParticleTieWords * tie;
            ti[0] = p;
            ti[1] = k;
            ti[2] = f;
            ti[3] = face_kind(f);
            for (int a = 0; a < 3; ++a)
                tr[a] = static_cast<float>(xi[a]);
            tr[3] = static_cast<float>(s);
            std::int32_t owner = 0, type = 0;
            // The first entry in the face's owner list supplies the element. A face without owner
            // keeps owner 0 and gets the huge share below, so the particle mass decides.
            if (at(ip_face_2, f + 1) > at(ip_face_2, f)) {
                const std::int64_t e = at(ip_face_2, f);
                owner = at(ip_face_3, 2 * e - 1);
                type = at(ip_face_3, 2 * e);
            }
            // The tie mass is the smaller of the particle mass and the element mass scaled by r *
            // r over the face area. With r = 0.01, area 0.001 and element mass 0.5 the share is
            // 0.0001 * 0.5 / 0.001 = 0.05. This keeps a heavy particle from making the spring too
            // stiff for a light element.
            const double area = at(ip_face_area, f);
            const double share =
                area > 0.0 && owner > 0 ? r * r * element_mass(owner, type) / area : 1e30;
            tr[4] = static_cast<float>(std::min<double>(mass[p - 1], share));
            // Negative means not yet measured: the first phase 1 stores the distance it finds, so
            // the tie starts without stretch.
            tr[5] = -1.0f;
            tr[6] = tr[7] = tr[8] = 0.0f;
            // Position of p after the first i1 + i2 particles. Particles before that have no entry
            // here, hence the lower bound. The release in phase 1 uses the same index to clear the
            // flag.
            const std::int64_t c = std::int64_t{p} - i1 - i2;
            if (c >= 1 && room(ip_pdomain_cparm) >= c) at(ip_pdomain_cparm, c) = 1;
            const std::int64_t h = 13 * std::int64_t{i4} + (std::int64_t{p} - i1 - i2 - i3);
            if (p - i1 - i2 - i3 >= 1 && room(ip_pdomain_hist) >= h) at(ip_pdomain_hist, h) = 2.0f;
            best = out;
            // No face can beat 0. The strict comparison above also means that of two equal faces
            // the one with the lower number stays.
            if (out == 0.0) break;
        }
    }
}

} // namespace

// Spring and dashpot from anchor to particle. As t_ref is not below dt, k * dt * dt / m is at most
// 0.1, which ties the stiffness to the time step. With m = 2 and t_ref = 0.001, k is 200000 and c
// is 400.
ParticleTieForce particle_tie_force(const double* d, double rest, const double* v_rel, double m,
                                    double dt, double estimate) {
    ParticleTieForce t{};
    const double w = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // An unset estimate (no SPH sub-domain) would leave the tie without stiffness.
    const double t_ref = estimate >= 1e19 ? dt : std::max(dt, estimate);
    t.k = 0.1 * m / (t_ref * t_ref);
    t.c = 0.2 * m / t_ref;
    // The spring only pulls: closer than the rest distance it gives nothing. The damping term
    // still acts then, on the whole relative velocity.
    t.stretch = std::max(0.0, w - rest);
    for (int a = 0; a < 3; ++a) {
        // At zero distance there is no direction, so the spring part drops out instead of dividing
        // by zero.
        const double u = w > 0.0 ? d[a] / w : 0.0;
        t.f[a] = t.k * t.stretch * u + t.c * v_rel[a];
    }
    return t;
}

namespace {

const float* particle_xyz(std::int32_t p) {
    return ptr(ip_pdomain_coord) + kParticleCoordStride * std::int64_t{p - 1};
}

// The pairs of *MERGE command k, appended to the pair state (pass 2) or only counted.
void pair_command(std::int32_t k, bool fill, std::int64_t& records, std::int64_t& pairs) {
    if (fill) ptr(ip_merge_data)[std::int64_t{kMergeWords} * (k - 1) + 19] = -9.0;
    const std::vector<std::int32_t> slaves = subdomain_members(command_int(k, 3));
    const std::vector<std::int32_t> masters = subdomain_members(command_int(k, 5));
    if (slaves.empty() || masters.empty()) return;

    BucketGrid g;
    for (int a = 0; a < 3; ++a) {
        g.box[a] = 1e30;
        g.box[a + 3] = -1e30;
    }
    for (const std::int32_t p : masters)
        for (int a = 0; a < 3; ++a) {
            g.box[a] = std::min(g.box[a], double(particle_xyz(p)[a]));
            g.box[a + 3] = std::max(g.box[a + 3], double(particle_xyz(p)[a]));
        }
    const double grow =
        0.001 * std::max({g.box[3] - g.box[0], g.box[4] - g.box[1], g.box[5] - g.box[2]});
    for (int a = 0; a < 3; ++a) {
        g.box[a] -= grow;
        g.box[a + 3] += grow;
    }
    grid_dims(static_cast<std::int32_t>(masters.size()), g);
    cell_edges(g);
    const std::int64_t cells = std::int64_t{g.n[0]} * g.n[1] * g.n[2];
    // Slaves outside the masters' box are clamped to border cells when they search, so the grid
    // needs to cover the masters only.
    auto cell_of = [&](const double* x) {
        std::int64_t c = 0;
        for (int a = 2; a >= 0; --a)
            c = c * g.n[a] + (cell_index(g, a, x[a]) - 1);
        return c;
    };
    std::vector<std::int32_t> first(static_cast<std::size_t>(cells) + 1, 0), list(masters.size());
    std::vector<std::int64_t> cell(masters.size());
    for (std::size_t i = 0; i < masters.size(); ++i) {
        const float* x = particle_xyz(masters[i]);
        const double xd[3] = {x[0], x[1], x[2]};
        cell[i] = cell_of(xd);
        ++first[static_cast<std::size_t>(cell[i]) + 1];
    }
    for (std::int64_t c = 0; c < cells; ++c)
        first[c + 1] += first[c];
    std::vector<std::int32_t> fill_at(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < masters.size(); ++i)
        list[fill_at[cell[i]]++] = masters[i];

    const float* mass = ptr(ip_pdomain_mass);
    std::vector<double> rest, master_mass, share;
    for (const std::int32_t s : slaves) {
        const float* xs = particle_xyz(s);
        const double r = xs[3];
        std::int32_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            // Looks 2 radii each way, more than the 1.5 radii accepted below, so rounding at a
            // cell border cannot hide a master in reach.
            lo[a] = cell_index(g, a, xs[a] - 2.0 * r);
            hi[a] = cell_index(g, a, xs[a] + 2.0 * r);
        }
        const std::size_t start = pairs_state.master.size();
        std::int64_t found = 0;
        for (std::int32_t z = lo[2]; z <= hi[2]; ++z)
            for (std::int32_t y = lo[1]; y <= hi[1]; ++y)
                for (std::int32_t x = lo[0]; x <= hi[0]; ++x) {
                    const std::int64_t c =
                        (x - 1) + std::int64_t{g.n[0]} * ((y - 1) + std::int64_t{g.n[1]} * (z - 1));
                    for (std::int32_t e = first[c]; e < first[c + 1]; ++e) {
                        const std::int32_t m = list[e];
                        if (m == s) continue; // a particle in both sub-domains is not its own pair
                        const float* xm = particle_xyz(m);
                        const double d[3] = {double(xs[0]) - xm[0], double(xs[1]) - xm[1],
                                             double(xs[2]) - xm[2]};
                        const double w = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                        // With r = 0.01 a master at 0.014 is paired and one at 0.015 is not. The
                        // strict limit keeps the gap to the reach positive, which pair_mass_shares
                        // relies on.
                        if (!(w < 1.5 * r)) continue;
                        ++found;
                        if (!fill) continue;
                        pairs_state.master.push_back(m);
                        // The present distance becomes the rest distance. The mass share needs the
                        // whole set of masters and is filled in after the search; the reference
                        // step starts at 0 and takes its first value in pair_forces.
                        pairs_state.value.insert(pairs_state.value.end(), {w, 0.0, 0.0});
                    }
                }
        if (found == 0) continue;
        ++records;
        pairs += found;
        if (!fill) continue;
        const std::size_t end = pairs_state.master.size();
        pairs_state.record.insert(pairs_state.record.end(), {s, static_cast<std::int32_t>(start),
                                                             static_cast<std::int32_t>(end)});
        rest.clear();
        master_mass.clear();
        for (std::size_t j = start; j < end; ++j) {
            rest.push_back(pairs_state.value[3 * j]);
            master_mass.push_back(mass[pairs_state.master[j] - 1]);
        }
        share.assign(rest.size(), 0.0);
        pair_mass_shares(1.5 * r, rest.data(), master_mass.data(), mass[s - 1],
                         static_cast<std::int64_t>(rest.size()), share.data());
        for (std::size_t j = start; j < end; ++j)
            pairs_state.value[3 * j + 1] = share[j - start];
    }
}

// Phase 1 of the pairs, on one thread in record and pair order: each pair writes two
// particles, and the order fixes the sums.
void pair_forces(double dt) {
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    float* force = ptr(ip_pdomain_force);
    for (std::int32_t k = 0; k < particle_pair_record_count; ++k) {
        const std::int32_t s = pairs_state.record[3 * k];
        if (leak[s - 1] == 1) continue;
        for (std::int32_t j = pairs_state.record[3 * k + 1]; j < pairs_state.record[3 * k + 2];
             ++j) {
            double* val = &pairs_state.value[3 * static_cast<std::size_t>(j)];
            const std::int32_t m = pairs_state.master[j];
            const double t_ref = std::max(val[2], dt);
            if (leak[m - 1] == 1) continue;
            // The largest step seen is kept, so a later, smaller step does not make the pair
            // stiffer again. A pair whose master has leaked is left before this update.
            val[2] = t_ref;
            const float* xs = particle_xyz(s);
            const float* xm = particle_xyz(m);
            const double d[3] = {double(xs[0]) - xm[0], double(xs[1]) - xm[1],
                                 double(xs[2]) - xm[2]};
            double f[3];
            particle_pair_force(d, val[0], val[1], t_ref, f);
            float* fs = force + kParticleForceStride * std::int64_t{s - 1};
            float* fm = force + kParticleForceStride * std::int64_t{m - 1};
            for (int a = 0; a < 3; ++a) {
                // d points from master to slave, so a stretched pair pulls the slave back and the
                // master after it with the same force.
                fs[a] = static_cast<float>(fs[a] - f[a]);
                fm[a] = static_cast<float>(fm[a] + f[a]);
            }
        }
    }
}

} // namespace

// Splits the spring mass by closeness: the nearer the master, the larger its weight. With reach
// 1.5, rest distances 1.0 and 0.5, master masses 3 and 1 and slave mass 2, the weights are 1/3 and
// 2/3 and both shares come to 0.667. For rest distances below the reach, the shares add up to no
// more than the slave mass.
void pair_mass_shares(double reach, const double* rest, const double* master, double slave,
                      std::int64_t n, double* share) {
    double S = 0.0;
    for (std::int64_t i = 0; i < n; ++i)
        S += reach - rest[i];
    for (std::int64_t i = 0; i < n; ++i)
        share[i] = (reach - rest[i]) * std::min(master[i], slave) / std::max(S, 1.0e-20);
}

// Unlike the face tie this spring also pushes when compressed, and it has no damping. With share
// 2, rest 1, distance 1.1 and t_ref 0.01 the force is 0.1 * 2 * 0.1 / 0.0001 = 200.
void particle_pair_force(const double* d, double rest, double share, double t_ref, double* f) {
    const double w = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double k = 0.1 * share * (w - rest) / (t_ref * t_ref);
    for (int a = 0; a < 3; ++a)
        f[a] = w > 0.0 ? k * d[a] / w : 0.0;
}

// Pass 2 discards the stored pairs before it refills them, so it can be repeated; other passes
// change no pair state. The global record count is set last, from what was really stored.
void merge_sph_setup(std::int32_t pass, std::int64_t& records, std::int64_t& pairs) {
    records = pairs = 0;
    const bool fill = pass == 2;
    if (fill) {
        pairs_state = PairTies{};
        particle_pair_record_count = 0;
    }
    const std::int32_t commands = command_count("MERGE");
    for (std::int32_t k = 1; k <= commands; ++k)
        if (pair_merge(k)) pair_command(k, fill, records, pairs);
    if (fill) particle_pair_record_count = static_cast<std::int32_t>(records);
}

// Every pass returns the capacity; pass 2 also makes the ties. The tie arrays must have their room
// before pass 2, because tie_command stops at what imerge can hold.
void pdomain_merge_setup(std::int32_t pass, std::int64_t& capacity) {
    const std::int32_t commands = command_count("MERGE");
    capacity = 0;
    for (std::int32_t k = 1; k <= commands; ++k) {
        if (!particle_merge(k)) continue;
        std::int32_t n = 0;
        pdomain_find_subdomain(command_int(k, 3), n, nullptr, 1);
        // One slot per slave particle is enough, as tie_command makes at most one tie for each.
        // The two sums that follow add room beyond the *MERGE ties.
        capacity += std::max(n, 0);
    }
    const std::int64_t particles = room(ip_pdomain_element) / 2;
    for (std::int64_t p = 1; p <= particles; ++p)
        if (at(ip_pdomain_element, 2 * p - 1) != 0) ++capacity;
    for (std::int32_t part = 1; part <= part_total; ++part)
        capacity += std::max<std::int64_t>(
            0, std::llround(at(ip_part_rdata, std::int64_t{part - 1} * kPartRealWords + 134)));
    if (pass != 2) return;
    particle_tie_count = 0;
    for (std::int32_t k = 1; k <= commands; ++k)
        if (particle_merge(k)) tie_command(k);
    const auto n = static_cast<std::size_t>(std::max<std::int64_t>(capacity, 0));
    scratch.force.assign(3 * n, 0.0);
    scratch.energy.assign(2 * n, 0.0);
    scratch.active.assign(n, 0);
}

void pdomain_merge_forces(std::int32_t phase) {
    // Comes before the return below, so that a model with pairs but no face ties still gets its
    // pair forces.
    if (phase == 1 && particle_pair_record_count > 0) pair_forces(time_data[kTimeStep]);
    const std::int32_t ties = particle_tie_count;
    if (ties <= 0) return;
    std::int32_t* imerge = ptr(ip_pdomain_imerge);
    float* rmerge = ptr(ip_pdomain_rmerge);
    if (phase == 2) {
        float* force = ptr(ip_pdomain_force);
        for (std::int32_t t = 0; t < ties; ++t) {
            float* tr = rmerge + kParticleTieWords * std::int64_t{t};
            float* f = force + kParticleForceStride *
                                   std::int64_t{imerge[kParticleTieWords * std::int64_t{t}] - 1};
            for (int a = 0; a < 3; ++a) {
                f[a] += tr[6 + a];
                // Cleared once applied. A tie released in phase 1 does not write these words, so
                // an old force left here would be added again in each later cycle.
                tr[6 + a] = 0.0f;
            }
        }
        return;
    }
    if (phase != 1) return;
    const std::size_t need = static_cast<std::size_t>(ties);
    if (scratch.active.size() < need) { // ties appended past the set-up capacity
        scratch.force.resize(3 * need, 0.0);
        scratch.energy.resize(2 * need, 0.0);
        scratch.active.resize(need, 0);
    }
    const std::int32_t commands = command_count("MERGE");
    const std::int64_t records = room(ip_merge_data) / kMergeWords;
    double* data = ptr(ip_merge_data);
    // Also visits the record after the last command where the array has one. Word 14 is not reset:
    // it gathers the damping work over the run, while the others hold this cycle's sums.
    for (std::int64_t k = 1; k <= std::min<std::int64_t>(commands + 1, records); ++k) {
        double* rec = data + kMergeWords * (k - 1);
        if (rec[19] == -7.0) rec[0] = rec[1] = rec[2] = rec[13] = 0.0;
    }
    const double dt = time_data[kTimeStep];
    const double now = time_data[kCurrentTime];
    const double estimate = pdomain_setup_state.sph_step;
    const float* coord = ptr(ip_pdomain_coord);
    const float* velo = ptr(ip_pdomain_velo);
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const double* node_velo = ptr(ip_node_velo);
    const std::int32_t i1 = idata(1), i2 = idata(2);

    // A thread writes only the scratch slots and real words of its own ties. Whatever touches
    // shared nodes, particles or merge records waits for the serial loop.
    smp_for(ties, 64, [&](std::int64_t first, std::int64_t end, std::int32_t) {
        for (std::int64_t t = first; t < end; ++t) {
            const std::int32_t* ti = imerge + kParticleTieWords * t;
            float* tr = rmerge + kParticleTieWords * t;
            const std::int32_t p = ti[0], f = ti[2];
            scratch.active[t] = 0;
            // A tie ends when its face is no longer external or its particle has leaked. The
            // record stays in the list and is tested again in the next cycle.
            if (at(ip_face_ext, f) == 0 || leak[p - 1] != 0) {
                scratch.active[t] = -1; // released below, on one thread
                continue;
            }
            double xi[3] = {tr[0], tr[1], tr[2]}, q[3], n[3];
            face_point_coord(f, xi, q);
            // Reloaded from the tie so that the normal is taken at the tied point, whatever the
            // call above did with xi.
            xi[0] = tr[0];
            xi[1] = tr[1];
            xi[2] = tr[2];
            face_normal_at(f, xi, n);
            double d[3];
            const float* x = coord + kParticleCoordStride * std::int64_t{p - 1};
            for (int a = 0; a < 3; ++a)
                d[a] = x[a] - (q[a] + tr[3] * n[a]);
            const double w = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // Fixes the rest distance at first use, and again at time 0.
            if (now == 0.0 || tr[5] < 0.0f) tr[5] = static_cast<float>(w);
            std::int32_t nodes[kFaceNodesMax];
            face_shape_nodes(f, nodes);
            const std::int32_t kind = ti[3];
            double weight[kFaceNodesMax] = {};
            double local[3] = {tr[0], tr[1], tr[2]};
            face_shape_weights(local, kind, weight);
            const float* v = velo + kParticleVeloStride * std::int64_t{p - 1};
            double v_rel[3] = {v[0], v[1], v[2]};
            // A kind outside 1 to 6 gives no nodes, which keeps the lookup inside the table.
            const std::int32_t count = kind >= 1 && kind <= 6 ? kFaceKindNodes[kind] : 0;
            for (std::int32_t j = 0; j < count; ++j)
                for (int a = 0; a < 3; ++a)
                    v_rel[a] -= weight[j] * node_velo[3 * std::int64_t{nodes[j] - 1} + a];
            const ParticleTieForce F = particle_tie_force(d, tr[5], v_rel, tr[4], dt, estimate);
            // The face is pulled towards the particle and the particle gets the opposite force,
            // kept in the tie until phase 2.
            for (int a = 0; a < 3; ++a) {
                scratch.force[3 * t + a] = F.f[a];
                tr[6 + a] = static_cast<float>(-F.f[a]);
            }
            // For k = 200000 and a stretch of 0.001 the elastic energy is 0.1. The second word
            // already contains dt, so it is the work of this step and can simply be summed.
            scratch.energy[2 * t] = 0.5 * F.k * F.stretch * F.stretch;
            scratch.energy[2 * t + 1] =
                F.c * (v_rel[0] * v_rel[0] + v_rel[1] * v_rel[1] + v_rel[2] * v_rel[2]) * dt;
            scratch.active[t] = 1;
        }
    });

    // Face nodes and merge records in tie order: the same sums for any thread count.
    double* node_force = ptr(ip_node_force);
    for (std::int64_t t = 0; t < ties; ++t) {
        if (scratch.active[t] == 0) continue;
        const std::int32_t* ti = imerge + kParticleTieWords * t;
        if (scratch.active[t] < 0) {
            const std::int32_t p = ti[0];
            const std::int64_t c = std::int64_t{p} - i1 - i2;
            // Undoes the flag set by tie_command and empties the particle's pair of element words.
            // This runs on one thread because several ties may name the same particle.
            if (c >= 1 && room(ip_pdomain_cparm) >= c) at(ip_pdomain_cparm, c) = 0;
            if (room(ip_pdomain_element) >= 2 * std::int64_t{p})
                at(ip_pdomain_element, 2 * std::int64_t{p} - 1) =
                    at(ip_pdomain_element, 2 * std::int64_t{p}) = 0;
            continue;
        }
        const float* tr = rmerge + kParticleTieWords * t;
        std::int32_t nodes[kFaceNodesMax];
        face_shape_nodes(ti[2], nodes);
        double local[3] = {tr[0], tr[1], tr[2]}, shape[kFaceNodesMax] = {};
        face_shape_values(local, ti[3], shape);
        const std::int32_t count = ti[3] >= 1 && ti[3] <= 6 ? kFaceKindNodes[ti[3]] : 0;
        const double* F = &scratch.force[3 * t];
        for (std::int32_t j = 0; j < count; ++j)
            for (int a = 0; a < 3; ++a)
                node_force[3 * std::int64_t{nodes[j] - 1} + a] += shape[j] * F[a];
        // A tie whose command number has no merge record still loads the nodes; only its
        // bookkeeping is skipped.
        if (ti[1] >= 1 && ti[1] <= records) {
            double* rec = data + kMergeWords * std::int64_t{ti[1] - 1};
            for (int a = 0; a < 3; ++a)
                rec[a] += F[a];
            rec[13] += scratch.energy[2 * t];
            rec[14] += scratch.energy[2 * t + 1];
        }
    }
}

// Empties the state kept in this file. The imerge and rmerge arrays are left as they are, but with
// a count of 0 no tie in them is used until a new set-up.
void particle_ties_reset() {
    particle_tie_count = 0;
    particle_pair_record_count = 0;
    pairs_state = PairTies{};
    scratch = TieScratch{};
}

} // namespace tervane
