/*
 * Checks the Dutch title of the file chooser, singular or plural by whether several files may be
 * picked. It also checks how a page's accept list becomes chooser filters: one filter of the
 * distinct usable MIME types in first-seen order, then a catch-all "*" filter, or no filters at
 * all when no usable type remains.
 */
#include "core/file_choice.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(FileChoice, TheTitleSaysHowManyFiles) {
  EXPECT_EQ(file_chooser_title(false), "Bestand kiezen");
  EXPECT_EQ(file_chooser_title(true), "Bestanden kiezen");
}

TEST(FileChoice, ThePagesTypesComeFirstThenEveryFile) {
  // The duplicate application/pdf is kept once, so the first filter holds two types rather than
  // three.
  const auto filters = page_file_filters({"application/pdf", "image/*", "application/pdf"});
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[0].name, "Geschikte bestanden");
  EXPECT_EQ(filters[0].mime_types, (std::vector<std::string>{"application/pdf", "image/*"}));
  EXPECT_TRUE(filters[0].patterns.empty());
  EXPECT_EQ(filters[1].name, "Alle bestanden");
  EXPECT_TRUE(filters[1].mime_types.empty());
  EXPECT_EQ(filters[1].patterns, (std::vector<std::string>{"*"}));
}

TEST(FileChoice, NoUsableTypeMeansNoFilter) {
  const std::vector<std::vector<std::string>> cases = {
      {},       {""}, {".pdf"}, {"image"}, {"*/*"}, {"/pdf"}, {"image/"}, {"text/plain;charset=x"},
      {"a b/c"}};
  for (const auto& accept : cases) {
    EXPECT_TRUE(page_file_filters(accept).empty()) << (accept.empty() ? "none" : accept[0]);
  }
  // A bad entry beside a usable one is skipped on its own, so the filter keeps only text/csv.
  EXPECT_EQ(page_file_filters({".pdf", "text/csv"})[0].mime_types,
            std::vector<std::string>{"text/csv"});
}

}  // namespace
}  // namespace quorvel
