# One hexahedron of the concrete-internal model (material 7) compressed at equal stretch rates
# on all three axes.
*UNIT_SYSTEM
SI
*TIME
4.0e-7
*OUTPUT
1.0e-7, 1.0e-8, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 1.0e-4, 1.0e-4, 1.0e-4
*CURVE
5
0, 3e7
0.1, 5e8
*MAT_CONCRETE_INTERNAL
7, 2400, 1.2e10
1.5e10, 3e10, 5, 3e6, 3e7, 0, 0, 0.5
0.8, 0.2, 0.002, 0.01, 0.0005, 0.002, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
*PART
1, 7
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.5e-4, 0.5e-4, 0.5e-4, -2000, -2000, -2000
*OUTPUT_ELEMENT
4, 1
*END
