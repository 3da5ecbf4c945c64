# One hexahedron of a Johnson-Holmquist ceramic squeezed along x in uniaxial strain at 2000 1/s past its
# Hugoniot elastic limit: the von Mises stress stays on or below the intact strength surface
# and the damage grows once the point yields.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_JH_CERAMIC
1, 3215, 1.935e11, 0, 0, 0, 0
0.96, 0.35, 0, 1.0, 0.65, 1.0, 3.7e8, 0
1.17e10, 0, 1.0, 0.48, 0.48, 2.204e11, 3.61e11, 0
0, 0, 0, 0, 0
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
