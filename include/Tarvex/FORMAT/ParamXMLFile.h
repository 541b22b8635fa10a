#pragma once

#include <Tarvex/DATASTRUCTURES/Param.h>

namespace Tarvex
{
  /// Parameter (INI) files in XML, read with Xerces-C. A file stores a Param exactly: order,
  /// types, values (doubles in their shortest exact form), descriptions, tags, restrictions and
  /// section descriptions.
  ///
  /// \code
  /// <?xml version="1.0" encoding="UTF-8"?>
  /// <PARAMETERS version="1">
  ///   <NODE name="DriftMapSlicer" description="...">
  ///     <ITEM name="in" type="string" value="a.mzML" description="Input file." tags="input file,required">
  ///       <FORMAT value="mzML"/>
  ///     </ITEM>
  ///     <ITEM name="resample_step_rt" type="int" value="1" description="..." min="1"/>
  ///     <ITEM name="unit" type="string" value="V" description="...">
  ///       <VALID value="V"/><VALID value="mV"/>
  ///     </ITEM>
  ///     <ITEMLIST name="files" type="string" description="...">
  ///       <LISTITEM value="a.mzML"/>
  ///     </ITEMLIST>
  ///     <NODE name="algorithm" description="Algorithm section">...</NODE>
  ///   </NODE>
  /// </PARAMETERS>
  /// \endcode
  /// `type` is "string", "int" or "double"; "min"/"max" appear only when set; tags are joined by
  /// commas (so a tag holds no comma). A NODE appears once per run of entries of its section,
  /// so that the order of entries survives.
  class ParamXMLFile
  {
  public:
    /// Writes through an AtomicOutputFile. Throws Exception::UnableToCreateFile (also for a tag
    /// with a comma or a text with a control character that XML cannot hold) or
    /// Exception::IOException (write failed).
    void store(const String& filename, const Param& param) const;
    /// Replaces `param` by the file's content. Throws Exception::FileNotFound or
    /// Exception::ParseError (naming the file and line) for a malformed file.
    void load(const String& filename, Param& param) const;
  };
}
