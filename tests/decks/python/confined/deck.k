*SCRIPT_PYTHON_CODE
lib.py
def term(x):
    v = [0.5e-3, 1.0]
    for k in range(1):
        x = x * v[k]
    return x
*SCRIPT_PYTHON
probe.py
*PARAMETER
term = lib.term(2)
p = probe.run(1)
dx   = 4
dy   = 4
dz   = 2
*UNIT_SYSTEM
SI
*TIME
[%term]
*OUTPUT
[%term/10], [%term/100], [%term/2]
*COMPONENT_BOX
1, 1, [%dx], [%dy], [%dz]
0, 0, 0, 1, 1, 0.5
*MAT_JC
1, 8960, 117e9, 0.355
65e6, 356e6, 0.37, 0.013, 1.05, 293, 1377, 1
*PART
1, 1
*END
