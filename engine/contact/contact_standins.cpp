#include "contact/contact_standins.hpp"

#include "contact/contact.hpp"
#include "model/command_counts.hpp"

namespace tervane {

void rigid_shape_contact() {}
void contact_relax_export() {}
void initial_contact_input() {
    stop_if_present({"INITIAL_CONTACT"});
}

} // namespace tervane
