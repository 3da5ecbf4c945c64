# A steel bar striking a held steel block obliquely (10 m/s down, 4 m/s along x), with
# friction given by function 5 and wear by function 6 of the contact's point values.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-5, 1.0e-7, 1.0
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
P, 1, 4.0, 0.0, -10.0
*BC_MOTION
P, 2, XYZ, 0
*FUNCTION
5
0.3
*FUNCTION
6
1.0e-12*pres*vtang
*CONTACT
1
P, 1, P, 2, fcn(5), 1.0e14
0
6, 0
*END
