*PARAMETER
term = 3.2e-5
N    = 2.5e5
L    = 0.3
R1   = 0.012715
R2   = 0.015308
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*PARTICLE_DOMAIN
0, 0, [%N]
[-%L/2], [-%R2-%L/3], [-%R2-%L/3], [%L], [%R2+%L/3], [%R2+%L/3]
0, 0, 0, 0, 0, 0
*PARTICLE_SPH
1
1, 1
*PARTICLE_HE
2
c4, 2
*PARTICLE_DETONATION
100
0, 0, 0
*GEOMETRY_PIPE
1
0, 0, 0, [%L], 0, 0, [%R1], [%R2]
*GEOMETRY_PIPE
2
0, 0, 0, [%L], 0, 0, 0, [%R1]
*MAT_METAL
1, 8600.0, 1.23e11, 0.3 
1
*FUNCTION
1
65.0e6 + 200.0e6*(exp(-0.2*epsp) - exp(-5.0*epsp))
*END
