# One hexahedron of metal hardening along a power-law function of the plastic strain.
*UNIT_SYSTEM
SI
*TIME
6.5e-6
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_METAL
1, 7800, 2.0e11, 0.3
1
*FUNCTION
1
220.0e6 + 150.0e6*epsp^0.2
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
