/*
 * Sums mass, energy, momentum, volume and inertia of each part from its elements and nodes, then
 * writes a line per part, a totals line and the energy report. A call with mode 1 first brings
 * device data to the host and takes the thermal and explosive sums. The summary then clears the
 * part records and adds elastic energies, rebar shares and the nodal sums of one of two paths,
 * chosen by the mass scaling mode; rigid bodies overwrite their parts last. That order matters,
 * because the nodal paths divide the accumulated sums into means. Results live in the part
 * records, the energy account and the time data, which every step shares.
 */
#include "solver/part_sums.hpp"

#include "cfd/cfd_domain.hpp"
#include "cfd/cfd_step.hpp"
#include "connectors/merge_failure.hpp"
#include "connectors/merge_guard.hpp"
#include "model/feature_counts.hpp"
#include "particles/pdomain_run.hpp"
#include "solver/sms.hpp"
#include "thermal/thermal.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "core/fortran_format.hpp"
#include "core/gpu_element_data.hpp"
#include "core/named_arrays.hpp"
#include "elements/element_masses.hpp"
#include "elements/energy_sums.hpp"
#include "materials/material_properties.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/id_maps.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/parts.hpp"
#include "model/solid_families.hpp"
#include "core/run_phase.hpp"
#include "model/user_exports.hpp"
#include "core/vector_tensor.hpp"
#include "core/result_files.hpp"
#include "elements/elastic_energy.hpp"
#include "solver/energy_account.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "shells/rebar_run.hpp"
#include "shells/rebar_setup.hpp"
#include "shells/shell_forces.hpp"
#include "shells/shell_junctions.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tervane {

