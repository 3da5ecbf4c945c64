# A block of the hot forming material at 900 degrees in a Celsius model, squeezed along x at a
# constant strain rate of 100 1/s with its sides free: the deviator creeps to a steady flow
# stress. The request for element processing on a device lets the model run at all.
*GPU
0, 1
*UNIT_SYSTEM
SI, C
*TIME
4.0e-4
*OUTPUT
2.0e-5, 2.0e-6, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*PROP_THERMAL
8, 0, 450, 0, 0.9, 0
*MAT_HOT_FORMING
1, 7800, 2.0e11, 0.3, 0, 8
0, 0, 0, 0, 0, 0, 0, 0
0, 0, 0, 0.5, 0, 3.06, 1, 11355
2.27e-6, 2.4e10, 0, 0, 0, 0, 0, 0
*PART
1, 1
*INITIAL_TEMPERATURE
6, 1, 0, 900.0
*SET_NODE
1
1, 3, 5, 7
*SET_NODE
2
2, 4, 6, 8
*CURVE
1
0, 1
1, 1
*BC_MOTION
NS, 1, X, 0
*BC_MOTION
NS, 2, 0, 0
V, 1, 1, -1.0
*OUTPUT_ELEMENT
4, 1
*END
