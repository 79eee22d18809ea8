// A function that the stack protector guards, since it has an array on its
// stack, which the program's main has not: the build compiles it as it
// compiles the program, and the test hardening looks for the canary in it.
#include <cstdio>

extern "C" int probe(int n)
{
    char line[16];
    (void)std::snprintf(line, sizeof line, "%d", n);
    return std::puts(line);
}
