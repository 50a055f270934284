// tablegen: writes the parser's command table, its handlers and its
// keyword tables from the checked-in data.
//
//   tablegen --commands commands.tsv --syntax syntax.tsv --out DIR [--handler-files N]
//
// Every broken rule of the data is printed and the run fails without
// writing anything. A file whose text did not change is left untouched, so
// an unchanged table compiles nothing again.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "keywords.h"
#include "rows.h"
#include "writer.h"

namespace {

struct Options {
  std::string commands;
  std::string syntax;
  std::string out;
  int handlerFiles = 8;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--commands") o.commands = value;
    else if (key == "--syntax") o.syntax = value;
    else if (key == "--out") o.out = value;
    else if (key == "--handler-files") o.handlerFiles = std::atoi(value.c_str());
    else return false;
  }
  return (argc % 2) == 1 && !o.commands.empty() && !o.syntax.empty() && !o.out.empty() && o.handlerFiles > 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the file unless it already holds exactly this text.
bool WriteIfChanged(const std::string& path, const std::string& text) {
  if (ReadAll(path) == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: tablegen --commands FILE --syntax FILE --out DIR [--handler-files N]\n";
    return 2;
  }
  std::ifstream commands(options.commands);
  std::ifstream syntax(options.syntax);
  if (!commands || !syntax) {
    std::cerr << "tablegen: cannot read " << (commands ? options.syntax : options.commands) << "\n";
    return 1;
  }
  std::vector<std::string> errors;
  tablegen::CommandTable table;
  tablegen::KeywordTrees trees;
  std::vector<tablegen::GeneratedFile> files;
  const bool ok = tablegen::ReadCommandTable(commands, options.commands, syntax, options.syntax, table, errors) &&
                  tablegen::BuildKeywordTrees(table, trees, errors) &&
                  tablegen::WriteTableSources(table, trees, options.handlerFiles, files, errors);
  for (const std::string& e : errors) std::cerr << e << "\n";
  if (!ok) return 1;
  for (const tablegen::GeneratedFile& f : files) {
    const std::string path = options.out + "/" + f.name;
    if (!WriteIfChanged(path, f.text)) {
      std::cerr << "tablegen: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
