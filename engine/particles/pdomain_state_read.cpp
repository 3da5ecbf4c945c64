/*
 * Brings particles of an earlier run into the current arrays by two separate routes. The state
 * file route loads a listed binary file through the store, checks its kind and hands it to
 * FileRead, which reads the blocks strictly in file order and copies them to their slots.
 * Destination holds the room the arrays offer, and one ParticleReadTops is carried from file to
 * file so that their slots do not overlap. The point list route reads length-checked records from
 * a unit of its own, in one call to count and another to fill.
 */
#include "particles/pdomain_state_read.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "input/binary_store.hpp"
#include "model/command_words.hpp"
#include "model/id_maps.hpp"
#include "particles/particle_domain.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_state_files.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr std::int32_t kIncludeBinary = 108;
constexpr std::int32_t kNameLength = 160;
constexpr std::int32_t kCannotFindFile = 138;
constexpr std::int32_t kDuplicateSubdomain = 227;
constexpr std::int32_t kUndefinedSphMaterial = 262;
constexpr std::int32_t kEntityMaterial = 4;
constexpr std::int32_t kListUnit = 12;
constexpr std::int32_t kSphWords = 100;
// Record k (from 1) starts at word 10 * (k - 1) of the record array and at character 100 * (k - 1)
// of the title array.
constexpr std::int32_t kRecordWords = 10;
constexpr std::int32_t kTitleLength = 100;
constexpr std::int32_t kSoilBlocks = 5;
constexpr float kNoDeath = 1.0e20f;

// Instances count from 1 and names sit in slots of 160 characters, so instance 3 starts at
// character 321. The trimmed name serves both as file name and as the name given to the store.
std::string instance_name(std::int32_t m) {
    return std::string(
        text::trim(cmd::text(kIncludeBinary, std::int64_t{m - 1} * kNameLength + 1, kNameLength)));
}

// Two integer words per instance, the transform in the first: instance 3 reads word 5.
std::int32_t instance_transform(std::int32_t m) {
    return cmd::int_word(kIncludeBinary, 2 * std::int64_t{m - 1} + 1);
}

// The material offset comes with the geometry offset and is dropped, so material ids from the
// files go to mat_u2i unshifted.
std::int32_t geometry_offset(std::int32_t transform) {
    std::int32_t material = 0, geometry = 0;
    include_id_offsets_mg(material, geometry, transform);
    return geometry;
}

// Callers rely on this not returning: none of them has a path that goes on with bad data.
[[noreturn]] void file_stop(const std::string& file, const std::string& what) {
    const std::string line = " Error: " + file + ": " + what;
    std::cout << line << std::endl;
    echo_write_line(line);
    program_exit_(1);
}

// One particle state file as the data pass reads it.
class StateFile {
  public:
    explicit StateFile(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    void ints(std::int32_t* to, std::int64_t n) { values(to, n, 4); }
    void floats(float* to, std::int64_t n) { values(to, n, 4); }
    void doubles(double* to, std::int64_t n) { values(to, n, 8); }
    void chars(char* to, std::int64_t n) { values(to, n, 1); }
    std::int32_t integer() {
        std::int32_t v = 0;
        ints(&v, 1);
        return v;
    }
    double real() {
        double v = 0.0;
        doubles(&v, 1);
        return v;
    }

  private:
    // The typed readers all end here, so the size limit and the end check hold for each block. The
    // width is in bytes per value.
    void values(void* to, std::int64_t n, std::int32_t width) {
        // Must come before the cast to 32 bits below. It also keeps the byte total within 31 bits:
        // for doubles, at most 268435455 values.
        if (n > std::int64_t{2147483647} / width) file_stop(name_, "a block too large to read");
        // The store reports the end with the read that reaches it; a read after that finds
        // nothing.
        if (exhausted_) file_stop(name_, "the particle data end before the last block");
        std::int32_t end = 0;
        const auto count = static_cast<std::int32_t>(n);
        readBinaryValues(name_.c_str(), end, to, count, width);
        exhausted_ = end != 0;
    }
    std::string name_;
    bool exhausted_ = false;
};

// The particle arrays the data pass fills, with the room each holds.
struct Destination {
    std::int64_t n[4] = {0, 0, 0, 0};
    std::int64_t total = 0;
    std::int32_t stride = 4; // coordinate and velocity values per particle
    // Whole blocks the arrays can hold, a block being one value for each particle of the group;
    // zero when the group is empty.
    std::int32_t soil_blocks = 0, hist_blocks = 0;

