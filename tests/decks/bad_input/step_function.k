# A cube of 0.0628 kg at 10 m/s: 3.14 J of kinetic energy, read by the maximum-step function.
*UNIT_SYSTEM
SI
*TIME
1.0e-6, 0.9, 0, fcn(1)
*OUTPUT
1.0e-7, 1.0e-7, 1.0
*FUNCTION
1
1.0e-8*(1+Wkin)
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 10.0
*END
