// A stand-in estimator: calrun only writes the case files, the benchmark then runs the real one.
int main() { return 0; }
