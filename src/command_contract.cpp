// Writes the command contract (lib/command_contract.hpp) to the file named by its one argument; the page's
// tests compare their side of the commands with it.
#include <fstream>
#include <iostream>

#include "lib/command_contract.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: brivel-command-contract <output.json>\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << support::pretty(lib::command_contract()) << "\n";
  out.close();
  if (!out) {
    std::cerr << "command contract: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
