# One hexahedron of the forming material without anisotropy or back stress on a linear curve,
# stretched along x, squeezed along y.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_FORMING
1, 7800, 2.0e11, 0.3
1, 0, 0, 0
*CURVE
1
0, 20e6
1, 40e6
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
