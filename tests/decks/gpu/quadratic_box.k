# A quadratic-hexahedron box (higher-order nodes through the constraint lists) thrown at a
# symmetry plane.
*UNIT_SYSTEM
SI
*TIME
3.0e-4
*OUTPUT
1.5e-5, 3.0e-6, 1.0
*CHANGE_P-ORDER
P, 1, 2
*COMPONENT_BOX
1, 1, 3, 3, 2
0, 0, 0, 0.3, 0.3, 0.2
*MAT_ELASTIC
1, 7850, 2.0e11, 0.3
*PART
1, 1
*INITIAL_VELOCITY
P, 1, -300.0, 40.0, 10.0
*BC_SYMMETRY
X, 0, 0, 0, 0.0
*END
