# A moving box let go at its end time: stopped, it has nothing left to spring back but
# round-off. The phase must still end, at an ordinary tolerance of 1.0e-3 (samples every 1.0e-5).
*UNIT_SYSTEM
SI
*TIME
2.0e-4
*OUTPUT
1.0e-4, 1.0e-5, 4.0e-3
*COMPONENT_BOX
1, 1, 4, 4, 2
0, 0, 0, 1, 1, 0.5
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 10.0
*SPRINGBACK
1.0e-3, 1.0e-5, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0
*END
