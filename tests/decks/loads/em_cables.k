# Two parallel steel cables, 1 m long and 20 mm apart (centre lines), each carrying 1000 A.
*UNIT_SYSTEM
SI
*TIME
4.0e-6
*OUTPUT
2.0e-6, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 100, 1, 1
0, 0, 0, 1.0, 0.005, 0.005
*COMPONENT_BOX
2, 2, 100, 1, 1
0, 0.02, 0, 1.0, 0.025, 0.005
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*PART
2, 1
*CURVE
1
0, 1000
1, 1000
*CURVE
2
0, 1000
1, 1000
*LOAD_EM_CABLE
3
1, 2, 1, 2, 0.0
*END
