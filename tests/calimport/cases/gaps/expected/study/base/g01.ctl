Base control file of gauge G01: the PEST settings of each of its wells
  5  0.02    min_gap (rows) and tol_wl (m) of the period detection
* control data: NTPLFLE NINSFLE PRECIS DPOINT..., lambdas, change limits, stops
    1     1 single point   1   1   0
  0.001   2.0   0.3  0.01    10
  3.0   3.0 0.001
  0.1
   50  0.005    4     4  0.001    4
    1     1     1
* every DM parameter: PARTRANS PARCHGLIM PARVAL1 PARLBND PARUBND
none  relative  0.01  0.0  1.0
* weights: water-level observations, period observations
  1  0.001
