#include "elements/erosion.hpp"

#include "core/echo.hpp"
#include "core/fortran_format.hpp"
#include "core/io_units.hpp"
#include "core/named_arrays.hpp"
#include "core/result_files.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/smp.hpp"
#include "elements/element_masses.hpp"
#include "elements/erosion_bodies.hpp"
#include "model/element_accessors.hpp"
#include "model/element_types.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/id_maps.hpp"
#include "model/ip_state.hpp"
#include "model/material_type_table.hpp"
#include "model/part_reals.hpp"
#include "model/parts.hpp"
#include "model/user_exports.hpp"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace tervane {

std::int32_t mesh_changed = 0;
std::int32_t contact_update_request = 0;
std::int32_t split_update_request = 0;

namespace {

// State of eroded_elements.info: not opened yet, open, or it could not be created (said once;
// erosion goes on unlisted).
enum class ListState { Closed, Open, Failed };
ListState list_state = ListState::Closed;

constexpr const char* kListHeader[] = {
    "#",
    "# List of eroded elements",
    "#",
    "# Erosion codes:",
    "# 1  - small time step size",
    "# 2  - large geometric strain",
    "# 3  - large volumetric strain",
    "# 4  - material failure",
    "# 5  - negative volume",
    "# 6  - programmed deactivation",
    "# 7  - invalid stress component",
    "# 8  - large strain increment",
    "# 9  - large effective plastic strain",
    "# 10 - bolt failure",
    "# 11 - high temperature",
    "# 12 - large damage",
    "#",
    "#------------|-----------|--------------|------|",
    "# element ID |  part ID  |     time     | code |",
    "#------------|-----------|--------------|------|",
};

bool list_ready() {
    if (list_state == ListState::Open) return true;
    if (list_state == ListState::Failed) return false;
    const int unit = output_file_unit(OutputFile::ErodedElements);
    const std::string& path = output_file_path(OutputFile::ErodedElements);
    // A continued run goes on with the list its archive brought along.
    const bool append = continuation_run != 0 && ::access(path.c_str(), F_OK) == 0;
    if (!io::unit_open(unit, path, append ? io::OpenMode::Append : io::OpenMode::Replace)) {
        std::cerr << "tervane: cannot create the list of eroded elements " << path << " ("
                  << std::strerror(errno) << "); elements are still eroded but not listed\n";
        list_state = ListState::Failed;
        return false;
    }
    for (int k = 0; k < 20 && !append; ++k) {
        std::string line = kListHeader[k];
        // The code lines are padded to the record width.
        if (k >= 4 && k <= 15) line.resize(45, ' ');
        io::unit_write(unit, line);
    }
    list_state = ListState::Open;
    return true;
}

// Internal part index of the element; 0 for a code without parts.
std::int32_t part_of(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t) && !is_shell_family(t) && t != kShellList && t != kRebarTruss) return 0;
    std::int32_t p = element_part(e, t);
    // A truss record names its part by user id.
    if (t == kRebarTruss) p = part_u2i(p, 0);
    return p;
}

void flag_set(std::int32_t e, std::int32_t t, std::int32_t value) {
    if (is_solid_type(t))
        at(solid_family(t).fail, e) = value;
    else if (is_shell_family(t))
        at(shell_family(t).fail, e) = value;
    else if (t == kRebarTruss)
        at(ip_rebar_itruss,
           (static_cast<std::int64_t>(e) - 1) * kRebarTrussRecordSize + kRebarWordFail) = value;
}

inline bool node_splitting_on() {
    return split_group_count > 0;
}

// Eroded elements waiting for the features that take them on. Kept only while such a feature
// is in the model; its capacity stays from run to run, so a cycle allocates nothing once it has
// seen its largest batch.
std::vector<ErodedElement> pending;
std::size_t pending_next = 0; // first entry not handed over yet

// Erosions marked inside a split loop, one list per range of the loop, applied by
// erosion_marks_commit in range order. The lists keep their capacity from cycle to cycle.
// listed false: an element failed by its points, which only hands over.
struct ErosionMark {
    ErodedElement r;
    bool listed;
};
std::vector<ErosionMark> marks[kSmpMaxRanges];
std::atomic<bool> marked{false};
std::atomic<bool> mesh_marked{false};

// Elements eroded since the run began (the driver reports those of the model build).
std::int64_t eroded_total = 0;

// The particle domains and the CFD domain take eroded elements on.
inline bool handoffs_possible() {
    return pdomain_count > 0 || cfd_domain_count > 0;
}

// History variable k (column entry of the run's material type) at every point of the run's
// elements against the limit.
void history_check(const std::int32_t* fail, std::int32_t k, double limit, std::int32_t n,
                   std::int32_t first, std::int32_t last, std::int32_t t, std::int32_t code) {
    if (k == 0) return;
    for (std::int32_t e = first; e <= last; ++e) {
        if (fail[e - 1] == 1) continue;
        std::int32_t stride = 0;
        const double* block = ip_history_block(e, t, stride);
        std::int32_t c =
            history_erosion_code(block ? block + (k - 1) : nullptr, stride, n, limit, code);
        if (c != 0) element_erode(e, t, c);
    }
}

