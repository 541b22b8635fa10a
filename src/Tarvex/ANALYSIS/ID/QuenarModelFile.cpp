/*
 * Saves a model as line-based text and reads it back strictly. Writing goes from the header
 * through the parameters, the spectrum count and the table cells that have weight to a closing
 * 'end' line. Reading splits each line at blanks, picks a handler by its first word and stores the
 * sums in the cell its fields name. Parameters are collected on the way and handed to the caller's
 * callback only once the whole text has been parsed. Writer and reader mirror each other, so a
 * change to field order, numbering base or escaping must be made on both sides.
 */
#include <Tarvex/ANALYSIS/ID/QuenarModelFile.h>

#include <Tarvex/CHEMISTRY/ModificationsDB.h>
#include <Tarvex/CONCEPT/Exception.h>

#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

namespace Tarvex
{
  namespace
  {
    using Ion = QuenarFragmentIon;
    using Tables = QuenarModelTables;

    // Upper bound on the characters held for one line, 1048576, so input without line breaks
    // cannot grow the buffer without end.
    constexpr size_t longest_line = 1 << 20;
    // Checked against the announced item count before a list is read.
    constexpr size_t most_list_items = 100000;

    // Keeps a text on one line of the file. The backslash is escaped too, so that a backslash
    // followed by n in the text, written as two backslashes and n, stays distinct from a line
    // break, written as one backslash and n. Carriage returns are escaped because nextLine_()
    // drops one at the end of a line.
    String escapeText(const String& text)
    {
      String escaped;
      for (char c : text)
      {
        if (c == '\\') escaped += "\\\\";
        else if (c == '\n') escaped += "\\n";
        else if (c == '\r') escaped += "\\r";
        else escaped += c;
      }
      return escaped;
    }

    String number(double value) { return String::shortest(value); }

    void writeParameters(std::ostream& os, const Param& parameters)
    {
      for (const Param::ParamEntry& entry : parameters)
      {
        os << "parameter " << entry.name << ' ';
        const DataValue& value = entry.value;
        switch (value.valueType())
        {
          case DataValue::INT_VALUE: os << "int " << value.toInt() << '\n'; break;
          case DataValue::DOUBLE_VALUE: os << "double " << number(value.toDouble()) << '\n'; break;
          case DataValue::STRING_LIST:
          {
            const StringList items = value.toStringList();
            // The count tells the reader how many 'item' lines belong to this parameter; items get
            // lines of their own because they may contain blanks.
            os << "stringlist " << items.size() << '\n';
            for (const String& item : items) os << "item " << escapeText(item) << '\n';
            break;
          }
          // Values of other types are written as their text and come back as strings.
          default: os << "string " << escapeText(value.toString()) << '\n'; break;
        }
      }
    }

    void writeSums(std::ostream& os, const Tables::Sums& sums)
    {
      os << ' ' << number(sums.intensity) << ' ' << number(sums.weight) << '\n';
    }

    void writeBase(std::ostream& os, const Tables& tables)
    {
      for (int pathway = 0; pathway < Ion::NUMBER_OF_PATHWAYS; ++pathway)
        for (int kind = 0; kind < Ion::NUMBER_OF_ION_KINDS; ++kind)
          for (int charge_class = 0; charge_class < Tables::NUMBER_OF_CHARGE_CLASSES; ++charge_class)
            for (int charge = 1; charge <= Tables::CHARGES; ++charge)
            {
              const Tables::Sums& sums = tables.base[Tables::baseIndex(pathway, kind, charge_class, charge)];
              // Cells without weight are left out. The reader keeps the initial sums for a cell
              // that has no line, and readSums_() rejects a weight of zero, so writing such a cell
              // would make the file unreadable.
              if (sums.weight <= 0.0) continue;
              // Charge classes count from 0 in memory and from 1 in the file; readBase_()
              // subtracts the one again.
              os << "base " << Ion::PATHWAY_NAMES[pathway] << ' ' << Ion::KIND_NAMES[kind] << ' ' << charge_class + 1
                 << ' ' << charge;
              writeSums(os, sums);
            }
    }

