#pragma once
// Host of a user material library (--user-mat): the library is opened once, its functions are
// found by their exported names, each user material n (1..8, type 9 + n) gives its
// configuration once per run, then an initialisation per point before the first cycle and a
// stress update per point and cycle. After every update the material's damage property is
// applied through the shared damage evaluator.
//
// User material n exports, with C linkage: mat_user_<n>_config(UserMatConfig*, UserMatProp*),
// init_mat_user_<n>(UserMatInitArgs*), mat_user_<n>(UserMatUpdateArgs*) and the device pair
// init_mat_user_<n>_gpu and mat_user_<n>_gpu; it counts as present only with all five.
//
// The records below are the library's binary interface: their layout never changes. Indices
// in them count from 0; the host stores them counted from 1. A user function sees only the
// host's transfer buffers (and the two curve-table arrays), never the solver's own arrays.
//
// Main thread only: one set of transfer buffers serves every call.

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

struct UserMatOutput {
    std::int32_t index; // history index; -1 ends the list
    char name[40];      // NUL-terminated, 39 characters at most
};

struct UserMatConfig {
    std::uint8_t gpu;              // read by the device binding only
    std::int32_t history_count;    // 0 or less registers nothing
    std::int32_t plastic_strain;   // negative: none
    std::int32_t temperature;      // negative: none
    std::int32_t direction;        // first material-direction variable; negative: none
    std::int32_t damage;           // negative: none
    std::int32_t failure_type;     // of the damage property
    std::int32_t failure_type_parm; // parameter whose value is the failure type; negative: none
    std::int32_t curve_parms[50];  // parameters holding curve or function ids; -1 ends
    UserMatOutput outputs[50];
};

struct UserMatProp {
    std::int32_t unused;
    std::int32_t plastic_strain;
    std::int32_t plastic_increment;
    std::int32_t strain_rate;
    std::int32_t temperature;
    std::int32_t volumetric_strain; // -1: the sum of the three normal strains
    std::int32_t damage;
    std::int32_t damage2;
    std::int32_t gate; // the damage step runs only while this variable is above 0
};

struct UserMatInitArgs {
    const std::int32_t* lc_idat;
    const double* lc_val;
    double* strain;
    double* stress;
    double* coord;
    double* history;
    double* parm;
    double* stiffness;
    std::int32_t element;
    std::int32_t point;
    std::int32_t element_type;
    std::int32_t part;
    std::int32_t* faces;
    double* face_area;
    double* face_normal;
};

struct UserMatUpdateArgs {
    std::int32_t* failed_points;
    std::int32_t* mesh_changed;
    const std::int32_t* lc_idat;
    const double* lc_val;
    double* strain;
    double* deps;
    double* stress;
    double* fmat;
    double* umat;
    double* history;
    double* parm;
    double* stiffness;
    double element_volume0;
    double element_volume;
    double point_volume0;
    double point_volume;
    std::int32_t element;
    std::int32_t point;
    std::int32_t element_type;
    std::int32_t pad1;
    double dt;
    double time;
    std::int32_t part;
    std::int32_t pad2;
    std::int32_t* faces;
    double* face_area;
    double* face_normal;
};

using UserMatConfigFn = void (*)(UserMatConfig*, UserMatProp*);
using UserMatInitFn = void (*)(UserMatInitArgs*);
using UserMatUpdateFn = void (*)(UserMatUpdateArgs*);

} // extern "C"

