# One hexahedron of the ceramic model squeezed along x in uniaxial strain at 2000 1/s: the
# deviator stays between the failed and the intact strength surfaces, and the strength damage
# follows the plastic strain over eps_fail. Failure type 1 (slot 23): no node splitting.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_CERAMIC
1, 3800, 1.5e11, 0, 0, 0, 0
2.0e9, 1.0, 0.2e9, 0.5, 0.01, 0, 0, 0
2.0e11, 0, 0, 1.0, 0, 0, 0, 0
1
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
V, 1, 1, -20.0
*OUTPUT_ELEMENT
4, 1
*END
