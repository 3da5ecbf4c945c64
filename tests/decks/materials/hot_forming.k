# One hexahedron of the hot forming material in a Celsius model at 0 degrees, stretched along
# x and squeezed along y: the deviator creeps away as it builds up. The GPU request lets the
# host update run on a machine without a device.
*GPU
1, 1, 1, 1
*UNIT_SYSTEM
SI, C
*TIME
2.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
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
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
