/*
 * Value record describing where data came from: file name, path, size, type, checksum and native
 * ID type, plus inherited meta values. It only stores what callers set; nothing here opens the
 * file, measures its size or computes the checksum.
 */
#pragma once

#include <Tarvex/METADATA/MetaInfoInterface.h>

namespace Tarvex
{
  /// A file the data came from.
  class SourceFile : public MetaInfoInterface
  {
  public:
    enum ChecksumType
    {
      UNKNOWN_CHECKSUM = 0,
      SHA1 = 1,
      MD5 = 2,
      SIZE_OF_CHECKSUMTYPE
    };

    const String& getNameOfFile() const { return name_of_file_; }
    void setNameOfFile(const String& name) { name_of_file_ = name; }
    const String& getPathToFile() const { return path_to_file_; }
    void setPathToFile(const String& path) { path_to_file_ = path; }
    double getFileSize() const { return file_size_; }
    void setFileSize(double size) { file_size_ = size; }
    const String& getFileType() const { return file_type_; }
    void setFileType(const String& type) { file_type_ = type; }
    const String& getChecksum() const { return checksum_; }
    ChecksumType getChecksumType() const { return checksum_type_; }
    // Takes digest and algorithm together, as there is no setter for either alone; a new digest
    // therefore cannot silently keep the previous algorithm.
    void setChecksum(const String& checksum, ChecksumType type)
    {
      checksum_ = checksum;
      checksum_type_ = type;
    }
    const String& getNativeIDType() const { return native_id_type_; }
    void setNativeIDType(const String& type) { native_id_type_ = type; }

    bool operator==(const SourceFile& other) const = default;

  private:
    String name_of_file_;
    String path_to_file_;
    // A double represents whole numbers exactly up to 2^53; 0.0 is also the value before any size
    // is set.
    double file_size_ = 0.0;
    String file_type_;
    String checksum_;
    ChecksumType checksum_type_ = UNKNOWN_CHECKSUM;
    String native_id_type_;
  };
}
