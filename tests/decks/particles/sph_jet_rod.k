# A stretching copper rod of SPH particles along x (radius 2 mm, 0.1 m long): the velocity
# grows from 500 m/s at the rear to 2000 m/s at the tip, as in a shaped-charge jet.
*UNIT_SYSTEM
SI
*TIME
4.0e-6
*OUTPUT
1.0e-6, 5.0e-7, 1.0
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PARTICLE_DOMAIN
0, 0, 4000
-0.01, -0.01, -0.01, 0.13, 0.01, 0.01
*PARTICLE_SPH
1
1, 1
*GEOMETRY_PIPE
1
0, 0, 0, 0.1, 0, 0, 0, 0.002
*FUNCTION
1
500 + 15000*x
*INITIAL_VELOCITY
-9, 1, fcn(1)
*PARTICLE_SPH_JET
"rod"
1, 1
0, 0, 0, 0.2, 0, 0, 0.005, 0
1000, 0, 0, 1, 0, 0
*FUNCTION
2
sph_jet(1, 2)
*FUNCTION
3
sc_jet(2) + sph_jet(2, 2)
*OUTPUT_USER
"jet.1"
7, "Time", 0, 3
"Tip velocity", 2, 3
"Tip velocity", 3, 3
*END
