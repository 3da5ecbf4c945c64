/*
 * Loads the listed binary files one by one and distributes their contents by the kind value at the
 * start of each. Structural state files are walked group by group, and each group reader maps the
 * written ids to the present model, skips what the model lacks, rotates or converts values where
 * its record needs it and stores them in the model arrays. Particle files only contribute counts
 * here; their data goes through another reader. Reads are sequential and carry no position, so the
 * order of the read calls has to match the order in the file. Files that are taken get a mark,
 * which the final check relies on.
 */
#include "output/binary_include.hpp"

#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "fracture/split_setup.hpp"
#include "input/binary_store.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/solid_families.hpp"
#include "output/initial_element_state.hpp"
#include "output/state_binary.hpp"
#include "particles/pdomain_state_read.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <memory>
#include <string>

namespace tervane {

// Shared by all particle files of a header pass, because some kinds add to the counts already
// present. It therefore has to be reset before a new run in the same process.
ParticleIncludeCounts particle_include_counts;

namespace {

constexpr std::int32_t kIncludeBinary = 108;
constexpr std::int32_t kNameLength = 160;
constexpr std::int32_t kCannotFindFile = 138;
constexpr std::int32_t kWrongElementType = 98;
constexpr std::int32_t kEntityElement = 2;

constexpr std::int32_t kSolid23Record = 1000;
constexpr std::int32_t kSolid31Record = 1001;

// UnitQuantity numbers of the converted values.
constexpr std::int32_t kLength = 2;
constexpr std::int32_t kStress = 5;
constexpr std::int32_t kEnergy = 6;
constexpr std::int32_t kVelocity = 7;
constexpr std::int32_t kVolume = 16;
constexpr std::int32_t kHistoryUnitRow = 100; // quantity codes per material type

bool is_particle_kind(std::int32_t kind) {
    return kind >= 11 && kind <= 18;
}

// The comparison is case sensitive and looks only at the last three characters, with no dot
// required. The length test keeps the subtraction from wrapping on shorter names.
bool ends_tbm(const std::string& name) {
    return name.size() >= 3 && name.compare(name.size() - 3, 3, "tbm") == 0;
}

// Names lie in fixed fields of 160 characters with 1-based positions, so instance 3 starts at
// character 321. The padding is trimmed because the result serves as the store key and in
// messages.
std::string instance_name(std::int32_t m) {
    return std::string(
        text::trim(cmd::text(kIncludeBinary, std::int64_t{m - 1} * kNameLength + 1, kNameLength)));
}

// Puts the line on the console, flushed by std::endl, and in the echo before leaving with exit
// code 1. Callers rely on it not returning and have no code for going on.
[[noreturn]] void reader_stop(const std::string& line) {
    std::cout << line << std::endl;
    echo_write_line(line);
    program_exit_(1);
}

// One file being read: its store name and the instance's transformation and units.
struct IncludeFile {
    // This name is the key for each read. The requests pass no position, so successive calls take
    // successive values of the file.
    std::string name;
    std::int32_t instance = 0;
    std::int32_t transform = 0;
    std::int32_t units = 0;
    std::int32_t node_offset = 0, element_offset = 0, part_offset = 0;

