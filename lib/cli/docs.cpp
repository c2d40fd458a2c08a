/*
 * Turns a command tree into a roff manual page and into completion scripts for bash and zsh. The
 * generators start from flatten, which lists the tree as nodes whose path, built from first
 * aliases, doubles as the case key in the scripts. declareAll has to run first, because the
 * generators read the tree as it stands and run no setup themselves. Both scripts share
 * descentArms, wordWalk and slotArms, so the two shells track the typed words alike.
 */
#include "cli/docs.h"

#include <functional>
#include <set>
#include <string_view>

namespace zoze::cli {
namespace {

// ---------------------------------------------------------------------------------------------
// Walking the tree

struct Node {
  // Points into the tree given to flatten, which must stay alive while the nodes are in use.
  const Command* command;
  /// The first alias of every level from the root down, as usage lines show it: "zoze c c".
  std::string path;
  /// The longest alias of every level: "zoze compress compress".
  std::string title;
};

// The result refers into the command's alias list, which must hold at least one entry. Only a
// strictly longer alias replaces the current one, so the first of equal length wins; "g grp group"
// gives "group".
const std::string& longestAlias(const Command& command) {
  const std::string* longest = &command.aliases.front();
  for (const auto& alias : command.aliases) {
    if (alias.size() > longest->size()) longest = &alias;
  }
  return *longest;
}

// Every command depth first, the root first, in declaration order.
std::vector<Node> flatten(const Command& root) {
  std::vector<Node> nodes;
  std::function<void(const Command&, const std::string&, const std::string&)> visit =
      [&](const Command& command, const std::string& path, const std::string& title) {
        nodes.push_back({&command, path, title});
        for (const auto& sub : command.subcommands) {
          visit(*sub, path + " " + sub->aliases.front(), title + " " + longestAlias(*sub));
        }
      };
  // The root adds its first alias to the title too, not its longest, so headings and paths begin
  // with the same program name.
  visit(root, root.aliases.front(), root.aliases.front());
  return nodes;
}

std::string trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(start, end - start + 1));
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : std::string(separator)) + word;
  return out;
}

// ---------------------------------------------------------------------------------------------
// roff

// Several lines of text, each kept as it stands.
std::string roffBlock(std::string_view text) {
  std::string body = trimmed(text);
  // A single line is left for the formatter to fill. The lines of longer text are escaped one by
  // one, because roff guards only the first character it is given.
  if (body.find('\n') == std::string::npos) return roff(body) + "\n";
  std::string out = ".nf\n";
  size_t start = 0;
  for (;;) {
    size_t end = body.find('\n', start);
    std::string line = body.substr(start, end == std::string::npos ? end : end - start);
    out += (line.empty() ? std::string(".sp") : roff(line)) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out + ".fi\n";
}

// The page with every filled text line longer than 80 bytes broken at blanks, as man pages
// keep their source; lines between .nf and .fi keep their breaks.
std::string wrapTextLines(const std::string& page) {
  constexpr size_t kWidth = 80;
  std::string out;
  bool filled = true;
  size_t start = 0;
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(start, end - start);
    start = end + 1;
    if (line == ".nf") filled = false;
    if (line == ".fi") filled = true;
    // A request and its arguments have to stay on one source line, so lines starting with a dot or
    // an apostrophe are kept at any length.
    bool request = !line.empty() && (line[0] == '.' || line[0] == '\'');
    while (filled && !request && line.size() > kWidth) {
      // The search starts at index 80, so a blank just there still gives a first part of exactly
      // 80 bytes. With no blank in that range, or only one at the very start, the line stays long.
      size_t cut = line.rfind(' ', kWidth);
      if (cut == std::string::npos || cut == 0) break;
      out += line.substr(0, cut) + "\n";
      line = line.substr(cut + 1);
      // A break can move a word such as ".nf" to the start of a line, where it would be taken for
      // a request; the zero-width \& in front keeps it text.
      if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
    }
    out += line + "\n";
  }
  return out;
}

