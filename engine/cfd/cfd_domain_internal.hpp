#pragma once
// Shared between the files of the CFD domain set-up; not for other folders.

#include "cfd/cfd_domain.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tervane {

inline constexpr std::int32_t kDomainKeyword = 199, kGasKeyword = 200, kDetonationKeyword = 201;
inline constexpr std::int32_t kStateSourceKeyword = 204, kReactiveKeyword = 212;
inline constexpr std::int32_t kWindKeyword = 213, kInteractionKeyword = 221;
inline constexpr std::int32_t kVuvedadKeyword = 229, kUndexKeyword = 237;
inline constexpr std::int32_t kParticleInteractionKeyword = 240;
inline constexpr std::int32_t kDomainInts = 16, kDomainReals = 10;
inline constexpr std::int32_t kGasInts = 6, kGasReals = 24;
inline constexpr std::int32_t kDetonationInts = 6, kDetonationReals = 5;
inline constexpr std::int32_t kWindInts = 8, kWindReals = 2;
inline constexpr std::int32_t kInteractionInts = 6, kInteractionReals = 6;
inline constexpr std::int32_t kRecordWords = 100;

// SI constants, converted on use.
inline constexpr double kAmbientPressure = 1.0e5, kAirDensity = 1.2, kSoundSpeed = 340.0;
inline constexpr double kAirCv = 711.14, kDefaultDensity = 1600.0, kPropPressure = 1.0e9;
inline constexpr std::int32_t kQuantityDensity = 4, kQuantityStress = 5, kQuantityVelocity = 7;
inline constexpr std::int32_t kQuantitySpecificHeat = 18;

namespace cfd {

// One stored command instance, fields counted from 1 as the command reader numbers them.
struct Command {
    std::int32_t keyword = 0, number = 0;
    std::vector<std::int32_t> i;   // integers 1..
    std::vector<double> r;         // reals 1..
    std::vector<std::int32_t> fcn; // function named by real j, 0 for a value
    std::string title;
    bool has_title = false;
    // Line of a card in the message context: the title line counts.
    std::int32_t line(std::int32_t card) const { return has_title ? card + 1 : card; }
};
inline constexpr std::int32_t kTitle = 160;

Command command_read(std::int32_t keyword, std::int32_t k, std::int32_t ints, std::int32_t reals);

std::int32_t& iw(std::int32_t w);
float& rw(std::int32_t w);

// Echo lines with 30-character labels ("  " + name).
std::string label(std::string_view name);
void echo_int(std::string_view name, std::int32_t v);
void echo_num(std::string_view name, double v);
void echo_word(std::string_view name, std::string_view v);
void echo_header(std::string_view title);

// An SI value in the model's units.
double si(double value, std::int32_t quantity);
double air_cv();

} // namespace cfd

// The SI values (rho0, A, B, R1, R2, omega, E0, D) of built-in explosive row k (2..17 for the
// material IDs -2..-17); false for a row outside the table.
bool cfd_builtin_explosive(std::int32_t k, double v[8]);

// The first ten characters of a name, blank-padded to ten.
std::string text_field10(std::string_view s);

struct WindTunnel {
    cfd::Command c;
    std::int32_t curves[3] = {0, 0, 0};
    double cv = 0.0, gamma = 0.0;
    double pressure = 0.0, density = 0.0, sound_speed = 0.0; // derived ambient state
};

// Both passes: the wind tunnel's boundary codes and ambient state; pass 2 its node marks.
WindTunnel cfd_wind_tunnel_read(std::int32_t pass);
void cfd_wind_tunnel_words(const WindTunnel& w);
void cfd_wind_tunnel_cells(const WindTunnel& w, const CfdGrid& g);

void cfd_fill_air(std::int32_t air_filling, const CfdGrid& g);
void cfd_fill_subdomains(const CfdGrid& g);
void cfd_chemical_energy(const CfdGrid& g);
void cfd_impermeability(const CfdGrid& g);
void cfd_lighting_times(const CfdGrid& g);
void cfd_afterburn_energy(const CfdGrid& g);
void cfd_first_time_step(const CfdGrid& g);
// Exports the fully blocked cells as a particle list and ends the run.
[[noreturn]] void cfd_blocked_cell_export(const CfdGrid& g);

} // namespace tervane
