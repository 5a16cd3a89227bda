ptf #
# DM00001 #
# beta #
