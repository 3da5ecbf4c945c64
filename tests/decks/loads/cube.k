# A steel cube of 2 x 2 x 2 hexahedra, 1 cm wide, held at its bottom nodes, with a face set of
# its top face (set 1), a node set of its top nodes (set 2), a curve rising to 1e6 at 2e-5 s
# (curve 1) and a constant 9.81 (curve 2). The tests add their loads and the end.
*UNIT_SYSTEM
SI
*TIME
1.0e-4
*OUTPUT
1.0e-4, 1.0e-6
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.01, 0.01, 0.01
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*SET_NODE
1
1, 2, 3, 4, 5, 6, 7, 8
9
*BC_MOTION
NS, 1, XYZ, 0
*SET_FACE
1
19, 20, 23, 22
20, 21, 24, 23
22, 23, 26, 25
23, 24, 27, 26
*CURVE
1
0.0, 0.0
2.0e-5, 1.0e6
1.0, 1.0e6
*SET_NODE
2
19, 20, 21, 22, 23, 24, 25, 26
27
*CURVE
2
0.0, 9.81
1.0, 9.81
