# A copper cube of the Johnson-Cook model squeezed on all axes, its pressure from a Gruneisen
# equation of state whose energy term feeds the point energies back into the pressure.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*EOS_GRUNEISEN
1, 1.49, 2.0
*PART
1, 1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -400, -400, -400
*OUTPUT_ELEMENT
4, 1
*END
