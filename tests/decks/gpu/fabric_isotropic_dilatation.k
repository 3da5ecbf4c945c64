# One hexahedron of isotropic fabric (E = 1.2 GPa, nu = 0.3: K = 1.0 GPa) whose faces are moved
# out at 1 m/s on all three axes until its volume has grown by 10 per cent: a pure dilatation.
*UNIT_SYSTEM
SI
*TIME
3.228e-4
*OUTPUT
1.0e-5, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_FABRIC_ISOTROPIC
1, 100, 1.2e9, 0.3
0.2, 0.05, 0.02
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
1, 2, 5, 6
*SET_NODE
4
3, 4, 7, 8
*SET_NODE
5
1, 2, 3, 4
*SET_NODE
6
5, 6, 7, 8
*CURVE
1
0, 1
1, 1
*BC_MOTION
NS, 1, X, 0
*BC_MOTION
NS, 3, Y, 0
*BC_MOTION
NS, 5, Z, 0
*BC_MOTION
NS, 2, 0, 0
V, 1, 1, 1.0
*BC_MOTION
NS, 4, 0, 0
V, 2, 1, 1.0
*BC_MOTION
NS, 6, 0, 0
V, 3, 1, 1.0
*OUTPUT_ELEMENT
4, 1
*END
