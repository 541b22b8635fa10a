#pragma once

#include <Tarvex/DATASTRUCTURES/String.h>

namespace Tarvex
{
  /// The file formats the suite knows, with stable numeric values (tools compare and log them).
  struct FileTypes
  {
    enum Type
    {
      UNKNOWN = 0,
      FEATUREXML = 5,
      IDXML = 6,
      CONSENSUSXML = 7,
      MZML = 12,
      MZIDENTML = 16,
      MSP = 21,
      CSV = 30,
      TSV = 31,
      TXT = 32,
      INI = 33,
      FASTA = 34,
      DAT = 35
    };

    /// The format's usual name ("mzML", "featureXML", ...); "unknown" for UNKNOWN.
    static String typeToName(Type type);
    /// The type named `name` (case-insensitive); UNKNOWN when no type has that name.
    static Type nameToType(const String& name);
  };

  /// Decides the format of a file from its name.
  class FileHandler
  {
  public:
    /// The type given by the extension of `filename` (case-insensitive; ".mzid" is mzIdentML);
    /// UNKNOWN without a known extension. The file is not opened.
    static FileTypes::Type getType(const String& filename);
    static FileTypes::Type getTypeByFileName(const String& filename) { return getType(filename); }
  };
}
