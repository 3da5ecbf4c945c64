#pragma once
// The records through which an element module hands one material group to the device material
// models: where the group's data lie (MatArray), its sizes, slots, switches and time values
// (MatParam), and what a model declares about itself (MatProperties). All pointers are already
// positioned at the group's first point or first element; point i of the group belongs to
// element i / points_per_element. Tensors are xx, yy, zz, xy, yz, zx; strains carry
// engineering shear, stresses tensor shear.

#include <cstdint>

namespace tervane::gpu {

struct MatProperties {
    // Four 2-bit fields: bits 7-6 shear_stiffness into stiffness_record[0], 5-4 bulk_stiffness
    // into [1], 3-2 stiffness_2 into [2], 1-0 stiffness_3 into [3]; 1 element minimum,
    // 2 element maximum, 0 or 3 nothing.
    std::int32_t stiffness_codes = 0;
    // -1 for every built-in model; a user model's seven history slots (0-based) for its damage.
    std::int32_t prop[7] = {-1, -1, -1, -1, -1, -1, -1};
};
static_assert(sizeof(MatProperties) == 32);

struct MatArray {
    const double* param_block = nullptr;         // 200 reals (host)
    const double* eos_param_block = nullptr;     // 50 reals (host), when eos_id > 0
    std::int32_t* point_failed = nullptr;        // per point
    std::int32_t* element_status = nullptr;      // per element; above 0: skipped
    const std::int32_t* curve_records = nullptr; // 10 per curve-table entry
    const double* curve_pairs = nullptr;         // (x, y) pairs of the whole table
    double* point_rate = nullptr;
    const double* strain = nullptr; // 6 per point
    double* point_rate_2 = nullptr; // the same array as point_rate
    double* strain_increment = nullptr;
    double* strain_increment_prev = nullptr;
    double* stress = nullptr;
    double* point_data_17 = nullptr;
    double* point_data_16 = nullptr;
    double* history = nullptr;      // history_count per point
    double* eos_pressure = nullptr; // pressure at i, energy at soa_stride + i
    const double* fmat = nullptr;   // 9 per point, component c at c * soa_stride + i
    const double* rmat = nullptr;
    const double* umat = nullptr; // 6 per point
    double* element_scalar = nullptr;
    double* stiffness_record = nullptr; // 6 per element
    double* bulk_stiffness = nullptr;
    double* shear_stiffness = nullptr;
    double* stiffness_2 = nullptr;
    double* stiffness_3 = nullptr;
    double* point_temperature = nullptr;
    float* point_float = nullptr;
    float* damage_out = nullptr;
    float* plastic_strain_out = nullptr;
    float* element_regularization = nullptr;
};

struct MatParam {
    MatProperties properties{};
    std::int32_t thermal_step = 0;
    std::int32_t damage_output = 0;
    std::int32_t eos_id = 0;
    std::int32_t hist_damage = -1; // history slots, 0-based, -1 none
    std::int32_t hist_damage_a = -1;
    std::int32_t hist_damage_b = -1;
    std::int32_t hist_temperature = -1;
    std::int32_t hist_plastic_strain = -1;
    std::int32_t history_count = 0;
    std::uint64_t points_per_element = 1;
    std::uint64_t element_count = 0;
    std::uint64_t solid_family = 1;
    std::uint64_t point_count = 0;
    std::uint64_t soa_stride = 0; // the module's total point count
    std::uint64_t max_grid_x = 2147483647;
    double dt_prev = 0.0;
    double dt = 0.0;
    double time = 0.0;
    std::int32_t module_option = 0;
    bool thermal_enabled = false;
};

// What a user GPU material library is handed.
struct UserMatConfig {
    unsigned char bytes[2432];
};
struct UserMatProp {
    std::int32_t words[9];
};
struct UserMatHost {
    double* param_block; // the registry's host copy of the 200 reals
};
struct UserMatDevice {
    std::int32_t* point_failed;
    std::int32_t* element_status;
    const std::int32_t* curve_records;
    const double* curve_pairs;
    const double* strain;
    double* strain_increment;
    double* stress;
    const double* fmat;
    const double* umat;
    double* point_data_17;
    double* point_data_16;
    double* history;
    double* eos_pressure;
    void* unused;
    double* shear_stiffness;
    double* bulk_stiffness;
    double* stiffness_2;
    double* stiffness_3;
    std::int32_t eos_id;
    std::int32_t history_count;
    std::int32_t points_per_element;
    std::int32_t pad;
    std::uint64_t point_count;
    std::uint64_t soa_stride;
    double dt_prev;
    double dt;
    double time;
};
static_assert(sizeof(UserMatConfig) == 2432 && sizeof(UserMatProp) == 36);
static_assert(sizeof(UserMatHost) == 8 && sizeof(UserMatDevice) == 200);

// The defaults every configuration call starts from.
void user_mat_config_defaults(UserMatConfig& config);
void user_mat_prop_defaults(UserMatProp& prop);
UserMatDevice user_mat_device(const MatArray& a, const MatParam& p);

} // namespace tervane::gpu
