/*
 * Runs TrimSpaces over a table of inputs, including empty, all-space and non-ASCII text.
 */
#include "common/names.h"

#include <gtest/gtest.h>

#include <string>

TEST(TrimSpacesTest, RemovesOnlyOuterSpaces) {
  struct Row {
    const char* in;
    const char* out;
  };
  const Row rows[] = {
      {"  John Smith  ", "John Smith"}, {"John  Smith", "John  Smith"}, {"     ", ""}, {"", ""}, {"\tJohn ", "\tJohn"},
      {" \260x\260 ", "\260x\260"},
  };
  for (const Row& row : rows) {
    // Trimming works in place, so each literal is copied to writable memory first; rows must stay
    // under 40 bytes.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s", row.in);
    TrimSpaces(buffer);
    EXPECT_EQ(std::string(buffer), row.out) << '"' << row.in << '"';
  }
}
