/*
 * Reads and writes peptide spectrum libraries in the MSP text format. For loading, a reader goes
 * through the text line by line: a name, header lines up to the peak count, then exactly that many
 * peaks. A name that is no peptide with a supported charge skips its entry with a warning, while
 * other malformed input throws with the line number. Spectra and identifications are collected in
 * two vectors that grow in step, and the caller's data is replaced only after the whole text was
 * read. For storing, a writer emits the same layout, and the output is committed only once all
 * entries are written.
 */
#include <Tarvex/FORMAT/MSPFile.h>

#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CHEMISTRY/ResidueDB.h>
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/CONCEPT/LogStream.h>
#include <Tarvex/DATASTRUCTURES/NumberText.h>
#include <Tarvex/FORMAT/File.h>
#include <Tarvex/FORMAT/AtomicOutputFile.h>
#include <Tarvex/FORMAT/LineReader.h>
#include <Tarvex/FORMAT/StoredText.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <ostream>

namespace Tarvex
{
  namespace
  {
    /// Modification names of older NIST libraries, with their UNIMOD names.
    const std::map<String, String>& nistAliases()
    {
      // Lookups are case-sensitive, which is why both "CAM" and "Cam" are listed. Callers use a
      // name that is not found here unchanged.
      static const std::map<String, String> aliases{
          {"CAM", "Carbamidomethyl"}, {"Pyro-glu", "Gln->pyro-Glu"}, {"Pyro_glu", "Gln->pyro-Glu"},
          {"Pyro-cmC", "Pyro-carbamidomethyl"}, {"O", "Oxidation"}, {"Cam", "Carbamidomethyl"}};
      return aliases;
    }

    // Returns a view into the caller's characters, so the result must not outlive them. The casts
    // are needed because std::isspace is undefined for negative char values, which bytes of UTF-8
    // text can be.
    std::string_view trimmed(std::string_view text)
    {
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
      while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
      return text;
    }

    // Succeeds only if the whole trimmed text is one number: "12" is accepted, "12x" is not,
    // because parsing stops before the end. An unsigned Number also refuses "-1".
    template <typename Number>
    bool parseNumber(std::string_view text, Number& value)
    {
      text = trimmed(text);
      // std::from_chars does not accept a leading plus sign, so "+2" is read as "2".
      if (!text.empty() && text.front() == '+') text.remove_prefix(1);
      const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
      return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
    }

    /// A text of the file in a message: one broken entry cannot flood the error output.
    String shown(const String& text) { return LineReader::shortened(text); }

    // What one library entry yields; filled completely before either part is handed to the result
    // vectors, so a skipped entry leaves no trace in them.
    struct Entry
    {
      RichPeakMap::SpectrumType spectrum;
      PeptideIdentification id;
    };

    // Parser for one file. Besides the line source it keeps two pieces of state: one line that was
    // read too far, and whether the current entry has had a modification list.
    class MSPReader
    {
    public:
      explicit MSPReader(const String& filename) : filename_(filename), lines_(filename) {}

      /// Appends one spectrum and one identification per entry.
      void read(std::vector<RichPeakMap::SpectrumType>& spectra, std::vector<PeptideIdentification>& ids)
      {
        String line;
        while (nextLine_(line))
        {
          // Blank lines between entries are allowed; after an entry's peaks the next line with
          // text must be a name.
          if (trimmed(line).empty()) continue;
          if (!isKey_(line, "Name")) fail_("expected 'Name:' to start an entry");
          Entry entry;
          if (!readEntry_(value_(line), entry)) continue;
          // The index counts the entries kept, not those in the file: if the second of three is
          // skipped, the third becomes "index=1". It has to be taken before the push_back below,
          // so that it equals the spectrum's position in the vector.
          const String native_id = "index=" + String(spectra.size());
          entry.spectrum.setNativeID(native_id);
          entry.id.setMetaValue(MetaValueKeys::spectrum_reference, native_id);
          // the annotations of all peaks in one allocation instead of one per peak
          MetaInfoInterface::pack(entry.spectrum.begin(), entry.spectrum.end());
          spectra.push_back(std::move(entry.spectrum));
          ids.push_back(std::move(entry.id));
        }
      }

