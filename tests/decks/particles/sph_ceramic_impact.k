# An aluminium rod of SPH particles at 800 m/s onto a block of SPH ceramic particles.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*MAT_JC
1, 2700, 69e9, 0.33
324e6, 114e6, 0.42, 0.002, 1.34, 293, 925, 1
*MAT_JH_CERAMIC
2, 3215, 1.935e11, 0, 0, 0, 0
0.96, 0.35, 0, 1.0, 0.65, 1.0, 3.7e8, 0
1.17e10, 0, 1.0, 0.48, 0.48, 2.204e11, 3.61e11, 0
0, 0, 0, 0, 0
*PARTICLE_DOMAIN
0, 0, 4100
-0.03, -0.03, -0.03, 0.03, 0.03, 0.03
0, 0, 0, 0, 0, 0
*PARTICLE_SPH
1
1, 1
*GEOMETRY_PIPE
1
-0.0105, 0, 0, -0.0005, 0, 0, 0.002
*PARTICLE_SPH
2
2, 2
*GEOMETRY_BOX
2
0, -0.01, -0.01, 0.01, 0.01, 0.01
*INITIAL_VELOCITY
-9, 1, 800
*END
