# Forming mode 2: only 0 and 1 exist.
*TIME
1.0e-4
*FORMING
2
*END
