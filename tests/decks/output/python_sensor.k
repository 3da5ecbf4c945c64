*SCRIPT_PYTHON_CODE
S.py
def init():
    return [0.0]
def update(c, t, dt, epsp, epsc, dmg, temp, sxx, syy, szz, sxy, syz, szx, exx, eyy, ezz, exy, eyz, ezx, x, y, z, vx, vy, vz):
    return [c + 1.0]
*PARAMETER
term = 0.002
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/10], [%term/100], [%term*2]
*COMPONENT_BOX
1, 1, 4, 4, 2
0, 0, 0, 1, 1, 0.5
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*OUTPUT_SENSOR
5, 1, 0.5, 0.5, 0.25
*OUTPUT_SENSOR_EXTENDED
"S"
1
5, 5, 0
"count"
*END
