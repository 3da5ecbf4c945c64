/*
 * Splits the solid powder mesh into grains, bodies of elements joined through shared nodes, and
 * fills the grain records and lists that the burn steps read. Detection marks the powder nodes,
 * floods outward from the lowest unlabelled one until none is left, then sorts elements and nodes
 * into consecutive lists, grain by grain. Pass 1 counts, pass 2 repeats the same detection and
 * stores the result, and pass 3 ties the stored grains to particle domains, so pass 2 must come
 * before pass 3. Ignition commands follow the pass 2 build, because they search its node lists and
 * override temperatures it has set.
 */
#include "cfd/cfd_domain_internal.hpp"
#include "cfd/powder_burn.hpp"
#include "cfd/powder_records.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_state.hpp"
#include "core/text.hpp"
#include "core/unit_labels.hpp"
#include "model/element_accessors.hpp"
#include "model/element_connectivity.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/ip_state.hpp"
#include "model/model_counts.hpp"
#include "model/node_tables.hpp"
#include "model/part_reals.hpp"
#include "model/user_exports.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace tervane {

using namespace powder;

namespace {

// Rows past the hundredth are not searched, so a part that first appears in row 101 counts as
// unmatched.
constexpr std::int32_t kDomainSearchLimit = 100;
constexpr std::int32_t kDomainPartWords = 10;
// Word of the part's real record that the echo shows as its particle count.
constexpr std::int64_t kPartParticleWord = 121;

int shape_unit() {
    return output_file_unit(OutputFile::PowderBurnShapeFunctionOut);
}

// One detection: node labels, grains by the lowest unlabelled powder node, the element's grain
// by its user id. Pass 2 also fills the records and lists.
class GrainDetection {
  public:
    // Node numbers and user ids start at 1 and index the tables directly, hence the extra entry;
    // entry 0 stays unused.
    GrainDetection(std::int32_t pass, bool coupled, const std::function<void()>& before_lists)
        : pass_(pass), coupled_(coupled), before_lists_(before_lists),
          label_(static_cast<std::size_t>(node_total) + 1, 0), mat_(label_.size(), 0),
          part_(label_.size(), 0),
          grain_of_id_(static_cast<std::size_t>(std::max(element_id_max, 0)) + 1, 0) {}

    PowderGrainCounts run() {
        mark_powder_nodes();
        std::int32_t k = 0;
        std::int32_t start = 1;
        while (true) {
            // Labels are never taken back, so the search for the next seed can go on from where it
            // stopped instead of starting again at node 1.
            while (start <= node_total && (mat_[idx(start)] == 0 || label_[idx(start)] != 0))
                ++start;
            if (start > node_total) break;
            grow_grain(++k, start);
        }
        counts_.grains = k;
        // Stored before the callback runs, so that grain_count() already gives the new total
        // there.
        if (pass_ == 2) at(ip_pburn_idata, 1) = k;
        // The grain records are filled at this point but the lists are not. In coupled mode
        // lists() reads the curve words of the record, which this class does not write, so they
        // must be in place once the callback returns.
        if (before_lists_) before_lists_();
        lists(k);
        return counts_;
    }

  private:
    static std::size_t idx(std::int32_t n) { return static_cast<std::size_t>(n); }

    // Marks corner nodes alone, so a mid-side node keeps material 0, gets no label and stays out
    // of the grain's node list. A node shared by two powder parts keeps the material and part of
    // the element visited last, in family order and then element order.
    void mark_powder_nodes() {
        std::int32_t corners[8];
        for (std::int32_t t = 1; t <= kSolidFamilyCount; ++t)
            for (std::int32_t e = 1; e <= element_count(t); ++e) {
                if (element_mat_type(e, t) != kPowderGrainMaterial) continue;
                element_corner_nodes(e, t, corners);
                for (std::int32_t c = 0; c < element_corner_count(t); ++c) {
                    mat_[idx(corners[c])] = element_mat(e, t);
                    part_[idx(corners[c])] = element_part(e, t);
                }
            }
    }

    static double node_mass(std::int32_t n) {
        return room(ip_node_mass) >= n ? at(ip_node_mass, n) : 0.0;
    }

