# A second springback monitor: the run-wide command allows one instance.
*TIME
1.0e-4
*SPRINGBACK
1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0
*SPRINGBACK
2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0
*END
