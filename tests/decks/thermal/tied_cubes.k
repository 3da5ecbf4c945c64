# Two conducting hexahedra of 1 cm side by side along x (parts 1 and 2, rho c V = 1 J/K each,
# energies counted from their 300 K start), joined at x = 1 cm by a part-to-part *MERGE. Face
# set 1 holds all twelve faces: the ten outer ones and the two tied faces of the interface. The
# tests add *TIME and their load commands.
*UNIT_SYSTEM
SI
*OUTPUT
1.0, 0.01
*NODE
1, 0.0, 0.0, 0.0
2, 0.01, 0.0, 0.0
3, 0.01, 0.01, 0.0
4, 0.0, 0.01, 0.0
5, 0.0, 0.0, 0.01
6, 0.01, 0.0, 0.01
7, 0.01, 0.01, 0.01
8, 0.0, 0.01, 0.01
9, 0.01, 0.0, 0.0
10, 0.02, 0.0, 0.0
11, 0.02, 0.01, 0.0
12, 0.01, 0.01, 0.0
13, 0.01, 0.0, 0.01
14, 0.02, 0.0, 0.01
15, 0.02, 0.01, 0.01
16, 0.01, 0.01, 0.01
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
2, 2, 9, 10, 11, 12, 13, 14, 15, 16
*PROP_THERMAL
1, 0.0, 1000.0, 1.0e2, 0.9, 300.0, 0.0, 1
*MAT_ELASTIC
1, 1000, 1.0e7, 0.0, 0, 1
*PART
1, 1
*PART
2, 1
*MERGE
P, 1, P, 2
*SET_FACE
1
1, 2, 3, 4
5, 6, 7, 8
1, 2, 6, 5
2, 3, 7, 6
3, 4, 8, 7
1, 4, 8, 5
9, 10, 11, 12
13, 14, 15, 16
9, 10, 14, 13
10, 11, 15, 14
11, 12, 16, 15
9, 12, 16, 13
*INITIAL_TEMPERATURE
6, 1, 0, 300.0
*INITIAL_TEMPERATURE
6, 2, 0, 300.0
*CURVE
1
0.0, 1.0
100.0, 1.0
*END
