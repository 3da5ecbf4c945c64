// The SPH stage of the particle module on a host device (see particle_sph.hpp).
#include "gpu/particle_sph.hpp"

#include "gpu/host_launch.hpp"
#include "particles/sph_material_pass.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tervane::gpu {

namespace {

// Elements in use are counted, not vector capacity, so the result depends on the sizes given in
// allocate() alone.
template <class T> std::uint64_t bytes_of(const std::vector<T>& v) {
    return v.size() * sizeof(T);
}

float* floats(std::vector<Float4>& v) {
    return reinterpret_cast<float*>(v.data());
}

} // namespace

// The sum has to follow allocate() array by array, with the same lower bounds for slots, history
// and surface cells; an array added there must be booked here too, or the plan falls short of
// allocatedBytes(). For 1000 particles with 40 slots and 500 cells the integers take (4000 + 40000
// + 501) * 4 = 178004 bytes.
std::uint64_t ParticleSphStage::planBytes(const SphStageSetup& s) {
    const std::uint64_t S = s.count;
    if (S == 0) return 0;
    const std::uint64_t K = static_cast<std::uint64_t>(std::max(s.slots, 1));
    const std::uint64_t H = static_cast<std::uint64_t>(std::max(s.history, 0));
    const std::uint64_t cells = std::max<std::uint64_t>(s.surface_cells, 1);
    std::uint64_t b = 0;
    // part_of, status, counts, list; neighbours; pointers
    b += (4 * S + K * S + cells + 1) * sizeof(std::int32_t);
    // coord, velo; h, pressure, density, dvol, overlap, coupling, work volumes; history;
    // stress, dstrain, fluid_aux; grad; shift, surface, accum
    b += (16 * S + 7 * S + H * S + 18 * S + 9 * S + 12 * S) * sizeof(float);
    // These three are aux_a_, aux_b_ and force_; the two double arrays on the next line are
    // elastic_ and viscous_.
    b += 3 * S * sizeof(Float4);
    b += 2 * S * sizeof(double);
    return b;
}

// A repeated call starts from nothing, and an empty set-up leaves the stage unallocated, so that
// the passes return at once. The parameter list needs an entry for each part, since kinematics()
// indexes both lists with the same k. It is copied as pointers, so the values behind them must
// live as long as the stage uses them.
void ParticleSphStage::allocate(const SphStageSetup& s) {
    release();
    S_ = s.count;
    if (S_ == 0) return;
    first_ = s.first;
    K_ = std::max(s.slots, 1);
    history_ = std::max(s.history, 0);
    symmetry_ = s.symmetry;
    parts_ = s.parts;
    parameters_ = s.parameters;
    const std::size_t S = S_;
    // A particle outside the range of every part stays with part 0, and where ranges overlap the
    // later part wins. The bounds are clamped, so a range from -2 to 4 over three particles marks
    // 0, 1 and 2.
    part_of_.assign(S, 0);
    for (std::size_t k = 0; k < parts_.size(); ++k)
        for (std::int64_t I = std::max(parts_[k].first, 0);
             I <= parts_[k].last && I < static_cast<std::int64_t>(S); ++I)
            part_of_[static_cast<std::size_t>(I)] = static_cast<std::int32_t>(k);
    status_.assign(S, 0);
    counts_.assign(S, 0);
    list_.assign(S, 0);
    neighbours_.assign(S * static_cast<std::size_t>(K_), 0);
    // There is one entry more than there are cells, because surface() keeps the end of the last
    // cell's list in it.
    pointers_.assign(std::max<std::uint64_t>(s.surface_cells, 1) + 1, 0);
    coord_.assign(8 * S, 0.0f);
    velo_.assign(8 * S, 0.0f);
    for (auto* v : {&h_, &pressure_, &density_, &dvol_, &overlap_, &coupling_})
        v->assign(S, 0.0f);
    // A negative volume marks a particle without a booking yet: kinematics() then stores its first
    // volume and moves no energy for it.
    work_volume_.assign(S, -1.0f);
    std::fill_n(moved_, 3, 0.0);
    hist_.assign(S * static_cast<std::size_t>(history_), 0.0f);
    for (auto* v : {&stress_, &dstrain_, &fluid_aux_})
        v->assign(6 * S, 0.0f);
    grad_.assign(9 * S, 0.0f);
    for (auto* v : {&shift_, &surface_, &accum_})
        v->assign(4 * S, 0.0f);
    for (auto* v : {&aux_a_, &aux_b_, &force_})
        v->assign(S, Float4{0.0f, 0.0f, 0.0f, 0.0f});
    elastic_.assign(S, 0.0);
    viscous_.assign(S, 0.0);
}

