# Two rigid 0.1 m steel cubes, facing faces 0.2 apart, joined at the origin by a joint that
# holds every translation (stiffness from the mass and step, damping ratio 0.5): the cube at
# rest and the cube at 1 m/s end up moving together at 0.5 m/s.
*NODE
1, -0.200, -0.050, -0.050
2, -0.100, -0.050, -0.050
3, -0.100, 0.050, -0.050
4, -0.200, 0.050, -0.050
5, -0.200, -0.050, 0.050
6, -0.100, -0.050, 0.050
7, -0.100, 0.050, 0.050
8, -0.200, 0.050, 0.050
9, 0.100, -0.050, -0.050
10, 0.200, -0.050, -0.050
11, 0.200, 0.050, -0.050
12, 0.100, 0.050, -0.050
13, 0.100, -0.050, 0.050
14, 0.200, -0.050, 0.050
15, 0.200, 0.050, 0.050
16, 0.100, 0.050, 0.050
*ELEMENT_SOLID
1, 1, 1, 2, 3, 4, 5, 6, 7, 8
2, 2, 9, 10, 11, 12, 13, 14, 15, 16
*MAT_RIGID
1, 7800
*PART
1, 1
2, 1
*COORDINATE_SYSTEM_FIXED
$ a fixed system: the plain form is carried by the element around its origin, and none is there
1, 0, 0, 0
1, 0, 0, 0, 1, 0
$ joint: id / entity types and parts, translation code 7 (XYZ), rotation code 0, systems /
$ max rotations, clearance, damping 0.5, stiffness 0 / torque curves, friction, force curves
*RIGID_BODY_JOINT
1
6, 1, 6, 2, 7, 0, 1, 0
0, 0, 0, 0, 0, 0, 0, 0.5, 0
0, 0, 0, 0, 0, 0, 0, 0, 0
*TIME
0.05, 0.9, 0, 1.0e-5
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0, 0, 0
P, 2, 1, 0, 0, 0, 0, 0
0, 0, 0
*OUTPUT
0.01, 1.0e-4
*END