    // Breadth-first flood from one node: each round visits the solids around the current front and
    // gathers their unlabelled powder nodes as the next front. A label is 0 while a node is
    // untouched, -k once it is queued and k when its round is closed.
    void grow_grain(std::int32_t k, std::int32_t first) {
        if (pass_ == 2) {
            // The record takes its material and part from the seed node, which stands for the
            // whole grain even if other nodes carry different values.
            igrain(k, kGrainMaterial) = mat_[idx(first)];
            igrain(k, kGrainPart) = part_[idx(first)];
            rgrain(k, kGrainEnergy) = mat_word(mat_[idx(first)], kMatEnergy);
            // Uncoupled, the mass is a sum of node masses that starts with the seed; coupled, it
            // starts at zero because element masses are added instead.
            rgrain(k, kGrainMass) = coupled_ ? 0.0 : node_mass(first);
        }
        label_[idx(first)] = k;
        front_.assign(1, first);
        std::int32_t nodes[kMaxElementNodes];
        while (!front_.empty()) {
            next_.clear();
            for (const std::int32_t n : front_) {
                std::int64_t j0 = 0, j1 = 0;
                node_incidence_range(n, j0, j1);
                for (std::int64_t j = j0; j < j1; ++j) {
                    std::int32_t e = 0, t = 0;
                    node_incidence_entry(j, e, t);
                    // Only solids make grains: the user-id space below is the solids'.
                    if (!is_solid_type(t)) continue;
                    // Coupled, a grain grows through powder elements only and counts each
                    // element's mass once, when first reached.
                    const auto id = idx(at(solid_family(t).i2u, e));
                    if (coupled_) {
                        if (element_mat_type(e, t) != kPowderGrainMaterial) continue;
                        // An element is met again from each of its corner nodes, so the mass must
                        // be added before the next line records the grain; in the other order it
                        // would never be added.
                        if (grain_of_id_[id] == 0 && pass_ == 2)
                            rgrain(k, kGrainMass) += element_mass(e, t);
                        if (grain_of_id_[id] == 0) grain_of_id_[id] = k;
                    } else {
                        // Uncoupled, a solid of any material that touches a powder node joins the
                        // grain, so two powder bodies bridged by such a solid come out as one
                        // grain.
                        grain_of_id_[id] = k;
                    }
                    element_nodes_(e, t, nodes);
                    for (std::int32_t c = 0; c < element_node_count(t); ++c) {
                        const std::int32_t m = nodes[c];
                        if (m < 1 || mat_[idx(m)] == 0 || label_[idx(m)] != 0) continue;
                        // The nonzero mark stops a node from being queued twice when several
                        // elements of the front share it, which would also count its mass twice.
                        label_[idx(m)] = -k;
                        next_.push_back(m);
                    }
                }
            }
            // Sorting fixes the order in which masses are summed and the next front is walked,
            // whatever order the incidence table gives.
            std::sort(next_.begin(), next_.end());
            for (const std::int32_t m : next_) {
                label_[idx(m)] = k;
                if (pass_ == 2 && !coupled_) rgrain(k, kGrainMass) += node_mass(m);
            }
            front_.swap(next_);
        }
    }

