// The host side of the device-search contact path. The device computes the triangle geometry,
// the point positions and the candidates; the host gathers the inputs, keeps the margin
// schedule and hands the results to the force pass.
#include "contact/contact_gpu.hpp"

#include "contact/contact.hpp"
#include "contact/contact_internal.hpp"
#include "core/named_arrays.hpp"
#include "core/run_phase.hpp"
#include "core/run_state.hpp"
#include "core/timers.hpp"
#include "model/element_accessors.hpp"
#include "model/faces.hpp"
#include "model/feature_counts.hpp"
#include "model/model_counts.hpp"
#include "model/part_reals.hpp"
#include "model/run_settings.hpp"

#include <algorithm>
#include <cmath>

namespace tervane {

namespace {

// Prepares contact for one cycle on the host: contact_setup_cycle picks the device path or the CPU
// set-up. On the device path contact_setup_gpu runs the pre-pass, the activation and the thickness
// step, and the request and distance it returns feed the margin schedule in contact_search_gpu. On
// the CPU path contact_polygons_follow keeps the device surfaces up to date. Both paths share the
// installed entries and the contact arrays, and erosion_active is read by set-up and search before
// the search clears it.
constexpr std::int32_t kTimerSetup = 19;
ContactDeviceEntries entries;

// Contact k and word w both count from 1, so word 31 of contact 2 sits at kContactRecordWords +
// 31. The product is formed in 64 bits, and the reference lets callers write the record in place.
std::int32_t& cint(std::int32_t k, std::int32_t w) {
    return at(ip_csup_idat, std::int64_t{kContactRecordWords} * (k - 1) + w);
}
double& creal(std::int32_t k, std::int32_t w) {
    return at(ip_csup_rdat, std::int64_t{kContactRecordWords} * (k - 1) + w);
}
bool first_cycle() {
    return time_data[kCurrentTime] == time_start;
}
// Odd cycles: the second array of each buffer pair is current.
double* xc_cur() {
    return ptr((cycle_counter & 1) != 0 ? ip_csup_xc0 : ip_csup_xc);
}
// Takes the other buffer on the same parity test as xc_cur, so the two must be changed together or
// both would name one array.
double* xc_prev() {
    return ptr((cycle_counter & 1) != 0 ? ip_csup_xc : ip_csup_xc0);
}

// Largest speed of the free external nodes, capped as the nodes are.
double contact_node_speed_bound() {
    double v = 0.0;
    const double* velo = ptr(ip_node_velo);
    for (std::int64_t n = 0; n < node_total; ++n) {
        if (at(ip_node_free, n + 1) == 1 || at(ip_node_ext, n + 1) != 1) continue;
        const double* u = velo + 3 * n;
        v = std::max(v, std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]));
    }
    // A cap of 0 means no limit; with a cap of 100 a largest speed of 120 comes back as 100.
    if (const double cap = run_settings.velocity_cap_nodes; cap != 0.0) v = std::min(v, cap);
    return v;
}

// Count and index sum of the active set the last active list was sent with (-1: none yet).
std::int64_t followed_active = -1;

} // namespace

void contact_device_entries_install(const ContactDeviceEntries& e) {
    entries = e;
    // Keys of real active sets are 0 or more, so -1 makes the next follow step send its list to
    // the newly installed entries.
    followed_active = -1;
}
bool contact_device_entries_installed() {
    return entries.run_contact_pre != nullptr;
}

void part_contact_sum_clear() {
    for (std::int32_t p = 1; p <= part_total; ++p)
        part_reals(p)[PartReal::contact_flag] = 0.0;
}

