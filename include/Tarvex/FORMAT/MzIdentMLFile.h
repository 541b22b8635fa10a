#pragma once

#include <Tarvex/FORMAT/XMLFile.h>
#include <Tarvex/METADATA/PeptideIdentification.h>
#include <Tarvex/METADATA/ProteinIdentification.h>

#include <vector>

namespace Tarvex
{
  /// Identification results as mzIdentML (PSI). Reading takes versions 1.1 and 1.2 as search
  /// engines write them, without schema validation: every SpectrumIdentification becomes a
  /// ProteinIdentification (engine, protocol, threshold, database, spectra files, the database
  /// sequences as protein hits) and every SpectrumIdentificationResult a PeptideIdentification
  /// of it ("spectrumID" as "spectrum_reference", retention time, experimental m/z, the items
  /// as hits with charge, rank, sequence with modifications and substitutions, evidences,
  /// scores, decoy and pass flags and the calculated m/z). Writing gives mzIdentML 1.1.0 that
  /// validates against the PSI schema and that other tools read (spectrum IDs, spectra data,
  /// decoy and pass flags, scores as PSI-MS terms); a store and a load give the lists back.
  /// The mapping and what is not kept: docs/formats.md.
  class MzIdentMLFile : public Internal::XMLFile
  {
  public:
    MzIdentMLFile() : Internal::XMLFile("http://psidev.info/files/mzIdentML1.1.0.xsd", "1.1.0") {}

    /// Replaces both lists by the file's content. Throws Exception::FileNotFound or
    /// FileNotReadable, and Exception::ParseError naming the file and the line or element for
    /// a broken file (malformed XML, a missing required attribute, a reference to an element
    /// that is not there, a peptide that cannot be read); the lists are untouched then.
    void load(const String& filename, std::vector<ProteinIdentification>& proteins,
              std::vector<PeptideIdentification>& peptides) const;

    /// Writes the lists in one pass to a temporary file beside `filename` that replaces it
    /// when complete. An identification without hits is written with one item of an empty
    /// peptide, a search run without identifications with one result marked as standing in
    /// for none (reading drops both again). Throws Exception::UnableToCreateFile (also for a
    /// hit of a charge beyond -100 to 100 and a text XML cannot hold) or
    /// Exception::IOException.
    void store(const String& filename, const std::vector<ProteinIdentification>& proteins,
               const std::vector<PeptideIdentification>& peptides) const;
  };
}
