#pragma once
// Contact is not built yet: a deck with a contact command stops at the model build naming it,
// and the per-cycle routines only run behind a contact count that stays 0.
//
// Each routine keeps the name and arguments its feature will have, so that building the
// feature replaces this file. Main thread only.

#include <cstdint>
#include <span>

namespace tervane {

void contact_setup();

void c_contact_(std::int32_t extra, std::int32_t contacts);

void c_contact_wait_(std::int32_t extra, std::int32_t contacts, float& seconds);

void rigid_shape_contact();

void contact_relax_export();

void initial_contact_input();

void contact_accuracy_input(std::int32_t pass, std::span<float> accuracy);

void contact_input(std::int32_t pass, std::int32_t& segments, std::int32_t& gpu_slots);

void contact_init(std::int32_t pass, std::int64_t& points);

void contact_force_output_input(std::int32_t pass, std::int32_t& list_length);

void contact_region_box();

void contact_wear_export();

void contact_force_output_write();

} // namespace tervane