// 0.99 of the element's lumped nodal masses leave its nodes' added-mass entries.
void release_mass(std::int32_t e, std::int32_t t) {
    if (!is_solid_type(t) || !allocated(ip_node_addstat)) return;
    double nodal[kMaxElementNodes];
    double extra[kMaxElementNodes];
    element_mass_lumping(e, t, nodal, extra);
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    for (std::int32_t k = 0; k < element_node_count(t); ++k)
        if (nodes[k] > 0) at(ip_node_addstat, nodes[k]) -= 0.99 * nodal[k];
}

} // namespace

std::string eroded_elements_record(std::int32_t element_id, std::int32_t part_id, double time,
                                   std::int32_t code) {
    return "  " + ffmt::I(element_id, 8) + "    " + ffmt::I(part_id, 8) + "    " +
           ffmt::E(time, 13, 6) + ffmt::I(code, 6);
}

namespace {

// An element whose part feeds a particle domain hands its mass over to the particles.
// A code without a part has nothing to book.
void release_coupled_mass(std::int32_t e, std::int32_t t, std::int32_t part) {
    constexpr PartReal kCoupled = PartReal::particle_domain_coupled;
    if (part > 0 &&
        room(ip_part_rdata) >= std::int64_t{part - 1} * kPartRealWords + word_number(kCoupled) &&
        std::lround(part_real(part, kCoupled)) != 0)
        release_mass(e, t);
}

// Everything an erosion does besides its flag: the hand-over entry, the list, the switches,
// the mass release and the split links.
void erosion_apply(std::int32_t e, std::int32_t t, std::int32_t& code) {
    // The features that take an eroded element on may grow the pools, which the kernels that
    // erode hold pointers into: they get it at the phase's commit point.
    if (handoffs_possible()) pending.push_back({e, t, code});
    if (code == kErodeDeactivationNoSph) code = kErodeDeactivation;
    // The list.
    const std::int32_t part = part_of(e, t);
    if (echo_enabled != 0 && list_ready()) {
        const int unit = output_file_unit(OutputFile::ErodedElements);
        const std::int32_t part_id = part > 0 ? part_i2u(part) : 0;
        io::unit_write(unit, eroded_elements_record(element_i2u_(e, t), part_id,
                                                    time_data[kCurrentTime], code));
        io::unit_flush(unit);
    }
    ++eroded_total;
    mesh_changed = 1;
    contact_update_request = 1;
    split_update_request = 1;
    flag_set(e, t, 1);
    release_coupled_mass(e, t, part);
    if (node_splitting_on() && t <= 99) split_element_links(e, t, 1);
}

// What an element failed by its points shares with an erosion: the features that take the
// element on still get it and its mass, else the particles the deck asks for never appear.
// The mesh has changed for them too: the faces it shared with remaining elements must turn
// external before the ties of its converted particles are next evaluated (a tie to a face
// still inside lets its particle go), and the CFD blocking must free its cells.
void erosion_handoff(std::int32_t e, std::int32_t t, std::int32_t code) {
    pending.push_back({e, t, code});
    release_coupled_mass(e, t, part_of(e, t));
    mesh_changed = 1;
}

} // namespace

void element_failed_by_points(std::int32_t e, std::int32_t t) {
    // With nothing to hand it to, the mesh has still changed: the faces it shared must turn
    // external and the nodes only it held free, or contact goes on meeting its stale faces and
    // never sees the ones behind it.
    if (!handoffs_possible()) {
        mesh_changed_mark();
        return;
    }
    if (smp_in_loop()) {
        marks[smp_range_index()].push_back({{e, t, kErodeMaterialFailure}, false});
        marked.store(true, std::memory_order_relaxed);
        return;
    }
    erosion_handoff(e, t, kErodeMaterialFailure);
}

void element_erode(std::int32_t e, std::int32_t t, std::int32_t& code) {
    // At most once.
    if (element_fail(e, t) == 1) return;
    if (smp_in_loop()) {
        // The element's own flag at once, so that its loop sees it eroded; the rest when the
        // loop has ended.
        marks[smp_range_index()].push_back({{e, t, code}, true});
        marked.store(true, std::memory_order_relaxed);
        if (code == kErodeDeactivationNoSph) code = kErodeDeactivation;
        flag_set(e, t, 1);
        return;
    }
    erosion_apply(e, t, code);
}

void mesh_changed_mark() {
    if (!smp_in_loop()) {
        mesh_changed = 1;
        return;
    }
    mesh_marked.store(true, std::memory_order_relaxed);
    marked.store(true, std::memory_order_relaxed);
}

void erosion_marks_commit() {
    if (!marked.load(std::memory_order_relaxed)) return;
    marked.store(false, std::memory_order_relaxed);
    if (mesh_marked.exchange(false, std::memory_order_relaxed)) mesh_changed = 1;
    for (std::vector<ErosionMark>& list : marks) {
        for (const ErosionMark& m : list) {
            std::int32_t code = m.r.code;
            if (m.listed)
                erosion_apply(m.r.e, m.r.t, code);
            else
                erosion_handoff(m.r.e, m.r.t, code);
        }
        list.clear();
    }
}

