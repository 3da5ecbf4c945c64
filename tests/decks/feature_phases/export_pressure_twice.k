# Two blast-load exports: a second instance of the run-wide command stops the run.
*TIME
1.0e-4
*EXPORT_PRESSURE
1, 0, 0, 0, 0.0, 0.0
*EXPORT_PRESSURE
2, 0, 0, 0, 0.0, 0.0
*END
