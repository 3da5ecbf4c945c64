# A steel plate 5 cm square and 1 cm thick, its top face at z = 0, held at every node. The tests
# add a *LOAD_AIR_BLAST command and the end.
*UNIT_SYSTEM
SI
*COMPONENT_BOX
1, 1, 5, 5, 1
-0.025, -0.025, -0.01, 0.025, 0.025, 0.0
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*BC_MOTION
P, 1, XYZ, 0
*TIME
2.1e-3
*OUTPUT
1.0e-4, 1.0e-7, 1.0
