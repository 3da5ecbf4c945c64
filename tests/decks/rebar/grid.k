# An elastic block 1 x 0.1 x 0.1 of ten hexahedra with one bar along its axis: N1 = 2 grid
# intervals, each cut into two trusses of 0.25 (h = 0.25), diameter 0.02.
*UNIT_SYSTEM
SI
*TIME
1.0e-3
*COMPONENT_BOX
1, 1, 10, 1, 1
0, 0, 0, 1, 0.1, 0.1
*MAT_ELASTIC
1, 2400, 3.0e10, 0.2
*PART
1, 1
*CURVE
1
0, 500e6
1, 600e6
*MAT_REBAR
2, 7800, 2.0e11
1
*PART
2, 2, 0, 0.02
*COMPONENT_REBAR
1, 2, 2, 0, 0
0, 0.05, 0.05, 1, 0.05, 0.05, 0.25, 0
*END
