# One hexahedron of modified Cam clay (M 1.2, preconsolidated to 200 kPa) squeezed along x in
# uniaxial strain at 50 1/s: no tension, the deviator held at M p on the dry side, and the cap
# reached as the pressure passes half the preconsolidation pressure.
*UNIT_SYSTEM
SI
*TIME
2.0e-3
*OUTPUT
1.0e-5, 1.0e-5, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_MCC
1, 1800, 0.3
1.2, 0.2, 0.05, 1.0, 2.0e7, 200.0e3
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
V, 1, 1, -0.5
*OUTPUT_ELEMENT
4, 1
*END
