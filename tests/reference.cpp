// The differential test's reference: each input read by std::cin >> int,
// as tempcheck's rules are defined. Standard input holds the inputs, each
// as its length in four bytes, least significant first, then its bytes; for
// each, in order, one byte goes to standard output: '-' where the value
// read is below zero, '+' otherwise.
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

int main()
{
    std::ios::sync_with_stdio(false);
    const std::string all{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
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
        answers += reading < 0 ? '-' : '+';
    }
    std::cin.rdbuf(input);
    std::cout << answers;
    return std::cout.flush() ? 0 : 1;
}
