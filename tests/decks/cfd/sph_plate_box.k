# A steel plate of SPH particles across a closed gas box of 0.2 x 0.05 x 0.05 m in 1 cm cells:
# gas at 2.0e5 Pa on the left of the plate (x < 0.09), at the ambient 1.0e5 Pa on the right
# (x > 0.12); the plate's particles reach x = 0.11 and so cover the empty cells 9 to 11. The
# plate stands 1 mm clear of the side walls: its rim particles face into the box, so their probes
# find the gas, while the cells they cover still close the whole cross-section to the gas. The
# tests add *GPU and *SMP.
*UNIT_SYSTEM
SI
*TIME
8.0e-5
*OUTPUT
2.0e-5, 2.0e-5, 1.0
*MAT_JC
1, 7800, 2.0e11, 0.3
350e6, 275e6, 0.36, 0.022, 1.0, 293, 1800, 1
*PARTICLE_DOMAIN
0, 0, 1000
0, 0, 0, 0.2, 0.05, 0.05
1, 1, 1, 1, 1, 1
*PARTICLE_SPH
1
1, 1
*GEOMETRY_BOX
1
0.09, 0.001, 0.001, 0.11, 0.049, 0.049
*CFD_DOMAIN
1, 1
0, 0, 0.01, 0, 1, 0, 0, 0
0, 0, 0, 0.2, 0.05, 0.05, 0
1, 1, 1, 1, 1, 1
0, 0, 0
*GEOMETRY_BOX
2
0, 0, 0, 0.09, 0.05, 0.05
*GEOMETRY_BOX
3
0.12, 0, 0, 0.2, 0.05, 0.05
*CFD_GAS
1
-1, 2, 0
2.4, 1.4, 5.0e5, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
*CFD_GAS
2
-1, 3, 0
1.2, 1.4, 2.5e5, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
0, 0, 0, 0, 0, 0, 0, 0
*END
