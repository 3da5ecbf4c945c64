# A short water column against the wall at x = 0, dumped half-way.
*UNIT_SYSTEM
SI
*TIME
4.0e-6
*OUTPUT
2.0e-7, 2.0e-7, 2.0e-6
*MAT_FLUID
1, 1000, 2.25e9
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
-9, 1, -10
*END