    void writeContext(std::ostream& os, const Tables& tables)
    {
      for (int pathway = 0; pathway < Ion::NUMBER_OF_PATHWAYS; ++pathway)
        for (int kind = 0; kind < Ion::NUMBER_OF_ION_KINDS; ++kind)
          for (int charge = 1; charge <= Tables::CHARGES; ++charge)
            for (int offset = -QuenarModelParameters::MAX_MODEL_DEPTH; offset < QuenarModelParameters::MAX_MODEL_DEPTH; ++offset)
              for (int residue = 0; residue < Tables::NUMBER_OF_RESIDUE_SYMBOLS; ++residue)
              {
                const Tables::Sums& sums = tables.context[Tables::contextIndex(pathway, kind, charge, offset, residue)];
                if (sums.weight <= 0.0) continue;
                // Residue symbols are letter indices, so 3 is written as D; the terminus has no
                // letter and becomes '-'.
                os << "context " << Ion::PATHWAY_NAMES[pathway] << ' ' << Ion::KIND_NAMES[kind] << ' ' << charge << ' '
                   << offset << ' ' << (residue == Tables::TERMINUS_SYMBOL ? '-' : static_cast<char>('A' + residue));
                writeSums(os, sums);
              }
    }

    /// The position and basicity cells, interleaved per pathway, ion, charge class and charge.
    void writeClasses(std::ostream& os, const Tables& tables)
    {
      for (int pathway = 0; pathway < Ion::NUMBER_OF_PATHWAYS; ++pathway)
        for (int kind = 0; kind < Ion::NUMBER_OF_ION_KINDS; ++kind)
          for (int charge_class = 0; charge_class < Tables::NUMBER_OF_CHARGE_CLASSES; ++charge_class)
            for (int charge = 1; charge <= Tables::CHARGES; ++charge)
            {
              // Shared by both tables, as their lines differ only in the keyword. The last class
              // is written as it is, from 0, while the charge class is shifted to start at 1;
              // readClass_() expects exactly this mix.
              auto line = [&](const char* keyword, const Tables::Sums& sums, int fragment_class) {
                if (sums.weight <= 0.0) return;
                os << keyword << ' ' << Ion::PATHWAY_NAMES[pathway] << ' ' << Ion::KIND_NAMES[kind] << ' '
                   << charge_class + 1 << ' ' << charge << ' ' << fragment_class;
                writeSums(os, sums);
              };
              for (int place = 0; place < Tables::NUMBER_OF_POSITION_CLASSES; ++place)
                line("position", tables.position[Tables::positionIndex(pathway, kind, charge, charge_class, place)], place);
              for (int basicity = 0; basicity < Tables::NUMBER_OF_BASICITY_CLASSES; ++basicity)
                line("basicity", tables.basicity[Tables::basicityIndex(pathway, kind, charge, charge_class, basicity)],
                     basicity);
            }
    }

    /// Reads the model file grammar line by line; every error names the source and the line.
    class Reader
    {
    public:
      // Keeps a reference to the stream, which must outlive the reader.
      Reader(std::istream& is, const String& source) : is_(is), source_(source) {}

      // Runs the whole parse: header, keyword lines in whatever order they come, then 'end'. A
      // blank line fails as an unknown keyword. The tables are returned only if every line and the
      // callback succeed, so the caller never gets a partly filled result.
      Tables read(const std::function<void(const Param&)>& accept)
      {
        if (!nextLine_() || line_ != QuenarModelFile::HEADER)
        {
          // Tells a model file with another version in its header from a file that is no model
          // file at all.
          if (String(line_).hasPrefix("QuenarModel "))
            fail_("unsupported model file version (this reader knows '" + String(QuenarModelFile::HEADER) + "')");
          fail_("not a Quenar model file (the first line must be '" + String(QuenarModelFile::HEADER) + "')");
        }
        Tables tables;
        Param parameters;
        bool counted = false;
        // One flag per table cell. Without them a repeated line would silently replace the sums
        // read before it.
        std::vector<bool> seen_base(Tables::BASE_CELLS), seen_context(Tables::CONTEXT_CELLS),
            seen_position(Tables::POSITION_CELLS), seen_basicity(Tables::BASICITY_CELLS);
        while (true)
        {
          // Needing an explicit 'end' exposes a truncated file, even one cut exactly between two
          // lines.
          if (!nextLine_()) fail_("the file ends before its 'end' line");
          const String keyword = field_(0);
          if (keyword == "end")
          {
            if (fields_.size() != 1) fail_("'end' takes nothing after it");
            break;
          }
          if (keyword == "parameter") readParameter_(parameters);
          else if (keyword == "trained_spectra")
          {
            // At most one such line is allowed; if it is absent, the count stays as the tables
            // initialise it.
            if (counted || fields_.size() != 2) fail_("one 'trained_spectra' line with one number is expected");
            tables.trained_spectra = nonNegative_(field_(1));
            counted = true;
          }
          else if (keyword == "base") readBase_(tables, seen_base);
          else if (keyword == "context") readContext_(tables, seen_context);
          else if (keyword == "position")
            readClass_(tables.position, seen_position, Tables::NUMBER_OF_POSITION_CLASSES, &Tables::positionIndex, "position");
          else if (keyword == "basicity")
            readClass_(tables.basicity, seen_basicity, Tables::NUMBER_OF_BASICITY_CLASSES, &Tables::basicityIndex, "basicity");
          else fail_("unknown keyword '" + keyword + "'");
        }
        // Even an empty line here counts as text, because nextLine_() returns false only when no
        // character is left.
        if (nextLine_()) fail_("text after the 'end' line");
        try
        {
          // Called once, after the text has proved complete. An InvalidParameter exception from
          // the callback becomes a parse error that names the source; other exceptions pass
          // through.
          accept(parameters);
        }
        catch (const Exception::InvalidParameter& e)
        {
          fail_(String("invalid parameter value: ") + e.what());
        }
        return tables;
      }

