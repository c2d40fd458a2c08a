/*
 * Checks the date text, the commit block and the order of the history walk without a network or a
 * repository. Commits are built in memory by makeCommit, which sets just the last byte of an id,
 * so one small number names a commit in the graph and in the expected order. The walk gets its
 * commits from a lambda over a map, so erasing an entry plays the part of an unreadable object.
 */
#include "git/git.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace zoze {
namespace {

// 1630998303 is 07:05:03 UTC, so +120 gives 09:05:03 and -90 gives 05:35:03, written "-0130": the
// sign covers hours and minutes together. The row for 2000 starts at noon UTC on 29 February and
// crosses into March through its 14 hours.
TEST(gitDate, ShowsTheRecordedOffset) {
  struct Case {
    int64_t time;
    int offset;
    const char* text;
  };
  const Case cases[] = {
      {1630998303, 120, "Tue Sep 07 09:05:03 2021 +0200"},
      {1630998303, -90, "Tue Sep 07 05:35:03 2021 -0130"},
      {1630998303, 345, "Tue Sep 07 12:50:03 2021 +0545"},
      {0, 0, "Thu Jan 01 00:00:00 1970 +0000"},
      {0, -720, "Wed Dec 31 12:00:00 1969 -1200"},
      {951825600, 840, "Wed Mar 01 02:00:00 2000 +1400"},
      {-86400, 0, "Wed Dec 31 00:00:00 1969 +0000"},
      // Hostile times: years past 32767 in full, as git shows them; past what 64 bits or the
      // C calendar's years hold, the epoch in UTC.
      {99999999999999, 120, "Sat Nov 07 11:46:39 3170843 +0200"},
      {INT64_MAX, 120, "Thu Jan 01 00:00:00 1970 +0000"},
      {INT64_MIN, -60, "Thu Jan 01 00:00:00 1970 +0000"},
      {67768036191676799, 0, "Wed Dec 31 23:59:59 2147485547 +0000"},
      {67768036191676800, 0, "Thu Jan 01 00:00:00 1970 +0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(gitDate(c.time, c.offset), c.text) << c.time;
}

// The order of `parents` is kept, and the walk test depends on it: the first entry is the first
// parent.
git::Commit makeCommit(uint8_t name, std::vector<uint8_t> parents, std::string message = "") {
  git::Commit commit;
  commit.id.bytes[19] = name;
  for (uint8_t parent : parents) {
    git::ObjectId id;
    id.bytes[19] = parent;
    commit.parents.push_back(id);
  }
  commit.message = std::move(message);
  return commit;
}

TEST(commitText, IndentsNonEmptyLines) {
  git::Commit commit = makeCommit(0xab, {}, "subject\n\nbody\n");
  commit.author = {"Ann", "ann@example.org", 1630998303, 120};
  EXPECT_EQ(commitText(commit),
            "commit 00000000000000000000000000000000000000ab\n"
            "Author: Ann <ann@example.org>\n"
            "Date:   Tue Sep 07 09:05:03 2021 +0200\n"
            "\n"
            "    subject\n"
            "\n"
            "    body\n"
            "\n\n");
  // The 7 below skips "+0200" and the two line ends after it, leaving the message part. The two
  // closing line ends come on top of the message's own, so "one line\n" ends in three.
  const std::pair<const char*, const char*> messages[] = {
      {"one line", "    one line\n\n"},
      {"one line\n", "    one line\n\n\n"},
      {"", "\n\n"},
      {"\n", "\n\n\n"},
  };
  for (auto [message, tail] : messages) {
    commit.message = message;
    std::string text = commitText(commit);
    EXPECT_EQ(text.substr(text.find("+0200\n\n") + 7), tail) << message;
  }
}

TEST(walkHistory, FirstParentAncestryBeforeTheNextParentAndEachCommitOnce) {
  // 9 merges 5 (first parent) and 8; 8 descends from 6, which 5 also reaches through 4; 7 is
  // a second root that only 8 reaches; 3 is an octopus of 2, 1 and 7.
  std::map<uint8_t, git::Commit> graph;
  for (auto commit : {makeCommit(9, {5, 8}), makeCommit(5, {4}), makeCommit(4, {3, 6}),
                      makeCommit(3, {2, 1, 7}), makeCommit(2, {1}), makeCommit(1, {}),
                      makeCommit(6, {2}), makeCommit(8, {6, 7}), makeCommit(7, {})}) {
    graph[commit.id.bytes[19]] = commit;
  }
  std::vector<int> order;
  auto read = [&](const git::ObjectId& id) -> Result<git::Commit> {
    // find, not operator[], which would insert an empty commit for a missing key and hide the
    // error.
    auto found = graph.find(id.bytes[19]);
    if (found == graph.end()) return Error("object not found");
    return found->second;
  };
  Error error = walkHistory(graph[9].id, read,
                            [&](const git::Commit& c) { order.push_back(c.id.bytes[19]); });
  EXPECT_FALSE(error);
  // 6 comes after 7 because it is the second parent of 4, whose first parent's ancestry goes
  // first; 8 is last, with both its parents already visited.
  EXPECT_EQ(order, (std::vector<int>{9, 5, 4, 3, 2, 1, 7, 6, 8}));

  // A commit that cannot be read ends the walk with its error; what came before stays.
  graph.erase(1);
  order.clear();
  // Commit 1 is first needed as the parent of 2, so the walk stops there and 7, 6 and 8 are not
  // reached.
  error = walkHistory(graph[9].id, read,
                      [&](const git::Commit& c) { order.push_back(c.id.bytes[19]); });
  EXPECT_EQ(error.message(), "object not found");
  EXPECT_EQ(order, (std::vector<int>{9, 5, 4, 3, 2}));
}

}  // namespace
}  // namespace zoze
