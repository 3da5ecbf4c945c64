# One hexahedron of granular material with cap, without cap onset (xi = 0), squeezed along x in
# uniaxial strain at 100 1/s: the deviator never passes the cohesion 5e4.
*UNIT_SYSTEM
SI
*TIME
4.0e-4
*OUTPUT
1.0e-5, 2.0e-6, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*CURVE
11
0, 1.0e6
0.1, 2.0e6
*CURVE
12
0, 5.0e4
1, 5.0e4
*MAT_GRANULAR_CAP
1, 2000, 1.0e8, 0.25
11, 12, 0, 0.8, 0, 0, 0, 0
*PART
1, 1
*SET_NODE
1
1, 3, 5, 7
*SET_NODE
2
2, 4, 6, 8
*SET_NODE
3
1, 2, 3, 4, 5, 6, 7, 8
*CURVE
1
0, 1
1, 1
*BC_MOTION
NS, 3, YZ, 0
*BC_MOTION
NS, 1, X, 0
*BC_MOTION
NS, 2, 0, 0
V, 1, 1, -1.0
*OUTPUT_ELEMENT
4, 1
*END
