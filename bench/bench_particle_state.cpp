// The particle state file of 10^6 particles (a quarter in each group, every tenth leaked) to
// /dev/shm: written as a dump writes it and read back by the data pass. Bytes per second are
// those of the file, to set beside BM_DatabaseWrite of bench_dump.

#include "app/engine_reset.hpp"
#include "core/echo.hpp"
#include "core/named_arrays.hpp"
#include "core/pools.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "output/durable_file.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_state_files.hpp"
#include "particles/pdomain_state_read.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tervane;

// A multiple of ten, so each group, starting at particle 0, 250,000, 500,000 or 750,000, has
// exactly a tenth of its particles marked as leaked; the equal group counts in the read case rest
// on this.
constexpr std::int32_t kQuarter = 250000;
const std::string kFolder = "/dev/shm/tervane_bench_particle_state/";
// Built from the folder name, so it must stay defined after it: constants in one source file are
// initialised in order of definition.
const std::string kFile = kFolder + "particles.bin";

// Owns the arrays that the view points into. The view holds raw pointers, so the object must stay
// where it was built and its vectors must not be resized afterwards; a copy's view would still
// point into the original.
struct Source {
    std::vector<std::int32_t> leak, active, type, id, isph, ipart, subid;
    std::vector<float> coord, velo, one, five, soil, sph, stress, hist, rdata;
    std::string title;
    ParticleStateView view;

    Source() {
        const std::size_t t = 4 * std::size_t{kQuarter}, n = kQuarter;
        leak.assign(t, 0);
        for (std::size_t p = 0; p < t; p += 10)
            leak[p] = 1;
        active.assign(t, 1);
        type.assign(t, 1);
        id.assign(t, 1);
        // Integer division numbers the groups from 1: particle 249,999 gives 0 + 1 = 1, particle
        // 250,000 gives 1 + 1 = 2.
        for (std::size_t p = 0; p < t; ++p)
            type[p] = id[p] = static_cast<std::int32_t>(p / n) + 1;
        coord.assign(8 * t, 1.5f);
        velo.assign(8 * t, 2.5f);
        one.assign(t, 0.5f);
        five.assign(5 * t, 0.25f);
        // These four arrays cover a single group, so their length is a multiple of n and not of t;
        // the history alone is 23 * 250,000 = 5,750,000 values.
        soil.assign(5 * n, 1.0f);
        sph.assign(3 * n, 1.0f);
        stress.assign(6 * n, 1.0f);
        hist.assign(23 * n, 1.0f);
        rdata.assign(100, 0.0f);
        isph.assign(100, 0);
        isph[2] = 1;
        isph[3] = kQuarter;
        for (std::int32_t s = 1; s <= 4; ++s) {
            // Rows 1 to 4 get the codes 1001, 2001, 3001 and 3001, because the minimum caps the
            // last one.
            const std::int32_t w[10] = {s, 1000 * std::min(s, 3) + 1, kQuarter, 0, 0, 0, 0, 0, 0,
                                        0};
            ipart.insert(ipart.end(), w, w + 10);
            title += text::field("sub-domain", 100);
            subid.push_back(s);
        }
        ParticleStateView& v = view;
        for (int g = 0; g < 4; ++g)
            v.n[g] = kQuarter;
        v.rdata = rdata.data();
        v.leak = leak.data();
        v.active = active.data();
        v.type = type.data();
        v.id = id.data();
        v.coord = coord.data();
        v.velo = velo.data();
        v.coord_stride = 8;
        // Seven fields share one array and two share another, which saves memory; changing a value
        // for one field changes it for the others too.
        v.rad = v.eint = v.mass = v.xi = v.eta = v.tdet = v.pres = one.data();
        v.edet = v.cinit = five.data();
        v.soil = soil.data();
        v.sph = sph.data();
        v.stress = stress.data();
        v.hist = hist.data();
        v.isph = isph.data();
        v.sph_records = 1;
        v.ipart = ipart.data();
        v.title = title.data();
        v.subid = subid.data();
        v.records_a = 4;
    }
};

// Built on the first call and then kept, so later writes reuse the same arrays and the view's
// pointers stay valid.
Source& source() {
    static Source s;
    return s;
}

// Returns the file's length in bytes, or 0 if it could not be opened or finished.
std::int64_t write_file() {
    DurableWriter w;
    if (!w.open(kFile)) return 0;
    pdomain_state_file_write(source().view, true,
                             [&](const void* d, std::size_t n) { framed_record_write(w, d, n); });
    // The length is taken while the writer is still open, before finishing it.
    const auto bytes = static_cast<std::int64_t>(w.length());
    return w.finish() ? bytes : 0;
}

// The library may call a benchmark function several times while it settles the iteration count, so
// the reset and the folder creation run once only.
void set_up() {
    static bool ready = false;
    if (ready) return;
    ready = true;
    engine_reset();
    std::filesystem::create_directories(kFolder);
    echo_enabled = 0;
    db_init();
}

void BM_ParticleStateWrite(benchmark::State& state) {
    set_up();
    std::int64_t bytes = 0;
    for (auto _ : state)
        bytes = write_file();
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ParticleStateWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParticleStateRead(benchmark::State& state) {
    set_up();
    // Writes its own input, so this case also works when it is selected alone.
    const std::int64_t bytes = write_file();
    // Arrays sized for the written particles, as the header pass sizes them.
    const std::int64_t n = kQuarter - kQuarter / 10, t = 4 * n;
    db_resize(ip_pdomain_idata, 0, 100);
    db_resize(ip_pdomain_rdata, 0, 100);
    // Each group keeps 250,000 - 25,000 = 225,000 particles, 900,000 in all.
    for (int g = 1; g <= 4; ++g)
        at(ip_pdomain_idata, g) = static_cast<std::int32_t>(n);
    at(ip_pdomain_idata, 40) = 1;
    for (auto a : {ip_pdomain_coord, ip_pdomain_velo})
        db_resize(a, 0, 8 * t);
    for (auto a : {ip_pdomain_rad, ip_pdomain_eint, ip_pdomain_mass, ip_pdomain_xi, ip_pdomain_eta,
                   ip_pdomain_tdet, ip_pdomain_tdeath, ip_pdomain_pres})
        db_resize(a, 0, t);
    for (auto a : {ip_pdomain_leak, ip_pdomain_active, ip_pdomain_type})
        db_resize(a, 0, t);
    db_resize(ip_pdomain_edet, 0, 5 * t);
    db_resize(ip_pdomain_cinit, 0, 5 * t);
    db_resize(ip_pdomain_cmat_soil, 0, 5 * n);
    db_resize(ip_pdomain_cmat_sph, 0, 3 * n);
    db_resize(ip_pdomain_stress, 0, 6 * n);
    db_resize(ip_pdomain_hist, 0, 23 * n);
    db_resize(ip_pdomain_isph, 0, 100);
    // Four records of 10 integers, and below four titles of 100 characters, as the source lays
    // them out.
    db_resize(ip_pdomain_ipart, 0, 40);
    db_resize(ip_pdomain_title, 0, 400);
    pdomain_module.records = 4;
    const std::string name = text::field(kFile, 160);
    const std::int32_t words[2] = {0, 0};
    db_append(ip_ckey, 108, name.data(), 160);
    db_append(ip_ikey, 108, words, 2);
    // Assigned and not incremented, so the count stays 1 when this function is entered again.
    keyword_counts[108 - 1] = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(binary_include_particle_read(0));
    state.SetBytesProcessed(state.iterations() * bytes);
}
// Wall time, so that time spent waiting on the file counts in the byte rate.
BENCHMARK(BM_ParticleStateRead)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
