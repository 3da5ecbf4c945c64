# One hexahedron of the ceramic ICOCE model squeezed along x in uniaxial strain at 2000 1/s:
# intact up to its strength line, broken by its first plastic step, residual after it.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_CERAMIC_ICOCE
1, 3800, 1.5e11, 0, 0, 0, 0
2.0e11, 0, 0, 3.0e9, 0.3e9, 5.0e9, 0.2, 0
0, 0, 0, 0, 0, 0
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
