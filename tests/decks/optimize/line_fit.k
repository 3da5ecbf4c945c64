# A steel cube of eight hexahedra run for two steps, with the straight line D1 + D2*X1 and a
# table of four points on it made by D1 = 2 and D2 = 3; the tests add the calibration command.
*UNIT_SYSTEM
SI
*TIME
2.0e-7
*OUTPUT
1.0e-7, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*FUNCTION
"line"
1
D1 + D2*X1
*TABLE
3, 2
0, 2
1, 5
2, 8
3, 11
*END