namespace {

constexpr int kEnergyUnit = 100;
// Keyword codes count from 1, so they go through keyword_present or are reduced by one before they
// index keyword_counts.
constexpr std::int32_t kDampingKeyword = 65;
constexpr std::int32_t kSmsClusterKeyword = 66;
constexpr std::int32_t kSmsLinearKeyword = 131;
constexpr std::int32_t kSmsRollingKeyword = 164;
// Word w of record b (b from 0) sits at 1-based position 100 * b + w. The pointers below are set
// one word early so that g[w] reads word w directly.
constexpr std::int64_t kRecordWords = 100; // rebar, rigid-body and SMS_LINEAR records
constexpr std::int64_t kClusterWords = 20;

// The main per-node sums of an element that has not failed (solids) or of a shell.
void node_main_sums(const PartReals r, double m, double x, const double* pos, const double* v) {
    // The velocity sum is weighted by the physical mass alone, while centre and momentum use
    // physical plus added mass; part_finish has to divide by the matching mass. Angular momentum
    // and inertia are taken about the origin here, with the physical mass, and are moved to the
    // centre of gravity afterwards.
    const double big = m + x;
    const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    r[PartReal::mass] += m;
    r[PartReal::added_mass] += x;
    r[PartReal::kinetic_physical] += 0.5 * m * v2;
    r[PartReal::kinetic_added] += 0.5 * x * v2;
    for (int d = 0; d < 3; ++d) {
        r[PartReal::velocity + d] += m * v[d];
        r[PartReal::centre + d] += big * pos[d];
        r[PartReal::momentum + d] += big * v[d];
    }
    const double px = pos[0], py = pos[1], pz = pos[2];
    r[PartReal::angular_momentum] += m * (py * v[2] - pz * v[1]);
    r[PartReal::angular_momentum + 1] += m * (pz * v[0] - px * v[2]);
    r[PartReal::angular_momentum + 2] += m * (px * v[1] - py * v[0]);
    r[PartReal::inertia] += m * (py * py + pz * pz);
    r[PartReal::inertia + 1] += m * (pz * pz + px * px);
    r[PartReal::inertia + 2] += m * (px * px + py * py);
    // Products are stored with their negative sign, in the order xy, yz, xz, so they can go
    // straight into the off-diagonal places of the inertia matrix.
    r[PartReal::inertia_products] -= m * px * py;
    r[PartReal::inertia_products + 1] -= m * py * pz;
    r[PartReal::inertia_products + 2] -= m * px * pz;
}

// Mean velocity, centre of gravity and the spin about it.
void part_finish(const PartReals r) {
    // Turns the sums of node_main_sums into means in place, so it may run only once per set of
    // sums: a second pass would divide again. A part without physical mass keeps its raw sums.
    const double m = r[PartReal::mass];
    if (m == 0.0) return;
    double vbar[3], c[3];
    for (int d = 0; d < 3; ++d) {
        r[PartReal::velocity + d] /= m;
        r[PartReal::centre + d] /= m + r[PartReal::added_mass];
        vbar[d] = r[PartReal::velocity + d];
        c[d] = r[PartReal::centre + d];
    }
    // Moves the angular momentum from the origin to the centre by taking off m * (c x vbar). A
    // single mass 2 at x = 3 moving with vy = 4 has 24 about the origin, and 2 * 3 * 4 = 24 goes
    // off, which leaves no spin, as it should for pure translation.
    const double l[3] = {r[PartReal::angular_momentum] - m * (c[1] * vbar[2] - c[2] * vbar[1]),
                         r[PartReal::angular_momentum + 1] - m * (c[2] * vbar[0] - c[0] * vbar[2]),
                         r[PartReal::angular_momentum + 2] - m * (c[0] * vbar[1] - c[1] * vbar[0])};
    // Parallel-axis shift of the diagonal terms: the same single mass gives izz = 18 - 2 * 9 = 0.
    const double ixx = r[PartReal::inertia] - m * (c[1] * c[1] + c[2] * c[2]);
    const double iyy = r[PartReal::inertia + 1] - m * (c[2] * c[2] + c[0] * c[0]);
    const double izz = r[PartReal::inertia + 2] - m * (c[0] * c[0] + c[1] * c[1]);
    // The stored products are negative, so the shift is added. Unit masses at (0,0) and (2,2)
    // store -4; with m = 2 and centre (1,1) this gives -4 + 2 = -2, the value taken directly about
    // the centre.
    const double ixy = r[PartReal::inertia_products] + m * c[0] * c[1];
    const double iyz = r[PartReal::inertia_products + 1] + m * c[1] * c[2];
    const double ixz = r[PartReal::inertia_products + 2] + m * c[0] * c[2];
    // Mass that lies on one line parallel to x, or in one point, has no inertia about x and the
    // matrix cannot be inverted. The spin entries are then left as they were.
    if (ixx == 0.0) return;
    const double j[9] = {ixx, ixy, ixz, ixy, iyy, iyz, ixz, iyz, izz};
    double inv[9], det = 0.0;
    mat3_inverse(j, inv, det);
    // The inverse is read column by column; the matrix handed in is symmetric, so its own storage
    // order does not matter.
    for (int i = 0; i < 3; ++i)
        r[PartReal::spin + i] = inv[i] * l[0] + inv[i + 3] * l[1] + inv[i + 6] * l[2];
}

bool keyword_present(std::int32_t k) {
    return keyword_counts[static_cast<std::size_t>(k - 1)] > 0;
}

// A node whose tie range in ip_jcon1 is not empty hangs on master nodes, unless its dependency
// was dropped (ip_node_merge 0: a constraint spring holds it instead).
bool node_tied(std::int32_t n) {
    // The array holds two entries per node and one closing entry, and the range of node n runs
    // from entry 2n - 1 to entry 2n + 1: node 3 compares entries 5 and 7. An array too short for
    // that, as in a model without ties, means the node is not tied.
    if (room(ip_jcon1) < 2 * static_cast<std::int64_t>(n) + 1) return false;
    if (room(ip_node_merge) >= n && at(ip_node_merge, n) != 1) return false;
    return at(ip_jcon1, 2 * n + 1) > at(ip_jcon1, 2 * n - 1);
}

// Rebar parts: mass, kinetic and elastic energy are added; the stress work is replaced by the
// rebar's elastic plus plastic energy.
void rebar_part_sums() {
    energy_account.rebar_dissipated = rebar_slip_energy;
    // The shortest of the count and the two arrays sets the limit, so a count without its arrays
    // gives no records instead of a read past their end.
    const std::int64_t records =
        std::min<std::int64_t>({rebar_part_count, room(ip_rebar_iglob) / kRecordWords,
                                room(ip_rebar_rglob) / kRecordWords});
    for (std::int64_t b = 0; b < records; ++b) {
        // Word 1 of the record is a user part number and needs mapping to the internal one; a
        // result below 1 skips the record.
        const std::int32_t p = part_u2i(at(ip_rebar_iglob, kRecordWords * b + 1), 0);
        if (p < 1) continue;
        const double* g = ptr(ip_rebar_rglob) + kRecordWords * b - 1;
        const PartReals r = part_reals(p);
        r[PartReal::mass] += g[1];
        // This is an assignment while the other three lines add. If two records name the same
        // part, their masses and energies add up but only the last one's work stands.
        r[PartReal::internal_work] = g[3] + g[4];
        r[PartReal::kinetic_physical] += g[2];
        r[PartReal::elastic_energy] += g[3];
    }
    // Momentum, mean velocity and centre of a rebar part come from its nodes.
    const std::int64_t nodes = std::min<std::int64_t>(
        rebar_node_count, room(ip_rebar_inode) / kRecordWords);
    for (std::int64_t n = 0; n < nodes; ++n) {
        const std::int32_t* in = ptr(ip_rebar_inode) + kRecordWords * n - 1;
        // Word 7 of a node record is the 1-based rebar record and word 2 the model node. Both are
        // checked before use, since they index the arrays below.
        if (in[7] < 1 || in[7] > records) continue;
        const std::int32_t p = part_u2i(at(ip_rebar_iglob, kRecordWords * (in[7] - 1) + 1), 0);
        if (p < 1 || in[2] < 1 || in[2] > node_total) continue;
        const PartReals r = part_reals(p);
        const double m = at(ip_node_mass, in[2]);
        const double* v = ptr(ip_node_velo) + 3 * std::int64_t{in[2] - 1};
        const double* x = ptr(ip_node_coord) + 3 * std::int64_t{in[2] - 1};
        for (int d = 0; d < 3; ++d) {
            // These stay mass-weighted sums; the division by mass comes with the nodal path that
            // runs afterwards, together with whatever other elements the part has. Kinetic energy
            // is not added here, as it already came from the rebar record.
            r[PartReal::velocity + d] += m * v[d];
            r[PartReal::momentum + d] += m * v[d];
            r[PartReal::centre + d] += m * x[d];
        }
    }
}

// A part that holds rebar trusses.
bool rebar_part(std::int32_t p) {
    // A linear search through the rebar records, repeated for each part that asks.
    const std::int64_t records = std::min<std::int64_t>(rebar_part_count, room(ip_rebar_iglob) / kRecordWords);
    for (std::int64_t b = 0; b < records; ++b)
        if (part_u2i(at(ip_rebar_iglob, kRecordWords * b + 1), 0) == p) return true;
    return false;
}

// The part of a reporting rigid body takes the body's mass, kinetic energy, velocity, centre
// of gravity and momentum, whatever its elements summed.
void rigid_body_part_sums() {
    const std::int64_t bodies = std::min<std::int64_t>(
        {rigid_body_count, room(ip_rigid_pid), room(ip_rigid_rdata) / kRecordWords});
    for (std::int64_t b = 0; b < bodies; ++b) {
        const double* g = ptr(ip_rigid_rdata) + kRecordWords * b - 1;
        // Word 60 decides whether the body reports; at zero the part keeps the sums of its
        // elements.
        if (g[60] == 0.0) continue;
        const std::int32_t p = ptr(ip_rigid_pid)[b];
        if (p < 1 || p > part_total) continue;
        const PartReals r = part_reals(p);
        const double m = g[1];
        double wiw = 0.0;
        // Rotational term w * J * w, with words 17 to 19 as the vector and words 41 to 49 as the 3
        // x 3 matrix stored column by column.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                wiw += g[17 + i] * g[41 + i + 3 * j] * g[17 + j];
        const double u2 = g[23] * g[23] + g[24] * g[24] + g[25] * g[25];
        // Assigned, not added: the element sums of the part are replaced, so this has to run after
        // the nodal path. Added mass and added kinetic energy of the part are left as summed. The
        // kinetic energy uses the velocity in words 23 to 25, the reported velocity comes from
        // words 5 to 7.
        r[PartReal::mass] = m;
        r[PartReal::kinetic_physical] = 0.5 * (wiw + m * u2);
        for (int d = 0; d < 3; ++d) {
            r[PartReal::velocity + d] = g[5 + d];
            r[PartReal::centre + d] = g[2 + d];
            r[PartReal::momentum + d] = m * g[5 + d];
        }
    }
}

// Kinetic energy of the artificial contact masses (contact index fastest, a column per node).
double contact_mass_kinetic() {
    if (contact_count < 1) return 0.0;
    const std::int64_t c = contact_count;
    // Either array being too short gives zero energy. The products are formed in 64 bits, as
    // contacts times nodes can exceed the 32-bit range.
    if (room(ip_csup_addmass) < c * node_total || room(ip_node_velo) < 3 * std::int64_t{node_total})
        return 0.0;
    const float* a = ptr(ip_csup_addmass);
    const double* v = ptr(ip_node_velo);
    double sum = 0.0;
    for (std::int64_t n = 0; n < node_total; ++n) {
        const double* w = v + 3 * n;
        const double v2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
        // With 3 contacts, the second node (n = 1) owns entries 3 to 5, one for each contact.
        for (std::int64_t k = 0; k < c; ++k)
            sum += 0.5 * static_cast<double>(a[c * n + k]) * v2;
    }
    return sum;
}

// Chemical energy present at the start in a powder burn inside a CFD domain.
double initial_chemical_energy() {
    // Needs both the powder burn flag and a CFD domain. The result is the starting value of the
    // chemical total in the summary, to which the parts' own chemical energies are added.
    if (powder_burn_flag == 0 || cfd_domain_count == 0) return 0.0;
    if (room(ip_cfd_rdata) < 38 || room(ip_pburn_rdata) < 2) return 0.0;
    return static_cast<double>(at(ip_cfd_rdata, 38)) + at(ip_pburn_rdata, 2);
}

// Rebar parts are asked first because they count as filled whatever the element pointers say. For
// the others the entries p and p + 1 bound the part's elements: pointers 1, 5, 5 give part 1 four
// elements and part 2 none, and the last part needs the closing entry.
bool part_has_elements(std::int32_t p) {
    if (rebar_part(p)) return true;
    if (room(ip_part_eptr) < part_total + 1) return false;
    return at(ip_part_eptr, p + 1) > at(ip_part_eptr, p);
}

// Rounds to single precision and back, so a printed value carries about seven significant digits.
// Most uses affect only the printed column, but the chemical column of the energy report enters
// the balance in this rounded form.
double as_float(double v) {
    return static_cast<double>(static_cast<float>(v));
}

std::string e13_6(double v) {
    return ffmt::E(v, 13, 6);
}
std::string e13_5(double v) {
    return ffmt::E(v, 13, 5);
}

// Columns 3..32 of a part.out line after time and part id.
std::string part_columns(const double (&c)[32], std::int32_t element_id) {
    // Entries 0 to 2 of the array are not used, so that an index equals its column number. Part
    // lines and the totals line both go through here, which keeps their columns aligned.
    std::string s;
    for (int k = 3; k <= 6; ++k)
        s += e13_6(c[k]);
    for (int k = 7; k <= 31; ++k)
        s += e13_5(c[k]);
    s += ffmt::I(element_id, 10);
    return s;
}

// What the standard path reads of the solid elements of a block, kept from call to call:
// failure flag, part and volume (element), nodes and lumped masses, physical and added
// (element, node).
struct ElementLookups {
    // Indexed by the position within the current block, not by element number. The arrays only
    // grow, so after a larger block their tail holds old values and their size says nothing about
    // the current block.
    std::vector<std::int32_t> fail, part, nodes;
    std::vector<double> mi, xi, volume;
} lookups;

// Bounds the memory of the lookups: large families are worked through in pieces of this size.
constexpr std::int32_t kSumBlock = 4096; // elements per block of lookups

// The lookups of family t's elements first .. end - 1, each into its own slots.
void element_lookups(std::int32_t t, std::int32_t first, std::int32_t end) {
    // end is exclusive. Element first + k owns slot k, and its nodes and masses start at k times
    // the node count of the family. All growth happens before the threads start, because a resize
    // would move the data they write to; as each thread fills only its own slots, no locking is
    // needed.
    const auto n = static_cast<std::size_t>(end - first);
    const auto nn = static_cast<std::size_t>(element_node_count(t));
    ElementLookups& l = lookups;
    if (l.fail.size() < n) {
        l.fail.resize(n);
        l.part.resize(n);
        l.volume.resize(n);
    }
    // Checked apart from the element arrays: the need depends on the nodes per element too, so a
    // block of the same length in a family with more nodes can still require growth.
    if (l.nodes.size() < n * nn) {
        l.nodes.resize(n * nn);
        l.mi.resize(n * nn);
        l.xi.resize(n * nn);
    }
    const PoolGuard guard("the part sums");
    smp_for(end - first, [&](std::int64_t from, std::int64_t to, std::int32_t) {
        for (std::int64_t i = from; i < to; ++i) {
            const auto e = static_cast<std::int32_t>(first + i);
            const auto k = static_cast<std::size_t>(i);
            l.fail[k] = element_fail(e, t);
            element_mass_lumping(e, t, l.mi.data() + k * nn, l.xi.data() + k * nn);
            element_nodes_(e, t, l.nodes.data() + k * nn);
            l.part[k] = element_part(e, t);
            l.volume[k] = element_volume(e, t);
        }
    });
}

// Without selective mass scaling: lumped masses, eroded material, rolling and cluster mass
// scaling, angular momentum, inertia and spin.
void standard_path_sums() {
    const PoolGuard guard("the part sums");
    const double* velo = ptr(ip_node_velo);
    const double* coord = ptr(ip_node_coord);
    double eroded_mass = 0.0;
    const bool rolling = keyword_present(kSmsRollingKeyword);
    const bool clusters =
        keyword_present(kSmsClusterKeyword) && room(ip_sms_cluster_n2c) >= std::int64_t{node_total};
    // Local copies for one element, which limit a family to 64 nodes per element.
    std::int32_t nodes[64];
    double mi[64], xi[64];
    for (std::int32_t t = 1; t <= 9; ++t) {
        const std::int32_t nn = element_node_count(t);
        const std::int32_t count = element_count(t);
        // The nodes, lumped masses and volumes of the elements are looked up block by block on
        // the threads; the sums then take them in element order.
        std::int32_t block_first = 1, block_end = 1;
        for (std::int32_t e = 1; e <= count; ++e) {
            // block_end starts at 1, so the first element loads the first block. With 5000
            // elements the blocks are 1 to 4096 and 4097 to 5000, and block_end takes the values
            // 4097 and 5001. The sum is formed in 64 bits before the smaller value is taken.
            if (e == block_end) {
                block_first = e;
                block_end = static_cast<std::int32_t>(
                    std::min<std::int64_t>(std::int64_t{count} + 1, std::int64_t{e} + kSumBlock));
                element_lookups(t, block_first, block_end);
            }
            const auto i = static_cast<std::size_t>(e - block_first);
            const std::size_t at_node = i * static_cast<std::size_t>(nn);
            const std::int32_t fail = lookups.fail[i];
            std::copy_n(lookups.mi.data() + at_node, nn, mi);
            std::copy_n(lookups.xi.data() + at_node, nn, xi);
            std::copy_n(lookups.nodes.data() + at_node, nn, nodes);
            const std::int32_t p = lookups.part[i];
            const PartReals r = part_reals(p);
            // Flags are kept as reals in the part record and are rounded to integers before the
            // test.
            const auto to_particles = std::lround(r[PartReal::particle_conversion]);
            const auto to_cfd = std::lround(r[PartReal::cfd_explosive]);
            // Nodes marked for rolling have their own kinetic energy of added mass, shared among
            // elements by mass: a node with energy 10 and mass 4 gives an element that lumps 1
            // onto it 2.5. Setting xi to zero keeps the later sums from counting the added mass
            // again with the plain 0.5 * x * v * v, and also takes it out of the centre and
            // momentum sums.
            if (rolling) {
                const std::int32_t* mark = ptr(ip_sms_roll_mark);
                const double* roll = ptr(ip_sms_roll_energy);
                const double* mass = ptr(ip_node_mass);
                double xs = 0.0, gs = 0.0;
                for (std::int32_t k = 0; k < nn; ++k) {
                    const std::int32_t n = nodes[k] - 1;
                    if (mark[n] == 0) continue;
                    xs += xi[k];
                    gs += roll[n] * mi[k] / mass[n];
                    xi[k] = 0.0;
                }
                if (gs != 0.0 || xs != 0.0) {
                    r[PartReal::added_mass] += xs;
                    r[PartReal::kinetic_added] += gs;
                }
            }
            if (fail == 1) {
                // Material turned into particles or CFD explosive is not booked as eroded and
                // leaves these sums entirely.
                if (to_particles != 0 || to_cfd != 0) continue;
                const bool mapped =
                    std::lround(r[PartReal::particle_domain_coupled]) != 0 ||
                    (room(ip_element_mapping) > 0 && element_mapping_get(e, t) != 0);
                // A mapped element gives no eroded kinetic energy, yet its momentum and mass still
                // count as eroded. The mass goes into one total for the model, not into the part.
                for (std::int32_t k = 0; k < nn; ++k) {
                    const double* v = velo + 3 * (nodes[k] - 1);
                    if (!mapped)
                        r[PartReal::eroded_kinetic] +=
                            0.5 * mi[k] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                    for (int d = 0; d < 3; ++d)
                        r[PartReal::eroded_momentum + d] += mi[k] * v[d];
                    eroded_mass += mi[k];
                }
                continue;
            }
            // Nodes in a cluster get extra energy from their motion relative to the velocity in
            // words 6 to 8 of the cluster record, so a cluster that moves as one adds nothing.
            // Word 1 selects the scale factor. This must stay after the rolling step, whose zeroed
            // xi lowers the mass used here.
            if (clusters) {
                const std::int32_t* n2c = ptr(ip_sms_cluster_n2c);
                for (std::int32_t k = 0; k < nn; ++k) {
                    const std::int32_t c = n2c[nodes[k] - 1];
                    if (c == 0) continue;
                    const double* g = ptr(ip_sms_cluster_data) + kClusterWords * (c - 1) - 1;
                    const double sf = at(ip_sms_cluster_sf, static_cast<std::int64_t>(g[1]));
                    const double* v = velo + 3 * (nodes[k] - 1);
                    double d2 = 0.0;
                    for (int d = 0; d < 3; ++d)
                        d2 += (v[d] - g[6 + d]) * (v[d] - g[6 + d]);
                    r[PartReal::kinetic_added] += 0.5 * d2 * (mi[k] + xi[k]) * sf;
                }
            }
            for (std::int32_t k = 0; k < nn; ++k) {
                const std::int64_t n = nodes[k] - 1;
                node_main_sums(r, mi[k], xi[k], coord + 3 * n, velo + 3 * n);
            }
            r[PartReal::volume] += lookups.volume[i];
        }
    }
    for (std::int32_t e = 1; e <= element_count(kShellList); ++e) {
        element_mass_lumping(e, kShellList, mi, xi);
        element_nodes_(e, kShellList, nodes);
        const PartReals r = part_reals(element_part(e, kShellList));
        for (std::int32_t k = 0; k < 4; ++k) {
            // A shell slot below 1 holds no node, and using it would index in front of the nodal
            // arrays.
            if (nodes[k] < 1) continue;
            const std::int64_t n = nodes[k] - 1;
            node_main_sums(r, mi[k], xi[k], coord + 3 * n, velo + 3 * n);
        }
        r[PartReal::volume] += element_volume(e, kShellList);
    }
    // Runs once every family and the shells are in, since a part may draw on several of them and
    // on the rebar nodes summed earlier.
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_finish(part_reals(p));
    energy_account.eroded_mass = time_data[kErodedMass] = eroded_mass;
}

// With selective mass scaling the non-physical kinetic energy is that of the element matrices
// couplings; no eroded sums, angular momentum or spin.
void sms_path_sums() {
    // Static storage keeps these 16 KB off the stack, but also means the function must not run on
    // two threads at once.
    static float matrix[64 * 64];
    const PoolGuard guard("the part sums with selective mass scaling");
    const double* velo = ptr(ip_node_velo);
    const double* coord = ptr(ip_node_coord);
    std::int32_t nodes[64];
    double mi[64], xi[64];
    for (std::int32_t t = 1; t <= 9; ++t) {
        for (std::int32_t e = 1; e <= element_count(t); ++e) {
            if (element_fail(e, t) == 1) continue;
            element_mass_lumping(e, t, mi, xi);
            const std::int32_t p = element_part(e, t);
            // The couplings stand at the factor last assembled (factor 2, at least the set-up's
            // 1); factor 1 drops to 0 in every cycle that needs no scaling.
            const double assembled =
                std::max(at(solid_family(t).mscale, 2 * static_cast<std::int64_t>(e)), 1.0);
            // An element factor of 0.5 with an assembled factor of 4 gives 2; with a stored 0 the
            // lower limit of 1 applies and 0.5 remains.
            double sf = element_sms_sf(e, t) * assembled;
            double rms = element_mass_scale(e, t);
            // This call also fills nodes, which the sums on the next line rely on.
            sms_element_matrix(e, t, sf, rms, 1.0, 0.0, nodes, matrix);
            sms_element_part_sums(p, element_node_count(t), matrix, mi, xi, nodes);
            part_reals(p)[PartReal::volume] += element_volume(e, t);
        }
    }
    for (std::int32_t e = 1; e <= element_count(kShellList); ++e) {
        element_mass_lumping(e, kShellList, mi, xi);
        element_nodes_(e, kShellList, nodes);
        const PartReals r = part_reals(element_part(e, kShellList));
        for (std::int32_t k = 0; k < 4; ++k) {
            if (nodes[k] < 1) continue;
            const double* v = velo + 3 * (nodes[k] - 1);
            const double* x = coord + 3 * (nodes[k] - 1);
            const double big = mi[k] + xi[k];
            const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            r[PartReal::mass] += mi[k];
            r[PartReal::added_mass] += xi[k];
            r[PartReal::kinetic_physical] += 0.5 * mi[k] * v2;
            // Holds the energy of the whole mass for now, physical part included, to match what
            // sms_element_part_sums adds to the same field. The closing loop takes the physical
            // part off.
            r[PartReal::kinetic_added] += 0.5 * big * v2;
            for (int d = 0; d < 3; ++d) {
                r[PartReal::velocity + d] += mi[k] * v[d];
                r[PartReal::centre + d] += big * x[d];
                r[PartReal::momentum + d] += big * v[d];
            }
        }
        r[PartReal::volume] += element_volume(e, kShellList);
    }
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const PartReals r = part_reals(p);
        if (r[PartReal::mass] == 0.0) continue;
        // Leaves only the non-physical share. For m = 2, x = 1 and speed 2 the sums are 6 in total
        // and 4 physical, so 2 remains. It must follow all element and shell sums and run once.
        r[PartReal::kinetic_added] -= r[PartReal::kinetic_physical];
        for (int d = 0; d < 3; ++d) {
            r[PartReal::velocity + d] /= r[PartReal::mass];
            r[PartReal::centre + d] /= r[PartReal::mass] + r[PartReal::added_mass];
        }
    }
}

} // namespace