    Destination() {
        const std::int32_t* idata = ptr(ip_pdomain_idata);
        for (int g = 0; g < 4; ++g)
            n[g] = idata[g];
        total = n[0] + n[1] + n[2] + n[3];
        // Derived from the room: 40 values for 10 particles give 4, 60 give 6. Without particles
        // the default stays and nothing is divided by zero.
        if (total > 0) stride = static_cast<std::int32_t>(room(ip_pdomain_coord) / total);
        if (n[2] > 0)
            soil_blocks = static_cast<std::int32_t>(
                std::min<std::int64_t>(room(ip_pdomain_cmat_soil) / n[2], kSoilBlocks));
        if (n[3] > 0)
            hist_blocks =
                static_cast<std::int32_t>(std::min<std::int64_t>(room(ip_pdomain_hist) / n[3], 23));
    }
    // False when an array is smaller than the counts of the domain record say.
    bool sized() const {
        // Velocities are tested with the stride found from the coordinates, because both are
        // written with that same stride. Four soil blocks are enough, as the fifth of a file can
        // be dropped, but the history needs all 23.
        const std::int64_t n4 = n[3];
        return stride >= 4 && room(ip_pdomain_velo) >= stride * total &&
               room(ip_pdomain_leak) >= total && room(ip_pdomain_active) >= total &&
               room(ip_pdomain_type) >= total && room(ip_pdomain_rad) >= total &&
               room(ip_pdomain_eint) >= total && room(ip_pdomain_mass) >= total &&
               room(ip_pdomain_xi) >= total && room(ip_pdomain_eta) >= total &&
               room(ip_pdomain_tdet) >= total && room(ip_pdomain_tdeath) >= total &&
               room(ip_pdomain_edet) >= 5 * total && room(ip_pdomain_cinit) >= 5 * total &&
               room(ip_pdomain_pres) >= total && room(ip_pdomain_cmat_sph) >= 3 * n4 &&
               room(ip_pdomain_stress) >= 6 * n4 && (n[2] == 0 || soil_blocks >= 4) &&
               (n4 == 0 || hist_blocks == 23);
    }
};

// Group tops are running sums plus one: counts 10, 5, 0, 20 give 11, 16, 16, 36. The soil and SPH
// tops count inside their own group, here 1 and 21.
ParticleReadTops default_tops() {
    ParticleReadTops t;
    const std::int32_t* idata = ptr(ip_pdomain_idata);
    std::int64_t sum = 0;
    for (int g = 0; g < 4; ++g) {
        sum += idata[g];
        t.group[g] = sum + 1;
    }
    t.soil = std::int64_t{idata[2]} + 1;
    t.sph = std::int64_t{idata[3]} + 1;
    t.sph_record = idata[39] + 1;
    // A sub-domain record needs words and a title, so the smaller array sets how many fit.
    const std::int64_t held =
        std::min(room(ip_pdomain_ipart) / kRecordWords, room(ip_pdomain_title) / kTitleLength);
    // The set-up numbers its own records after the read, in front of the files' records.
    const std::int64_t below = std::int64_t{pdomain_module.records} - pdomain_module.records_own;
    // The clamp keeps the top inside the arrays. A negative difference gives top 1, and a file
    // with any sub-domain record then stops in place().
    t.subdomain_record =
        static_cast<std::int32_t>(std::clamp<std::int64_t>(below, 0, held)) + 1;
    return t;
}

// The data pass over one file of kind 16, 17 or 18 (the kind already read).
class FileRead {
  public:
    FileRead(StateFile& f, std::int32_t kind, std::int32_t transform, std::int32_t geo,
             const Destination& d, ParticleReadTops& tops)
        : f_(f), kind_(kind), transform_(transform), geo_(geo), d_(d), tops_(tops) {}

