/*
 * Keeps keys in a pugixml tree, one element per key under a named root, with each value in a child
 * element. The constructor loads the file and guarantees a root, the getters and setters work on
 * the tree alone, and Save writes it back. Setters all pass through SetTexts, which replaces a key
 * by removing it and appending a new element. Getters report whether the key was found, not
 * whether its text could be parsed.
 */
#include "xml_util/xml_util.h"

#include <pugixml.hpp>

#include <sstream>

#include "fs/home.h"

namespace xml_util {

CXMLDocument::CXMLDocument(std::filesystem::path path, std::string rootName)
    : rootName_(std::move(rootName)), path_(std::move(path)), doc_(std::make_unique<pugi::xml_document>()) {
  std::string text;
  if (!torva_fs::ReadWholeFile(path_, text)) {
    loadResult_ = LoadResult::Missing;
  } else {
    // Comments and the declaration are not part of pugixml's default parse; without these flags a
    // load followed by Save would drop them.
    auto parsed = doc_->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_comments |
                                                                   pugi::parse_declaration);
    if (!parsed) {
      // A failed parse can leave part of a tree behind, so it is emptied before the root is made.
      doc_->reset();
      loadResult_ = LoadResult::Malformed;
      keepMalformed_ = true;
    } else {
      loadResult_ = doc_->document_element().name() == rootName_ ? LoadResult::Loaded : LoadResult::WrongRoot;
    }
  }
  // Called for its effect: it creates the missing root or swaps out a foreign one.
  GetRoot();
}

CXMLDocument::~CXMLDocument() = default;

pugi::xml_node CXMLDocument::GetRoot() {
  pugi::xml_node root = doc_->document_element();
  if (root && rootName_ == root.name()) return root;
  if (root) doc_->remove_child(root);
  return doc_->append_child(rootName_.c_str());
}

pugi::xml_node CXMLDocument::FindNode(const std::string& key) {
  return GetRoot().child(key.c_str());
}

void CXMLDocument::RemoveKey(const std::string& key) {
  // The search restarts from the document after each removal, because the removed node can no
  // longer be walked from. It matches at any depth, not just below the root.
  for (;;) {
    pugi::xml_node found = doc_->find_node([&](pugi::xml_node n) {
      return n.type() == pugi::node_element && key == n.name();
    });
    if (!found) return;
    found.parent().remove_child(found);
  }
}

bool CXMLDocument::Save(std::error_code& error) {
  // The copy must come before the write, which replaces the only original. The flag falls only
  // after a successful copy, so a failed one stops this Save and is tried again by the next.
  if (keepMalformed_) {
    std::filesystem::path bad = path_;
    bad += ".bad";
    std::filesystem::copy_file(path_, bad, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return false;
    keepMalformed_ = false;
  }
  std::ostringstream out;
  doc_->save(out, "", pugi::format_raw);
  return torva_fs::WriteFileAtomic(path_, out.str(), error);
}

CXMLDatabase::CXMLDatabase(std::filesystem::path path, std::string rootName)
    : CXMLDocument(std::move(path), std::move(rootName)) {}

pugi::xml_node CXMLDatabase::FindValue(const std::string& key) {
  pugi::xml_node node = FindNode(key);
  return node ? node.child(valueTag_.c_str()) : pugi::xml_node();
}

bool CXMLDatabase::GetLong(const std::string& key, long& value) {
  pugi::xml_node d = FindValue(key);
  if (!d) return false;
  std::istringstream in(d.text().get());
  // Parsed into a local because a failed extraction may still store a number; the caller's
  // variable changes only on success.
  long v;
  if (in >> v) value = v;
  return true;
}

bool CXMLDatabase::GetBool(const std::string& key, bool& value) {
  pugi::xml_node d = FindValue(key);
  if (!d) return false;
  std::istringstream in(d.text().get());
  long v;
  if (in >> v && (v == 0 || v == 1)) value = v == 1;
  return true;
}

bool CXMLDatabase::GetDoubleArray(const std::string& key, std::vector<double>& values) {
  values.clear();
  pugi::xml_node node = FindNode(key);
  if (!node) return false;
  // Unparsable elements are skipped, so "1", "x", "3" gives two values. A key with no value
  // elements still counts as found, unlike in GetLong.
  for (pugi::xml_node d : node.children(valueTag_.c_str())) {
    std::istringstream in(d.text().get());
    double v;
    if (in >> v) values.push_back(v);
  }
  return true;
}

bool CXMLDatabase::GetText(const std::string& key, std::string& value) {
  pugi::xml_node d = FindValue(key);
  if (!d) return false;
  value = d.text().get();
  return true;
}

void CXMLDatabase::SetText(const std::string& key, const std::string& value) { SetTexts(key, {value}); }

void CXMLDatabase::SetTexts(const std::string& key, const std::vector<std::string>& texts) {
  RemoveKey(key);
  pugi::xml_node element = GetRoot().append_child(key.c_str());
  for (const auto& t : texts) element.append_child(valueTag_.c_str()).text().set(t.c_str());
}

void CXMLDatabase::SetLong(const std::string& key, long value) {
  SetTexts(key, {std::to_string(value)});
}

void CXMLDatabase::SetBool(const std::string& key, bool value) {
  SetTexts(key, {value ? "1" : "0"});
}

void CXMLDatabase::SetDoubleArray(const std::string& key, const std::vector<double>& values) {
  std::vector<std::string> texts;
  for (double v : values) {
    std::ostringstream out;
    // Scientific format counts digits after the point, so 15 gives 16 significant digits.
    out.precision(15);
    out << std::scientific << v;
    texts.push_back(out.str());
  }
  SetTexts(key, texts);
}

}  // namespace xml_util
