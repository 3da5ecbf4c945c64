# One hexahedron of fabric with fibre families along x and y, compressed at equal stretch
# rates on all three axes.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_FABRIC
1, 100, 1.2e9, 0.3
1.0e10, 0.01, 0.05, 0.1, 0, 1.0e7
0, 90, 0, 0, 0.3, 0.3, 0, 0
0, 0.2
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -2000, -2000, -2000
*OUTPUT_ELEMENT
4, 1
*END
