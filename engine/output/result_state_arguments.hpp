#pragma once
// ResultStateArguments: everything the output driver hands to the result database writer for
// one result state, in the fixed order of the writer's argument list (the position of each item
// in that list is in the comment beside it). Arrays are borrowed: a pointer is the address of
// element 1 (index 0) of the named array or temporary table, valid for the one call of
// write_result_state_ that receives the record; the writer never keeps or frees them. Counts and
// switches are copies taken when the record is filled.
//
// "Per family" means one entry for each element family in type order tetl, hexl, tetq, hexq,
// tetc, hexc, pril, priq, pric, shellt, shellq (type codes 1..9, 91, 92), index 0 to 10.

#include "model/material_type_table.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace tervane {

inline constexpr int kResultStateFamilies = 11;
inline constexpr int kResultStateArgumentCount = 272;
inline constexpr int kRunMetadataBlock = 300; // three fields of 100 characters
inline constexpr int kUserOutputNamesBlock = 20000;

template <typename T> using FamilyArrays = std::array<const T*, kResultStateFamilies>;

// The material-direction lists of one result state (temporary, built by the output driver).
// m materials carry directions; pointer lists are 1-based positions whose entry m closes the
// list. When no element has directions every table has exactly one entry (zero) and m is 0.
struct MaterialDirectionTables {
    std::int32_t material_count = 0;            // m
    std::vector<std::int32_t> direction_counts; // m + 1 entries
    std::vector<std::int32_t> material_ids;     // m entries (user ids)
    std::vector<std::int32_t> element_starts;   // m + 1: first element of each material
    std::vector<std::int32_t> vector_starts;    // m + 1: first vector of each material
    std::vector<std::int32_t> element_ids;      // user id of each element with directions
    std::vector<double> vectors;                // 3 per direction vector
};

struct ResultStateArguments {
    std::int32_t check_mode_mask = 0;      // 1
    const char* output_folder = nullptr;   // 2: trimmed folder ending in '/', NUL-terminated
    std::int32_t metadata_count = 3;       // 3
    const char* metadata_keys = nullptr;   // 4: 300 characters, each 100-character field
    const char* metadata_values = nullptr; // 5:   ends in a NUL
    std::int32_t output_count = 0;         // 6: the state index is output_count - 1
    std::int32_t continuation_run = 0;     // 7
    const double* time_data = nullptr;     // 8: TimeData, as stored (core/run_phase.hpp)
    double time_step = 0.0;                // 9: TimeData kTimeStep
    std::int32_t beta_setting = 0;         // 10: first integer of the one *BETA command, else 0
    std::array<std::int32_t, 2> output_switches{}; // 11: second line of *OUTPUT (not read)
    std::int32_t compress_results = 0;             // 12
    const std::int32_t* database_mode = nullptr;   // 13: words kept by the continuation
                                                   //     database; word 0 the full-point switch
    std::int32_t benchmark_run = 0;                // 14
    std::int32_t forming_output = 0;               // 15
    std::int32_t impulse_flag = 0;                 // 16
    std::int32_t split_group_count = 0;            // 17
    std::int32_t friction_flag = 0;                // 18: extra contacts, bolts or load counts
    std::int32_t particle_domains_ready = 0;       // 19
    std::int32_t part_total = 0;                   // 20
    std::int32_t node_total = 0;                   // 21
    const std::int32_t* solid_counts = nullptr;    // 22: nine, types 1..9
    std::array<std::int32_t, 2> shell_counts{};    // 23: triangular, quadrilateral
    std::int32_t shell_total = 0;                  // 24

    const double* node_coord = nullptr;         // 25
    const double* node_ini_coord = nullptr;     // 26
    const double* node_velo = nullptr;          // 27
    const double* node_acc = nullptr;           // 28
    const double* node_mass = nullptr;          // 29
    const float* contact_penetration = nullptr; // 30: ip_csup_penetration
    const float* forming_reduction = nullptr;   // 31: ip_forming_thick from element 2 n when
                                                //     forming output is on, else its start
    const float* forming_thick = nullptr;       // 32
    const float* node_impulse = nullptr;        // 33
    const float* node_fricenrg = nullptr;       // 34
    const float* node_mscale = nullptr;         // 35
    const std::int32_t* split_n2m = nullptr;    // 36
    const std::int32_t* node_free = nullptr;    // 37
    const double* contact_forces = nullptr;     // 38: temporary, 3 per node

