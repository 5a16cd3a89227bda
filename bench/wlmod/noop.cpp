// The do-nothing process the model's run time is compared with: same compiler, flags and linking
// as wlmod, so the difference between the two is the model's own work.
int main() { return 0; }
