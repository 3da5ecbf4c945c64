# Two copper hexahedra, parts 1 and 2, the upper one 1 mm above the lower; the tests add their
# contact commands in front of this deck's end.
*UNIT_SYSTEM
SI
*TIME
1.0e-6
*OUTPUT
1.0e-7, 1.0e-7, 1.0e-5
*NODE
1, 0.0, 0.0, 0.0
2, 0.1, 0.0, 0.0
3, 0.1, 0.1, 0.0
4, 0.0, 0.1, 0.0
5, 0.0, 0.0, 0.1
6, 0.1, 0.0, 0.1
7, 0.1, 0.1, 0.1
8, 0.0, 0.1, 0.1
9, 0.0, 0.0, 0.101
10, 0.1, 0.0, 0.101
11, 0.1, 0.1, 0.101
12, 0.0, 0.1, 0.101
13, 0.0, 0.0, 0.201
14, 0.1, 0.0, 0.201
15, 0.1, 0.1, 0.201
16, 0.0, 0.1, 0.201
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
2, 2, 9, 10, 11, 12, 13, 14, 15, 16
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*PART
2, 1
*INITIAL_VELOCITY
P, 2, 0.0, 0.0, -10.0
