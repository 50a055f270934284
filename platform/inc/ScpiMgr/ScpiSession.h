#pragma once
// The session a command came from, as the SCPI tree keeps it: an opaque
// tag that the tree hands back to the front end and never looks inside.
// The parser library's session (Scpi_Parser) is one; lists made inside
// the program have none. Owning the tag here keeps the tree free of the
// parser, which ranks above it.
//
// Thread: none of its own (it holds nothing).
class ScpiSession {
 protected:
  ScpiSession() = default;
  ~ScpiSession() = default;
};
