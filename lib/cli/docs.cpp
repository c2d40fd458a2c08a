/*
 * Turns a command tree into a roff manual page and into completion scripts for bash and zsh,
 * returned as text. Subcommands declare their contents only when their setup runs, so declareAll
 * has to come before the generators, which read the tree without changing it. They flatten the
 * tree into nodes and write one section or case arm per node. Both scripts walk the typed words
 * with a key, the path spelled in first aliases, and then use that key to pick the words to offer.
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
  // Points into the caller's tree, so nodes are usable only while that tree lives and keeps its
  // commands.
  const Command* command;
  /// The first alias of every level from the root down, as usage lines show it: "zoze c c".
  std::string path;
  /// The longest alias of every level: "zoze compress compress".
  std::string title;
};

// Needs at least one alias. On equal length the earlier one wins; "c" and "compress" give
// "compress".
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
  // A std::function rather than a plain lambda, because the body has to call itself by name.
  std::function<void(const Command&, const std::string&, const std::string&)> visit =
      [&](const Command& command, const std::string& path, const std::string& title) {
        nodes.push_back({&command, path, title});
        for (const auto& sub : command.subcommands) {
          visit(*sub, path + " " + sub->aliases.front(), title + " " + longestAlias(*sub));
        }
      };
  // The root gives its first alias to the title as well, so titles start with the program's usual
  // name even if it has a longer alias.
  visit(root, root.aliases.front(), root.aliases.front());
  return nodes;
}

std::string trimmed(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  // Text of blanks only ends here; without this check, substr would throw for a start of npos.
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(start, end - start + 1));
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : std::string(separator)) + word;
  return out;
}

// The value an option or argument has when it is not given, as the help shows it; empty when
// there is nothing to show.
std::string defaultText(const Option& option) {
  // Reads the live cells, which hold the defaults only until matching stores a value. The
  // documents therefore have to be made from a tree that has not parsed any words.
  if (option.valueInHelp == ValueInHelp::Hidden) return "";
  switch (option.kind) {
    case OptionKind::Bool:
      return *option.boolCell ? "true" : "";
    case OptionKind::String:
      return option.stringCell->empty() ? "" : "\"" + *option.stringCell + "\"";
    case OptionKind::Int:
      // Zero is shown as "0", while a false Bool and an empty String show nothing.
      return std::to_string(*option.intCell);
  }
  return "";
}

std::string defaultText(const Argument& argument) {
  if (argument.valueInHelp == ValueInHelp::Hidden || argument.cell->empty()) return "";
  return "\"" + *argument.cell + "\"";
}

bool takesFiles(const Command& command) {
  for (const auto& argument : command.arguments) {
    if (isFileArgument(argument.name)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// roff

// Text safe inside a roff line: backslashes and hyphens escaped, no control word at its start.
std::string roff(std::string_view text) {
  // Only the start of the whole text is guarded against control words, so text of several lines
  // has to go through roffBlock, which calls this for each line. ".x-y" becomes "\&.x\-y", where
  // \& prints nothing but keeps the dot from starting a request.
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

// Several lines of text, each kept as it stands.
std::string roffBlock(std::string_view text) {
  std::string body = trimmed(text);
  // A single line is left for roff to fill and wrap. Longer text is set between .nf and .fi, which
  // turn filling off and on again, so its line breaks survive.
  if (body.find('\n') == std::string::npos) return roff(body) + "\n";
  std::string out = ".nf\n";
  size_t start = 0;
  for (;;) {
    size_t end = body.find('\n', start);
    std::string line = body.substr(start, end == std::string::npos ? end : end - start);
    // An empty line is written as the request .sp: "a", an empty line and "b" come out as a, .sp
    // and b.
    out += (line.empty() ? std::string(".sp") : roff(line)) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out + ".fi\n";
}

// The usage line as the help shows it; a group takes a command after its own options.
std::string roffUsage(const Command& command, const std::string& path) {
  // Trimming matters because a generated spec ends in a blank, which would otherwise double up
  // before COMMAND.
  std::string usage = trimmed(effectiveSpec(command));
  if (!command.subcommands.empty()) usage += (usage.empty() ? "" : " ") + std::string("COMMAND");
  // The usage goes on a line of its own because .B makes bold only what stands on its own line.
  return ".B " + roff(path) + (usage.empty() ? "" : "\n" + roff(usage)) + "\n";
}

// .TP takes the next line as the label and what follows as its indented text. An entry without
// description or default therefore repeats its name, so that the label is never left without a
// body.
std::string roffEntries(const Command& command) {
  std::string out;
  for (const auto& argument : command.arguments) {
    out += ".TP\n.I " + roff(argument.name) + "\n";
    std::string text = trimmed(argument.description);
    std::string value = defaultText(argument);
    if (!value.empty()) text += (text.empty() ? "" : " ") + ("(default " + value + ")");
    out += roffBlock(text.empty() ? argument.name : text);
  }
  for (const auto& option : command.options) {
    std::vector<std::string> names;
    // The name is escaped before the font changes are put around it; escaping afterwards would
    // turn the backslashes of \fB and \fR into printed text.
    for (const auto& name : option.names) names.push_back("\\fB" + roff(name) + "\\fR");
    std::string label = joined(names, ", ");
    if (option.kind != OptionKind::Bool) label += " \\fIvalue\\fR";
    out += ".TP\n" + label + "\n";
    std::string text = trimmed(option.description);
    std::string value = defaultText(option);
    if (!value.empty()) text += (text.empty() ? "" : " ") + ("(default " + value + ")");
    out += roffBlock(text.empty() ? option.names.front() : text);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Shell scripts

std::string shellQuote(std::string_view text) {
  // Nothing is special to the shell inside single quotes except the quote itself. It is written by
  // closing the text, adding an escaped quote and opening again: it's becomes 'it'\''s'.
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

// The case arm that moves from `node`'s path to a subcommand's path for any of its aliases.
std::string descentArms(const std::vector<Node>& nodes, std::string_view indent) {
  std::string out;
  for (const auto& node : nodes) {
    for (const auto& sub : node.command->subcommands) {
      std::vector<std::string> patterns;
      // Under zoze, a subcommand with the aliases c and compress gives 'zoze c'|'zoze compress')
      // key='zoze c' ;;. Since the key goes back to first aliases after each step, the arms need
      // not cover every mix of aliases higher up. A word that fits no arm, such as an option,
      // leaves the key where it is.
      for (const auto& alias : sub->aliases) patterns.push_back(shellQuote(node.path + " " + alias));
      out += std::string(indent) + joined(patterns, "|") + ") key=" +
             shellQuote(node.path + " " + sub->aliases.front()) + " ;;\n";
    }
  }
  return out;
}

// The words offered at a command: its subcommands' aliases, its options, and help.
std::vector<std::string> candidates(const Command& command) {
  std::vector<std::string> words;
  for (const auto& sub : command.subcommands) {
    for (const auto& alias : sub->aliases) words.push_back(alias);
  }
  for (const auto& option : command.options) {
    for (const auto& name : option.names) words.push_back(name);
  }
  words.push_back("--help");
  return words;
}

}  // namespace

// Runs the setups from the top down, as a command's own subcommands may exist only after its
// setup. The root's setup is not run here, so the root has to be declared already.
void declareAll(Command& root) {
  for (auto& sub : root.subcommands) {
    if (sub->setup) {
      sub->setup(*sub);
      // Clearing it keeps a second call from declaring the same options and subcommands twice.
      sub->setup = nullptr;
    }
    declareAll(*sub);
  }
}

// The comparison is exact and case-sensitive: "FILE" counts, "file" does not. Both completion
// scripts offer file names on the strength of this answer, so a new file-like argument name has to
// be added to the set.
bool isFileArgument(const std::string& name) {
  static const std::set<std::string> kFileArguments{"FILE", "SRC", "NEW", "DST", "PATH"};
  return kFileArguments.count(name) > 0;
}

std::string manPage(const Command& root, const ManInfo& info) {
  const std::string name = root.aliases.front();
  std::string upper;
  // Changes only ASCII letters, independent of the locale; other bytes pass through as they are.
  for (char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  std::string out = ".TH " + upper + " 1 \"\" \"" + roff(name + " " + info.version) +
                    "\" \"User Commands\"\n";
  out += ".SH NAME\n" + roff(name) + " \\- " + roff(trimmed(root.description)) + "\n";
  std::string rootSpec = trimmed(effectiveSpec(root));
  out += ".SH SYNOPSIS\n.B " + roff(name) + (rootSpec.empty() ? "" : "\n" + roff(rootSpec)) + "\n";
  // The parser handles -v at the root by itself, not as a declared option, so the spec cannot
  // supply this line.
  out += ".br\n.B " + roff(name) + "\n\\-v\n";
  out += ".br\n.B " + roff(name) + "\n.I COMMAND\n[\\fB\\-\\-help\\fR]\n";
  out += ".SH DESCRIPTION\n";
  for (const auto& paragraph : info.description) out += ".PP\n" + roffBlock(paragraph);
  if (!root.options.empty()) out += ".SH OPTIONS\n" + roffEntries(root);

  out += ".SH COMMANDS\n";
  out += "Every command and group takes \\fB\\-h\\fR or \\fB\\-\\-help\\fR to print its help.\n";
  for (const auto& node : flatten(root)) {
    // The root's usage and options already stand above; it is recognised by address, not by name.
    if (node.command == &root) continue;
    const Command& command = *node.command;
    out += ".SS \"" + roff(node.title) + "\"\n";
    out += roffUsage(command, node.path);
    out += ".PP\n";
    std::string text = trimmed(command.longDescription.empty() ? command.description
                                                              : command.longDescription);
    if (!text.empty()) out += roffBlock(text);
    if (command.aliases.size() > 1) {
      out += ".PP\nAliases: " + roff(joined(command.aliases, ", ")) + ".\n";
    }
    if (!command.subcommands.empty()) {
      std::vector<std::string> subs;
      // The longest aliases are used so that the names agree with the last word of the section
      // headings, which come from the node titles.
      for (const auto& sub : command.subcommands) subs.push_back(longestAlias(*sub));
      out += ".PP\nCommands: " + roff(joined(subs, ", ")) + ".\n";
    }
    std::string entries = roffEntries(command);
    if (!entries.empty()) out += entries;
  }
  for (const auto& section : info.extraSections) {
    // The title is escaped but the body goes in as it stands, so the caller has to supply finished
    // roff.
    out += ".SH " + roff(section.title) + "\n" + section.body;
    // The next .SH counts as a request only at the start of a line.
    if (!section.body.empty() && section.body.back() != '\n') out += "\n";
  }
  return out;
}

std::string bashCompletion(const Command& root) {
  const std::string name = root.aliases.front();
  const std::vector<Node> nodes = flatten(root);
  std::string out = "# bash completion for " + name + "\n";
  // The name goes into the function name unquoted, so the root's first alias has to be valid
  // there.
  out += "_" + name + "() {\n";
  // The key starts from the known name and not from the typed first word, so calling the program
  // by a full path still matches the arms.
  out += "  local cur=${COMP_WORDS[COMP_CWORD]} key=" + shellQuote(name) +
         " words files=0 i\n";
  out += "  for ((i = 1; i < COMP_CWORD; i++)); do\n";
  // Only words before the cursor move the key. For "zoze compress -v" followed by a new word, the
  // key becomes 'zoze c' at compress and stays there, because no arm matches 'zoze c -v'.
  out += "    case \"$key ${COMP_WORDS[i]}\" in\n";
  out += descentArms(nodes, "      ");
  out += "    esac\n  done\n";
  out += "  case $key in\n";
  for (const auto& node : nodes) {
    out += "    " + shellQuote(node.path) + ") words=" +
           shellQuote(joined(candidates(*node.command), " "));
    if (takesFiles(*node.command)) out += " files=1";
    out += " ;;\n";
  }
  out += "  esac\n";
  out += "  COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n";
  out += "  if [[ $files == 1 && $cur != -* ]]; then\n";
  out += "    compopt -o filenames 2>/dev/null\n";
  // Set only after the first compgen, which needs blanks as separators to split the word list.
  // From here on only line ends separate, so a file name containing blanks stays one entry.
  out += "    local IFS=$'\\n'\n";
  out += "    COMPREPLY+=($(compgen -f -- \"$cur\"))\n";
  out += "  fi\n";
  out += "}\n";
  out += "complete -F _" + name + " " + name + "\n";
  return out;
}

std::string zshCompletion(const Command& root) {
  const std::string name = root.aliases.front();
  const std::vector<Node> nodes = flatten(root);
  // _describe splits an entry at the colon between word and description, so a colon in the word
  // itself is escaped: "a:b" becomes "a\:b". Backslashes are doubled because they are the escape
  // sign.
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
  out += "local key=" + shellQuote(name) + " i\n";
  out += "local -a cands\n";
  out += "local files=0\n";
  // zsh counts words from 1 and the program is words[1], so the first word to follow is at 2,
  // where bash has it at 1.
  out += "for ((i = 2; i < CURRENT; i++)); do\n";
  out += "  case \"$key ${words[i]}\" in\n";
  out += descentArms(nodes, "    ");
  out += "  esac\n";
  out += "done\n";
  out += "case $key in\n";
  for (const auto& node : nodes) {
    const Command& command = *node.command;
    std::vector<std::string> entries;
    for (const auto& sub : command.subcommands) {
      for (const auto& alias : sub->aliases) {
        entries.push_back(shellQuote(escapeColon(alias) + ":" + trimmed(sub->description)));
      }
    }
    for (const auto& option : command.options) {
      for (const auto& optionName : option.names) {
        entries.push_back(shellQuote(escapeColon(optionName) + ":" + trimmed(option.description)));
      }
    }
    // Added by hand because these entries carry descriptions and so do not come from candidates,
    // which adds the word for bash.
    entries.push_back(shellQuote("--help:show the help"));
    out += "  " + shellQuote(node.path) + ")\n    cands=(" + joined(entries, " ") + ")";
    if (takesFiles(command)) out += "\n    files=1";
    out += " ;;\n";
  }
  out += "esac\n";
  out += "_describe -t commands " + shellQuote(name) + " cands\n";
  out += "(( files )) && _files\n";
  // Without this, a command that takes no files would end the script with the failed status of the
  // (( files )) test.
  out += "return 0\n";
  return out;
}

}  // namespace zoze::cli
