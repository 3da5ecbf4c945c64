$ A rigid sphere of fine four-node faces at 884 m/s into a short column of water whose SPH
$ particles are bigger than its faces: the particles touch the sphere from farther off than
$ a face is wide (a few seconds a run).
*UNIT_SYSTEM
SI
*TIME
2.5e-5
*OUTPUT
1.0e-5, 1.0e-9, 1.0
*COMPONENT_SPHERE
1, 1, 8
-0.0025, 0, 0, 0.0025
*SMOOTH_MESH
P, 1, 45.0
*MAT_RIGID
1, 7800.0
*MAT_FLUID
2, 1000.0, 2.25e9
*PART
1, 1
*PARTICLE_DOMAIN
P, 1, 300, 0.0, 1.0e12
-0.05, -0.05, -0.05,  0.1, 0.05, 0.05
0, 0, 0, 0, 0, 0
*PARTICLE_SPH
1
2, 1
*GEOMETRY_PIPE
1
0, 0, 0,  0.02, 0, 0,  0.008
*INITIAL_VELOCITY
P, 1, 884
*END