    void ints(std::int32_t* to, std::int32_t n, std::int32_t& end) const {
        bindata_read_int_(name.c_str(), end, to, n);
    }
    void reals(double* to, std::int32_t n, std::int32_t& end) const {
        bindata_read_real_(name.c_str(), end, to, n);
    }
    // Unit set 0 means the file needs no conversion, and quantity 0 marks a value without a unit;
    // both return the number unchanged.
    double convert(double v, std::int32_t quantity) const {
        return units == 0 || quantity == 0 ? v : unit_convert(v, quantity, units);
    }
    // History value j (1..) of an entry written for material type t, by its unit code.
    double history(double v, std::int32_t t, std::int32_t j) const {
        // Each material type owns a row of 100 unit codes, so value 7 of type 3 uses word 207. A
        // type outside the table has no codes, and its values pass unconverted. The product is
        // formed in 64 bits because the type comes from the file.
        if (units == 0 || t < 1 || std::int64_t{t} * kHistoryUnitRow > room(ip_his_unit)) return v;
        return convert(v, at(ip_his_unit, std::int64_t{t - 1} * kHistoryUnitRow + j));
    }
    // The user id plus an offset, or 0 when the sum leaves the id range.
    static std::int32_t offset_id(std::int32_t id, std::int32_t offset) {
        // The sum is formed in 64 bits so that it cannot wrap. For example, 2147483000 plus an
        // offset of 1000 exceeds the 32-bit range and gives 0, which the lookups treat as an
        // unknown id.
        const std::int64_t v = std::int64_t{id} + offset;
        return v >= 1 && v <= std::numeric_limits<std::int32_t>::max()
                   ? static_cast<std::int32_t>(v)
                   : 0;
    }
    [[noreturn]] void stop(const std::string& what) const {
        reader_stop(" Error: " + name + ": " + what);
    }
};

// The work buffer of one block of a group, left uninitialised: the read fills all of it.
template <class T> std::unique_ptr<T[]> block(std::int32_t values) {
    return std::unique_ptr<T[]>(new T[static_cast<std::size_t>(values)]);
}

// Entries of a group read in one request each; the count must be one a request can hold.
std::int32_t values_of(const IncludeFile& f, std::int32_t type, std::int32_t n, std::int32_t per) {
    if (n < 0)
        f.stop("record type " + std::to_string(type) + " with a negative entry count " +
               std::to_string(n));
    // The request length is a 32-bit integer, so the product is tested in 64 bits before it is
    // formed as one. With 83 reals per entry, 25873296 entries pass and one more stops the run.
    if (std::int64_t{n} * per > std::numeric_limits<std::int32_t>::max())
        f.stop("record type " + std::to_string(type) + " with too many entries (" +
               std::to_string(n) + ")");
    return n * per;
}

// Reads the ids and then the velocities as two whole blocks, then sets the velocity of each node
// the model knows. Ids without a node are passed over, so a file may cover more than the present
// model.
void velocity_group(const IncludeFile& f, std::int32_t n) {
    const auto ids = block<std::int32_t>(values_of(f, kVelocityRecord, n, 1));
    const auto v = block<double>(values_of(f, kVelocityRecord, n, 3));
    std::int32_t end = 0;
    f.ints(ids.get(), n, end);
    f.reals(v.get(), 3 * n, end);
    // The node-to-group table holds two words per node. It is consulted only if split groups exist
    // and it covers all nodes; otherwise the loop below sets just the node itself.
    const bool split = split_group_count > 0 && room(ip_split_n2g) >= 2 * std::int64_t{node_total};
    for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t id =
            IncludeFile::offset_id(ids[static_cast<std::size_t>(j)], f.node_offset);
        const std::int32_t node = id != 0 ? node_u2i(id, 0) : 0;
        if (node == 0) continue;
        double* w = v.get() + 3 * std::int64_t{j};
        include_vector_rotate(w, f.transform);
        for (int c = 0; c < 3; ++c)
            w[c] = f.convert(w[c], kVelocity);
        std::copy(w, w + 3, ptr(ip_node_velo) + 3 * std::int64_t{node - 1});
        // The second word of the node's pair is its split group, so node 5 uses word 10. Zero or
        // less means that the node belongs to none.
        const std::int32_t g = split ? at(ip_split_n2g, 2 * std::int64_t{node}) : 0;
        if (g <= 0) continue;
        // Gives the same velocity to the nodes listed in the split group; without this they would
        // keep the values they had before. The entries of group g run from its pointer up to, but
        // excluding, the pointer of g + 1, and both the pointers and the records count from 1.
        for (std::int32_t r = at(ip_split_ptr, g); r < at(ip_split_ptr, g + 1); ++r) {
            const std::int32_t copy =
                at(ip_split_list, std::int64_t{split_copy::kWords} * (r - 1) + split_copy::kNode);
            if (copy >= 1 && copy <= node_total)
                std::copy(w, w + 3, ptr(ip_node_velo) + 3 * std::int64_t{copy - 1});
        }
    }
}

// The internal index of an element id and the type the model gives it (0, 0 when unknown).
void element_lookup(std::int32_t id, std::int32_t& k, std::int32_t& type) {
    // Id 0 is the result of an offset that left the range, so it is not looked up. Callers test k
    // alone for an unknown element.
    const std::int64_t slot = id != 0 ? element_u2i_map.slot(id) : 0;
    k = slot != 0 ? element_u2i_map.word(slot, 1) : 0;
    type = slot != 0 ? element_u2i_map.word(slot, 2) : 0;
}

// The point number comes from the file and is used to compute storage positions, so a value
// outside the element's range ends the run before anything is written with it.
void point_check(const IncludeFile& f, std::int32_t id, std::int32_t p, std::int32_t points) {
    if (p < 1 || p > points)
        f.stop("element " + std::to_string(id) + " has no integration point " + std::to_string(p) +
               " (1 to " + std::to_string(points) + ")");
}

// Entries of the reals block handed out per request: a group of any size is streamed through a
// buffer that stays in cache (one record may be taken by several requests).
constexpr std::int32_t kChunkEntries = 2048;

// Reads a point group (4n keys, then n entries of `per` reals) and calls visit(key, reals) per
// entry in file order.
template <class Visit>
void point_entries(const IncludeFile& f, std::int32_t record, std::int32_t n, std::int32_t per,
                   Visit visit) {
    const auto keys = block<std::int32_t>(values_of(f, record, n, kPointKeyInts));
    // Called only for its checks. The reals are not held all at once, but passing it shows that
    // the products of per and a number of entries fit in 32 bits.
    values_of(f, record, n, per);
    // For 5000 entries the requests cover 2048, 2048 and 904. The step is 0 only when n is 0, and
    // then the loop does not run.
    const std::int32_t chunk = std::min(n, kChunkEntries);
    const auto reals = block<double>(std::max(per * chunk, 1));
    std::int32_t end = 0;
    f.ints(keys.get(), kPointKeyInts * n, end);
    if (n == 0) f.reals(reals.get(), 0, end); // the empty block's markers
    for (std::int32_t first = 0; first < n; first += chunk) {
        const std::int32_t m = std::min(chunk, n - first);
        f.reals(reals.get(), per * m, end);
        for (std::int32_t j = 0; j < m; ++j)
            visit(keys.get() + std::int64_t{kPointKeyInts} * (first + j),
                  reals.get() + std::int64_t{per} * j);
    }
}

// Handles the three solid records, which differ only in their number of history values. Each entry
// is converted in the read buffer, gathered into a point state and handed to the model, while
// elements missing from the model are skipped.
void solid_group(const IncludeFile& f, std::int32_t record, std::int32_t n) {
    const std::int32_t h = record == kSolid23Record ? 23 : record == kSolid31Record ? 31 : 60;
    // Besides the history an entry has 23 reals: volume, 9 matrix terms, 6 stresses, 6 strains and
    // the energy. That gives 46, 54 or 83 in total.
    const std::int32_t per = h + 23;
    point_entries(f, record, n, per, [&](const std::int32_t* key, double* r) {
        const std::int32_t id = IncludeFile::offset_id(key[0], f.element_offset);
        const std::int32_t type = key[1], p = key[2], written_type = key[3];
        std::int32_t k = 0, model_type = 0;
        element_lookup(id, k, model_type);
        if (k == 0) return;
        if (type != model_type)
            msg_error_entity(kIncludeBinary, f.instance, 1, 1, kWrongElementType, 1, id, 0,
                             kEntityElement);
        // The mark is set before the test for solid types, so it also covers known elements whose
        // written type is not solid.
        element_restart_mark(k, type);
        if (!is_solid_type(type)) return;
        point_check(f, id, p, solid_state_points(type));

        IntegrationPointState s;
        s.volume = f.convert(r[0], kVolume);
        for (int row = 0; row < 3; ++row) // written row by row, held column by column
            for (int col = 0; col < 3; ++col)
                s.f[3 * col + row] = r[1 + 3 * row + col];
        include_matrix_rotate(s.f, f.transform);
        for (int c = 0; c < 6; ++c) {
            s.stress[c] = f.convert(r[10 + c], kStress);
            s.strain[c] = r[16 + c];
        }
        // History starts at r[22], and v counts from 1 to match the unit rows. The codes belong to
        // the material type that wrote the values, not to the one in the present model.
        if (f.units != 0)
            for (std::int32_t v = 1; v <= h; ++v)
                r[21 + v] = f.history(r[21 + v], written_type, v);
        // Points into the chunk buffer without copying. The next request overwrites that buffer,
        // so the pointer is good only during this visit.
        s.history = r + 22;
        s.history_count = h;
        // The energy follows the history, so its place moves with h: r[45] for 23 values and r[82]
        // for 60.
        s.energy = f.convert(r[22 + h], kEnergy);
        element_point_state_set(k, type, p, written_type, s);
    });
}

// The family (91 or 92) and family index of a shell element as the shell arrays record it;
// type 0 for an element that is no shell.
void shell_lookup(std::int32_t id, std::int32_t& k, std::int32_t& type) {
    element_lookup(id, k, type);
    // The general map gives shells a common list type. It has to be replaced by the family before
    // the type can be compared with the written one or k used in the family's arrays.
    if (k != 0 && type == kShellList) {
        std::int32_t code = 0;
        shell_family_of(code, k);
        type = code;
    }
}

void shell_group(const IncludeFile& f, std::int32_t n) {
    point_entries(
        f, kShellPointRecord, n, kShellPointReals, [&](const std::int32_t* key, double* r) {
            const std::int32_t id = IncludeFile::offset_id(key[0], f.element_offset);
            const std::int32_t type = key[1], p = key[2], written_type = key[3];
            std::int32_t k = 0, model_type = 0;
            shell_lookup(id, k, model_type);
            if (k == 0) return;
            element_restart_mark(k, type);
            if (type != kShellTri && type != kShellQuad) return;
            if (type != model_type)
                msg_error_entity(kIncludeBinary, f.instance, 1, 1, kWrongElementType, 1, id, 0,
                                 kEntityElement);
            const std::int32_t points = points_per_element(type);
            point_check(f, id, p, points);

            const ShellFamilyArrays& a = shell_family(type);
            // Zero-based point position across the family. With 3 points per element, element 5
            // and point 2 give 3 * 4 + 1 = 13.
            const std::int64_t q = std::int64_t{points} * (k - 1) + (p - 1);
            const std::int32_t part = at(a.pid, k);
            const std::int32_t material_type = part_mat_type(part);
            const std::int32_t h = point_history_count(material_type);
            for (int c = 0; c < 6; ++c)
                r[c] = f.convert(r[c], kStress);
            if (f.units != 0)
                for (std::int32_t v = 1; v <= kStateHistoryMax; ++v)
                    r[11 + v] = f.history(r[11 + v], written_type, v);
            // Rigid parts do not take over stress and strain, but the thickness and energy below
            // are still handled.
            if (material_type != kRigidMaterial) {
                std::copy(r, r + 6, ptr(a.stress) + 6 * q);
                std::copy(r + 6, r + 12, ptr(a.strain) + 6 * q);
            }
            // History is meaningful only to the material type that wrote it, so it is copied only
            // when the types agree. The start word counts from 1: with start 41, 8 values per
            // point and point 3, writing begins at offset 40 + 16 = 56. The copy length is limited
            // to what the record holds.
            if (material_type == written_type && h > 0)
                std::copy(r + 12, r + 12 + std::min(h, kStateHistoryMax),
                          ptr(a.history) + (at(a.lochis, k) - 1) + std::int64_t{h} * (p - 1));
            ptr(type == kShellTri ? ip_shellt_thick : ip_shellq_thick)[q] =
                f.convert(r[72], kLength);
            float& eint = ptr(a.eint)[q];
            // An energy already present is kept. The part's internal work grows only together with
            // a newly set point value, so a nonzero energy is not added again when the point
            // recurs.
            if (eint == 0.0f) {
                const double energy = f.convert(r[73], kEnergy);
                eint = static_cast<float>(energy);
                part_real(part, PartReal::internal_work) += energy;
            }
        });
}

void state_groups(const IncludeFile& f) {
    for (;;) {
        // The count starts at -1 so that one which was not stored is not mistaken for announced
        // entries when the end is reached.
        std::int32_t type = 0, n = -1, end = 0;
        f.ints(&type, 1, end);
        f.ints(&n, 1, end);
        if (end == 1) {
            // A header read whole with nothing behind it announces entries that never came.
            if (n > 0) f.stop("binary data end inside a record");
            return;
        }
        switch (type) {
        case kVelocityRecord:
            velocity_group(f, n);
            break;
        case kSolid23Record:
        case kSolid31Record:
        case kSolidPointRecord:
            solid_group(f, type, n);
            break;
        case kShellPointRecord:
            shell_group(f, n);
            break;
        default:
            // Its size is not known, so nothing after it can be found.
            f.stop("unknown record type " + std::to_string(type));
        }
    }
}

// Reads the counts in file order: three groups for kind 11 and four for the others, two subdomain
// counts, then the SPH count from kind 12 and a further count from kind 14. Fields that a kind
// does not carry keep their earlier value.
void particle_header(const IncludeFile& f, std::int32_t kind) {
    ParticleIncludeCounts& c = particle_include_counts;
    std::int32_t end = 0;
    std::array<std::int32_t, 4> groups{};
    const std::int32_t g = kind == 11 ? 3 : 4;
    f.ints(groups.data(), g, end);
    std::int32_t a = 0, b = 0, sph = 0, further = 0;
    f.ints(&a, 1, end);
    f.ints(&b, 1, end);
    if (kind != 11) f.ints(&sph, 1, end);
    if (kind >= 14) f.ints(&further, 1, end);
    // Kinds from 14 on accumulate over several files, while 11 to 13 replace. Files of kind 14
    // with 100 and 250 in the first group give 350; a kind 12 file with 250 coming second leaves
    // 250.
    const bool add = kind >= 14;
    for (std::int32_t k = 0; k < g; ++k)
        c.groups[static_cast<std::size_t>(k)] =
            (add ? c.groups[static_cast<std::size_t>(k)] : 0) + groups[static_cast<std::size_t>(k)];
    c.subdomains_a = (add ? c.subdomains_a : 0) + a;
    c.subdomains_b = (add ? c.subdomains_b : 0) + b;
    if (kind != 11) c.sph_records = (add ? c.sph_records : 0) + sph;
    if (add) c.further += further;
    // Word 40 is the highest one written here, so a shorter array is left untouched and the counts
    // stay only in the shared structure.
    if (room(ip_pdomain_idata) >= 40) {
        for (std::int32_t k = 1; k <= g; ++k)
            at(ip_pdomain_idata, k) = c.groups[static_cast<std::size_t>(k - 1)];
        if (kind != 11) at(ip_pdomain_idata, 40) = c.sph_records;
    }
}

} // namespace