bool erosion_pending_next(ErodedElement& next) {
    if (pending_next < pending.size()) {
        next = pending[pending_next++];
        return true;
    }
    pending.clear();
    pending_next = 0;
    return false;
}

void element_reactivate(std::int32_t e, std::int32_t t) {
    mesh_changed = 1;
    // Shells are cleared as well: an element that activation switches back on must not stay
    // skipped by its update.
    if (is_solid_type(t) || is_shell_family(t) || t == kRebarTruss) flag_set(e, t, 0);
    if (node_splitting_on() && t < 100) split_element_links(e, t, 2);
}

void split_element_links(std::int32_t e, std::int32_t t, std::int32_t mode) {
    std::int32_t faces[6];
    std::int32_t count = 0;
    element_faces(e, t, faces, count);
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t f = faces[k];
        if (f < 1) continue;
        const std::int32_t link = at(ip_split_face_neigh, f);
        if (link == 0) continue;
        const std::int32_t g = std::abs(link);
        at(ip_split_face_neigh, f) = mode == 1 ? -g : g;
        at(ip_split_face_neigh, g) = mode == 1 ? -f : f;
    }
    std::int32_t nodes[kMaxElementNodes];
    element_nodes_(e, t, nodes);
    const std::int32_t node_count = element_node_count(t);
    for (std::int32_t k = 0; k < node_count; ++k) {
        const std::int64_t n = nodes[k];
        if (n < 1) continue;
        std::int32_t& a = at(ip_split_n2g, 2 * n - 1);
        std::int32_t& b = at(ip_split_n2g, 2 * n);
        if (mode == 1) {
            a = -std::abs(a);
            b = -std::abs(b);
            continue;
        }
        a = std::abs(a);
        b = std::abs(b);
        if (b == 0) continue;
        const std::int32_t g = b;
        for (std::int32_t j = at(ip_split_ptr, g); j < at(ip_split_ptr, g + 1); ++j)
            at(ip_split_list, 12 * (static_cast<std::int64_t>(j) - 1) + 2) = 1;
    }
}

void erosion_strain_check(const double* strain, std::int32_t* fail, double limit, std::int32_t n,
                          std::int32_t first, std::int32_t last, std::int32_t t,
                          std::int32_t code) {
    const double limit2 = limit * limit;
    for (std::int32_t e = first; e <= last; ++e) {
        if (fail[e - 1] == 1) continue;
        std::int32_t c = element_erosion_code(
            strain + (static_cast<std::int64_t>(e) - 1) * n * 6, n,
            [&](const double* s) { return strain_erosion_code(s, limit2, code); });
        if (c != 0) element_erode(e, t, c);
    }
}

void erosion_volumetric_check(const double* strain, std::int32_t* fail, double limit,
                              std::int32_t n, std::int32_t first, std::int32_t last, std::int32_t t,
                              std::int32_t code) {
    for (std::int32_t e = first; e <= last; ++e) {
        if (fail[e - 1] == 1) continue;
        std::int32_t c = element_erosion_code(
            strain + (static_cast<std::int64_t>(e) - 1) * n * 6, n,
            [&](const double* s) { return volumetric_erosion_code(s, limit, code); });
        if (c != 0) element_erode(e, t, c);
    }
}

void erosion_plastic_strain_check(const std::int32_t* fail, std::int32_t mat_type, double limit,
                                  std::int32_t n, std::int32_t first, std::int32_t last,
                                  std::int32_t t, std::int32_t code) {
    history_check(fail, material_type_entry(material_type_table.plastic_strain, mat_type), limit, n,
                  first, last, t, code);
}

void erosion_temperature_check(const std::int32_t* fail, std::int32_t mat_type, double limit,
                               std::int32_t n, std::int32_t first, std::int32_t last,
                               std::int32_t t, std::int32_t code) {
    history_check(fail, material_type_entry(material_type_table.temperature, mat_type), limit, n,
                  first, last, t, code);
}

void erosion_damage_check(const std::int32_t* fail, std::int32_t mat_type, double limit,
                          std::int32_t n, std::int32_t first, std::int32_t last, std::int32_t t,
                          std::int32_t code) {
    history_check(fail, material_type_entry(material_type_table.damage, mat_type), limit, n, first,
                  last, t, code);
}

void erosion_reset() {
    if (list_state == ListState::Open) io::unit_close(output_file_unit(OutputFile::ErodedElements));
    list_state = ListState::Closed;
    mesh_changed = contact_update_request = split_update_request = 0;
    pending.clear();
    pending_next = 0;
    for (std::vector<ErosionMark>& list : marks)
        list.clear();
    marked.store(false, std::memory_order_relaxed);
    mesh_marked.store(false, std::memory_order_relaxed);
    eroded_total = 0;
}

std::int64_t eroded_element_count() {
    return eroded_total;
}

} // namespace tervane
