/*
 * Turns the particle domain into a sequence of records handed one by one to a sink, in either a
 * particle or a blast layout. A view first collects pointers and sizes from the named arrays; a
 * writer then counts what survives and gathers array after array into one reused buffer. The
 * counts record goes out ahead of the data, so sub-domain merging and SPH record compaction run
 * before it. The particle layout applies the same leak filter in the same order throughout, so
 * entry k of its whole-domain records is the same particle.
 */
#include "particles/pdomain_state_files.hpp"

#include "core/named_arrays.hpp"
#include "model/id_maps.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_setup.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kSphWords = 100;
constexpr std::int32_t kRecordWords = 10;
constexpr std::int32_t kTitleLength = 100;
constexpr std::int32_t kHistoryBlocks = 23;
constexpr std::int32_t kSoilBlocks = 5;

// n counts elements, not bytes, and 0 still hands out an empty record. The sink must be done with
// the data when it returns, since the next block overwrites the buffer.
template <class T> void put(const StateRecordSink& record, const T* data, std::int64_t n) {
    record(data, static_cast<std::size_t>(n) * sizeof(T));
}

// The writer's pass over the particles: which are written, and the gathers into one buffer.
class Writer {
  public:
    // Running sums give the global index at which each group starts: sizes 10, 5, 20, 8 become 0,
    // 10, 15, 35, 43, the last being the total. View and sink are kept by reference and must
    // outlive the writer.
    Writer(const ParticleStateView& v, const StateRecordSink& record) : v_(v), record_(record) {
        for (int g = 0; g < 4; ++g) {
            first_[g + 1] = first_[g] + v.n[g];
        }
    }

    // No particle is filtered here; the leak flags are written instead, so the records stay as
    // long as the group sizes say. Arrays with one value per particle go straight to the sink, and
    // only coordinates and velocities need a gather.
    void blast() {
        const std::int64_t m = first_[3];
        const std::int32_t kind = kBlastStateKind;
        put(record_, &kind, 1);
        put(record_, v_.n, 3);
        size_buffer(4 * m);
        put(record_, v_.leak, m);
        // Takes the first four values of each stride: with a stride of 8, particle 2 is read from
        // 16 to 19 and lands at 8 to 11.
        for (const float* a : {v_.coord, v_.velo}) {
            float* out = buffer();
            for (std::int64_t p = 0; p < m; ++p)
                std::copy_n(a + v_.coord_stride * p, 4, out + 4 * p);
            put(record_, out, 4 * m);
        }
        for (const float* a : {v_.rad, v_.eint, v_.mass, v_.eta})
            put(record_, a, m);
    }

