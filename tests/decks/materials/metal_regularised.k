# One brick of perfectly plastic metal, as long along x and y as the test says and 0.01 thick
# along z, stretched along x in uniaxial strain at 1000 1/s (the test gives the velocity) under
# a fixed time step, so that bricks of every size go through the same stresses. The test puts
# in the regularised damage property (id 2).
*UNIT_SYSTEM
SI
*TIME
2.0e-5, 0, 0, 2.0e-8
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, SIZE, SIZE, 0.01
*MAT_METAL
1, 7800, 2.0e11, 0.3, 2
1
*CURVE
1
0, 20e6
1, 20e6
DAMAGE
*PART
1, 1
*SET_NODE
1
1, 3, 5, 7
*SET_NODE
2
2, 4, 6, 8
*SET_NODE
3
1, 2, 3, 4, 5, 6, 7, 8
*CURVE
2
0, 1
1, 1
*BC_MOTION
NS, 3, YZ, 0
*BC_MOTION
NS, 1, X, 0
*BC_MOTION
NS, 2, 0, 0
V, 1, 2, VELOCITY
*OUTPUT_ELEMENT
4, 1
*END