    private:
      bool nextLine_(String& line)
      {
        // A returned line passed the text check when it was first read, so it is handed out
        // without a second one.
        if (has_pushed_back_)
        {
          has_pushed_back_ = false;
          line = std::move(pushed_back_);
          return true;
        }
        if (!lines_.next(line)) return false;
        if (!Internal::isStorableText(line)) fail_("the line holds a byte that is no UTF-8 text or a control character");
        return true;
      }

      // There is room for one line only; a second call before the next nextLine_() would overwrite
      // the first. skipEntry_() keeps to this, as it returns right after pushing.
      void pushBack_(String&& line)
      {
        pushed_back_ = std::move(line);
        has_pushed_back_ = true;
      }

      // Being noreturn, it lets callers go on after a failed check as if the check had held. The
      // number reported is that of the line last read.
      [[noreturn]] void fail_(const String& message) const
      {
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_,
                                    "malformed MSP file (line " + String(lines_.lineNumber()) + "): " + message);
      }

      // The colon must follow the key directly and case counts, so "Name" matches "Name: X/2" but
      // not "Names: X/2". The size test comes first because it makes the access behind the key
      // valid.
      static bool isKey_(const String& line, std::string_view key)
      {
        return line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == ':';
      }

      static String value_(const String& line) { return String(trimmed(std::string_view(line).substr(line.find(':') + 1))); }

      /// Skips to the next entry, saying why; an entry of no peptide is not an error.
      void skipEntry_(const String& reason)
      {
        // Lines of the skipped entry still go through nextLine_(), so an unstorable byte in them
        // ends the load, whereas a malformed header or peak there goes unnoticed. At the end of
        // the file nothing is pushed back and read() finishes normally.
        Log_warn << "While loading '" << filename_ << "' (line " << lines_.lineNumber() << "): " << reason << "; entry skipped\n";
        String line;
        while (nextLine_(line))
        {
          if (isKey_(line, "Name"))
          {
            pushBack_(std::move(line));
            return;
          }
        }
      }

      /// The residues, charge and short modification tags of "SEQUENCE/charge"; NIST names may tag
      /// modified residues ("IETM(O)R/2") and may carry a "_..." suffix after the charge.
      static bool splitName_(const String& name, String& letters, int& charge, std::vector<std::pair<size_t, String>>& tags)
      {
        // For "IETM(O)R/2" the letters become "IETMR", the tags hold position 3 with "O", and the
        // charge is 2. Positions count residues only, so they fit the sequence built from the
        // letters.
        const size_t slash = name.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        letters.clear();
        for (size_t i = 0; i < slash; ++i)
        {
          const char c = name[i];
          // A tag belongs to the letter before it, hence the size() - 1. An opening bracket before
          // any letter falls through to the residue test and makes the name invalid.
          if (c == '(' && !letters.empty())
          {
            const size_t close = name.find(')', i);
            if (close == std::string::npos || close > slash || close == i + 1) return false;
            tags.emplace_back(letters.size() - 1, name.substr(i + 1, close - i - 1));
            i = close;
            continue;
          }
          if (c < 'A' || c > 'Z' || !ResidueDB::getInstance().hasResidue(c)) return false;
          letters += c;
        }
        std::string_view rest = std::string_view(name).substr(slash + 1);
        // Cuts a suffix such as "_1" in "2_1"; without an underscore find() gives npos and the
        // whole text is kept.
        rest = rest.substr(0, rest.find('_'));
        return parseNumber(rest, charge);
      }

