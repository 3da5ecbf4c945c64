# A bar of user material 3 (a library's elasticity, type 12) stretched from its middle at
# 2000 1/s; Cockcroft-Latham damage (damage type 2, failure type 1) fails its points. The
# library is given on the command line.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 20, 2, 2
0, 0, 0, 0.1, 0.01, 0.01
*MAT_USER_3
1, 7850, 2.1e11, 0.3, 2
*PROP_DAMAGE_CL
2, 1
2.0e7
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.05, 0, 0, 2000.0, 0, 0
*OUTPUT_ELEMENT
4, 1
*OUTPUT_ELEMENT
4, 10
*OUTPUT_ELEMENT
4, 11
*END
