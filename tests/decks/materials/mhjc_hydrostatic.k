# One hexahedron of MHJC concrete compressed at equal stretch rates on all three axes.
*UNIT_SYSTEM
SI
*TIME
4.0e-7
*OUTPUT
1.0e-7, 1.0e-8, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 1.0e-4, 1.0e-4, 1.0e-4
*MAT_MHJC
1, 2440, 1.486e10
1.6, 0.61, 0.0, 7.0, 48e6, 4e6, 1.0, 0.6
0.04, 1.0, 0.01, 16e6, 0.001, 800e6, 0.1, 0
17.4e9, 38.8e9, 29.8e9
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.5e-4, 0.5e-4, 0.5e-4, -2000, -2000, -2000
*OUTPUT_ELEMENT
4, 1
*END
