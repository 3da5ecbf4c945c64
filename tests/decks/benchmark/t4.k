*PARAMETER
term = 2.0e-3
np   = 500000
dx   = 10
dy   = 10
dz   = 2
po   = 3
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*COMPONENT_BOX
1, 1, [%dx], [%dy], [%dz]
0, 0, 0.5, 1, 1, 0.52
*CHANGE_P-ORDER
P, 1, [%po]
*MAT_METAL
1, 7800.0, 207.0e9, 0.3
123
*PART
1, 1
*CURVE
123
0.0,  800.0e6
0.1, 1000.0e6
0.2, 1100.0e6
0.3, 1150.0e6
0.4, 1175.0e6
1.0, 1200.0e6
*PARTICLE_DOMAIN
P, 1, [%np]
0.0, 0.0, 0.0, 1.0, 1.0, 1.0
0, 0, 1, 0, 0, 0
0, 1
*PARTICLE_SOIL
1
dry, 1
*PARTICLE_HE
2
c4, 2
*PARTICLE_DETONATION
100
0.5, 0.5, 0.15
*GEOMETRY_BOX
1
0.0, 0.0, 0.0, 1.0, 1.0, 0.3
*GEOMETRY_PIPE
2
0.5, 0.5, 0.1, 0.5, 0.5, 0.2, 0.1
*END
