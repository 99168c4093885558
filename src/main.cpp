#include <iostream>

int main() {
  std::cerr << "Vantorix updater failed:\nnot available yet\n";
  return 1;
}