    private:
      // Quotes at most 200 characters of the current line, since a line may be up to 1 MiB long.
      // The noreturn mark lets functions such as nameIndex_() end in a call to it without a return
      // value.
      [[noreturn]] void fail_(const String& what) const
      {
        throw Exception::ParseError(__FILE__, __LINE__, TARVEX_PRETTY_FUNCTION, line_.substr(0, 200),
                                    "'" + source_ + "', line " + String(static_cast<unsigned long>(number_)) + ": " + what);
      }

      // Replaces line_ and fields_ with the next line and returns false when the input is used up.
      // A last line without a line break still counts. Reading by character lets the length limit
      // apply before the line is stored, and one trailing carriage return is dropped so that files
      // with Windows line ends parse alike.
      bool nextLine_()
      {
        line_.clear();
        fields_.clear();
        char c;
        bool any = false;
        while (is_.get(c))
        {
          any = true;
          if (c == '\n') break;
          if (line_.size() >= longest_line) fail_("a line longer than 1 MiB");
          line_ += c;
        }
        // Tested before the end-of-input case, so that a read error is not mistaken for the end of
        // the file.
        if (is_.bad()) fail_("the file cannot be read");
        if (!any) return false;
        ++number_;
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        String(line_).split(' ', fields_);
        return true;
      }

      // A missing field reads as empty text, so callers may compare it without checking the field
      // count first.
      String field_(size_t index) const { return index < fields_.size() ? fields_[index] : String(); }

      /// The text after the first `count` blank-separated fields.
      String rest_(size_t count) const
      {
        // Works on line_ rather than fields_ so that blanks inside the value survive. For 'item
        // Oxidation (M)' and a count of 1, the blank is found at 4 and the text from 5 on is
        // returned. With nothing after that blank the result is empty; with no blank at all the
        // line fails.
        size_t position = 0;
        for (size_t i = 0; i < count; ++i)
        {
          position = line_.find(' ', position);
          if (position == std::string::npos) fail_("a value is missing");
          ++position;
        }
        return line_.substr(position);
      }

      // Undoes escapeText(), going from left to right.
      String unescape_(const String& text) const
      {
        String plain;
        for (size_t i = 0; i < text.size(); ++i)
        {
          if (text[i] != '\\')
          {
            plain += text[i];
            continue;
          }
          // Steps onto the character after the backslash and consumes it with the pair. Thus two
          // backslashes and n yield one backslash and n, not a line break.
          if (++i == text.size()) fail_("a text ends in a lone backslash");
          if (text[i] == '\\') plain += '\\';
          else if (text[i] == 'n') plain += '\n';
          else if (text[i] == 'r') plain += '\r';
          else fail_("unknown escape in a text");
        }
        return plain;
      }

      double finite_(const String& text) const
      {
        double value = 0.0;
        try
        {
          value = text.toDouble();
        }
        catch (const Exception::BaseException&)
        {
          fail_("'" + text.substr(0, 40) + "' is not a number");
        }
        // NaN has to be stopped here: it compares false with everything, so the test for negative
        // values in nonNegative_() would let it pass.
        if (!std::isfinite(value)) fail_("a number must be finite");
        return value;
      }

