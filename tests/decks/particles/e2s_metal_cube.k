# One hexahedron of metal with Cockcroft-Latham damage, stretched until its points fail; its
# part is refilled with the SPH particles of sub-domain 1 when it fails. The body drifts along z.
*UNIT_SYSTEM
SI
*TIME
4.0e-5
*OUTPUT
1.0e-6, 1.0e-7, 1.0
*COMPONENT_BOX
1, 1, 1, 1, 1
0, 0, 0, 0.01, 0.01, 0.01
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
*PART
1, 1
*INITIAL_VELOCITY
P, 1, 0, 0, 50, 0, 0, 0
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