    void particles() {
        const std::int64_t total = first_[4];
        // Written counts per group and per sub-domain index.
        std::int32_t w[4] = {0, 0, 0, 0};
        const std::int32_t subdomains = v_.records_a + v_.records_b;
        // An index in type may exceed the number of records. The count table is widened to the
        // largest one so that counting stays within bounds.
        std::int32_t top = subdomains;
        for (std::int64_t p = 0; p < total; ++p)
            top = std::max(top, v_.type[p]);
        std::vector<std::int32_t> per_subdomain(static_cast<std::size_t>(top) + 1, 0);
        for (int g = 0; g < 4; ++g)
            for (std::int64_t p = first_[g]; p < first_[g + 1]; ++p) {
                // Only leak 1 drops a particle; any other leak value is written along with its
                // flag.
                if (v_.leak[p] == 1) continue;
                ++w[g];
                const std::int32_t s = v_.type[p];
                if (s >= 1) ++per_subdomain[static_cast<std::size_t>(s)];
            }
        // Two records of one sub-domain (a new sub-domain beside the loaded particles of its id)
        // are saved as one: the particles carry only the id, so a later run could not tell
        // them apart and would count every particle to the first.
        for (std::int32_t s = 2; s <= subdomains; ++s) {
            auto& mine = per_subdomain[static_cast<std::size_t>(s)];
            if (mine == 0) continue;
            const std::int32_t* r = v_.ipart + std::int64_t{kRecordWords} * (s - 1);
            // A record folds into the first earlier one that still has particles, agrees in words
            // 1 and 2 and lies on the same side of records_a, because the two sides are counted
            // separately. With counts 4, 2, 3 on three matching records, the second makes the
            // first 6 and the third makes it 9. Emptied records have count 0 and can't become a
            // target.
            for (std::int32_t q = 1; q < s; ++q) {
                const std::int32_t* e = v_.ipart + std::int64_t{kRecordWords} * (q - 1);
                auto& first = per_subdomain[static_cast<std::size_t>(q)];
                if (first != 0 && e[0] == r[0] && e[1] == r[1] &&
                    (q <= v_.records_a) == (s <= v_.records_a)) {
                    first += mine;
                    mine = 0;
                    break;
                }
            }
        }
        // A used index without a record has nothing to write: only indices that have one count.
        std::int32_t c5 = 0, c6 = 0;
        for (std::int32_t s = 1; s <= subdomains; ++s)
            if (per_subdomain[static_cast<std::size_t>(s)] != 0) ++(s <= v_.records_a ? c5 : c6);
        const std::int32_t written = w[0] + w[1] + w[2] + w[3];

        std::vector<std::int32_t> sph_out(static_cast<std::size_t>(kSphWords) *
                                          std::max(v_.sph_records, 0));
        // The number of kept records is needed for the counts record, although the records
        // themselves are written after the SPH blocks.
        const std::int32_t c7 =
            pdomain_isph_compact(v_.leak, v_.isph, v_.sph_records, v_.n[3], first_[3],
                                 v_.material_user_id, sph_out.data());

        const std::int32_t kind = kParticleStateKind;
        put(record_, &kind, 1);
        const std::int32_t counts[8] = {w[0], w[1], w[2], w[3], c5, c6, c7, v_.contact_slots};
        put(record_, counts, 8);
        const double bounds[5] = {v_.rdata[44], v_.rdata[45], v_.rdata[46], v_.rdata[47],
                                  v_.step_bound};
        put(record_, bounds, 5);

        // Sized for the widest gathers: five values per particle of the domain, or 23 history
        // blocks of the SPH group. The six stress values per SPH particle fit within the latter.
        size_buffer(std::max<std::int64_t>(5 * total, kHistoryBlocks * std::int64_t{v_.n[3]}));
        // The integer and real gathers share this storage, so a block must be put out before the
        // next is gathered.
        std::int32_t* ints = reinterpret_cast<std::int32_t*>(buffer_.data());
        float* reals = buffer();
        // Calls visit with the global index p and the packed index k of each particle kept. Leak
        // flags 0, 1, 2, 0 give the pairs (0, 0), (2, 1), (3, 2).
        const auto each = [&](auto&& visit) {
            std::int64_t k = 0;
            for (std::int64_t p = 0; p < total; ++p)
                if (v_.leak[p] != 1) visit(p, k++);
        };
        for (const std::int32_t* a : {v_.leak, v_.active}) {
            each([&](std::int64_t p, std::int64_t k) { ints[k] = a[p]; });
            put(record_, ints, written);
        }
        for (const float* a : {v_.coord, v_.velo}) {
            each([&](std::int64_t p, std::int64_t k) {
                std::copy_n(a + v_.coord_stride * p, 4, reals + 4 * k);
            });
            put(record_, reals, 4 * std::int64_t{written});
        }
        for (const float* a : {v_.rad, v_.eint, v_.mass, v_.xi, v_.eta}) {
            each([&](std::int64_t p, std::int64_t k) { reals[k] = a[p]; });
            put(record_, reals, written);
        }
        const auto five = [&](const float* a) {
            each([&](std::int64_t p, std::int64_t k) { std::copy_n(a + 5 * p, 5, reals + 5 * k); });
            put(record_, reals, 5 * std::int64_t{written});
        };
        five(v_.edet);
        // The difference is taken in 8 bytes; the particle keeps its own time.
        each([&](std::int64_t p, std::int64_t k) {
            // Stored relative to the time of the dump: at time 0.2, a value of 0.5 is saved as 0.3
            // and one of 0.1 as -0.1.
            reals[k] = static_cast<float>(double(v_.tdet[p]) - v_.time);
        });
        put(record_, reals, written);
        five(v_.cinit);

        // Each particle's sub-domain id is the id of its own record, the one written with its
        // count below. (The rank of the particle's entry in the ascending list of ids gave
        // particles put back from state files, whose index is a record number, and decks with
        // sub-domains that got no particles the id of another sub-domain.)
        each([&](std::int64_t p, std::int64_t k) {
            const std::int32_t s = v_.type[p];
            // A merged record has the same id as its target, so reading the particle's own record
            // still gives the id that is written below. An index without a record, or an id of 0,
            // ends as kEmptySubdomainId.
            const std::int32_t id =
                s >= 1 && s <= subdomains ? v_.ipart[std::int64_t{kRecordWords} * (s - 1)] : 0;
            ints[k] = id != 0 ? id : kEmptySubdomainId;
        });
        put(record_, ints, written);

        // Blocks of the group-3 and group-4 particles, block after block.
        const auto blocks = [&](std::int32_t g, std::int32_t count, auto value) {
            // k runs on across the blocks, so the record is packed: 3 kept particles and 5 blocks
            // give 15 values. The q passed to value counts from the start of the group, not of the
            // domain.
            std::int64_t k = 0;
            for (std::int32_t b = 0; b < count; ++b)
                for (std::int64_t q = 0; q < v_.n[g]; ++q)
                    if (v_.leak[first_[g] + q] != 1) reals[k++] = value(b, q);
            put(record_, reals, k);
        };
        if (w[2] > 0)
            blocks(2, kSoilBlocks, [&](std::int32_t b, std::int64_t q) {
                // Blocks the domain doesn't hold are written as zeros, which keeps the record at
                // five blocks.
                return b < v_.soil_blocks ? v_.soil[b * std::int64_t{v_.n[2]} + q] : 0.0f;
            });
        if (w[3] > 0) {
            const std::int64_t n4 = v_.n[3];
            blocks(3, 3, [&](std::int32_t b, std::int64_t q) { return v_.sph[b * n4 + q]; });
            blocks(3, 1, [&](std::int32_t, std::int64_t q) { return v_.pres[first_[3] + q]; });
            // Stress is stored particle by particle, unlike the SPH and history arrays, so this
            // turns it into component blocks.
            blocks(3, 6, [&](std::int32_t b, std::int64_t q) { return v_.stress[6 * q + b]; });
            blocks(3, kHistoryBlocks,
                   [&](std::int32_t b, std::int64_t q) { return v_.hist[b * n4 + q]; });
        }
        if (c7 > 0) put(record_, sph_out.data(), std::int64_t{kSphWords} * c7);

        // The records of the used sub-domains with their written counts and user ids.
        std::vector<std::int32_t> records;
        std::string titles;
        records.reserve(static_cast<std::size_t>(kRecordWords) * (c5 + c6));
        titles.reserve(static_cast<std::size_t>(kTitleLength) * (c5 + c6));
        for (std::int32_t s = 1; s <= subdomains; ++s) {
            if (per_subdomain[static_cast<std::size_t>(s)] == 0) continue;
            const std::int32_t* r = v_.ipart + std::int64_t{kRecordWords} * (s - 1);
            std::int32_t copy[kRecordWords];
            std::copy_n(r, kRecordWords, copy);
            // The count becomes that of the particles written, including those of merged records.
            copy[2] = per_subdomain[static_cast<std::size_t>(s)];
            // Values above 4000 carry an internal material index on top of 4000. Index 3 with user
            // id 17 turns 4003 into 4017; values up to 4000 stay as they are.
            if (copy[1] > 4000) copy[1] = 4000 + user_id(copy[1] - 4000);
            records.insert(records.end(), copy, copy + kRecordWords);
            // Titles are appended at their full fixed length, so title i starts at 100 times i.
            titles.append(v_.title + std::int64_t{kTitleLength} * (s - 1), kTitleLength);
        }
        put(record_, records.data(), static_cast<std::int64_t>(records.size()));
        put(record_, titles.data(), static_cast<std::int64_t>(titles.size()));
    }

