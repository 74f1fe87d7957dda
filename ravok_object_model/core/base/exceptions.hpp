#pragma once
// The failure kinds of the object model. Each kind is its own class so that a
// handler can tell them apart; `RavokError` (errors.hpp) is a separate branch.

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ravok_object_model::core {

/// Root of every failure the library raises. Carries the one message text, an
/// optional cause and free-form notes ("also failed to clean up: ...").
class Exception : public std::exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }

  /// The short type name shown in traces and structured errors ("ValueError").
  virtual const char* type_name() const noexcept { return "Exception"; }

  std::exception_ptr cause() const noexcept { return cause_; }
  void set_cause(std::exception_ptr cause) noexcept { cause_ = std::move(cause); }
  /// The failure that was being handled when this one arose (a rollback that
  /// failed keeps the error it was cleaning up after here).
  std::exception_ptr context() const noexcept { return context_; }
  void set_context(std::exception_ptr context) noexcept { context_ = std::move(context); }
  const std::vector<std::string>& notes() const noexcept { return notes_; }
  void add_note(std::string note) { notes_.push_back(std::move(note)); }

private:
  std::string message_;
  std::exception_ptr cause_;
  std::exception_ptr context_;
  std::vector<std::string> notes_;
};

/// Declares a failure kind that only adds its name. `Base` may be qualified.
#define RAVOK_DECLARE_EXCEPTION(Name, Base)                               \
  class Name : public Base {                                              \
    using base_type = Base;                                               \
                                                                          \
  public:                                                                 \
    using base_type::base_type;                                           \
    const char* type_name() const noexcept override { return #Name; }    \
  }

RAVOK_DECLARE_EXCEPTION(ValueError, Exception);
RAVOK_DECLARE_EXCEPTION(UnicodeDecodeError, ValueError);
RAVOK_DECLARE_EXCEPTION(UnicodeEncodeError, ValueError);
RAVOK_DECLARE_EXCEPTION(TypeError, Exception);
RAVOK_DECLARE_EXCEPTION(AttributeError, Exception);
RAVOK_DECLARE_EXCEPTION(LookupError, Exception);
RAVOK_DECLARE_EXCEPTION(KeyError, LookupError);
RAVOK_DECLARE_EXCEPTION(IndexError, LookupError);
RAVOK_DECLARE_EXCEPTION(RuntimeError, Exception);
RAVOK_DECLARE_EXCEPTION(NotImplementedError, RuntimeError);
RAVOK_DECLARE_EXCEPTION(TimeoutError, Exception);
RAVOK_DECLARE_EXCEPTION(ArithmeticError, Exception);
RAVOK_DECLARE_EXCEPTION(ZeroDivisionError, ArithmeticError);

/// Operating-system failures. `errno_value` is 0 when the failure did not come
/// from a system call.
class OSError : public Exception {
public:
  explicit OSError(std::string message, int errno_value = 0,
                   std::optional<std::filesystem::path> filename = std::nullopt)
      : Exception(std::move(message)), errno_(errno_value), filename_(std::move(filename)) {}
  const char* type_name() const noexcept override { return "OSError"; }
  int errno_value() const noexcept { return errno_; }
  const std::optional<std::filesystem::path>& filename() const noexcept { return filename_; }

private:
  int errno_;
  std::optional<std::filesystem::path> filename_;
};

RAVOK_DECLARE_EXCEPTION(FileNotFoundError, OSError);
RAVOK_DECLARE_EXCEPTION(FileExistsError, OSError);
RAVOK_DECLARE_EXCEPTION(PermissionError, OSError);
RAVOK_DECLARE_EXCEPTION(IsADirectoryError, OSError);
RAVOK_DECLARE_EXCEPTION(NotADirectoryError, OSError);

/// Raises the OSError subclass that matches `errno_value`, with the message
/// "[Errno N] <strerror>: '<path>'" (and " -> '<path2>'" for two-path calls).
[[noreturn]] void raise_os_error(int errno_value, const std::filesystem::path& path,
                                 const std::optional<std::filesystem::path>& path2 = std::nullopt);

/// The message raise_os_error would use, without raising.
std::string os_error_message(int errno_value, const std::filesystem::path& path,
                             const std::optional<std::filesystem::path>& path2 = std::nullopt);

/// The message of a captured failure ("unknown error" for non-standard ones).
std::string exception_text(const std::exception_ptr& error);

/// A captured failure as "Kind('message')", the form clean-up notes use.
std::string exception_repr(const std::exception_ptr& error);

/// Turns a std::filesystem failure into the matching OSError subclass.
[[noreturn]] void raise_filesystem_error(const std::filesystem::filesystem_error& error);

}  // namespace ravok_object_model::core
