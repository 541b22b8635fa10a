/*
 * Pins the texts of the metadata keys and checks the dictionary that hands them out. The constants
 * are compared with literals written out by hand, so a changed text fails here before it loses
 * touch with stored files. The dictionary tests then reach entries by accessor and by index, check
 * that both lead to the expected key, and gather the entries in a set to show that no two share
 * one.
 */
#include <Tarvex/METADATA/IMSMetaValueDictionary.h>
#include <Tarvex/METADATA/MetaValueKeys.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Tarvex;

// Stored files carry these texts: a key constant must never change its text.
TEST(MetaValueKeys, KeepTheirStoredTexts)
{
  namespace K = MetaValueKeys;
  const std::pair<const char*, const char*> keys[] = {
      {K::potential_difference, "U"},      {K::drift_tube_length, "drift_tube_length"},
      {K::temperature, "temperature"},     {K::pressure, "pressure"},
      {K::correction_factor, "correction_factor"}, {K::drift_unit, "drift_unit"},
      {K::dead_time, "dead_time_rt"},      {K::baseline, "B"},
      {K::intensity_unit, "intens_unit"},  {K::set_sample_frequency, "setSampleFreq"},
      {K::true_sample_frequency, "trueSampleFreq"}, {K::record_length, "recordLength"},
      {K::label, "label"},                 {K::left_bound_array, "LeftBoundMZ"},
      {K::right_bound_array, "RightBoundMZ"}, {K::spectrum_reference, "spectrum_reference"},
      {K::fit_quality, "fit_quality"},     {K::tailing_factor_rt_fit, "tailing_factor_rt_fit"},
      {K::tailing_factor_rt_data, "tailing_factor_rt_data"}, {K::sdev_rt, "sdev_rt"},
      {K::height_rt, "height_rt"},         {K::centroid_drift_lower_bound, "centroid_drift_lb"},
      {K::centroid_drift_upper_bound, "centroid_drift_ub"}, {K::known_concentration, "knownConcentration"},
      {K::calibration, "Calibration"},     {K::estimated_concentration, "estimatedConcentration"},
      {K::estimation_method, "estimationMethod"}, {K::generating_feature, "generating_feature"}};
  // EXPECT_STREQ compares the characters; EXPECT_EQ on two const char pointers would compare
  // addresses and could fail for equal texts.
  for (const auto& [constant, text] : keys) EXPECT_STREQ(constant, text);

  // The keys built from parts: the reference matching's hit lists and the processing records' values.
  EXPECT_EQ(K::hitListKey(K::stable_pair_hits, K::hit_count), "dbHits_0:count");
  EXPECT_EQ(K::hitListKey(K::density_hits, K::hit_method), "dbHits_1:name");
  // Index 0 is written out like any other number, giving label_0; only a call without an index
  // gives the bare name, as in dbHits_0:count.
  EXPECT_EQ(K::hitListKey(K::stable_pair_hits, K::hit_label, 0), "dbHits_0:label_0");
  EXPECT_EQ(K::hitListKey(K::density_hits, K::hit_quality, 12), "dbHits_1:quality_12");
  EXPECT_EQ(K::parameterKey("algorithm:distance_RT:max_difference"), "parameter: algorithm:distance_RT:max_difference");
}

TEST(IMSMetaValueDictionary, KeysTheProgramsReadByLiteral)
{
  // Held by reference: the next check requires a second create() to return the same object, not an
  // equal copy.
  const auto& dictionary = IMSMetaValueDictionary::create();
  EXPECT_EQ(&dictionary, &IMSMetaValueDictionary::create());
  EXPECT_EQ(dictionary.potentialDifference().key, "U");
  EXPECT_EQ(dictionary.deadTime().key, "dead_time_rt");
  EXPECT_EQ(dictionary.condition(6).key, "dead_time_rt");
  EXPECT_EQ(dictionary.label().key, "label");
  // The dead time is optional on a map, so it is not part of the map-level list.
  ASSERT_EQ(dictionary.mapLevelEntries().size(), 6u);
  // The map-level list must follow the numbering of condition(): places 0 to 5 match, and index 6,
  // the dead time, is the one left out.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(dictionary.mapLevelEntries()[i].key, dictionary.condition(i).key);
}

TEST(IMSMetaValueDictionary, KeysAreDistinctAndAvoidTheLiteralKeys)
{
  const auto& dictionary = IMSMetaValueDictionary::create();
  std::set<String> keys{MetaValueKeys::baseline, MetaValueKeys::intensity_unit, MetaValueKeys::set_sample_frequency,
                        MetaValueKeys::true_sample_frequency, MetaValueKeys::record_length};
  // Counts the keys offered to the set, starting from the literal ones. An entry that reused "B"
  // would raise this from 5 to 6 while the set stayed at 5, so the comparison at the end would
  // fail.
  std::size_t expected = keys.size();
  auto add = [&](const IMSMetaValueDictionary::Entry& entry) {
    EXPECT_FALSE(entry.key.empty());
    EXPECT_FALSE(entry.display_name.empty());
    keys.insert(entry.key);
    ++expected;
  };
  for (std::size_t i = 0; i < IMSMetaValueDictionary::condition_count; ++i) add(dictionary.condition(i));
  add(dictionary.label());
  for (const auto& entry : dictionary.featureEntries()) add(entry);
  for (const auto& entry : dictionary.databaseEntries()) add(entry);
  EXPECT_EQ(keys.size(), expected);
}
