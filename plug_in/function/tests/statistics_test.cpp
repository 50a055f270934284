// The statistics plug-in as a host uses it: the built library loaded with
// dlopen, its exports found by name and called.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/brell_ver.h"
#include "fpi_exports.h"
#include "testing/client_programs.h"

namespace {

// A tiny plug-in host: loads the library and looks its exports up.
class PluginHost {
  void* handle_;  // first: the lookups below need it

 public:
  PluginHost() : handle_(::dlopen(STATISTICS_PLUGIN, RTLD_NOW | RTLD_LOCAL)) {}
  ~PluginHost() {
    if (handle_) ::dlclose(handle_);
  }
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  bool Loaded() const { return handle_ != nullptr; }
  template <typename F>
  F* Find(const char* name) const {
    return reinterpret_cast<F*>(::dlsym(handle_, name));
  }

  decltype(&FPI_GetFunctionInfo) info = Find<decltype(FPI_GetFunctionInfo)>("FPI_GetFunctionInfo");
  decltype(&FPI_IsEnable) isEnable = Find<decltype(FPI_IsEnable)>("FPI_IsEnable");
  decltype(&FPI_GetParamLabel) paramLabel = Find<decltype(FPI_GetParamLabel)>("FPI_GetParamLabel");
  decltype(&FPI_Execute) execute = Find<decltype(FPI_Execute)>("FPI_Execute");
  decltype(&FPI_FormatText) formatText = Find<decltype(FPI_FormatText)>("FPI_FormatText");
};

class Plugin : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Loaded()) << ::dlerror();
    ASSERT_TRUE(host_.info && host_.isEnable && host_.paramLabel && host_.execute && host_.formatText);
  }
  PluginHost host_;
};

TEST_F(Plugin, DescribesItselfAndTakesNoParameter) {
  const std::vector<std::string> expected = {"fpi_1.0", "Statistics", "Statistics", "1.00",
                                             brell_ver_get_copyright(), "math", ""};
  for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(host_.info(i), expected[i]) << i;
  EXPECT_STREQ(host_.info(0xFFFFFFFFu), "");
  EXPECT_TRUE(host_.isEnable());
  EXPECT_STREQ(host_.paramLabel(), "");
}

struct ExecuteCase {
  const char* name;
  std::vector<double> values;
  double mean, sdev, span;
};

class Execute : public Plugin, public testing::WithParamInterface<ExecuteCase> {};

TEST_P(Execute, WritesMeanDeviationAndSpanAndReturnsThePlaceAfterThem) {
  const ExecuteCase& c = GetParam();
  double out[4] = {-1, -1, -1, 42};
  const double* first = c.values.data();
  EXPECT_EQ(host_.execute(first, first + c.values.size(), 123, out), out + 3);
  EXPECT_DOUBLE_EQ(out[0], c.mean);
  EXPECT_DOUBLE_EQ(out[1], c.sdev);
  EXPECT_DOUBLE_EQ(out[2], c.span);
  EXPECT_EQ(out[3], 42) << "nothing beyond the three results";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Execute,
    testing::Values(ExecuteCase{"Empty", {}, 0, 0, 0}, ExecuteCase{"OneValue", {4.5}, 4.5, 0, 0},
                    ExecuteCase{"TwoValues", {1, 3}, 2, std::sqrt(2.0), 2},
                    ExecuteCase{"EightValues", {2, 4, 4, 4, 5, 5, 7, 9}, 5, std::sqrt(32.0 / 7), 7},
                    ExecuteCase{"ExtremesInside", {-1, 7, -9, 3}, 0, std::sqrt(140.0 / 3), 16}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Plugin, NullAndReversedRangesAreEmptyAndANullOutIsLeftAlone) {
  const double values[] = {1, 2, 3};
  double out[3] = {-1, -1, -1};
  EXPECT_EQ(host_.execute(values + 3, values, 0, out), out + 3);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 0, 0}));
  out[0] = out[1] = out[2] = -1;
  EXPECT_EQ(host_.execute(nullptr, values + 3, 0, out), out + 3);
  EXPECT_EQ(std::vector<double>(out, out + 3), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(host_.execute(values, values + 3, 0, nullptr), nullptr);
  EXPECT_STREQ(host_.formatText(values + 3, values), "");
  EXPECT_STREQ(host_.formatText(nullptr, nullptr), "");
}

struct FormatCase {
  const char* name;
  std::vector<double> values;
  std::string text;
};

class FormatText : public Plugin, public testing::WithParamInterface<FormatCase> {};

TEST_P(FormatText, WritesThreeLabelledLines) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(host_.formatText(c.values.data(), c.values.data() + c.values.size()), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatText,
    testing::Values(
        FormatCase{"Prefixes", {1.5, 0.25, 0.000001}, "Mean:  1.5 \nSDev:  250 m\nPtoP:  1 \xEC\n"},
        FormatCase{"NegativeValueAndKilo", {1234.5, -0.0125, 2e-9}, "Mean:  1.2345 k\nSDev: -12.5 m\nPtoP:  2 n\n"},
        FormatCase{"SixDigitsAtMost", {3.14159265, 0, 999999.5}, "Mean:  3.14159 \nSDev:  0 \nPtoP:  1 M\n"},
        // Past yotta an exponent; below the default resolution (1e-18) zero.
        FormatCase{"BeyondThePrefixes", {1e27, -2.5e-30, 1e24}, "Mean:  1e+27 \nSDev:  0 \nPtoP:  1 Y\n"},
        FormatCase{"TwoValues", {1, 2}, ""}, FormatCase{"FourValues", {1, 2, 3, 4}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Plugin, EachFormatReplacesTheLastText) {
  const double three[] = {1, 2, 3};
  const char* text = host_.formatText(three, three + 3);
  EXPECT_STREQ(text, "Mean:  1 \nSDev:  2 \nPtoP:  3 \n");
  EXPECT_STREQ(host_.formatText(three, three + 2), "");
}

// The dynamic symbol table: exactly the five functions are defined, and
// everything the library needs comes from the system's libraries.
std::vector<std::string> DynamicSymbols(const std::string& which) {
  const auto [out, status] = torva::test::RunCommand("nm -D " + which + " " + STATISTICS_PLUGIN);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) names.push_back(line.substr(line.find_last_of(' ') + 1));
  return names;
}

TEST(PluginLibrary, ExportsExactlyTheFiveFunctions) {
  if (!torva::test::HasProgram("nm")) GTEST_SKIP() << "nm is not installed";
  const std::vector<std::string> defined = DynamicSymbols("--defined-only");
  EXPECT_EQ(std::set<std::string>(defined.begin(), defined.end()),
            (std::set<std::string>{"FPI_Execute", "FPI_FormatText", "FPI_GetFunctionInfo", "FPI_GetParamLabel",
                                   "FPI_IsEnable"}));
  EXPECT_EQ(defined.size(), 5u);
  for (const std::string& name : DynamicSymbols("--undefined-only"))
    for (const char* own : {"stx", "MathUtil", "AnlyMgr", "Brell", "brell", "torva"})
      EXPECT_EQ(name.find(own), std::string::npos) << name << " is the program's, not the system's";
}

}  // namespace
