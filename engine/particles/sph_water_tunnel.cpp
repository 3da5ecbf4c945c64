// The SPH water tunnel (see sph_water_tunnel.hpp).
#include "particles/sph_water_tunnel.hpp"

#include "core/echo.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/text.hpp"
#include "model/command_words.hpp"
#include "model/curves.hpp"
#include "particles/particle_dynamics.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tervane {
namespace {

constexpr std::int32_t kKeyword = 238;
// History values copied per particle. The copies do not check the room of ip_pdomain_hist, so it
// must hold at least this many blocks of S values.
constexpr std::int32_t kHistory = 23;

namespace msg {
constexpr std::int32_t only_one = 237, invalid_curve = 10, invalid_subdomain = 271,
                       no_particles = 207, bad_dimensions = 269, no_layer = 287, too_few = 88;
}

// One particle of the upstream layer as it was at set-up.
struct Entry {
    std::int32_t last = 0; // particle last inserted for this entry (from 1)
    std::int32_t clamp = 0;
    std::array<float, 4> coord{}, velo{};
    float mass = 0, rad = 0, eint = 0, pres = 0, pres0 = 0;
    std::array<float, 6> stress{};
    std::array<float, kHistory> hist{};
};

// The set-up fixes the particle range, the spacing and the stored layer values. Later steps change
// U when a curve drives it, and the last inserted particle of each layer entry.
struct State {
    bool active = false;
    float U = 0.0f, end = 1e20f;
    std::int32_t curve = 0;
    std::int32_t first = 0, last = 0;  // particle range of the sub-domain (from 1)
    std::int64_t S = 0, sph_first = 0; // SPH count and first SPH particle (from 1)
    // Smallest x gap between the upstream layer and the particles behind it, found at set-up; the
    // distance the last copy must travel before the next goes in.
    float spacing = 0.0f;
    std::vector<Entry> layer;
};
State st;

// Particle numbers start at 1, so particle 1 is the record at offset 0. Words 0 to 2 are the
// position, and the step also reads word 3.
float* coord_of(std::int32_t p) {
    return ptr(ip_pdomain_coord) + kParticleCoordStride * std::int64_t{p - 1};
}
float* velo_of(std::int32_t p) {
    return ptr(ip_pdomain_velo) + kParticleCoordStride * std::int64_t{p - 1};
}

} // namespace

void sph_water_tunnel_reset() {
    st = State{};
}

bool sph_water_tunnel_active() {
    return st.active;
}