    // Reads the file; the sub-domain ids it carries go into ids (distinct, ascending).
    void run(std::vector<std::int32_t>& ids) {
        // The header counts: c[0] to c[3] are particles per group, c[4] + c[5] sub-domain records,
        // c[6] SPH records. The eighth integer is read just to get past it.
        std::int32_t c[8];
        for (std::int32_t& v : c)
            v = f_.integer();
        double r[5];
        for (int k = 0; k < 4; ++k)
            r[k] = f_.real();
        // Reading this fifth value for another kind would shift every later block by eight bytes.
        // The step bound is shared and can only be lowered here.
        if (kind_ == 18) {
            r[4] = f_.real();
            double& bound = pdomain_setup_state.particle_step;
            bound = std::min(bound, r[4]);
        }
        for (int k = 0; k < 7; ++k)
            if (c[k] < 0) file_stop(f_.name(), "a negative count in the particle header");
        // Has to follow the sign check, since a negative count would raise a top, and precede the
        // copies, which use the positions it sets.
        place(c);

        const std::int64_t T = std::int64_t{c[0]} + c[1] + c[2] + c[3];
        // One buffer serves the blocks in turn, so it takes the largest size in 4-byte words. With
        // 100 particles, 50 of them SPH, and no records, that is max(500, 1150) = 1150. The final
        // 1 keeps it from being empty.
        buffer_.assign(static_cast<std::size_t>(std::max<std::int64_t>(
                           {5 * T, 23 * std::int64_t{c[3]}, std::int64_t{kSphWords} * c[6],
                            std::int64_t{kTitleLength / 4 + 1} * (c[4] + c[5]), 1})),
                       0);
        auto* ints = reinterpret_cast<std::int32_t*>(buffer_.data());
        auto* reals = reinterpret_cast<float*>(buffer_.data());

        float* tdeath = ptr(ip_pdomain_tdeath);
        // The files carry no death times, so this file's slots get the default here; the slots of
        // other files are left alone.
        for (int g = 0; g < 4; ++g)
            std::fill_n(tdeath + first_[g] - 1, c[g], kNoDeath);

        // From here the order of reads is the file format, and a read moved or left out would
        // misplace all later blocks. Each read overwrites the buffer, so its scatter must come
        // before the next one.
        f_.ints(ints, T);
        scatter(ints, ptr(ip_pdomain_leak), 1, 1);
        f_.ints(ints, T);
        scatter(ints, ptr(ip_pdomain_active), 1, 1);
        f_.floats(reals, 4 * T);
        scatter(reals, ptr(ip_pdomain_coord), 4, d_.stride);
        f_.floats(reals, 4 * T);
        scatter(reals, ptr(ip_pdomain_velo), 4, d_.stride);
        for (float* a : {ptr(ip_pdomain_rad), ptr(ip_pdomain_eint), ptr(ip_pdomain_mass),
                         ptr(ip_pdomain_xi), ptr(ip_pdomain_eta)}) {
            f_.floats(reals, T);
            scatter(reals, a, 1, 1);
        }
        f_.floats(reals, 5 * T);
        scatter(reals, ptr(ip_pdomain_edet), 5, 5);
        f_.floats(reals, T);
        scatter(reals, ptr(ip_pdomain_tdet), 1, 1);
        f_.floats(reals, 5 * T);
        scatter(reals, ptr(ip_pdomain_cinit), 5, 5);

        f_.ints(ints, T);
        // The offset goes on before the ids are collected, so the caller's duplicate test compares
        // final ids. Two files that both carry sub-domain 1 pass with offsets 0 and 100, as 1 and
        // 101.
        for (std::int64_t k = 0; k < T; ++k)
            ints[k] += geo_;
        ids.assign(ints, ints + T);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        scatter(ints, ptr(ip_pdomain_type), 1, 1);

        if (c[2] > 0) {
            // All five blocks are read even when the array keeps four; otherwise the SPH data
            // would be read from the wrong position.
            f_.floats(reals, kSoilBlocks * std::int64_t{c[2]});
            blocks(reals, kSoilBlocks, c[2], std::min(d_.soil_blocks, kSoilBlocks), d_.n[2],
                   tops_.soil, ptr(ip_pdomain_cmat_soil));
        }
        if (c[3] > 0) sph_blocks(c[3], reals);
        if (c[6] > 0) {
            std::int32_t* isph =
                ptr(ip_pdomain_isph) + std::int64_t{kSphWords} * (tops_.sph_record - 1);
            // Read straight into place, without the buffer. The first word of each 100-word record
            // is a material id to be mapped to its internal number; zero stays zero.
            f_.ints(isph, std::int64_t{kSphWords} * c[6]);
            for (std::int32_t k = 0; k < c[6]; ++k) {
                std::int32_t& material = isph[std::int64_t{kSphWords} * k];
                material = material != 0 ? mat_u2i(material) : 0;
            }
        }
        subdomain_records(c[4] + c[5]);
        // Comes after the scatters because it needs the radii and masses already in place.
        transform_particles(c);

        float* rd = ptr(ip_pdomain_rdata);
        // These four values accumulate over the files: the smallest r[0], the largest r[1], and
        // the smallest r[2] and r[3]. For the last two a zero counts as unset: min(0, 0.3) would
        // stay 0, while raising it to 1e20 first gives 0.3.
        rd[44] = static_cast<float>(std::min<double>(rd[44], r[0]));
        rd[45] = static_cast<float>(std::max<double>(rd[45], r[1]));
        for (int k = 2; k < 4; ++k) {
            if (rd[44 + k] == 0.0f) rd[44 + k] = 1.0e20f;
            rd[44 + k] = static_cast<float>(std::min<double>(rd[44 + k], r[k]));
        }
    }

