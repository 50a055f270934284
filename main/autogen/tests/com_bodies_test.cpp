// The query method bodies against a small tree of their own, whose
// analysis queries answer as many values as a test gives them: outputs are
// written in order as long as answers last; a short answer fails without
// queuing and keeps what was written; a failing query writes nothing and
// queues its error on the STRING port's queue.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScpiCom.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "autogen/com_node.h"
#include "base/ProgramContext.h"
#include "support/null_registry.h"

namespace {

namespace ac = brell_com_entries::autogen_scpicom;

class Node : public ScpiNode {
 public:
  void Init() override {}
};

// One answer value of a query.
class Answer : public ScpiVar_REAL {
 public:
  explicit Answer(double v) : v_(v) {
    min_ = -1e9;
    max_ = 1e9;
  }
  void Init() override {}
  void Update() override { value_ = v_; }

 private:
  double v_;
};

// A query method that answers the given values.
class Answers : public ScpiMethod {
 public:
  explicit Answers(std::vector<double> values) : values_(std::move(values)) {}
  void Init() override {
    for (size_t i = 0; i < values_.size(); ++i) Add<Answer>("R" + std::to_string(i + 1), values_[i]);
    SetQueryOnly();
  }

 private:
  std::vector<double> values_;
};

class RecordingQueue : public BrellContext::IErrorQueue {
 public:
  void ReportError(int code) override { codes.push_back(code); }
  std::vector<int> codes;
};

// :CALCulate:PN1:TRACe1:FUNCtion with STATistics answering two values and
// INTegral seven; AVARiance is missing. A registry and the STRING port's
// queue published in a context of the test's own. The tree forgets itself
// as the process's root when it goes.
class ShortAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    context.registry = &registry;
    context.stringPortErrors = &queue;
    ScpiMgr::SetRoot(&tree);
    auto& function = tree.Add<Node>("CALCulate")
                         .AddIndexed<Node>("PN", 1, 1)
                         .AddIndexed<Node>("TRACe", 1, 1)
                         .Add<Node>("FUNCtion");
    function.Add<Node>("STATistics").Add<Answers>("DATA", std::vector<double>{1.5, 2.5});
    function.Add<Node>("INTegral").Add<Answers>("DATA", std::vector<double>{1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(InitScpiTree(), &tree);
    root = static_cast<ac::ISCPI*>(ac::ScpiRoot());
    ac::ISCPI_CALCulate* calc = nullptr;
    ac::ISCPI_CALCulate_PN* pn = nullptr;
    ac::ISCPI_CALCulate_PN_TRACe* trace = nullptr;
    ASSERT_EQ(root->get_CALCulate(&calc), S_OK);
    ASSERT_EQ(calc->get_PN(1, &pn), S_OK);
    ASSERT_EQ(pn->get_TRACe(1, &trace), S_OK);
    ASSERT_EQ(trace->get_FUNCtion(&function_), S_OK);
    for (IUnknown* p : std::initializer_list<IUnknown*>{trace, pn, calc}) p->Release();
  }
  void TearDown() override {
    if (function_) function_->Release();
    if (root) root->Release();
  }

  BrellContext::ProgramContext context;
  BrellContext::ContextScope scope{context};
  apptest::NullRegistry registry;
  RecordingQueue queue;
  Node tree;
  ac::ISCPI* root = nullptr;
  ac::ISCPI_CALCulate_PN_TRACe_FUNCtion* function_ = nullptr;
};

TEST_F(ShortAnswers, AShortAnswerKeepsWhatWasWrittenAndQueuesNothing) {
  ac::ISCPI_CALCulate_PN_TRACe_FUNCtion_STATistics* statistics = nullptr;
  ASSERT_EQ(function_->get_STATistics(&statistics), S_OK);
  double mean = 0, deviation = 0, span = 77;
  EXPECT_EQ(statistics->DATA_Q(&mean, &deviation, &span), E_FAIL);
  EXPECT_EQ(mean, 1.5);
  EXPECT_EQ(deviation, 2.5);
  EXPECT_EQ(span, 77);
  EXPECT_TRUE(queue.codes.empty());
  statistics->Release();
}

TEST_F(ShortAnswers, AnswersBeyondTheOutputsAreDropped) {
  ac::ISCPI_CALCulate_PN_TRACe_FUNCtion_INTegral* integral = nullptr;
  ASSERT_EQ(function_->get_INTegral(&integral), S_OK);
  double out[6] = {};
  ASSERT_EQ(integral->DATA_Q(&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]), S_OK);
  EXPECT_EQ(std::vector<double>(out, out + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(queue.codes.empty());
  integral->Release();
}

TEST_F(ShortAnswers, AFailingQueryWritesNothingAndQueuesItsError) {
  ac::ISCPI_CALCulate_PN_TRACe_FUNCtion_AVARiance* allan = nullptr;
  ASSERT_EQ(function_->get_AVARiance(&allan), S_OK);
  double variance = 5, jitter = 6;
  EXPECT_EQ(allan->DATA_Q(0.001, 1000, &variance, &jitter), E_FAIL);
  EXPECT_EQ(variance, 5);
  EXPECT_EQ(jitter, 6);
  EXPECT_EQ(queue.codes, std::vector<int>{30113});
  allan->Release();
}

}  // namespace