void contact_polygon_thickness() {
    const std::int32_t s = contact_triangle_count;
    float* out = ptr(ip_csup_gpu_pene);
    const float* npene = ptr(ip_csup_npene);
    const std::int32_t* conn = ptr(ip_csup_conn);
    const bool first = first_cycle();
    const double dt = time_data[kTimeStep];
    for (std::int32_t t = 1; t <= s; ++t) {
        // The low two bits must equal 1: the values 1 and 5 count as active, while 0, 2 and 3 do
        // not. The counts of active triangles elsewhere use the same test.
        if ((at(ip_csup_active, t) & 3) != 1) {
            out[t - 1] = 0.0f;
            continue;
        }
        // Five floats per node, of which the first is read; corner node 3 gives index 10.
        float w = npene[5 * std::int64_t{conn[3 * (t - 1)] - 1}];
        for (int c = 1; c < 3; ++c)
            w = std::max(w, npene[5 * std::int64_t{conn[3 * (t - 1) + c] - 1}]);
        out[t - 1] = w;
        const float A = at(ip_csup_area, t);
        // Later cycles keep the corner value. In the first cycle a triangle of positive area gets
        // the estimate below instead; the area test also prevents a division by zero.
        if (!first || !(A > 0.0f)) continue;
        const float m = at(ip_csup_dens, t);
        const float rho = static_cast<float>(part_density(std::abs(at(ip_csup_part, t))));
        float v = 0.0f;
        for (int c = 0; c < 3; ++c)
            v = std::max(v, static_cast<float>(at(ip_node_vabs, conn[3 * (t - 1) + c])));
        // The lowest float stands for an empty range: if the triangle has no entries, the lower
        // bound below becomes hugely negative and the min decides.
        float p = -3.4028235e38f;
        for (std::int32_t q = at(ip_csup_ptr_pene, t); q < at(ip_csup_ptr_pene, t + 1); ++q)
            p = std::max(p, at(ip_csup_pene, q));
        const std::int32_t f = at(ip_csup_face, t);
        const float h = std::max(at(ip_csup_fcrv, 2 * std::int64_t{f} - 1),
                                 at(ip_csup_fcrv, 2 * std::int64_t{f}));
        const float root = std::sqrt(A);
        // The quotient, limited to the root of the area, is raised to cover the travel of one
        // step, p and the term in h. With A = 4, m = 2, rho = 1, v * dt = 0.1, p = 0.2 and h = 0.3
        // it is max(0.5, 0.02 + 0.1 + 0.2 + 0.45) = 0.77.
        out[t - 1] = std::max(std::min(m / (rho * A), root),
                              0.01f * root + v * static_cast<float>(dt) + p + 1.5f * h);
    }
}

// The pre-pass record over the contact arrays of the cycle.
static ContactPreParam contact_pre_param(double* reals, double* distance, std::int32_t erosion,
                                         std::int32_t* request, double speed) {
    // The values are bound by position and several neighbours share a type, so a swapped pair
    // would still compile; keep the order of the struct.
    return ContactPreParam{ptr(ip_csup_force),
                           ptr(ip_csup_gpu_dist),
                           ptr(ip_csup_norm),
                           ptr(ip_csup_slide),
                           ptr(ip_face_ext),
                           xc_cur(),
                           xc_prev(),
                           reals,
                           distance,
                           erosion,
                           request,
                           speed,
                           time_data[kTimeStep]};
}

void contact_setup_gpu(std::int32_t& request, double& distance) {
    // Only the faces the array has room for: a model without face pressures keeps it empty.
    std::fill_n(ptr(ip_face_pressure), std::min<std::int64_t>(face_total, room(ip_face_pressure)),
                0.0f);
    if (contact_triangle_count == 0) return;
    request = 0;
    distance = 0.0;
    timer_start_(kTimerSetup);
    // The pass reads the step and the stiffness of the cycle as on the CPU path.
    contact_step_take();
    contact_stiffness_evaluate();
    const double v = contact_node_speed_bound();
    if (entries.run_contact_pre) {
        ContactPreParam pre =
            contact_pre_param(ptr(ip_csup_rdat), &distance, erosion_active, &request, v);
        entries.run_contact_pre(pre);
    }
    contact_face_coords_gather();
    part_contact_sum_clear();
    // Activation may change erosion_active, so the earlier value is kept to tell whether the
    // device needs a new list.
    const std::int32_t before = erosion_active;
    contact_triangle_activation();
    // A changed active set goes to the device with its count.
    if (erosion_active != before || first_cycle()) {
        std::int32_t n = 0;
        for (std::int32_t t = 1; t <= contact_triangle_count; ++t)
            n += (at(ip_csup_active, t) & 3) == 1;
        if (room(ip_csup_gpu_nactive) >= 1) at(ip_csup_gpu_nactive, 1) = n;
        if (entries.set_active_list) entries.set_active_list();
    }
    // Reads the active bits and fills the array that update_polygons is handed next, so it has to
    // stand between the two.
    contact_polygon_thickness();
    if (entries.update_polygons)
        entries.update_polygons(ptr(ip_csup_element), ptr(ip_face_ext), ptr(ip_csup_gpu_pene));
    timer_stop_(kTimerSetup);
}

