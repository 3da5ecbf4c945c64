# Two steel bars end to end, 0.2 mm apart, meeting at 10 m/s each, with penalty contact.
*UNIT_SYSTEM
SI
*TIME
6.0e-5
*OUTPUT
1.0e-5, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 10
0, 0, 0.0001, 0.01, 0.01, 0.0501
*COMPONENT_BOX
2, 2, 2, 2, 10
0, 0, -0.0501, 0.01, 0.01, -0.0001
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*PART
2, 1
*INITIAL_VELOCITY
P, 1, 0.0, 0.0, -10.0
*INITIAL_VELOCITY
P, 2, 0.0, 0.0, 10.0
*CONTACT
1
P, 1, P, 2, 0.0, 1.0e14
*END
