# A charge over a soil bed in a box open on all sides but the floor: the gas leaves, and when
# fewer than one in twenty gas particles remain (about 2.6e-4) the rest collide with the grains
# in a frozen flow. Dumped after that.
*UNIT_SYSTEM
SI
*TIME
3.2e-4
*OUTPUT
1.0e-5, 1.0e-5, 2.8e-4
*PARTICLE_DOMAIN
0, 0, 1500
0.4, 0.4, 0.4, 0.6, 0.6, 0.6
0, 0, 1, 0, 0, 0
*PARTICLE_AIR
1
AIR
*PARTICLE_HE
2
TNT, 1
*PARTICLE_SOIL
3
dry, 2
*GEOMETRY_BOX
1
0.46, 0.46, 0.48, 0.54, 0.54, 0.56
*GEOMETRY_BOX
2
0.4, 0.4, 0.4, 0.6, 0.6, 0.44
*PARTICLE_DETONATION
100
0.5, 0.5, 0.52
*END
