// tempcheck: read one whole-number temperature reading from standard input
// and say, in GBK, whether it is below zero.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

int main()
{
    // The streams stay synchronised with C's stdio, which reports a failed
    // read as the end of the input: the digits taken before it still make
    // the reading. Input that holds no number at all leaves it at 0. Only
    // a failure of the library itself, such as a C++ library that keeps
    // the digits running out of memory, leaves the reading unknown.
    int reading = 0;
    errno = 0;
    std::cin >> reading;

    static const char low[] = "\xB5\xCD\xCE\xC2";                    // 低温
    static const char normal[] = "\xD5\xFD\xB3\xA3\xCE\xC2\xB6\xC8"; // 正常温度
    const char *failed = "read";
    if (!std::cin.bad()) {
        errno = 0;
        if (reading < 0)
            std::cout.write(low, sizeof low - 1);
        else
            std::cout.write(normal, sizeof normal - 1);
        // The message is only delivered once the flush has succeeded.
        if (std::cout.flush())
            return 0;
        failed = "write";
    }
    const int err = errno;
    (void)std::fprintf(stderr, "tempcheck: %s error%s%s\n", failed, err != 0 ? ": " : "",
                       err != 0 ? std::strerror(err) : "");
    return 1;
}
