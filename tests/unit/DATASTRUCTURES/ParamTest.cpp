/*
 * Exercises Param, an ordered table of typed values whose names are paths with ':' between the
 * sections. Entries are created with setValue and only then restricted, because a restriction on a
 * missing entry throws. Setting a value does not check it; isValidValue, findInvalidEntry and
 * checkDefaults do that later. The remaining tests cut sections out, merge them back and reconcile
 * user values with defaults. Each test builds its own objects, and standard error is redirected
 * only where warnings are expected.
 */
#include <Tarvex/CONCEPT/Exception.h>
#include <Tarvex/DATASTRUCTURES/Param.h>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

using namespace Tarvex;

namespace
{
  // Lists the full names in iteration order, so one comparison covers both which entries exist and
  // how they are ordered.
  StringList names(const Param& param)
  {
    StringList result;
    for (const Param::ParamEntry& entry : param) result.push_back(entry.name);
    return result;
  }

  /// The parameters of a small smoothing filter with one nested section.
  Param filterParams()
  {
    Param p;
    // The gauss section is deliberately interrupted by algorithm:mode, which shows that entries
    // keep their insertion order and are not grouped by section.
    p.setValue("algorithm:gauss:width", 0.2, "Width of the kernel.", {"advanced"});
    p.setValue("algorithm:mode", "simple", "Mode.");
    p.setValue("algorithm:gauss:ppm", 10, "Tolerance in ppm.");
    p.setValue("out", "x.mzML", "Output file.");
    p.setSectionDescription("algorithm", "Algorithm section");
    p.setSectionDescription("algorithm:gauss", "Gaussian settings");
    return p;
  }

  /// Captures Log_warn (standard error) for one scope.
  struct CaptureStderr
  {
    std::ostringstream text;
    // Depends on text being declared first, since members are initialised in declaration order.
    // The destructor must restore the old buffer before text goes away.
    std::streambuf* old = std::cerr.rdbuf(text.rdbuf());
    ~CaptureStderr() { std::cerr.rdbuf(old); }
  };
}

TEST(Param, PathsValuesAndInsertionOrder)
{
  Param p = filterParams();
  EXPECT_EQ(names(p), (StringList{"algorithm:gauss:width", "algorithm:mode", "algorithm:gauss:ppm", "out"}));
  EXPECT_EQ(static_cast<double>(p.getValue("algorithm:gauss:width")), 0.2);
  EXPECT_EQ(p.getValue("algorithm:gauss:ppm").valueType(), DataValue::INT_VALUE);
  EXPECT_TRUE(p.exists("algorithm:mode"));
  // A section is not an entry, so exists is false for it and hasSection is true.
  EXPECT_FALSE(p.exists("algorithm"));
  EXPECT_TRUE(p.hasSection("algorithm"));
  EXPECT_TRUE(p.hasSection("algorithm:gauss"));
  // A section name has to match as a whole; the first letters of algorithm are not enough.
  EXPECT_FALSE(p.hasSection("algo"));
  EXPECT_EQ(p.getSectionDescription("algorithm:gauss"), "Gaussian settings");
  EXPECT_TRUE(p.hasTag("algorithm:gauss:width", "advanced"));

  // Setting an existing entry keeps its place (and restrictions), replaces description and tags.
  p.setValidStrings("algorithm:mode", {"simple", "gauss"});
  p.setValue("algorithm:mode", "gauss", "New mode.");
  EXPECT_EQ(names(p)[1], "algorithm:mode");
  EXPECT_EQ(p.getDescription("algorithm:mode"), "New mode.");
  EXPECT_EQ(p.getEntry("algorithm:mode").valid_strings, (StringList{"simple", "gauss"}));

  EXPECT_THROW(p.getValue("algorithm:nothing"), Exception::ElementNotFound);
  EXPECT_THROW(p.setValue("", 1), Exception::IllegalArgument);
  // A name that ends in ':' has no entry part and is refused like an empty name.
  EXPECT_THROW(p.setValue("algorithm:", 1), Exception::IllegalArgument);
  // An empty value is stored as a string, so the entry has a definite type afterwards.
  p.setValue("empty", DataValue());
  EXPECT_EQ(p.getValue("empty").valueType(), DataValue::STRING_VALUE);
}

