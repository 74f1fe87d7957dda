#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--version" || arg == "-V") {
      std::cout << "ravok " << RAVOK_VERSION << "\n";
      return 0;
    }
  }
  std::cerr << "Usage: ravok [--version]\n";
  return 2;
}