  private:
    // Lowers the tops by this file's counts; a file that holds more than the header pass made
    // room for stops here, before anything is copied.
    void place(const std::int32_t* c) {
        std::int64_t start = 1; // the group's first global index
        // With domain counts 10, 5, 0, 20 and a first file of 4, 5, 0, 20, the tops go from 11,
        // 16, 16, 36 to 7, 11, 16, 16. A top may reach the start of its group, but below it the
        // file would overwrite the group before.
        for (int g = 0; g < 4; ++g) {
            tops_.group[g] -= c[g];
            if (tops_.group[g] < start) overflow("particles of group " + std::to_string(g + 1));
            first_[g] = tops_.group[g];
            count_[g] = c[g];
            start += d_.n[g];
        }
        tops_.soil -= c[2];
        tops_.sph -= c[3];
        tops_.sph_record -= c[6];
        tops_.subdomain_record -= c[4] + c[5];
        if (tops_.soil < 1 || tops_.sph < 1) overflow("soil or SPH particles");
        // The upper limit is tested too, because the tops may be given by the caller and need not
        // match the arrays.
        if (tops_.sph_record < 1 ||
            std::int64_t{kSphWords} * (tops_.sph_record - 1 + c[6]) > room(ip_pdomain_isph))
            overflow("SPH records");
        if (tops_.subdomain_record < 1 ||
            std::int64_t{kRecordWords} * (tops_.subdomain_record - 1 + c[4] + c[5]) >
                room(ip_pdomain_ipart) ||
            std::int64_t{kTitleLength} * (tops_.subdomain_record - 1 + c[4] + c[5]) >
                room(ip_pdomain_title))
            overflow("sub-domain records");
    }
    [[noreturn]] void overflow(const std::string& what) {
        file_stop(f_.name(), "the file holds more " + what + " than the particle arrays were " +
                                 "sized for (was it changed since the run started?)");
    }

    // Copies a block of width values per particle (groups one after another) to the groups'
    // new global indices, stride values apart in the destination.
    template <class T>
    void scatter(const T* block, T* to, std::int32_t width, std::int32_t stride) {
        // k runs on through the file's block, while q restarts per group, since the groups adjoin
        // in the file but not in the arrays. With width 4 and stride 6 the last two values of a
        // particle are left untouched.
        std::int64_t k = 0;
        for (int g = 0; g < 4; ++g)
            for (std::int64_t q = 0; q < count_[g]; ++q, ++k)
                std::copy_n(block + width * k, width, to + stride * (first_[g] - 1 + q));
    }
    // Copies `blocks` blocks of n values to `kept` blocks of a destination of `rows` per block,
    // from group position `top` on.
    static void blocks(const float* block, std::int32_t count, std::int64_t n, std::int32_t kept,
                       std::int64_t rows, std::int64_t top, float* to) {
        // With 20 rows and top 11, block 2 lands at index 2 * 20 + 10 = 50. Blocks beyond the kept
        // ones are ignored.
        for (std::int32_t b = 0; b < std::min(count, kept); ++b)
            std::copy_n(block + b * n, n, to + b * rows + top - 1);
    }

    void sph_blocks(std::int64_t n, float* reals) {
        const std::int64_t rows = d_.n[3], top = tops_.sph;
        f_.floats(reals, 3 * n);
        blocks(reals, 3, n, 3, rows, top, ptr(ip_pdomain_cmat_sph));
        // Pressure is indexed by global particle number, unlike the other SPH arrays here, which
        // use the position within the group.
        f_.floats(reals, n);
        std::copy_n(reals, n, ptr(ip_pdomain_pres) + first_[3] - 1);
        f_.floats(reals, 6 * n);
        float* stress = ptr(ip_pdomain_stress);
        // The file stores component after component, the array six values per particle. They are
        // gathered first because the rotation needs the whole tensor.
        for (std::int64_t q = 0; q < n; ++q) {
            double s[6];
            for (int b = 0; b < 6; ++b)
                s[b] = reals[b * n + q];
            include_sym3_rotate(s, transform_);
            for (int b = 0; b < 6; ++b)
                stress[6 * (top - 1 + q) + b] = static_cast<float>(s[b]);
        }
        // Kind 16 has 15 history blocks, so the last 8 of the array's 23 are not written for its
        // particles.
        const std::int32_t hist = kind_ == 16 ? 15 : 23;
        f_.floats(reals, hist * n);
        blocks(reals, hist, n, d_.hist_blocks, rows, top, ptr(ip_pdomain_hist));
    }

