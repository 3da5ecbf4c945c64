/*
 * Gives two contact routines empty bodies, so a call returns at once.
 */
#include "contact/contact_standins.hpp"

namespace tervane {

void rigid_shape_contact() {}
void contact_relax_export() {}

} // namespace tervane
