$ A steel bar of four hexahedra held at x = 0, its far end driven along x by a velocity
$ ramp and loaded by a nodal force, gravity and pressure, and beside it a rigid block driven
$ along y by the same ramp; run to 4.0e-4 with a dump at 2.0e-4.
*UNIT_SYSTEM
SI
*TIME
4.0e-4
*OUTPUT
2.0e-5, 2.0e-5, 2.0e-4
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*MAT_RIGID
2, 7850
*PART
1, 1
*PART
2, 2
*COMPONENT_BOX
2, 2, 1, 1, 1
0, 0.05, 0, 0.01, 0.06, 0.01
*NODE
1, 0.0, 0, 0
2, 0.0, 0.01, 0
3, 0.0, 0.01, 0.01
4, 0.0, 0, 0.01
5, 0.01, 0, 0
6, 0.01, 0.01, 0
7, 0.01, 0.01, 0.01
8, 0.01, 0, 0.01
9, 0.02, 0, 0
10, 0.02, 0.01, 0
11, 0.02, 0.01, 0.01
12, 0.02, 0, 0.01
13, 0.03, 0, 0
14, 0.03, 0.01, 0
15, 0.03, 0.01, 0.01
16, 0.03, 0, 0.01
17, 0.04, 0, 0
18, 0.04, 0.01, 0
19, 0.04, 0.01, 0.01
20, 0.04, 0, 0.01
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
2, 1, 5, 6, 7, 8, 9, 10, 11, 12
3, 1, 9, 10, 11, 12, 13, 14, 15, 16
4, 1, 13, 14, 15, 16, 17, 18, 19, 20
*SET_NODE
1
1, 2, 3, 4
*SET_NODE
2
17, 18, 19, 20
*CURVE
1
0, 0
1.0e-3, 1.0
*BC_MOTION
NS, 1, XYZ, 0
*BC_MOTION
NS, 2, 0, 0
V, 1, 1, 1.0
*BC_MOTION
P, 2, 0, 0
V, 2, 1, 1.0
*LOAD_FORCE
NS, 2, Y, 1, 1.0e4
*LOAD_GRAVITY
Z, 1, 0, 0, 100.0
*LOAD_PRESSURE
P, 1, 1, 1.0e9
*OUTPUT_NODE
0, 17
*END