std::int32_t binary_include_read(std::int32_t mode, std::int32_t particle_include) {
    // Only the particle data pass branches off here. The header pass also has mode 12, but its -1
    // sends it to the state reader, which has to run first to find the instance number.
    if (mode == 12 && particle_include != -1) {
        return binary_include_particle_read(particle_include);
    }
    return binary_include_state_read(mode, particle_include);
}

std::int32_t binary_include_state_read(std::int32_t mode, std::int32_t particle_include) {
    // Fixed before the loop, because particle_include is overwritten when a particle file is
    // found. Testing the variable itself would end the header pass at the first such file and
    // leave out the counts of later ones. Structural states are read only when the value passed in
    // is not -1.
    const bool header_pass = particle_include == -1;
    const std::int32_t instances = cmd::count(kIncludeBinary);
    for (std::int32_t m = 1; m <= instances; ++m) {
        IncludeFile f;
        f.instance = m;
        // Each instance has two integer words, transformation and units: instance 3 uses words 5
        // and 6.
        f.transform = cmd::int_word(kIncludeBinary, 2 * std::int64_t{m - 1} + 1);
        f.units = cmd::int_word(kIncludeBinary, 2 * std::int64_t{m - 1} + 2);
        include_id_offsets(f.node_offset, f.element_offset, f.part_offset, f.transform);
        f.name = instance_name(m);
        const bool mesh = ends_tbm(f.name);

        std::int32_t status = 0;
        bindata_load_(f.name.c_str(), nullptr, 0, status);
        if (status != 0) msg_error(kIncludeBinary, m, 1, 1, kCannotFindFile, 1);
        // An empty file leaves the kind 0: nothing takes it. A binary mesh is no record-framed
        // file, so its first bytes are not read as a record.
        std::int32_t kind = 0, end = 0;
        if (!mesh) f.ints(&kind, 1, end);

        if (header_pass) {
            if (mode == 12 && is_particle_kind(kind)) {
                particle_include = m;
                at(ip_restart_idata, m) = 1;
                particle_header(f, kind);
            }
        } else if (kind == kStateFileKind && mode == 1) {
            // The mark comes before the contents are read, so a state file holding nothing but its
            // kind still counts as used.
            at(ip_restart_idata, m) = 1;
            if (end == 0) state_groups(f);
        }
        bindata_find_(f.name.c_str());
    }
    return particle_include;
}

// Has to run after the passes that set the marks, since an instance without one ends the run.
void include_binary_check() {
    const std::int32_t instances = cmd::count(kIncludeBinary);
    for (std::int32_t m = 1; m <= instances; ++m) {
        // An array too short to hold a mark for this instance counts as no mark.
        if (room(ip_restart_idata) >= m && at(ip_restart_idata, m) != 0) continue;
        const std::string name = instance_name(m);
        if (ends_tbm(name)) continue;
        const std::string line = " Error: *INCLUDE_BINARY file '" + name + "' is not used";
        std::cout << '\n' << '\n' << line << std::endl;
        echo_write_line("");
        echo_write_line("");
        echo_write_line(line);
        program_exit_(1);
    }
}

void binary_include_reset() {
    // Clears only the counts; the marks of the files taken are not touched.
    particle_include_counts = {};
}

} // namespace tervane