// Adds one element to its part, with couplings read from a matrix of 64 entries per row whatever n
// is. It puts physical and coupling energy together into kinetic_added, so the caller has to
// subtract kinetic_physical once all elements are in, as sms_path_sums does. Node numbers must be
// at least 1 and n at most 64.
void sms_element_part_sums(std::int32_t p, std::int32_t n, const float* matrix, const double* mi,
                           const double* xi, const std::int32_t* nodes) {
    const double* velo = ptr(ip_node_velo);
    const double* coord = ptr(ip_node_coord);
    bool tied[64];
    double diag[64];
    for (std::int32_t i = 0; i < n; ++i) {
        tied[i] = node_tied(nodes[i]);
        // The matrix's own diagonal is not read; it is rebuilt as the sum of the couplings, so
        // that nodes moving with equal velocities get no coupling energy.
        double column = 0.0;
        for (std::int32_t k = 0; k < n; ++k)
            if (k != i) column += static_cast<double>(matrix[64 * k + i]);
        diag[i] = column;
    }
    const PartReals r = part_reals(p);
    for (std::int32_t i = 0; i < n; ++i) {
        const double* vi = velo + 3 * (nodes[i] - 1);
        const double* x = coord + 3 * (nodes[i] - 1);
        double f[3];
        for (int d = 0; d < 3; ++d)
            f[d] = mi[i] * vi[d] + diag[i] * vi[d];
        // Two unit masses with coupling 3 and speeds 2 and 0 give f = 2 + 6 = 8 on the first node
        // and energy 0.5 * 8 * 2 = 8; less the physical 2 that is 6 = 0.5 * 3 * 2 * 2. At equal
        // speeds of 2 the coupling cancels. If either node is tied the off-diagonal term is
        // dropped while diag keeps its share, so the coupling then acts as plain added mass.
        for (std::int32_t j = 0; j < n; ++j) {
            if (j == i || tied[i] || tied[j]) continue;
            const double a = -static_cast<double>(matrix[64 * j + i]);
            const double* vj = velo + 3 * (nodes[j] - 1);
            for (int d = 0; d < 3; ++d)
                f[d] += a * vj[d];
        }
        const double big = mi[i] + xi[i];
        r[PartReal::mass] += mi[i];
        r[PartReal::added_mass] += xi[i];
        r[PartReal::kinetic_physical] +=
            0.5 * mi[i] * (vi[0] * vi[0] + vi[1] * vi[1] + vi[2] * vi[2]);
        r[PartReal::kinetic_added] += 0.5 * (f[0] * vi[0] + f[1] * vi[1] + f[2] * vi[2]);
        for (int d = 0; d < 3; ++d) {
            r[PartReal::velocity + d] += mi[i] * vi[d];
            r[PartReal::centre + d] += big * x[d];
            r[PartReal::momentum + d] += big * vi[d];
        }
    }
}