  private:
    // Index 0, or a view without a translation function, returns the index unchanged.
    std::int32_t user_id(std::int32_t index) const {
        return index == 0 || !v_.material_user_id ? index : v_.material_user_id(index);
    }
    // At least one value is kept, so an empty domain still has a buffer to point to.
    void size_buffer(std::int64_t values) {
        buffer_.assign(static_cast<std::size_t>(std::max<std::int64_t>(values, 1)), 0.0f);
    }
    float* buffer() { return buffer_.data(); }

    const ParticleStateView& v_;
    const StateRecordSink& record_;
    std::array<std::int64_t, 5> first_{};
    std::vector<float> buffer_; // max(5T, 23 N4) values, reused by every block
};

} // namespace

// Renumbers each record's particle range by counting survivors, with s as the running total.
// Ranges 1 to 4 and 5 to 8 with particles 2, 6 and 7 leaked become 1 to 3 and 4 to 5. The new
// positions match the written particles only if the records cover the group in ascending order
// without overlap or gap.
std::int32_t pdomain_isph_compact(const std::int32_t* leak, const std::int32_t* isph,
                                  std::int32_t records, std::int32_t sph_particles,
                                  std::int64_t first_sph,
                                  const std::function<std::int32_t(std::int32_t)>& user_id,
                                  std::int32_t* out) {
    std::int32_t emitted = 0, s = 0;
    for (std::int32_t r = 0; r < records; ++r) {
        const std::int32_t* w = isph + std::int64_t{kSphWords} * r;
        // Positions outside the SPH group cover no particle.
        const std::int32_t first = std::max(w[2], 1), last = std::min(w[3], sph_particles);
        if (last < first) continue;
        std::int32_t j = 0;
        for (std::int32_t q = first; q <= last; ++q)
            if (leak[first_sph + q - 1] != 1) ++j;
        // A record whose particles have all leaked is dropped, so later ones move up in out.
        if (j == 0) continue;
        std::int32_t* o = out + std::int64_t{kSphWords} * emitted++;
        std::copy_n(w, kSphWords, o);
        if (o[0] != 0 && user_id) o[0] = user_id(o[0]);
        o[2] = s + 1;
        o[3] = s + j;
        s += j;
    }
    return emitted;
}

