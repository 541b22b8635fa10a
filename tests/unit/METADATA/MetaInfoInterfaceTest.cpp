// Meta values are stored encoded and shared between copies: every value type reads back as it
// was set, keys stay in order, copies and packed objects change independently, and threads may
// read and copy them at once.
#include <Tarvex/METADATA/MetaInfoInterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

using namespace Tarvex;

namespace
{
  std::vector<std::pair<String, DataValue>> entries(const MetaInfoInterface& object)
  {
    // Copies keys and values out in iteration order, so that a comparison with a plain vector
    // checks the order as well as the content.
    std::vector<std::pair<String, DataValue>> all;
    for (const auto& [key, value] : object.metaValues()) all.emplace_back(key, value);
    return all;
  }

  DataValue withUnit(DataValue value, const String& unit)
  {
    value.setUnit(unit);
    return value;
  }

  // One entry for each stored form, with the edge cases of its encoding: an empty value, both ends
  // of the integer range, a NaN, an infinity, and lists holding an empty text or a negative
  // number. The keys are deliberately not in sorted order.
  const std::vector<std::pair<String, DataValue>>& everyKind()
  {
    static const std::vector<std::pair<String, DataValue>> values = {
        {"empty", DataValue()},
        {"text", DataValue(String("a text with \0 and \xc3\xbc", 20))},
        {"long text", DataValue(String(100000, 'x'))},
        {"integer", DataValue(-1234567890123LL)},
        {"smallest", DataValue(std::numeric_limits<long long>::min())},
        {"largest", DataValue(std::numeric_limits<long long>::max())},
        {"double", DataValue(-0.1)},
        {"not a number", DataValue(std::nan(""))},
        {"infinite", DataValue(-std::numeric_limits<double>::infinity())},
        {"texts", DataValue(StringList{"", "b", String(300, 'c')})},
        {"integers", DataValue(IntList{std::numeric_limits<int>::min(), 0, 7})},
        {"doubles", DataValue(DoubleList{1e-300, -2.5})},
        {"with unit", withUnit(DataValue(12.5), "UO:0000010")},
    };
    return values;
  }
}

TEST(MetaInfoInterface, EveryKindOfValueReadsBackInKeyOrder)
{
  MetaInfoInterface object;
  for (const auto& [key, value] : everyKind()) object.setMetaValue(key, value);
  // The reference list is sorted by key, because metaValues() must iterate in key order whatever
  // the order of setting: "empty" is set first but has to come out after "double" and "doubles".
  // The comparison also needs DataValue equality to accept the stored NaN as equal to itself.
  auto expected = everyKind();
  std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(entries(object), expected);
  for (const auto& [key, value] : everyKind())
  {
    EXPECT_EQ(object.getMetaValue(key), value) << key;
    // The unit is compared separately, so the check does not depend on whether DataValue equality
    // looks at it.
    EXPECT_EQ(object.getMetaValue(key).getUnit(), value.getUnit()) << key;
    // An empty value still counts as present. Reading "empty" and reading "absent" both give an
    // empty DataValue, so metaValueExists is what tells the two apart.
    EXPECT_TRUE(object.metaValueExists(key)) << key;
  }
  EXPECT_EQ(object.metaValues().size(), everyKind().size());
  EXPECT_TRUE(object.getMetaValue("absent").isEmpty());
  EXPECT_EQ(object.getMetaValue("absent", DataValue(3)), DataValue(3));

  // replacing keeps one entry; removing the last leaves nothing
  object.setMetaValue("integer", String("now a text"));
  // The new value has another type than the old one, so the entry must change its stored type
  // along with its content.
  EXPECT_EQ(object.getMetaValue("integer"), DataValue("now a text"));
  EXPECT_EQ(object.metaValues().size(), everyKind().size());
  for (const auto& [key, value] : everyKind()) object.removeMetaValue(key);
  EXPECT_TRUE(object.isMetaEmpty());
  EXPECT_TRUE(entries(object).empty());
}

