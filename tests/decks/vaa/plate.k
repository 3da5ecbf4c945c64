*COMPONENT_BOX
1, 1, 2, 4, 4
10, -10, -10, 20, 10, 10
*COMPONENT_BOX
2, 2, 2, 2, 2
-10, -5, -5, 0, 5, 5
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*MAT_ELASTIC
2, 2700, 7.0e10, 0.3
*PART
1, 1
*PART
2, 2
*TABLE
5, 2
1, 12.5
*TIME
1.0e-3
*VAA
"plate over box"
1
P, 1, P, 2, 5, 12.5, 1.0
0.0, 180.0, 2, 0.0, 0.0, 1
0
*END
