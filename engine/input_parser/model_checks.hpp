#pragma once
// Checks of the parsed mesh before it reaches the solver core: every element names an existing
// part and existing nodes, and no solid element is inverted at an integration point. Each
// finding is one message of the parser's log at the element's file and line.

#include "input_parser/transform_matrix.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tervane::input_parser {

class InputParser;

struct ElementGeometryResult {
    bool checked = false;
    double minValue = 0.0;
    std::int32_t minPoint = 0;
};

// The smallest weighted Jacobian determinant over the element's integration points (ties keep
// the earlier point). Shells are not checked; a node list of another length than the family's
// computes nothing.
ElementGeometryResult elementGeometry(std::int32_t type, const std::vector<Vec3>& nodes);
std::string elementTypeName(std::int32_t type);

void check_model(InputParser& parser);

// Every MAT_USER_ instance needs the user-material library named on the command line; a
// missing one is an error at the instance and makes the run fail at the summary.
void check_user_materials(InputParser& parser, const std::string& library);

} // namespace tervane::input_parser
