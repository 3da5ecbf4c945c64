# Two separate steel cubes of 2 x 2 x 2 elements pushed apart by 1 N per element pair.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-5, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.01, 0.01, 0.01
*COMPONENT_BOX
2, 2, 2, 2, 2
0.02, 0.003, 0.001, 0.03, 0.013, 0.011
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*PART
2, 1
*CURVE
1
0, 1
1, 1
*LOAD_FORCE_INTERACT
5
P, 1, P, 2, 1, 0, 0, 1
*END