// Runs after allocate() with the same count; a set-up of another size is ignored. A null source
// leaves its array as it is, which is zero right after allocate(). The copy lengths come from the
// stage's own sizes: S values, 6 * S for the stresses and history times S for the history.
void ParticleSphStage::upload(const SphStageSetup& s) {
    if (S_ == 0 || s.count != S_) return;
    const std::size_t S = S_;
    if (s.smoothing_length != nullptr) std::copy_n(s.smoothing_length, S, h_.begin());
    if (s.pressures != nullptr) std::copy_n(s.pressures, S, pressure_.begin());
    if (s.stresses != nullptr) std::copy_n(s.stresses, 6 * S, stress_.begin());
    if (s.history_values != nullptr) std::copy_n(s.history_values, hist_.size(), hist_.begin());
}

std::uint64_t ParticleSphStage::allocatedBytes() const {
    std::uint64_t b = 0;
    for (const auto* v : {&part_of_, &status_, &counts_, &list_, &neighbours_, &pointers_})
        b += bytes_of(*v);
    for (const auto* v :
         {&coord_, &velo_, &h_, &pressure_, &density_, &dvol_, &overlap_, &coupling_,
          &work_volume_, &hist_, &stress_, &dstrain_, &fluid_aux_, &grad_, &shift_, &surface_,
          &accum_})
        b += bytes_of(*v);
    for (const auto* v : {&aux_a_, &aux_b_, &force_})
        b += bytes_of(*v);
    b += bytes_of(elastic_) + bytes_of(viscous_);
    return b;
}

void ParticleSphStage::release() {
    // Swapping with an empty temporary returns the memory when the temporary dies, whereas clear()
    // would keep the capacity.
    const auto drop = [](auto& v) { std::remove_reference_t<decltype(v)>().swap(v); };
    for (auto* v : {&part_of_, &status_, &counts_, &list_, &neighbours_, &pointers_})
        drop(*v);
    for (auto* v : {&coord_, &velo_, &h_, &pressure_, &density_, &dvol_, &overlap_, &coupling_,
                    &work_volume_, &hist_, &stress_, &dstrain_, &fluid_aux_, &grad_, &shift_,
                    &surface_, &accum_})
        drop(*v);
    std::fill_n(moved_, 3, 0.0);
    for (auto* v : {&aux_a_, &aux_b_, &force_})
        drop(*v);
    drop(elastic_);
    drop(viscous_);
    drop(parts_);
    drop(parameters_);
    sums_ = SphStageSums{};
    // A zero count is what allocated() and the early returns of the passes test.
    S_ = 0;
}

// The view owns nothing and points into the stage's vectors, so each pass builds its own, and one
// must not be kept across allocate() or release().
SphField ParticleSphStage::field() {
    SphField f;
    f.S = static_cast<std::int64_t>(S_);
    f.first = 0; // the mirrors hold the SPH particles alone
    f.coord = coord_.data();
    f.velo = velo_.data();
    f.leak = nullptr;
    f.h = h_.data();
    f.pressure = pressure_.data();
    f.hist = hist_.data();
    f.stress = stress_.data();
    f.grad = grad_.data();
    f.density = density_.data();
    f.dvol = dvol_.data();
    f.dstrain = dstrain_.data();
    f.fluid_aux = fluid_aux_.data();
    f.aux_a = floats(aux_a_);
    f.aux_b = floats(aux_b_);
    f.shift = shift_.data();
    f.overlap = overlap_.data();
    f.status = status_.data();
    f.neighbours = neighbours_.data();
    f.counts = counts_.data();
    f.K = K_;
    f.parts = parts_.data();
    f.R = static_cast<std::int32_t>(parts_.size());
    f.part_of = part_of_.data();
    f.symmetry = symmetry_;
    return f;
}

