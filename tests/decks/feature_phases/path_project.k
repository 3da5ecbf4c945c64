# A 2 x 2 plate of hexahedra whose top lies at z = 0 and the path (0,0,0), (1,0,0), (1,1,0)
# lifted 0.05 above it, projected onto the plate's faces.
*UNIT_SYSTEM
SI
*TIME
1.0e-6
*OUTPUT
1.0e-7, 1.0e-7, 1.0e-5
*COMPONENT_BOX
1, 1, 2, 2, 1
-0.5, -0.5, -0.2, 2.0, 2.0, 0.2
*MAT_ELASTIC
1, 7800, 2.0e11, 0.3
*PART
1, 1
*PATH
3
0, 0, 0.05
1, 0, 0.05
1, 1, 0.05
*PATH_PROJECT
"projected onto the plate"
12
6, 1, 3
*END
