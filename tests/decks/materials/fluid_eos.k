# One hexahedron of water compressed on all axes, its pressure from a Gruneisen equation of
# state without Hugoniot terms (the logarithmic law).
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_FLUID
1, 1000, 2.25e9
*EOS_GRUNEISEN
1, 0, 0, 1.0e-9
*PART
1, 1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -2000, -2000, -2000
*OUTPUT_ELEMENT
4, 1
*END
