Base control file of gauge G01
1 0.15
* control data
    1     1 single point   1   0   0
  5.0   2.0   0.3  0.03    10
  3.0   3.0 0.001  0
  0.1
   30  0.01     3     3  0.01     3
    1     1     1
DM settings:
none relative 0.5 0.0 10.0
weights:
1.0 2.0
