// Exits with how the platform layer sees this process's console: 0 none, 1 this process
// alone, 2 shared. The console tests start it in each kind of console.

#include "platform/console.hpp"

int main() { return static_cast<int>(vantorix::platform::console_ownership()); }
