// Builds the test programs' precompiled header (cmake/HalvaneTest.cmake).
int main() { return 0; }
