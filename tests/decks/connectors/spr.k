# Two plates joined by a self-piercing rivet on the z axis: the lower (slave) plate held, the
# upper (master) plate pulled off along the rivet axis at 1 m/s. Both plates move as
# prescribed, so a soft material only keeps the step long.
*UNIT_SYSTEM
SI
*TIME
3.0e-3, 0.9, 0, 1.0e-5
*OUTPUT
1.0e-3, 2.0e-5, 1.0
*COMPONENT_BOX
1, 1, 4, 4, 1
-0.01, -0.01, -0.002, 0.01, 0.01, 0.0
*COMPONENT_BOX
2, 2, 4, 4, 1
-0.01, -0.01, 0.0, 0.01, 0.01, 0.002
*MAT_ELASTIC
1, 7800, 2.1e9, 0.3
*PART
1, 1
2, 1
*COORDINATE_SYSTEM_FIXED
1, 0, 0, 0
0, 0, 1, 1, 0, 0
$ rivet: title / id, slave part, master part, system / R, h, mass, Fn, Ft, dn, dt, xin /
$ xit, a1, a2, a3
*CONNECTOR_SPR
"Rivet"
7, 1, 2, 1
0.006, 0.0025, 0.001, 1000, 1000, 0.002, 0.002, 0.5
0.5, 1, 1, 1
*CURVE
1
0, 1
1, 1
*BC_MOTION
P, 1, XYZ, 0
*BC_MOTION
P, 2, XY, 0
V, 3, 1, 1.0
*END