void contact_polygons_follow() {
    if (contact_triangle_count == 0 || !entries.run_contact_pre) return;
    std::int32_t request = 0;
    double distance = 0.0;
    // The pre-pass writes its search distance into the contact reals; the CPU search keeps
    // its own there, so the surfaces get a copy of the first record.
    static double reals[kContactRecordWords];
    std::copy_n(ptr(ip_csup_rdat), kContactRecordWords, reals);
    ContactPreParam pre =
        contact_pre_param(reals, &distance, 0, &request, contact_node_speed_bound());
    entries.run_contact_pre(pre);
    // The CPU set-up has switched the triangles of this cycle: a changed set goes over.
    std::int64_t count = 0, sum = 0;
    for (std::int32_t t = 1; t <= contact_triangle_count; ++t)
        if ((at(ip_csup_active, t) & 3) == 1) {
            ++count;
            sum += t;
        }
    // Packs the count above bit 40 and adds the index sum: active triangles 2 and 5 give 2 * 2^40
    // + 7. An empty set gives 0, which still differs from the initial -1.
    const std::int64_t active = (count << 40) + sum;
    if (active != followed_active && entries.set_active_list) entries.set_active_list();
    followed_active = active;
    contact_polygon_thickness();
    if (entries.update_polygons)
        entries.update_polygons(ptr(ip_csup_element), ptr(ip_face_ext), ptr(ip_csup_gpu_pene));
}

void contact_search_gpu(std::int32_t request, double distance) {
    if (contact_count == 0) return;
    timer_start_(kTimerSetup);
    if (first_cycle()) contact_time_step_estimate();
    double& margin = contact_search_margin();
    double& last = contact_last_margin();
    if (request == 1) {
        const double t = time_data[kCurrentTime], dt = time_data[kTimeStep];
        // The distance is taken off the margin, and a contact activated within the last step drops
        // the result to 0. It is then held to 1.1 times the last margin and raised to at least 1.1
        // times the distance. Margin 5, distance 1 and last margin 3 give 4, then 3.3; an
        // activation gives 1.1.
        double c = margin - distance;
        for (std::int32_t k = 1; k <= contact_count; ++k) {
            const double ta = creal(k, contact_word::activation_time);
            if (ta > t - dt && ta <= t) c = 0.0;
        }
        if (last != 0.0) c = std::min(c, 1.1 * last);
        margin = std::max(c, 1.1 * distance);
    }
    const std::int64_t points = contact_point_count;
    for (std::int64_t p = 1; p <= points; ++p)
        at(ip_csup_dmin, 2 * p - 1) = 0.0f;
    // Word 31 of the first record carries the slot count from one search to the next through this
    // in-out variable.
    std::int32_t count = cint(1, 31);
    static std::int32_t counter = 0;
    if (entries.run_contact_search) {
        ContactSearchParam search{ptr(ip_csup_gpu_coll),
                                  ptr(ip_csup_gpu_gauss),
                                  ptr(ip_csup_active),
                                  ptr(ip_csup_conn),
                                  ptr(ip_csup_gpu_nactive),
                                  ptr(ip_node_coord),
                                  ptr(ip_csup_norm),
                                  ptr(ip_csup_element),
                                  margin,
                                  &count,
                                  &counter,
                                  erosion_active,
                                  time_data[kTimeStep],
                                  time_data[kCurrentTime]};
        entries.run_contact_search(search);
    } else {
        count = 0;
    }
    cint(1, 31) = count;
    last = margin;
    cint(1, 32) = 0;
    erosion_active = 0;
    timer_stop_(kTimerSetup);
}

void contact_device_wait() {
    if (entries.wait_contact) entries.wait_contact();
}

void contact_device_previous_coordinates(const double* coordinates) {
    if (entries.set_previous_coordinates && coordinates)
        entries.set_previous_coordinates(coordinates);
}

void contact_setup_cycle(bool contact_on_device, bool particles_on_device) {
    const bool device = contact_device_entries_installed() &&
                        ((contact_on_device && contact_count > 0) || particles_on_device);
    if (!device) {
        contact_setup();
        contact_polygons_follow();
        return;
    }
    // The zeros are needed, because contact_setup_gpu returns without writing either value when
    // there are no triangles, and the search would still read them.
    std::int32_t request = 0;
    double distance = 0.0;
    contact_setup_gpu(request, distance);
    if (contact_on_device) contact_search_gpu(request, distance);
}

} // namespace tervane
