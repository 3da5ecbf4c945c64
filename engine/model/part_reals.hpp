#pragma once
// The real record of a part: kPartRealWords reals per internal part in ip_part_rdata. The
// continuation database stores the record as it is, so the word numbers below are its stored
// layout, counted from 1: word w of part p is element (p - 1) * kPartRealWords + w of
// ip_part_rdata.
//
// Code reaches a word only by its PartReal name through the accessors here, which do the
// counting once. PartReal is an enum class: it does not index an array or a pointer by
// itself, so a name cannot be used with the wrong base. A three-component value is named by
// its x word; name + k is component k (0, 1, 2).

#include "core/named_arrays.hpp"

#include <algorithm>
#include <cstdint>

namespace tervane {

inline constexpr std::int32_t kPartRealWords = 1000;

enum class PartReal : std::int32_t {
    shell_thickness = 2,
    smoothing_angle = 3, // radians
    // Selective mass scaling: factor of the extra lumped mass (1 none), scaling factor (0 the
    // part is not scaled) and target time step (0 none).
    sms_lumped_factor = 4,
    sms_factor = 5,
    sms_target_step = 86,
    // Erosion limits; 0 is off.
    erosion_time_step = 6,
    erosion_geometric_strain = 7,
    erosion_volumetric_strain = 8,
    erosion_plastic_strain = 9,
    // The per-part sums of the text-output times: mass and artificial (mass-scaling) mass, the
    // stress work booked every cycle, physical and artificial kinetic energy, mean velocity
    // (momentum while the sums run), the artificial mass that the element sums do not see,
    // kinetic energy of eroded material, centre of gravity (first moments while the sums run),
    // volume, elastic energy, momentum with the artificial mass, and angular momentum,
    // inertia (xx, yy, zz), negated products of inertia (xy, yz, xz) and spin about the origin.
    mass = 10,
    added_mass = 11,
    internal_work = 12,
    kinetic_physical = 13,
    kinetic_added = 14,
    velocity = 15,
    carried_added_mass = 18,
    eroded_kinetic = 19,
    centre = 20,
    volume = 23,
    elastic_energy = 24,
    momentum = 25,
    angular_momentum = 28,
    inertia = 31,
    inertia_products = 34,
    spin = 37,
    // Largest element mass-scaling factor since the last output and that element's user id.
    largest_mass_scaling = 40,
    largest_mass_scaling_element = 41,
    thermal_energy = 42,          // from the thermal analysis
    material_thermal_energy = 43, // from the energetic material models
    explosive_plastic_work = 44,
    chemical_energy = 45,
    chemical_energy_start = 46,
    balance_energy = 47, // material energy that only enters the energy balance
    elastic_energy_start = 48,
    // The part's smallest critical element step and that element's user id; 1.0 in the
    // marker leaves both to the rebar step.
    smallest_step_element = 51,
    smallest_step = 52,
    rebar_step_marker = 53,
    // Caches of the evaluator's part intrinsics within one cycle: masses (valid while the
    // first is not 0) and the largest element damage (valid while not -1).
    cached_mass = 54,
    cached_added_mass = 55,
    cached_damage = 56,
    // 1.0 while the part is in contact in this cycle (kept by the contact); the master part of
    // the rigid body the part belongs to (its index as a real; 0 for none).
    contact_flag = 60,
    rigid_master_part = 61,
    contact_wear = 62,
    eroded_elastic_energy = 63, // negative sum, parts feeding a particle domain
    // The chemical energy at the previous output, that output's time, the rate of decrease
    // since, and how long the energy has not decreased.
    chemical_energy_last = 64,
    chemical_time_last = 65,
    chemical_rate = 66,
    chemical_stall_time = 67,
    // The evaluator's oriented box of the part's nodes: the time it was taken (0: never),
    // centre, extents along the axes and the three unit axes (three components each).
    oriented_box_time = 70,
    oriented_box_centre = 71,
    oriented_box_extent = 74,
    oriented_box_axes = 77,
    erosion_temperature = 90,
    strain_increment_limit = 91,
    erosion_damage = 92,
    eroded_momentum = 93,
    // The evaluator's cached part maxima: value, then x, y, z of its point; the mark is 1.0
    // while valid in this cycle.
    largest_pressure = 101,
    largest_pressure_mark = 105,
    crack_area = 106,
    largest_plastic_strain = 111,
    largest_plastic_strain_mark = 115,
    largest_damage = 116,
    largest_damage_mark = 120,
    // State of a rigid part's elements: -1 a check is asked for (an element was deactivated),
    // 1 all have failed, 0 not all. Kept apart from the strain-rate cache that starts at 201.
    rigid_element_status = 200,
    largest_strain_rate = 201,
    largest_strain_rate_mark = 205,
    // Eroded elements become discrete particles (switch, radius, life span).
    particle_conversion = 121,
    particle_radius = 122,
    particle_life_span = 123,
    // The evaluator's weighted history sums ("crr_part"): the time they were taken, the total
    // weight, the weighted centroid and the ratio of the two weighted sums.
    crr_time = 144,
    crr_total = 145,
    crr_centroid = 146,
    crr_ratio = 149,
    cfd_explosive = 131,           // 1.0: the part's explosive feeds the CFD blast domain
    particle_domain_coupled = 132, // not 0: eroded elements hand their mass to particles
};

constexpr std::int32_t word_number(PartReal w) {
    return static_cast<std::int32_t>(w);
}
constexpr PartReal operator+(PartReal w, std::int32_t k) {
    return static_cast<PartReal>(word_number(w) + k);
}

// The record of one part, given where its word 1 is.
class PartReals {
  public:
    explicit PartReals(double* word_1) : words_(word_1) {}
    double& operator[](PartReal w) const { return words_[word_number(w) - 1]; }
    // The whole record set to 0.
    void clear() const { std::fill(words_, words_ + kPartRealWords, 0.0); }
    // Words first to last, both included, set to v.
    void fill(PartReal first, PartReal last, double v) const {
        std::fill(&(*this)[first], &(*this)[last] + 1, v);
    }

  private:
    double* words_;
};

// Part p (from 1) of the records that start at rdata (part 1, word 1).
inline PartReals part_reals(double* rdata, std::int32_t p) {
    return PartReals(rdata + std::int64_t{p - 1} * kPartRealWords);
}
inline PartReals part_reals(std::int32_t p) {
    return part_reals(ptr(ip_part_rdata), p);
}
inline double& part_real(std::int32_t p, PartReal w) {
    return at(ip_part_rdata, std::int64_t{p - 1} * kPartRealWords + word_number(w));
}

} // namespace tervane
