#include "ravok/cli/completion_cache.hpp"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <fstream>

#include "ravok/cli/app.hpp"
#include "ravok/core/completion.hpp"
#include "ravok/runtime_profile.hpp"
#include "ravok_object_model/core/files/app_paths.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/json/serialization.hpp"

namespace ravok::cli {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;
using ravok_object_model::Json;

namespace {

// Declared names starting with "-": long names, then short ones, then the
// off names of an on/off pair.
Json option_names(const CLI::Option& o) {
  const auto& off = o.get_fnames();
  auto is_off = [&](const std::string& n) { return std::find(off.begin(), off.end(), n) != off.end(); };
  Json names = Json::array();
  for (const auto& l : o.get_lnames())
    if (!is_off(l)) names.push_back("--" + l);
  for (const auto& s : o.get_snames())
    if (!is_off(s)) names.push_back("-" + s);
  for (const auto& l : o.get_lnames())
    if (is_off(l)) names.push_back("--" + l);
  for (const auto& s : o.get_snames())
    if (is_off(s)) names.push_back("-" + s);
  return names;
}

Json option_record(const CLI::Option& o) {
  Json choices = Json::array();
  for (const auto& c : option_choices(&o)) choices.push_back(c);
  Json record = Json::object();
  record["names"] = option_names(o);
  record["help"] = core::clean_help(o.get_description());
  record["takes_value"] = takes_value(&o);
  record["choices"] = std::move(choices);
  return record;
}

Json node(const CLI::App& command, const std::string& help, const OrderedGroup& root) {
  Json options = Json::array();
  Json completion = false;
  for (const CLI::Option* o : command.get_options()) {
    if (o == command.get_help_ptr()) continue;
    if (o->nonpositional()) {
      options.push_back(option_record(*o));
      continue;
    }
    switch (path_completion(o)) {
      case PathCompletion::None:
        break;
      case PathCompletion::Report:
        completion = "report";
        break;
      case PathCompletion::Path:
        completion = "path";
        break;
    }
  }
  Json subcommands = Json::object();
  if (&command == &root.cli()) {
    for (const auto* list : {&root.registered_commands(), &root.registered_groups()}) {
      for (const RootEntry& e : *list) subcommands[e.name] = serialize_command(*e.app, root);
    }
  } else {
    auto subs = command.get_subcommands([](const CLI::App*) { return true; });
    for (bool groups : {false, true}) {
      for (const CLI::App* sub : subs) {
        if (is_group(sub) != groups) continue;
        Json child = serialize_command(*sub, root);
        subcommands[sub->get_name()] = child;
        for (const auto& alias : sub->get_aliases()) subcommands[alias] = child;
      }
    }
  }
  Json out = Json::object();
  out["help"] = core::clean_help(help);
  out["options"] = std::move(options);
  out["path_completion"] = std::move(completion);
  out["subcommands"] = std::move(subcommands);
  return out;
}

}  // namespace

Json serialize_command(const CLI::App& command, const OrderedGroup& root) {
  const std::string& help = &command == &root.cli() ? root.help() : command.get_description();
  return node(command, help, root);
}

Json completion_document(const OrderedGroup& root) {
  Json commands = Json::object();
  for (const RootEntry& e : root.registered_commands()) commands[e.name] = Json{{"help", core::clean_help(e.help)}};
  // A group shows its own description, not the text it was attached with.
  for (const RootEntry& e : root.registered_groups())
    commands[e.name] = Json{{"help", core::clean_help(e.app->get_description())}};
  Json document = Json::object();
  document["version"] = core::get_completion_cache_version(get_runtime_profile());
  document["commands"] = std::move(commands);
  document["command_tree"] = serialize_command(root.cli(), root);
  return document;
}

fs::path _generate_completion_cache(const OrderedGroup& root, const std::optional<fs::path>& file) {
  Json document = completion_document(root);
  fs::path target = file ? *file : rom::get_app_paths().completion_metadata_file;
  rom::create_private_directories(target.parent_path());
  rom::DumpOptions dump;
  dump.indent = 2;
  dump.ensure_ascii = true;
  std::string text = rom::dumps_json(document, dump);
  // Rewritten in place: the completion path reads a torn file as no cache.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) rom::raise_os_error(errno, target);
  out << text;
  out.close();
  if (!out) rom::raise_os_error(errno ? errno : EIO, target);
  return target;
}

}  // namespace ravok::cli
