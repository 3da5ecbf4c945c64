# One hexahedron of the two-reaction initiation explosive squeezed on all axes, its pressure
# taken from a Gruneisen equation of state (material slot 6) after each update; the squeeze
# passes both ignition pressures. The GPU request lets the host update run on a machine
# without a device.
*GPU
1, 1, 1, 1
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
2.0e-6, 2.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_EXPLOSIVE_INITIATION
1, 1800, 3.0e9, 0, 0, 0, 1
8.0e9, 3.0, 5.0e7, 1.0e8, 0.5, 0.6, 6.0e9, 0.3
0.02, 1.0e6, 1.0e-5, 1.5, 1.0, 1.5e6, 1.0e-5, 1.0
0, 0, 0.2, 0, 0, 0, 0, 0
*EOS_GRUNEISEN
1, 1.5, 1.0
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, -300, -300, -300
*OUTPUT_ELEMENT
4, 1
*END
