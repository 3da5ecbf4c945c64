# One hexahedron of glass (sig_c 50 MPa, t_c 1e-4 s, a_c 2) stretched along x at 100 1/s
# (uniaxial strain): the failure measure stays 0 until the largest principal stress passes
# sig_c and grows after it.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_GLASS
1, 2500, 7.0e10, 0.22
0, 0, 50.0e6, 0, 1.0e-4, 2.0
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
V, 1, 1, 1.0
*OUTPUT_ELEMENT
4, 1
*END
