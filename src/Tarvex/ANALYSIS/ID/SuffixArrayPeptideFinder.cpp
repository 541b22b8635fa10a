/*
 * Finds the peptides of a database whose mass lies near a query mass. Reading the file appends the
 * text of its sequences and peptide lines to one string, residues_, in which proteins_ marks the
 * ranges. index_ digests the sequences, sorts the pieces by mass and merges equal ones into
 * peptides_, with their places in occurrences_. Queries search that sorted array by bisection.
 * Whatever changes masses or pieces must run index_ again, and a PeptideIndex obtained earlier
 * then no longer holds, since it is a position in peptides_.
 */
#include <Tarvex/ANALYSIS/ID/SuffixArrayPeptideFinder.h>

#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/FORMAT/LineReader.h>
#include <Tarvex/FORMAT/StoredText.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>
#include <string_view>

namespace Tarvex
{
  namespace
  {
    // Stands in for the mass of a digested sequence, since index_ computes masses for its pieces
    // instead.
    constexpr double NO_MASS = std::numeric_limits<double>::quiet_NaN();
    constexpr size_t MONO = WeightWrapper::MONO;

    [[noreturn]] void throwLineError(const String& filename, size_t line_number, const String& line, const String& what)
    {
      throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, LineReader::shortened(line),
                                  "peptide database '" + filename + "', line " + String(static_cast<unsigned long>(line_number)) + ": " + what);
    }

    std::vector<String> whitespaceFields(const String& line)
    {
      std::vector<String> fields;
      std::istringstream stream(line);
      std::string field;
      while (stream >> field) fields.emplace_back(field);
      return fields;
    }

    /// B, J, X and Z: letters of FASTA files that stand for more than one residue or none known.
    bool isMasslessLetter(char c)
    {
      return c == 'B' || c == 'J' || c == 'X' || c == 'Z';
    }

    /// Whether the one-letter codes of an AASequence text (what stands outside "(...)" and
    /// "[...]") hold a letter without a mass.
    bool holdsMasslessLetter(const String& text)
    {
      // Tracks bracket nesting, so that letters inside a modification's name are not taken for
      // residues: "PEXK" holds a massless letter, "PEM(X)K" does not. An unmatched closing bracket
      // leaves the depth at 0.
      int depth = 0;
      for (char c : text)
      {
        if (c == '(' || c == '[') ++depth;
        else if (c == ')' || c == ']') depth = std::max(0, depth - 1);
        else if (depth == 0 && isMasslessLetter(static_cast<char>(std::toupper(static_cast<unsigned char>(c))))) return true;
      }
      return false;
    }