    FamilyArrays<std::int32_t> fail{};        // 39..49
    FamilyArrays<std::int32_t> pid{};         // 50..60
    const std::int32_t* shell_pid = nullptr;  // 61
    FamilyArrays<std::int64_t> lochis{};      // 62..72
    FamilyArrays<std::int32_t> node{};        // 73..83
    const std::int32_t* shell_node = nullptr; // 84
    FamilyArrays<double> stress{};            // 85..95
    FamilyArrays<double> strain{};            // 96..106
    FamilyArrays<double> deps{};              // 107..117
    FamilyArrays<double> rmat{};              // 118..128
    FamilyArrays<double> history{};           // 129..139
    FamilyArrays<double> volume{};            // 140..150
    const double* shellt_thick = nullptr;     // 151
    const double* shellq_thick = nullptr;     // 152

    const std::int32_t* part_matid = nullptr;        // 153
    const std::int32_t* mat_type = nullptr;          // 154
    const double* mat_parm = nullptr;                // 155
    const MaterialTypeTable* type_table = nullptr;   // 156
    const std::int32_t* user_output_flags = nullptr; // 157: 500, material after material
    const char* user_output_names = nullptr;         // 158: 500 fields of 40 characters

    const std::int32_t* pdomain_ipart = nullptr;   // 159
    std::int32_t particle_subdomain_count = 0;     // 160: records of ip_pdomain_ipart
    std::int32_t pdomain_coord_stride = 4;         // values per particle of 161
    std::int32_t pdomain_ini_stride = 4;           // values per particle of 162
    std::int32_t pdomain_total = 0;                // particles of the domain
    const float* pdomain_coord = nullptr;          // 161
    const float* pdomain_ini_coord = nullptr;      // 162
    const float* pdomain_vout = nullptr;           // 163
    const float* pdomain_temp = nullptr;           // 164
    const std::int32_t* pdomain_leak = nullptr;    // 165
    const std::int32_t* pdomain_isph = nullptr;    // 166
    const float* pdomain_cmat_sph = nullptr;       // 167
    const float* pdomain_rad = nullptr;            // 168
    const float* pdomain_dens = nullptr;           // 169
    const float* pdomain_pres = nullptr;           // 170
    const float* pdomain_hist = nullptr;           // 171
    const float* pdomain_stress = nullptr;         // 172
    const float* pdomain_bout = nullptr;           // 173
    const float* pdomain_reactant = nullptr;       // 174
    const float* pdomain_oxygen = nullptr;         // 175
    const float* pdomain_surfpres = nullptr;       // 176
    const float* cfd_sph_vec = nullptr;            // 177
    const std::int32_t* pdomain_element = nullptr; // 178
    std::int32_t particle_domain_count = 0;        // 179
    std::int32_t particle_count = 0;               // 180

    std::int32_t merge_command_count = 0;       // 181
    std::int32_t merge_tie_count = 0;           // 182
    const std::int32_t* merge_ifail = nullptr;  // 183
    const std::int32_t* spring_i2u = nullptr;   // 184
    const std::int32_t* spring_sn = nullptr;    // 185
    const std::int32_t* spring_mn = nullptr;    // 186
    const std::int32_t* spring_fail = nullptr;  // 187
    std::int32_t spring_count = 0;              // 188
    const std::int32_t* spr_idata = nullptr;    // 189
    const double* spr_rdata = nullptr;          // 190
    std::int32_t spr_command_count = 0;         // 191
    std::int32_t rebar_element_count = 0;       // 192
    const std::int32_t* rebar_itruss = nullptr; // 193
    const double* rebar_rtruss = nullptr;       // 194

    std::int32_t fragment_output_flags = 0;         // 195: 1 elements, 2 SPH, 3 both
    std::int32_t fragment_count = 0;                // 196
    const std::int32_t* frag_num = nullptr;         // 197
    const std::int32_t* frag_list = nullptr;        // 198
    const float* frag_mass = nullptr;               // 199
    const float* frag_velo = nullptr;               // 200
    const float* frag_cog = nullptr;                // 201
    const float* frag_spin = nullptr;               // 202
    const float* frag_shape = nullptr;              // 203
    std::int32_t sph_fragment_count = 0;            // 204
    const std::int32_t* sph_frag_num = nullptr;     // 205
    const std::int32_t* sph_frag_list = nullptr;    // 206
    const float* sph_frag_mass = nullptr;           // 207
    const float* sph_frag_velo = nullptr;           // 208
    const float* sph_frag_cog = nullptr;            // 209
    const float* sph_frag_spin = nullptr;           // 210
    const float* sph_frag_shape = nullptr;          // 211
    std::int32_t mixed_fragment_count = 0;          // 212
    const std::int32_t* mixed_frag_num = nullptr;   // 213
    const std::int32_t* mixed_frag_elist = nullptr; // 214
    const std::int32_t* mixed_frag_slist = nullptr; // 215
    const float* mixed_frag_mass = nullptr;         // 216
    const float* mixed_frag_velo = nullptr;         // 217
    const float* mixed_frag_cog = nullptr;          // 218
    const float* mixed_frag_spin = nullptr;         // 219
    const float* mixed_frag_shape = nullptr;        // 220

