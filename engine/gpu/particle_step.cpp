#include "gpu/particle_step.hpp"

#include "core/run_state.hpp"
#include "gpu/device_sort.hpp"
#include "gpu/host_launch.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <type_traits>

namespace tervane::gpu {

void launch_grid_calculate_hash(std::uint32_t* hash, std::uint32_t* index, const Float4* pos,
                                const std::uint32_t* tags, const GridBox& grid,
                                const HashCriterion& c, std::uint32_t n) {
    switch (c.kind) {
    case 1:
        host_launch(
            n, [&](std::uint64_t i) { grid_hash_body<1>(i, hash, index, pos, tags, grid, c); });
        break;
    case 2:
        host_launch(
            n, [&](std::uint64_t i) { grid_hash_body<2>(i, hash, index, pos, tags, grid, c); });
        break;
    case 3:
        host_launch(
            n, [&](std::uint64_t i) { grid_hash_body<3>(i, hash, index, pos, tags, grid, c); });
        break;
    default:
        host_launch(
            n, [&](std::uint64_t i) { grid_hash_body<0>(i, hash, index, pos, tags, grid, c); });
        break;
    }
}

void launch_grid_find_cell_start(std::uint32_t* cell_start, std::uint32_t* cell_end,
                                 const std::uint32_t* sorted_hash, std::uint32_t n) {
    host_launch(n,
                [&](std::uint64_t s) { cell_start_body(s, cell_start, cell_end, sorted_hash, n); });
}

void collision_signs(std::uint64_t step, std::int32_t sign[3]) {
    static constexpr std::int32_t kSigns[8][3] = {{1, 1, 1},    {1, -1, 1}, {-1, -1, 1},
                                                  {-1, 1, 1},   {1, 1, -1}, {1, -1, -1},
                                                  {-1, -1, -1}, {-1, 1, -1}};
    for (int a = 0; a < 3; ++a)
        sign[a] = kSigns[step % 8][a];
}

int collision_variant(const ParticleParams& p) {
    const bool gas = p.air_count + p.he_count != 0, soil = p.soil_count != 0;
    const bool sph = p.sph_count != 0;
    if (gas && !soil && !sph) return 1;
    if (soil && !gas && !sph) return 2;
    if (sph && !gas && !soil) return 3;
    return 0;
}

namespace {

template <int Variant>
void collision_variant_launch(const CollisionInputs& in, const ParticleParams& p, bool count) {
    if (count)
        host_launch(in.n, [&](std::uint64_t s) { collision_body<Variant, true>(s, in, p); });
    else
        host_launch(in.n, [&](std::uint64_t s) { collision_body<Variant, false>(s, in, p); });
}

template <int Mask> void vel_mask_launch(const VelInputs& in, const ParticleParams& p) {
    if (p.soil_uniform_flag != 0)
        host_launch(in.n, [&](std::uint64_t i) { vel_mix_body<Mask, true>(i, in, p); });
    else
        host_launch(in.n, [&](std::uint64_t i) { vel_mix_body<Mask, false>(i, in, p); });
}

[[noreturn]] void contact_list_stop(std::uint32_t particle, std::uint64_t max_contacts) {
    std::fprintf(stderr,
                 " Error: the contact list of particle %u is full (max_contacts %llu): its "
                 "further contacts would be lost\n",
                 particle + 1, static_cast<unsigned long long>(max_contacts));
    std::fflush(stderr);
    program_exit_(1);
}

} // namespace

void launch_collision(const CollisionInputs& in, const ParticleParams& p, bool count_flag) {
    switch (collision_variant(p)) {
    case 1:
        collision_variant_launch<1>(in, p, count_flag);
        break;
    case 2:
        collision_variant_launch<2>(in, p, count_flag);
        break;
    case 3:
        collision_variant_launch<3>(in, p, count_flag);
        break;
    default:
        collision_variant_launch<0>(in, p, count_flag);
        break;
    }
}

void launch_flow(const FlowInputs& in, const ParticleParams& p, std::uint64_t n) {
    host_launch(n, [&](std::uint64_t s) { flow_body(s, in, p); });
}

void launch_vel(const VelInputs& in, const ParticleParams& p) {
    const bool gas = p.air_count + p.he_count != 0;
    const int mask = (gas ? 1 : 0) | (p.soil_count != 0 ? 2 : 0) | (p.sph_count != 0 ? 4 : 0);
    VelInputs v = in;
    v.afterburn = p.air_count != 0 && p.he_count != 0 ? 1 : 0;
    if (p.sph_count != 0 && (in.sph_force == nullptr || in.sph_aux_a == nullptr)) {
        std::fprintf(stderr, " Error: the velocity phase was given SPH particles without their "
                             "SPH force pass\n");
        std::fflush(stderr);
        program_exit_(1);
    }
    switch (mask) {
    case 0:
        vel_mask_launch<0>(v, p);
        break;
    case 1:
        vel_mask_launch<1>(v, p);
        break;
    case 2:
        vel_mask_launch<2>(v, p);
        break;
    case 3:
        vel_mask_launch<3>(v, p);
        break;
    case 4:
        vel_mask_launch<4>(v, p);
        break;
    case 5:
        vel_mask_launch<5>(v, p);
        break;
    case 6:
        vel_mask_launch<6>(v, p);
        break;
    default:
        vel_mask_launch<7>(v, p);
        break;
    }
    if (gas) host_launch(v.n, [&](std::uint64_t i) { vel_gas_body(i, v, p); });
}

void launch_update_coord(std::uint32_t* inactive, Float4* pos, Float4* vel, float* speed, float dt,
                         std::uint64_t n, float vmax_solid, float vmax_gas, const ParticleParams& p,
                         double dt_sph) {
    std::fill_n(speed, n, 0.0f);
    host_launch(n, [&](std::uint64_t i) {
        update_coord_body(i, inactive, pos, vel, speed, dt, vmax_solid, vmax_gas, p, dt_sph);
    });
}

void launch_energy_momentum(const std::uint32_t* inactive, const Float4* vel, Float4* momentum,
                            std::uint64_t n) {
    std::fill_n(momentum, n, Float4{0.0f, 0.0f, 0.0f, 0.0f});
    host_launch(n, [&](std::uint64_t i) { energy_momentum_body(i, inactive, vel, momentum); });
}

void ParticleStepArrays::resize(std::uint64_t count, std::uint64_t soil, std::uint64_t slots,
                                std::uint64_t max_cells, bool soil_arrays, std::uint64_t sph) {
    n = count;
    max_contacts = slots;
    cells = max_cells;
    const std::size_t N = count;
    for (auto* v :
         {&pos, &vel, &force, &sorted_pos, &sorted_vel, &pos_out, &vel_out, &flow_vel, &momentum})
        v->assign(N, Float4{0.0f, 0.0f, 0.0f, 0.0f});
    for (auto* v : {&inactive, &skip_collision, &hash, &index, &hash_alt, &index_alt, &mix_collided,
                    &collided, &count_out})
        v->assign(N, 0u);
    for (auto* v :
         {&mass, &internal_in, &energy_ratio, &afterburn_energy, &air_ratio, &afterburn_rate,
          &afterburn_threshold, &flow_kinetic, &flow_variance, &speed, &internal_out, &gas_kinetic})
        v->assign(N, 0.0f);
    for (auto* v : {&normal_stiffness, &overlap_limit, &friction, &damping})
        v->assign(soil_arrays ? std::max<std::uint64_t>(soil, 1) : 0, 0.0f);
    // Indexed from the explosive end: the soil grains, then the SPH particles.
    solid_kinetic.assign(std::max<std::uint64_t>(soil + sph, 1), 0.0f);
    for (auto* v : {&elastic_energy, &damping_energy, &friction_energy})
        v->assign(std::max<std::uint64_t>(soil, 1), 0.0f);
    partner.assign(N, -1);
    contacts.assign(std::max<std::uint64_t>(slots * count, 1), -1);
    cell_start.assign(max_cells + 2, 0u);
    cell_end.assign(max_cells + 2, 0u);
}

void ParticleStepArrays::release() {
    const auto drop = [](auto& v) { std::remove_reference_t<decltype(v)>().swap(v); };
    for (auto* v :
         {&pos, &vel, &force, &sorted_pos, &sorted_vel, &pos_out, &vel_out, &flow_vel, &momentum})
        drop(*v);
    for (auto* v : {&inactive, &skip_collision, &hash, &index, &hash_alt, &index_alt, &mix_collided,
                    &collided, &count_out, &cell_start, &cell_end})
        drop(*v);
    for (auto* v : {&mass,
                    &internal_in,
                    &energy_ratio,
                    &afterburn_energy,
                    &air_ratio,
                    &afterburn_rate,
                    &afterburn_threshold,
                    &flow_kinetic,
                    &flow_variance,
                    &speed,
                    &internal_out,
                    &gas_kinetic,
                    &normal_stiffness,
                    &overlap_limit,
                    &friction,
                    &damping,
                    &solid_kinetic,
                    &elastic_energy,
                    &damping_energy,
                    &friction_energy})
        drop(*v);
    drop(contacts);
    drop(partner);
    n = max_contacts = cells = 0;
}

const std::uint32_t* particle_neighbour_grid(ParticleStepArrays& a, const ParticleParams& p) {
    const std::uint64_t n = a.n;
    const std::uint64_t cells = std::uint64_t{cell_count(p.grid_dims)} + 2;
    if (cells > a.cell_start.size()) {
        // Only a grid larger than the one sized for grows the tables, once.
        a.cell_start.resize(cells);
        a.cell_end.resize(cells);
    }
    // 1. Neighbour grid.
    std::fill_n(a.contacts.begin(), std::min<std::uint64_t>(a.contacts.size(), a.max_contacts * n),
                -1);
    std::fill(a.partner.begin(), a.partner.end(), -1);
    std::fill_n(a.cell_start.begin(), cells, 0u);
    std::fill_n(a.cell_end.begin(), cells, 0u);
    host_launch(n, [&](std::uint64_t i) {
        particle_hash_body(i, a.hash.data(), a.index.data(), a.pos.data(), a.inactive.data(), p);
    });
    DeviceDoubleBuffer<unsigned> keys(a.hash.data(), a.hash_alt.data());
    DeviceDoubleBuffer<unsigned> values(a.index.data(), a.index_alt.data());
    radix_sort_pairs(keys, values, a.sort_storage, static_cast<std::int32_t>(n), nullptr);
    const std::uint32_t* sorted_hash = keys.current();
    const std::uint32_t* sorted_index = values.current();
    host_launch(n, [&](std::uint64_t t) {
        reorder_body(t, a.cell_start.data(), a.cell_end.data(), a.sorted_pos.data(),
                     a.sorted_vel.data(), sorted_hash, sorted_index, a.pos.data(), a.vel.data(), n);
    });
    return sorted_index;
}

void particle_collision_search(ParticleStepArrays& a, const ParticleParams& p,
                               const std::uint32_t* sorted_index, const ParticleStepSettings& s) {
    const std::uint64_t n = a.n;
    CollisionInputs c{};
    c.inactive = a.inactive.data();
    c.skip_collision = a.skip_collision.data();
    c.count_out = a.count_out.data();
    c.contacts = a.contacts.data();
    c.partner = a.partner.data();
    c.sorted_pos = a.sorted_pos.data();
    c.sorted_vel = a.sorted_vel.data();
    c.smoothing_length = a.smoothing_length;
    c.sorted_index = sorted_index;
    c.cell_start = a.cell_start.data();
    c.cell_end = a.cell_end.data();
    collision_signs(s.step, c.sign);
    c.n = n;
    c.max_contacts = a.max_contacts;
    c.dt = s.dt_coord > 0.0f ? s.dt_coord : 0.5f * (s.dt + s.dt2);
    a.overflow = 0xffffffffu;
    c.overflow = &a.overflow;
    launch_collision(c, p, false);
    if (a.overflow != 0xffffffffu) contact_list_stop(a.overflow, a.max_contacts);
}

void particle_flow_stage(ParticleStepArrays& a, const ParticleParams& p,
                         const std::uint32_t* sorted_index, const ParticleStepSettings& s) {
    const std::uint64_t n = a.n;
    if (s.flow && p.he_end > 0) {
        std::fill(a.flow_kinetic.begin(), a.flow_kinetic.end(), 0.0f);
        std::fill(a.flow_variance.begin(), a.flow_variance.end(), 0.0f);
        const FlowInputs f{a.inactive.data(), a.flow_kinetic.data(), a.flow_variance.data(),
                           a.flow_vel.data(), a.sorted_pos.data(),   a.sorted_vel.data(),
                           sorted_index,      a.cell_start.data(),   a.cell_end.data()};
        launch_flow(f, p, n);
    }
}

void particle_velocity_stage(ParticleStepArrays& a, const ParticleParams& p,
                             const ParticleStepSettings& s) {
    const std::uint64_t n = a.n;
    std::fill(a.mix_collided.begin(), a.mix_collided.end(), 0u);
    std::fill(a.collided.begin(), a.collided.end(), 0u);
    std::fill(a.internal_out.begin(), a.internal_out.end(), 0.0f);
    // 4.-5. Velocity phase on copies of the records.
    std::copy(a.pos.begin(), a.pos.end(), a.pos_out.begin());
    std::copy(a.vel.begin(), a.vel.end(), a.vel_out.begin());
    VelInputs v{};
    v.va = {a.mix_collided.data(), a.inactive.data(), a.collided.data(), a.contacts.data(),
            a.partner.data(),      a.mass.data(),     a.pos_out.data(),  a.vel_out.data(),
            a.force.data(),        a.flow_vel.data()};
    v.ga = {a.afterburn_energy.data(), a.air_ratio.data(), a.afterburn_rate.data(),
            a.afterburn_threshold.data()};
    v.sa = {a.normal_stiffness.data(), a.overlap_limit.data(), a.friction.data(), a.damping.data()};
    v.ea.elastic_energy = a.elastic_energy.data();
    v.ea.damping_energy = a.damping_energy.data();
    v.ea.friction_energy = a.friction_energy.data();
    v.ea.internal_in = a.internal_in.data();
    v.ea.internal_out = a.internal_out.data();
    v.ea.gas_kinetic = a.gas_kinetic.data();
    v.ea.solid_kinetic = a.solid_kinetic.data();
    v.ea.energy_ratio = a.energy_ratio.data();
    v.pos = a.pos.data();
    v.vel = a.vel.data();
    v.dt = s.dt;
    v.dt2 = s.dt2;
    v.max_contacts = a.max_contacts;
    v.n = n;
    v.sph_force = a.sph_force;
    v.sph_aux_a = a.sph_aux_a;
    v.dt_sph = s.dt_exact;
    launch_vel(v, p);
}

void particle_coordinate_stage(ParticleStepArrays& a, const ParticleParams& p,
                               const ParticleStepSettings& s) {
    const std::uint64_t n = a.n;
    // 6. Coordinates, walls and momentum on the new records.
    launch_update_coord(a.inactive.data(), a.pos_out.data(), a.vel_out.data(), a.speed.data(),
                        s.dt_coord > 0.0f ? s.dt_coord : 0.5f * (s.dt + s.dt2), n, s.vmax_solid,
                        s.vmax_gas, p, s.dt_coord_exact);
    launch_energy_momentum(a.inactive.data(), a.vel_out.data(), a.momentum.data(), n);
    std::copy(a.pos_out.begin(), a.pos_out.end(), a.pos.begin());
    std::copy(a.vel_out.begin(), a.vel_out.end(), a.vel.begin());
}

void particle_device_step(ParticleStepArrays& a, const ParticleParams& p,
                          const ParticleStepSettings& s) {
    if (a.n == 0) return;
    const std::uint32_t* sorted_index = particle_neighbour_grid(a, p);
    particle_flow_stage(a, p, sorted_index, s);
    particle_collision_search(a, p, sorted_index, s);
    particle_velocity_stage(a, p, s);
    particle_coordinate_stage(a, p, s);
}

} // namespace tervane::gpu
