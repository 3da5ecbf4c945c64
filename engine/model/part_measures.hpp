#pragma once
// Measures of a part's current state that functions read through the evaluator: maxima of a
// history variable or of the pressure over the part's integration points, weighted history
// sums, the largest element damage, the oriented box of its nodes, the largest projection of
// its nodes, and the distance from a point to the model's external surface.
//
// Each maximum is kept in the part's real record with a validity mark (model/part_reals.hpp):
// the value and the x, y, z of the point where it occurs, then the mark 1.0. The time loop
// clears the marks once per cycle (part_accumulators_reset), so the points of a part are
// visited at most once per cycle however many functions ask. The largest element damage is
// kept until part_step_reset; the weighted sums and the box while the time does not change.
//
// p is an internal part index (1..part_total). Main thread only.

#include <cstdint>

namespace tervane {

// Largest effective plastic strain, damage or strain rate (the history variable that the
// material type names) over the integration points of the part's solid elements: k = 0 the
// value, 1..3 the x, y or z of its point (a later equal value takes the point); 0 for another
// k. A material without that variable gives 0 without visiting a point. A part without
// elements returns the kept plastic strain or strain rate as it stands.
double part_max_epsp(std::int32_t p, std::int32_t k);
double part_max_damage_ip(std::int32_t p, std::int32_t k);
double part_max_rate(std::int32_t p, std::int32_t k);
// Largest pressure -(sxx + syy + szz)/3 over the stress points of the part's solids and its
// point, as above; a rigid part (material type 4) gives 0.
double part_max_pressure(std::int32_t p, std::int32_t k);
// Weighted history sums over the part's elements that have not failed: weight o = sum of
// history variable 9 over an element's points (elements with o > 0 count). k = 0 the total
// weight (with tau > 0 filtered in time towards the new total with time constant tau), 1..3
// the weighted centroid of the element centres, 4 the ratio sum(h5 h9) / sum(h9 h10).
double part_crr_sum(std::int32_t p, std::int32_t k, double tau);
// Largest element damage over the part's elements that have not failed (-1 without any).
double part_max_damage(std::int32_t p);

// The part's oriented box (kept per time): centre, extents along the axes and the unit axes
// (three components each) of its nodes' current positions, the axes the principal directions
// of their second moments.
void part_oriented_box_in(std::int32_t p, double* centre, double* extent, double* axes);
// Component c (0..2) of the centre of the face of the box that faces direction d: on the
// axis most aligned with d (the first of equal ones); 0 when d is normal to every axis.
double part_slab_position(std::int32_t p, const double* d, std::int32_t c);
// Largest d . x over the part's nodes, x their current positions (velocities when velocity is
// set); -1e20 when the part has no node.
double part_max_projection(std::int32_t p, const double* d, bool velocity);

// Distance from x to the nearest external face of the model, searched ring by ring over the
// bucket grid of the external faces; with a direction (dir not nullptr, normalised here), only
// faces that lie ahead of x along it and face it within about 72 degrees count. 1e20 when no
// face counts.
double surface_distance_search(const double* x, const double* dir);

} // namespace tervane