      bool readEntry_(const String& name, Entry& entry)
      {
        String letters;
        int charge = 0;
        std::vector<std::pair<size_t, String>> tags;
        if (!splitName_(name, letters, charge, tags))
        {
          skipEntry_("the entry name '" + shown(name) + "' is not SEQUENCE/charge");
          return false;
        }
        // parseNumber() accepts a minus sign for the signed charge, so negative values have to be
        // refused here. Zero is let through and stands for an unknown charge in the m/z
        // computation below.
        if (charge < 0 || charge > MSPFile::MAX_CHARGE)
        {
          skipEntry_("the entry '" + shown(name) + "' has a charge beyond 0 to " + String(MSPFile::MAX_CHARGE));
          return false;
        }
        AASequence sequence = AASequence::fromString(letters);
        // The flag is a member shared with applyMods_(), so it must be cleared for each entry;
        // otherwise a list in one entry would suppress the name tags of the next.
        has_mods_ = false;
        double precursor_mz = 0.0;
        bool has_precursor = false;
        size_t peak_count = 0;
        String line;
        while (true)
        {
          if (!nextLine_(line)) fail_("entry '" + shown(name) + "' ends before 'Num peaks:'");
          // Key comparison is case-sensitive, so each accepted spelling is tested. This line ends
          // the header, and the peaks must follow directly after it.
          if (isKey_(line, "Num peaks") || isKey_(line, "NumPeaks") || isKey_(line, "Num Peaks"))
          {
            if (!parseNumber(std::string_view(value_(line)), peak_count)) fail_("'" + shown(value_(line)) + "' is not a peak count");
            break;
          }
          // Reaching the next name means the peak count is missing; without this test the next
          // entry's header would be merged into this one.
          if (isKey_(line, "Name")) fail_("entry '" + shown(name) + "' has no 'Num peaks:' line");
          if (line.find(':') == std::string::npos)
          {
            if (trimmed(line).empty()) continue;
            fail_("expected 'Key: value' in the header of entry '" + shown(name) + "'");
          }
          // Parent= in a comment always sets the precursor m/z, while a PrecursorMZ line counts
          // only if none is known yet. Parent= therefore wins whichever of the two comes first.
          // Other keys, such as "MW", are ignored.
          if (isKey_(line, "Comment") || isKey_(line, "Comments"))
            readComment_(value_(line), sequence, entry.spectrum, precursor_mz, has_precursor);
          else if (isKey_(line, "PrecursorMZ") && !has_precursor)
          {
            if (!parseNumber(std::string_view(value_(line)), precursor_mz)) fail_("'" + shown(value_(line)) + "' is not an m/z");
            has_precursor = true;
          }
        }
        // Has to wait for the end of the header, because a comment with Mods= may stand on any
        // header line. Even "Mods=0" counts as a list and switches the name's tags off.
        if (!has_mods_) applyNameTags_(tags, sequence);
        // Computed after the modifications are applied, since they change the mass. A charge of 0
        // is treated as 1 because an m/z needs a charge.
        if (!has_precursor)
        {
          if (!sequence.hasMass())
            fail_("entry '" + shown(name) + "' names no precursor m/z, and its sequence holds a residue without a mass (X)");
          precursor_mz = sequence.getMZ(charge == 0 ? 1 : charge);
        }
        readPeaks_(peak_count, entry.spectrum);

        Precursor precursor;
        precursor.setMZ(precursor_mz);
        precursor.setCharge(charge);
        entry.spectrum.getPrecursors().push_back(precursor);
        entry.spectrum.setMSLevel(2);
        entry.id.setMZ(precursor_mz);
        entry.id.insertHit(PeptideHit(0.0, 1, charge, sequence));
        return true;
      }

      /// Without a Mods= list the name's tags ("M(O)") name the modifications.
      void applyNameTags_(const std::vector<std::pair<size_t, String>>& tags, AASequence& sequence)
      {
        for (const auto& [position, tag] : tags)
        {
          // The tag is tried under its alias, so "O" becomes "Oxidation". Failures of the lookup
          // are rethrown as a parse error that names the tag.
          auto alias = nistAliases().find(tag);
          try
          {
            setModification_(sequence, position, alias != nistAliases().end() ? alias->second : tag);
          }
          catch (const Exception::BaseException& e)
          {
            fail_("the modification tag '" + shown(tag) + "' of the name: " + LineReader::shortened(e.what(), 200));
          }
        }
      }

