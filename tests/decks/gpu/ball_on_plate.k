# A steel ball at 10 m/s onto a held steel plate, 0.1 mm apart, with penalty contact
# (surface to surface) and the contact force on the plate written out.
*UNIT_SYSTEM
SI
*TIME
8.0e-5
*OUTPUT
1.0e-5, 5.0e-7, 1.0
*COMPONENT_SPHERE
1, 1, 4
0.0, 0.0, 0.0101, 0.01
*COMPONENT_BOX
2, 2, 6, 6, 1
-0.02, -0.02, -0.004, 0.02, 0.02, 0.0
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
*OUTPUT_CONTACT_FORCE
4, P, 2
*END