      double nonNegative_(const String& text) const
      {
        const double value = finite_(text);
        if (value < 0.0) fail_("a sum or count must not be negative");
        return value;
      }

      // Both limits are inclusive. The range is checked on the wide type, so callers can cast the
      // result to int without a large number wrapping into the valid range.
      long long integer_(const String& text, long long lowest, long long highest) const
      {
        long long value = 0;
        try
        {
          value = text.toInt64();
        }
        catch (const Exception::BaseException&)
        {
          fail_("'" + text.substr(0, 40) + "' is not an integer");
        }
        if (value < lowest || value > highest) fail_("'" + text + "' is out of range");
        return value;
      }

      // The position in the array is the number used in memory, so files depend on the names and
      // not on the numbering.
      template <size_t N>
      int nameIndex_(const std::array<const char*, N>& names, const String& text, const char* what) const
      {
        for (size_t i = 0; i < N; ++i)
          if (text == names[i]) return static_cast<int>(i);
        fail_("unknown " + String(what) + " '" + text + "'");
      }

      // Handles one parameter, including the 'item' lines that follow a stringlist. Names must
      // exist in the defaults and may appear once.
      void readParameter_(Param& parameters)
      {
        const String name = field_(1), type = field_(2);
        if (name.empty() || type.empty()) fail_("a parameter line needs a name, a type and a value");
        if (!defaults_.exists(name)) fail_("unknown parameter '" + name + "'");
        if (parameters.exists(name)) fail_("parameter '" + name + "' given twice");
        if (type == "int")
        {
          if (fields_.size() != 4) fail_("an int parameter takes one value");
          parameters.setValue(name, integer_(field_(3), std::numeric_limits<long long>::min(),
                                             std::numeric_limits<long long>::max()));
        }
        else if (type == "double")
        {
          if (fields_.size() != 4) fail_("a double parameter takes one value");
          parameters.setValue(name, finite_(field_(3)));
        }
        else if (type == "string") parameters.setValue(name, unescape_(rest_(3)));
        else if (type == "stringlist")
        {
          if (fields_.size() != 4) fail_("a stringlist parameter takes its number of items");
          const long long count = integer_(field_(3), 0, static_cast<long long>(most_list_items));
          StringList items;
          for (long long i = 0; i < count; ++i)
          {
            // Each call to nextLine_() overwrites the fields of the parameter line, which is why
            // name and count were copied before the loop.
            if (!nextLine_() || field_(0) != "item") fail_("an 'item' line of parameter '" + name + "' is missing");
            items.push_back(unescape_(rest_(1)));
            // Checked straight after reading, so that an error names the line of the item itself.
            if (name == "fixed_modifications" || name == "variable_modifications") checkModification_(name, items.back());
          }
          parameters.setValue(name, items);
        }
        else fail_("unknown parameter type '" + type + "'");
      }

      /// Modifications are resolved when a model is used; an unknown one is a fault of its file.
      void checkModification_(const String& parameter, const String& definition) const
      {
        try
        {
          // The result is dropped; what matters is whether the lookup throws.
          ModificationsDB::getInstance().fromSearchParameter(definition);
        }
        catch (const Exception::BaseException&)
        {
          fail_("parameter '" + parameter + "': '" + String(escapeText(definition).substr(0, 80)) +
                "' is not a modification this program knows (a UNIMOD name such as 'Oxidation (M)' or a mass such as "
                "'57.021464@C')");
        }
      }

      void readSums_(Tables::Sums& sums, size_t first_field)
      {
        sums.intensity = nonNegative_(field_(first_field));
        sums.weight = nonNegative_(field_(first_field + 1));
        // Intensity may be zero, but weight may not: the writer leaves out cells without weight,
        // so a line for one is malformed.
        if (sums.weight <= 0.0) fail_("a table line needs a positive weight");
      }

