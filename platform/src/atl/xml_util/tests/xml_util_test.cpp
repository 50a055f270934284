/*
 * Exercises the XML key store end to end: values go in through CXMLDatabase, Save writes the file,
 * and the tests compare either the exact text or what a second database reads back. Tests about
 * odd input plant a file with WriteText first, then look at the load result, the getters and the
 * text a later Save leaves. Setters change only the document in memory, so the file is examined
 * after Save.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fs/home.h"
#include "testing/temp_home.h"
#include "xml_util/xml_util.h"

namespace {

using xml_util::CXMLDatabase;
using xml_util::LoadResult;

std::string ReadText(const std::filesystem::path& p) {
  std::string text;
  torva_fs::ReadWholeFile(p, text);
  return text;
}

void WriteText(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// The serialised document without its declaration line.
std::string Body(const std::filesystem::path& p) {
  std::string text = ReadText(p);
  // Cuts just past the first "?>" so the expected strings need not repeat the declaration; a text
  // without one comes back whole.
  auto end = text.find("?>");
  return end == std::string::npos ? text : text.substr(end + 2);
}

class XmlDatabaseTest : public ::testing::Test {
 protected:
  torva::test::TempHome home_;
  std::filesystem::path file_ = home_ / "db.xml";
};

TEST_F(XmlDatabaseTest, WritesTheElementLayoutInWriteOrder) {
  CXMLDatabase db(file_, "xml_db");
  EXPECT_EQ(db.GetLoadResult(), LoadResult::Missing);
  db.SetLong("first", 10);
  db.SetBool("second", true);
  db.SetDoubleArray("third", {2.5, -0.001});
  std::error_code error;
  ASSERT_TRUE(db.Save(error)) << error.message();
  EXPECT_EQ(Body(file_),
            "<xml_db><first><d>10</d></first><second><d>1</d></second>"
            "<third><d>2.500000000000000e+00</d><d>-1.000000000000000e-03</d></third></xml_db>");
}

TEST_F(XmlDatabaseTest, ReadsBackAfterReopen) {
  {
    // The inner scope destroys the writing database before the file is opened again, so the values
    // below can only come from disk.
    CXMLDatabase db(file_, "xml_db");
    db.SetLong("n", -12);
    db.SetBool("b", false);
    db.SetDoubleArray("a", {1500, 1e-300});
    std::error_code error;
    ASSERT_TRUE(db.Save(error));
  }
  CXMLDatabase db(file_, "xml_db");
  EXPECT_EQ(db.GetLoadResult(), LoadResult::Loaded);
  // The start values differ from the stored ones, so a getter that returns true without writing
  // its variable is caught.
  long n = 0;
  bool b = true;
  std::vector<double> a;
  EXPECT_TRUE(db.GetLong("n", n));
  EXPECT_EQ(n, -12);
  EXPECT_TRUE(db.GetBool("b", b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(db.GetDoubleArray("a", a));
  EXPECT_EQ(a, (std::vector<double>{1500, 1e-300}));
}

TEST_F(XmlDatabaseTest, TextsKeepEveryCharacter) {
  {
    CXMLDatabase db(file_, "xml_db");
    db.SetText("name", " Lab <A> & \"B\" ");
    db.SetText("empty", "");
    std::error_code error;
    ASSERT_TRUE(db.Save(error));
  }
  CXMLDatabase db(file_, "xml_db");
  // The "x" must be overwritten by a stored empty text, while "kept" must survive a missing key:
  // empty and absent are different answers.
  std::string name, empty = "x", absent = "kept";
  EXPECT_TRUE(db.GetText("name", name));
  EXPECT_EQ(name, " Lab <A> & \"B\" ");
  EXPECT_TRUE(db.GetText("empty", empty));
  EXPECT_EQ(empty, "");
  EXPECT_FALSE(db.GetText("absent", absent));
  EXPECT_EQ(absent, "kept");
}

TEST_F(XmlDatabaseTest, ReadRulesForAbsentOddAndNestedKeys) {
  WriteText(file_,
            "<?xml version=\"1.0\"?><xml_db><!-- kept -->"
            "<text><d>abc</d></text><two><d>2</d></two><nod><x>5</x></nod>"
            "<outer><nested><d>7</d></nested></outer><win><d>1.500000000000000e+003</d></win></xml_db>");
  CXMLDatabase db(file_, "xml_db");
  long v = 99;
  bool b = true;
  EXPECT_FALSE(db.GetLong("absent", v));
  EXPECT_EQ(v, 99);
  EXPECT_TRUE(db.GetLong("text", v)) << "an unparsable value is found but leaves the variable";
  EXPECT_EQ(v, 99);
  EXPECT_TRUE(db.GetBool("two", b)) << "only 0 and 1 are booleans";
  EXPECT_TRUE(b);
  EXPECT_FALSE(db.GetLong("nod", v)) << "no value element reads as absent";
  EXPECT_FALSE(db.GetLong("nested", v)) << "only direct children of the root are keys";
  std::vector<double> a;
  EXPECT_TRUE(db.GetDoubleArray("win", a)) << "three-digit exponents are read";
  EXPECT_EQ(a, std::vector<double>{1500});

  // The old element goes from inside <outer>, leaving <outer/>, and the new one is appended to the
  // root. Rewriting "two" likewise moves it to the end, behind "nested". Untouched elements keep
  // their text, so the three-digit exponent stays as it was read.
  db.SetLong("nested", 8);  // removes the nested element too
  db.SetLong("two", 3);
  db.SetLong("two", 4);  // twice: one element, last
  std::error_code error;
  ASSERT_TRUE(db.Save(error));
  EXPECT_EQ(Body(file_),
            "<xml_db><!-- kept --><text><d>abc</d></text><nod><x>5</x></nod><outer/><win><d>1.500000000000000e+003</d>"
            "</win><nested><d>8</d></nested><two><d>4</d></two></xml_db>");
}

TEST_F(XmlDatabaseTest, ForeignRootIsReplaced) {
  WriteText(file_, "<other><k><d>1</d></k></other>");
  CXMLDatabase db(file_, "xml_db");
  EXPECT_EQ(db.GetLoadResult(), LoadResult::WrongRoot);
  // The foreign root was dropped on load, so its key k cannot be found even though the file still
  // holds it until Save.
  long v = 0;
  EXPECT_FALSE(db.GetLong("k", v));
  db.SetLong("j", 2);
  std::error_code error;
  ASSERT_TRUE(db.Save(error));
  EXPECT_EQ(Body(file_), "<xml_db><j><d>2</d></j></xml_db>");
}

TEST_F(XmlDatabaseTest, MalformedFileIsReportedAndKeptOnFirstSave) {
  // The closing tag of the root is cut off, which makes the parse fail after k has already been
  // seen; k must still read as absent.
  WriteText(file_, "<xml_db><k><d>1</d></k");
  CXMLDatabase db(file_, "xml_db");
  EXPECT_EQ(db.GetLoadResult(), LoadResult::Malformed);
  long v = 5;
  EXPECT_FALSE(db.GetLong("k", v));
  db.SetLong("j", 2);
  std::error_code error;
  ASSERT_TRUE(db.Save(error));
  // The unreadable text survives byte for byte beside the new file.
  EXPECT_EQ(ReadText(home_ / "db.xml.bad"), "<xml_db><k><d>1</d></k");
  EXPECT_EQ(Body(file_), "<xml_db><j><d>2</d></j></xml_db>");
}

TEST_F(XmlDatabaseTest, FailedSaveIsReported) {
  // A plain file stands where the store's folder should be.
  WriteText(home_ / "plain", "x");
  // The parent of db.xml is a file, so the folder cannot be made and the write has to fail,
  // leaving the plain file's content alone.
  CXMLDatabase db(home_ / "plain" / "db.xml", "xml_db");
  db.SetLong("k", 2);
  std::error_code error;
  EXPECT_FALSE(db.Save(error));
  EXPECT_TRUE(error);
  EXPECT_EQ(ReadText(home_ / "plain"), "x");
}

}  // namespace
