# A bar of elastic material with the strain-dependent shear modulus and viscosity pulled at one
# end: its elastic energy is reckoned from the points' total strain.
*UNIT_SYSTEM
SI
*TIME
2.0e-4
*OUTPUT
4.0e-6, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 20, 3, 3
0, 0, 0, 0.1, 0.01, 0.01
*MAT_ELASTIC
1, 8960, 117e9, 0.355, 0, 0, 0
0.5, 0.2, 0.1
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.05, 0, 0, 2000.0, 0, 0
*END
