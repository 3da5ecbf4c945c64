# An L-shaped charge of two blocks that touch face to face without sharing nodes: leg A along
# x (0.1 x 0.02 x 0.01 m), leg B along y on top of A's end x < 0.02. Lit at the far end of A,
# the front reaches leg B only around the inner corner.
*GPU
0, 1
*UNIT_SYSTEM
SI
*TIME
1.0e-6
*OUTPUT
1.0e-6, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 10, 2, 1
0, 0, 0, 0.1, 0.02, 0.01
*COMPONENT_BOX
2, 2, 2, 8, 1
0, 0.02, 0, 0.02, 0.1, 0.01
*MAT_EXPLOSIVE_JWL
1, 1630, 8.0e9, 0.3, 0, 0, 0
5.0e6, 5.0e6, 20, 0, 0, 0, 0, 0
3.712e11, 3.231e9, 4.15, 0.95, 0.30, 7.0e9, 8000, 0
*PART
1, 1
*PART
2, 1
*SET_PART
5
1, 2
*DETONATION
1
7, 5, 0.1, 0.01, 0.005, 0, 0, 0
0
*END
