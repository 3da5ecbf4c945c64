# A shell strip (2 x 4 quadrilaterals, 0.1 m wide, 0.4 m long, t = 0.01 m) standing at a
# right angle on a held solid block, its root edge tied to the block's top face by *MERGE, and
# given a transverse velocity: the junction holds the angle, so the strip swings back.
*UNIT_SYSTEM
SI
*TIME
0.02
*OUTPUT
0.01, 2.0e-4, 1.0
*COMPONENT_BOX
1, 1, 2, 1, 1
-0.1, 0, 0, 0.25, 0.1, 0.1
*NODE
1001, 0.00, 0.05, 0.1
1002, 0.05, 0.05, 0.1
1003, 0.10, 0.05, 0.1
1004, 0.00, 0.05, 0.2
1005, 0.05, 0.05, 0.2
1006, 0.10, 0.05, 0.2
1007, 0.00, 0.05, 0.3
1008, 0.05, 0.05, 0.3
1009, 0.10, 0.05, 0.3
1010, 0.00, 0.05, 0.4
1011, 0.05, 0.05, 0.4
1012, 0.10, 0.05, 0.4
1013, 0.00, 0.05, 0.5
1014, 0.05, 0.05, 0.5
1015, 0.10, 0.05, 0.5
*ELEMENT_SHELL
1001, 2, 1001, 1002, 1005, 1004
1002, 2, 1002, 1003, 1006, 1005
1003, 2, 1004, 1005, 1008, 1007
1004, 2, 1005, 1006, 1009, 1008
1005, 2, 1007, 1008, 1011, 1010
1006, 2, 1008, 1009, 1012, 1011
1007, 2, 1010, 1011, 1014, 1013
1008, 2, 1011, 1012, 1015, 1014
*MAT_ELASTIC
1, 7850, 2.1e11, 0.0
*PART
1, 1
*PART
2, 1, 0, 0.01
*MERGE
P, 2, P, 1
*INITIAL_VELOCITY
P, 2, 0, 1.0, 0, 0, 0, 0
*BC_MOTION
P, 1, XYZ, 0
*OUTPUT_NODE
0, 1014
*END
