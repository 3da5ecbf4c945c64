# One hexahedron of a granular soil with a linear compaction curve (1e7 Pa per unit
# compaction, stiff unloading) squeezed at equal stretch rates of -2000 1/s on all three axes.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*CURVE
1
0, 0
1, 1.0e7
*CURVE
2
0, 1.0e5
1.0e7, 5.1e6
*MAT_GRANULAR
1, 2000, 3.0e10, 0.3
1, 2
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -2000, -2000, -2000
*OUTPUT_ELEMENT
4, 1
*END
