*PARAMETER
term = 0.2
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*END
