# A free steel cube of 3 x 3 x 3 hexahedra, 1 cm wide (7.85 g), pulled along x at its corner
# node 1 (at the origin) by 100 N. Its outer nodes may move only by one common translation
# plus one common expansion or contraction about their centre; the eight inner nodes follow the
# elements. node.out holds every node.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-4, 1.0e-6
*COMPONENT_BOX
1, 1, 3, 3, 3
0, 0, 0, 0.01, 0.01, 0.01
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*CURVE
1
0.0, 1.0
1.0, 1.0
*LOAD_FORCE
N, 1, X, 1, 100.0
*RADIAL_DEFORMATION
1
P, 1, 0.0, 0.0
*SET_NODE
1
1, 2, 3, 4, 5, 6, 7, 8
9, 10, 11, 12, 13, 14, 15, 16
17, 18, 19, 20, 21, 22, 23, 24
25, 26, 27, 28, 29, 30, 31, 32
33, 34, 35, 36, 37, 38, 39, 40
41, 42, 43, 44, 45, 46, 47, 48
49, 50, 51, 52, 53, 54, 55, 56
57, 58, 59, 60, 61, 62, 63, 64
*OUTPUT_NODE
1, 1
*END
