# One linear hexahedron of 10 x 10 x 1.5 whose nodes were 2.0 thick before: thickness 1.5,
# thinning 25 per cent.
*UNIT_SYSTEM
SI
*TIME
1.0e-5
*OUTPUT
5.0e-6, 5.0e-6, 1.0e-5
*OUTPUT_STATE
6, 1
*FORMING
1
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 10, 10, 1.5
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*INITIAL_THICKNESS
1, 2.0
2, 2.0
3, 2.0
4, 2.0
5, 2.0
6, 2.0
7, 2.0
8, 2.0
*END
