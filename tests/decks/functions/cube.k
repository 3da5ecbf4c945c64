# A steel cube of eight hexahedra whose largest time step is function 7, which the tests give.
*UNIT_SYSTEM
SI
*TIME
2.0e-7, 0.9, 0, fcn(7)
*OUTPUT
1.0e-7, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*END
