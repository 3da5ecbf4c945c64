$ A copper bar spun about its centre so fast that it stretches and erodes, beside two elastic
$ tetrahedra in flight: hexahedra and tetrahedra, two material models, erosion mid-run.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-5, 2.0e-6, 1.0
*COMPONENT_BOX
1, 1, 16, 4, 4
0, 0, 0, 0.08, 0.02, 0.02
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1, 0, 0, 0, 0, 0.15
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.04, 0.01, 0.01, 0, 0, 15000.0
*NODE
9001, 0.0, 0.03, 0.0
9002, 0.01, 0.03, 0.0
9003, 0.0, 0.04, 0.0
9004, 0.0, 0.03, 0.01
9005, 0.01, 0.04, 0.01
*ELEMENT_LTET
9001, 2, 9001, 9002, 9003, 9004
9002, 2, 9002, 9005, 9003, 9004
*MAT_ELASTIC
2, 7850, 2.1e11, 0.3
*PART
2, 2
*INITIAL_VELOCITY
P, 2, 0, 50.0, 0
*END
