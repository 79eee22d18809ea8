// The differential test's reference: each input, framed in the file named
// by the first argument by its length in four bytes (least significant
// first), read by std::cin >> int; for each, a line: the reading, and the
// offset of the first byte left unread.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    std::ifstream file(argc == 2 ? argv[1] : "", std::ios::binary);
    if (!file)
        return 2;
    const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::string answers;
    std::streambuf *const input = std::cin.rdbuf();
    for (std::string::size_type at = 0; at + 4 <= all.size();) {
        std::string::size_type length = 0;
        for (int i = 3; i >= 0; --i)
            length = length << 8 | static_cast<unsigned char>(all[at + i]);
        std::stringbuf data(all.substr(at + 4, length));
        at += 4 + length;
        std::cin.rdbuf(&data);
        std::cin.clear();
        int reading = 0;
        std::cin >> reading;
        const std::streamoff left = data.pubseekoff(0, std::ios::cur, std::ios::in);
        answers += std::to_string(reading) + ' ' + std::to_string(left) + '\n';
    }
    std::cin.rdbuf(input);
    std::cout << answers;
    return std::cout.flush() ? 0 : 1;
}
