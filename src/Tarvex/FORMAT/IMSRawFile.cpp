/*
 * Gives the raw file readers one way to open input, report a failed read and scale intensities.
 */
#include <Tarvex/FORMAT/IMSRawFile.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

namespace Tarvex::IMSRawFile
{
  double intensityFactor(const String& intens_unit, double u)
  {
    // Unit "V" with u = -5 gives -1000; any other unit with u = 0 gives 1.
    const double factor = intens_unit == "V" ? 1000.0 : 1.0;
    return u < 0.0 ? -factor : factor;
  }

  double intensityFactor(const MetaInfoInterface& map)
  {
    return intensityFactor(map.getMetaValue(MetaValueKeys::intensity_unit, DataValue("")).toString(),
                           map.getMetaValue(MetaValueKeys::potential_difference, DataValue(0.0)));
  }

  std::ifstream openInput(const String& path)
  {
    // Binary mode keeps the platform from translating line ends, which would alter binary numbers.
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file)
    {
      throw Exception::IOException(exception_source, __LINE__, "<unknown>", path,
                                   "the file could not be opened for reading");
    }
    return file;
  }

  // `line` comes from the caller, so the exception names the place where reading failed.
  void throwReadError(const String& path, int line)
  {
    throw Exception::IOException(exception_source, line, "<unknown>", path, "reading the file failed");
  }
}
