// The spec grammar and the matcher: a command's spec string parsed into a tree, the words turned
// into tokens, the tokens matched against the tree with backtracking, and the values stored in
// the command's cells.
#include <climits>
#include <stdexcept>

#include "base/text.h"
#include "cli/cli.h"
#include "format/print.h"

namespace zoze::cli {
namespace {

// Optional and Repeat hold exactly one child; Option, Argument and AnyOptions hold none. The
// parser does not create Permutation nodes: they come from groupOptionRuns.
struct Node {
  enum class Kind { Sequence, Choice, Optional, Repeat, Option, Argument, AnyOptions, Permutation };
  Kind kind = Kind::Sequence;
  std::vector<Node> children;
  int index = -1;  // option or argument index for Option and Argument
};

// The first character has to be a letter, so "FILE_2" qualifies while "2FILE" and "_X" do not.
bool isUpperWord(const std::string& word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return word[0] >= 'A' && word[0] <= 'Z';
}

// A recursive descent parser. The constructor splits the spec into tokens, and parse then reads
// them once, with "|" binding loosest, then sequences, then "..." on a single item. "[-a | -b]
// FILE..." becomes the tokens [ -a | -b ] FILE and "...".
class SpecParser {
 public:
  SpecParser(const Command& command, std::string_view spec) : command_(command) {
    std::string word;
    auto flush = [&] {
      if (!word.empty()) tokens_.push_back(word);
      word.clear();
    };
    for (size_t i = 0; i < spec.size(); ++i) {
      char c = spec[i];
      if (c == ' ' || c == '\t' || c == '\n') {
        flush();
      } else if (c == '[' || c == ']' || c == '(' || c == ')' || c == '|') {
        flush();
        tokens_.emplace_back(1, c);
      } else if (spec.substr(i, 3) == "...") {
        flush();
        tokens_.emplace_back("...");
        // The loop's own increment skips the third dot.
        i += 2;
      } else {
        word += c;
      }
    }
    flush();
  }

  Node parse() {
    Node node = parseChoice();
    // parseSequence stops at any closing bracket, so one without an opening partner is left over
    // and reported here.
    if (pos_ != tokens_.size()) fail("unexpected " + tokens_[pos_]);
    return node;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::logic_error("bad spec for " + command_.aliases.front() + ": " + why);
  }

  Node parseChoice() {
    Node first = parseSequence();
    // A lone alternative is returned without a Choice around it, which lets groupOptionRuns see
    // its items directly.
    if (pos_ >= tokens_.size() || tokens_[pos_] != "|") return first;
    Node choice{Node::Kind::Choice, {std::move(first)}};
    while (pos_ < tokens_.size() && tokens_[pos_] == "|") {
      ++pos_;
      choice.children.push_back(parseSequence());
    }
    return choice;
  }

  Node parseSequence() {
    Node sequence{Node::Kind::Sequence, {}};
    while (pos_ < tokens_.size()) {
      const std::string& token = tokens_[pos_];
      // The ending token is left in place, because the caller has to tell "|" from a closing
      // bracket.
      if (token == "|" || token == "]" || token == ")") break;
      Node item = parseAtom();
      while (pos_ < tokens_.size() && tokens_[pos_] == "...") {
        ++pos_;
        // "X... ..." repeats no more than "X...", and nesting repeats would make the matcher try
        // every way of splitting the words between them.
        if (item.kind != Node::Kind::Repeat) item = Node{Node::Kind::Repeat, {std::move(item)}};
      }
      sequence.children.push_back(std::move(item));
    }
    return sequence;
  }

  Node parseAtom() {
    // parseSequence calls this only while a token is left, so the read stays in range.
    const std::string token = tokens_[pos_++];
    if (token == "[" || token == "(") {
      Node inner = parseChoice();
      const char* close = token == "[" ? "]" : ")";
      if (pos_ >= tokens_.size() || tokens_[pos_] != close) fail(std::string("missing ") + close);
      ++pos_;
      // Parentheses only group, so they leave no node of their own.
      if (token == "(") return inner;
      return Node{Node::Kind::Optional, {std::move(inner)}};
    }
    // This has to come before the argument lookup, where OPTIONS would pass as an upper-case word
    // and fail as undeclared.
    if (token == "OPTIONS") return Node{Node::Kind::AnyOptions, {}};
    if (token.size() > 1 && token[0] == '-') {
      for (size_t i = 0; i < command_.options.size(); ++i) {
        for (const auto& name : command_.options[i].names) {
          if (name == token) return Node{Node::Kind::Option, {}, static_cast<int>(i)};
        }
      }
      fail("undeclared option " + token);
    }
    if (isUpperWord(token)) {
      for (size_t i = 0; i < command_.arguments.size(); ++i) {
        if (command_.arguments[i].name == token) {
          return Node{Node::Kind::Argument, {}, static_cast<int>(i)};
        }
      }
      fail("undeclared argument " + token);
    }
    fail("unexpected " + token);
  }

