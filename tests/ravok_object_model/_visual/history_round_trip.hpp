#pragma once
// One edit under a tracking report: it makes one undo step, undo gives the
// document from before it and redo the one it left.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ravok_object_model/_visual/store_fakes.hpp"
#include "ravok_object_model/visual.hpp"

namespace ravok_test::visuals {

/// `redone`, when given, is the whole document expected after the redo where
/// the history does not rebuild the edited one byte for byte.
inline void expect_undo_redo_round_trip(Visual& visual, Tree& tree, const std::function<void(Visual&)>& edit,
                                        const std::string& label,
                                        const std::optional<std::string>& redone = std::nullopt) {
  const std::string before = visual._data().dump();
  tree.report->track([&] {
    edit(visual);
    const std::string after = visual._data().dump();
    auto& manager = *tree.report->manager;
    ASSERT_EQ(manager.undo_count(), 1U) << label;
    ASSERT_TRUE(manager.undo_one()) << label;
    EXPECT_EQ(visual._data().dump(), before) << label;
    ASSERT_TRUE(manager.redo_one()) << label;
    EXPECT_EQ(visual._data().dump(), redone.value_or(after)) << label;
  });
}

}  // namespace ravok_test::visuals
