/*
 * Stores an empty PeakMap with plainOptions() and prints the resulting text.
 */
#include "WriterTestSupport.h"

using namespace Tarvex;
using namespace Tarvex::Test;

TEST(MzMLWriterGolden, EmptyMapPlain)
{
  PeakMap map;
  std::string text = storeToString(map, plainOptions());
  std::cout << text;
}