// The SPH records in the bodies' layout and their state flags.
void ParticleSphStage::mirror(const ParticleStepArrays& a) {
    // The step's arrays hold all particles, and the offset makes I SPH-local: with first_ = 500, I
    // = 3 reads record 503.
    const Float4* pos = a.pos.data() + first_;
    const Float4* vel = a.vel.data() + first_;
    const std::uint32_t* flags = a.inactive.data() + first_;
    host_launch(S_, [&](std::uint64_t I) {
        float* x = coord_.data() + 8 * I;
        float* u = velo_.data() + 8 * I;
        // The first four of the eight floats per particle are written here; the other four keep
        // what they held.
        x[0] = pos[I].x, x[1] = pos[I].y, x[2] = pos[I].z, x[3] = pos[I].w;
        u[0] = vel[I].x, u[1] = vel[I].y, u[2] = vel[I].z, u[3] = vel[I].w;
        status_[I] = flags[I] != 0 ? 1 : 0;
    });
}

void ParticleSphStage::kinematics(ParticleStepArrays& a, double dt, std::uint64_t saved_from,
                                  double dt_saved) {
    if (S_ == 0) return;
    // The default saved_from is the largest 64-bit value, which would become -1 as a signed index
    // and put every particle among the saved ones. Clamped to S_ first, it means none.
    const std::int64_t from = static_cast<std::int64_t>(std::min<std::uint64_t>(saved_from, S_));
    mirror(a);
    // Each particle's SPH contacts of the collision search, SPH-local and ascending.
    const std::uint64_t n = a.n, slots = a.max_contacts;
    host_launch(S_, [&](std::uint64_t I) {
        // Each particle writes its own row of K_ entries, so the threads never touch the same
        // entry.
        std::int32_t* out = neighbours_.data() + static_cast<std::uint64_t>(K_) * I;
        std::int32_t c = 0;
        if (status_[I] == 0)
            for (std::uint64_t k = 0; k < slots && c < K_; ++k) {
                // Contacts are stored slot by slot with n entries per slot: for n = 1000, first_ =
                // 200, I = 5 and k = 2 the entry read is 2205.
                const std::int32_t j = a.contacts[k * n + first_ + I];
                // The grid stage fills the lists with -1, so the first negative entry ends the
                // particle's contacts.
                if (j < 0) break;
                if (static_cast<std::uint64_t>(j) < first_) continue;
                const std::int32_t J = j - static_cast<std::int32_t>(first_);
                // This is an insertion sort: larger entries move up one place until J fits. With 4
                // and 9 in the row, J = 6 shifts 9 up and lands between them.
                std::int32_t at = c++;
                while (at > 0 && out[at - 1] > J) {
                    out[at] = out[at - 1];
                    --at;
                }
                out[at] = J;
            }
        counts_[I] = c;
    });
    const SphField f = field();
    host_launch(S_, [&](std::uint64_t I) {
        const std::int64_t i = static_cast<std::int64_t>(I);
        sph_velgrad(f, i, i >= from ? dt_saved : dt);
    });
    // What the change of each particle's work volume moves of the energies it stores, at the
    // energies per volume of the last step, in particle order (the host step's order where its
    // particles fill one block).
    if (history_ > 11) {
        // The loop stays serial so that the double sums do not depend on the thread count.
        double moved[3] = {};
        for (std::uint64_t I = 0; I < S_; ++I) {
            if (status_[I] != 0) continue;
            const std::int64_t i = static_cast<std::int64_t>(I);
            const double V = sph_work_volume(f, i);
            float& last = work_volume_[I];
            // The first booking just stores the volume. Later ones book the energy density times
            // the change: a density of 50 with the volume going from 2.0 to 2.1 moves 5.
            if (last >= 0.0f) {
                const SphEnergyDensity d = sph_energy_density(f, i);
                const double dV = V - double(last);
                moved[0] += d.elastic * dV;
                moved[1] += d.volumetric * dV;
                moved[2] += d.plastic * dV;
            }
            last = static_cast<float>(V);
        }
        for (int k = 0; k < 3; ++k)
            moved_[k] += moved[k];
    }
    // This comes after the booking above, which needs the energies as the last step left them.
    for (std::size_t k = 0; k < parts_.size(); ++k)
        sph_material_pass(f, parts_[k], parameters_[k], dt, from, dt_saved);
    std::uint32_t* flags = a.inactive.data() + first_;
    // Flags are set here and not cleared, so a particle that these passes take out of play stays
    // out for the rest of the step.
    host_launch(S_, [&](std::uint64_t I) {
        if (status_[I] != 0) flags[I] = 1;
    });
}

