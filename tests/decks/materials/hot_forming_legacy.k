# One hexahedron of the hot forming material, legacy form, in a Celsius model at 0 degrees,
# stretched along x and squeezed along y: the flow stress grows from 50e6 towards 80e6 with
# the Zener-Hollomon terms of the averaged plastic strain rate.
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
*MAT_HOT_FORMING_LEGACY
1, 7800, 2.0e11, 0.3, 0, 8
5e6, -50e6, 5e6, -80e6, 5e6, -50e6, 0, -10
1, 1, 10, 0, 1, 0, 0, 0
3, 1, 0, 0, 0, 0, -1e20
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
