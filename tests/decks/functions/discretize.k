# A steel cube with a function of the plastic strain tabulated at three points.
*UNIT_SYSTEM
SI
*TIME
2.0e-7
*OUTPUT
1.0e-7, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.02, 0.02, 0.02
*MAT_ELASTIC
1, 7850, 2.1e11, 0.3
*PART
1, 1
*FUNCTION
1
2.0*epsp
*FUNCTION_DISCRETIZE
5, 1
"epsp", 0.0, 1.0, 3, 0
*END