namespace {

// While the element modules update the stress, the host stress, strain and history are
// current only after a fetch (the host update would have left them current); the elastic
// energies of several models read the strain.
void fetch_device_element_state() {
    // Does nothing unless the device holds the current state. Both part_sums and part_sums_compute
    // call it, since the summary can also be entered directly.
    if (gpu::gpu_element_state_flag != 1) return;
    for (std::int32_t t = 1; t <= 9; ++t)
        if (element_count(t) > 0) {
            gpu::gpu_get_element_data_(t, gpu::kGpuStress, ptr(solid_family(t).stress));
            gpu::gpu_get_element_data_(t, gpu::kGpuStrain, ptr(solid_family(t).strain));
            gpu::gpu_get_element_data_(t, gpu::kGpuHistory, ptr(solid_family(t).history));
        }
}

// Room for one elastic energy per element of a family, kept from call to call.
std::vector<double> energy_slots;

// Adds the elastic energy of every element of family t that has not failed to its part, in
// element order. The energies are taken first on the *SMP threads, each into its element's
// slot, by the same operations: the sums keep the bits of the one-thread run. An energy that
// evaluates a material curve is taken in the adding loop on the main thread.
template <class Energy> void add_elastic_energies(std::int32_t t, Energy energy) {
    const std::int32_t n = element_count(t);
    // An empty family returns before the slots and threads are touched.
    if (n <= 0) return;
    if (energy_slots.size() < static_cast<std::size_t>(n))
        energy_slots.resize(static_cast<std::size_t>(n));
    double* slot = energy_slots.data();
    {
        const PoolGuard guard("the elastic energies");
        smp_for(n, [&](std::int64_t from, std::int64_t to, std::int32_t) {
            for (std::int64_t i = from; i < to; ++i) {
                const auto e = static_cast<std::int32_t>(i + 1);
                // The 0.0 is only a filler: the adding loop skips failed elements and evaluates
                // curve-based energies itself. The energy function has to bear parallel calls for
                // all other elements.
                slot[i] = element_fail(e, t) != 1 && !elastic_energy_reads_curves(e, t)
                              ? energy(e)
                              : 0.0;
            }
        });
    }
    for (std::int32_t e = 1; e <= n; ++e) {
        if (element_fail(e, t) == 1) continue;
        // Additions run in element order on one thread because floating-point sums depend on their
        // order; adding from the threads would change the last digits with the thread count.
        const double w = elastic_energy_reads_curves(e, t) ? energy(e) : slot[e - 1];
        part_reals(element_part(e, t))[PartReal::elastic_energy] += w;
    }
}

} // namespace