      // Splits the text at blanks into key=value items, where a quoted value may contain blanks.
      // For 'Consensus Parent=350.7 Note="a b"' the bare word is dropped, Parent sets the m/z and
      // Note becomes a meta value "a b". Values other than Mods and Parent are kept as text.
      void readComment_(const String& text, AASequence& sequence, RichPeakMap::SpectrumType& spectrum, double& parent,
                        bool& has_parent)
      {
        size_t i = 0;
        while (i < text.size())
        {
          while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
          const size_t start = i;
          while (i < text.size() && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
          const String key = text.substr(start, i - start);
          // The index already stands behind the word, so the loop moves on; only an equals sign at
          // this place starts a value.
          if (i >= text.size() || text[i] != '=') continue; // a bare word ("Consensus")
          ++i;
          String value;
          if (i < text.size() && text[i] == '"')
          {
            const size_t close = text.find('"', i + 1);
            if (close == std::string::npos) fail_("unclosed quote in the value of '" + shown(key) + "'");
            value = text.substr(i + 1, close - i - 1);
            i = close + 1;
          }
          else
          {
            const size_t begin = i;
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            value = text.substr(begin, i - begin);
          }
          if (key == "Mods")
            applyMods_(value, sequence);
          else if (key == "Parent")
          {
            if (!parseNumber(std::string_view(value), parent)) fail_("'" + shown(value) + "' is not an m/z (Parent)");
            has_parent = true;
          }
          else if (!key.empty())
            spectrum.setMetaValue(key, value);
        }
      }

      /// "N/pos,AA,Name/pos,AA,Name..." with 0-based positions.
      void applyMods_(const String& text, AASequence& sequence)
      {
        // For "2/0,C,CAM/3,M,Oxidation" the split gives three parts, and the leading 2 must equal
        // the number of parts after it. The emptiness test has to come first, because parts[0] and
        // size() - 1 rely on it.
        has_mods_ = true;
        StringList parts;
        text.split('/', parts);
        size_t count = 0;
        if (parts.empty() || !parseNumber(std::string_view(parts[0]), count) || count != parts.size() - 1)
          fail_("'" + shown(text) + "' is not a modification list (Mods=count/pos,residue,name/...)");
        for (size_t k = 1; k < parts.size(); ++k)
        {
          StringList fields;
          parts[k].split(',', fields);
          size_t position = 0;
          if (fields.size() != 3 || !parseNumber(std::string_view(fields[0]), position) || fields[1].size() != 1)
            fail_("'" + shown(parts[k]) + "' is not a modification (pos,residue,name)");
          // The range test protects the access to the residue. Comparing the letter as well
          // catches lists whose positions are shifted or belong to another peptide.
          if (position >= sequence.size() || sequence[position].getOneLetterCode() != fields[1][0])
            fail_("modification '" + shown(parts[k]) + "' does not fit the sequence '" +
                  shown(sequence.toUnmodifiedString()) + "'");
          String mod_name = fields[2];
          if (auto alias = nistAliases().find(mod_name); alias != nistAliases().end()) mod_name = alias->second;
          try
          {
            setModification_(sequence, position, mod_name);
          }
          catch (const Exception::BaseException& e)
          {
            fail_("modification '" + shown(parts[k]) + "': " + LineReader::shortened(e.what(), 200));
          }
        }
      }

      // Plain names go directly to the sequence. For a bracketed one such as "[+15.99]" on M, the
      // text "M[+15.99]" is parsed as a one-residue peptide and its modification is taken over.
      // Exceptions are left to the callers, which add the context.
      static void setModification_(AASequence& sequence, size_t position, const String& name)
      {
        if (name.size() < 3 || name.front() != '[' || name.back() != ']')
        {
          sequence.setModification(position, name);
          return;
        }
        // a modification known by mass only, as store() writes it
        AASequence probe = AASequence::fromString(String(sequence[position].getOneLetterCode()) + name);
        sequence.setModification(position, probe[0].getModification());
      }

      void readPeaks_(size_t count, RichPeakMap::SpectrumType& spectrum)
      {
        // The count comes from the file, so the reservation is capped: a broken, huge number
        // cannot claim memory before any peak was read. Longer lists simply grow beyond it.
        spectrum.reserve(std::min<size_t>(count, 100000));
        String line;
        for (size_t k = 0; k < count; ++k)
        {
          if (!nextLine_(line)) fail_("the file ends after " + String(k) + " of " + String(count) + " peaks");
          std::string_view rest = trimmed(line);
          // Fields may be separated by several blanks or tabs, so the rest is trimmed again after
          // each cut. A line with one field fails here, as does a blank line within the peaks.
          const size_t first_end = rest.find_first_of(" \t");
          double mz = 0.0;
          float intensity = 0.0f;
          if (first_end == std::string::npos || !parseNumber(rest.substr(0, first_end), mz))
            fail_("expected a peak 'm/z intensity [annotation]', found '" + shown(line) + "'");
          rest = trimmed(rest.substr(first_end));
          const size_t second_end = rest.find_first_of(" \t");
          if (!parseNumber(rest.substr(0, second_end), intensity))
            fail_("expected a peak 'm/z intensity [annotation]', found '" + shown(line) + "'");
          RichPeak1D peak(mz, intensity);
          // Must be tested before cutting, because substr() throws for npos. Only the outermost
          // quotes are removed, so quotes and blanks inside the annotation survive.
          if (second_end != std::string::npos)
          {
            std::string_view annotation = trimmed(rest.substr(second_end));
            if (annotation.size() >= 2 && annotation.front() == '"' && annotation.back() == '"')
              annotation = annotation.substr(1, annotation.size() - 2);
            peak.setMetaValue(MSPFile::PEAK_ANNOTATION, String(annotation));
          }
          spectrum.push_back(std::move(peak));
        }
      }

      String filename_;
      LineReader lines_;
      String pushed_back_;
      // Tells whether pushed_back_ holds a waiting line; the text alone cannot, as a moved-from
      // string has no specified content.
      bool has_pushed_back_ = false;
      bool has_mods_ = false;
    };