void pdomain_state_file_write(const ParticleStateView& v, bool particle_file,
                              const StateRecordSink& record) {
    Writer w(v, record);
    if (particle_file)
        w.particles();
    else
        w.blast();
}

// The view holds pointers into the named arrays, not copies, so it must be used before any of them
// is resized.
ParticleStateView pdomain_state_view(double time) {
    ParticleStateView v;
    const std::int32_t* idata = ptr(ip_pdomain_idata);
    for (int g = 0; g < 4; ++g)
        v.n[g] = idata[g];
    v.sph_records = idata[39];
    v.rdata = ptr(ip_pdomain_rdata);
    v.leak = ptr(ip_pdomain_leak);
    v.active = ptr(ip_pdomain_active);
    v.type = ptr(ip_pdomain_type);
    v.id = ptr(ip_pdomain_id);
    v.coord = ptr(ip_pdomain_coord);
    v.velo = ptr(ip_pdomain_velo);
    const std::int64_t total = std::int64_t{v.n[0]} + v.n[1] + v.n[2] + v.n[3];
    // The stride follows from the room of the coordinate array; an empty domain keeps 4 and avoids
    // a division by zero.
    v.coord_stride = total > 0 ? static_cast<std::int32_t>(room(ip_pdomain_coord) / total) : 4;
    v.rad = ptr(ip_pdomain_rad);
    v.eint = ptr(ip_pdomain_eint);
    v.mass = ptr(ip_pdomain_mass);
    v.xi = ptr(ip_pdomain_xi);
    v.eta = ptr(ip_pdomain_eta);
    v.edet = ptr(ip_pdomain_edet);
    v.cinit = ptr(ip_pdomain_cinit);
    v.tdet = ptr(ip_pdomain_tdet);
    v.pres = ptr(ip_pdomain_pres);
    v.soil = ptr(ip_pdomain_cmat_soil);
    // Counts the whole blocks that fit, at most five: room for 300 values and 100 soil particles
    // give 3.
    v.soil_blocks = v.n[2] > 0 ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                     room(ip_pdomain_cmat_soil) / v.n[2], kSoilBlocks))
                               : 0;
    v.sph = ptr(ip_pdomain_cmat_sph);
    v.stress = ptr(ip_pdomain_stress);
    v.hist = ptr(ip_pdomain_hist);
    v.isph = ptr(ip_pdomain_isph);
    // The count from the domain words is capped by what the array holds, so the writer can't read
    // past its end.
    v.sph_records = static_cast<std::int32_t>(
        std::min<std::int64_t>(v.sph_records, room(ip_pdomain_isph) / kSphWords));
    v.ipart = ptr(ip_pdomain_ipart);
    v.title = ptr(ip_pdomain_title);
    v.subid = ptr(ip_pdomain_subid);
    // Sub-domain records: as many as the id list, the record table and the titles all hold.
    const auto held = static_cast<std::int32_t>(
        std::min({room(ip_pdomain_subid), room(ip_pdomain_ipart) / kRecordWords,
                  room(ip_pdomain_title) / kTitleLength}));
    // The first part is capped at the records held and the second takes the rest: 3 set-up records
    // of 5 held give 3 and 2, always adding up to held.
    v.records_a = std::min(pdomain_setup_state.records, held);
    v.records_b = held - v.records_a;
    v.step_bound = pdomain_setup_state.particle_step;
    v.contact_slots = pdomain_module.candidates;
    v.time = time;
    v.material_user_id = [](std::int32_t m) { return mat_i2u(m); };
    return v;
}

bool pdomain_state_is_particle_file() {
    return pdomain_module.present == 1;
}

} // namespace tervane
