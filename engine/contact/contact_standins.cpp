#include "contact/contact_standins.hpp"

#include "model/command_counts.hpp"

namespace tervane {

void contact_setup() {}
void c_contact_(std::int32_t, std::int32_t) {}
void c_contact_wait_(std::int32_t, std::int32_t, float&) {}
void rigid_shape_contact() {}
void contact_relax_export() {}
void initial_contact_input() {
    stop_if_present({"INITIAL_CONTACT"});
}
void contact_accuracy_input(std::int32_t, std::span<float>) {
    standin_stop("CONTACT_ACCURACY");
}
void contact_input(std::int32_t, std::int32_t&, std::int32_t&) {
    stop_if_present({"CONTACT", "PARTICLE_DOMAIN"});
    standin_stop("CONTACT");
}
void contact_init(std::int32_t, std::int64_t&) {
    standin_stop("CONTACT");
}
void contact_force_output_input(std::int32_t, std::int32_t&) {
    standin_stop("OUTPUT_CONTACT_FORCE");
}
void contact_region_box() {
    standin_stop("CONTACT_PARTICLE");
}
void contact_wear_export() {}
void contact_force_output_write() {}

} // namespace tervane