    void lists(std::int32_t grains) {
        if (pass_ == 2) {
            at(ip_pburn_ptr_element, 1) = 1;
            at(ip_pburn_ptr_node, 1) = 1;
        }
        std::int32_t elements = 0, nodes = 0;
        std::int32_t all[kMaxElementNodes];
        // One scan in id order, elements sorted into their grains afterwards, keeps the lists
        // grain by grain and ascending within each without a pass per grain.
        std::vector<std::int32_t> per_grain(static_cast<std::size_t>(grains) + 2, 0);
        // Counts go one place up, so that the running sum turns them into start positions. With 3
        // elements in grain 1 and 2 in grain 2 the table is 0, 0, 3, 2 and becomes 0, 0, 3, 5:
        // grain 1 owns positions 0 to 2, grain 2 owns 3 and 4.
        for (std::size_t id = 1; id < grain_of_id_.size(); ++id)
            if (grain_of_id_[id] > 0) ++per_grain[static_cast<std::size_t>(grain_of_id_[id]) + 1];
        for (std::size_t g = 1; g < per_grain.size(); ++g)
            per_grain[g] += per_grain[g - 1];
        // The copy serves as write cursors that move on with each element placed; per_grain itself
        // must keep the starts for the loop below.
        std::vector<std::int32_t> slot = per_grain;
        std::vector<std::int32_t> order(static_cast<std::size_t>(per_grain.back()));
        for (std::size_t id = 1; id < grain_of_id_.size(); ++id)
            if (const std::int32_t g = grain_of_id_[id]; g > 0)
                order[static_cast<std::size_t>(slot[static_cast<std::size_t>(g)]++)] =
                    static_cast<std::int32_t>(id);
        for (std::int32_t l = 1; l <= grains; ++l) {
            for (std::int32_t p = per_grain[idx(l)]; p < per_grain[idx(l) + 1]; ++p) {
                ++elements;
                if (pass_ != 2) continue;
                std::int32_t e = 0, t = 0;
                element_u2i(order[idx(p)], e, t);
                // Each list entry is a pair of element number and type: entry 3 fills words 5 and
                // 6.
                at(ip_pburn_element, 2 * std::int64_t{elements} - 1) = e;
                at(ip_pburn_element, 2 * std::int64_t{elements}) = t;
                // Kept as the set-up reference against which powder_burn_shape_step() measures how
                // far an element has shrunk.
                at(ip_pburn_ip_vol, elements) = static_cast<float>(element_min_ip_volume(e, t));
                const std::int32_t m = element_mat(e, t);
                element_nodes_(e, t, all);
                for (std::int32_t c = 0; c < element_node_count(t); ++c)
                    if (all[c] > 0) at(ip_pburn_n2g, all[c]) = l;
                if (coupled_) {
                    coupled_element(l, e, t, m, p == per_grain[idx(l)]);
                    continue;
                }
                // Adds to a running total that is not reset here, so each further pass 2 adds the
                // energy again.
                powder_energy_pending += element_mass(e, t) * mat_word(m, kMatEnergy);
                // The grain temperature lives in history variable 1 of powder points only;
                // another material's variable 1 means something else and is left alone.
                if (mat_type(m) == kPowderGrainMaterial) {
                    // Point 1 sets the temperature of all points of the element. The grain's own
                    // value is overwritten by each powder element in turn and ends as that of the
                    // last one in the list.
                    const double temperature = ip_history_get(e, t, 1, 1);
                    for (std::int32_t q = 1; q <= element_point_count(t); ++q)
                        ip_history_set(e, t, q, 1, temperature);
                    rgrain(l, kGrainTemperature) = temperature;
                }
            }
            // The start of grain l + 1 doubles as the end of grain l, so readers loop from ptr(l)
            // up to but excluding ptr(l + 1), and the table needs one entry more than there are
            // grains.
            if (pass_ == 2) at(ip_pburn_ptr_element, l + 1) = elements + 1;
            for (std::int32_t n = 1; n <= node_total; ++n) {
                if (label_[idx(n)] != l) continue;
                ++nodes;
                if (pass_ == 2) at(ip_pburn_node, nodes) = n;
            }
            if (pass_ == 2) at(ip_pburn_ptr_node, l + 1) = nodes + 1;
        }
        counts_.elements = elements;
        counts_.nodes = nodes;
    }

