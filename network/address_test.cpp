// FTN addresses: the one spelling taken, everything else refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "network/address.h"

namespace {

using net::Address;

TEST(Address, ParsesTheOneSpellingAndFormatsItBack) {
  struct Case {
    const char* text;
    std::optional<Address> address;
  };
  const Case cases[] = {
      {"21:1/100", Address{21, 1, 100, 0}},
      {"21:1/100.5", Address{21, 1, 100, 5}},
      {"1:2/0", Address{1, 2, 0, 0}},  // a net's host
      {"65535:65535/65535.65535", Address{65535, 65535, 65535, 65535}},
      {"0:1/100", std::nullopt},
      {"21:0/100", std::nullopt},
      {"65536:1/100", std::nullopt},
      {"21:1/65536", std::nullopt},
      {"21:1/100.65536", std::nullopt},
      {"21:1/100.0", std::nullopt},  // written as 21:1/100
      {"21:01/100", std::nullopt},
      {"021:1/100", std::nullopt},
      {"21:1/0100", std::nullopt},
      {"21:1/100.05", std::nullopt},
      {"21:1/100@fidonet", std::nullopt},
      {" 21:1/100", std::nullopt},
      {"21:1/100 ", std::nullopt},
      {"21:1/100.", std::nullopt},
      {"21:1/", std::nullopt},
      {"1/100", std::nullopt},
      {"21:1:100", std::nullopt},
      {"21:+1/100", std::nullopt},
      {"21:-1/100", std::nullopt},
      {"99999999999:1/1", std::nullopt},
      {"", std::nullopt},
      {"21:1/100\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Address> parsed = net::ParseAddress(c.text);
    EXPECT_EQ(parsed, c.address);
    if (parsed) {
      EXPECT_EQ(net::FormatAddress(*parsed), c.text);
    }
  }
  // A NUL inside the view ends nothing: the bytes after it are still there.
  EXPECT_FALSE(
      net::ParseAddress(std::string_view("21:1/1\0"
                                         "00",
                                         9)));
}

TEST(Address, OrdersByZoneNetNodePoint) {
  EXPECT_LT((Address{1, 9, 9, 9}), (Address{2, 1, 1, 0}));
  EXPECT_LT((Address{2, 1, 1, 0}), (Address{2, 1, 1, 1}));
  EXPECT_EQ((Address{2, 1, 1, 0}), *net::ParseAddress("2:1/1"));
}

}  // namespace
