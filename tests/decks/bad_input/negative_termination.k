# A run that would end before it starts.
*UNIT_SYSTEM
SI
*TIME
-1.0e-5
*OUTPUT
1.0e-6, 1.0e-6, 1.0
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*NODE
1, 0.0, 0.0, 0.0
2, 0.01, 0.0, 0.0
3, 0.0, 0.01, 0.0
4, 0.0, 0.0, 0.01
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4
*END
