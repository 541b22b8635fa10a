// Copies share a value until one changes it, and a value whose reference was handed out is
// never shared, so that writing through the reference changes one object only.
#include <Tarvex/DATASTRUCTURES/CopyOnWrite.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Tarvex;

TEST(CopyOnWrite, CopiesShareUntilOneChanges)
{
  using Texts = CopyOnWrite<std::vector<std::string>>;
  const Texts empty;
  EXPECT_TRUE(empty.get().empty());

  Texts original(std::vector<std::string>{"a"});
  Texts copy = original;
  EXPECT_TRUE(copy.sharesWith(original));
  copy.update([](std::vector<std::string>& texts) { texts.push_back("b"); });
  EXPECT_FALSE(copy.sharesWith(original));
  EXPECT_EQ(original.get(), std::vector<std::string>{"a"});
  EXPECT_EQ(copy.get(), (std::vector<std::string>{"a", "b"}));

  // update() keeps the value shareable; reset() gives the default back
  Texts third = copy;
  EXPECT_TRUE(third.sharesWith(copy));
  third.reset();
  EXPECT_TRUE(third.get().empty());
  EXPECT_TRUE(third == empty);
  EXPECT_TRUE(Texts(std::vector<std::string>{"a"}) == original);
}

TEST(CopyOnWrite, AValueWhoseReferenceWasHandedOutIsNotShared)
{
  CopyOnWrite<std::vector<int>> value;
  std::vector<int>& reference = value.edit();
  reference.push_back(1);
  CopyOnWrite<std::vector<int>> copy = value;
  CopyOnWrite<std::vector<int>> assigned;
  assigned = value;
  reference.push_back(2); // written after the copies were made
  EXPECT_FALSE(copy.sharesWith(value));
  EXPECT_EQ(copy.get(), std::vector<int>{1});
  EXPECT_EQ(assigned.get(), std::vector<int>{1});
  EXPECT_EQ(value.get(), (std::vector<int>{1, 2}));

  CopyOnWrite<std::vector<int>> moved = std::move(value);
  EXPECT_EQ(moved.get(), (std::vector<int>{1, 2}));
}
