/*
 * Answers questions about an element family from its result-database code. The solver type, the
 * node count and the view constants come from one constant table through the same linear search,
 * findCode. A code without a row gives zeros instead of an error, so callers can test the result.
 */
#include "output/result_views.hpp"

#include <array>

namespace trv_output {

namespace {

// Database code, solver type, nodes of the code, and the constants its view carries (the
// triangular shell view carries one node and one point, its elements have three nodes).
struct CodeRow {
    ElementType code;
    std::int32_t solverType;
    std::int32_t nodes;
    FamilyConstants constants;
};

// Solver types do not follow the database codes: LinearPentahedron is code 3 but solver type 7,
// while solver type 3 belongs to QuadraticTetrahedron. Keep the array size equal to the number of
// rows, since a larger size would add zero-filled ones.
constexpr std::array<CodeRow, 12> kCodes = {{
    {ElementType::LinearTetrahedron, 1, 4, {ElementType::LinearTetrahedron, 4, 4, 1}},
    {ElementType::LinearHexahedron, 2, 8, {ElementType::LinearHexahedron, 8, 8, 8}},
    {ElementType::LinearPentahedron, 7, 6, {ElementType::LinearPentahedron, 6, 6, 6}},
    {ElementType::QuadraticTetrahedron, 3, 10, {ElementType::QuadraticTetrahedron, 10, 4, 4}},
    {ElementType::QuadraticHexahedron, 4, 27, {ElementType::QuadraticHexahedron, 27, 8, 27}},
    {ElementType::CubicTetrahedron, 5, 20, {ElementType::CubicTetrahedron, 20, 4, 10}},
    {ElementType::CubicHexahedron, 6, 64, {ElementType::CubicHexahedron, 64, 8, 64}},
    {ElementType::CubicPentahedron, 9, 40, {ElementType::CubicPentahedron, 40, 6, 28}},
    {ElementType::QuadraticPentahedron, 8, 18, {ElementType::QuadraticPentahedron, 18, 6, 9}},
    {ElementType::TriangularShell, 91, 3, {ElementType::TriangularShell, 1, 1, 1}},
    {ElementType::QuadrilateralShell, 92, 4, {ElementType::QuadrilateralShell, 4, 4, 4}},
    {ElementType::CombinedShell, 100, 4, {ElementType::CombinedShell, 4, 4, 0}},
}};

const CodeRow* findCode(ElementType code) {
    for (const CodeRow& row : kCodes)
        if (row.code == code) return &row;
    return nullptr;
}

} // namespace

std::int32_t solverElementType(ElementType code) {
    const CodeRow* row = findCode(code);
    return row ? row->solverType : 0;
}

std::int32_t nodesPerElement(ElementType code) {
    const CodeRow* row = findCode(code);
    return row ? row->nodes : 0;
}

const FamilyConstants& familyConstants(ElementType code) {
    // Static, because the function returns a reference that has to outlive the call, as the rows
    // of kCodes do.
    static constexpr FamilyConstants none{ElementType{0}, 0, 0, 0};
    const CodeRow* row = findCode(code);
    return row ? row->constants : none;
}

} // namespace trv_output
