#pragma once
// Private parts of the automation generators shared by their writers: the
// level-buffered output of ComGenBase and the two documentation writers.
//
// Thread: the UI thread.
#include <ostream>
#include <string>
#include <vector>

#include "ScpiGen/ScpiTraverser.h"
#include "stx/autoindent.h"

namespace ScpiGen {

// One text buffer per nesting level over an indenting stream: a writer
// pushes when it enters a node and flushes when it leaves it, so a node's
// text reaches the file after the text of all its descendants. The levels
// grow as deep as the tree goes.
class ComGenStream {
 public:
  explicit ComGenStream(std::ostream& file) : out_(file, "{}", "\t"), buffers_(1) {}
  ~ComGenStream() { FlushAll(); }
  ComGenStream(const ComGenStream&) = delete;
  ComGenStream& operator=(const ComGenStream&) = delete;

  // Appends text and a line end to the current level's buffer.
  void Line(const std::string& text) { buffers_[level_] += text + "\n"; }
  void Push();
  void Flush();
  void FlushAll();
  // Writes straight to the file, past the buffers.
  std::ostream& Direct() { return out_; }

 private:
  stx::autoindentstream out_;
  std::vector<std::string> buffers_;
  size_t level_ = 0;
};

// The base of the IDL, implementation and GUID writers: from the root,
// every upper-case item hidden or not, families once.
class ComGenBase : public ScpiTraverser {
 public:
  ComGenBase(ScpiItem* root, std::ostream& file) : ScpiTraverser(root, kVisible | kHidden, false), stream_(file) {}

 protected:
  ComGenStream stream_;
};

// The automation path of every visible property and method, one a line.
void WriteComDoc(ScpiItem* root, std::ostream& out);
// The diagram of the visible automation nodes, children by name.
void WriteQuorvelDoc(ScpiItem* root, std::ostream& out);

}  // namespace ScpiGen
