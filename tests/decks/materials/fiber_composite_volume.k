# One hexahedron of fibre composite (reference direction y, angle 0) compressed at equal stretch
# rates on all three axes; the matrix stays elastic.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*CURVE
1
0, 1.0e9
1, 1.0e9
*MAT_ORTHOTROPIC_2
1, 100, 1.2e9, 0.3, 2.0e10
0, 0, -1, 0, 1, 0, 0, 0
1, 0.4, 0, 0, 1.0e9, 0
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -2000, -2000, -2000
*OUTPUT_ELEMENT
4, 1
*END
