#pragma once
// The particle domain: one axis-aligned box (*PARTICLE_DOMAIN, KeywordId 132) filled with the
// particles of its sub-domains (*PARTICLE_AIR, _HE, _SOIL, _SPH, KeywordId 133, kinds 1 to 4).
// This file holds the data the input check hands to the set-up: the sub-domain entries in
// ascending id, the module values, the built-in material tables, and the input check itself.
//
// Particle numbering, counted from 1: all air particles, then high explosive, soil and SPH, one
// contiguous slice per sub-domain. Per-domain and per-particle reals are 4-byte
// (ip_pdomain_rdata, ip_pdomain_coord, ...); the entry tables below are 8-byte.
//
// Messages of a sub-domain name keyword 7000 + kind (7001 *PARTICLE_AIR .. 7004 *PARTICLE_SPH)
// in the context of KeywordId 133. Set-up code, main thread only.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kPdomainKeyword = 132;
inline constexpr std::int32_t kSubdomainKeyword = 133;
inline constexpr std::int32_t kPdomainCleanupKeyword = 167;
inline constexpr std::int32_t kPrescribeStateKeyword = 174;
inline constexpr std::int32_t kSphListKeyword = 217;
inline constexpr std::int32_t kE2sControlKeyword = 239;

// SubDomainKind.
namespace subdomain_kind {
inline constexpr std::int32_t air = 1, explosive = 2, soil = 3, sph = 4;
}

// SubDomainCode of an air "VOID" sub-domain: it takes no part in the sampling box.
inline constexpr std::int32_t kVoidAirCode = 1003;

inline constexpr std::int32_t kSubdomainInts = 5;            // integers per sub-domain command
inline constexpr std::int32_t kSubdomainReals = 23;          // reals per sub-domain command
inline constexpr std::int32_t kSubdomainRecordWords = 22;    // the parameter record
inline constexpr std::int32_t kPdomainWords = 100;           // ip_pdomain_idata, ip_pdomain_rdata
inline constexpr std::int32_t kCleanupWords = 10;            // ip_pdomain_iclean, ip_pdomain_sclean
inline constexpr std::int32_t kSphRecordWords = 100;         // ip_pdomain_isph per SPH sub-domain
inline constexpr std::int32_t kRecordWordsPerSubdomain = 10; // ip_pdomain_ipart
inline constexpr std::int32_t kSubdomainRecordRoom = 500;    // records ip_pdomain_ipart holds
inline constexpr std::int32_t kSubdomainRecordMax = 100;     // records (and titles) set-up keeps
inline constexpr std::int32_t kSubdomainTitleLength = 100;
inline constexpr std::int32_t kSubdomainIdBound = 9999999; // ids must stay below it

// Built-in material rows (SI). Row 1 of each table is "USER": all zero (the high explosive's
// packing fraction aside), the command gives the values.
struct AirMaterialRow {
    std::string_view name;
    float gamma, temperature, density, covolume;
};
struct ExplosiveMaterialRow {
    std::string_view name;
    float gamma, energy, density, covolume, packing, velocity;
};
struct SoilMaterialRow {
    std::string_view name;
    float density, stiffness, friction, damping, fill, shear_cap;
};
extern const std::array<AirMaterialRow, 3> kAirMaterials;
extern const std::array<ExplosiveMaterialRow, 17> kExplosiveMaterials;
extern const std::array<SoilMaterialRow, 3> kSoilMaterials;
// ThermalSpeedTable, k = 1..99 at [k - 1].
extern const std::array<float, 99> kThermalSpeeds;

inline constexpr double kGasConstant = 8.3145; // J/(mol K)
inline constexpr double kAirMolarMass = 0.029; // kg/mol
inline constexpr double kAirOxygenFraction = 0.2095;

// Built-in density (kg/m^3) of row m of kind k's table (0 outside it).
double builtin_density(std::int32_t kind, std::int32_t m);

// SubDomainEntry tables, one element per sub-domain in ascending id (position p at [p - 1]).
// volume has one more element: after the last entry the mean element volume of the parts
// turned into particles. occupancy holds nx * ny * nz flags per entry (cell ix, iy, iz of
// entry e at ix + nx (iy - 1) + nx ny (iz - 1) + nx ny nz (e - 1), counted from 1, at that
// position minus 1).
struct SubDomainEntries {
    std::vector<std::int32_t> id, geometry, code, count, instance, kind, title_flag;
    std::vector<double> volume;
    std::vector<std::array<double, kSubdomainRecordWords>> record; // word w at [w - 1]
    std::vector<std::int32_t> occupancy;
    std::int32_t size() const { return static_cast<std::int32_t>(id.size()); }
};
extern SubDomainEntries pdomain_entries;

