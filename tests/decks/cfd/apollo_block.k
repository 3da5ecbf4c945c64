# A steel block of 2 x 2 x 2 hexahedra, 0.1 m wide, every node held, coupled through its top
# face (face set 1, 0.1 x 0.1 m) with an outside blast solver answering in this folder.
*UNIT_SYSTEM
SI
*TIME
1.0e-4
*OUTPUT
1.0e-4, 1.0e-6
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.1, 0.1, 0.1
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*SET_NODE
1
1, 2, 3, 4, 5, 6, 7, 8
9, 10, 11, 12, 13, 14, 15, 16
17, 18, 19, 20, 21, 22, 23, 24
25, 26, 27
*BC_MOTION
NS, 1, XYZ, 0
*SET_FACE
1
19, 20, 23, 22
20, 21, 24, 23
22, 23, 26, 25
23, 24, 27, 26
*COUPLING_APOLLO
"exchange"
3, 1, 0, 0.0, 0.0, 5.0, 0.0, 0.0
*END
