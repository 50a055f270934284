// The automation sources and documents written from small trees.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ScpiGen/ScpiGen.h"
#include "gen_test_support.h"
#include "testing/temp_home.h"

namespace {

using gentest::Node;

// Runs the automation-source generator over small command trees and checks the exact text it
// writes. A test adds items to the tree, calls Start() so that Init and PostInit run over it, sets
// late marks such as query-only, and then calls Generate(). Generate() writes into the temporary
// home and loads five result files into strings that the assertions search. A later Generate()
// overwrites those strings, so comparing two runs needs copies of the first. The shape tests at
// the end use their own tree and call the generator directly.
class ComGen : public ::testing::Test {
 protected:
  // Reads the files back even when the run reported failures. ReadText gives an empty string for a
  // file that is not there, so a missing output shows up as a failed text comparison.
  void Generate() {
    failures = ScpiGen::OutputComSrc(home.Path());
    idl = gentest::ReadText(home / "ScpiCom.idl");
    cpp = gentest::ReadText(home / "ScpiCom.cpp");
    uid = gentest::ReadText(home / "ScpiCom.uid");
    doc = gentest::ReadText(home / "ScpiCom.txt");
    quorvel = gentest::ReadText(home / "ScpiQuorvel.txt");
  }
  bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  torva::test::TempHome home;
  gentest::Tree tree;
  ScpiGen::GenFailures failures;
  std::string idl, cpp, uid, doc, quorvel;
};

TEST_F(ComGen, TheRootIsTheLastInterfaceAndClassWithoutGetterOrIndices) {
  tree.Root().Add<gentest::Method>("ABORt");
  tree.Root().Add<Node>("SENSe").Add<gentest::RealLeaf>("FREQuency");
  tree.Start();
  Generate();
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(idl.starts_with("//-------------------------------------------------//\n"));
  // The SENSe interface comes straight after the include, ahead of the root, because the root's
  // getter names ISCPI_SENSe as its return type.
  EXPECT_TRUE(Has(idl, "//\n#include \"ScpiCom.uid\"\n[object, uuid(GUID_ISCPI_SENSe), dual]"));
  EXPECT_TRUE(idl.ends_with("[object, uuid(GUID_ISCPI), dual] interface ISCPI : IDispatch {\n"
                            "\t[id(1)] HRESULT ABORt();\n"
                            "\t[propget, id(2)] HRESULT SENSe([out, retval] ISCPI_SENSe**);\n"
                            "};\n"))
      << idl;
  // Both accessors carry id 1 because they are two halves of one property. Here put stands before
  // get, the reverse of the order in the C++ source.
  EXPECT_TRUE(Has(idl, "\t[propput, id(1)] HRESULT FREQuency([in] double);\n"
                       "\t[propget, id(1)] HRESULT FREQuency([out, retval] double*);\n"));
  EXPECT_TRUE(Has(cpp, "// \nstruct CSCPI :\n\tpublic IDispatchImpl<ISCPI,&IID_ISCPI, &LIBID_Application>\n{\n"));
  EXPECT_TRUE(cpp.ends_with("}\nx_SCPI;\n")) << cpp.substr(cpp.size() - 200);
  // A getter belongs to the class of the parent node, and the root has no parent.
  EXPECT_FALSE(Has(cpp, "get_SCPI"));
  EXPECT_TRUE(Has(cpp, "// :SENSe\nstruct CSCPI_SENSe :"));
  // The get accessor comes before the put accessor.
  EXPECT_LT(cpp.find("STDMETHOD(get_FREQuency)(double *resp1data) try {"),
            cpp.find("STDMETHOD(put_FREQuency)(double par1data) try {"));
  EXPECT_TRUE(Has(cpp, "\tSTDMETHOD(get_SENSe)(ISCPI_SENSe **pVal) try {\n\t\t*pVal = &x_SCPI_SENSe;\n"));
  // A method's line keeps a space after the name, where its arguments would follow. The property
  // on the next line ends without one.
  EXPECT_TRUE(Has(doc, "SCPI.ABORt \n"));
  EXPECT_TRUE(Has(doc, "SCPI.SENSe.FREQuency\n"));
}

TEST_F(ComGen, HiddenItemsQueryMethodsAndSuffixedLeaves) {
  Node& root = tree.Root();
  root.Add<gentest::RealLeaf>("SECret").SetHidden();
  root.Add<gentest::Method>("EXECute_Q");
  root.Add<gentest::Method>("COUNt");
  Node& calc = root.Add<Node>("CALCulate");
  // Twelve POINts leaves exist, 3 times 4, yet the expected source has one class per level, with
  // the instances as array elements.
  for (Node* pn : gentest::Family<Node>(calc, "PN", 3))
    for (Node* trace : gentest::Family<Node>(*pn, "TRACe", 4)) trace->Add<gentest::IntLeaf>("POINts");
  tree.Start();
  // The query-only marks are set after the initialisation walks and before Generate(), which has
  // to see them.
  root.GetChild("EXECute_Q")->SetQueryOnly();
  root.GetChild("COUNt")->SetQueryOnly();
  Generate();
  // Ids follow the names and not the order of adding: CALCulate 1, COUNt 2, EXECute_Q 3, SECret 4,
  // although SECret was added first. A hidden item keeps both accessors and gains the hidden
  // attribute, but is left out of the text document.
  EXPECT_TRUE(Has(idl, "[propput, id(4), hidden] HRESULT SECret([in] double);\n"
                       "\t[propget, id(4), hidden] HRESULT SECret([out, retval] double*);"));
  EXPECT_TRUE(Has(cpp, "STDMETHOD(get_SECret)(double *resp1data) try {"));
  EXPECT_FALSE(Has(doc, "SECret"));
  // COUNt gains the _Q ending because it is query-only. EXECute_Q has it already and must not get
  // it twice.
  EXPECT_TRUE(Has(idl, "[id(2)] HRESULT COUNt_Q();\n\t[id(3)] HRESULT EXECute_Q();\n"));
  EXPECT_FALSE(Has(idl, "EXECute_Q_Q"));
  // The family's getters take an index and check it.
  EXPECT_TRUE(Has(idl, "HRESULT PN([in, defaultvalue(1)] long index, [out, retval] ISCPI_CALCulate_PN**);"));
  // SetIndices fills in the parent's index, then the requested one replaces the last place. Asking
  // PN 2 for TRACe 3 gives n = {2, 3} and so the element [1][2].
  EXPECT_TRUE(Has(cpp, "STDMETHOD(get_TRACe)(long index, ISCPI_CALCulate_PN_TRACe **pVal) try {\n"
                       "\t\tif (index<1 || 4<index) return E_INVALIDARG;\n"
                       "\t\tshort n[2]; SetIndices(n); n[1] = (short)index;\n"
                       "\t\t*pVal = &x_SCPI_CALCulate_PN_TRACe[n[0]-1][n[1]-1];\n"));
  EXPECT_TRUE(Has(cpp, "STDMETHOD(put_POINts)(long par1data) try {\n\t\tshort n[2]; SetIndices(n);\n"
                       "\t\tScpiArgs args(COM_PARSER_ID);\n\t\targs << par1data;\n"
                       "\t\tchar cmd[256]; sprintf(cmd, \":CALCulate:PN%d:TRACe%d:POINts\", n[0], n[1]);\n"
                       "\t\tint nErr = SendScpiCmd(cmd, &args);\n"));
  // An object finds its own indices from its distance to the first element. In the 3 by 4 array,
  // offset 6 is row 1, column 2, which is PN 2, TRACe 3.
  EXPECT_TRUE(Has(cpp, "\tstatic short const i[] = { 3, 4 };\n"
                       "\t\tCalcIndexPos(this - &x_SCPI_CALCulate_PN_TRACe[0][0], i, endof(i), p);"));
  EXPECT_TRUE(Has(cpp, "}\nx_SCPI_CALCulate_PN_TRACe[3][4];\n"));
  EXPECT_TRUE(Has(cpp, "}\nx_SCPI_CALCulate_PN[3];\n"));
  EXPECT_TRUE(Has(doc, "SCPI.CALCulate.PN(1-3).TRACe(1-4).POINts\n"));
}

TEST_F(ComGen, KnownGuidsStayNewOnesAreMadeAndADamagedLineIsReported) {
  tree.Root().Add<Node>("SENSe");
  tree.Root().Add<Node>("CALCulate");
  tree.Start();
  // The old GUID file must be in place before the first run, so its folder is made here. A folder
  // that already exists is no error.
  std::filesystem::create_directories(home.Path());
  {
    // The inner block closes the stream, so the text is on disk before Generate() reads it.
    std::ofstream old(home / "ScpiCom.uid");
    // One GUID for a node in the tree, one for an interface the tree lacks, and a third line
    // without a GUID, which is the line the failure must name.
    old << "#define GUID_ISCPI_SENSe 0A1B2C3D-AAAA-bbbb-CCCC-0123456789AB\n"
           "#define GUID_ISCPI_GONE 11111111-2222-3333-4444-555555555555\n"
           "#define GUID_ISCPI_BROKEN\n";
  }
  Generate();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("line 3"), std::string::npos);
  const std::vector<std::string> lines = gentest::Lines(uid);
  // Root, CALCulate and SENSe remain. The GONE entry and the damaged line are not carried over.
  ASSERT_EQ(lines.size(), 3u);
  // The known GUID keeps its mixed letter case, while new ones are expected in lower case.
  EXPECT_EQ(lines[2], "#define GUID_ISCPI_SENSe 0A1B2C3D-AAAA-bbbb-CCCC-0123456789AB");
  // The optional group lets one pattern fit the root and CALCulate, so the prefix check on the
  // second line pins down which of them stands there.
  const std::regex fresh("#define GUID_ISCPI(_CALCulate)? [0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(lines[0], fresh)) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("#define GUID_ISCPI_CALCulate ")) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[1], fresh)) << lines[1];
  // A second run keeps every GUID and writes the same files.
  const std::string firstUid = uid, firstIdl = idl, firstCpp = cpp;
  Generate();
  // The first run rewrote the file without the damaged line, so nothing is left to report.
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(uid, firstUid);
  EXPECT_EQ(idl, firstIdl);
  EXPECT_EQ(cpp, firstCpp);
}

TEST_F(ComGen, TheDiagramListsVisibleNodesByNameWithItsColumns) {
  Node& root = tree.Root();
  Node& calibration = root.Add<Node>("CALibration");
  calibration.Add<Node>("ZERO");
  Node& calc = root.Add<Node>("CALCulate");
  calc.Add<Node>("PN").Add<Node>("MARKer");
  calc.Add<Node>("SP");
  root.Add<Node>("SECret").SetHidden();
  root.Add<gentest::RealLeaf>("LEVel");
  tree.Start();
  Generate();
  // CALCulate precedes CALibration because upper-case C sorts before lower-case i. The hidden node
  // and the LEVel leaf are absent. A column keeps its bar while siblings follow, so the children
  // of CALibration, the last node, are indented with spaces.
  EXPECT_EQ(quorvel,
            "SCPI\n"
            "|\n"
            "+----CALCulate\n"
            "|    |\n"
            "|    +----PN\n"
            "|    |    |\n"
            "|    |    +----MARKer\n"
            "|    |\n"
            "|    +----SP\n"
            "|\n"
            "+----CALibration\n"
            "     |\n"
            "     +----ZERO\n");
  EXPECT_FALSE(Has(doc, "SECret"));
}

TEST(ComGenShapes, ARootWithoutChildrenIsAOneLineDiagram) {
  torva::test::TempHome home;
  gentest::Tree tree;
  tree.Start();
  EXPECT_TRUE(ScpiGen::OutputComSrc(home.Path()).empty());
  // Without children even the bar under the root's name is left out.
  EXPECT_EQ(gentest::ReadText(home / "ScpiQuorvel.txt"), "SCPI\n");
}

// Nodes far deeper than the automation layer ever nests still come out
// whole, innermost first.
TEST(ComGenShapes, ATreeDeeperThanThirtyLevelsIsWrittenWhole) {
  torva::test::TempHome home;
  gentest::Tree tree;
  ScpiNode* node = &tree.Root();
  // The letter starts again at A after 26 levels. Repeated names do not clash because they sit
  // under different parents.
  for (int depth = 0; depth < 40; ++depth) node = &node->Add<Node>("LEVel" + std::string(1, static_cast<char>('A' + depth % 26)));
  node->Add<gentest::RealLeaf>("X");
  tree.Start();
  EXPECT_TRUE(ScpiGen::OutputComSrc(home.Path()).empty());
  const std::string idl = gentest::ReadText(home / "ScpiCom.idl");
  size_t interfaces = 0;
  // Moving on by one from the last match is enough, since the searched text cannot overlap itself.
  for (size_t at = idl.find(" : IDispatch {"); at != std::string::npos; at = idl.find(" : IDispatch {", at + 1))
    ++interfaces;
  // Forty nested nodes and the root make 41 interfaces. The leaf X is a property and adds none.
  EXPECT_EQ(interfaces, 41u);
  EXPECT_LT(idl.find("HRESULT X("), idl.find("interface ISCPI : IDispatch"));
}

}  // namespace