    void subdomain_records(std::int32_t n) {
        std::int32_t* ipart =
            ptr(ip_pdomain_ipart) + std::int64_t{kRecordWords} * (tops_.subdomain_record - 1);
        f_.ints(ipart, std::int64_t{kRecordWords} * n);
        f_.chars(ptr(ip_pdomain_title) + std::int64_t{kTitleLength} * (tops_.subdomain_record - 1),
                 std::int64_t{kTitleLength} * n);
        for (std::int32_t k = 0; k < n; ++k) {
            std::int32_t* w = ipart + std::int64_t{kRecordWords} * k;
            // The same offset as on the particles' type values, so particles and records still
            // match.
            w[0] += geo_;
            w[9] = 1;
            // Above 4000 the excess is a material id: 4007 means material 7, and if its internal
            // number is 3 the word becomes 4003. Values up to 4000 stay as read.
            if (w[1] <= 4000) continue;
            const std::int32_t id = w[1] - 4000, i = mat_u2i(id);
            if (i == 0)
                msg_error_entity(kPdomainKeyword, 1, 1, 1, kUndefinedSphMaterial, 1, id, 0,
                                 kEntityMaterial);
            w[1] = 4000 + i;
        }
    }

    void transform_particles(const std::int32_t*) {
        float* x = ptr(ip_pdomain_coord);
        float* v = ptr(ip_pdomain_velo);
        const float* rad = ptr(ip_pdomain_rad);
        const float* mass = ptr(ip_pdomain_mass);
        const std::int32_t s = d_.stride;
        for (int g = 0; g < 4; ++g)
            for (std::int64_t p = first_[g] - 1; p < first_[g] - 1 + count_[g]; ++p) {
                double a[3] = {x[s * p], x[s * p + 1], x[s * p + 2]};
                // Positions take the full point transformation, velocities below just the
                // rotation, since a shift of the model must not change a velocity.
                include_point_transform(a, transform_);
                for (int k = 0; k < 3; ++k)
                    x[s * p + k] = static_cast<float>(a[k]);
                // The fourth coordinate and velocity values read from the file are replaced by
                // radius and mass.
                x[s * p + 3] = rad[p];
                double u[3] = {v[s * p], v[s * p + 1], v[s * p + 2]};
                include_vector_rotate(u, transform_);
                for (int k = 0; k < 3; ++k)
                    v[s * p + k] = static_cast<float>(u[k]);
                v[s * p + 3] = mass[p];
            }
    }

    StateFile& f_;
    std::int32_t kind_, transform_, geo_;
    const Destination& d_;
    // Refers to the caller's tops, so what place() subtracts stays subtracted for the next file.
    ParticleReadTops& tops_;
    std::int64_t first_[4] = {1, 1, 1, 1}; // global index (from 1) of each group's first particle
    std::int64_t count_[4] = {0, 0, 0, 0};
    std::vector<std::uint32_t> buffer_;
};

} // namespace

std::int32_t binary_include_particle_read(std::int32_t particle_include) {
    return binary_include_particle_read(particle_include, default_tops());
}