// Module values of the particle domain.
struct PdomainModule {
    std::int32_t present = 0;       // the particle-domain-present switch
    std::int32_t candidates = 10;   // contact candidates reserved per particle (ip_pdomain_clist)
    double step_estimate = 1e20;    // particle time-step estimate (1e20 unset)
    double totals[2] = {0.0, 0.0};  // two running totals of the particle step
    std::int32_t geometry_free = 0; // sub-domains without geometry (pass 1)
    std::int32_t cleanups = 0;      // *PARTICLE_DOMAIN_CLEANUP commands
    std::int32_t nodes = 0, faces = 0; // structure nodes and faces the particles touch
    std::int64_t particles = 0;        // total particle count: the length of per-particle arrays
    std::int32_t records = 0;          // sub-domain records (entries, loaded, parts appended)
    std::int32_t part_records = 0;     // parts turned into particles
    std::int32_t part_particles = 0;   // 1 when such a part has elements
    double smoothing_factor = 0.0;     // SPH smoothing-length factor of loaded particles
    std::int32_t loaded_records = 0;   // sub-domain records binary includes bring
    std::int32_t records_own = 0;      // records the set-up numbers itself while files are read
    bool loaded = false;               // binary includes carry particle-domain data
    std::array<std::int32_t, 4> loaded_kinds{}; // their particles per kind (top of each range)
    std::array<std::int32_t, 3> grid{};         // occupancy-grid cells nx, ny, nz
};
extern PdomainModule pdomain_module;

// What pass 1 returns to size the arrays, and pass 2 again.
struct PdomainSizes {
    std::array<std::int64_t, 4> kinds{}; // air, high explosive, soil, SPH particles
    std::int32_t sph_records = 0;
    std::int64_t sph_history = 0; // SPH history values over all SPH particles
    std::int32_t faces = 0, nodes = 0;
    std::int64_t total() const { return kinds[0] + kinds[1] + kinds[2] + kinds[3]; }
};

// What binary includes from an earlier run hold of particle data: whether any, the kind
// counts, SPH records and sub-domain records loaded. Installed by the output layer.
struct PdomainLoadedData {
    bool present = false;
    std::array<std::int32_t, 4> kinds{};
    std::int32_t sph_records = 0;
    std::int32_t records = 0;
};
using PdomainLoadedReader = PdomainLoadedData (*)();
void pdomain_loaded_reader_install(PdomainLoadedReader reader);

// The data pass of the binary includes, which the output layer owns: puts the particles of the
// particle state files into the particle arrays and returns the last *INCLUDE_BINARY instance
// it read (particle_include when none). Installed by the output layer; the particle reader
// itself is called while none is.
using PdomainDataPass = std::int32_t (*)(std::int32_t particle_include);
void pdomain_data_pass_install(PdomainDataPass pass);

// Checks *PARTICLE_DOMAIN, its sub-domains, *PARTICLE_DOMAIN_CLEANUP and *E2S_CONTROL, builds
// the entries, fixes each sub-domain's particle count and fills the domain records and the
// structure lists. Pass 1 also opens particle_sub_domain.out and particle_contact.out, samples
// the volumes and writes the contact title table; pass 2 fills the lists into the arrays
// pdomain_arrays_size made from pass 1's sizes. Every fault ends the run with its message.
void pdomain_input_check(std::int32_t pass, PdomainSizes& sizes);

// The per-particle and per-structure arrays from pass 1's sizes.
void pdomain_arrays_size(const PdomainSizes& sizes);

// The shares of the particle budget: wanted[p] 0 for a free entry, its fixed count otherwise;
// weights W of the entries (codes 0 get no share); total N' of the domain. Fills counts.
void pdomain_shares(const std::vector<double>& weights, const std::vector<std::int32_t>& codes,
                    const std::vector<std::int32_t>& wanted, std::int64_t total,
                    std::vector<std::int32_t>& counts);

// Cells of the occupancy grid over a box of the edge lengths for n_total = N' particles.
std::array<std::int32_t, 3> pdomain_grid_cells(std::int64_t n_total, const double* edges);

// Seeds the shared generator with the rounded "%seed" in every seed word.
void pdomain_seed_generator();

// Estimates each entry's volume inside the box by uniform sampling and sets the occupancy
// flags of the cells it holds (entries.occupancy, cleared by the caller). box: lower x, y, z,
// upper x, y, z. Stops with message 222 for a geometric entry that receives no sample.
void pdomain_volume_sampling(SubDomainEntries& entries, const double* box,
                             const std::array<std::int32_t, 3>& cells);

// Parts turned into particles (part real 121 positive). Counting mode (mode != 3): adds their
// particles to the soil or high-explosive total. Record mode 3: inserts one record per part
// into ip_pdomain_ipart (counts in/out: air, high-explosive and soil records in the table;
// loaded: air-group and high-explosive-group records from binary includes). Both modes store
// the mean element volume after the last entry's volume and count the parts.
struct PartRecordCounts {
    std::int64_t soil = 0, explosive = 0;
    std::int32_t air_records = 0, explosive_records = 0, soil_records = 0;
    std::int32_t loaded_air = 0, loaded_explosive = 0;
};
void pdomain_part_records(std::int32_t mode, PartRecordCounts& counts);

// 0 without an SPH sub-domain; else 2 when *PARTICLE_DOMAIN names an interacting structure,
// 1 when it does not.
std::int32_t pdomain_has_sph();

// 1 when an SPH sub-domain asks for element-to-particle conversion (E2S mode rounded > 0).
std::int32_t pdomain_mixed_flag();

// Start values (a new run).
void pdomain_reset();

} // namespace tervane