  const Command& command_;
  std::vector<std::string> tokens_;
  size_t pos_ = 0;
};

// True when a node can consume nothing but options, however deeply nested. A node without children
// gives false, so an empty group does not join a run.
bool onlyOptions(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Option:
    case Node::Kind::AnyOptions:
      return true;
    case Node::Kind::Argument:
      return false;
    default:
      for (const auto& child : node.children) {
        if (!onlyOptions(child)) return false;
      }
      return !node.children.empty();
  }
}

// Options that stand next to each other may be given in any order: each run of option items in a
// sequence becomes one permutation node.
void groupOptionRuns(Node& node) {
  // Children go first, so sequences inside brackets are grouped too. "-a [-b] FILE" ends up as one
  // permutation of -a and [-b], followed by FILE.
  for (auto& child : node.children) groupOptionRuns(child);
  if (node.kind != Node::Kind::Sequence) return;
  std::vector<Node> grouped;
  for (auto& child : node.children) {
    if (onlyOptions(child)) {
      if (grouped.empty() || grouped.back().kind != Node::Kind::Permutation) {
        grouped.push_back(Node{Node::Kind::Permutation, {}});
      }
      grouped.back().children.push_back(std::move(child));
    } else {
      grouped.push_back(std::move(child));
    }
  }
  node.children = std::move(grouped);
}

// Tells whether a node can match without consuming a token; permutation uses it to decide which
// unused items may be left out. OPTIONS alone is not nullable, "[OPTIONS]" is, and a Repeat is
// only when its item is, since it needs one round.
bool nullable(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Optional:
      return true;
    case Node::Kind::Option:
    case Node::Kind::Argument:
    case Node::Kind::AnyOptions:
      return false;
    case Node::Kind::Repeat:
      return nullable(node.children.front());
    case Node::Kind::Choice:
      for (const auto& child : node.children) {
        if (nullable(child)) return true;
      }
      return false;
    default:
      for (const auto& child : node.children) {
        if (!nullable(child)) return false;
      }
      return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Words to tokens

struct Token {
  int option = -1;  // the option's index, or -1 for a positional word
  // False only for a bool option given without "=", which stores true.
  bool hasValue = false;
  std::string value;  // the option's value, or the positional word
};

const std::string kIncorrectUsage = "incorrect usage";

int findOption(const Command& command, std::string_view name) {
  for (size_t i = 0; i < command.options.size(); ++i) {
    for (const auto& n : command.options[i].names) {
      if (n == name) return static_cast<int>(i);
    }
  }
  return -1;
}

// Returns false for an undeclared option or a missing value; tokens may then be partly filled. The
// order of the words is kept, because the matcher depends on it.
bool tokenize(const Command& command, std::span<const std::string> words,
              std::vector<Token>& tokens) {
  bool optionsEnded = false;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string& word = words[w];
    // A lone "-" and an empty word are positional, as is everything after "--", including a second
    // "--".
    if (optionsEnded || word == "-" || word.size() < 2 || word[0] != '-') {
      tokens.push_back(Token{-1, true, word});
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word[1] == '-') {
      size_t eq = word.find('=');
      // Without an equals sign the length is npos, so the whole word is the name. "--algo=gz"
      // splits into "--algo" and "gz".
      int option = findOption(command, word.substr(0, eq));
      if (option < 0) return false;
      Token token{option, false, ""};
      if (eq != std::string::npos) {
        token.hasValue = true;
        token.value = word.substr(eq + 1);
      } else if (command.options[option].kind != OptionKind::Bool) {
        if (w + 1 >= words.size()) return false;
        token.hasValue = true;
        // The next word is taken whatever it looks like, even with a leading dash, and the outer
        // loop then skips it.
        token.value = words[++w];
      }
      tokens.push_back(std::move(token));
      continue;
    }
    // A cluster of one-letter options: bools may follow one another; a value option takes the
    // rest of the word, or the next word when nothing is left.
    for (size_t i = 1; i < word.size(); ++i) {
      // With a bool -v and a string -a, "-vagz" gives -v and then -a with the value "gz".
      int option = findOption(command, std::string("-") + word[i]);
      if (option < 0) return false;
      Token token{option, false, ""};
      std::string rest = word.substr(i + 1);
      if (command.options[option].kind == OptionKind::Bool) {
        // A bool takes a value only after "=", as in "-v=false", and that ends the cluster.
        if (!rest.empty() && rest[0] == '=') {
          token.hasValue = true;
          token.value = rest.substr(1);
          tokens.push_back(std::move(token));
          break;
        }
        tokens.push_back(std::move(token));
        continue;
      }
      token.hasValue = true;
      if (!rest.empty()) {
        // Only one equals sign is dropped: "-a=gz" gives "gz", "-a==x" gives "=x".
        token.value = rest[0] == '=' ? rest.substr(1) : rest;
      } else {
        if (w + 1 >= words.size()) return false;
        token.value = words[++w];
      }
      tokens.push_back(std::move(token));
      break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Matching tokens against the spec, with backtracking

class Matcher {
 public:
  // Keeps a reference to the tokens, which must outlive the matcher. Every position starts with no
  // argument assigned.
  Matcher(const std::vector<Token>& tokens) : tokens_(tokens), argumentOf_(tokens.size(), -1) {}

  bool matchAll(const Node& root) {
    return match(root, 0, [&](size_t pos) { return pos == tokens_.size(); });
  }

  /// The argument each positional token went to, on the successful path.
  const std::vector<int>& argumentOf() const { return argumentOf_; }

 private:
  using Continuation = std::function<bool(size_t)>;

  // Each node consumes tokens from pos and hands the position after them to next, which stands for
  // the rest of the spec. When next returns false, the node tries its other ways, so a choice made
  // early can be undone by a failure much later.
  bool match(const Node& node, size_t pos, const Continuation& next) {
    switch (node.kind) {
      case Node::Kind::Option:
        return pos < tokens_.size() && tokens_[pos].option == node.index && next(pos + 1);
      case Node::Kind::AnyOptions:
        return pos < tokens_.size() && tokens_[pos].option >= 0 && next(pos + 1);
      case Node::Kind::Argument:
        if (pos >= tokens_.size() || tokens_[pos].option >= 0) return false;
        // Failed attempts do not reset this entry. That does no harm, because the successful path
        // consumes each positional token through an Argument node and overwrites it.
        argumentOf_[pos] = node.index;
        return next(pos + 1);
      case Node::Kind::Optional:
        // Consuming is tried before skipping. For "[SRC] DST" and a single word, SRC takes the
        // word first, DST then finds none, and the second attempt skips SRC and gives the word to
        // DST.
        return match(node.children.front(), pos, next) || next(pos);
      case Node::Kind::Choice:
        for (const auto& child : node.children) {
          if (match(child, pos, next)) return true;
        }
        return false;
      case Node::Kind::Repeat:
        return repeat(node.children.front(), pos, next);
      case Node::Kind::Sequence:
        return sequence(node.children, 0, pos, next);
      case Node::Kind::Permutation:
        return permutation(node.children, std::vector<bool>(node.children.size()), pos, next);
    }
    return false;
  }

  bool sequence(const std::vector<Node>& items, size_t i, size_t pos, const Continuation& next) {
    if (i == items.size()) return next(pos);
    return match(items[i], pos, [&](size_t p) { return sequence(items, i + 1, p, next); });
  }

  bool repeat(const Node& item, size_t pos, const Continuation& next) {
    // Another round is allowed only after progress; otherwise an item that matches nothing would
    // recurse forever. Longer repeats are tried first, so "SRC... DST" with a b c first gives all
    // three to SRC and then hands c back to DST.
    return match(item, pos,
                 [&](size_t p) { return (p > pos && repeat(item, p, next)) || next(p); });
  }

  bool permutation(const std::vector<Node>& items, std::vector<bool> used, size_t pos,
                   const Continuation& next) {
    for (size_t i = 0; i < items.size(); ++i) {
      // "[OPTIONS]" may take any number of options, so it is never used up.
      bool reusable = items[i].kind == Node::Kind::AnyOptions ||
                      (items[i].kind == Node::Kind::Optional &&
                       items[i].children.front().kind == Node::Kind::AnyOptions);
      if (used[i] && !reusable) continue;
      // Each attempt marks its own copy, so a failed one leaves used as it was for the next item.
      auto after = used;
      after[i] = true;
      if (match(items[i], pos,
                [&](size_t p) { return p > pos && permutation(items, after, p, next); })) {
        return true;
      }
    }
    // The run may end only when each item left unused could match nothing. For "-a [-b]", the
    // words "-b -a" pass, while "-b" alone is refused here.
    for (size_t i = 0; i < items.size(); ++i) {
      if (!used[i] && !nullable(items[i])) return false;
    }
    return next(pos);
  }

  const std::vector<Token>& tokens_;
  std::vector<int> argumentOf_;
};

// ---------------------------------------------------------------------------------------------
// Storing values

std::string syntaxError(const char* function, const std::string& value) {
  return std::string("strconv.") + function + ": parsing " + quote(value) + ": invalid syntax";
}

// Only these spellings are accepted; others, such as "yes" or an empty text, return false and
// leave value unchanged.
bool parseBool(const std::string& text, bool& value) {
  static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (text == t) return value = true, true;
  }
  for (const char* f : kFalse) {
    if (text == f) return value = false, true;
  }
  return false;
}

// Integers as written in source code: an optional sign, then decimal, or 0x/0o/0b/0-prefixed.
std::string parseInt(const std::string& text, long& value) {
  // Returns an empty string on success and the error text otherwise; value is written only on
  // success.
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  // Needs a second character, so "0" alone stays decimal. Setting bit 0x20 turns a capital prefix
  // letter into its small form. "0x1F" gives 31, "0b101" gives 5 and "017" gives 15.
  if (text.size() - i >= 2 && text[i] == '0') {
    char p = static_cast<char>(text[i + 1] | 0x20);
    if (p == 'x')
      base = 16, i += 2;
    else if (p == 'o')
      base = 8, i += 2;
    else if (p == 'b')
      base = 2, i += 2;
    else
      base = 8, i += 1;
  }
  // Nothing is left after the sign and prefix, as in "", "-" or "0x".
  if (i >= text.size()) return syntaxError("ParseInt", text);
  unsigned long long magnitude = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'z')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'Z')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return syntaxError("ParseInt", text);
    if (digit >= base) return syntaxError("ParseInt", text);
    // Tested before multiplying, so magnitude cannot wrap. The loop goes on after an overflow,
    // because a bad character further on has to be reported as a syntax error instead.
    if (magnitude > (~0ull - digit) / base)
      overflow = true;
    else
      magnitude = magnitude * base + digit;
  }
  // The negative side reaches one further than the positive one, so the smallest long is accepted.
  const unsigned long long limit = static_cast<unsigned long long>(LONG_MAX) + (negative ? 1 : 0);
  if (overflow || magnitude > limit) {
    return "strconv.ParseInt: parsing " + quote(text) + ": value out of range";
  }
  // The negation is done in unsigned arithmetic, since the magnitude of the smallest long does not
  // fit in a long.
  value = negative ? static_cast<long>(0 - magnitude) : static_cast<long>(magnitude);
  return "";
}

