# An unconfined cylinder of Holmquist-Johnson-Cook concrete (f_c 48 MPa), 50 mm across and
# 100 mm long, on a frictionless support at z = 0 and crushed from its top at 1 m/s through a
# loading cap of one layer merged onto it, free to spread sideways; the cap's speed rises over the first 0.1 ms. B is fitted so that the
# strength surface passes through uniaxial compression at f_c (A + B (1/3)^N = 1).
*UNIT_SYSTEM
SI
*TIME
4.0e-4
*OUTPUT
1.0e-4, 5.0e-6, 1.0
*COMPONENT_CYLINDER
1, 1, 10, 4, 0, 0
0, 0, 0, 0, 0, 0.1, 0.025
*COMPONENT_CYLINDER
2, 2, 1, 4, 0, 0
0, 0, 0.1, 0, 0, 0.11, 0.025
*MERGE_DUPLICATED_NODES
P, 2, P, 1, 1.0e-6
*MAT_HJC_CONCRETE
1, 2440, 1.486e10
0.79, 0.4104, 0.61, 0.007, 48e6, 4e6, 1.0, 0.01
7.0, 16e6, 0.001, 800e6, 0.1, 0.04, 1.0, 85e9
-171e9, 208e9, 0, 0, 0, 0, 0, 0
*PART
1, 1
*PART
2, 1
*CURVE
1
0, 0
1.0e-4, 1
1, 1
*BC_MOTION
P, 2, 0, 0
V, 3, 1, -1.0
*BC_SYMMETRY
Z, 0, 0, 0, 0.0
# The elements of the fifth layer of ten (40 to 50 mm up) in the twelve blocks of the cylinder.
*SET_ELEMENT
1
17, 18, 19, 20, 57, 58, 59, 60
97, 98, 99, 100, 137, 138, 139, 140
177, 178, 179, 180, 217, 218, 219, 220
257, 258, 259, 260, 297, 298, 299, 300
337, 338, 339, 340, 377, 378, 379, 380
417, 418, 419, 420, 457, 458, 459, 460
*OUTPUT_ELEMENT
5, 1
*END
