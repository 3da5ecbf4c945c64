# Two plates 4 mm apart joined by a damper on the z axis: the lower (slave) plate held,
# the upper (master) plate pushed towards it at 1 m/s for 1.5 ms and then drawn back. The
# compression force follows its curve (1e5 N/m) while the compression grows and half of it
# (unloading reduction 0.5) while it shrinks. Both plates move as prescribed, so a soft
# material only keeps the step long.
*UNIT_SYSTEM
SI
*TIME
3.0e-3, 0.9, 0, 1.0e-5
*OUTPUT
1.0e-3, 2.0e-5, 1.0
*COMPONENT_BOX
1, 1, 4, 4, 1
-0.01, -0.01, -0.004, 0.01, 0.01, -0.002
*COMPONENT_BOX
2, 2, 4, 4, 1
-0.01, -0.01, 0.002, 0.01, 0.01, 0.004
*MAT_ELASTIC
1, 7800, 2.1e9, 0.3
*PART
1, 1
2, 1
*COORDINATE_SYSTEM_FIXED
1, 0, 0, 0
0, 0, 1, 1, 0, 0
$ damper: title / id / slave part, master part, system, R, h, mass, unloading reduction,
$ stiffness limit / compression, shear, rotation and rate curves
*CONNECTOR_DAMPER
"Damper"
9
1, 2, 1, 0.006, 0.003, 0.001, 0.5, 0
2, 3, 4, 0
*CURVE
2
0, 0
1, 1.0e5
*CURVE
3
0, 0
1, 1.0e5
*CURVE
4
0, 0
90, 100
*CURVE
1
0, 1
1.5e-3, 1
1.6e-3, -1
1, -1
*BC_MOTION
P, 1, XYZ, 0
*BC_MOTION
P, 2, XY, 0
V, 3, 1, -1.0
*END