    /// Positions after which trypsin cuts, with the start and end of the protein.
    std::vector<uint64_t> trypticBounds(std::string_view protein)
    {
      // "AKRPGR" gives {0, 2, 6}: a cut after K, none between R and P, and the end. The loop stops
      // before the last residue, so a final K or R does not enter the end twice. An empty protein
      // gives {0}, which encloses no piece.
      std::vector<uint64_t> bounds{0};
      for (size_t i = 0; i + 1 < protein.size(); ++i)
      {
        if ((protein[i] == 'K' || protein[i] == 'R') && protein[i + 1] != 'P') bounds.push_back(i + 1);
      }
      if (!protein.empty()) bounds.push_back(protein.size());
      return bounds;
    }
  }

  SuffixArrayPeptideFinder::SuffixArrayPeptideFinder(const String& database, const String& method,
                                                     WeightWrapper::WEIGHTMODE weight_mode)
      : weights_(weight_mode)
  {
    if (method != "trypticCompressed")
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the peptide finder's one method is 'trypticCompressed'", method);
    }
    // index_ works on what readDatabase_ collects, so the order is fixed.
    readDatabase_(database);
    index_();
  }

  void SuffixArrayPeptideFinder::setTolerance(double tolerance)
  {
    // Written as a negation so that NaN is refused as well. The tolerance is read at query time
    // only, so no new index is needed.
    if (!(tolerance >= 0.0) || std::isinf(tolerance))
    {
      throw Exception::InvalidValue(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                    "the mass tolerance is a finite number of Da, at least 0", String(tolerance));
    }
    tolerance_ = tolerance;
  }

  void SuffixArrayPeptideFinder::setNumberOfModifications(unsigned int count)
  {
    if (count != 0)
    {
      throw Exception::NotImplemented(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                      "the peptide finder searches unmodified peptides only (0 modifications)");
    }
  }

  void SuffixArrayPeptideFinder::setUseTags(bool use_tags)
  {
    if (use_tags)
    {
      throw Exception::NotImplemented(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION,
                                      "the peptide finder does not filter candidates by sequence tags");
    }
  }

  void SuffixArrayPeptideFinder::setFixedModifications(const std::vector<const ResidueModification*>& modifications)
  {
    masses_ = ResidueMassTable(modifications);
    for (Protein& protein : proteins_)
    {
      // Peptide lines store their masses, so these are recomputed from the stored text; digested
      // sequences get theirs in index_. A NaN mass is left as it is, which keeps that peptide out
      // of the index.
      if (!protein.digested && !std::isnan(protein.mass[MONO]))
      {
        protein.mass = peptideLineMasses_(String(residues_.substr(protein.begin, protein.length)));
      }
    }
    index_();
  }

  std::array<double, 2> SuffixArrayPeptideFinder::peptideLineMasses_(const String& text) const
  {
    AASequence peptide = AASequence::fromString(text);
    // The result is {monoisotopic, average}. Unmodified text goes through the residue table; a
    // peptide with modifications of its own has the fixed ones applied to it and is weighed as an
    // AASequence.
    if (!peptide.isModified())
    {
      return {masses_.peptideMass(text, WeightWrapper::MONO), masses_.peptideMass(text, WeightWrapper::AVERAGE)};
    }
    for (const ResidueModification* modification : masses_.fixed()) peptide.applyFixedModification(*modification);
    return {peptide.getMonoWeight(), peptide.getAverageWeight()};
  }

  void SuffixArrayPeptideFinder::setMaxMissedCleavages(unsigned int count)
  {
    // An unchanged count skips the costly rebuild.
    if (count == max_missed_cleavages_) return;
    max_missed_cleavages_ = count;
    index_();
  }

  void SuffixArrayPeptideFinder::readDatabase_(const String& filename)
  {
    LineReader lines(filename); // bounds the line length: a file without line ends cannot exhaust memory
    String accession;          // of the last FASTA header
    bool seen_header = false;
    bool open_protein = false; // the next sequence line continues the last protein
    String line;
    while (lines.next(line))
    {
      const size_t line_number = lines.lineNumber();
      line.trim();
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '>')
      {
        addHeaderLine_(filename, line_number, line);
        std::vector<String> words = whitespaceFields(line.substr(1));
        accession = words.empty() ? String() : words.front();
        seen_header = true;
        open_protein = true;
        continue;
      }
      std::vector<String> fields = whitespaceFields(line);
      if (fields.size() == 1)
      {
        // Without an open protein, a sequence line starts a new one under the last accession.
        // Before the first header this happens for each line, as open_protein then stays false;
        // after a header, further lines extend the same protein.
        if (!open_protein) proteins_.push_back(Protein{accession, residues_.size(), 0, true, {NO_MASS, NO_MASS}});
        open_protein = seen_header;
        addSequenceLine_(filename, line_number, line);
      }
      else if (fields.size() == 3)
      {
        addPeptideLine_(filename, line_number, fields, accession);
        // A peptide line ends the open protein. A protein is one contiguous range of residues_,
        // and the peptide's text may now lie behind it, so later residues cannot be added to it.
        open_protein = false;
      }
      else
      {
        throwLineError(filename, line_number, line,
                       "expected a sequence, or a peptide with its m/z and charge, not " +
                           String(static_cast<unsigned long>(fields.size())) + " fields");
      }
    }
    // Headers alone, or peptide lines that were left out for a massless letter, count as an empty
    // file.
    bool any_residue = std::any_of(proteins_.begin(), proteins_.end(), [](const Protein& p) { return p.length > 0; });
    if (!any_residue) throw Exception::FileEmpty(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
  }

  void SuffixArrayPeptideFinder::addHeaderLine_(const String& filename, size_t line_number, const String& line)
  {
    // Accessions travel into identification files, which hold only UTF-8 text that XML can hold.
    if (!Internal::isStorableText(line))
    {
      throwLineError(filename, line_number, Internal::printableText(line), "the header is not UTF-8 text or holds a control character");
    }
    if (proteins_.size() >= std::numeric_limits<uint32_t>::max())
    {
      throwLineError(filename, line_number, line, "more than 4294967294 proteins");
    }
    std::vector<String> words = whitespaceFields(line.substr(1));
    proteins_.push_back(Protein{words.empty() ? String() : words.front(), residues_.size(), 0, true, {NO_MASS, NO_MASS}});
  }

  void SuffixArrayPeptideFinder::addSequenceLine_(const String& filename, size_t line_number, String line)
  {
    // A closing '*' is dropped before the letter check, which would refuse it. back() needs a
    // non-empty line; readDatabase_ skips empty ones.
    if (line.back() == '*') line.pop_back();
    line.toUpper();
    for (char c : line)
    {
      if (c < 'A' || c > 'Z') throwLineError(filename, line_number, line, "a sequence holds letters only");
    }
    // Offsets and lengths within a protein are stored in 32 bits by the index, so a longer protein
    // could not be addressed.
    if (proteins_.back().length + line.size() > std::numeric_limits<uint32_t>::max())
    {
      throwLineError(filename, line_number, line, "a protein of more than 4294967295 residues");
    }
    residues_ += line;
    proteins_.back().length += line.size();
  }

  void SuffixArrayPeptideFinder::addPeptideLine_(const String& filename, size_t line_number,
                                                 const std::vector<String>& fields, const String& accession)
  {
    // A letter without a mass leaves the peptide out, as it leaves out the pieces of a sequence.
    const bool massless = holdsMasslessLetter(fields[0]);
    AASequence peptide;
    try
    {
      if (!massless) peptide = AASequence::fromString(fields[0]);
      // These two calls only check that the fields are numbers; the values are dropped, and the
      // mass comes from the peptide itself.
      fields[1].toDouble();
      fields[2].toInt();
    }
    catch (const Exception::BaseException& e)
    {
      throwLineError(filename, line_number, fields[0] + " " + fields[1] + " " + fields[2],
                     String("expected a peptide, its m/z and charge: ") + e.what());
    }
    if (massless)
    {
      ++massless_lines_;
      return;
    }
    if (peptide.empty()) throwLineError(filename, line_number, fields[0], "the peptide is empty");
    // The text is written anew from the parsed peptide, and its size becomes the length. For a
    // modified peptide, that counts the characters of the modifications too, not just residues.
    String text = peptide.toString();
    // Unmodified peptides are summed like digested ones, so that equal texts get equal masses.
    proteins_.push_back(Protein{accession, residues_.size(), text.size(), false, peptideLineMasses_(text)});
    residues_ += text;
  }

  void SuffixArrayPeptideFinder::index_()
  {
    // One place where a peptide occurs, before equal peptides are merged. offset counts from the
    // start of the protein, not of residues_.
    struct Entry
    {
      double mass;
      float mono_deficit;
      uint32_t length;
      uint32_t protein;
      uint32_t offset;
    };
    std::vector<Entry> entries;
    const size_t mode = weights_.getWeightMode();
    auto add = [&](uint32_t protein, uint64_t offset, uint64_t length, double mono, double average) {
      const double mass = mode == MONO ? mono : average;
      // The deficit is what the weight mode's mass has above the monoisotopic one, so mass -
      // mono_deficit restores the latter up to float precision. In monoisotopic mode it is 0.
      entries.push_back(Entry{mass, static_cast<float>(mass - mono), static_cast<uint32_t>(length), protein,
                              static_cast<uint32_t>(offset)});
    };

    // Counted anew at each rebuild, as the number of pieces depends on the missed cleavages.
    massless_pieces_ = 0;
    for (uint32_t p = 0; p < proteins_.size(); ++p)
    {
      const Protein& protein = proteins_[p];
      if (!protein.digested)
      {
        if (!std::isnan(protein.mass[MONO])) add(p, 0, protein.length, protein.mass[0], protein.mass[1]);
        continue;
      }
      const std::string_view sequence(residues_.data() + protein.begin, protein.length);
      const std::vector<uint64_t> bounds = trypticBounds(sequence);
      for (size_t first = 0; first + 1 < bounds.size(); ++first)
      {
        // Joins grow piece by piece; a letter without a mass (NaN) spoils every longer join.
        double mono = masses_.termini(WeightWrapper::MONO);
        double average = masses_.termini(WeightWrapper::AVERAGE);
        // last - first is the number of pieces joined, one more than the missed cleavages. With
        // bounds {0, 2, 6} and one missed cleavage, the peptides are 0-2, 0-6 and 2-6.
        for (size_t last = first + 1; last < bounds.size() && last - first <= max_missed_cleavages_ + 1; ++last)
        {
          const std::string_view piece = sequence.substr(bounds[last - 1], bounds[last] - bounds[last - 1]);
          mono += masses_.chainMass(piece, WeightWrapper::MONO);
          average += masses_.chainMass(piece, WeightWrapper::AVERAGE);
          if (std::isnan(mono))
          {
            // Counts starting points whose joins run into a massless letter, not the joins left
            // out. One such piece can therefore be counted from several starts.
            ++massless_pieces_;
            break;
          }
          add(p, bounds[first], bounds[last] - bounds[first], mono, average);
        }
      }
    }

    // Equal texts have equal masses, so sorting by mass, then text, puts them side by side.
    auto text_of = [&](const Entry& e) {
      return std::string_view(residues_.data() + proteins_[e.protein].begin + e.offset, e.length);
    };
    // Protein and offset break ties, so the occurrences of a peptide follow the order of the
    // database. NaN masses must not get here, as they would break the strict ordering that
    // std::sort requires.
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
      if (a.mass != b.mass) return a.mass < b.mass;
      const int order = text_of(a).compare(text_of(b));
      if (order != 0) return order < 0;
      return a.protein != b.protein ? a.protein < b.protein : a.offset < b.offset;
    });

    peptides_.clear();
    occurrences_.clear();
    // Starting from 0 keeps the lowest share at or below 0 and the highest at or above it, so the
    // search window is not narrower than the plain tolerance. In monoisotopic mode both remain 0.
    lowest_deficit_share_ = 0.0;
    highest_deficit_share_ = 0.0;
    occurrences_.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
      const Entry& e = entries[i];
      // The text is compared too, since different peptides, such as two orders of the same
      // residues, can have the same mass.
      const bool same_peptide = i > 0 && e.mass == entries[i - 1].mass && text_of(e) == text_of(entries[i - 1]);
      if (!same_peptide)
      {
        // Only the first occurrence is stored. The occurrences of a peptide end where those of the
        // next one begin, so both arrays must be filled in this same order.
        peptides_.push_back(IndexedPeptide{e.mass, e.mono_deficit, e.length, static_cast<uint32_t>(occurrences_.size())});
        if (e.mass > 0.0)
        {
          lowest_deficit_share_ = std::min(lowest_deficit_share_, double(e.mono_deficit) / e.mass);
          highest_deficit_share_ = std::max(highest_deficit_share_, double(e.mono_deficit) / e.mass);
        }
      }
      occurrences_.push_back(Occurrence{e.protein, e.offset});
    }
    peptides_.shrink_to_fit();
    occurrences_.shrink_to_fit();
  }

  std::string_view SuffixArrayPeptideFinder::getSequence(PeptideIndex peptide) const
  {
    // The index is not checked; it must come from findPeptides on the current index. The returned
    // view points into residues_ and must not outlive the finder.
    const IndexedPeptide& indexed = peptides_[peptide];
    const Occurrence& first = occurrences_[indexed.first_occurrence];
    return std::string_view(residues_.data() + proteins_[first.protein].begin + first.offset, indexed.length);
  }

  std::vector<PeptideEvidence> SuffixArrayPeptideFinder::getEvidences(PeptideIndex peptide) const
  {
    const IndexedPeptide& indexed = peptides_[peptide];
    // The last peptide has no successor, so its occurrences run to the end of the array.
    const size_t end = peptide + 1 < peptides_.size() ? peptides_[peptide + 1].first_occurrence : occurrences_.size();
    std::vector<PeptideEvidence> evidences;
    for (size_t i = indexed.first_occurrence; i < end; ++i)
    {
      const Protein& protein = proteins_[occurrences_[i].protein];
      if (protein.accession.empty()) continue;
      // A peptide line has no surrounding protein sequence, so its evidence names the accession
      // without positions or neighbours.
      if (!protein.digested)
      {
        evidences.emplace_back(protein.accession);
        continue;
      }
      const uint32_t offset = occurrences_[i].offset;
      const uint64_t last = offset + indexed.length - 1;
      // Positions are zero-based and last is inclusive. For RPGR in the protein AKRPGR, offset is
      // 2 and last is 5; before is 'K', and after is the C-terminal mark because last + 1 equals
      // the length of 6.
      const char before = offset == 0 ? PeptideEvidence::N_TERMINAL_AA : residues_[protein.begin + offset - 1];
      const char after = last + 1 == protein.length ? PeptideEvidence::C_TERMINAL_AA : residues_[protein.begin + last + 1];
      // Positions beyond what the evidence holds are left unknown.
      const bool representable = last <= uint64_t(std::numeric_limits<int>::max());
      evidences.emplace_back(protein.accession, representable ? int(offset) : PeptideEvidence::UNKNOWN_POSITION,
                             representable ? int(last) : PeptideEvidence::UNKNOWN_POSITION, before, after);
    }
    return evidences;
  }

  SuffixArrayPeptideFinder::Candidate SuffixArrayPeptideFinder::candidate_(const IndexedPeptide& peptide) const
  {
    // The index is derived from the address, so peptide must be an element of peptides_ itself; a
    // copy would give a meaningless index.
    const PeptideIndex index = static_cast<PeptideIndex>(&peptide - peptides_.data());
    const size_t end = index + 1 < peptides_.size() ? peptides_[index + 1].first_occurrence : occurrences_.size();
    String accessions;
    for (size_t i = peptide.first_occurrence; i < end; ++i)
    {
      const String& accession = proteins_[occurrences_[i].protein].accession;
      if (accession.empty()) continue;
      bool listed = false;
      // An accession is listed once, although a peptide may occur repeatedly in one protein or in
      // several entries of the same name. Looking back over the earlier occurrences keeps the
      // database order, at a cost that grows with the square of their number.
      for (size_t j = peptide.first_occurrence; j < i && !listed; ++j)
      {
        listed = proteins_[occurrences_[j].protein].accession == accession;
      }
      if (listed) continue;
      // A blank can separate the accessions because they are first words of header lines and hold
      // no whitespace; getAccessions splits at it again.
      if (!accessions.empty()) accessions += ' ';
      accessions += accession;
    }
    return Candidate{{accessions, String(getSequence(index))}, String()};
  }

  bool SuffixArrayPeptideFinder::matches_(const IndexedPeptide& peptide, double mass) const
  {
    // Either the weight mode's mass or the monoisotopic mass may match, with the limit itself
    // included.
    return std::fabs(peptide.mass - mass) <= tolerance_ || std::fabs(peptide.mass - peptide.mono_deficit - mass) <= tolerance_;
  }

  void SuffixArrayPeptideFinder::findPeptides(double mass, std::vector<PeptideIndex>& peptides) const
  {
    peptides.clear();
    // NaN compares false with everything and would upset the search below, so it yields no
    // peptides.
    if (std::isnan(mass)) return;
    // mass - deficit within the tolerance, with deficit = share * mass: the window of masses
    // that holds every monoisotopic match as well as every match of the weight mode's mass.
    const double low = mass - tolerance_;
    const double high = mass + tolerance_;
    // Solving mass * (1 - share) for the window's edge gives the division. For a negative low,
    // when the query is smaller than the tolerance, the quotient can lie above low, which is why
    // the smaller value is taken.
    const double first_mass = std::min(low, low / (1.0 - lowest_deficit_share_));
    // With a query of 1000, a tolerance of 0.5 and a highest share of 0.001, the window ends at
    // 1000.5 / 0.999, about 1001.50. A share of 1 or more would make the divisor zero or negative,
    // so the window is then open upwards.
    const double last_mass = highest_deficit_share_ < 1.0 ? std::max(high, high / (1.0 - highest_deficit_share_))
                                                          : std::numeric_limits<double>::infinity();
    auto first = std::lower_bound(peptides_.begin(), peptides_.end(), first_mass,
                                  [](const IndexedPeptide& peptide, double m) { return peptide.mass < m; });
    for (auto it = first; it != peptides_.end() && it->mass <= last_mass; ++it)
    {
      // The window may hold peptides that match by neither mass, so each is tested. The indices
      // come out by rising mass.
      if (matches_(*it, mass)) peptides.push_back(static_cast<PeptideIndex>(it - peptides_.begin()));
    }
  }

  void SuffixArrayPeptideFinder::getCandidates(std::vector<std::vector<Candidate>>& candidates,
                                               const std::vector<double>& masses) const
  {
    // Entry i answers masses[i] and stays empty if nothing matches. found is reused, as
    // findPeptides clears it on each call.
    candidates.assign(masses.size(), {});
    std::vector<PeptideIndex> found;
    for (size_t i = 0; i < masses.size(); ++i)
    {
      findPeptides(masses[i], found);
      candidates[i].reserve(found.size());
      for (PeptideIndex peptide : found) candidates[i].push_back(candidate_(peptides_[peptide]));
    }
  }

  StringList SuffixArrayPeptideFinder::getAccessions(const Candidate& candidate)
  {
    return whitespaceFields(candidate.first.first);
  }
}
