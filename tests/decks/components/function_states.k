# A copper block of eight hexahedra whose points start with stress, plastic strain, strain and a state variable from functions of their position.
*UNIT_SYSTEM
SI
*TIME
1.0e-9
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*FUNCTION
1
1.0e6*x
*FUNCTION
2
-2.0e7
*FUNCTION
3
0.1 + 10*x
*FUNCTION
4
1.0e-3*y
*INITIAL_STRESS_FUNCTION
P, 1, 0, 0, 0, 2, 0, 0
1
*INITIAL_PLASTIC_STRAIN_FUNCTION
"Plastic strain along x"
1, 6, 1, 3, 0
*INITIAL_STRAIN_FUNCTION
"zz strain along y"
2
6, 1, 0, 0, 4, 0, 0, 0
*INITIAL_STATE_FUNCTION
3
6, 1, 5, 1
*INITIAL_DENSITY
4, 6, 1, 2
*OUTPUT_ELEMENT
4, 1
4, 8
*END
