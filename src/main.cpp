#include <iostream>

#include "platform/app.hpp"

int main() {
  auto data = platform::default_data_dir();
  if (!data) {
    std::cerr << data.error() << '\n';
    return 101;
  }
  std::cout << (*data / "kormeda-runtime").string() << '\n';
  return 0;
}
