# A steel cube whose maximum time step is a function that reads a node that does not exist.
*UNIT_SYSTEM
SI
*TIME
1.0e-6, 0.9, 0, fcn(7)
*OUTPUT
1.0e-7, 1.0e-7, 1.0
*FUNCTION
7
1.0e-7 + 0.0*xn(999)
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*END
