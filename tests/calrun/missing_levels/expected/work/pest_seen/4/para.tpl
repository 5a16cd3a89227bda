ptf #
# DM00001 #
# DM00002 #
# beta #
