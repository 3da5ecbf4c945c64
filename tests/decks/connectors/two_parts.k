# Two rigid hexahedra sharing the face 5-6-7-8, a connector through node 12 of the upper one
# and a connector of its own on the loose nodes 13 and 14.
*UNIT_SYSTEM
SI
*TIME
1.0e-3, 0, 0, 1.0e-5
*OUTPUT
1.0e-4, 1.0e-4, 1.0e-2
*NODE
1, 0.0, 0.0, 0.0
2, 0.1, 0.0, 0.0
3, 0.1, 0.1, 0.0
4, 0.0, 0.1, 0.0
5, 0.0, 0.0, 0.1
6, 0.1, 0.0, 0.1
7, 0.1, 0.1, 0.1
8, 0.0, 0.1, 0.1
9, 0.0, 0.0, 0.2
10, 0.1, 0.0, 0.2
11, 0.1, 0.1, 0.2
12, 0.0, 0.1, 0.2
13, 1.0, 0.0, 0.0
14, 1.0, 0.1, 0.0
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
2, 2, 5, 6, 7, 8, 9, 10, 11, 12
*MAT_RIGID
1, 7800
*MAT_RIGID
2, 2700
*PART
"Lower block"
1, 1
*PART
"Upper block"
2, 2
*SET_NODE
1
12
*SET_NODE
2
13, 14
*CONNECTOR_RIGID
"Through the upper block"
5, 1, 1
*CONNECTOR_RIGID
6, 1, 2
*INITIAL_VELOCITY
P, 1, 0.0, 0.0, -2.0
*INITIAL_VELOCITY
P, 2, 0.0, 0.0, -2.0
*END
