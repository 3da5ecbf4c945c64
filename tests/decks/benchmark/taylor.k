*PARAMETER
term = 80.0e-6
nl   = 40
nc   = 16
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/4], [%term/800], [%term*2]
*COMPONENT_CYLINDER
1, 1, [%nl], [%nc], 0, 2
0.0, 0.0, 0.0, 0.0, 0.0, 0.0254, 0.0038
*MAT_JC
1, 8960, 117e9, 0.35
400e6, 0, 1, 0, 0, 293, 1356, 1
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0.0, 0.0, -227.0
*BC_SYMMETRY
XYZ, 0, 0, 0, 0.0
*END