// The reset comes first and the state is filled after the last check, so a missing or faulty
// command leaves the tunnel inactive.
void sph_water_tunnel_echo() {
    sph_water_tunnel_reset();
    const std::int32_t n = cmd::count(kKeyword);
    if (n <= 0) return;
    if (n > 1) {
        msg_error(kKeyword, 2, 0, 0, msg::only_one, 1);
        return;
    }
    const std::int32_t id = cmd::int_word(kKeyword, 1);
    double U = cmd::real_word(kKeyword, 1);
    const double end = cmd::real_word(kKeyword, 2);
    const NamedArray<Pool::r> marks = sub(ip_rfcn, kKeyword);
    // A nonzero function ID takes precedence over the velocity number: U then becomes the curve's
    // value at time zero, and an ID that finds no curve is an error.
    const std::int32_t fid =
        room(marks) >= 1 ? static_cast<std::int32_t>(std::lround(at(marks, 1))) : 0;
    std::int32_t curve = 0;
    if (fid != 0) {
        curve = curve_index(fid, 0);
        if (curve == 0) {
            msg_error_entity(kKeyword, 1, 2, 0, msg::invalid_curve, 1, fid, 0, 0);
            return;
        }
        U = curve_value(curve, 0.0);
    }

    // The SPH sub-domain.
    const std::int64_t records = room(ip_pdomain_isub) / 100;
    std::int32_t first = 0, last = 0;
    bool found = false;
    for (std::int64_t r = 0; r < records && !found; ++r) {
        // A record is 100 words: the ID in word 6, the kind in word 1 and the particle range in
        // words 4 and 5. The first match ends the search.
        const std::int32_t* w = ptr(ip_pdomain_isub) + 100 * r;
        if (w[6] != id || w[1] != 4) continue;
        found = true;
        first = w[4];
        last = w[5];
    }
    if (!found) {
        msg_error_entity(kKeyword, 1, 1, 0, msg::invalid_subdomain, 1, id, 0, 0);
        return;
    }
    const std::int32_t* leak = ptr(ip_pdomain_leak);
    const std::int32_t* d = ptr(ip_pdomain_idata);
    const std::int64_t total = std::int64_t{d[0]} + d[1] + d[2] + d[3];
    // The range is cut to the particles that exist, because it indexes the arrays directly from
    // here on. An empty result falls through to the no_particles error.
    first = std::max(first, 1);
    last = static_cast<std::int32_t>(std::min<std::int64_t>(last, total));
    double xmin = 1e30;
    bool any = false;
    for (std::int32_t p = first; p <= last; ++p) {
        if (leak[p - 1] == 1) continue;
        any = true;
        // The x velocity is set for the particles in play; their y and z components stay as they
        // were here and are zeroed in the stored layer alone.
        velo_of(p)[0] = static_cast<float>(U);
        xmin = std::min(xmin, double(coord_of(p)[0]));
    }
    if (!any) {
        msg_error(kKeyword, 1, 1, 0, msg::no_particles, 1);
        return;
    }
    // Below this gap a particle counts as lying in the upstream plane. It scales with the
    // coordinate because positions are floats: xmin = -250 gives 2.5e-5, while xmin = 0.5 gives
    // 1e-7.
    const double e1 = std::max(std::max(std::fabs(xmin), 1.0) * 1.0e-7, 1.0e-12);
    double s = 1e30;
    for (std::int32_t p = first; p <= last; ++p) {
        if (leak[p - 1] == 1) continue;
        const double dx = double(coord_of(p)[0]) - xmin;
        if (dx > e1) s = std::min(s, dx);
    }
    // With no particle beyond the upstream plane there is no second layer, so no spacing can be
    // measured.
    if (!(s < 1e30)) {
        msg_error(kKeyword, 1, 1, 0, msg::bad_dimensions, 1);
        return;
    }
    // The layer tolerance follows the spacing: s = 0.01 gives 1e-7, so particles from the next
    // layer cannot be taken in.
    const double e2 = std::max(s * 1.0e-5, 1.0e-12);
    std::vector<std::int32_t> layer;
    for (std::int32_t p = first; p <= last; ++p)
        if (leak[p - 1] != 1 && std::fabs(double(coord_of(p)[0]) - xmin) <= e2) layer.push_back(p);
    // Insertion sort by y, then z, each beyond the layer tolerance.
    const auto behind = [&](std::int32_t a, std::int32_t b) {
        const float *pa = coord_of(a), *pb = coord_of(b);
        const double dy = double(pa[1]) - pb[1], dz = double(pa[2]) - pb[2];
        return dy > e2 || (std::fabs(dy) <= e2 && dz > e2);
    };
    for (std::size_t i = 1; i < layer.size(); ++i) {
        const std::int32_t p = layer[i];
        std::size_t j = i;
        while (j > 0 && behind(layer[j - 1], p)) {
            layer[j] = layer[j - 1];
            --j;
        }
        layer[j] = p;
    }
    if (layer.empty()) {
        msg_error(kKeyword, 1, 1, 0, msg::no_layer, 1);
        return;
    }

    echo_title("[ SPH WATER TUNNEL ]", 0, 20, 0);
    echo_title(echo_label("  Sub ID"), id, 30, 1);
    echo_string(echo_label("  TITLE"), text::trim_right(cmd::text(kKeyword, 1, 160)), 30, 160);
    if (curve != 0)
        echo_title(echo_label("  Flow velocity function ID"), fid, 30, 1);
    else
        echo_real(echo_label("  Flow velocity"), U, 30);

    st.U = static_cast<float>(U);
    st.end = end == 0.0 ? 1e20f : static_cast<float>(end);
    st.curve = curve;
    st.first = first;
    st.last = last;
    st.S = d[3];
    // SPH particles come last in the particle arrays, after the three other kinds. Counts of 100,
    // 0, 50 and 2000 put the first SPH particle at 151.
    st.sph_first = std::int64_t{d[0]} + d[1] + d[2] + 1;
    st.spacing = static_cast<float>(s);
    const std::int64_t S = st.S;
    for (const std::int32_t p : layer) {
        Entry e;
        const std::int64_t I = p - st.sph_first; // SPH-local
        e.last = p;
        e.clamp = at(ip_pdomain_clamp, p);
        std::copy_n(coord_of(p), 4, e.coord.begin());
        std::copy_n(velo_of(p), 4, e.velo.begin());
        e.velo[0] = st.U;
        e.velo[1] = e.velo[2] = 0.0f;
        e.mass = at(ip_pdomain_mass, p);
        e.rad = at(ip_pdomain_rad, p);
        e.eint = at(ip_pdomain_eint, p);
        e.pres = at(ip_pdomain_pres, p);
        e.pres0 = at(ip_pdomain_pres0, p);
        // The stress and history arrays cover SPH particles alone and start at the first of them,
        // hence the local index and its bounds.
        if (I >= 0 && I < S) {
            std::copy_n(ptr(ip_pdomain_stress) + 6 * I, 6, e.stress.begin());
            // History is stored one variable after another, S values each: with S = 1000, variable
            // 2 of local particle 4 is at 2004.
            for (std::int32_t k = 0; k < kHistory; ++k)
                e.hist[static_cast<std::size_t>(k)] = ptr(ip_pdomain_hist)[k * S + I];
        }
        st.layer.push_back(e);
    }
    st.active = true;
}

