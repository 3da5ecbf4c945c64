# One steel hexahedron with a node set of its bottom face and a curve; the tests add their
# commands in front of this deck's end.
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
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*SET_NODE
1
1, 2, 3, 4
*CURVE
1
0.0, 1.0
1.0, 1.0
