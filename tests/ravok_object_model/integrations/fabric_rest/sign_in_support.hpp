#pragma once
// Sign-in test helpers: a keyring stand-in (the content of each cache file
// lives in a map keyed by the file's path, like the Secret Service keeps it,
// or no keyring at all; installed for a scope as the encrypted store), and
// the check of a FabricAuthError's message and hint.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ravok_object_model/integrations/fabric_rest/errors.hpp"
#include "ravok_object_model/integrations/fabric_rest/token_cache.hpp"

namespace ravok_test {

namespace fr = ravok_object_model::integrations::fabric_rest;

class FakeKeyring {
public:
  /// `available` false: opening the encrypted store fails, as on a machine
  /// without a keyring.
  /// `locked` true: it opens and reads, but every write fails.
  explicit FakeKeyring(bool available, bool locked = false)
      : items_(std::make_shared<std::map<std::string, std::string>>()) {
    auto items = items_;
    previous_ = fr::set_encrypted_persistence_factory(
        [items, available, locked](const std::filesystem::path& file) -> std::unique_ptr<fr::TokenCachePersistence> {
          if (!available) throw fr::PersistenceUnavailable("No keyring on this test machine");
          return std::make_unique<Store>(file, items, locked);
        });
  }
  ~FakeKeyring() { fr::set_encrypted_persistence_factory(previous_); }
  FakeKeyring(const FakeKeyring&) = delete;
  FakeKeyring& operator=(const FakeKeyring&) = delete;

  std::map<std::string, std::string>& items() { return *items_; }

private:
  class Store final : public fr::TokenCachePersistence {
  public:
    Store(std::filesystem::path file, std::shared_ptr<std::map<std::string, std::string>> items, bool locked)
        : file_(std::move(file)), items_(std::move(items)), locked_(locked) {}
    std::string load() override {
      auto it = items_->find(file_.string());
      if (it == items_->end()) throw fr::PersistenceNotFound("nothing stored");
      return it->second;
    }
    void save(std::string_view content) override {
      if (locked_) throw fr::PersistenceUnavailable("The keyring is locked");
      (*items_)[file_.string()] = std::string(content);
    }
    void clear() override { items_->erase(file_.string()); }
    std::filesystem::path location() const override { return file_; }
    bool is_encrypted() const override { return true; }

  private:
    std::filesystem::path file_;
    std::shared_ptr<std::map<std::string, std::string>> items_;
    bool locked_;
  };

  std::shared_ptr<std::map<std::string, std::string>> items_;
  fr::EncryptedPersistenceFactory previous_;
};

/// Runs `body` and checks that it raises FabricAuthError with exactly this
/// message and hint.
template <class Body>
void expect_auth_error(Body&& body, const std::string& message, const std::optional<std::string>& hint) {
  try {
    body();
    ADD_FAILURE() << "expected FabricAuthError: " << message;
  } catch (const fr::FabricAuthError& error) {
    EXPECT_EQ(std::string(error.what()), message);
    EXPECT_EQ(error.hint(), hint);
  }
}

}  // namespace ravok_test
