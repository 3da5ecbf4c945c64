// The particle domain input check: the commands, the sub-domain entries in id order, the
// particle budget, the domain records, the structure the particles touch and the head of the
// particle result files.
#include "particles/particle_domain.hpp"
#include "particles/pdomain_setup.hpp"
#include "particles/pdomain_state_read.hpp"

#include "core/attn_log.hpp"
#include "core/command_source.hpp"
#include "core/echo.hpp"
#include "core/include_transforms.hpp"
#include "core/io_units.hpp"
#include "core/messages.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/title_tables.hpp"
#include "core/unit_labels.hpp"
#include "core/units.hpp"
#include "input/field_reader.hpp"
#include "model/command_instance.hpp"
#include "model/command_words.hpp"
#include "model/element_accessors.hpp"
#include "model/entity_selection.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/geometries.hpp"
#include "model/id_maps.hpp"
#include "model/material_type_table.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tervane {

// Filled by the check and kept between its passes: the volumes sampled in pass 1 are what pass 2
// weighs the entries with.
SubDomainEntries pdomain_entries;
PdomainModule pdomain_module;

namespace {

constexpr int kSubDomainUnit = 130;
constexpr int kContactUnit = 131;

namespace msg {
constexpr std::int32_t invalid_part = 1, invalid_part_set = 2, invalid_material = 3,
                       invalid_material_type = 4, invalid_geometry = 5, invalid_entity = 11,
                       invalid_density = 36, invalid_value = 171, duplicate_id = 227,
                       one_domain = 237, invalid_box = 269, zero_volume = 272, e2s_geometry = 329;
}

// SPH material types a sub-domain may use.
constexpr std::int32_t kSphMaterialTypes[] = {2, 3, 8, 20, 21, 27, 41, 50, 53, 55, 61, 73};

// While no reader is installed, the check works with a default PdomainLoadedData.
PdomainLoadedReader loaded_reader = nullptr;
PdomainLoadedData loaded_data; // read once, in pass 1: the includes' header pass adds up

// Raises the array to at least n elements and does nothing when it is already that long, so
// repeated calls are harmless. grow_by below adds n on every call.
template <Pool P> void grow_to(NamedArray<P> a, std::int64_t n) {
    if (room(a) < n) db_resize(a, 0, n - room(a));
}

template <Pool P> void grow_by(NamedArray<P> a, std::int64_t n) {
    if (n > 0) db_resize(a, 0, n);
}

// Words are counted from 1, and one past the end of the stored command reads as 0, so an omitted
// parameter looks the same as a zero. domain_real follows the same rule.
std::int32_t domain_int(std::int64_t j) {
    return j <= cmd::int_length(kPdomainKeyword) ? cmd::int_word(kPdomainKeyword, j) : 0;
}
double domain_real(std::int64_t j) {
    return j <= cmd::real_length(kPdomainKeyword) ? cmd::real_word(kPdomainKeyword, j) : 0.0;
}

CommandInstance subdomain(std::int32_t i) {
    return CommandInstance{kSubdomainKeyword, i, 80};
}

// Curve id given in place of real j of sub-domain instance i (0 for a plain value).
std::int32_t subdomain_curve(std::int32_t i, std::int32_t j) {
    const NamedArray<Pool::r> marks = sub(ip_rfcn, kSubdomainKeyword);
    const std::int64_t w = std::int64_t{kSubdomainReals} * (i - 1) + j;
    // The marks may be shorter than the command data, or empty; a position beyond their end means
    // a plain value.
    return room(marks) >= w ? static_cast<std::int32_t>(std::lround(at(marks, w))) : 0;
}

std::int32_t round_int(double v) {
    return static_cast<std::int32_t>(std::lround(v));
}

bool text_files() {
    return echo_enabled != 0;
}

// The model's unit factors: mass, length and time units per SI unit.
double unit_mass() {
    return current_unit_factors[0];
}
double unit_length() {
    return current_unit_factors[1];
}
double unit_time() {
    return current_unit_factors[2];
}

// Fixed-size domain records, before pass 1 writes them.
void domain_arrays_make(std::int32_t n, std::int32_t cleanups) {
    grow_to(ip_pdomain_idata, kPdomainWords);
    grow_to(ip_pdomain_rdata, kPdomainWords);
    grow_to(ip_pdomain_iclean, std::int64_t{kCleanupWords} * cleanups);
    grow_to(ip_pdomain_sclean, std::int64_t{kCleanupWords} * cleanups);
    // Sizes that depend on the model are at least 1, so these arrays have an element even without
    // sub-domains, parts, faces or nodes.
    grow_to(ip_pdomain_subid, std::max<std::int64_t>(n, 1));
    grow_to(ip_pdomain_plist, std::max<std::int64_t>(part_total, 1));
    // Two words each: the check sets the first to 1 and structure_lists sets the second to the
    // count plus 1.
    grow_to(ip_pdomain_ptr_node, 2);
    grow_to(ip_pdomain_ptr_face, 2);
    grow_to(ip_pdomain_face_g2c, std::max<std::int64_t>(face_total, 1));
    grow_to(ip_scratch_1, std::max<std::int64_t>(node_total, 1));
}

// Step 3: ids used twice, by two sub-domains or by a sub-domain and a part turned into
// particles.
void unique_ids(std::int32_t n) {
    for (std::int32_t i = 1; i <= n; ++i) {
        const CommandInstance c = subdomain(i);
        const std::int32_t id = c.integer(1);
        // Messages are filed under 7000 plus the sub-domain kind, so a sub-domain of kind 2
        // reports under 7002.
        const std::int32_t kw = 7000 + c.integer(2);
        // Only later instances are compared, so each clashing pair is reported once, at its
        // earlier member. Three equal ids give the pairs 1-2, 1-3 and 2-3.
        for (std::int32_t j = i + 1; j <= n; ++j)
            if (subdomain(j).integer(1) == id)
                msg_error_entity(kw, i, c.line(1), 1, msg::duplicate_id, 1, id, 0, 0);
        // Parts with a positive conversion value share the id space of the sub-domains; other
        // parts may reuse a sub-domain id.
        for (std::int32_t p = 1; p <= part_total; ++p)
            if (part_real(p, PartReal::particle_conversion) > 0.0 && part_i2u(p) == id)
                msg_error_entity(kw, i, c.line(1), 1, msg::duplicate_id, 1, id, 0, 0);
    }
}

void cleanup_records() {
    const std::int32_t n = cmd::count(kPdomainCleanupKeyword);
    pdomain_module.cleanups = n;
    for (std::int32_t h = 1; h <= n; ++h) {
        const CommandInstance c{kPdomainCleanupKeyword, h, 80};
        std::int32_t* iw = ptr(ip_pdomain_iclean) + std::int64_t{kCleanupWords} * (h - 1);
        float* sw = ptr(ip_pdomain_sclean) + std::int64_t{kCleanupWords} * (h - 1);
        for (std::int32_t k = 1; k <= 3; ++k)
            iw[k - 1] = c.integer(k);
        // Real 1 fills the first two words. From there on, the zero-based position equals the
        // number of the real, which is why the loop below stores real k at sw[k].
        sw[0] = sw[1] = static_cast<float>(c.real(1));
        for (std::int32_t k = 2; k <= 7; ++k)
            sw[k] = static_cast<float>(c.real(k));
    }
}

// Steps 6 to 9: the box (lower x, y, z, upper x, y, z), its check, the penalty stiffness.
void domain_box(double* box, std::int32_t& entity_type, double& stiffness) {
    // The two corners may be given in either order on each axis: 5 and -5 still yield a lower
    // bound of -5.
    for (int k = 0; k < 3; ++k) {
        const double a = domain_real(7 + k), b = domain_real(10 + k);
        box[k] = std::min(a, b);
        box[3 + k] = std::max(a, b);
    }
    // Elements 1, 5 and 9 are the diagonal of three direction triples. The lower face moves to 0
    // only where the symmetry switch is on and the plane's direction has exactly 1 on its own
    // axis.
    if (room(ip_symm_plane_dir) >= 9)
        for (int k = 0; k < 3; ++k)
            if (symmetry_switches[static_cast<std::size_t>(k)] == 1 &&
                at(ip_symm_plane_dir, 3 * k + k + 1) == 1.0)
                box[k] = 0.0;
    // A model without parts has nothing to touch; type 0 makes structure_parts return an empty
    // list whatever the command says.
    entity_type = part_total == 0 ? 0 : domain_int(1);
    // Tested after the symmetry step, so a box lying wholly on the negative side of an active
    // symmetry plane is reported as well, as is one with equal corners.
    for (int k = 0; k < 3; ++k)
        if (box[k] >= box[3 + k]) msg_error(kPdomainKeyword, 1, 2, k + 1, msg::invalid_box, 1);

    const double A = unit_mass(), L = unit_length(), C = unit_time();
    stiffness = domain_real(3);
    // A zero asks for the default, an SI value of about 1e13 converted to model units. In tonnes,
    // millimetres and seconds the factors are 0.001, 1000 and 1, which gives about 1e4.
    if (stiffness == 0.0) stiffness = 9999999827968.0 * A / (C * C * L * L);
    // The value is taken back to SI so that the same limits hold in any unit system. A value
    // outside them only produces a note; the stiffness stays as it is.
    const double si = stiffness * L * L * C * C / A;
    if (si < 1e9 || si > 99999998430674940.0) {
        attn_begin(19);
        attn_add_string("note", "Suspicious contact penalty stiffness in *PARTICLE_DOMAIN");
        attn_end();
    }

    // A transform that rotates can swap lower and upper, so the bounds are sorted again. Half a
    // turn about z takes corners (0,0,0) and (2,1,1) to a box from (-2,-1,0) to (0,0,1).
    if (const std::int32_t include = domain_int(11); include > 0) {
        double lo[3] = {box[0], box[1], box[2]}, hi[3] = {box[3], box[4], box[5]};
        include_point_transform(lo, include);
        include_point_transform(hi, include);
        for (int k = 0; k < 3; ++k) {
            box[k] = std::min(lo[k], hi[k]);
            box[3 + k] = std::max(lo[k], hi[k]);
        }
    }
}

// Step 11: the instances in ascending id, the earliest of equal ids first.
std::vector<std::int32_t> id_order(std::int32_t n) {
    for (std::int32_t i = 1; i <= n; ++i) {
        const CommandInstance c = subdomain(i);
        // The ordering search starts at the bound: an id at or above it would never be taken.
        if (c.integer(1) >= kSubdomainIdBound)
            msg_error_entity(7000 + c.integer(2), i, c.line(1), 1, msg::invalid_value, 1,
                             c.integer(1), 0, 0);
    }
    std::vector<std::int32_t> order;
    std::vector<char> taken(static_cast<std::size_t>(n), 0);
    // Each round takes the smallest id not yet taken, and the strict comparison keeps the earlier
    // instance on a tie. Ids 30, 10, 10 give the order 2, 3, 1.
    for (std::int32_t p = 1; p <= n; ++p) {
        std::int32_t best = 0, smallest = kSubdomainIdBound;
        for (std::int32_t i = 1; i <= n; ++i)
            if (taken[static_cast<std::size_t>(i - 1)] == 0 && subdomain(i).integer(1) < smallest) {
                smallest = subdomain(i).integer(1);
                best = i;
            }
        taken[static_cast<std::size_t>(best - 1)] = 1;
        order.push_back(best);
    }
    return order;
}

bool sph_material_type(std::int32_t t) {
    return std::find(std::begin(kSphMaterialTypes), std::end(kSphMaterialTypes), t) !=
           std::end(kSphMaterialTypes);
}

// Step 12: entry p from instance i.
void entry_build(std::int32_t pass, std::int32_t p, std::int32_t i) {
    SubDomainEntries& e = pdomain_entries;
    const auto q = static_cast<std::size_t>(p - 1);
    const CommandInstance c = subdomain(i);
    bool titled = false;
    (void)c.title(titled);
    // A title line pushes the data lines down by one, so t is added to the line numbers in the
    // messages.
    const std::int32_t t = titled ? 1 : 0;
    std::int32_t mat_offset = 0, geo_offset = 0;
    // Ids written inside an include are local to it; these offsets turn its material and geometry
    // ids into model ids.
    include_id_offsets_mg(mat_offset, geo_offset, c.integer(3));
    const std::int32_t k = c.integer(2), m = c.integer(4);
    std::int32_t g = c.integer(5);
    const std::int32_t kw = 7000 + k;
    std::int32_t code = 0;
    // The code packs kind and material into one number, 1000 times the kind plus the material.
    // Built-in materials are given as negative numbers, so explosive material -5 becomes 2005.
    // mass_weight and particle_budget take it apart again.
    switch (k) {
    case subdomain_kind::air:
    case subdomain_kind::soil:
        if (m > -1 || m < -3) msg_error(kw, i, 2 + t, 1, msg::invalid_material_type, 1);
        code = 1000 * k - m;
        if (k == subdomain_kind::soil)
            pdomain_module.candidates = std::max(pdomain_module.candidates, 30);
        break;
    case subdomain_kind::explosive:
        if (m > -1 || m < -17) msg_error(kw, i, 2 + t, 1, msg::invalid_material_type, 1);
        code = 2000 - m;
        break;
    case subdomain_kind::sph: {
        const std::int32_t index = mat_u2i(m + mat_offset);
        if (index == 0)
            msg_error_entity(kw, i, 2 + t, 1, msg::invalid_material, 1, m + mat_offset, 0, 0);
        const double h = c.real(3); // record word 2, the smoothing-length factor
        // The candidate room grows with the cube of the smoothing factor and joins the flat 100 at
        // 2.5, where 0.4 * h is 1. A factor of 3 gives 100 * 1.728, rounded to 173.
        const std::int32_t wanted = h > 2.5 ? round_int(100.0 * std::pow(0.4 * h, 3)) : 100;
        pdomain_module.candidates = std::max(pdomain_module.candidates, wanted);
        code = 4000;
        if (!sph_material_type(mat_type(index)))
            msg_error(kw, i, 2 + t, 1, msg::invalid_material_type, 1);
        // An unknown material has index 0 and leaves the code at 4000, to which mass_weight gives
        // no weight.
        code = 4000 + index;
        break;
    }
    default:
        break;
    }
    // Counted in pass 1 only, since the check does not clear this counter for pass 2 and the
    // entries would be counted twice.
    if (pass == 1 && g == 0) ++pdomain_module.geometry_free;
    // Zero means no geometry and must stay zero; adding the offset would turn it into an id.
    if (g != 0) g += geo_offset;
    e.id[q] = c.integer(1);
    e.geometry[q] = g;
    e.code[q] = code;
    e.kind[q] = k;
    e.instance[q] = i;
    e.title_flag[q] = t;
    std::int32_t geometry_kind = 0;
    if (g != 0) {
        std::int32_t probe = g;
        GeometryShape shape{};
        geometry_fetch(probe, geometry_kind, shape, 0);
        if (geometry_kind == 0) msg_error(kw, i, 2 + t, 2, msg::invalid_geometry, 1);
    }
    auto& r = e.record[q];
    // Record word w holds real w + 1 of the command, because real 1 is handled apart below.
    for (std::int32_t w = 1; w <= kSubdomainRecordWords; ++w)
        r[static_cast<std::size_t>(w - 1)] = c.real(w + 1);
    // Curves replace reals 7 and 12, which sit in record words 6 and 11. They are stored as minus
    // the curve id, so curve 12 reads -12 and the sign tells it from a plain value.
    if (const std::int32_t curve = subdomain_curve(i, 7); curve != 0) r[5] = -curve;
    if (const std::int32_t curve = subdomain_curve(i, 12); curve != 0) r[10] = -curve;
    // Word 17 is the particle count asked for by the command. particle_budget reads it, and 0
    // leaves the count to the share by weight.
    r[16] = static_cast<double>(std::lround(c.real(1)));
    // A "USER" air, explosive or soil material takes its density from the command; without one
    // the sub-domain weighs nothing, gets no particles and would vanish from the run unnoticed.
    if (k >= subdomain_kind::air && k <= subdomain_kind::soil && m == -1 && !(r[6] > 0.0))
        msg_error(kw, i, 3 + t, 1, msg::invalid_density, 1);
    if (k == subdomain_kind::sph && round_int(r[3]) > 0 && geometry_kind != geo_kind::part)
        msg_error(kw, i, 2 + t, 2, msg::e2s_geometry, 1);
    // Links the position in id order back to the command instance.
    at(ip_pdomain_subid, p) = i;
}

// Budget step 3: the mass weight of entry q before its volume.
double mass_weight(std::size_t q) {
    const SubDomainEntries& e = pdomain_entries;
    const std::int32_t code = e.code[q];
    if (code == 0) return 0.0;
    const auto& w = e.record[q];
    const auto word = [&w](int j) { return w[static_cast<std::size_t>(j - 1)]; };
    // A factor that is omitted or zero counts as 1, so it does not remove the sub-domain from the
    // budget.
    const auto or_one = [](double v) { return v == 0.0 ? 1.0 : v; };
    const std::int32_t k = code / 1000, m = code - 1000 * k;
    double W = 0.0;
    switch (k) {
    case subdomain_kind::air:
        // Weights matter only relative to each other: with equal factors, air gets ten times as
        // many particles per unit of mass as soil, before any molar mass correction.
        W = 10.0 * or_one(word(1));
        break;
    case subdomain_kind::explosive:
        W = 10.0 * or_one(word(2));
        break;
    case subdomain_kind::soil:
        W = or_one(word(1));
        break;
    case subdomain_kind::sph:
        if (m < 1) return 0.0;
        // The density comes from the first word of the material's parameter record, already in
        // model units, so this branch skips the conversion below.
        return 3.0 * or_one(word(3)) * at(ip_mat_parm, std::int64_t{kMatParmWords} * (m - 1) + 1) *
               e.volume[q];
    default:
        return 0.0;
    }
    // Material 1 takes its density from record word 7. For a gas the weight is also divided by its
    // molar mass relative to air, so twice the molar mass gives half the weight.
    if (m == 1) {
        W *= word(7);
        if (k == subdomain_kind::air && word(11) != 0.0) W *= kAirMolarMass / word(11);
        if (k == subdomain_kind::explosive && word(16) != 0.0) W *= kAirMolarMass / word(16);
    } else {
        // Built-in densities are in SI units. With tonnes and millimetres, 1000 becomes 1000 *
        // 0.001 / 1e9 = 1e-9.
        const double L = unit_length();
        W *= builtin_density(k, m) * unit_mass() / (L * L * L);
        // Air material 3 weighs nothing, so it gets no share of the budget; a count asked for in
        // the command still applies.
        if (k == subdomain_kind::air && m == 3) W = 0.0;
    }
    return W * e.volume[q];
}

// Step 14 of the check: the interacting parts into ip_pdomain_plist (internal part -> user id).
// Returns the user ids in the order the entity lists them.
std::vector<std::int32_t> structure_parts(std::int32_t type) {
    // The list is rebuilt in both passes, so entries from an earlier run through here have to go
    // first.
    std::fill_n(ptr(ip_pdomain_plist), room(ip_pdomain_plist), 0);
    std::vector<std::int32_t> listed;
    std::int32_t id = domain_int(2);
    if (type == 0) return listed;
    if (type == 6) {
        const std::int32_t p = part_u2i(id, 0);
        if (p == 0) msg_error_entity(kPdomainKeyword, 1, 1, 2, msg::invalid_part, 1, id, 0, 0);
        at(ip_pdomain_plist, p) = id;
        listed.push_back(id);
        return listed;
    }
    // Type 100 is handled as part set -100, whatever id the command gives.
    if (type == 100) {
        id = -100;
        type = 7;
    }
    if (type != 7) msg_error(kPdomainKeyword, 1, 1, 1, msg::invalid_entity, 1);
    std::vector<std::int32_t> users;
    std::int32_t probe = id;
    part_set_parts(users, probe, 0);
    if (probe == -1) msg_error_entity(kPdomainKeyword, 1, 1, 2, msg::invalid_part_set, 1, id, 0, 0);
    for (const std::int32_t u : users) {
        const std::int32_t p = part_u2i(u, 0);
        // Members of the set that are unknown, or whose material number is above material_total,
        // are left out without a message.
        if (p == 0 || part_mat(p) > material_total) continue;
        at(ip_pdomain_plist, p) = u;
        listed.push_back(u);
    }
    return listed;
}

// Step 13 of the budget: the title table of particle_contact.out.
void contact_title_table(const std::vector<std::int32_t>& parts) {
    if (!io::unit_is_open(kContactUnit)) return;
    const std::string rule = "#" + std::string(102, '-') + "|--------|";
    io::unit_write(kContactUnit, rule);
    // 48 blanks, the five letters of the title and 49 blanks make 102 columns, matching the dashes
    // of the rule.
    io::unit_write(kContactUnit,
                   "#" + std::string(48, ' ') + "title" + std::string(49, ' ') + "|   id   |");
    io::unit_write(kContactUnit, rule);
    for (const std::int32_t u : parts) {
        const std::int32_t p = part_u2i(u, 0);
        if (p == 0) continue;
        // The label needs a name of its own because the string_view in the next statement points
        // into it.
        const std::string label = title_label(title_copy(p), u, kPartTitleLength);
        title_table_row(kContactUnit, std::string_view(label).substr(0, 100), 100, u);
    }
    title_table_row(kContactUnit, "TOTAL", 100, 0);
    title_table_close(kContactUnit);
}

// Step 14 of the budget: the faces whose owners belong to listed parts and their nodes.
void structure_lists(std::int32_t pass) {
    // The scratch array marks nodes, so a node shared by several faces is counted once.
    std::int32_t* flags = ptr(ip_scratch_1);
    std::fill_n(flags, node_total, 0);
    std::int32_t faces = 0;
    const std::int32_t* first = ptr(ip_face_2);
    for (std::int32_t f = 1; f <= face_total; ++f) {
        bool touches = false;
        // The owners of face f are entries first[f - 1] up to, but not including, first[f]. The
        // search stops at the first listed part, so a face between two listed parts counts once.
        for (std::int64_t j = first[f - 1]; j < first[f] && !touches; ++j) {
            const std::int32_t part = face_owner_part(j);
            touches = part >= 1 && part <= part_total && at(ip_pdomain_plist, part) != 0;
        }
        if (!touches) continue;
        ++faces;
        // Pass 1 only counts, which gives pdomain_arrays_size the lengths; the lists are written
        // in pass 2. Face numbers are kept in both directions, compact to model and model to
        // compact.
        if (pass == 2) {
            at(ip_pdomain_face, faces) = f;
            at(ip_pdomain_face_g2c, f) = faces;
        }
        std::int32_t nodes[kFaceNodesMax];
        face_nodes(f, nodes);
        // Node slots without a positive number are unused and skipped.
        for (const std::int32_t n : nodes)
            if (n > 0) flags[n - 1] = 1;
    }
    std::int32_t nodes = 0;
    for (std::int32_t n = 1; n <= node_total; ++n)
        if (flags[n - 1] != 0) {
            ++nodes;
            if (pass == 2) at(ip_pdomain_node, nodes) = n;
        }
    pdomain_module.faces = faces;
    pdomain_module.nodes = nodes;
    // With the first word at 1, the compact faces and nodes run from word 1 up to word 2 minus 1;
    // an empty list gives 1 and 1.
    at(ip_pdomain_ptr_face, 2) = faces + 1;
    at(ip_pdomain_ptr_node, 2) = nodes + 1;
}

void e2s_control() {
    const std::int32_t n = cmd::count(kE2sControlKeyword);
    if (n > 1) msg_error(kE2sControlKeyword, 2, 1, 1, msg::one_domain, 1);
    // Without exactly one such command the words keep the zeros that domain_records has just
    // written.
    if (n != 1) return;
    const CommandInstance c{kE2sControlKeyword, 1, 80};
    const std::int32_t on = c.integer(1);
    at(ip_pdomain_idata, 50) = on;
    constexpr float kDefaults[3] = {0.15f, 2.5f, 0.02f};
    for (int k = 0; k < 3; ++k) {
        float v = static_cast<float>(c.real(k + 1));
        // Defaults replace zero or negative values only when the option is on; when it is off, the
        // given values are stored unchanged.
        if (on != 0 && !(v > 0.0f)) v = kDefaults[k];
        at(ip_pdomain_rdata, 90 + k) = v;
    }
}

void domain_records(const double* box, double stiffness, const PdomainSizes& s) {
    std::int32_t* id = ptr(ip_pdomain_idata);
    float* rd = ptr(ip_pdomain_rdata);
    // Indexing here starts at 0, so id[49] is the word that e2s_control addresses as 50.
    for (int k = 0; k < 4; ++k)
        id[k] = static_cast<std::int32_t>(s.kinds[static_cast<std::size_t>(k)]);
    id[15] = 1;
    for (int k = 0; k < 6; ++k)
        id[19 + k] = domain_int(3 + k);
    id[26] = 1;
    id[29] = 0;
    id[31] = 1;
    id[33] = 0;
    for (int k = 0; k < 3; ++k)
        id[34 + k] = pdomain_module.grid[static_cast<std::size_t>(k)];
    id[37] = domain_int(10);
    id[39] = s.sph_records;
    for (int k = 43; k < 48; ++k)
        id[k] = 0;
    id[49] = 0;
    for (int k = 0; k < 6; ++k) {
        // The box is stored twice, in words 1 to 6 and again in words 71 to 76.
        rd[k] = static_cast<float>(box[k]);
        rd[70 + k] = static_cast<float>(box[k]);
    }
    rd[13] = static_cast<float>(domain_real(13));
    rd[17] = static_cast<float>(domain_real(2));
    // The stiffness is stored negative whatever sign the command gave it.
    rd[18] = static_cast<float>(-std::fabs(stiffness));
    rd[25] = domain_real(6) == 0.0 ? 1e20f : static_cast<float>(domain_real(6));
    rd[26] = static_cast<float>(domain_real(4));
    rd[27] = static_cast<float>(domain_real(5));
    for (int k = 89; k < 98; ++k)
        rd[k] = 0.0f;
    // Has to come last: it writes into integer word 50 and real words 90 to 92, which were zeroed
    // just above.
    e2s_control();
}

// Budget steps 3 to 11: counts of the entries and kind totals.
void particle_budget(std::int32_t pass, std::int64_t total, const PdomainLoadedData& loaded,
                     PdomainSizes& s) {
    SubDomainEntries& e = pdomain_entries;
    const std::int32_t n = e.size();
    std::vector<double> weights(static_cast<std::size_t>(n));
    std::vector<std::int32_t> wanted(static_cast<std::size_t>(n));
    for (std::int32_t p = 1; p <= n; ++p) {
        const auto q = static_cast<std::size_t>(p - 1);
        weights[q] = mass_weight(q);
        // Only entries with a geometry are tested, since a zero volume there means the sampling
        // found none of it inside the box.
        if (e.geometry[q] != 0 && e.volume[q] == 0.0)
            msg_error(7000 + e.kind[q], e.instance[q], 2 + e.title_flag[q], 1, msg::zero_volume, 1);
        wanted[q] = static_cast<std::int32_t>(e.record[q][16]);
    }
    // The counts are reset inside this call, so the extra slots added below do not pile up from
    // one pass to the next.
    pdomain_shares(weights, e.code, wanted, total, e.count);

    // Extra slots: listed SPH particles and the points of point list files.
    std::vector<std::int32_t> extra;
    const std::int32_t lists = cmd::count(kSphListKeyword);
    for (std::int32_t h = 1; h <= lists; ++h)
        extra.push_back(CommandInstance{kSphListKeyword, h, 80}.integer(1));
    std::int32_t points = 0;
    // The first call asks only for the number of points and passes no buffers; the second fills
    // arrays of that size.
    particle_state_read(1, points, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (points > 0) {
        const auto m = static_cast<std::size_t>(points);
        std::vector<std::int32_t> ids(m);
        std::vector<float> sizes(m), x(m), y(m), z(m);
        particle_state_read(2, points, ids.data(), sizes.data(), x.data(), y.data(), z.data());
        extra.insert(extra.end(), ids.begin(), ids.end());
    }
    // Every listed id adds one slot to the entry with that id, on top of its share; an id that
    // matches no entry adds nothing.
    for (const std::int32_t id : extra)
        for (std::int32_t p = 0; p < n; ++p)
            if (e.id[static_cast<std::size_t>(p)] == id) ++e.count[static_cast<std::size_t>(p)];

    for (int k = 0; k < 4; ++k)
        s.kinds[static_cast<std::size_t>(k)] = loaded.kinds[static_cast<std::size_t>(k)];
    for (std::int32_t p = 0; p < n; ++p) {
        const std::int32_t k = e.code[static_cast<std::size_t>(p)] / 1000;
        if (k >= 1 && k <= 4)
            s.kinds[static_cast<std::size_t>(k - 1)] += e.count[static_cast<std::size_t>(p)];
    }
    // Each of these commands reserves a million places in the first kind, summed in 64 bits.
    s.kinds[0] += std::int64_t{cmd::count(kPrescribeStateKeyword)} * 1000000;

    // SPH records, in entry order.
    std::int32_t written = 0;
    std::int64_t running = 0;
    s.sph_history = 0;
    for (std::int32_t p = 0; p < n; ++p) {
        const auto q = static_cast<std::size_t>(p);
        // Entries without particles get no record, so record numbers can differ from entry
        // numbers.
        if (e.code[q] / 1000 != subdomain_kind::sph || e.count[q] == 0) continue;
        const std::int32_t index = e.code[q] - 4000;
        const std::int32_t type = index >= 1 ? mat_type(index) : 0;
        ++written;
        if (pass == 2) {
            std::int32_t* r = ptr(ip_pdomain_isph) + std::int64_t{kSphRecordWords} * (written - 1);
            r[0] = index;
            r[1] = type;
            // Particle ranges are 1-based and follow each other within the SPH particles: counts
            // of 100 and 50 give 1 to 100 and 101 to 150.
            r[2] = static_cast<std::int32_t>(running + 1);
            r[3] = static_cast<std::int32_t>(running + e.count[q]);
        }
        running += e.count[q];
        s.sph_history +=
            std::int64_t{e.count[q]} * material_type_entry(material_type_table.history_count, type);
    }
    s.sph_records = written + loaded.sph_records;

    PartRecordCounts parts;
    pdomain_part_records(1, parts);
    s.kinds[1] += parts.explosive;
    s.kinds[2] += parts.soil;
    // Checked after part records and loaded data have been added, so soil from those sources
    // raises the candidate room too.
    if (s.kinds[2] != 0) pdomain_module.candidates = std::max(pdomain_module.candidates, 30);
}

} // namespace

// Install the reader before pass 1, the only point at which it is called; pdomain_reset leaves it
// in place.
void pdomain_loaded_reader_install(PdomainLoadedReader reader) {
    loaded_reader = reader;
}

// Aims at about 1000 particles per cell, with cells close to cubes, and at least one cell per
// axis. 500000 particles in a unit cube give s = 7.94 and so 8 cells along each axis.
std::array<std::int32_t, 3> pdomain_grid_cells(std::int64_t n_total, const double* edges) {
    const double n = n_total < kSubdomainIdBound ? double(n_total + 1) : 10000000.0;
    const double s = std::cbrt(n / (1000.0 * edges[0] * edges[1] * edges[2]));
    std::array<std::int32_t, 3> c{};
    for (int k = 0; k < 3; ++k)
        c[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(edges[k] * s) + 1;
    // A grid of more than 1,000,000 cells is shrunk to about that many.
    while (1e6f / (float(c[0]) * float(c[1]) * float(c[2])) < 1.0f) {
        const double f = std::cbrt(1e6 / (double(c[0]) * c[1] * c[2]));
        // Taking one off after scaling makes every round shrink the grid, and an axis never drops
        // below 1. From 400 x 100 x 50, f is 0.794 and the result is 316 x 78 x 38, or 936624
        // cells.
        for (auto& v : c) {
            v = static_cast<std::int32_t>(v * f);
            v = v < 3 ? 1 : v - 1;
        }
    }
    return c;
}

// Splits total over the entries in proportion to weight. Entries with a wanted count stay out of
// the split and get that count on top of the total.
void pdomain_shares(const std::vector<double>& weights, const std::vector<std::int32_t>& codes,
                    const std::vector<std::int32_t>& wanted, std::int64_t total,
                    std::vector<std::int32_t>& counts) {
    const std::size_t n = weights.size();
    counts.assign(n, 0);
    double sum = 0.0;
    for (std::size_t q = 0; q < n; ++q)
        if (wanted[q] == 0) sum += weights[q];
    // X is the weight one particle stands for. Weights 30 and 10 with a total of 99 give X = 0.4
    // and counts of 75 and 25.
    const double X = sum / (total > 0 ? double(total + 1) : 1.0);
    std::int64_t V = 0;
    if (X > 0.0 && n > 0)
        for (std::size_t q = 0; q < n; ++q)
            if (wanted[q] == 0 && codes[q] != 0) {
                counts[q] = static_cast<std::int32_t>(std::round(weights[q] / X));
                V += counts[q];
            }
    // Rounding up can exceed the total. Three equal weights and a total of 100 give 34 each, 102
    // against 101 allowed; scaling and taking one off leaves 32 each. Counts that scale to less
    // than 2 drop to 0.
    while (V > total + 1) {
        const float f = float(total + 1) / float(V);
        V = 0;
        for (std::size_t q = 0; q < n; ++q)
            if (wanted[q] == 0) {
                const auto c = static_cast<std::int32_t>(float(counts[q]) * f);
                counts[q] = c < 2 ? 0 : c - 1;
                V += counts[q];
            }
    }
    for (std::size_t q = 0; q < n; ++q)
        if (wanted[q] != 0) counts[q] = wanted[q];
}

// Run as pass 1 and then pass 2, with pdomain_arrays_size between them. Pass 1 makes the fixed
// arrays, opens the result files and samples the volumes; pass 2 repeats the checks and the budget
// and fills the lists.
void pdomain_input_check(std::int32_t pass, PdomainSizes& sizes) {
    PdomainModule& md = pdomain_module;
    SubDomainEntries& e = pdomain_entries;
    const std::int32_t n = cmd::count(kSubdomainKeyword);
    if (pass == 1) {
        domain_arrays_make(n, cmd::count(kPdomainCleanupKeyword));
        if (text_files()) {
            io::unit_open(kSubDomainUnit, output_file_path(OutputFile::ParticleSubDomainOut),
                          io::OpenMode::Replace);
            write_unit_system_line(kSubDomainUnit);
            io::unit_open(kContactUnit, output_file_path(OutputFile::ParticleContactOut),
                          io::OpenMode::Replace);
            write_unit_system_line(kContactUnit);
        }
    }
    unique_ids(n);
    cleanup_records();

    md.present = 1;
    pdomain_step_switch = 1;
    particle_domains_ready = 1;
    md.nodes = md.faces = 0;
    md.particles = 0;
    at(ip_pdomain_ptr_node, 1) = 1;
    at(ip_pdomain_ptr_face, 1) = 1;
    // Starts again at 10 in each pass, and later steps only raise it: to 30 for soil, 50 for
    // contact with faces, 100 or more for SPH. The reset must therefore come before the loaded
    // data and entry_build.
    md.candidates = 10;
    md.step_estimate = 1e20;
    md.totals[0] = md.totals[1] = 0.0;
    if (pass == 1) md.geometry_free = 0;

    double box[6];
    std::int32_t entity_type = 0;
    double stiffness = 0.0;
    domain_box(box, entity_type, stiffness);

    if (pass == 1) loaded_data = loaded_reader != nullptr ? loaded_reader() : PdomainLoadedData{};
    const PdomainLoadedData& loaded = loaded_data;
    md.loaded = loaded.present;
    md.loaded_records = loaded.present ? loaded.records : 0;
    md.loaded_kinds = loaded.present ? loaded.kinds : std::array<std::int32_t, 4>{};
    if (loaded.present) {
        if (loaded.kinds[2] != 0) md.candidates = std::max(md.candidates, 30);
        if (loaded.kinds[3] != 0) md.candidates = std::max(md.candidates, 100);
        md.smoothing_factor = 2.5;
    }

    const std::vector<std::int32_t> order = id_order(n);
    const auto un = static_cast<std::size_t>(n);
    e.id.assign(un, 0);
    e.geometry.assign(un, 0);
    e.code.assign(un, 0);
    e.kind.assign(un, 0);
    e.instance.assign(un, 0);
    e.title_flag.assign(un, 0);
    e.record.assign(un, {});
    // Counts and volumes are set up in pass 1 only; clearing the volumes in pass 2 would leave
    // each entry with no weight, as they are not sampled again.
    if (pass == 1) {
        e.count.assign(un, 0);
        e.volume.assign(un + 1, 0.0);
    }
    for (std::int32_t p = 1; p <= n; ++p)
        entry_build(pass, p, order[static_cast<std::size_t>(p - 1)]);

    // The budget: the grid, the volumes (pass 1), the counts.
    const auto total = static_cast<std::int64_t>(1.02 * domain_real(1));
    // The total is the requested number plus two percent, cut to a whole number. If it is
    // negative, the grid keeps its earlier value and no volumes are sampled.
    if (total >= 0) {
        const double edges[3] = {box[3] - box[0], box[4] - box[1], box[5] - box[2]};
        md.grid = pdomain_grid_cells(total, edges);
        if (pass == 1) {
            e.occupancy.assign(static_cast<std::size_t>(md.grid[0]) * md.grid[1] * md.grid[2] *
                                   std::max<std::size_t>(un, 1),
                               0);
            pdomain_volume_sampling(e, box, md.grid);
        }
    }
    // Needs the sampled volumes, and fills the kind totals and SPH record count that
    // domain_records stores next.
    particle_budget(pass, total, loaded, sizes);

    domain_records(box, stiffness, sizes);
    // Must precede structure_lists, which picks faces by the part list written here.
    const std::vector<std::int32_t> parts = structure_parts(entity_type);
    if (pass == 1 && text_files()) contact_title_table(parts);
    structure_lists(pass);
    sizes.faces = md.faces;
    sizes.nodes = md.nodes;
    if (md.faces > 0 && contact_count > 0 && domain_int(9) == 1)
        md.candidates = std::max(md.candidates, 50);
    md.particles = sizes.total();
    md.records = n + loaded.records;
}

// Call once per model, after the check has settled the counts and the candidate room: most arrays
// here are extended by the given amount, so a second call would add it all again.
void pdomain_arrays_size(const PdomainSizes& s) {
    const std::int64_t np = s.total();
    const std::int64_t nsph = s.kinds[3];
    grow_by(ip_pdomain_isph, std::int64_t{kSphRecordWords} * s.sph_records);
    grow_by(ip_pdomain_face, s.faces);
    grow_by(ip_pdomain_node, s.nodes);
    // Every particle gets as many neighbour slots as the candidate room, so 100 candidates and a
    // million particles take 100 million words; hence the 64-bit product.
    grow_by(ip_pdomain_clist, std::int64_t{pdomain_module.candidates} * np);
    grow_to(ip_pdomain_ipart, std::int64_t{kRecordWordsPerSubdomain} * kSubdomainRecordRoom);
    grow_to(ip_pdomain_title, std::int64_t{kSubdomainTitleLength} * kSubdomainRecordMax);
    const std::int64_t ranges = std::int64_t{pdomain_module.records} + pdomain_module.part_records;
    grow_by(ip_pdomain_isub, 100 * ranges);
    grow_by(ip_pdomain_rsub, 100 * ranges);
    // Eight words per particle, the stride with which the detonation run steps through the
    // coordinates.
    for (auto a : {ip_pdomain_coord, ip_pdomain_velo})
        grow_by(a, 8 * np);
    grow_by(ip_pdomain_ini_coord, 3 * np);
    for (auto a : {ip_pdomain_mass, ip_pdomain_rad, ip_pdomain_crad, ip_pdomain_eint, ip_pdomain_xi,
                   ip_pdomain_tdet, ip_pdomain_vdet, ip_pdomain_reactant, ip_pdomain_oxygen,
                   ip_pdomain_relrate, ip_pdomain_threshold, ip_pdomain_tdeath, ip_pdomain_eta})
        grow_by(a, np);
    for (auto a :
         {ip_pdomain_leak, ip_pdomain_active, ip_pdomain_type, ip_pdomain_id, ip_pdomain_clamp})
        grow_by(a, np);
    grow_by(ip_pdomain_element, 2 * np);
    grow_by(ip_pdomain_parloc, 4 * np);
    grow_by(ip_pdomain_xdet, 3 * np);
    grow_by(ip_pdomain_fdet, np);
    grow_by(ip_pdomain_pres, np);
    grow_by(ip_pdomain_pres0, np);
    // Sized by SPH particles alone, so it cannot be indexed by the overall particle number.
    grow_by(ip_pdomain_stress, 6 * nsph);
    grow_by(ip_pdomain_edet, 5 * np);
    grow_by(ip_pdomain_cinit, 5 * np);
    grow_by(ip_pdomain_cmat_soil, 4 * s.kinds[2]);
    grow_by(ip_pdomain_cmat_sph, 3 * nsph);
    grow_by(ip_pdomain_hist, 23 * nsph);
}

namespace {

// Reads the command words directly, so the two queries below work before the check has built any
// entries. Words past the end read as 0.
std::int32_t subdomain_int(std::int32_t i, std::int32_t j) {
    const std::int64_t w = std::int64_t{kSubdomainInts} * (i - 1) + j;
    return w <= cmd::int_length(kSubdomainKeyword) ? cmd::int_word(kSubdomainKeyword, w) : 0;
}
double subdomain_real(std::int32_t i, std::int32_t j) {
    const std::int64_t w = std::int64_t{kSubdomainReals} * (i - 1) + j;
    return w <= cmd::real_length(kSubdomainKeyword) ? cmd::real_word(kSubdomainKeyword, w) : 0.0;
}

} // namespace

std::int32_t pdomain_has_sph() {
    const std::int32_t n = cmd::count(kSubdomainKeyword);
    bool sph = false;
    for (std::int32_t i = 1; i <= n && !sph; ++i)
        sph = subdomain_int(i, 2) == subdomain_kind::sph;
    if (!sph) return 0;
    // 0 means no SPH sub-domain, 1 SPH without an interacting structure, 2 SPH when the domain
    // command names an entity type.
    return domain_int(1) != 0 ? 2 : 1;
}

std::int32_t pdomain_mixed_flag() {
    const std::int32_t n = cmd::count(kSubdomainKeyword);
    // Real 5 is the value entry_build keeps in record word 4, where a positive number requires a
    // part as geometry.
    for (std::int32_t i = 1; i <= n; ++i)
        if (subdomain_int(i, 2) == subdomain_kind::sph && std::lround(subdomain_real(i, 5)) > 0)
            return 1;
    return 0;
}

// Clears the state the check carries between passes, including the loaded data, so the next model
// starts from defaults.
void pdomain_reset() {
    pdomain_setup_reset();
    pdomain_entries = SubDomainEntries{};
    pdomain_module = PdomainModule{};
    loaded_data = PdomainLoadedData{};
}

} // namespace tervane
