# One hexahedron of the forming material with R-values all 1 and the regularised 0/45/90
# Cockcroft-Latham damage, stretched along x, squeezed along y. RATIO stands for the reference
# size ratio of the damage, which the test sets.
*UNIT_SYSTEM
SI
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_FORMING_R
1, 7800, 2.0e11, 0.3, 5
1, 0, 1, 1, 1
*CURVE
1
0, 20e6
1, 40e6
*PROP_DAMAGE_CL_0_45_90_REGULARIZE
5, 0
1.0e7, 1.0e7, 1.0e7, RATIO, 0, 1
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
