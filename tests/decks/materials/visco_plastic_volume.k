# One hexahedron of visco-plastic material squeezed along x and stretched along y and z at half
# the rate.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_VISCO_PLASTIC
1, 1200, 2.0e9, 0.35
1.0e6, 1.0e6, 20, 0, 0, 0, 0.01, 0
0, 1, 293, 500
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -2000, 1000, 1000
*OUTPUT_ELEMENT
4, 1
*END
