#include <iostream>
int main() { std::cout << "qxsimread\n"; return 0; }
