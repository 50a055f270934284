#pragma once
// Small XML files used as key/value stores: the document element is named
// by the store (e.g. "xml_db"), each key is one child element of it, and
// each value is a child element "d" whose text is the value (one "d" per
// item for arrays). A store reads its file once, when it is made; changes
// stay in memory until Save. The owner serialises access (no lock here).
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace xml_util {

// What was found when the file was read.
enum class LoadResult {
  Loaded,     // parsed, with the expected document element
  Missing,    // no file, or it could not be opened
  Malformed,  // not well-formed XML: the store starts empty
  WrongRoot,  // another document element: the store starts empty
};

class CXMLDocument {
 public:
  CXMLDocument(std::filesystem::path path, std::string rootName);
  virtual ~CXMLDocument();
  CXMLDocument(const CXMLDocument&) = delete;
  CXMLDocument& operator=(const CXMLDocument&) = delete;

  LoadResult GetLoadResult() const { return loadResult_; }
  const std::filesystem::path& GetPath() const { return path_; }

  // The document element, made (replacing any other) when missing.
  pugi::xml_node GetRoot();
  // The first direct child of the root named key; empty when there is none.
  pugi::xml_node FindNode(const std::string& key);
  // Removes every element named key anywhere in the document.
  void RemoveKey(const std::string& key);

  // Writes the document to its file through a temporary file, so a failed
  // save leaves the old file as it was. After a malformed file was read, the
  // first save keeps it beside the new one as "<name>.bad".
  bool Save(std::error_code& error);

 protected:
  pugi::xml_document& Doc() { return *doc_; }

 private:
  std::string rootName_;
  std::filesystem::path path_;
  std::unique_ptr<pugi::xml_document> doc_;
  LoadResult loadResult_ = LoadResult::Missing;
  bool keepMalformed_ = false;
};

class CXMLDatabase : public CXMLDocument {
 public:
  CXMLDatabase(std::filesystem::path path, std::string rootName);

  // True when the key has a value element; a text that does not parse leaves
  // value unchanged and still returns true. GetBool accepts only 0 and 1.
  bool GetLong(const std::string& key, long& value);
  bool GetBool(const std::string& key, bool& value);
  // Cleared, then filled from every value element of the key.
  bool GetDoubleArray(const std::string& key, std::vector<double>& values);
  // The value element's text as it stands (empty for an empty element).
  bool GetText(const std::string& key, std::string& value);

  // Replace the key (removed wherever it stands) by one appended last.
  void SetLong(const std::string& key, long value);
  void SetBool(const std::string& key, bool value);
  void SetDoubleArray(const std::string& key, const std::vector<double>& values);
  void SetText(const std::string& key, const std::string& value);

 private:
  pugi::xml_node FindValue(const std::string& key);
  void SetTexts(const std::string& key, const std::vector<std::string>& texts);

  std::string valueTag_ = "d";
};

}  // namespace xml_util
