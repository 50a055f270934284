// Parsing of one message unit: header, parameters and the recovery after an
// error.
#include <algorithm>
#include <cstring>

#include "kpx/debug.h"
#include "kpx/language.h"
#include "kpx/listbuilder.h"
#include "kpx/reporter.h"
#include "parser_impl.h"

namespace scpi_lp {
namespace {

// A keyword and the "?" or ":" behind it arrive as one token, so the token type alone tells
// ParseHeader whether to descend further, take a query or stop.
bool IsMnemonicToken(const Scpi_Token& t) {
  return t.type == Scpi_TokenType::mnemonic || t.type == Scpi_TokenType::mnemonicQuery ||
         t.type == Scpi_TokenType::mnemonicColon;
}

// GET is not a unit end: directly after a header or after a parameter it makes ParseParameters
// return hap_invalidSeparator, and Recover then sees it as the end of the message.
bool IsUnitEnd(const Scpi_Token& t) {
  return t.type == Scpi_TokenType::semicolon || t.type == Scpi_TokenType::terminator;
}

std::string_view TextOf(const Scpi_Token& t) { return {t.text, t.length}; }

// The parameter kind of a token, or (negative) the happening a token that
// cannot be a parameter raises.
int ParameterKind(const Scpi_Token& t) {
  switch (t.type) {
    case Scpi_TokenType::decimal:
      return scpi_kindDecimal;
    case Scpi_TokenType::string:
      return scpi_kindString;
    case Scpi_TokenType::mnemonic:
      return scpi_kindCharData;
    case Scpi_TokenType::block:
      return scpi_kindBlock;
    case Scpi_TokenType::nondecimal:
      return scpi_kindNondecimal;
    case Scpi_TokenType::openParen:
      return scpi_kindExpression;
    case Scpi_TokenType::macroParam:
      return hap_outsideMacro;
    case Scpi_TokenType::mnemonicQuery:
    case Scpi_TokenType::mnemonicColon:
      return hap_invalidSeparator;
    // A second comma lands here as well, so "1,,2" is a syntax error and not an omitted parameter.
    default:
      return hap_syntaxError;
  }
}

Kpx_Happening KindNotAllowed(int kind) {
  // Indexed by the scpi_kind values, so the entries must stay in the order of those constants. The
  // kind must not be negative, which TakeParameter rules out before it gets here.
  constexpr Kpx_Happening kByKind[scpi_kindCount] = {hap_numericNotAllowed, hap_stringNotAllowed,
                                                     hap_charDataNotAllowed, hap_blockNotAllowed,
                                                     hap_numericNotAllowed, hap_expressionNotAllowed};
  return kByKind[kind];
}

// A null table or a null slot means that the kind is refused. Convert calls the slot without a
// check of its own and depends on this test having passed.
bool Accepts(const Scpi_ParamDescriptor* p, int kind) { return p->converters && p->converters[kind]; }

bool IsList(const Scpi_ParamDescriptor* p, int kind) { return p->listFlags && p->listFlags[kind]; }

// The list element type a converted value belongs to; -1 when it cannot be
// listed.
int ListType(const Kpx_Value& v) {
  switch (v.kind) {
    case kpx_kindNumber:
      // The first element's number type decides the type of the whole list, because TakeParameter
      // hands it to Begin.
      return v.numType;
    case kpx_kindBoolean:
      return kpx_boolean;
    case kpx_kindCharData:
      return kpx_charIndex;
    default:
      return -1;
  }
}

}  // namespace

Kpx_Happening Parser::NextToken(Scpi_Token& t) {
  const Kpx_Happening h = lexer_.Next(t);
  // The flag stays set until the next ParseUnit and tells Recover not to judge by the token, which
  // a failed read need not have filled.
  if (h) lexerFailed_ = true;
  return h;
}

Kpx_Happening Parser::ParseUnit(Unit& unit) {
  lexerFailed_ = false;
  Scpi_Token t{};
  Kpx_Happening h = NextToken(t);
  // GET is a group trigger only as the very first token; behind white space it becomes
  // hap_getNotAllowed and takes the way through Recover.
  bool white = false;
  if (h == 0 && t.type == Scpi_TokenType::whiteSpace) {
    white = true;
    h = NextToken(t);
  }
  if (h == 0) {
    switch (t.type) {
      case Scpi_TokenType::get:
        if (!white) return hap_groupTrigger;
        h = hap_getNotAllowed;
        break;
      case Scpi_TokenType::terminator:
        messageEnded_ = true;
        return hap_emptyUnit;
      case Scpi_TokenType::semicolon:
        messageEnded_ = false;
        return hap_emptyUnit;
      default:
        h = ParseHeader(t, unit);
        if (h == 0) h = ParseParameters(t, unit);
    }
  }
  if (h == 0) return 0;
  // The error may have come after a list parameter was begun, so lists are freed before the unit
  // is given up.
  FreeLists(unit);
  return Recover(h, t);
}

// After an error in a unit: control results and the stream conditions go
// back at once; a command error goes back as it is (the loop discards the
// rest of the message); any other error skips to the end of the unit.
Kpx_Happening Parser::Recover(Kpx_Happening h, const Scpi_Token& t) {
  if (debug_) debug_->NoteError(h);
  if (scpiReporter_->IsParserControlCode(h) || h == hap_queryUnterminated || h == hap_queryInterrupted) return h;
  const bool atEnd = !lexerFailed_ && (t.type == Scpi_TokenType::terminator || t.type == Scpi_TokenType::get);
  if (scpiReporter_->IsCommandError(h)) {
    // Pushed back so that discarding the rest of the message finds its end again instead of
    // running into the next message.
    if (atEnd) lexer_.PushBack();
    return h;
  }
  // The ";" has already been read, so the next unit starts right here; skipping on would swallow
  // that unit too.
  if (!lexerFailed_ && t.type == Scpi_TokenType::semicolon) {
    messageEnded_ = false;
    return h;
  }
  if (atEnd) {
    lexer_.PushBack();
    messageEnded_ = true;
    return h;
  }
  // Lexer errors inside the skipped text are dropped, so the error that stopped the unit is the
  // one returned. Only a device clear, the end of the file or one of the two query conditions
  // replaces it.
  for (;;) {
    Scpi_Token s{};
    const Kpx_Happening r = lexer_.Next(s);
    if (r == hap_deviceClear || r == hap_endOfFile || r == hap_queryUnterminated || r == hap_queryInterrupted)
      return r;
    if (r != 0) continue;
    if (s.type == Scpi_TokenType::semicolon) {
      messageEnded_ = false;
      return h;
    }
    if (s.type == Scpi_TokenType::terminator || s.type == Scpi_TokenType::get) {
      lexer_.PushBack();
      messageEnded_ = true;
      return h;
    }
  }
}

Kpx_Happening Parser::ParseHeader(Scpi_Token& t, Unit& unit) {
  if (t.type == Scpi_TokenType::asterisk) return ParseCommon(t, unit);
  // The walk changes a copy. A header that does not resolve therefore leaves path_ as it was, and
  // the next unit is still looked up from the old place.
  HeaderPath work = path_;
  if (t.type == Scpi_TokenType::colon) {
    work = HeaderPath{CommandRoot(), {}};
    if (Kpx_Happening h = NextToken(t)) return h;
    if (!IsMnemonicToken(t)) return hap_syntaxError;
  } else if (!IsMnemonicToken(t)) {
    return hap_invalidSeparator;
  }
  // In "A:B:C?" the tokens for A and B carry the colon and each moves work.node down to its child
  // list. C carries the question mark, ends the loop and is looked up below as the last keyword.
  while (t.type == Scpi_TokenType::mnemonicColon) {
    Found found;
    if (Kpx_Happening h = ResolveKeyword(work.node, TextOf(t), work.levels, found)) return h;
    if (!found.entry->child) return hap_headerFormMissing;
    work.node = found.entry->child;
    if (Kpx_Happening h = NextToken(t)) return h;
    if (!IsMnemonicToken(t)) return hap_syntaxError;
  }
  Levels levels = work.levels;
  Found found;
  if (Kpx_Happening h = ResolveKeyword(work.node, TextOf(t), levels, found)) return h;
  unit.query = t.type == Scpi_TokenType::mnemonicQuery;
  unit.entry = found.entry;
  // A keyword without the wanted form may still lead to one through its default nodes; only when
  // that search finds nothing is the header refused.
  if (!HasForm(unit.entry, unit.query)) {
    unit.entry = FollowDefaultForm(found.entry, unit.query, levels);
    if (!unit.entry) return hap_headerFormMissing;
  }
  // Compound headers: the next unit after ";" is looked up where this one's
  // last keyword was found.
  path_.node = found.node;
  path_.levels = levels;
  // Levels past found.pathLevels belong to this unit alone and are cut from the path, while the
  // full set still goes to BuildUnit. The path has moved by then, so a later failure in the
  // parameters does not take it back.
  path_.levels.count = found.pathLevels;
  unit.descriptor = language_->CommandDescriptor();
  return BuildUnit(unit, levels);
}

// Common commands leave path_ alone: in "A:B;*C;D" the keyword D is looked up where B was found.
// They have a single keyword, so one with a colon is a syntax error, and no default form is tried.
Kpx_Happening Parser::ParseCommon(Scpi_Token& t, Unit& unit) {
  if (Kpx_Happening h = NextToken(t)) return h;
  if (t.type != Scpi_TokenType::mnemonic && t.type != Scpi_TokenType::mnemonicQuery) return hap_syntaxError;
  const Scpi_KeywordDescriptor* common = language_->CommonDescriptor();
  if (!common || !common->root) return hap_headerNotFound;
  Levels levels;
  Found found;
  if (Kpx_Happening h = ResolveKeyword(common->root, TextOf(t), levels, found)) return h;
  unit.query = t.type == Scpi_TokenType::mnemonicQuery;
  unit.entry = found.entry;
  if (!HasForm(unit.entry, unit.query)) return hap_headerFormMissing;
  unit.descriptor = common;
  return BuildUnit(unit, levels);
}

// Lays out the unit's Se_SubopcodeInfo in scratch memory: the record, one
// pointer per parameter, the level values and the value storages.
Kpx_Happening Parser::BuildUnit(Unit& unit, const Levels& levels) {
  const Scpi_HeaderForm& form = unit.query ? unit.entry->forms->query : unit.entry->forms->command;
  // The parameter table ends with a null pointer, and a null table means that the form takes no
  // parameters.
  unit.params = form.params;
  uint16_t count = 0;
  while (unit.params && unit.params[count]) ++count;
  unit.paramCount = count;

  auto* info = static_cast<Se_SubopcodeInfo*>(scratch_.Allocate(sizeof(Se_SubopcodeInfo)));
  // One pointer more than there are parameters, for the null that closes the array.
  auto* pointers = static_cast<Kpx_Value**>(scratch_.Allocate((count + 1u) * sizeof(Kpx_Value*)));
  auto* levelValues = static_cast<int16_t*>(scratch_.Allocate((levels.count + 1u) * sizeof(int16_t)));
  if (!info || !pointers || !levelValues) return hap_notSupported;
  for (uint16_t i = 0; i < count; ++i) {
    // A descriptor may ask for more room than a Kpx_Value but never gets less, since kind and
    // unitIndex are written through that type just below.
    const size_t size = std::max<size_t>(unit.params[i]->size, sizeof(Kpx_Value));
    void* storage = scratch_.Allocate(size);
    if (!storage) return hap_notSupported;
    std::memset(storage, 0, size);
    pointers[i] = static_cast<Kpx_Value*>(storage);
    // Every parameter starts as omitted, so an optional one that TakeParameter passes over needs
    // no further handling.
    pointers[i]->kind = kpx_kindOmitted;
    pointers[i]->unitIndex = -1;
  }
  pointers[count] = nullptr;
  std::copy_n(levels.values, levels.count, levelValues);
  *info = Se_SubopcodeInfo{*unit.entry->opcode, unit.query ? 1 : 0, levelValues, count, pointers, &opInfo_,
                           levels.count};
  unit.info = info;
  // The record and opInfo_ point at each other. This has to be in place before ParseParameters
  // runs, because Convert hands opInfo_ to the converters.
  opInfo_.unit = info;
  opInfo_.entry = unit.entry;
  opInfo_.descriptor = unit.descriptor;
  return 0;
}

// After the header: ";" or a terminator, or white space and the parameters.
Kpx_Happening Parser::ParseParameters(Scpi_Token& t, Unit& unit) {
  ParamState state;
  if (Kpx_Happening h = NextToken(t)) return h;
  if (t.type == Scpi_TokenType::whiteSpace) {
    if (Kpx_Happening h = NextToken(t)) return h;
    if (!IsUnitEnd(t)) {
      // Each round takes one parameter, then optional white space, a comma and optional white
      // space again. Anything but a comma leaves the loop, so "1 2" ends with the token 2 and
      // fails the unit end test below.
      for (;;) {
        if (Kpx_Happening h = TakeParameter(t, unit, state)) return h;
        if (Kpx_Happening h = NextToken(t)) return h;
        if (t.type == Scpi_TokenType::whiteSpace)
          if (Kpx_Happening h = NextToken(t)) return h;
        if (t.type != Scpi_TokenType::comma) break;
        if (Kpx_Happening h = NextToken(t)) return h;
        if (t.type == Scpi_TokenType::whiteSpace)
          if (Kpx_Happening h = NextToken(t)) return h;
        // A "," before ";" or the terminator is taken as absent.
        if (IsUnitEnd(t)) break;
      }
    }
  }
  if (!IsUnitEnd(t)) return hap_invalidSeparator;
  messageEnded_ = t.type == Scpi_TokenType::terminator;
  return EndParameters(unit, state);
}

// Places one token in the parameter list. state.index is the next parameter to fill; once a list
// is open it stays on that list, and all further values of the unit become its elements.
Kpx_Happening Parser::TakeParameter(const Scpi_Token& t, Unit& unit, ParamState& state) {
  const int kind = ParameterKind(t);
  if (kind < 0) return static_cast<Kpx_Happening>(kind);
  if (state.listOpen) {
    // A list grows only as far as the message may reach.
    if (lexer_.Consumed() > scpi_maxMessageBytes) return hap_tooMuchData;
    const Scpi_ParamDescriptor* p = unit.params[state.index];
    if (!Accepts(p, kind) || !IsList(p, kind)) return hap_illegalListValue;
    Kpx_Value element{};
    if (Kpx_Happening h = Convert(*p, kind, t, element)) return h;
    Lp_ListBuilder* builder = ListBuilder(p->listBuilderIndex);
    return builder ? builder->Append(&unit.info->params[state.index]->list, element) : hap_notSupported;
  }
  // Optional parameters that do not take this kind are left out.
  while (state.index < unit.paramCount && !Accepts(unit.params[state.index], kind)) {
    if (!unit.params[state.index]->optional) return KindNotAllowed(kind);
    ++state.index;
  }
  if (state.index == unit.paramCount) return hap_parameterNotAllowed;
  const Scpi_ParamDescriptor* p = unit.params[state.index];
  Kpx_Value& value = *unit.info->params[state.index];
  if (!IsList(p, kind)) {
    ++state.index;
    return Convert(*p, kind, t, value);
  }
  Lp_ListBuilder* builder = ListBuilder(p->listBuilderIndex);
  if (!builder) return hap_notSupported;
  Kpx_Value element{};
  if (Kpx_Happening h = Convert(*p, kind, t, element)) return h;
  const int type = ListType(element);
  if (type < 0) return hap_illegalListValue;
  if (Kpx_Happening h = builder->Begin(static_cast<unsigned>(type), &value.list)) return h;
  // Marked as a list only after Begin has succeeded; until then the value still counts as omitted.
  value.kind = kpx_kindList;
  state.listOpen = true;
  return builder->Append(&value.list, element);
}

// The caller must have checked Accepts for this kind, and BuildUnit must have filled opInfo_.
// unitIndex is reset to -1 so that a converter sets it only when it has something to enter.
Kpx_Happening Parser::Convert(const Scpi_ParamDescriptor& param, int kind, const Scpi_Token& t, Kpx_Value& value) {
  value.unitIndex = -1;
  Scpi_ConvertContext ctx{*this, param, &opInfo_};
  return param.converters[kind](ctx, t, value);
}

Kpx_Happening Parser::EndParameters(Unit& unit, ParamState& state) {
  if (state.listOpen) {
    if (Lp_ListBuilder* builder = ListBuilder(unit.params[state.index]->listBuilderIndex))
      builder->Finish(&unit.info->params[state.index]->list);
    ++state.index;
  }
  // What was not given must be optional. state.index already stands behind the last filled
  // parameter or the closed list, so only the rest is checked.
  for (uint16_t i = state.index; i < unit.paramCount; ++i)
    if (!unit.params[i]->optional) return hap_missingParameter;
  return 0;
}

}  // namespace scpi_lp
