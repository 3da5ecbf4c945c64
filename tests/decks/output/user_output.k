*PARAMETER
term = 0.002
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/10], [%term/100], [%term*2]
*COMPONENT_BOX
1, 1, 4, 4, 2
0, 0, 0, 1, 1, 0.5
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*FUNCTION
1
2*t
*OUTPUT_USER
"run.1"
7, "Time", 0, 3
"Twice the time", 1, 3
*END