void part_sums_compute() {
    EnergyAccount& acc = energy_account;
    time_data[kKineticTotal] = time_data[kKineticPhysical] = 0.0;
    acc.kinetic_total = acc.kinetic_physical = 0.0;
    for (std::int32_t p = 1; p <= part_total; ++p) {
        const PartReals r = part_reals(p);
        r[PartReal::mass] = 0.0;
        // Starts from the carried amount and not from zero, so that mass survives the reset and
        // the elements add to it.
        r[PartReal::added_mass] = r[PartReal::carried_added_mass];
        // These fills clear whole stretches of the record, so the order of the PartReal fields
        // decides what is reset. A field placed between the two ends of a stretch is cleared on
        // every call.
        r.fill(PartReal::kinetic_physical, PartReal::velocity + 2, 0.0);
        r.fill(PartReal::eroded_kinetic, PartReal::inertia_products + 2, 0.0);
        r.fill(PartReal::eroded_momentum, PartReal::eroded_momentum + 2, 0.0);
    }

    // Elastic energy of every element that has not failed. The energy comes first: it may
    // evaluate material curves, and the part record's address is taken after that.
    fetch_device_element_state();
    for (std::int32_t t = 1; t <= 9; ++t)
        add_elastic_energies(t, [t](std::int32_t e) { return element_elastic_energy(e, t); });
    // Triangles and quadrilaterals are taken separately because their energy functions differ,
    // whereas the nodal sums go through the combined shell list.
    add_elastic_energies(kShellTri, [](std::int32_t e) { return tri_shell_elastic_energy(e); });
    add_elastic_energies(kShellQuad,
                         [](std::int32_t e) { return element_elastic_energy(e, kShellQuad); });

    // Comes before the nodal path, which turns the velocity and centre sums into means; rebar sums
    // added later would be mixed into finished means.
    rebar_part_sums();
    if (sms_mode == 1)
        sms_path_sums();
    else
        standard_path_sums();
    // Last, because it overwrites what the paths have put into the part of a rigid body.
    rigid_body_part_sums();
}

