#include "ravok/core/sanitize.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>

#include "ravok/core/output.hpp"
#include "ravok/core/term/markup.hpp"
#include "ravok_object_model/core/base/exceptions.hpp"
#include "ravok_object_model/core/base/text.hpp"
#include "ravok_object_model/core/files/tree_copy.hpp"

namespace ravok::core {

namespace fs = std::filesystem;
namespace rom = ravok_object_model::core;

std::string sanitize_folder_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*': case '\'':
        out.push_back('_');
        break;
      default:
        out.push_back(c);
    }
  }
  return rom::strip(out);
}

std::string sanitize_pbir_name(std::string_view name) {
  std::string replaced;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    rom::utf8_next(name, pos);
    const bool single_byte = pos - start == 1;
    const char c = name[start];
    const bool keep = single_byte && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                      (c >= '0' && c <= '9') || c == '_' || c == '-');
    replaced.push_back(keep ? c : '_');
  }
  std::string collapsed;
  for (char c : replaced) {
    if (c == '_' && !collapsed.empty() && collapsed.back() == '_') continue;
    collapsed.push_back(c);
  }
  const std::size_t first = collapsed.find_first_not_of("_-");
  if (first == std::string::npos) return "";
  const std::size_t last = collapsed.find_last_not_of("_-");
  return collapsed.substr(first, last - first + 1);
}

std::vector<std::pair<fs::path, std::string>> deduplicate_names(
    const std::vector<std::pair<fs::path, std::string>>& renames) {
  std::map<std::string, int> counters;
  std::vector<std::pair<fs::path, std::string>> out;
  out.reserve(renames.size());
  for (const auto& [folder, name] : renames) {
    const std::string key = rom::to_lower(name);
    auto it = counters.find(key);
    if (it == counters.end()) {
      counters.emplace(key, 1);
      out.emplace_back(folder, name);
    } else {
      ++it->second;
      out.emplace_back(folder, name + "_" + std::to_string(it->second));
    }
  }
  return out;
}

namespace {

// rename(2) silently replaces an empty folder at the target; the no-replace
// form turns that into EEXIST so nothing outside the batch is ever lost.
using rom::rename_no_replace;

bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool same_folder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string error_text(const std::exception& e) { return e.what(); }

struct Move {
  const FolderRename* request;
  fs::path source;
  fs::path target;
  std::optional<fs::path> temporary;
};

struct Step {
  fs::path from;
  fs::path to;
};

fs::path free_temporary_name(const fs::path& target, const std::set<fs::path>& taken) {
  const fs::path parent = target.parent_path();
  const std::string base = target.filename().string() + "__rename_tmp";
  fs::path candidate = parent / base;
  for (int n = 2; exists_no_follow(candidate) || taken.count(candidate) > 0; ++n) {
    candidate = parent / (base + std::to_string(n));
  }
  return candidate;
}

void report(FolderRenameResult& result, std::string text) {
  warning(term::escape(text));
  result.failures.push_back(std::move(text));
}

std::vector<std::string> preflight(const std::vector<Move>& moves) {
  std::vector<std::string> failures;
  std::map<fs::path, const Move*> by_source;
  std::map<fs::path, const Move*> by_target;
  for (const Move& m : moves) {
    const std::string& cur = m.request->current_name;
    const std::string& next = m.request->new_name;
    if (!is_plain_name(next)) {
      failures.push_back("Cannot rename " + cur + " to " + next + ": not a plain folder name");
      continue;
    }
    std::error_code ec;
    if (!fs::is_directory(m.source, ec)) {
      failures.push_back("Failed to rename " + cur + ": folder not found: " + m.source.string());
      continue;
    }
    if (!by_source.emplace(m.source, &m).second) {
      failures.push_back("Cannot rename " + cur + ": the folder is listed more than once");
      continue;
    }
    if (!by_target.emplace(m.target, &m).second) {
      failures.push_back("Cannot rename " + cur + " to " + next + ": another folder of the batch takes that name");
    }
  }
  for (const Move& m : moves) {
    auto own = by_source.find(m.source);
    if (own == by_source.end() || own->second != &m || !is_plain_name(m.request->new_name)) continue;
    if (!exists_no_follow(m.target) || same_folder(m.target, m.source)) continue;
    // A target held by a folder that moves away within the batch frees up.
    auto vacated = by_source.find(m.target);
    if (vacated != by_source.end() && vacated->second != &m) continue;
    failures.push_back("Cannot rename " + m.request->current_name + " to " + m.request->new_name + ": " +
                       m.request->new_name + " already exists");
  }
  return failures;
}

}  // namespace

FolderRenameResult execute_folder_renames(const std::vector<FolderRename>& renames,
                                          const FolderRenameOptions& options) {
  const auto rename_folder = options.rename_folder ? options.rename_folder : rename_no_replace;
  FolderRenameResult result;

  std::vector<Move> moves;
  for (const FolderRename& r : renames) {
    if (r.current_name == r.new_name) continue;
    fs::path source = r.folder.lexically_normal();
    if (source.filename().empty()) source = source.parent_path();  // "x/A/" names x/A
    fs::path target = source.parent_path() / r.new_name;
    moves.push_back(Move{&r, std::move(source), std::move(target), std::nullopt});
  }

  for (std::string& failure : preflight(moves)) report(result, std::move(failure));
  if (!result.ok()) return result;

  std::vector<Step> done;
  // Temporary names never take a name that a folder of the batch is bound for.
  std::set<fs::path> temporaries;
  for (const Move& m : moves) temporaries.insert(m.target);
  auto undo = [&] {
    bool restored = true;
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
      try {
        rename_folder(it->to, it->from);
      } catch (const std::exception& e) {
        restored = false;
        report(result, "Failed to restore " + it->to.filename().string() + " -> " + it->from.filename().string() +
                           ": " + error_text(e));
      }
    }
    if (restored && !done.empty()) {
      warning(term::escape("Rename undone: every folder keeps its old name"));
    }
    result.renamed = 0;
  };

  // First pass: a folder whose name is still held by another folder of the
  // batch steps aside, so that no move ever needs an occupied name.
  for (Move& m : moves) {
    const bool occupied = exists_no_follow(m.target) && !same_folder(m.target, m.source);
    fs::path destination = m.target;
    if (occupied) {
      destination = free_temporary_name(m.target, temporaries);
      temporaries.insert(destination);
      m.temporary = destination;
    }
    try {
      rename_folder(m.source, destination);
    } catch (const std::exception& e) {
      report(result, "Failed to rename " + m.request->current_name + ": " + error_text(e));
      undo();
      return result;
    }
    done.push_back(Step{m.source, destination});
  }

  // Second pass: every folder of the batch has left its old name by now.
  for (Move& m : moves) {
    if (!m.temporary) continue;
    try {
      rename_folder(*m.temporary, m.target);
    } catch (const std::exception& e) {
      report(result, "Failed to finalize rename " + m.temporary->filename().string() + " -> " +
                         m.target.filename().string() + ": " + error_text(e));
      undo();
      return result;
    }
    done.push_back(Step{*m.temporary, m.target});
  }

  result.renamed = static_cast<int>(moves.size());
  return result;
}

}  // namespace ravok::core