    const std::int32_t* glue_line_idata = nullptr; // 221
    const double* glue_point_rdata = nullptr;      // 222
    std::int32_t glue_line_count = 0;              // 223: CONNECTOR_GLUE_LINE commands
    const std::int32_t* sw_idata = nullptr;        // 224
    const double* sw_rdata = nullptr;              // 225
    const std::int32_t* sw_point_idata = nullptr;  // 226
    const double* sw_point_rdata = nullptr;        // 227
    std::int32_t spot_weld_count = 0;              // 228

    // 229..235, from the driver's MaterialDirectionTables.
    std::int32_t direction_material_count = 0;              // 229: m
    const std::int32_t* direction_counts = nullptr;         // 230
    const std::int32_t* direction_element_starts = nullptr; // 231
    const std::int32_t* direction_vector_starts = nullptr;  // 232
    const std::int32_t* direction_element_ids = nullptr;    // 233
    const double* direction_vectors = nullptr;              // 234
    const std::int32_t* direction_material_ids = nullptr;   // 235

    std::int32_t vaa_flag = 0;                         // 236
    std::int32_t vaa_count = 0;                        // 237
    const std::int32_t* vital_volume_fields = nullptr; // 238
    const std::int32_t* va_idata = nullptr;            // 239
    const float* va_sdata = nullptr;                   // 240
    const float* va_angle = nullptr;                   // 241
    const float* va_coord = nullptr;                   // 242
    const float* va_dir = nullptr;                     // 243
    const float* va_damage = nullptr;                  // 244
    const float* va_fragment = nullptr;                // 245
    const std::int32_t* va_layer_ptr = nullptr;        // 246
    const std::int32_t* va_layer_mat = nullptr;        // 247
    const std::int32_t* va_layer_pid = nullptr;        // 248
    const float* va_layer_thick = nullptr;             // 249
    const float* va_layer_ang = nullptr;               // 250
    const float* va_layer_lof = nullptr;               // 251
    const float* va_hit_coord = nullptr;               // 252

    const std::int32_t* refine_interface = nullptr; // 253
    std::int32_t refine_interface_count = 0;        // 254

    std::int32_t cfd_domain_flag = 0;          // 255
    const std::int32_t* cfd_idata_9 = nullptr; // 256: ip_cfd_idata from element 9
    const std::int32_t* cfd_idata_1 = nullptr; // 257: from element 1
    const float* cfd_rdata_c = nullptr;        // 258: from element 11 with CFD, else 0
    const float* cfd_pres = nullptr;           // 259
    const float* cfd_velo = nullptr;           // 260
    const float* cfd_mtype = nullptr;          // 261
    const float* cfd_densg = nullptr;          // 262
    const float* cfd_temp = nullptr;           // 263
    const float* cfd_prop_7 = nullptr;         // 264: from element 6 x cell count

    const std::int32_t* face_ext = nullptr;        // 265
    const std::int32_t* face_1_ns = nullptr;       // 266
    const std::int32_t* face_element_id = nullptr; // 267
    const std::int32_t* face_part_id = nullptr;    // 268
    const float* face_val = nullptr;               // 269: 15 columns of one value per face
    const char* face_val_name = nullptr;           // 270: 15 fields of 40 characters
    std::int32_t face_count = 0;                   // 271
    std::int32_t cfd_flag = 0;                     // 272

    // The lengths of the five texts, in argument order.
    std::int32_t output_folder_length = 1; // trimmed length plus the NUL
    std::int32_t metadata_keys_length = kRunMetadataBlock;
    std::int32_t metadata_values_length = kRunMetadataBlock;
    std::int32_t user_output_names_length = kUserOutputNamesBlock;
    std::int32_t face_val_name_length = 1; // one character of the character pool
};

// Writes one result state into the result database of the output folder; the first call of the
// process creates the database. Called by result_output once per output cycle, main thread.
void write_result_state_(const ResultStateArguments& args);

} // namespace tervane
