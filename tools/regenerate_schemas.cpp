// Build-time generator of the packaged flattened schemas: runs the schema
// regeneration over a raw schema root and writes the flattened files into the
// given folder. Any error of the run fails the build step, so a packaged
// folder is never silently incomplete.

#include <CLI/CLI.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/catalog/schema_processor.hpp"

namespace core = ravok_object_model::core;

int main(int argc, char** argv) {
  CLI::App app{"Regenerate the flattened schemas from Microsoft's raw schemas."};
  std::string schemas_dir;
  std::string output_dir;
  std::string fallback_dir;
  app.add_option("--schemas-dir", schemas_dir, "Primary raw schema root")->required();
  app.add_option("--output-dir", output_dir, "Folder the flattened files are written into")->required();
  app.add_option("--fallback-schemas-dir", fallback_dir, "Raw schema root searched after the primary one");
  CLI11_PARSE(app, argc, argv);

  core::SchemaProcessorOptions folders{.schemas_dir = schemas_dir, .output_dir = output_dir};
  if (!fallback_dir.empty()) folders.fallback_schemas_dir = fallback_dir;
  try {
    const core::RegenerationResult result = core::regenerate_flattened_schemas({}, folders);
    for (const std::string& error : result.errors) std::cerr << "ravok_regenerate_schemas: " << error << "\n";
    if (!result.errors.empty()) return 1;
    std::cout << "Flattened schemas: " << result.visuals << " visual types, " << result.entities
              << " entities -> " << output_dir << "\n";
    return 0;
  } catch (const core::Exception& error) {
    std::cerr << "ravok_regenerate_schemas: " << error.type_name() << ": " << error.what() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "ravok_regenerate_schemas: " << error.what() << "\n";
  }
  return 1;
}