std::int32_t binary_include_particle_read(std::int32_t particle_include,
                                          const ParticleReadTops& start) {
    ParticleReadTops tops = start;
    // Taken once before the loop, so the domain counts and the arrays must have their sizes by
    // now.
    const Destination d;
    std::set<std::int32_t> seen; // every sub-domain id of the files read so far
    std::vector<std::int32_t> ids;
    const std::int32_t instances = cmd::count(kIncludeBinary);
    for (std::int32_t m = 1; m <= instances; ++m) {
        const std::int32_t transform = instance_transform(m);
        const std::int32_t geo = geometry_offset(transform);
        StateFile f(instance_name(m));
        std::int32_t status = 0;
        bindata_load_(f.name().c_str(), nullptr, 0, status);
        if (status != 0) msg_error(kIncludeBinary, m, 1, 1, kCannotFindFile, 1);
        std::int32_t kind = 0, end = 0;
        bindata_read_int_(f.name().c_str(), end, &kind, 1);
        if (kind < 16 || kind > 18) continue; // left in the store for others
        if (end != 0) file_stop(f.name(), "the particle data end after the kind");
        particle_include = m;
        // Tested per particle file and not before the loop, so that a run listing just other kinds
        // is not stopped by the array sizes.
        if (!d.sized()) file_stop(f.name(), "the particle arrays are not sized for its particles");
        FileRead(f, kind, transform, geo, d, tops).run(ids);
        // The ids are distinct within a file, so a hit means an earlier file. Inserting before
        // this test would make each id match itself.
        for (const std::int32_t id : ids)
            if (seen.count(id) != 0) msg_error(kIncludeBinary, m, 1, 1, kDuplicateSubdomain, 1);
        seen.insert(ids.begin(), ids.end());
        bindata_find_(f.name().c_str());
    }
    return particle_include;
}

void particle_state_read(std::int32_t mode, std::int32_t& count, std::int32_t* ids, float* lengths,
                         float* x, float* y, float* z) {
    // In mode 2 count comes in as the room of the arrays and has to be saved before it is reset.
    // Mode 1 does not touch the output arrays.
    const std::int64_t capacity = mode == 2 ? count : 0;
    count = 0;
    std::int64_t fill = 0;
    std::string record;
    const std::int32_t instances = cmd::count(kIncludeBinary);
    for (std::int32_t a = 1; a <= instances; ++a) {
        const std::int32_t transform = instance_transform(a);
        const std::int32_t geo = geometry_offset(transform);
        const std::string name = instance_name(a);
        if (!io::unit_open(kListUnit, name, io::OpenMode::Read, true))
            msg_error(kIncludeBinary, a, 1, 1, kCannotFindFile, 1);
        // The exact length check is what makes the copies out of the record stay within it. A
        // negative byte count accepts any length.
        const auto next = [&](std::int64_t bytes) {
            if (!io::unit_read_record(kListUnit, record) ||
                (bytes >= 0 && static_cast<std::int64_t>(record.size()) != bytes)) {
                io::unit_close(kListUnit);
                file_stop(name, "the point list ends early or has a record of the wrong length");
            }
        };
        std::int32_t kind = 0;
        // Does not use next: an empty file or a short first record is no error here. The kind
        // stays 0 and the file is skipped.
        if (io::unit_read_record(kListUnit, record) && record.size() >= 4)
            std::memcpy(&kind, record.data(), 4);
        if (kind != kPointListKind) {
            io::unit_close(kListUnit);
            continue;
        }
        if (room(ip_restart_idata) >= a) at(ip_restart_idata, a) = 1;
        std::int32_t n = 0;
        next(4);
        std::memcpy(&n, record.data(), 4);
        if (n < 0) file_stop(name, "a negative point count");
        count += n;
        if (mode == 2) {
            // Tested before anything is copied: with room for 100 and 70 filled, a file of 40
            // points stops here.
            if (fill + n > capacity) {
                io::unit_close(kListUnit);
                file_stop(name, "the point list holds more points than were counted (was it "
                                "changed since the run started?)");
            }
            next(4 * std::int64_t{n});
            std::memcpy(ids + fill, record.data(), 4 * static_cast<std::size_t>(n));
            // Three floats per point, stored together, which the loop splits into the separate x,
            // y and z arrays.
            next(12 * std::int64_t{n});
            const float* p = reinterpret_cast<const float*>(record.data());
            for (std::int32_t k = 0; k < n; ++k) {
                double q[3] = {p[3 * k], p[3 * k + 1], p[3 * k + 2]};
                include_point_transform(q, transform);
                x[fill + k] = static_cast<float>(q[0]);
                y[fill + k] = static_cast<float>(q[1]);
                z[fill + k] = static_cast<float>(q[2]);
            }
            next(4 * std::int64_t{n});
            std::memcpy(lengths + fill, record.data(), 4 * static_cast<std::size_t>(n));
            for (std::int32_t k = 0; k < n; ++k) {
                ids[fill + k] += geo;
                double length = lengths[fill + k];
                include_length_scale(length, transform);
                lengths[fill + k] = static_cast<float>(length);
            }
        }
        fill += n;
        io::unit_close(kListUnit);
    }
}

} // namespace tervane
