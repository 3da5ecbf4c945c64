*PARAMETER
A       = 1850.0e6
B       = 5100.0e6
n       = 0.7464
C       = 0.025
Wc      = 50.0e6
Wc0     = 15.3e6
a       = 1.0e9
b       = 4.0
GI      = 1.0e4
dmg_max = 1.0 - %Wc0/%Wc
seed    = 123
v0      = 500.0
pf      = 1.0e15
term    = 1.0e-5
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/100], [%term/1000], [%term*2]
*COMPONENT_CYLINDER
1, 1, 20, 6
0.01, 0.0, 0.0, 0.02, 0.0, 0.0, 0.0025
*COMPONENT_BOX
2, 2, 1, 5, 5
0.0201, -0.015, -0.015,  0.0221, 0.015, 0.015
*GEOMETRY_BOX
1
0.015, -0.005, -0.005, 0.02, 0.005, 0.005
*CHANGE_P-ORDER
P, 1, 3, 1
*MAT_METAL
1, 7800.0, 2.08e11, 0.3, 1
1, 0, 0, [%C], 1.0
*FUNCTION
1
%A + %B*epsp^%n
*PROP_DAMAGE_CL
1, 2
[%Wc], [%GI]
*INITIAL_DAMAGE_RANDOM
P, 1, [%a], [%b], [%dmg_max]
*MAT_RIGID
2, 7850.0 
*PART
1, 1
2, 2
*CONTACT
1
ALL, 0, ALL, 0, 0.1, [%pf]
0, 0, 0, 0, 0, 0, 40
*INITIAL_VELOCITY
P, 1, [%v0], 0.0, 0.0
*BC_MOTION
P, 2, XYZ, XYZ
*END
