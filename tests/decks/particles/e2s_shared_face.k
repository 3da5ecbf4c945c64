# Two hexahedra sharing the face x = 0.01: the metal one (part 1) is stretched until its
# points fail and is refilled with the SPH particles of sub-domain 1; the elastic one (part 2)
# stays, and the particles next to the shared face are tied to it.
*UNIT_SYSTEM
SI
*TIME
1.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*NODE
1, 0, 0, 0
2, 0.01, 0, 0
3, 0.02, 0, 0
4, 0, 0.01, 0
5, 0.01, 0.01, 0
6, 0.02, 0.01, 0
7, 0, 0, 0.01
8, 0.01, 0, 0.01
9, 0.02, 0, 0.01
10, 0, 0.01, 0.01
11, 0.01, 0.01, 0.01
12, 0.02, 0.01, 0.01
*ELEMENT_SOLID
1, 1, 1, 2, 5, 4, 7, 8, 11, 10
2, 2, 2, 3, 6, 5, 8, 9, 12, 11
*MAT_METAL
1, 7800, 2.0e11, 0.3, 2
1
*CURVE
1
0, 20e6
1, 20e6
*PROP_DAMAGE_CL
2, 1
2.0e5
*MAT_ELASTIC
3, 7800, 2.0e11, 0.3
*PART
1, 1
*PART
2, 3
*INITIAL_VELOCITY
P, 1, 0, 0, 0, 0, 0, 0
0.005, 0.005, 0.005, 5000, -5000, 0
*PARTICLE_DOMAIN
0, 0, 1000
-0.02, -0.02, -0.02, 0.04, 0.04, 0.04
*GEOMETRY_PART
5
1
*PARTICLE_SPH
1
1, 5, 200, 0, 0, 1
*END
