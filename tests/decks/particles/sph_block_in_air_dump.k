# A water block driven at 200 m/s into the air of a closed box: air particles and SPH particles
# collide throughout, and the dump half-way falls among such pairs.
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
0, 0, 0, 0.1, 0.05, 0.05
1, 1, 1, 1, 1, 1
*PARTICLE_AIR
1, 1000
AIR
*PARTICLE_SPH
2, 1000
1, 2
*GEOMETRY_BOX
2
0.05, 0.0, 0.0, 0.1, 0.05, 0.05
*INITIAL_VELOCITY
-9, 2, -200
*END
