// DISPlay:ECHO (the echo window: shown or hidden, its text and font size)
// and DISPlay:MESSage (the status window's message line). None of these
// leaves is preset or saved: what a client or macro wrote stays on screen
// across a preset and is not part of a state file.
#include <optional>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellEvent.h"
#include "base/CommonHost.h"
#include "ui/StatusWnd.h"
#include "ui/TextWnd.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/disp/DispNodes.h"
#include "ui/scpi/disp/DispParts.h"

namespace BrellDisp {
namespace {

using BrellScpiMeas::ActionLeaf;
using BrellScpiMeas::BoolLeaf;
using BrellScpiMeas::IntLeaf;
using BrellScpiMeas::LeafAttr;

constexpr size_t kEchoMaxLen = SCPI_MAX_STR_LEN;  // 2000 characters

// Every byte outside printable ASCII other than the line feed becomes a
// blank; the echo window starts a new line at a line feed.
void BlankNonPrintables(std::string& text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c != '\n' && (u < 0x20 || u > 0x7E)) c = ' ';
  }
}

// A string leaf of the echo window: at most 2000 characters (-223 beyond,
// nothing cut), any byte accepted; clean: the value is stored with its
// non-printables blanked.
class EchoTextLeaf final : public brell_ScpiVar<ScpiVar_STR> {
 public:
  EchoTextLeaf(const char* description, bool setOnly) : description_(description), setOnly_(setOnly) {}
  void Init() override {
    SetValueAndMaxLen("", static_cast<int>(kEchoMaxLen), false);
    SetDescription(description_);
    SetNoPreset();
    SetNoSave();
    if (setOnly_) SetSetOnly();
  }
  void Validate(std::string& value) override {
    if (value.size() > kEchoMaxLen) throw ScpiException(ScpiMgr::kScpiTooMuchData);
    if (!setOnly_) BlankNonPrintables(value);
  }
  void Apply() override;

 private:
  const char* description_;
  bool setOnly_;
};

// DATA hands its text to the echo window; ADD appends to DATA's text, cut
// to 2000 characters, and sets DATA with it (cleaned and shown there). A
// failure of that set is dropped: ADD itself succeeds.
void EchoTextLeaf::Apply() {
  if (!setOnly_) {
    if (TextWnd::CTextWnd* echo = EchoWindow()) echo->SetPendingText(value_);
    return;
  }
  try {
    std::string text;
    ScpiLeafOnly("DATA", Parent()).Query() >> text;
    text += value_;
    if (text.size() > kEchoMaxLen) text.resize(kEchoMaxLen);
    (ScpiLeafOnly("DATA", Parent()) << text).Command();
  } catch (const ScpiException&) {
  }
}

const std::vector<long> kEchoFontSizes = {9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72, 96, 112};

}  // namespace

void BuildEcho(ScpiNode& node) {
  const LeafAttr kept{.save = false, .preset = false};
  LeafAttr state = kept;
  state.description = "Show/Hide echo window";
  node.Add<BoolLeaf>(
      "STATe", state, false, [](ScpiItem&, const bool& on) { BrellScpiHost::CommonHost().ShowView("echo", on); },
      nullptr);
  node.Add<ActionLeaf>("CLEar", LeafAttr{.description = "Clear echo window"},
                       [](ScpiItem& clear) { (ScpiLeafOnly("DATA", clear.Parent()) << std::string()).Command(); });
  node.Add<EchoTextLeaf>("ADD",
                         "add text in echo window. accept LineFeed(0x0a, vbLF) character. Other non-printable "
                         "characters will be converted to a space charcter. The excess portion of "
                         "SCPI.DISPlay.ECHO.DATA string will be silently ignored.",
                         true);
  node.Add<EchoTextLeaf>("DATA",
                         "text in echo window. accept LineFeed(0x0a, vbLF) character. Other non-printable "
                         "characters will be converted to a space charcter.",
                         false);
  LeafAttr size = kept;
  size.description = "font size in echo window";
  size.label = "Echo Font Size";
  node.Add<IntLeaf>(
      "FSIZe", size, kEchoFontSizes, 11,
      [](ScpiItem&, const long& height) {
        if (TextWnd::CTextWnd* echo = EchoWindow()) echo->SetFontHeight(static_cast<int>(height));
      },
      nullptr);
}

namespace {

// The message text parameter: kept on preset, empty at start.
class MessageTextLeaf final : public brell_ScpiVar<ScpiVar_STR> {
 public:
  void Init() override { SetKeepOnPreset(true); }
};

// DISPlay:MESSage:DATA text,as_error: shows the text on the message line,
// red as an error; an information text does not replace a shown error. The
// query answers the line's text and whether it is an error.
class MessageDataMethod final : public ScpiMethod {
 public:
  void Init() override {
    SetDescription(
        "message window text and color. if second parameter is true, message will be displayed in red color. "
        "message in white cannot overwrite previous message in red.");
    SetNoPreset();
    SetNoSave();
    Add<MessageTextLeaf>("message_str");
    Add<BoolLeaf>("as_error", LeafAttr{}, false, nullptr, nullptr);
  }
  void Apply() override {
    std::string text;
    bool asError = false;
    ScpiLeafOnly("message_str", this).Query() >> text;
    ScpiLeafOnly("as_error", this).Query() >> asError;
    ShowStatusMessage(text, asError, false, false);
  }
  void Update() override {
    const CStatusWnd* status = StatusWindow();
    if (!status) return;
    (ScpiLeafOnly("message_str", this) << status->GetText()).Command();
    (ScpiLeafOnly("as_error", this) << status->IsError()).Command();
  }
};

}  // namespace

void BuildMessage(ScpiNode& node) {
  node.Add<ActionLeaf>("CLEar", LeafAttr{.description = "Clear caution/message"},
                       [](ScpiItem&) { ClearStatusMessage(); });
  node.Add<MessageDataMethod>("DATA");
  node.Add<BoolLeaf>(
      "status",
      LeafAttr{.description = "status of text in message window", .save = false, .preset = false, .queryOnly = true},
      false, nullptr, [](ScpiItem&) -> std::optional<bool> {
        const CStatusWnd* status = StatusWindow();
        if (!status) return std::nullopt;
        return !status->GetText().empty();
      });
}

}  // namespace BrellDisp