TEST(Param, CopyInsertAndRemove)
{
  Param p = filterParams();

  // With true the prefix is cut off the names, so algorithm:gauss:width becomes width.
  Param gauss = p.copy("algorithm:gauss:", true);
  EXPECT_EQ(names(gauss), (StringList{"width", "ppm"}));
  EXPECT_EQ(gauss.getDescription("width"), "Width of the kernel.");

  Param algorithm = p.copy("algorithm:", true);
  EXPECT_EQ(names(algorithm), (StringList{"gauss:width", "mode", "gauss:ppm"}));
  EXPECT_EQ(algorithm.getSectionDescription("gauss"), "Gaussian settings");
  // Only the gauss description is left. The one of algorithm itself would have an empty name once
  // the prefix is removed.
  EXPECT_EQ(algorithm.getSectionDescriptions().size(), 1u);

  // With false the same entries are chosen but keep their full names.
  Param kept = p.copy("algorithm:", false);
  EXPECT_EQ(names(kept), (StringList{"algorithm:gauss:width", "algorithm:mode", "algorithm:gauss:ppm"}));
  EXPECT_TRUE(p.copy("nothing:", true).empty());

  // insert puts the prefix before every name and replaces existing entries in place.
  Param target;
  // This entry exists before the insert, so it stays first and only its value changes from 99 to
  // 10. The other two follow in the order of the inserted set.
  target.setValue("filter:gauss:ppm", 99);
  target.insert("filter:", algorithm);
  EXPECT_EQ(names(target), (StringList{"filter:gauss:ppm", "filter:gauss:width", "filter:mode"}));
  EXPECT_EQ(static_cast<int>(target.getValue("filter:gauss:ppm")), 10);
  EXPECT_EQ(target.getSectionDescription("filter:gauss"), "Gaussian settings");

  // remove: one entry, or a whole section with a trailing ":".
  Param removed = p;
  removed.remove("algorithm:mode");
  // Removing a name that does not exist is no error and changes nothing.
  removed.remove("not:there");
  EXPECT_EQ(names(removed), (StringList{"algorithm:gauss:width", "algorithm:gauss:ppm", "out"}));
  // The section disappears with its entries, while out, which lies outside the prefix, stays.
  removed.remove("algorithm:gauss:");
  EXPECT_EQ(names(removed), (StringList{"out"}));
  EXPECT_FALSE(removed.hasSection("algorithm:gauss"));
  EXPECT_EQ(removed.getValue("out").toString(), "x.mzML");
}

TEST(Param, RestrictionsAndValidity)
{
  Param p;
  p.setValue("mode", "simple");
  p.setValue("modes", StringList{"simple"});
  p.setValue("count", 3);
  p.setValue("counts", IntList{1, 2});
  p.setValue("fraction", 0.5);
  p.setValue("fractions", DoubleList{0.5});
  p.setValidStrings("mode", {"simple", "gauss"});
  p.setValidStrings("modes", {"simple", "gauss"});
  p.setMinInt("count", 1);
  p.setMaxInt("count", 5);
  p.setMinInt("counts", 0);
  p.setMinFloat("fraction", 0.0);
  p.setMaxFloat("fraction", 1.0);
  p.setMaxFloat("fractions", 1.0);

  // The kind of restriction must match the type of the entry: no strings for an integer, no
  // integer limit for a double and no double limit for an integer.
  EXPECT_THROW(p.setValidStrings("count", {"a"}), Exception::IllegalArgument);
  EXPECT_THROW(p.setMinInt("fraction", 0), Exception::IllegalArgument);
  EXPECT_THROW(p.setMaxFloat("count", 1.0), Exception::IllegalArgument);
  EXPECT_THROW(p.setMinFloat("missing", 1.0), Exception::ElementNotFound);

  struct Case
  {
    const char* key;
    DataValue value;
    bool valid;
    // Text that the reason must contain. It is left empty for accepted values, which ask for no
    // particular reason.
    const char* reason_part;
  };
  // Limits are inclusive, so 1 and 5 pass for count while 0 and 6 fail. In a list each element is
  // checked and the offending one is named: {3, -1} fails on -1 against the minimum 0.
  const Case cases[] = {
      {"mode", String("gauss"), true, ""},
      {"mode", String(""), true, ""},  // empty counts as not given
      {"mode", String("Gauss"), false, "'Gauss' is not valid; valid strings are 'simple', 'gauss'"},
      {"modes", StringList{"simple", "median"}, false, "'median'"},
      {"count", 1, true, ""},
      {"count", 5, true, ""},
      {"count", 0, false, "minimum 1"},
      {"count", 6, false, "maximum 5"},
      {"counts", IntList{3, -1}, false, "-1 is out of bounds"},
      {"fraction", 1.0, true, ""},
      {"fraction", 1.0000001, false, "maximum 1"},
      {"fraction", -0.25, false, "-0.25 is out of bounds (minimum 0)"},
      {"fractions", DoubleList{0.1, 2.5}, false, "2.5"},
  };
  for (const Case& c : cases)
  {
    String reason;
    // Only checks the value against the restrictions of the entry; nothing is stored, so the rows
    // do not influence each other.
    EXPECT_EQ(p.getEntry(c.key).isValidValue(c.value, reason), c.valid) << c.key << " = " << c.value;
    EXPECT_TRUE(reason.hasSubstring(c.reason_part)) << reason;
  }

  String reason;
  EXPECT_EQ(p.findInvalidEntry(reason), nullptr);
  // setValue accepts 9 although the maximum is 5. The limit survives the new value, so the search
  // below finds the entry.
  p.setValue("count", 9);
  // Must stop the test on a null pointer, since the next line dereferences the result.
  ASSERT_NE(p.findInvalidEntry(reason), nullptr);
  EXPECT_EQ(p.findInvalidEntry(reason)->name, "count");
}

