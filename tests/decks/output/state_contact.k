# A steel bar onto a held block with penalty contact; its state files (all parts) at 1.5e-5,
# in contact.
*UNIT_SYSTEM
SI
*TIME
1.6e-5
*OUTPUT
1.0e-5, 1.0e-7, 1.5e-5
*COMPONENT_BOX
1, 1, 2, 2, 10
0, 0, 0.0001, 0.01, 0.01, 0.0501
*COMPONENT_BOX
2, 2, 2, 2, 1
-0.005, -0.005, -0.005, 0.015, 0.015, 0.0
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*PART
2, 1
*INITIAL_VELOCITY
P, 1, 0.0, 0.0, -10.0
*BC_MOTION
P, 2, XYZ, 0
*CONTACT
1
P, 1, P, 2, 0.0, 1.0e14
*OUTPUT_NODE
N, 1
*OUTPUT_STATE
100, 0
*END
