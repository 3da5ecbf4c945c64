# A water layer tied particle to particle to a layer of soil grains given 10 m/s.
*UNIT_SYSTEM
SI
*TIME
3.0e-4
*OUTPUT
1.0e-4, 1.0e-4, 1.0
*MAT_FLUID
1, 1000.0, 2.25e9
*PARTICLE_DOMAIN
0, 0, 800
-0.1, -0.1, -0.1, 0.2, 0.2, 0.2
*PARTICLE_SOIL
1
dry, 1
*GEOMETRY_BOX
1
0.0, 0.0, 0.0, 0.1, 0.1, 0.005
*PARTICLE_SPH
2
1, 2
*GEOMETRY_BOX
2
0.0, 0.0, 0.005, 0.1, 0.1, 0.01
*MERGE
-9, 2, -7, 1
*INITIAL_VELOCITY
-7, 1, 10.0
*END
