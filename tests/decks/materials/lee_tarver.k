# One hexahedron of an unreacted Lee-Tarver explosive that cannot ignite (a = 1), stretched
# along x and squeezed along y: the unreacted phase yields on A + B ep^n. Small steps (scale
# 0.1) keep the one-step return close to the convex hardening curve.
*UNIT_SYSTEM
SI
*TIME
2.0e-5, 0.1
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
*MAT_LEE_TARVER
1, 1903, 3.54e9, 0, 0, 0, 0
2.0e6, 1.0e9, 2.0, 7.781e13, -5.031e9, 11.3, 1.13, 0.8938
6.5467e11, 7.1236e9, 4.5, 1.5, 0.5, 6.9e9, 0, 0
1.0, 0.667, 0.667, 0.111, 0.333, 1.0, 0, 20
2.0, 3.0, 0.02, 0.8, 0.8, 0, 0, 0
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*OUTPUT_ELEMENT
4, 1
*END
