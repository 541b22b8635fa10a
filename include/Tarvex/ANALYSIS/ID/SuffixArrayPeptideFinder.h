#pragma once

#include <Tarvex/CHEMISTRY/ResidueMassTable.h>
#include <Tarvex/CHEMISTRY/ResidueModification.h>
#include <Tarvex/CHEMISTRY/WeightWrapper.h>
#include <Tarvex/METADATA/PeptideEvidence.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace Tarvex
{
  /// Finds the peptides of a database whose neutral mass lies within a tolerance of given masses.
  ///
  /// The database is a text file whose lines each take one of these forms (blank lines are
  /// skipped, "\r\n" line ends are read too):
  /// - "DFPIANGER 1019.09 1": a peptide (AASequence text, modifications allowed), its m/z and
  ///   charge. The peptide is a candidate as it stands; its mass comes from the sequence, the
  ///   m/z and charge are only checked to be numbers.
  /// - "MKWVTFISLLLLFSSAYSRGVFRR...": a peptide or a whole protein (one-letter codes, a final
  ///   "*" ignored), digested by the method.
  /// - ">accession description": a FASTA header (UTF-8 text). The sequence lines that follow,
  ///   up to the next header, form one protein of that accession; without a header every line
  ///   is a sequence of its own without accession. Lines starting with ";" are comments.
  ///
  /// Method "trypticCompressed": trypsin cuts after K or R unless P follows; the candidates are
  /// the pieces between cuts and the joins of up to getMaxMissedCleavages() + 1 neighbouring
  /// pieces. The letters B, J, X and Z have no mass: a piece or a peptide line holding one gives
  /// no peptide (getMasslessPeptides() counts them), in both forms alike.
  ///
  /// Masses: in weight mode MONO a peptide's monoisotopic mass is matched; in weight mode AVERAGE
  /// its average or its monoisotopic mass, so that a precursor mass of either kind finds it
  /// (the two drift apart by about 0.06 % of the mass).
  ///
  /// Every distinct peptide is indexed once, sorted by mass, with its occurrences in the
  /// proteins, so a query costs a binary search plus its answers, whatever the size of the
  /// database.
  class SuffixArrayPeptideFinder
  {
  public:
    /// ((accessions, sequence), modifications): the accessions of the proteins the peptide
    /// occurs in separated by single blanks (empty without FASTA headers), the peptide's
    /// AASequence text, and the modifications the finder applied (always empty: none are).
    using Candidate = std::pair<std::pair<String, String>, String>;
    /// An indexed peptide, valid for the finder's lifetime and until it is re-indexed.
    using PeptideIndex = uint32_t;

    /// Reads and indexes the database. Throws Exception::InvalidValue for a method other than
    /// "trypticCompressed" or an unknown weight mode, Exception::FileNotFound or
    /// FileNotReadable, Exception::ParseError naming the file and line of a malformed line or
    /// of a header that is not UTF-8, and Exception::FileEmpty for a database without any
    /// sequence.
    SuffixArrayPeptideFinder(const String& database, const String& method,
                             WeightWrapper::WEIGHTMODE weight_mode = WeightWrapper::MONO);

    /// The mass tolerance in Da on either side of a query mass; at least 0.
    void setTolerance(double tolerance);
    double getTolerance() const { return tolerance_; }

    /// Only unmodified peptides are searched: 0 is the one value taken, any other throws
    /// Exception::NotImplemented.
    void setNumberOfModifications(unsigned int count);
    unsigned int getNumberOfModifications() const { return 0; }

    /// Sequence tags are not used to filter candidates: true throws Exception::NotImplemented.
    void setUseTags(bool use_tags);
    bool getUseTags() const { return false; }

    /// Fixed modifications that every fitting residue or peptide terminus carries in the masses
    /// of the candidates (a residue's anywhere, a terminus's at any residue; others are not
    /// fixed-able by mass and are left out). The candidates' texts stay unmodified. Changing
    /// them re-indexes the database.
    void setFixedModifications(const std::vector<const ResidueModification*>& modifications);

    /// Missed cleavages within a candidate (default 1). Changing it re-digests the database.
    void setMaxMissedCleavages(unsigned int count);
    unsigned int getMaxMissedCleavages() const { return max_missed_cleavages_; }

    /// Replaces `candidates` by one list per mass of `masses`, in their order: the peptides
    /// whose mass (see the class) lies in [mass - tolerance, mass + tolerance], lightest first
    /// (equal masses by sequence). A mass that is not a number gets an empty list.
    void getCandidates(std::vector<std::vector<Candidate>>& candidates, const std::vector<double>& masses) const;

    /// The same answer for one mass as indices of peptides, without their texts; `peptides`
    /// is replaced.
    void findPeptides(double mass, std::vector<PeptideIndex>& peptides) const;
    /// The AASequence text of an indexed peptide.
    std::string_view getSequence(PeptideIndex peptide) const;
    /// Every occurrence of an indexed peptide with a protein accession: the accession, the
    /// first and last residue's positions in the protein (from 0) and the residues before and
    /// after it (PeptideEvidence::N_TERMINAL_AA / C_TERMINAL_AA at the protein's ends). A
    /// peptide line's occurrence has unknown positions and residues.
    std::vector<PeptideEvidence> getEvidences(PeptideIndex peptide) const;

    /// The accessions of a candidate as a list.
    static StringList getAccessions(const Candidate& candidate);

    /// The number of distinct peptides indexed.
    size_t size() const { return peptides_.size(); }
    /// Pieces of sequences and peptide lines left out for a letter without a mass.
    size_t getMasslessPeptides() const { return massless_lines_ + massless_pieces_; }

  private:
    struct Protein
    {
      String accession;
      uint64_t begin;   ///< in residues_
      uint64_t length;
      bool digested;    ///< false: a peptide line, a candidate as it stands
      std::array<double, 2> mass; ///< of a peptide line by weight mode (NaN: a letter has no mass)
    };
    struct IndexedPeptide
    {
      double mass;            ///< in the weight mode
      float mono_deficit;     ///< mass less the monoisotopic mass (0 in weight mode MONO)
      uint32_t length;
      uint32_t first_occurrence; ///< in occurrences_, up to the next peptide's first_occurrence
    };
    struct Occurrence
    {
      uint32_t protein;
      uint32_t offset; ///< of the first residue in the protein
    };

    void readDatabase_(const String& filename);
    void addHeaderLine_(const String& filename, size_t line_number, const String& line);
    void addSequenceLine_(const String& filename, size_t line_number, String line);
    void addPeptideLine_(const String& filename, size_t line_number, const std::vector<String>& fields,
                         const String& accession);
    void index_();
    /// The masses of a peptide line's sequence with the fixed modifications, by weight mode.
    std::array<double, 2> peptideLineMasses_(const String& text) const;
    bool matches_(const IndexedPeptide& peptide, double mass) const;
    Candidate candidate_(const IndexedPeptide& peptide) const;

    WeightWrapper weights_;
    /// Residue masses with the fixed modifications.
    ResidueMassTable masses_;
    double tolerance_ = 0.0;
    unsigned int max_missed_cleavages_ = 1;
    /// The range of mono_deficit / mass over the index: how far the window of monoisotopic
    /// masses reaches into the array sorted by average masses.
    double lowest_deficit_share_ = 0.0;
    double highest_deficit_share_ = 0.0;
    size_t massless_lines_ = 0;
    size_t massless_pieces_ = 0;
    /// The residue text of every protein and peptide line, back to back.
    String residues_;
    std::vector<Protein> proteins_;
    std::vector<IndexedPeptide> peptides_;
    std::vector<Occurrence> occurrences_;
  };
}
