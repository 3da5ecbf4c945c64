# One hexahedron of Hoek-Brown rock (GSI 60) squeezed along x in uniaxial strain at 200 1/s:
# the principal stress difference never passes the criterion at the minor confinement.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_HOEK_BROWN
1, 2600, 5.0e10, 0.25
100.0e6, 10, 60, 0, 10, 50.0e6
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
V, 1, 1, -2.0
*OUTPUT_ELEMENT
4, 1
*END
