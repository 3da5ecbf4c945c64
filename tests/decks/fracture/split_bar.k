# A bar of four copper hexahedra whose damage splits nodes, stretched at 100 /s about x = 0.2.
*UNIT_SYSTEM
SI
*TIME
2.0e-4
*OUTPUT
1.0e-5, 1.0e-6, 1.0
*COMPONENT_BOX
1, 1, 4, 1, 1
0, 0, 0, 0.4, 0.1, 0.1
*MAT_JC
1, 8960, 117e9, 0.355, 1
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PROP_DAMAGE_CL
1, 2
1.0e5
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.2, 0.05, 0.05, 100, 0, 0
*OUTPUT_ELEMENT
4, 1
*END