TEST(Param, UpdateDefaultsAndChecks)
{
  Param defaults;
  defaults.setValue("width", 0.2, "Width.");
  defaults.setMinFloat("width", 0.0);
  defaults.setValue("mode", "a", "Mode.");
  defaults.setValidStrings("mode", {"a", "b"});
  defaults.setValue("sub:x", 1, "X.");

  // update: values only, integer to double converted, unknown names skipped with a warning.
  Param values;
  values.setValue("width", 3);
  values.setValue("typo", 1);
  // Works on a copy, because defaults is needed unchanged by the checks further down.
  Param updated = defaults;
  {
    CaptureStderr capture;
    updated.update(values);
    EXPECT_TRUE(String(capture.text.str()).hasSubstring("'typo'"));
  }
  EXPECT_EQ(updated.getValue("width").valueType(), DataValue::DOUBLE_VALUE);
  EXPECT_EQ(static_cast<double>(updated.getValue("width")), 3.0);
  EXPECT_EQ(updated.getDescription("width"), "Width.");
  EXPECT_FALSE(updated.exists("typo"));
  Param wrong_type;
  // An integer is converted for a double entry but not for a string entry, so this update throws.
  wrong_type.setValue("mode", 5);
  EXPECT_THROW(updated.update(wrong_type), Exception::InvalidParameter);

  // setDefaults fills what is missing and takes descriptions and restrictions of the defaults.
  Param partial;
  partial.setValue("mode", "b");
  partial.setDefaults(defaults);
  // The entry already present stays first, and the missing ones are appended in the order of the
  // defaults.
  EXPECT_EQ(names(partial), (StringList{"mode", "width", "sub:x"}));
  // The value b is kept although the default is a; only the restrictions are taken over.
  EXPECT_EQ(partial.getValue("mode").toString(), "b");
  EXPECT_EQ(partial.getEntry("mode").valid_strings, (StringList{"a", "b"}));

  // checkDefaults: restriction and type violations throw, unknown names warn, sections may be skipped.
  Param bad;
  bad.setValue("mode", "c");
  EXPECT_THROW(bad.checkDefaults("Filter", defaults), Exception::InvalidParameter);
  // A wrong type this time, not a string outside the valid list.
  bad.setValue("mode", 1.5);
  EXPECT_THROW(bad.checkDefaults("Filter", defaults), Exception::InvalidParameter);
  Param unknown;
  // An integer is accepted where the default is a double, so only the unknown names are left to
  // report.
  unknown.setValue("width", 1);
  unknown.setValue("extra", 1);
  unknown.setValue("nested:y", "anything");
  CaptureStderr capture;
  // The last argument names the sections to skip, so nested:y gives no warning while extra does.
  EXPECT_NO_THROW(unknown.checkDefaults("Filter", defaults, "", {"nested:"}));
  String warnings = capture.text.str();
  EXPECT_TRUE(warnings.hasSubstring("Filter received the unknown parameter 'extra'"));
  EXPECT_FALSE(warnings.hasSubstring("nested:y"));
}
