# Two steel cubes, the upper one pushed 0.05 mm into the lower one, relaxed apart.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-5, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.01, 0.01, 0.01
*COMPONENT_BOX
2, 2, 2, 2, 1
0, 0, 0.00995, 0.01, 0.01, 0.01995
*MAT_ELASTIC
1, 7850.0, 2.1e11, 0.3
*PART
1, 1
*PART
2, 1
*CONTACT
1
P, 2, P, 1, 0.0, 1.0e14
*CONTACT_PENETRATION_RELAXATION
7
P, 2
*END