    /// Numbers of the library: the shortest text that reads back exactly, "NaN", "INF", "-INF".
    template <typename Floating>
    String numberText(Floating value)
    {
      // As a template it formats a float as a float: an intensity of 0.1f is written as "0.1"
      // instead of its longer double expansion, and readPeaks_() parses it back into a float.
      char text[NumberText::max_size];
      return String(text, NumberText::shortest(text, value, NumberText::Spelling::xml_schema));
    }

    /// "N/pos,AA,Name/..." of a sequence; terminal modifications sit at the first or last residue.
    String modsText(const AASequence& sequence)
    {
      // IETMR with oxidized M gives "1/3,M,Oxidation". The count is taken from the collected
      // items, so it always agrees with the list, as applyMods_() demands.
      StringList mods;
      auto add = [&](size_t position, const ResidueModification& mod) {
        mods.push_back(String(position) + "," + sequence[position].getOneLetterCode() + "," + mod.getId());
      };
      if (sequence.hasNTerminalModification() && !sequence.empty()) add(0, *sequence.getNTerminalModification());
      for (size_t i = 0; i < sequence.size(); ++i)
        if (sequence[i].isModified()) add(i, *sequence[i].getModification());
      if (sequence.hasCTerminalModification() && !sequence.empty())
        add(sequence.size() - 1, *sequence.getCTerminalModification());
      String text = String(mods.size());
      for (const String& mod : mods) text += "/" + mod;
      return text;
    }

    /// Refuses a text that the library cannot hold: no UTF-8 text XML could hold, or one that
    /// would break its line.
    void requireStorable(const String& filename, size_t spectrum, const String& field, const String& text)
    {
      // The reader applies the same text test to each line. Line breaks are checked separately
      // because they would split one value over two lines.
      if (Internal::isStorableText(text) && text.find_first_of("\r\n") == std::string::npos) return;
      throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                          "the " + field + " of spectrum " + String(spectrum) +
                                              " cannot be stored in an MSP library (a line break, a control character "
                                              "or no valid UTF-8)");
    }

    /// A Comment value: quoted when it holds blanks or is empty, which a double quote inside
    /// would end.
    String commentValue(const String& filename, size_t spectrum, const String& key, const String& value)
    {
      requireStorable(filename, spectrum, "value of '" + key + "'", value);
      // A leading double quote rules out the plain form, since the reader would take it as the
      // start of a quoted value. A quote further in, as in 5"x, is harmless as long as there are
      // no blanks.
      const bool plain = !value.empty() && value.front() != '"' &&
                         std::none_of(value.begin(), value.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
      if (plain) return value;
      if (value.find('"') != std::string::npos)
        throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename,
                                            "the value of '" + key + "' of spectrum " + String(spectrum) +
                                                " holds blanks and a double quote, which an MSP library cannot hold together");
      return "\"" + value + "\"";
    }

    /// The library text of an experiment.
    class MSPWriter
    {
    public:
      MSPWriter(const String& filename, const RichPeakMap& experiment) : filename_(filename), experiment_(experiment) {}