// The usage line as the help shows it; a group takes a command after its own options.
std::string roffUsage(const Command& command, const std::string& path) {
  // Trimming drops the blank that effectiveSpec leaves at its end, so a bare command prints its
  // path alone.
  std::string usage = trimmed(effectiveSpec(command));
  if (!command.subcommands.empty()) usage += (usage.empty() ? "" : " ") + std::string("COMMAND");
  return ".B " + roff(path) + (usage.empty() ? "" : "\n" + roff(usage)) + "\n";
}

// The keyword values of an option or argument, on a line of their own.
std::string roffChoices(const std::vector<std::string>& choices) {
  if (choices.empty()) return "";
  std::vector<std::string> words;
  // The font escapes go around the escaped word, since roff would turn their backslashes into
  // printed ones.
  for (const auto& choice : choices) words.push_back("\\fB" + roff(choice) + "\\fR");
  return ".br\nValues: " + joined(words, ", ") + ".\n";
}

// .TP takes the next line as the tag and what follows as the indented body, so each label must
// stay on one line.
std::string roffEntries(const Command& command) {
  std::string out;
  for (const auto& argument : command.arguments) {
    out += ".TP\n.I " + roff(argument.name) + "\n";
    std::string text = trimmed(argument.description);
    std::string value = defaultValueText(argument);
    // The default joins the description before roffBlock splits it, so it ends up on the last line
    // of a multi-line text.
    if (!value.empty()) text += (text.empty() ? "" : " ") + ("(default " + value + ")");
    out += roffBlock(text.empty() ? argument.name : text);
    out += roffChoices(argument.choices);
  }
  for (const auto& option : command.options) {
    std::vector<std::string> names;
    for (const auto& name : option.names) names.push_back("\\fB" + roff(name) + "\\fR");
    std::string label = joined(names, ", ");
    if (option.kind != OptionKind::Bool) label += " \\fIvalue\\fR";
    out += ".TP\n" + label + "\n";
    std::string text = trimmed(option.description);
    std::string value = defaultValueText(option);
    if (!value.empty()) text += (text.empty() ? "" : " ") + ("(default " + value + ")");
    out += roffBlock(text.empty() ? option.names.front() : text);
    out += roffChoices(option.choices);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Shell scripts

std::string shellQuote(std::string_view text) {
  // Single quotes stop every expansion in the shell but cannot contain a single quote. Each one
  // closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// The case arm that moves from `node`'s path to a subcommand's path for any of its aliases, and
// notes where the subcommand's own words begin.
std::string descentArms(const std::vector<Node>& nodes, std::string_view indent) {
  std::string out;
  for (const auto& node : nodes) {
    for (const auto& sub : node.command->subcommands) {
      // The patterns accept each alias of the child, but the new key uses its first alias, so the
      // next step compares against one canonical path. With root "tool" and aliases "g grp group",
      // typing "tool grp" sets key to "tool g".
      std::vector<std::string> patterns;
      for (const auto& alias : sub->aliases)
        patterns.push_back(shellQuote(node.path + " " + alias));
      out += std::string(indent) + joined(patterns, "|") +
             ") key=" + shellQuote(node.path + " " + sub->aliases.front()) +
             " start=$((i + 1)) ;;\n";
    }
  }
  return out;
}

std::vector<std::string> subcommandWords(const Command& command) {
  std::vector<std::string> words;
  for (const auto& sub : command.subcommands) {
    for (const auto& alias : sub->aliases) words.push_back(alias);
  }
  return words;
}

// The names of the options that take their value from the next word.
std::vector<std::string> valueOptionNames(const Command& command) {
  std::vector<std::string> names;
  for (const auto& option : command.options) {
    // A bool option leaves the next word alone, as tokenize does; listing it here would make
    // wordWalk swallow an argument as its value.
    if (option.kind == OptionKind::Bool) continue;
    for (const auto& name : option.names) names.push_back(name);
  }
  return names;
}

// What the completion offers in one slot: keywords, file names, or nothing.
struct Slot {
  std::string pattern;  // "KEY OPTION" for an option's value, "KEY INDEX" for an argument
  std::vector<std::string> choices;
  bool files = false;
};

// The slots of every command whose values are known: each option's keyword values, and each
// argument by its position among the arguments (options stand before them).
std::vector<Slot> valueSlots(const std::vector<Node>& nodes) {
  std::vector<Slot> slots;
  for (const auto& node : nodes) {
    const Command& command = *node.command;
    for (const auto& option : command.options) {
      if (option.choices.empty()) continue;
      // One slot per name, because the script looks up the spelling that was typed: "tool g l -a"
      // and "tool g l --algo" both need an arm.
      for (const auto& name : option.names)
        slots.push_back({node.path + " " + name, option.choices});
    }
    for (size_t i = 0; i < command.arguments.size(); ++i) {
      const Argument& argument = command.arguments[i];
      // The index counts from 0 and equals the number of arguments already given, which is what
      // $positional holds while this one is being typed.
      Slot slot{node.path + " " + std::to_string(i), argument.choices};
      slot.files = argument.choices.empty() && isFileArgument(argument.name);
      if (!slot.choices.empty() || slot.files) slots.push_back(std::move(slot));
    }
  }
  return slots;
}

// The shell code (the same in bash and zsh) that walks the words typed after the command's own
// path, from `first` to the word being completed (`last`), as the parser reads them: "--" and
// the first argument end the options, and an option that takes a value takes the next word.
// Leaves `expect` (the option whose value is being typed), `options` (1 while options may
// still come) and `positional` (how many arguments were given).
std::string wordWalk(std::string_view words, std::string_view last) {
  // The surrounding script must have declared i and set start and valued before this code runs.
  // The upper bound is excluded, so the word being typed is not counted.
  std::string out;
  out += "  local expect= options=1 positional=0 word\n";
  out += "  for ((i = start; i < " + std::string(last) + "; i++)); do\n";
  out += "    word=${" + std::string(words) + "[i]}\n";
  // This test comes first so that a value is consumed whatever it looks like: after an option that
  // takes a value, even "--" is that value.
  out += "    if [[ -n $expect ]]; then expect=; continue; fi\n";
  out += "    if (( options )) && [[ $word == -- ]]; then options=0; continue; fi\n";
  out += "    if (( options )) && [[ $word == -?* ]]; then\n";
  // The blanks around both sides let only whole names match. "--algo=gz" is not in the list, so
  // expect stays empty, as the word carries its own value.
  out += "      [[ \" $valued \" == *\" $word \"* ]] && expect=$word\n";
  out += "      continue\n";
  out += "    fi\n";
  out += "    options=0\n";
  out += "    positional=$((positional + 1))\n";
  out += "  done\n";
  return out;
}

// The case arms that fill `values` (or set files=1) for the slot being completed.
std::string slotArms(const std::vector<Slot>& slots, std::string_view indent) {
  std::string out;
  for (const auto& slot : slots) {
    out += std::string(indent) + shellQuote(slot.pattern) + ") ";
    out += slot.files ? std::string("files=1") : "values=(" + [&] {
      std::vector<std::string> quoted;
      for (const auto& choice : slot.choices) quoted.push_back(shellQuote(choice));
      return joined(quoted, " ");
    }() + ")";
    out += " ;;\n";
  }
  return out;
}

}  // namespace

// Escaping in one pass keeps the added backslashes from being escaped again: "a-b\c" becomes
// "a\-b\ec". Only the very first character is guarded with \&, so text of several lines has to be
// split beforehand, as roffBlock does.
std::string roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

void declareAll(Command& root) {
  for (auto& sub : root.subcommands) {
    if (sub->setup) {
      // The setup comes before the recursion, since it declares the subcommands that the recursion
      // then visits. Clearing it lets declareAll be called again without declaring anything twice.
      sub->setup(*sub);
      sub->setup = nullptr;
    }
    declareAll(*sub);
  }
}

bool isFileArgument(const std::string& name) {
  static const std::set<std::string> kFileArguments{"FILE", "SRC", "NEW", "DST", "PATH"};
  return kFileArguments.count(name) > 0;
}

std::string manPage(const Command& root, const ManInfo& info) {
  const std::string name = root.aliases.front();
  std::string upper;
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string out = ".TH " + upper + " 1 \"" + info.date + "\" \"" +
                    roff(name + " " + info.version) + "\" \"User Commands\"\n";
  std::string summary = info.summary.empty() ? trimmed(root.description) : info.summary;
  out += ".SH NAME\n" + roff(name) + " \\- " + roff(summary) + "\n";
  std::string rootSpec = trimmed(effectiveSpec(root));
  out += ".SH SYNOPSIS\n.B " + roff(name) + (rootSpec.empty() ? "" : "\n" + roff(rootSpec)) + "\n";
  out += ".br\n.B " + roff(name) + "\n\\-v\n";
  out += ".br\n.B " + roff(name) + "\n.I COMMAND\n[\\fB\\-\\-help\\fR]\n";
  out += ".SH DESCRIPTION\n";
  for (size_t i = 0; i < info.description.size(); ++i) {
    // A heading starts a paragraph by itself, so .PP is needed only between paragraphs.
    out += (i == 0 ? "" : ".PP\n") + roffBlock(info.description[i]);
  }
  if (!root.options.empty()) out += ".SH OPTIONS\n" + roffEntries(root);

  out += ".SH COMMANDS\n";
  out += "Every command and group takes \\fB\\-h\\fR or \\fB\\-\\-help\\fR to print its help.\n";
  for (const auto& node : flatten(root)) {
    if (node.command == &root) continue;
    const Command& command = *node.command;
    out += ".SS \"" + roff(node.title) + "\"\n";
    out += roffUsage(command, node.path);
    out += ".PP\n";
    std::string text =
        trimmed(command.longDescription.empty() ? command.description : command.longDescription);
    if (!text.empty()) out += roffBlock(text);
    if (command.aliases.size() > 1) {
      out += ".PP\nAliases: " + roff(joined(command.aliases, ", ")) + ".\n";
    }
    if (!command.subcommands.empty()) {
      std::vector<std::string> subs;
      for (const auto& sub : command.subcommands) subs.push_back(longestAlias(*sub));
      out += ".PP\nCommands: " + roff(joined(subs, ", ")) + ".\n";
    }
    std::string entries = roffEntries(command);
    if (!entries.empty()) out += entries;
  }
  for (const auto& section : info.extraSections) {
    // The body goes in as it is because it is roff already; escaping it would turn its requests
    // into text.
    out += ".SH " + roff(section.title) + "\n" + section.body;
    if (!section.body.empty() && section.body.back() != '\n') out += "\n";
  }
  return wrapTextLines(out);
}

// The script works in three steps: a loop descends by subcommand words and sets key, a case on key
// loads that command's word lists, and wordWalk over the remaining words decides which kind of
// completion fits.
std::string bashCompletion(const Command& root) {
  const std::string name = root.aliases.front();
  const std::vector<Node> nodes = flatten(root);
  std::string out = "# bash completion for " + name + "\n";
  out += "_" + name + "() {\n";
  out += "  local cur=${COMP_WORDS[COMP_CWORD]} key=" + shellQuote(name) +
         " start=1 i subs= opts= valued= files=0\n";
  out += "  local -a values=()\n";
  out += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  out += "    case \"$key ${COMP_WORDS[i]}\" in\n";
  out += descentArms(nodes, "      ");
  out += "    esac\n  done\n";
  out += "  case $key in\n";
  for (const auto& node : nodes) {
    const Command& command = *node.command;
    std::vector<std::string> optionNames;
    for (const auto& option : command.options) {
      for (const auto& optionName : option.names) optionNames.push_back(optionName);
    }
    out += "    " + shellQuote(node.path) +
           ") subs=" + shellQuote(joined(subcommandWords(command), " ")) +
           " opts=" + shellQuote(joined(optionNames, " ")) +
           " valued=" + shellQuote(joined(valueOptionNames(command), " ")) + " ;;\n";
  }
  out += "  esac\n";
  out += wordWalk("COMP_WORDS", "COMP_CWORD");
  out += "  COMPREPLY=()\n";
  // A pending option value is checked first, because the word being typed then belongs to it even
  // if it begins with a dash.
  out += "  if [[ -n $expect ]]; then\n";
  out += "    case \"$key $expect\" in\n";
  out += slotArms(valueSlots(nodes), "      ");
  out += "    esac\n";
  out += "  elif (( options )) && [[ $cur == -* ]]; then\n";
  out += "    (( start == COMP_CWORD )) && opts+=' --help'\n";
  out += "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n";
  out += "    return 0\n";
  out += "  elif [[ -n $subs ]]; then\n";
  out += "    COMPREPLY=($(compgen -W \"$subs\" -- \"$cur\"))\n";
  out += "    return 0\n";
  out += "  else\n";
  out += "    case \"$key $positional\" in\n";
  out += slotArms(valueSlots(nodes), "      ");
  out += "    esac\n";
  out += "  fi\n";
  // From here on lists are split at newlines only, so keywords and file names with blanks stay
  // whole. The option and subcommand branches return before this, as their word lists are
  // separated by blanks.
  out += "  local IFS=$'\\n'\n";
  out += "  if (( ${#values[@]} )); then\n";
  out += "    COMPREPLY=($(compgen -W \"${values[*]}\" -- \"$cur\"))\n";
  out += "  elif (( files )); then\n";
  out += "    compopt -o filenames 2>/dev/null\n";
  out += "    COMPREPLY=($(compgen -f -- \"$cur\"))\n";
  out += "  fi\n";
  out += "  return 0\n";
  out += "}\n";
  out += "complete -F _" + name + " " + name + "\n";
  return out;
}

std::string zshCompletion(const Command& root) {
  const std::string name = root.aliases.front();
  const std::vector<Node> nodes = flatten(root);
  // _describe splits each entry at the first colon not escaped by a backslash, so both characters
  // are escaped in the name; the description after it can stay as it is.
  auto escapeColon = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == ':' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  };
  std::string out = "#compdef " + name + "\n";
  out += "# zsh completion for " + name + "\n";
  // local and return work at the top level because zsh autoloads the file as the body of a
  // function. start is one higher than in bash, since words[1] is the program.
  out += "local key=" + shellQuote(name) + " start=2 i valued= files=0\n";
  out += "local -a subs opts values\n";
  out += "for ((i = 2; i < CURRENT; i++)); do\n";
  out += "  case \"$key ${words[i]}\" in\n";
  out += descentArms(nodes, "    ");
  out += "  esac\n";
  out += "done\n";
  out += "case $key in\n";
  for (const auto& node : nodes) {
    const Command& command = *node.command;
    std::vector<std::string> subs;
    for (const auto& sub : command.subcommands) {
      for (const auto& alias : sub->aliases) {
        subs.push_back(shellQuote(escapeColon(alias) + ":" + trimmed(sub->description)));
      }
    }
    std::vector<std::string> opts;
    for (const auto& option : command.options) {
      for (const auto& optionName : option.names) {
        opts.push_back(shellQuote(escapeColon(optionName) + ":" + trimmed(option.description)));
      }
    }
    out += "  " + shellQuote(node.path) + ")\n    subs=(" + joined(subs, " ") + ")\n    opts=(" +
           joined(opts, " ") +
           ")\n    valued=" + shellQuote(joined(valueOptionNames(command), " ")) + " ;;\n";
  }
  out += "esac\n";
  // The walk is the same as in bash; zsh arrays count from 1 and words[1] is the program.
  out += wordWalk("words", "CURRENT");
  out += "if [[ -n $expect ]]; then\n";
  out += "  case \"$key $expect\" in\n";
  out += slotArms(valueSlots(nodes), "    ");
  out += "  esac\n";
  out += "elif (( options )) && [[ ${words[CURRENT]} == -* ]]; then\n";
  out += "  (( start == CURRENT )) && opts+=('--help:show the help')\n";
  out += "  _describe -t options 'option' opts\n";
  out += "  return 0\n";
  out += "elif (( ${#subs} )); then\n";
  out += "  _describe -t commands 'command' subs\n";
  out += "  return 0\n";
  out += "else\n";
  out += "  case \"$key $positional\" in\n";
  out += slotArms(valueSlots(nodes), "    ");
  out += "  esac\n";
  out += "fi\n";
  out += "if (( ${#values} )); then\n";
  out += "  compadd -a values\n";
  out += "elif (( files )); then\n";
  out += "  _files\n";
  out += "fi\n";
  out += "return 0\n";
  return out;
}

}  // namespace zoze::cli