// Relies on the lists, densities and records that kinematics() left, so it must follow that call
// in the same step.
void ParticleSphStage::forces(const ParticleStepArrays& a, double dt2, std::uint64_t saved_from,
                              double dt2_saved) {
    if (S_ == 0) return;
    (void)a; // the velocity phase starts from the records the kinematics pass mirrored
    const SphField f = field();
    host_launch(S_, [&](std::uint64_t I) {
        const std::int64_t i = static_cast<std::int64_t>(I);
        if (status_[I] != 0) {
            // Explicit zeros are needed because the arrays still hold the values of an earlier
            // pass.
            force_[I] = Float4{0.0f, 0.0f, 0.0f, 0.0f};
            elastic_[I] = viscous_[I] = 0.0;
            return;
        }
        const SphForce r = sph_force(f, i, I >= saved_from ? dt2_saved : dt2);
        force_[I] = Float4{r.f[0], r.f[1], r.f[2], 0.0f};
        elastic_[I] = r.elastic;
        viscous_[I] = r.viscous;
    });
    // The energies as the pass found them, in particle order.
    sums_ = SphStageSums{};
    // The sums read history slots 10 and 11, so at least 12 values per particle are needed; with
    // fewer the sums stay zero up to the correction below.
    if (history_ > 11)
        for (std::uint64_t I = 0; I < S_; ++I) {
            if (status_[I] != 0) continue;
            const std::int32_t k = part_of_[I];
            const double V = sph_work_volume(f, static_cast<std::int64_t>(I));
            sums_.elastic += elastic_[I];
            sums_.volumetric += V * hist_[10 * S_ + I];
            sums_.viscous += viscous_[I];
            const double w = V * hist_[11 * S_ + I];
            sums_.plastic += w;
            // A part beyond the table has no row of its own, but its share is already in the
            // total.
            if (k < kParticleTableRows) sums_.material_plastic[k] += w;
        }
    // moved_ has gathered over all steps since allocate(), so its whole amount comes off each
    // time: an elastic sum of 120 with 5 moved so far is reported as 115.
    sums_.elastic -= moved_[0];
    sums_.volumetric -= moved_[1];
    sums_.plastic -= moved_[2];
    // Neighbours read slot 16 in the pass: the new values go in after it.
    host_launch(S_, [&](std::uint64_t I) {
        if (status_[I] == 0) f.slot(16, static_cast<std::int64_t>(I)) = overlap_[I];
    });
}

void ParticleSphStage::smooth(ParticleStepArrays& a, const std::vector<std::int32_t>& smoothing) {
    if (S_ == 0) return;
    // On the records the kinematics pass mirrored: the force pass then reads the shifted
    // positions, as the host step's does.
    const SphField f = field();
    Float4* pos = a.pos.data() + first_;
    for (std::size_t k = 0; k < parts_.size(); ++k) {
        // A flag list shorter than the part list counts as zero for the parts it does not reach.
        if (k >= smoothing.size() || smoothing[k] == 0) continue;
        const SphSubPart& p = parts_[k];
        // The last index of a part is inclusive, so the end is one past it: first 10 and last 19
        // give 10 items, and q = 0 is particle 10.
        const std::uint64_t from = static_cast<std::uint64_t>(std::max(p.first, 0));
        const std::uint64_t to =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(p.last) + 1, S_);
        if (to <= from) continue;
        host_launch(to - from, [&](std::uint64_t q) {
            const std::uint64_t I = from + q;
            if (status_[I] != 0) return;
            sph_smooth_coord(f, static_cast<std::int64_t>(I), coord_.data());
            const float* x = coord_.data() + 8 * I;
            pos[I] = Float4{x[0], x[1], x[2], x[3]};
        });
    }
}

