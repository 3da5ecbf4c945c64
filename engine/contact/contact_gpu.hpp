#pragma once
// The host side of the contact path whose candidate search runs on a device: the per-cycle
// set-up that gathers what the device needs (nodal speed bound, face coordinates, triangle
// activation, search thickness per triangle) and runs the device pre-pass, and the search
// call with the margin schedule. The device entries are installed by the GPU solver host; with
// none installed (no device) the time loop keeps the CPU set-up.
//
//   ip_face_pressure    per face, cleared at every set-up
//   ip_csup_gpu_pene    per triangle: search thickness of the triangle as a device polygon
//   ip_csup_slide       per triangle: size, from the device pre-pass
//   ip_csup_gpu_coll    30 candidate slots per point (slot-major), from the device search
//   ip_csup_gpu_gauss   4 values per point and slot: the projection on the slot's target
//
// Main thread, before the contact pass is queued.

#include "model/faces.hpp"

#include <cstdint>

namespace tervane {

// What the device pre-pass is handed, in the order of its record.
struct ContactPreParam {
    float* force;          // ip_csup_force
    float* slot_distances; // ip_csup_gpu_dist
    float* normals;        // ip_csup_norm
    float* sizes;          // ip_csup_slide
    std::int32_t* face_ext;
    double* points;          // current point buffer
    double* points_previous; // previous point buffer
    double* contact_reals;   // ip_csup_rdat
    double* distance;        // out: the step distance d
    std::int32_t search_request;
    std::int32_t* request; // out: 1 when a search is due
    double speed;          // largest nodal speed of the contact nodes
    double dt;
};

// What the device search is handed.
struct ContactSearchParam {
    std::int32_t* slots;   // ip_csup_gpu_coll
    float* slot_values;    // ip_csup_gpu_gauss
    std::int32_t* active;  // ip_csup_active
    std::int32_t* corners; // ip_csup_conn
    std::int32_t* active_count;
    double* coordinates;
    float* normals;
    std::int32_t* owners; // ip_csup_element
    double margin;
    std::int32_t* count; // in: slots of the last search; out: slots used
    std::int32_t* counter;
    std::int32_t search_request;
    double dt, t;
};

// The device entries of the contact; any may be null (nothing to do).
struct ContactDeviceEntries {
    void (*run_contact_pre)(ContactPreParam&) = nullptr;
    void (*update_polygons)(const std::int32_t* owners, const std::int32_t* face_ext,
                            const float* thickness) = nullptr;
    void (*run_contact_search)(ContactSearchParam&) = nullptr;
    void (*set_active_list)() = nullptr;
    void (*wait_contact)() = nullptr;
    void (*set_previous_coordinates)(const double* coordinates) = nullptr;
};

// Installs the entries (the GPU solver host at engine start; test fixtures); a default record
// removes them.
void contact_device_entries_install(const ContactDeviceEntries& entries);
// True while a pre-pass entry is installed: the time loop may take the device-search set-up.
bool contact_device_entries_installed();

// The set-up of a cycle on this path; request and distance come back from the pre-pass (both
// left as they were when there is no contact triangle).
void contact_setup_gpu(std::int32_t& request, double& distance);
// The device surfaces of a run whose contact forces stay on the CPU: after the CPU set-up,
// the pre-pass (margin schedule of the surfaces alone), a new active list when the active set
// changed, and the curvature update, with the inputs of the device path.
void contact_polygons_follow();
// The search of a cycle with the margin schedule: a new margin when request is 1.
void contact_search_gpu(std::int32_t request, double distance);
// ip_csup_gpu_pene of every triangle.
void contact_polygon_thickness();
// Word 60 (the contact flag) of every part := 0.
void part_contact_sum_clear();

// The set-up of a cycle by the time loop: the device-search path when the contact phase (or the
// discrete particles with structure coupling) runs on a device and its entries are installed,
// else the CPU set-up, followed by contact_polygons_follow while entries are installed.
void contact_setup_cycle(bool contact_on_device, bool particles_on_device);

// Waits for the device results of the cycle's search (nothing without an installed entry).
void contact_device_wait();

// After nodes jumped (a teleport): their new coordinates (3 per node) become the device
// surfaces' previous ones, so that the next cycle sees no motion from the jump (nothing
// without an installed entry).
void contact_device_previous_coordinates(const double* coordinates);

// ---- the force pass on this path (contact_pass takes it while the contact switch is on) ----
//
//   ip_csup_master   per point: slot (1..30) of the target held when last tested, 0 none
//   ip_csup_mtri     per point: that target triangle
//   ip_csup_iclad    per point: the triangle a point in tension sticks to (0 none)
//   ip_csup_sclad    per point: the 4 slot values of the sticking partner, held meanwhile
//   ip_csup_teleport per triangle: a flagged triangle's points search no slot; a target
//                    flagged 1 is not taken from the slots
//
// The bookkeeping before the walk, ended by the device wait when the contact switch is 1; in the
// first cycle the held triangles are turned into their slots.
void contact_forces_prologue();
// The walk over the points with the device slots (after the prologue).
void contact_forces_gpu();
// The pair kernel of this path for one pair, as contact_point_force, with the device values of
// the pair and the lower contact bound (-sticking strength / k while sticking, else 0).
std::int32_t contact_point_force_gpu(std::int64_t p, std::int32_t point_triangle,
                                     std::int32_t target_triangle, const float values[4],
                                     double g_prev, double lower, double& dist);
// The current and previous coordinates of every node of an external face; an internal face
// leaves y and y0 as they are.
void contact_face_coords_nodal(std::int32_t face, double (&y)[kFaceNodesMax][3],
                               double (&y0)[kFaceNodesMax][3]);
// Fills the slot values from the candidates of the CPU search after a contact_setup, as the
// device search would (a candidate whose foot is off its face is dropped), and the triangle
// sizes; for running this path without a device.
void contact_slots_from_search();

} // namespace tervane
