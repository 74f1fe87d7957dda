// The embedded demo behind `make demo`: shows what the program can do today
// on a small built-in example.
#include <iostream>

#include "ravok_object_model/core/py_format.hpp"
#include "ravok_object_model/version.hpp"

int main() {
  std::cout << "ravok " << RAVOK_VERSION << " (object model " << ravok_object_model::kVersion << ")\n";
  std::cout << ravok_object_model::core::py_repr("Sales.Report/Overview.Page") << "\n";
  return 0;
}
