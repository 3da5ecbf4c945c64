#include "contact/contact_standins.hpp"

#include "contact/contact.hpp"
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
void contact_pass_unbuilt_stop() {
    feature_absent(kContactKeyword);
}

} // namespace tervane
