*UNIT_SYSTEM
SI
*TIME
1.0e-6
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.01, 0.01, 0.01
*MAT_ELASTIC
1, 7800, 2.0e11, 0.3
*MAT_ELASTIC
"the same steel under another title"
1, 7800, 2.0e11, 0.3
*PART
1, 1
*PART
1, 1
*END
