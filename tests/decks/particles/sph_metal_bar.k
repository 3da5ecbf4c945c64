# A steel bar of SPH particles (metal model) against the wall at x = 0 at 1 m/s: about 40 MPa,
# far below the 200 MPa the yield curve starts at.
*UNIT_SYSTEM
SI
*TIME
4.0e-6
*OUTPUT
2.0e-7, 2.0e-7, 1.0
*MAT_METAL
1, 7800, 2.0e11, 0.3
1
*CURVE
1
0, 200e6
1, 400e6
*PARTICLE_DOMAIN
0, 0, 2000
0, 0, 0, 0.2, 0.02, 0.02
1, 1, 1, 1, 1, 1
*PARTICLE_SPH
1
1, 1
*GEOMETRY_BOX
1
0, 0, 0, 0.1, 0.02, 0.02
*INITIAL_VELOCITY
-9, 1, -1
*END
