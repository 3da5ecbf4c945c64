# One hexahedron of concrete legacy compressed at equal stretch rates on all three axes.
*UNIT_SYSTEM
SI
*TIME
4.0e-7
*OUTPUT
1.0e-7, 1.0e-8, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 1.0e-4, 1.0e-4, 1.0e-4
*MAT_CONCRETE_2017
1, 2400, 1.2e10
1.5e10, 3e10, 40e6, 400e6, 0.05, 0, 3e6, 30e6
0, 0, 0.01, 0.05, 0, 0, 0, 0
0, 0
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.5e-4, 0.5e-4, 0.5e-4, -2000, -2000, -2000
*OUTPUT_ELEMENT
4, 1
*END