void ParticleSphStage::surface(const ParticleStepArrays& a, const ParticleParams& p, float* out) {
    if (S_ == 0) return;
    mirror(a);
    // The SPH particles by cell of the module's grid, in particle order within a cell.
    SphGrid g;
    std::uint64_t cells = 1;
    const float* lo = &p.hash_min.x;
    const float* cs = &p.cell_size.x;
    for (int k = 0; k < 3; ++k) {
        g.n[k] = static_cast<std::int32_t>(std::max<std::uint32_t>(p.grid_dims[k], 1));
        g.edge[k] = cs[k];
        g.lower[k] = lo[k];
        cells *= static_cast<std::uint64_t>(g.n[k]);
    }
    if (cells + 1 > pointers_.size()) cells = pointers_.size() - 1; // the grid never grows
    // A result of -1 keeps the particle out of the lists: it is inactive, or its cell lies beyond
    // the tables sized in allocate().
    const auto cell_of = [&](std::uint64_t I) -> std::int64_t {
        if (status_[I] != 0) return -1;
        std::int64_t c[3];
        for (int k = 0; k < 3; ++k) {
            const float q =
                g.edge[k] > 0.0f ? std::floor((coord_[8 * I + k] - g.lower[k]) / g.edge[k]) : 0.0f;
            // The negated comparisons send a NaN to cell 0 before it can reach the integer cast.
            // With 10 cells, q = -3 gives 0, q = 12 gives 9 and q = 4 stays 4.
            c[k] = !(q > 0.0f) ? 0 : !(q < float(g.n[k] - 1)) ? g.n[k] - 1 : std::int64_t(q);
        }
        const std::int64_t cell = c[0] + g.n[0] * (c[1] + std::int64_t{g.n[1]} * c[2]);
        return cell < static_cast<std::int64_t>(cells) ? cell : -1;
    };
    // Counts, starts from 1, then the back-fill, which leaves every start one cell up.
    std::fill_n(pointers_.begin(), cells + 1, 0);
    // The lists come from a counting sort. Three particles in cells 0, 2, 0 of three cells give
    // the counts 0, 2, 0, 1, shifted one entry up, and the starts 1, 3, 3, 4.
    for (std::uint64_t I = 0; I < S_; ++I) {
        const std::int64_t c = cell_of(I);
        if (c >= 0) ++pointers_[static_cast<std::size_t>(c) + 1];
    }
    pointers_[0] = 1;
    for (std::uint64_t c = 0; c < cells; ++c)
        pointers_[c + 1] += pointers_[c];
    const std::int32_t end = pointers_[cells];
    std::vector<std::int32_t>& list = list_;
    // Going backwards while the starts count down leaves each cell's particles in ascending order.
    // In the example the list becomes 1, 3, 2, with particle numbers from 1, and the pointers 1,
    // 1, 3, 3.
    for (std::uint64_t I = S_; I-- > 0;) {
        const std::int64_t c = cell_of(I);
        if (c < 0) continue;
        const std::int32_t at = --pointers_[static_cast<std::size_t>(c) + 1];
        list[static_cast<std::size_t>(at) - 1] = static_cast<std::int32_t>(I + 1);
    }
    // Moving the starts one entry down and restoring the end gives 1, 3, 3, 4 again: cell 0 owns
    // entries 1 and 2, cell 1 is empty and cell 2 owns entry 3.
    for (std::uint64_t c = 0; c < cells; ++c)
        pointers_[c] = pointers_[c + 1];
    pointers_[cells] = end;
    g.pointers = pointers_.data();
    g.list = list.data();
    std::fill(surface_.begin(), surface_.end(), 0.0f);
    std::fill(accum_.begin(), accum_.end(), 0.0f);
    const SphField f = field();
    const SphSurfaceParams c;
    host_launch(S_, [&](std::uint64_t I) {
        sph_surface_pass0(f, g, c, static_cast<std::int64_t>(I), surface_.data());
    });
    // This pass receives the surface_ that the first pass filled, and the normalisation receives
    // the accum_ filled here, so the order of the three launches is fixed.
    host_launch(S_, [&](std::uint64_t I) {
        sph_surface_pass1(f, g, c, static_cast<std::int64_t>(I), surface_.data(), accum_.data());
    });
    host_launch(S_, [&](std::uint64_t I) {
        sph_surface_normalize(static_cast<std::int64_t>(I), accum_.data(), surface_.data());
    });
    // The target needs room for 4 * S_ floats; with a null target the result stays available
    // through surfaceRecords().
    if (out != nullptr) std::copy(surface_.begin(), surface_.end(), out);
}

// Replaces one array after allocate(); other codes and columns outside the history are ignored.
// The source holds S_ values, or 6 * S_ for code 6. Column 2 with 1000 particles overwrites
// entries 2000 to 2999.
void ParticleSphStage::setData(std::int32_t code, std::int32_t column, const float* data) {
    if (S_ == 0 || data == nullptr) return;
    if (code == 6) {
        std::copy_n(data, 6 * S_, stress_.begin());
    } else if (code == 9) {
        if (column < 0 || column >= history_) return;
        std::copy_n(data, S_, hist_.begin() + static_cast<std::ptrdiff_t>(column) * S_);
    } else if (code == 18) {
        std::copy_n(data, S_, pressure_.begin());
    }
}

} // namespace tervane::gpu