    // Energy, temperature and face data of grain element (e, t) of grain l in the coupled mode.
    static void coupled_element(std::int32_t l, std::int32_t e, std::int32_t t, std::int32_t m,
                                bool first) {
        // Without a curve each element adds its own mass times the specific energy. With one, the
        // energy comes from the curve volume of the whole grain and is added once, at the grain's
        // first element.
        const double specific = mat_word(m, kMatChemicalEnergy) + mat_word(m, kMatEnergy);
        if (igrain(l, kGrainCurve) == 0)
            powder_energy_pending += specific * element_mass(e, t);
        else if (first)
            powder_energy_pending +=
                mat_word(m, kMatDensity) * rgrain(l, kGrainCurveVolume) * specific;
        // An initial temperature of 0 counts as not given: the grain then takes the value held at
        // point 1, and the history stays as it is.
        const double t0 = mat_word(m, kMatInitialTemperature);
        if (t0 != 0.0) {
            rgrain(l, kGrainTemperature) = t0;
            for (std::int32_t q = 1; q <= element_point_count(t); ++q)
                ip_history_set(e, t, q, 1, t0);
        } else {
            rgrain(l, kGrainTemperature) = ip_history_get(e, t, 1, 1);
        }
        const double heating = mat_word(m, kMatHeatingFunction);
        // A heating function takes precedence and is stored negated, so the sign tells the two
        // apart: function 4 gives -4, while function 0 gives the heating time.
        const double constant = heating != 0.0 ? -heating : mat_word(m, kMatHeatingTime);
        std::int32_t faces[6];
        std::int32_t count = 0;
        element_faces(e, t, faces, count);
        for (std::int32_t j = 0; j < count; ++j) {
            if (faces[j] < 1) continue;
            // Face records are 5 words long and this fills the first: face 3 writes word 11.
            at(ip_pburn_fdata, 5 * std::int64_t{faces[j] - 1} + 1) = constant;
            at(ip_pburn_tface, faces[j]) = rgrain(l, kGrainTemperature);
        }
    }

    std::int32_t pass_;
    bool coupled_;
    std::function<void()> before_lists_;
    // label_ must stay declared ahead of mat_ and part_, because members are initialised in
    // declaration order and both take their size from it.
    std::vector<std::int32_t> label_, mat_, part_, grain_of_id_;
    std::vector<std::int32_t> front_, next_;
    PowderGrainCounts counts_;
};

void echo_block() {
    cfd::echo_header("[ POWDER BURN ]");
    const std::int32_t grains = grain_count();
    for (std::int32_t p = 1; p <= part_total; ++p) {
        if (part_mat_type(p) != kPowderGrainMaterial) continue;
        std::int32_t in_part = 0;
        for (std::int32_t g = 1; g <= grains; ++g)
            if (igrain(g, kGrainPart) == p) ++in_part;
        const double particles =
            at(ip_part_rdata, std::int64_t{kPartRealWords} * (p - 1) + kPartParticleWord);
        cfd::echo_int("Part ID", at(ip_part_i2u, p));
        cfd::echo_int("Number of grains", in_part);
        cfd::echo_int("Number of particles", static_cast<std::int32_t>(std::lround(particles)));
    }
    echo_blank();
}

void result_file_create() {
    if (echo_enabled != 1) return;
    const int unit = shape_unit();
    if (!io::unit_open(unit, output_file_path(OutputFile::PowderBurnShapeFunctionOut),
                       io::OpenMode::Replace)) {
        std::cerr << " Error: cannot open the result file "
                  << output_file_path(OutputFile::PowderBurnShapeFunctionOut) << '\n';
        program_exit_(1);
    }
    write_unit_system_line(unit);
}

void id_table_write() {
    const int unit = shape_unit();
    if (echo_enabled != 1 || !io::unit_is_open(unit)) return;
    const std::string rule = "#" + std::string(62, '-') + "|--------|";
    io::unit_write(unit, rule);
    // The title column adds up to the rule's width: 28 + 5 + 29 = 62 characters.
    io::unit_write(unit,
                   "#" + std::string(28, ' ') + "title" + std::string(29, ' ') + "|   id   |");
    io::unit_write(unit, rule);
    for (std::int32_t g = 1; g <= grain_count(); ++g)
        io::unit_write(unit, "#%" + text::field(std::to_string(g), 60) + ffmt::I(g, 10));
    io::unit_write(unit, "#%" + text::field("TOTAL", 60) + ffmt::I(0, 10));
    io::unit_write(unit, "#");
}

void link_stop(std::int32_t part_id) {
    std::cerr << " Error: *MAT_POWDER_BURN: the grains of part " << part_id
              << " belong to no particle domain: with particle domains in the model, every "
                 "grain's part must be the part of one of them\n";
    program_exit_(1);
}

} // namespace

PowderGrainCounts powder_grains_build(std::int32_t pass) {
    return GrainDetection(pass, false, {}).run();
}

PowderGrainCounts powder_grains_build_coupled(std::int32_t pass,
                                              const std::function<void()>& before_lists) {
    return GrainDetection(pass, true, before_lists).run();
}

