# A rubber block of 2 x 2 x 2 hexahedra (Mooney-Rivlin, C10 = 0.5 MPa, C01 = 0, bulk modulus
# 2 GPa) held along x on its face x = 0 and pulled along x on its face x = 0.01 with its sides
# free: a uniaxial stretch to twice its length in 10 ms, the speed ramped up over the first
# millisecond.
*UNIT_SYSTEM
SI
*TIME
1.05e-2
*OUTPUT
5.0e-4, 5.0e-5, 1.0
*COMPONENT_BOX
1, 1, 2, 2, 2
0, 0, 0, 0.01, 0.01, 0.01
*MAT_MOONEY_RIVLIN
1, 1100, 2.0e9
0.5e6, 0
*PART
1, 1
*SET_NODE
1
1, 4, 7, 10, 13, 16, 19, 22
25
*SET_NODE
2
3, 6, 9, 12, 15, 18, 21, 24
27
*CURVE
1
0, 0
1.0e-3, 1
1, 1
*BC_MOTION
NS, 1, X, 0
*BC_MOTION
NS, 2, 0, 0
V, 1, 1, 1.0
*OUTPUT_ELEMENT
4, 1
*END
