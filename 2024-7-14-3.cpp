// tempcheck: read one whole-number temperature reading from standard input
// and say, in GBK, whether it is below zero.
#include <cerrno>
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
    // The reading is taken as C++'s formatted input of an int takes it:
    // whitespace skipped, at most one sign, then decimal digits, saturating
    // beyond the range of int, and 0 where no digit follows. Only its sign
    // matters, so no digit is kept: it is below zero exactly when a "-" comes
    // before digits that are not all zeros. A failed read ends the input
    // there, as its end does.
    int byte = 0;
    do
        byte = std::getc(stdin);
    while (byte == ' ' || (byte >= '\t' && byte <= '\r'));
    const bool minus = byte == '-';
    if (minus || byte == '+')
        byte = std::getc(stdin);
    // The digits' values or'ed together, not a bool: GCC 12 then tests each
    // byte of whitespace with two compare-and-branches and each digit with
    // one "or", where a bool kept in the register of the whitespace test
    // cost both loops a setcc and an "or" for every byte. The limits on
    // large inputs in bench/bench.py hold the program to this code.
    int nonzero = 0;
    for (; byte >= '0' && byte <= '9'; byte = std::getc(stdin))
        nonzero |= byte - '0';
    // The byte that ended the number stays unread: put back, and a file
    // left at it for whatever reads the file next.
    (void)std::ungetc(byte, stdin);
    (void)std::fseek(stdin, 0, SEEK_CUR);

    static const char low[] = "\xB5\xCD\xCE\xC2";                    // 低温
    static const char normal[] = "\xD5\xFD\xB3\xA3\xCE\xC2\xB6\xC8"; // 正常温度
    errno = 0;
    if (minus && nonzero != 0)
        (void)std::fwrite(low, 1, sizeof low - 1, stdout);
    else
        (void)std::fwrite(normal, 1, sizeof normal - 1, stdout);
    // The message is only delivered once the flush has succeeded.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return 0;
    const int err = errno;
    (void)std::fprintf(stderr, "tempcheck: write error%s%s\n", err != 0 ? ": " : "",
                       err != 0 ? std::strerror(err) : "");
    return 1;
}