static_assert(sizeof(UserMatOutput) == 44);
static_assert(sizeof(UserMatConfig) == 2432);
static_assert(offsetof(UserMatConfig, gpu) == 0);
static_assert(offsetof(UserMatConfig, history_count) == 4);
static_assert(offsetof(UserMatConfig, plastic_strain) == 8);
static_assert(offsetof(UserMatConfig, temperature) == 12);
static_assert(offsetof(UserMatConfig, direction) == 16);
static_assert(offsetof(UserMatConfig, damage) == 20);
static_assert(offsetof(UserMatConfig, failure_type) == 24);
static_assert(offsetof(UserMatConfig, failure_type_parm) == 28);
static_assert(offsetof(UserMatConfig, curve_parms) == 32);
static_assert(offsetof(UserMatConfig, outputs) == 232);
static_assert(sizeof(UserMatProp) == 36);
static_assert(offsetof(UserMatProp, plastic_strain) == 4);
static_assert(offsetof(UserMatProp, plastic_increment) == 8);
static_assert(offsetof(UserMatProp, strain_rate) == 12);
static_assert(offsetof(UserMatProp, temperature) == 16);
static_assert(offsetof(UserMatProp, volumetric_strain) == 20);
static_assert(offsetof(UserMatProp, damage) == 24);
static_assert(offsetof(UserMatProp, damage2) == 28);
static_assert(offsetof(UserMatProp, gate) == 32);
static_assert(sizeof(UserMatInitArgs) == 104);
static_assert(offsetof(UserMatInitArgs, lc_val) == 8);
static_assert(offsetof(UserMatInitArgs, strain) == 16);
static_assert(offsetof(UserMatInitArgs, stress) == 24);
static_assert(offsetof(UserMatInitArgs, coord) == 32);
static_assert(offsetof(UserMatInitArgs, history) == 40);
static_assert(offsetof(UserMatInitArgs, parm) == 48);
static_assert(offsetof(UserMatInitArgs, stiffness) == 56);
static_assert(offsetof(UserMatInitArgs, element) == 64);
static_assert(offsetof(UserMatInitArgs, point) == 68);
static_assert(offsetof(UserMatInitArgs, element_type) == 72);
static_assert(offsetof(UserMatInitArgs, part) == 76);
static_assert(offsetof(UserMatInitArgs, faces) == 80);
static_assert(offsetof(UserMatInitArgs, face_area) == 88);
static_assert(offsetof(UserMatInitArgs, face_normal) == 96);
static_assert(sizeof(UserMatUpdateArgs) == 192);
static_assert(offsetof(UserMatUpdateArgs, mesh_changed) == 8);
static_assert(offsetof(UserMatUpdateArgs, lc_idat) == 16);
static_assert(offsetof(UserMatUpdateArgs, lc_val) == 24);
static_assert(offsetof(UserMatUpdateArgs, strain) == 32);
static_assert(offsetof(UserMatUpdateArgs, deps) == 40);
static_assert(offsetof(UserMatUpdateArgs, stress) == 48);
static_assert(offsetof(UserMatUpdateArgs, fmat) == 56);
static_assert(offsetof(UserMatUpdateArgs, umat) == 64);
static_assert(offsetof(UserMatUpdateArgs, history) == 72);
static_assert(offsetof(UserMatUpdateArgs, parm) == 80);
static_assert(offsetof(UserMatUpdateArgs, stiffness) == 88);
static_assert(offsetof(UserMatUpdateArgs, element_volume0) == 96);
static_assert(offsetof(UserMatUpdateArgs, element_volume) == 104);
static_assert(offsetof(UserMatUpdateArgs, point_volume0) == 112);
static_assert(offsetof(UserMatUpdateArgs, point_volume) == 120);
static_assert(offsetof(UserMatUpdateArgs, element) == 128);
static_assert(offsetof(UserMatUpdateArgs, point) == 132);
static_assert(offsetof(UserMatUpdateArgs, element_type) == 136);
static_assert(offsetof(UserMatUpdateArgs, dt) == 144);
static_assert(offsetof(UserMatUpdateArgs, time) == 152);
static_assert(offsetof(UserMatUpdateArgs, part) == 160);
static_assert(offsetof(UserMatUpdateArgs, faces) == 168);
static_assert(offsetof(UserMatUpdateArgs, face_area) == 176);
static_assert(offsetof(UserMatUpdateArgs, face_normal) == 184);

namespace tervane {

// Longest --user-mat path the driver accepts.
inline constexpr std::size_t kUserMaterialPathMax = 300;
// User material numbers the host checks and configures.
inline constexpr std::int32_t kUserMaterialsHosted = 8;

// Loads the library (the path made absolute first). A library that cannot be loaded stops the
// run with " Error loading <path>" and " Error: <system text>" on standard output, exit 1.
void user_material_library_open_(const char* path, const std::int32_t& length);

// The running program's own exported functions serve as the library: for a program that
// compiles its user materials in (linked with exported symbols).
void user_material_library_open_self();

// present[n] (n = 1..8) = 1 when user material n exports all five functions, else 0.
void user_material_check_(std::int32_t* present);

// Asks each present user material (1..8) for its configuration and registers it in the
// material type table and the user output tables; then sizes the transfer buffers. A
// declaration that would reach outside the host's tables stops the run naming the user
// material and the field.
void user_material_configure_(std::int32_t* history_counts, const std::int32_t* present,
                              std::int32_t* direction, std::int32_t* temperature,
                              std::int32_t* plastic_strain);

// Check and configuration into the material type table and the user material tables: what
// material_type_tables runs while a library is loaded.
void user_material_register();

// Initialisation of one point by the named function (init_mat_user_<n>): strain, stress,
// history, parameters and the element's stiffness values 1..4 are handed over; history,
// parameters and stiffness come back, strain and stress never do.
void user_material_init_(const char* name, std::int32_t n, double* history, double* parm,
                         const double* stress, const double* strain, double* stiffness,
                         std::int32_t element, std::int32_t point, std::int32_t part,
                         std::int32_t element_type);

// Stress update of one point by user material n, then the damage step; everything but the
// parameters comes back. stiffness is the element-wide record of 4 values (0: unchanged).
void user_material_update_(std::int32_t n, double* strain, double* deps, double* stress,
                           double* fmat, double* umat, std::int32_t& failed_points,
                           double* history, const double* parm, double* stiffness,
                           std::int32_t element, std::int32_t point, std::int32_t part,
                           std::int32_t element_type);

// Whether a library is loaded.
bool user_material_library_loaded();

// Failure-type source registered for user material n: -(parameter + 1) when a parameter holds
// the failure type, else the declared type (0 when negative).
std::int32_t user_material_failure_source(std::int32_t n);

// Curve-parameter slot k (1..50) of user material n, counted from 1; 0 ends the list.
std::int32_t user_material_curve_slot(std::int32_t n, std::int32_t k);

// Damage step after a user update: the damage property of the parameter block P applied to
// the point through the coupling prop (indices counted from 0, -1 none); history holds the
// point's history_count variables.
void user_material_damage_step(const UserMatProp& prop, const double* P, double* strain,
                               double* stress, double* history, std::int32_t history_count,
                               double volume, std::int32_t& failed_points);

// Forgets the library's registrations (the library itself stays loaded).
void user_material_host_reset();

} // namespace tervane
