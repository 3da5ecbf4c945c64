# A weld block (part 1, x 0-0.01) against a base bar (part 2, x 0.01-0.11), both copper: the
# base takes a damage falling from 0.5 at the weld to 0 at 0.02 from it.
*UNIT_SYSTEM
SI
*TIME
1.0e-9
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.01, 0.01, 0.01
*COMPONENT_BOX
2, 2, 10, 2, 2
0.01, 0, 0, 0.11, 0.01, 0.01
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*PART
2, 1
*CURVE
11
0, 2.0e8
0.02, 3.0e8
*CURVE
12
0, 0.5
0.02, 0.0
*INITIAL_STATE_HAZ
6, 1, 6, 2, 11, 12
*SET_ELEMENT
"All elements"
1
1, 2, 3, 4, 5, 6, 7, 8
9, 10, 11, 12, 13, 14, 15, 16
17, 18, 19, 20, 21, 22, 23, 24
25, 26, 27, 28, 29, 30, 31, 32
33, 34, 35, 36, 37, 38, 39, 40
41, 42, 43, 44, 45, 46, 47, 48
*OUTPUT_ELEMENT
5, 1
*END
