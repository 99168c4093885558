#include <iostream>

int main() {
  std::cerr << "vantorix-release: not available yet\n";
  return 1;
}
