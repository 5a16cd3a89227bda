// A stand-in estimator for the benchmark: returns at once, so only the driver's own work is timed.
int main() { return 0; }
