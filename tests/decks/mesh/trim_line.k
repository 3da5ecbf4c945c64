*TIME
2.0e-4
*OUTPUT
5.0e-5, 5.0e-5, 1.0
*COMPONENT_BOX
1, 1, 4, 2, 2
0, 0, 0, 1.0, 0.5, 0.5
*TRIM
6, 1, 1, 1.0e-4, 0, 0, 1, 0
0.5, -1, 0
0.5, 1, 0
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*END
