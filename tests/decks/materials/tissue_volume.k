# One hexahedron of dispersed-fibre tissue compressed at equal stretch rates on all three axes.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_TISSUE_DISPERSED
1, 100, 1.0e4
0.2, 0.5, 1.0e9
0, 2.0e4, 5.0, 0, 1, 0, 1
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -2000, -2000, -2000
*OUTPUT_ELEMENT
4, 1
*END
