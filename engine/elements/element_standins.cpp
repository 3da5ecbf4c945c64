/*
 * Gives split_node_normals an empty body, so calling it changes nothing.
 */
#include "elements/element_standins.hpp"

namespace tervane {

void split_node_normals() {}

} // namespace tervane