// Lights each grain that has at least one node inside a command's sphere, centred on words 1 to 3
// with the radius in word 5. Commands run in order, so where spheres overlap the later one
// overwrites the record.
void powder_ignite_apply() {
    const std::int32_t commands = keyword_count(kPowderIgniteKeyword);
    const std::int32_t grains = grain_count();
    for (std::int32_t c = 1; c <= commands; ++c) {
        double r[9] = {};
        for (std::int32_t j = 1; j <= 8; ++j)
            r[j] = keyword_real(kPowderIgniteKeyword, 8 * std::int64_t{c - 1} + j);
        // This value in the first word ends the whole command list, not just the current command.
        if (r[1] == -1.0e20) break;
        const double radius = r[5];
        for (std::int32_t g = 1; g <= grains; ++g) {
            const std::int32_t n0 = at(ip_pburn_ptr_node, g), n1 = at(ip_pburn_ptr_node, g + 1);
            for (std::int32_t j = n0; j < n1; ++j) {
                const std::int32_t n = at(ip_pburn_node, j);
                const double dx = at(ip_node_coord, 3 * std::int64_t{n} - 2) - r[1];
                const double dy = at(ip_node_coord, 3 * std::int64_t{n} - 1) - r[2];
                const double dz = at(ip_node_coord, 3 * std::int64_t{n}) - r[3];
                // The test is strict: a node exactly at the radius is outside, and a radius of 0
                // lights nothing.
                if (std::sqrt(dx * dx + dy * dy + dz * dz) >= radius) continue;
                igrain(g, kGrainIgnition) = -1;
                rgrain(g, kGrainTemperature) = r[6];
                rgrain(g, kGrainIgnite1) = r[4];
                rgrain(g, kGrainIgnite2) = r[7];
                rgrain(g, kGrainIgnite3) = r[8] == 0.0 ? 1.0 : r[8];
                break;
            }
        }
    }
}

// Writes into each grain record the number of the first domain row that names the grain's part. It
// stops at the first grain without a match and returns its part id; grains before it keep the
// links already written.
bool powder_grains_link_domains(std::int32_t grains, std::int32_t* ig,
                                const std::int32_t* domain_parts, std::int32_t domains,
                                std::int32_t& unmatched_part) {
    unmatched_part = 0;
    const std::int32_t searched = std::min(domains, kDomainSearchLimit);
    for (std::int32_t g = 1; g <= grains; ++g) {
        std::int32_t* rec = ig + std::int64_t{kPowderRecordWords} * (g - 1);
        const std::int32_t p = rec[kGrainPart - 1];
        // A part number outside the model gives id 0 instead of reading beyond the part table.
        const std::int32_t part_id = p >= 1 && p <= part_total ? at(ip_part_i2u, p) : 0;
        std::int32_t found = 0;
        for (std::int32_t d = 1; d <= searched && found == 0; ++d)
            if (domain_parts[kDomainPartWords * (d - 1)] == part_id) found = d;
        if (found == 0) {
            unmatched_part = part_id;
            return false;
        }
        rec[kGrainDomain - 1] = found;
    }
    return true;
}

void powder_burn_echo(std::int32_t pass, PowderGrainCounts& counts) {
    if (powder_burn_material_present[0] != 1) {
        counts = {};
        return;
    }
    if (pass == 1) {
        counts = powder_grains_build(1);
        result_file_create();
        return;
    }
    if (pass == 2) {
        // The build goes first: the echo, the id table and the ignition all read the grain count
        // or records it stores.
        counts = powder_grains_build(2);
        echo_block();
        id_table_write();
        powder_ignite_apply();
        return;
    }
    if (pass != 3 || pdomain_count <= 0) return;
    // Limited by the room of the array as well as by the declared count, so the search stays
    // inside the table.
    const std::int32_t domains =
        static_cast<std::int32_t>(room(ip_pdomain_ipart) / kDomainPartWords);
    std::int32_t unmatched = 0;
    if (!powder_grains_link_domains(grain_count(), ptr(ip_pburn_igrain), ptr(ip_pdomain_ipart),
                                    std::min(domains, pdomain_count), unmatched))
        link_stop(unmatched);
}

} // namespace tervane
