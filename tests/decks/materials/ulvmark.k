# One hexahedron of the dislocation-density model at 1000 K (the reference temperature of its
# thermal property), stretched along x and squeezed along y.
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
7
0, 2.5e-10
3000, 2.5e-10
*PROP_THERMAL
8, 0, 450, 0, 0.9, 1000
*MAT_ULVMARK
1, 7800, 2.0e11, 0.3, 0, 8, 0
50e6, 0.5, 3.06, 1e-7, 0, 50e-6, 1, 1
30, 5, 0, 0, 0, 0, 1e-5, 2.5e5
1.5e5, 2e5, 2e5, 1e12, 1e11, 7, 0.5, 0
0, 0, 1, 1e7, 0, 0
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
