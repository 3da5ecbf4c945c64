# A column of 100 hexahedra of an explosive with two-stage initiation, 100 mm long in a
# millimetre model (1 mm elements), held to move along x and hit at x = 0 by a steel plate
# bonded to it at 800 m/s: the shock passes the ignition pressure and the reaction runs to
# the free end.
*GPU
1, 1, 1, 1
*UNIT_SYSTEM
MMKGMS
*TIME
0.03
*OUTPUT
1.0e-3, 5.0e-5, 1.0
*COMPONENT_BOX
1, 1, 100, 1, 1
0, 0, 0, 100, 1, 1
*COMPONENT_BOX
2, 2, 4, 1, 1
-4, 0, 0, 0, 1, 1
*MERGE_DUPLICATED_NODES
P, 2, P, 1, 1.0e-3
*MAT_EXPLOSIVE_INITIATION
1, 1.8e-6, 3.0, 0, 0, 0, 0
8.0, 3.0, 0.05, 0.1, 0.5, 0.6, 6.0, 0
1.0, 1.0, 5.0e-4, 1.0, 0, 0, 0, 0
0, 0, 0.2, 0, 0, 0, 0, 0
*MAT_ELASTIC
2, 7.85e-6, 200.0, 0.3
*PART
1, 1
*PART
2, 2
*INITIAL_VELOCITY
P, 2, 800.0, 0, 0
*BC_MOTION
P, 1, YZ, 0
*BC_MOTION
P, 2, YZ, 0
*OUTPUT_ELEMENT
4, 1
4, 2
4, 3
4, 4
4, 5
4, 6
4, 7
4, 8
4, 9
4, 10
4, 11
4, 12
4, 13
4, 14
4, 15
4, 16
4, 17
4, 18
4, 19
4, 20
4, 21
4, 22
4, 23
4, 24
4, 25
4, 26
4, 27
4, 28
4, 29
4, 30
4, 31
4, 32
4, 33
4, 34
4, 35
4, 36
4, 37
4, 38
4, 39
4, 40
4, 41
4, 42
4, 43
4, 44
4, 45
4, 46
4, 47
4, 48
4, 49
4, 50
4, 51
4, 52
4, 53
4, 54
4, 55
4, 56
4, 57
4, 58
4, 59
4, 60
4, 61
4, 62
4, 63
4, 64
4, 65
4, 66
4, 67
4, 68
4, 69
4, 70
4, 71
4, 72
4, 73
4, 74
4, 75
4, 76
4, 77
4, 78
4, 79
4, 80
4, 81
4, 82
4, 83
4, 84
4, 85
4, 86
4, 87
4, 88
4, 89
4, 90
4, 91
4, 92
4, 93
4, 94
4, 95
4, 96
4, 97
4, 98
4, 99
4, 100
*END