// Needs the positions of this cycle. Velocities are adjusted first, then the travel of the last
// copy decides whether a new layer goes in.
void sph_water_tunnel_step() {
    if (!st.active) return;
    const double t = time_data[kCurrentTime];
    if (t > st.end) return;
    if (st.curve != 0) {
        const auto U = static_cast<float>(curve_value(st.curve, t));
        if (U != st.U) {
            // Adding the change instead of setting U keeps each particle's departure from the
            // flow: when U goes from 2 to 2.5, a particle at 1.8 goes to 2.3.
            for (std::int32_t p = st.first; p <= st.last; ++p)
                velo_of(p)[0] += U - st.U;
            st.U = U;
        }
    }
    // The last inserted layer moves at U; it is followed once all of it has moved by s.
    double moved = 1e30;
    for (const Entry& e : st.layer) {
        if (e.last < st.first || e.last > st.last) continue;
        float* v = velo_of(e.last);
        v[0] = st.U;
        v[1] = v[2] = 0.0f;
        // The slowest particle counts, measured from its set-up x, so the whole layer has cleared
        // the entry before another is placed there.
        moved = std::min(moved, double(coord_of(e.last)[0]) - e.coord[0]);
    }
    // The outflow end is held at U.
    const double x1 = at(ip_pdomain_rdata, 4);
    for (std::int32_t p = st.first; p <= st.last; ++p) {
        const float* x = coord_of(p);
        // The held zone reaches back from x1 by three times the fourth word of the particle's own
        // coordinate record, so its depth can differ between particles.
        if (x[0] > x1 - 3.0 * x[3]) velo_of(p)[0] = st.U;
    }
    if (moved < st.spacing) return;

    std::int32_t* leak = ptr(ip_pdomain_leak);
    std::int32_t* active = ptr(ip_pdomain_active);
    // Free slots are counted before anything is written, so a shortage is reported without leaving
    // part of a layer inserted.
    std::int64_t free = 0;
    for (std::int32_t p = st.first; p <= st.last; ++p)
        if (leak[p - 1] == 1 || active[p - 1] == 0) ++free;
    if (free < static_cast<std::int64_t>(st.layer.size())) {
        msg_error(kKeyword, 1, 0, 0, msg::too_few, 1);
        return;
    }
    const std::int64_t S = st.S;
    // The cursor starts one before the range because the loop advances before it tests. It carries
    // on from entry to entry, so no slot is taken twice: free slots 12, 15 and 19 go to the first
    // three entries in order.
    std::int32_t slot = st.first - 1;
    for (Entry& e : st.layer) {
        do
            ++slot;
        while (slot <= st.last && !(leak[slot - 1] == 1 || active[slot - 1] == 0));
        if (slot > st.last) {
            msg_error(kKeyword, 1, 0, 0, msg::too_few, 1);
            return;
        }
        const std::int32_t p = slot;
        // The copy returns to its set-up position, so the gap to the previous layer is the
        // distance that layer moved: with a spacing of 0.01 and a travel of 0.0103, the gap is
        // 0.0103.
        std::copy_n(e.coord.begin(), 4, coord_of(p));
        // The reference position is replaced too, since the slot still holds that of its former
        // particle.
        for (int a = 0; a < 3; ++a)
            at(ip_pdomain_ini_coord, 3 * std::int64_t{p - 1} + a + 1) =
                e.coord[static_cast<std::size_t>(a)];
        std::copy_n(e.velo.begin(), 4, velo_of(p));
        at(ip_pdomain_mass, p) = e.mass;
        at(ip_pdomain_rad, p) = e.rad;
        at(ip_pdomain_eint, p) = e.eint;
        at(ip_pdomain_pres, p) = e.pres;
        at(ip_pdomain_pres0, p) = e.pres0;
        at(ip_pdomain_clamp, p) = e.clamp;
        const std::int64_t I = p - st.sph_first;
        if (I >= 0 && I < S) {
            std::copy(e.stress.begin(), e.stress.end(), ptr(ip_pdomain_stress) + 6 * I);
            for (std::int32_t k = 0; k < kHistory; ++k)
                ptr(ip_pdomain_hist)[k * S + I] = e.hist[static_cast<std::size_t>(k)];
        }
        // These flags put the particle back in play and also take the slot out of later searches
        // for free ones.
        leak[p - 1] = 0;
        active[p - 1] = 1;
        // The slot's two element words and its contact values below belong to the former particle.
        // Arrays without room for this particle are passed over.
        for (int k = 1; k <= 2; ++k)
            if (room(ip_pdomain_element) >= 2 * std::int64_t{p})
                at(ip_pdomain_element, 2 * std::int64_t{p - 1} + k) = 0;
        if (room(ip_pdomain_cparm) >= p) at(ip_pdomain_cparm, p) = 0;
        // Forces left from the former particle would otherwise act on the new one.
        if (room(ip_pdomain_force) >= kParticleForceStride * std::int64_t{p})
            std::fill_n(ptr(ip_pdomain_force) + kParticleForceStride * std::int64_t{p - 1},
                        kParticleForceStride, 0.0f);
        for (auto a : {ip_pdomain_fforce, ip_pdomain_dforce, ip_pdomain_eforce})
            if (room(a) >= 3 * std::int64_t{p})
                std::fill_n(ptr(a) + 3 * std::int64_t{p - 1}, 3, 0.0f);
        // The next call follows this copy; the entry's stored coordinates stay at set-up, so its
        // travel starts again near zero.
        e.last = p;
    }
}

} // namespace tervane
