// A function with an array on its stack, which the stack protector guards and
// main has not: built as the program is, for the test hardening to look at.
#include <cstdio>

extern "C" int probe(int n)
{
    char line[16];
    (void)std::snprintf(line, sizeof line, "%d", n);
    return std::puts(line);
}
