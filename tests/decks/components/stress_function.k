# An elastic steel block of eight hexahedra given an initial shear stress by two stress-function commands.
*UNIT_SYSTEM
SI
*TIME
1.0e-9
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*FUNCTION
1
-2.0e7
*FUNCTION
2
1.0e7
*INITIAL_STRESS_FUNCTION
P, 1, 0, 0, 0, 1, 0, 0
0
*INITIAL_STRESS_FUNCTION
P, 1, 0, 0, 0, 2, 0, 0
0
*OUTPUT_ELEMENT
4, 1
*END