TEST(MetaInfoInterface, CopiesChangeIndependently)
{
  MetaInfoInterface original;
  original.setMetaValue("a", 1);
  original.setMetaValue("b", String("two"));
  MetaInfoInterface copy = original;
  EXPECT_EQ(copy, original);
  // The copy may still share its values with the original at this point; writing to it must
  // separate the two first, or the original would read 10 as well.
  copy.setMetaValue("a", 10);
  copy.removeMetaValue("b");
  EXPECT_EQ(original.getMetaValue("a"), DataValue(1));
  EXPECT_EQ(original.getMetaValue("b"), DataValue("two"));
  EXPECT_EQ(entries(copy), (std::vector<std::pair<String, DataValue>>{{"a", DataValue(10)}}));
  EXPECT_NE(copy, original);

  // The original is not read again after the move; only the target's content is checked.
  MetaInfoInterface moved = std::move(original);
  EXPECT_EQ(moved.getMetaValue("b"), DataValue("two"));
  moved.clearMetaInfo();
  EXPECT_TRUE(moved.isMetaEmpty());

  // equal values are equal objects, whatever the order they were set in
  MetaInfoInterface one, other;
  one.setMetaValue("x", 1.5);
  one.setMetaValue("y", 2);
  other.setMetaValue("y", 2);
  other.setMetaValue("x", 1.5);
  EXPECT_EQ(one, other);
}

TEST(MetaInfoInterface, PackedObjectsKeepTheirValuesAndChangeAlone)
{
  // as the annotated peaks of a spectrum
  std::vector<MetaInfoInterface> peaks(1000);
  for (int i = 0; i < 1000; ++i)
  {
    // Multiples of 3 get no annotation and multiples of 7 get a charge, so the pack mixes objects
    // with none, one and two values: 3 has none, 4 has "y4", 21 has a charge only and 7 has both.
    if (i % 3 != 0) peaks[i].setMetaValue("annotation", String("y") + String(i));
    if (i % 7 == 0) peaks[i].setMetaValue("charge", i);
  }
  peaks[998] = peaks[997]; // two objects of one store
  // These copies were taken before packing and serve as the reference, so pack() must leave values
  // reached through other objects as they were.
  const std::vector<MetaInfoInterface> before = peaks;
  MetaInfoInterface::pack(peaks.begin(), peaks.end());
  EXPECT_EQ(peaks, before);

  peaks[1].setMetaValue("annotation", String("b1"));
  peaks[2].clearMetaInfo();
  // Object 997 had only the annotation "y997", as 997 is not a multiple of 7. The new charge must
  // not show up in 998, which was assigned from it and therefore still has to equal the old 997.
  peaks[997].setMetaValue("charge", -1);
  EXPECT_EQ(peaks[1].getMetaValue("annotation"), DataValue("b1"));
  EXPECT_TRUE(peaks[2].isMetaEmpty());
  EXPECT_EQ(peaks[4].getMetaValue("annotation"), DataValue("y4"));
  EXPECT_EQ(peaks[7].getMetaValue("charge"), DataValue(7));
  EXPECT_EQ(peaks[998], before[997]);

  // an object outlives the others of its pack
  MetaInfoInterface kept = peaks[500];
  peaks.clear();
  EXPECT_EQ(kept.getMetaValue("annotation"), DataValue("y500"));
}

TEST(MetaInfoInterface, ThreadsReadAndCopyTheSameValues)
{
  MetaInfoInterface shared;
  shared.setMetaValue("k", String(40, 'v'));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
  {
    // The loop variable t is captured by value because it changes while the threads run; shared is
    // captured by reference so that the threads copy from one object at the same time.
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 2000; ++i)
      {
        MetaInfoInterface copy = shared;
        // Writes go to the thread's own copy only. The names come to 4 x 50 = 200 distinct keys,
        // so new and already used keys are set while other threads read.
        copy.setMetaValue("thread " + String(t) + " key " + String(i % 50), i);
        ASSERT_EQ(copy.getMetaValue("k"), DataValue(String(40, 'v')));
      }
    });
  }
  // Joining comes before the last check and before shared leaves scope, since the threads hold a
  // reference to it.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(shared.metaValues().size(), 1u);
}