void part_energy_summary(std::int32_t mode) {
    if (mode != 1) return;
    part_sums_compute();

    EnergyAccount& acc = energy_account;
    const double now = time_data[kCurrentTime];
    // An exact comparison: the start energies are recorded in the report made at the start time
    // and serve as reference for plastic work and balance in later reports.
    const bool at_start = now == time_start;
    acc.plastic_work_total = acc.kinetic_total = acc.kinetic_physical = 0.0;
    // The quadrilateral shells' warping work is internal energy no part books.
    acc.shell_dissipated = shell_warping_energy;

    // Totals over the parts that get a line, by part.out column.
    double tot[32] = {};
    double mass_sum = 0.0, momentum_sum[3] = {}, moment_sum[3] = {}, plastic_sum = 0.0;
    // 1e20 stands for no step found and is turned into 0 before it is printed.
    double smallest_step = 1e20;
    std::int32_t smallest_id = 0;
    double largest_factor = 0.0;
    double chemical_sum = initial_chemical_energy();
    double elastic_sum = 0.0, material_thermal_sum = 0.0, thermal_sum = 0.0,
           balance_energy_sum = 0.0, elastic_start_sum = 0.0;
    double eroded_kinetic_sum = 0.0;
    bool any_line = false;
    const std::string time_field = e13_6(now);
    // Must come before the loop, which prints and totals the wear of each part.
    contact_part_sums();

    for (std::int32_t p = 1; p <= part_total; ++p) {
        // A part whose material number is one past the last material gets no line and no share in
        // the totals.
        if (at(ip_part_matid, p) == material_total + 1) continue;
        const PartReals r = part_reals(p);
        // Recorded ahead of the element test, so parts without elements keep these two values as
        // well, although they do not enter the chemical total.
        if (at_start) r[PartReal::chemical_energy_start] = r[PartReal::chemical_energy];
        r[PartReal::chemical_energy_last] = r[PartReal::chemical_energy];
        if (!part_has_elements(p)) continue;
        if (at_start) r[PartReal::elastic_energy_start] = r[PartReal::elastic_energy];
        const std::int32_t type = part_mat_type(p);
        // For explosives the stored plastic work is taken. Otherwise it is the work done less what
        // is still held elastically beyond the start: work 10, elastic 4 now and 1 at the start,
        // nothing eroded, gives 10 - 4 + 1 = 7.
        const double plastic =
            (type == kExplosiveInitiationMaterial || type == kJwlExplosiveMaterial ||
             type == kHvrbExplosiveMaterial)
                ? r[PartReal::explosive_plastic_work]
                : (r[PartReal::eroded_elastic_energy] + r[PartReal::internal_work]) -
                      r[PartReal::elastic_energy] + r[PartReal::elastic_energy_start];
        // With no element on record the step is set to 0, which prints as 0 and is passed over by
        // the search for the smallest step.
        if (r[PartReal::smallest_step_element] == 0.0) r[PartReal::smallest_step] = 0.0;

        double c[32] = {};
        c[3] = r[PartReal::volume];
        c[4] = r[PartReal::mass];
        c[5] = r[PartReal::added_mass];
        // Added mass in percent of the physical mass: 5 on 200 gives 2.5. The small lower limit
        // avoids a division by zero for a part without mass.
        c[6] = as_float(100.0 * r[PartReal::added_mass] / std::max(r[PartReal::mass], 1e-20));
        c[7] = as_float(r[PartReal::kinetic_physical]);
        c[8] = as_float(r[PartReal::kinetic_added]);
        c[9] = as_float(r[PartReal::eroded_kinetic]);
        c[10] = as_float(r[PartReal::elastic_energy]);
        c[11] = as_float(plastic);
        c[12] = as_float(r[PartReal::thermal_energy] + r[PartReal::material_thermal_energy]);
        for (int d = 0; d < 3; ++d) {
            c[13 + d] = as_float(r[PartReal::velocity + d]);
            c[16 + d] = as_float(r[PartReal::momentum + d]);
            c[19 + d] = as_float(r[PartReal::eroded_momentum + d]);
            c[22 + d] = r[PartReal::centre + d];
            c[25 + d] = r[PartReal::spin + d];
        }
        c[28] = r[PartReal::crack_area];
        c[29] = r[PartReal::contact_wear];
        c[30] = r[PartReal::largest_mass_scaling];
        c[31] = r[PartReal::smallest_step];
        const auto element_id =
            static_cast<std::int32_t>(std::lround(r[PartReal::smallest_step_element]));
        result_line_write(kPartResultsUnit, time_field + ffmt::I(at(ip_part_i2u, p), 10) +
                                                part_columns(c, element_id));
        any_line = true;

        // Totals-line sums over the parts that get a line.
        tot[3] += r[PartReal::volume];
        tot[5] += r[PartReal::added_mass];
        tot[7] += r[PartReal::kinetic_physical];
        tot[8] += r[PartReal::kinetic_added];
        for (int d = 0; d < 3; ++d) {
            tot[16 + d] += r[PartReal::momentum + d];
            tot[19 + d] += r[PartReal::eroded_momentum + d];
        }
        tot[28] += r[PartReal::crack_area];
        tot[29] += r[PartReal::contact_wear];
        mass_sum += r[PartReal::mass];
        eroded_kinetic_sum += r[PartReal::eroded_kinetic];
        elastic_sum += r[PartReal::elastic_energy];
        plastic_sum += plastic;
        for (int d = 0; d < 3; ++d) {
            // Turns the means back into mass-weighted sums, so the totals line shows a true mean:
            // mass 1 at speed 3 and mass 3 at speed 1 give 6 / 4 = 1.5, not 2.
            momentum_sum[d] += r[PartReal::mass] * r[PartReal::velocity + d];
            moment_sum[d] +=
                (r[PartReal::mass] + r[PartReal::added_mass]) * r[PartReal::centre + d];
        }
        thermal_sum += r[PartReal::thermal_energy];
        material_thermal_sum += r[PartReal::material_thermal_energy];
        chemical_sum += r[PartReal::chemical_energy];
        balance_energy_sum += r[PartReal::balance_energy];
        elastic_start_sum += r[PartReal::elastic_energy_start];
        // Zero means no step and is left out; on a tie the part met first keeps its element
        // number.
        if (r[PartReal::smallest_step] > 0.0 && r[PartReal::smallest_step] < smallest_step) {
            smallest_step = r[PartReal::smallest_step];
            smallest_id = element_id;
        }
        largest_factor = std::max(largest_factor, r[PartReal::largest_mass_scaling]);
        // Cleared once printed, so the next report shows the largest scaling reached since this
        // one.
        r[PartReal::largest_mass_scaling] = r[PartReal::largest_mass_scaling_element] = 0.0;
        acc.plastic_work_total += plastic;
        acc.kinetic_total += r[PartReal::kinetic_physical] + r[PartReal::kinetic_added];
        acc.kinetic_physical += r[PartReal::kinetic_physical];
    }
    // The parts of rigid bodies carry kinetic energy that has its own column in the energy report;
    // without this it would count twice in the balance.
    acc.kinetic_total -= acc.rigid_kinetic;
    acc.kinetic_physical -= acc.rigid_kinetic;
    time_data[kPlasticWork] = acc.plastic_work_total;
    time_data[kKineticTotal] = acc.kinetic_total;
    time_data[kKineticPhysical] = acc.kinetic_physical;

    if (any_line) {
        // Adds the mass the account holds outside the parts; its momentum, moment and kinetic
        // energy join the totals below in the same way.
        const double mt = mass_sum + acc.added_mass;
        double c[32] = {};
        c[3] = tot[3];
        c[4] = mt;
        c[5] = tot[5];
        c[6] = as_float(100.0 * tot[5] / std::max(mt, 1e-20));
        c[7] = tot[7];
        c[8] = tot[8];
        c[9] = as_float(eroded_kinetic_sum + acc.added_mass_kinetic);
        c[10] = as_float(elastic_sum);
        // A negative plastic sum is shown as 0 here, while the part lines and plastic_work_total
        // keep their sign.
        c[11] = std::max(plastic_sum, 0.0) + acc.rebar_dissipated;
        c[12] = thermal_sum + material_thermal_sum;
        for (int d = 0; d < 3; ++d) {
            const double mom =
                momentum_sum[d] + acc.added_mass_momentum[static_cast<std::size_t>(d)];
            c[13 + d] = as_float(mt > 0.0 ? mom / mt : mom);
            c[16 + d] = as_float(tot[16 + d]);
            c[19 + d] = as_float(tot[19 + d]);
            const double mom1 = moment_sum[d] + acc.added_mass_moment[static_cast<std::size_t>(d)];
            // The moment sums were weighted with physical plus added mass, so the divisor has to
            // include both. Without mass the raw sum is printed.
            c[22 + d] = mt > 0.0 ? mom1 / (mt + tot[5]) : mom1;
        }
        c[28] = tot[28];
        c[29] = tot[29];
        c[30] = largest_factor;
        c[31] = smallest_step < 1e20 ? smallest_step : 0.0;
        // Part number 0 marks the totals line, and the element number is that of the smallest step
        // found.
        result_line_write(kPartResultsUnit,
                          time_field + ffmt::I(0, 10) + part_columns(c, smallest_id));
    }

    // Energy report. Linear selective mass scaling: work of the last force change and the
    // velocity-damping energy of every command.
    double s3 = 0.0, s4 = 0.0;
    if (keyword_present(kSmsLinearKeyword)) {
        const std::int64_t commands = std::min<std::int64_t>(keyword_counts[kSmsLinearKeyword - 1],
                                                             room(ip_sms_l_rdata) / kRecordWords);
        // Words 3 and 4 of each command's record; for the second command (k = 1) these are entries
        // 103 and 104.
        for (std::int64_t k = 0; k < commands; ++k) {
            s3 += at(ip_sms_l_rdata, kRecordWords * k + 3);
            s4 += at(ip_sms_l_rdata, kRecordWords * k + 4);
        }
    }
    double col[32] = {};
    col[1] = now;
    // The shell-to-solid junction springs store their energy beside the other springs'.
    col[2] = elastic_sum + acc.spring_elastic + acc.glue_elastic - acc.elastic_offset +
             acc.spot_weld_elastic + shell_junction_elastic;
    col[3] = acc.spring_dissipated + acc.plastic_work_total + acc.rebar_dissipated;
    col[4] = as_float(material_thermal_sum + thermal_sum);
    col[5] = as_float(chemical_sum);
    col[6] = acc.glue_dissipated + acc.fracture_dissipated;
    col[7] = acc.rigid_kinetic;
    col[8] = acc.spring_kinetic + acc.kinetic_physical;
    // Columns 8 and 9 together hold the full kinetic total: the physical share subtracted here is
    // the one included in column 8.
    col[9] = s3 + acc.kinetic_total + acc.cutoff_kinetic - acc.kinetic_physical;
    col[10] = contact_mass_kinetic();
    col[11] = eroded_kinetic_sum + acc.added_mass_kinetic;
    col[12] = acc.external_work;
    acc.thermal_work = thermal_control.external_work;
    col[13] = acc.thermal_work;
    col[14] = s4 + acc.damping_dissipated + acc.cutoff_dissipated + acc.velocity_cap_dissipated +
              acc.shell_dissipated;
    col[15] = acc.contact_elastic;
    {
        double damping = 0.0, friction = 0.0;
        // These two works are added to running totals, unlike the particle and CFD energies below,
        // which replace the account's values. It has to happen before columns 16 and 17 are read.
        pdomain_contact_works_take(damping, friction);
        acc.particle_contact_damping += damping;
        acc.particle_contact_friction += friction;
    }
    col[16] = acc.particle_contact_friction + acc.contact_friction;
    col[17] = acc.particle_contact_damping + acc.contact_damping;
    // The particle domain keeps its totals in the time data; the account only mirrors them.
    acc.particle_internal = time_data[kParticleInternal];
    acc.particle_kinetic = time_data[kParticleKinetic];
    acc.particle_flux = time_data[kParticleReleased];
    col[18] = acc.particle_internal;
    col[19] = acc.particle_kinetic;
    col[20] = acc.particle_flux;
    col[21] = particle_structure_dissipated();
    col[22] = merge_data_sum() + merge_interface_energy;
    col[23] = acc.damper_elastic + acc.joint_elastic;
    col[24] = acc.damper_dissipated + acc.joint_dissipated;
    col[25] = acc.spot_weld_dissipated + acc.spr_dissipated;
    acc.cfd_internal = cfd_internal_energy;
    acc.cfd_kinetic = cfd_kinetic_energy;
    acc.cfd_undetonated = cfd_undetonated_energy;
    acc.cfd_flux = cfd_boundary_energy;
    col[26] = acc.cfd_internal;
    col[27] = acc.cfd_kinetic;
    col[28] = acc.cfd_undetonated;
    col[29] = acc.cfd_flux;
    acc.cfd_cooling = cfd_heat_transfer_energy;
    col[30] = acc.cfd_cooling;
    // Energy stored and dissipated less the external work: with 10 put in, 6 held elastically and
    // 4 as motion, the balance is 0. Column 4 is represented by its material thermal part only,
    // column 13 is left out, and the columns from 14 on are added as they stand.
    double balance = col[2] + acc.elastic_offset - elastic_start_sum + col[3] +
                     material_thermal_sum + col[5] + col[6] + col[7] + col[8] + col[9] + col[10] +
                     col[11] - col[12] + balance_energy_sum;
    for (int k = 14; k <= 30; ++k)
        balance += col[k];
    acc.energy_balance = balance;
    cfd_total_energy = balance;

    // History of the mass damping.
    if (keyword_present(kDampingKeyword)) {
        // The current values move to the previous ones before they are overwritten, so the order
        // of these lines matters. The history advances once per report, not once per cycle.
        acc.elastic_previous = acc.elastic_current;
        acc.elastic_current = elastic_sum;
        acc.elastic_maximum = std::max(acc.elastic_maximum, elastic_sum);
        acc.work_previous = acc.work_current;
        acc.work_current = acc.external_work;
        acc.work_maximum = std::max(acc.work_maximum, acc.external_work);
    }

    std::string line = e13_6(now);
    // The first column is the time, columns 2 to 30 follow in index order, and the balance closes
    // the line with more digits than the others.
    for (int k = 2; k <= 30; ++k)
        line += e13_5(col[k]);
    line += ffmt::E(balance, 15, 7);
    result_line_write(kEnergyUnit, line);
}

