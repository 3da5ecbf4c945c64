# An SPH column of HSS steel (A 200 MPa, B 400 MPa, n 0.5, no rate, pressure or softening
# terms) tied to an end plate held at x = 0 and to one pushed along -x at 2 m/s after a ramp.
*UNIT_SYSTEM
SI
*TIME
3.0e-4
*OUTPUT
2.5e-5, 2.5e-5, 1.0
*COMPONENT_BOX
1, 1, 1, 2, 2
-0.004, 0.0, 0.0, 0.0, 0.02, 0.02
*COMPONENT_BOX
2, 2, 1, 2, 2
0.1, 0.0, 0.0, 0.104, 0.02, 0.02
*MAT_ELASTIC
1, 7800, 2.0e11, 0.3
*PART
1, 1
*PART
2, 1
*MAT_HSS
2, 7800, 2.0e11, 0.3
200e6, 400e6, 0.5, 0, 0, 0
*PARTICLE_DOMAIN
0, 0, 400
-0.01, -0.01, -0.01, 0.12, 0.04, 0.04
*PARTICLE_SPH
1
2, 1
*GEOMETRY_BOX
1
0.0, 0.0, 0.0, 0.1, 0.02, 0.02
*MERGE
-9, 1, P, 1
*MERGE
-9, 1, P, 2
*CURVE
1
0, 0
1.0e-4, -2.0
1.0, -2.0
*BC_MOTION
P, 1, XYZ, 0
*BC_MOTION
P, 2, YZ, 0
*BC_MOTION
P, 2, 0, 0
V, 1, 1, 1.0
*OUTPUT_SENSOR
1, -9, 0.05, 0.01, 0.01
*END
