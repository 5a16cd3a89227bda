ptf #
# DM00001 #
# DM00002 #
# DM00003 #
# beta #