void contact_part_sums() {
    // With the flag off the stored wear is left alone. With it on, the values are cleared first,
    // so a model whose face arrays are too short reports zero wear and not that of an earlier
    // call.
    if (contact_wear_flag == 0) return;
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_reals(p)[PartReal::contact_wear] = 0.0;
    const std::int64_t faces = face_total;
    if (room(ip_face_val) < 8 * faces || room(ip_face_area) < faces) return;
    // The face values are stored one quantity after another, each face_total long, and wear is the
    // eighth: with 100 faces it takes offsets 700 to 799.
    const float* wear = ptr(ip_face_val) + 7 * faces;
    const double* area = ptr(ip_face_area);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        // Starts at 0 so that a face given no part fails the range test below and is skipped.
        std::int32_t p = 0;
        face_part(f, p);
        if (p >= 1 && p <= part_total)
            part_reals(p)[PartReal::contact_wear] += static_cast<double>(wear[f - 1]) * area[f - 1];
    }
}

// The thermal and explosive sums run before the summary, which prints and balances those energies.
// Any mode other than 1 does nothing.
void part_sums(std::int32_t mode) {
    if (mode != 1) return;
    // The thermal energy reads the points' temperatures from the host history.
    fetch_device_element_state();
    part_thermal_energy(ptr(ip_mat_parm), ptr(ip_part_rdata));
    if (explosive_present != 0) part_material_sums(ptr(ip_mat_parm), ptr(ip_part_rdata));
    part_energy_summary(mode);
}

} // namespace tervane