      void readBase_(Tables& tables, std::vector<bool>& seen)
      {
        // Seven fields are the keyword plus the six values named in the message.
        if (fields_.size() != 7) fail_("a base line has pathway, ion, charge class, charge, intensity and weight");
        const int pathway = nameIndex_(Ion::PATHWAY_NAMES, field_(1), "pathway");
        const int kind = nameIndex_(Ion::KIND_NAMES, field_(2), "ion type");
        const int charge_class = static_cast<int>(integer_(field_(3), 1, Tables::NUMBER_OF_CHARGE_CLASSES)) - 1;
        const int charge = static_cast<int>(integer_(field_(4), 1, Tables::CHARGES));
        const size_t cell = Tables::baseIndex(pathway, kind, charge_class, charge);
        if (seen[cell]) fail_("the same base cell given twice");
        seen[cell] = true;
        readSums_(tables.base[cell], 5);
      }

      void readContext_(Tables& tables, std::vector<bool>& seen)
      {
        if (fields_.size() != 8) fail_("a context line has pathway, ion, charge, offset, residue, intensity and weight");
        const int pathway = nameIndex_(Ion::PATHWAY_NAMES, field_(1), "pathway");
        const int kind = nameIndex_(Ion::KIND_NAMES, field_(2), "ion type");
        const int charge = static_cast<int>(integer_(field_(3), 1, Tables::CHARGES));
        // The upper limit is one below the depth because offsets are half-open, as in
        // writeContext().
        const int offset = static_cast<int>(
            integer_(field_(4), -QuenarModelParameters::MAX_MODEL_DEPTH, QuenarModelParameters::MAX_MODEL_DEPTH - 1));
        const String residue = field_(5);
        // The length is tested first, so residue[0] exists when it is compared. 'A' to 'Z' then
        // map to 0 to 25, and '-' to the terminus symbol.
        if (residue.size() != 1 || (residue[0] != '-' && (residue[0] < 'A' || residue[0] > 'Z')))
          fail_("a residue is a capital letter or '-'");
        const int symbol = residue[0] == '-' ? Tables::TERMINUS_SYMBOL : residue[0] - 'A';
        const size_t cell = Tables::contextIndex(pathway, kind, charge, offset, symbol);
        if (seen[cell]) fail_("the same context cell given twice");
        seen[cell] = true;
        readSums_(tables.context[cell], 6);
      }

      // Serves both the position and the basicity table; the index function and the number of
      // classes select which. That function takes charge before charge class, while the file and
      // baseIndex() have charge class first. All are plain ints, so the compiler would not notice
      // a swap.
      void readClass_(std::vector<Tables::Sums>& table, std::vector<bool>& seen, int classes,
                      size_t (*index)(int, int, int, int, int), const char* what)
      {
        if (fields_.size() != 8)
          fail_(String("a ") + what + " line has pathway, ion, charge class, charge, class, intensity and weight");
        const int pathway = nameIndex_(Ion::PATHWAY_NAMES, field_(1), "pathway");
        const int kind = nameIndex_(Ion::KIND_NAMES, field_(2), "ion type");
        const int charge_class = static_cast<int>(integer_(field_(3), 1, Tables::NUMBER_OF_CHARGE_CLASSES)) - 1;
        const int charge = static_cast<int>(integer_(field_(4), 1, Tables::CHARGES));
        const int fragment_class = static_cast<int>(integer_(field_(5), 0, classes - 1));
        const size_t cell = index(pathway, kind, charge, charge_class, fragment_class);
        if (seen[cell]) fail_(String("the same ") + what + " cell given twice");
        seen[cell] = true;
        readSums_(table[cell], 6);
      }

      std::istream& is_;
      String source_;
      // Used only to tell known parameter names from unknown ones; the values are not filled in
      // for parameters the file omits.
      const Param defaults_ = QuenarModelParameters::defaults();
      std::string line_;
      std::vector<String> fields_;
      size_t number_ = 0;
    };
  }

  // The header must come first and 'end' last; the reader accepts the lines between them in
  // another order too, as long as items stay behind their stringlist.
  void QuenarModelFile::write(std::ostream& os, const Param& parameters, const QuenarModelTables& tables)
  {
    os << HEADER << '\n';
    writeParameters(os, parameters);
    os << "trained_spectra " << number(tables.trained_spectra) << '\n';
    writeBase(os, tables);
    writeContext(os, tables);
    writeClasses(os, tables);
    os << "end\n";
  }

  QuenarModelTables QuenarModelFile::read(std::istream& is, const String& source_name,
                                          const std::function<void(const Param&)>& accept)
  {
    return Reader(is, source_name).read(accept);
  }
}