// Runs after the whole match has succeeded, so a usage error leaves the cells untouched. A value
// that cannot be parsed stops at its token; values stored before it stay.
std::string store(Command& command, const std::vector<Token>& tokens,
                  const std::vector<int>& argumentOf) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (token.option < 0) {
      // Each assignment replaces the last, so an argument that took several words keeps the final
      // one.
      if (argumentOf[i] >= 0) *command.arguments[argumentOf[i]].cell = token.value;
      continue;
    }
    Option& option = command.options[token.option];
    switch (option.kind) {
      case OptionKind::Bool:
        if (!token.hasValue) {
          *option.boolCell = true;
        } else if (!parseBool(token.value, *option.boolCell)) {
          return syntaxError("ParseBool", token.value);
        }
        break;
      case OptionKind::String:
        *option.stringCell = token.value;
        break;
      case OptionKind::Int:
        if (auto err = parseInt(token.value, *option.intCell); !err.empty()) return err;
        break;
    }
  }
  return "";
}

}  // namespace

// A generated spec ends in a blank, as in "[OPTIONS] FILE HOST ". SpecParser ignores it; code that
// prints the spec trims it.
std::string effectiveSpec(const Command& command) {
  if (!command.spec.empty()) return command.spec;
  std::string spec = command.options.empty() ? "" : "[OPTIONS] ";
  for (const auto& argument : command.arguments) spec += argument.name + " ";
  return spec;
}

// Returns an empty string on success. Bad words give an error text, but a malformed spec throws
// std::logic_error from the parser.
std::string matchWords(Command& command, std::span<const std::string> words) {
  std::vector<Token> tokens;
  if (!tokenize(command, words, tokens)) return kIncorrectUsage;
  // The spec is a temporary that lasts until the end of this statement; that is enough, because
  // the parser copies it into tokens in its constructor.
  Node root = SpecParser(command, effectiveSpec(command)).parse();
  // Has to come before matching; without it, neighbouring options would match only in the order
  // the spec lists them.
  groupOptionRuns(root);
  Matcher matcher(tokens);
  if (!matcher.matchAll(root)) return kIncorrectUsage;
  return store(command, tokens, matcher.argumentOf());
}

}  // namespace zoze::cli