      void write(std::ostream& os) const
      {
        for (size_t i = 0; i < experiment_.size(); ++i)
        {
          const auto& spectrum = experiment_[i];
          const auto& ids = spectrum.getPeptideIdentifications();
          // An entry is named after its peptide, so a spectrum without one cannot be written. Only
          // the first hit of the first identification is used.
          if (ids.empty() || ids[0].getHits().empty())
          {
            Log_warn << "While storing '" << filename_ << "': spectrum " << i << " has no identification and is left out\n";
            continue;
          }
          const PeptideHit& hit = ids[0].getHits()[0];
          // The charge limits are those the reader applies, and the mass is needed for the MW
          // line. Such a spectrum is left out with a warning, whereas text that cannot be stored
          // throws.
          if (hit.getCharge() < 0 || hit.getCharge() > MSPFile::MAX_CHARGE || !hit.getSequence().hasMass())
          {
            Log_warn << "While storing '" << filename_ << "': the hit '" << hit.getSequence().toString() << "' of spectrum " << i
                     << " has the charge " << hit.getCharge() << " or a residue without a mass; a library holds charges 0 to "
                     << MSPFile::MAX_CHARGE << " and peptides of known masses, so it is left out\n";
            continue;
          }
          writeEntry_(os, i, spectrum, ids[0]);
        }
      }

    private:
      void writeEntry_(std::ostream& os, size_t index, const RichPeakMap::SpectrumType& spectrum, const PeptideIdentification& id) const
      {
        const PeptideHit& hit = id.getHits()[0];
        const AASequence& sequence = hit.getSequence();
        const int charge = hit.getCharge();
        // The measured precursor is preferred, then the m/z of the identification, and last the
        // value computed from the sequence, again with charge 0 taken as 1.
        double parent = 0.0;
        if (!spectrum.getPrecursors().empty())
          parent = spectrum.getPrecursors()[0].getMZ();
        else
          parent = id.hasMZ() ? id.getMZ() : sequence.getMZ(charge == 0 ? 1 : charge);
        // The name carries bare residues only; modifications go into Mods=, which the reader
        // prefers to tags in the name.
        os << "Name: " << sequence.toUnmodifiedString() << '/' << charge << '\n';
        os << "MW: " << numberText(sequence.getMonoWeight(Residue::Full, charge)) << '\n';
        os << "Comment: Parent=" << numberText(parent) << " Mods=" << modsText(sequence);
        for (const auto& [key, value] : spectrum.metaValues())
        {
          if (key == "Mods" || key == "Parent") continue; // written above
          // The reader ends a key at the first blank or equals sign, so such a key would come back
          // changed.
          if (key.empty() || key.find_first_of(" \t=") != std::string::npos)
            throw Exception::UnableToCreateFile(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename_,
                                                "the meta value key '" + key + "' of spectrum " + String(index) +
                                                    " cannot be stored in an MSP library (empty, or with a blank or '=')");
          requireStorable(filename_, index, "meta value key '" + key + "'", key);
          os << ' ' << key << '=' << commentValue(filename_, index, key, value.toString());
        }
        // Ends the comment line and announces the count, which the reader uses to know how many of
        // the following lines are peaks.
        os << "\nNum peaks: " << spectrum.size() << '\n';
        for (const RichPeak1D& peak : spectrum)
        {
          os << numberText(peak.getMZ()) << '\t' << numberText(peak.getIntensity());
          if (peak.metaValueExists(MSPFile::PEAK_ANNOTATION))
          {
            const String annotation = peak.getMetaValue(MSPFile::PEAK_ANNOTATION).toString();
            requireStorable(filename_, index, "peak annotation", annotation);
            os << "\t\"" << annotation << '"';
          }
          os << '\n';
        }
        os << '\n';
      }

      String filename_;
      // Held by reference, so the experiment must outlive the writer; store() uses it within a
      // single statement.
      const RichPeakMap& experiment_;
    };
  }

  void MSPFile::load(const String& filename, std::vector<PeptideIdentification>& ids, RichPeakMap& experiment) const
  {
    if (!File::exists(filename)) throw Exception::FileNotFound(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    if (!File::readable(filename)) throw Exception::FileNotReadable(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, filename);
    // Parsing fills local vectors, so an exception leaves the caller's identifications and
    // experiment as they were.
    std::vector<RichPeakMap::SpectrumType> spectra;
    std::vector<PeptideIdentification> identifications;
    File::whileReading(filename, [&] { MSPReader(filename).read(spectra, identifications); });
    experiment.clearSpectraAndSettings();
    experiment.setSpectra(std::move(spectra));
    ids = std::move(identifications);
  }

  void MSPFile::store(const String& filename, const RichPeakMap& experiment) const
  {
    AtomicOutputFile file(filename);
    MSPWriter(filename, experiment).write(file.stream());
    // Reached only if every entry was written; an exception from the writer bypasses the commit.
    file.commit();
  }
}
