/*
 * Connects the public load and store calls to the two directions of the format: load checks that
 * the file exists and is readable before it calls read, so that these failures get exception types
 * of their own, and store builds a writer handler and passes it to save_.
 */
#include <Tarvex/FORMAT/MzIdentMLFile.h>

#include "MzIdentMLIO.h"

#include <Tarvex/FORMAT/File.h>

namespace Tarvex
{
  void MzIdentMLFile::load(const String& filename, std::vector<ProteinIdentification>& proteins,
                           std::vector<PeptideIdentification>& peptides) const
  {
    if (!File::exists(filename)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    if (!File::readable(filename)) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    Internal::MzIdentML::read(filename, getVersion(), proteins, peptides);
  }

  void MzIdentMLFile::store(const String& filename, const std::vector<ProteinIdentification>& proteins,
                            const std::vector<PeptideIdentification>& peptides) const
  {
    const auto writer = Internal::MzIdentML::makeWriter(filename, getVersion(), proteins, peptides);
    save_(filename, writer.get());
  }
}
