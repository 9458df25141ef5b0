#include "platform/process_tree_walk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ombrix::platform {
namespace {

using ::testing::UnorderedElementsAre;

TEST(ProcessTreeWalk, FindsDescendantsOutsideTheGroupAtAnyDepth) {
  // 10 leads group 10; 11 stays in it, 12 left it, and 13 (a child of 11) left it too.
  std::multimap<int, ProcessEntry> children{
      {10, {11, 10}}, {10, {12, 12}}, {11, {13, 13}}, {1, {10, 10}}, {1, {99, 99}}};
  EXPECT_THAT(descendantsOutsideGroup(children, 10), UnorderedElementsAre(12, 13));
}

TEST(ProcessTreeWalk, AListingWithALoopOfReusedIdsEndsAndCountsEachOnce) {
  // An id given again can make a process look like its own ancestor.
  std::multimap<int, ProcessEntry> children{{10, {20, 0}}, {20, {30, 0}}, {30, {10, 0}}, {30, {20, 0}}};
  EXPECT_THAT(descendantsOutsideGroup(children, 10), UnorderedElementsAre(20, 30));
}

}  // namespace
}  // namespace ombrix::platform
