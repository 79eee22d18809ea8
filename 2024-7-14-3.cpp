// tempcheck: read one whole-number temperature reading from standard input
// and say, in GBK, whether it is below zero.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main()
{
#ifdef _WIN32
    // Bytes as they come where standard input is not a console: text mode
    // would end the input at byte 1A and lose track of where a file stands.
    // A console keeps its own line editing, and Ctrl-Z there ends the input.
    if (!_isatty(_fileno(stdin)))
        (void)_setmode(_fileno(stdin), _O_BINARY);
#endif
    // The reading, as C++'s formatted input of an int takes it: whitespace
    // skipped, at most one sign, then decimal digits, saturating beyond the
    // range of int, and 0 where no digit follows. A failed read ends the
    // input there, as its end does.
    int byte = 0;
    do
        byte = std::getc(stdin);
    while (byte == ' ' || (byte >= '\t' && byte <= '\r'));
    const bool minus = byte == '-';
    if (minus || byte == '+')
        byte = std::getc(stdin);
    long long digits = 0; // stops growing once past any int
    for (; byte >= '0' && byte <= '9'; byte = std::getc(stdin))
        if (digits <= INT_MAX)
            digits = digits * 10 + (byte - '0');
    const int reading =
        static_cast<int>(std::clamp<long long>(minus ? -digits : digits, INT_MIN, INT_MAX));
    // The byte that ended the number stays unread: put back, and a file
    // left at it for whatever reads the file next.
    (void)std::ungetc(byte, stdin);
    (void)std::fseek(stdin, 0, SEEK_CUR);

    errno = 0;
    if (reading < 0)
        (void)std::fputs("\xB5\xCD\xCE\xC2", stdout); // 低温
    else
        (void)std::fputs("\xD5\xFD\xB3\xA3\xCE\xC2\xB6\xC8", stdout); // 正常温度
    // The answer has reached standard output only once it is flushed, no
    // write has failed, and the stream is closed without error (Windows' C
    // runtime reports a failed flush in fflush alone).
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && std::fclose(stdout) == 0)
        return 0;
    const int err = errno;
    (void)std::fprintf(stderr, "tempcheck: write error%s%s\n", err != 0 ? ": " : "",
                       err != 0 ? std::strerror(err) : "");
    return 1;
}
