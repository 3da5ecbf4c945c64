# Two 10 mm elastic steel blocks 0.5 mm apart, joined by one spot weld from a table. The lower
# block is held, the upper one leaves at 50 m/s: the weld stretches to its failure force of
# 100 N at 10 mm, softens and fails at 20 mm, having dissipated its energy of 1 J.
# Weld lines: entity type, entity id, table, tol, F0, t0, d_min, d_max; then R, h, m, k, Fn, Ft,
# Wn, Wt.
*UNIT_SYSTEM
SI
*TIME
6.0e-4
*OUTPUT
2.0e-5, 2.0e-5, 1.0
*NODE
1, 0.0, 0.0, 0.0
2, 0.01, 0.0, 0.0
3, 0.01, 0.01, 0.0
4, 0.0, 0.01, 0.0
5, 0.0, 0.0, 0.01
6, 0.01, 0.0, 0.01
7, 0.01, 0.01, 0.01
8, 0.0, 0.01, 0.01
9, 0.0, 0.0, 0.0105
10, 0.01, 0.0, 0.0105
11, 0.01, 0.01, 0.0105
12, 0.0, 0.01, 0.0105
13, 0.0, 0.0, 0.0205
14, 0.01, 0.0, 0.0205
15, 0.01, 0.01, 0.0205
16, 0.0, 0.01, 0.0205
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
2, 2, 9, 10, 11, 12, 13, 14, 15, 16
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
"Lower block"
1, 1
*PART
"Upper block"
2, 1
*SET_NODE
1
1, 2, 3, 4, 5, 6, 7, 8
*BC_MOTION
NS, 1, XYZ, 0
*INITIAL_VELOCITY
P, 2, 0.0, 0.0, 50.0
*TABLE
"Weld locations"
5, 4
1, 0.005, 0.005, 0.01025
*CONNECTOR_SPOT_WELD
"Weld"
1, 2
0, 0, 5, 0.001, 0, 0, 0, 0
0.002, 0.002, 1.0e-4, 1.0e4, 100.0, 100.0, 1.0, 1.0
*END
