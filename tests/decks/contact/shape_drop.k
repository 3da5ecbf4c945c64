# A steel cube at 10 m/s onto a free rigid cylinder shape lying along x.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-5, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
-0.005, -0.005, 0.0101, 0.005, 0.005, 0.0201
*COMPONENT_CYLINDER
2, 2, 0, 0, 0, 0
-0.02, 0, 0, 0.02, 0, 0, 0.01, 0.01
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*MAT_RIGID
2, 7850.0
*PART
1, 1
*PART
2, 2
*INITIAL_VELOCITY
P, 1, 0.0, 0.0, -10.0
*CONTACT
1
P, 1, P, 1, 0.0, 1.0e14
*OUTPUT_NODE
N, 1
*END
