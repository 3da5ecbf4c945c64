# One hexahedron of a rubber whose energy is a function of I1, J: stretched in x, shortened in y.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_FUNCTION_HYPER
1, 1100
1
*FUNCTION
1
0.5e6*(I1-3) + 1.0e9*(J-1)^2
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
