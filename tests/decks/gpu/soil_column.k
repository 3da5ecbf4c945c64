# A column of granular soil, 1 m high in 50 hexahedra (2 cm square), on a held base with its
# sides on rollers, settling under gravity with mass damping: at rest the bottom element carries
# the weight of the column above it.
*UNIT_SYSTEM
SI
*TIME
0.05
*OUTPUT
0.01, 1.0e-3, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 50
0, 0, 0, 0.02, 0.02, 1.0
*CURVE
1
0, 0
1, 1.667e8
*CURVE
2
0, 1.0e4
1.0e7, 5.0e6
*MAT_GRANULAR
1, 2000, 2.0e8, 0.3
1, 2
*PART
1, 1
*SET_NODE
1
1, 2, 3, 4
*BC_MOTION
NS, 1, Z, 0
*BC_MOTION
P, 1, XY, 0
*CURVE
3
0, 9.81
1, 9.81
*LOAD_GRAVITY
Z, 3
*CURVE
4
0, 800
1, 800
*LOAD_DAMPING
P, 1, 4
*OUTPUT_ELEMENT
4, 1
*END
