# One hexahedron of user material 4 (the test library's elasticity with failure type 1)
# stretched along x at 5000 1/s; Cockcroft-Latham damage with a small Wc fails its points.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_USER_4
1, 7850, 2.1e11, 0.3, 2
*PROP_DAMAGE_CL
2, 1
2.0e8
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
V, 1, 1, 50.0
*OUTPUT_ELEMENT
4, 1
*END
