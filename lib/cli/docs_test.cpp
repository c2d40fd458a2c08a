/*
 * Checks the generated manual page and completion scripts by searching them for exact fragments.
 * Each test builds the same small tree with sampleTree and runs declareAll before generating,
 * because the group and its leaf stay undeclared until then. The fragments cover escaping, alias
 * handling, defaults and keyword values.
 */
#include "cli/docs.h"

#include <gtest/gtest.h>

namespace zoze::cli {
namespace {

// A root with one group whose leaf is declared only when its setup runs.
std::unique_ptr<Command> sampleTree(int& setups) {
  auto root = makeRoot("tool", "A tool");
  root->boolOpt("v", false, "Version");
  // The lambdas keep a reference to the caller's counter and run later, inside declareAll, so the
  // counter has to be alive at that point.
  root->command("g grp group", "A group", [&setups](Command& group) {
    ++setups;
    group.command("l leaf", ".starts with a dot", [&setups](Command& leaf) {
      ++setups;
      // The backslash in the description is there to be escaped: the page must show it as \e.
      leaf.stringOpt("a algo", "gz", "Algorithm \\ name");
      leaf.intOpt("n", 5, "Count");
      leaf.stringArg("FILE", "", "Input");
      leaf.stringArg("HOST", "here", "Host");
      leaf.choices("-a", {"gz", "zstd"});
    });
  });
  return root;
}

TEST(Docs, DeclareAllRunsEverySetupOnce) {
  int setups = 0;
  auto root = sampleTree(setups);
  declareAll(*root);
  declareAll(*root);
  // One setup for the group and one for the leaf; the second declareAll finds both cleared and
  // adds nothing.
  EXPECT_EQ(setups, 2);
  ASSERT_EQ(root->subcommands[0]->subcommands.size(), 1u);
  EXPECT_EQ(root->subcommands[0]->subcommands[0]->options.size(), 2u);
}

TEST(Docs, ManPageListsCommandsOptionsAndDefaultsInEscapedRoff) {
  int setups = 0;
  auto root = sampleTree(setups);
  declareAll(*root);
  std::string page = manPage(
      *root,
      {"1.2", "2027-01-02", "does things", {"About.", "More."}, {{"ENVIRONMENT", ".TP\nX\n"}}});
  // Searching backwards from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(page.rfind(".TH TOOL 1 \"2027-01-02\" \"tool 1.2\"", 0), 0u) << page;
  EXPECT_NE(page.find(".SH NAME\ntool \\- does things\n"), std::string::npos) << page;
  // The first paragraph follows the heading directly.
  EXPECT_NE(page.find(".SH DESCRIPTION\nAbout.\n.PP\nMore.\n"), std::string::npos) << page;
  EXPECT_NE(page.find("Values: \\fBgz\\fR, \\fBzstd\\fR.\n"), std::string::npos) << page;
  // The heading uses the longest aliases, the usage line the first ones.
  EXPECT_NE(page.find(".SS \"tool group leaf\"\n.B tool g l\n[OPTIONS] FILE HOST\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("Aliases: g, grp, group."), std::string::npos);
  EXPECT_NE(page.find("\\fB\\-a\\fR, \\fB\\-\\-algo\\fR \\fIvalue\\fR\nAlgorithm \\e name "
                      "(default \"gz\")\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("(default 5)"), std::string::npos);
  EXPECT_NE(page.find("Host (default \"here\")"), std::string::npos);
  // A description that starts with a dot would be read as a request.
  EXPECT_NE(page.find("\n\\&.starts with a dot\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".SH ENVIRONMENT\n.TP\nX\n"), std::string::npos);
}

TEST(Docs, CompletionsDescendByEveryAliasAndOfferFilesForFileArguments) {
  int setups = 0;
  auto root = sampleTree(setups);
  declareAll(*root);
  std::string bash = bashCompletion(*root);
  EXPECT_NE(bash.find("'tool g'|'tool grp'|'tool group') key='tool g' start=$((i + 1)) ;;"),
            std::string::npos)
      << bash;
  // Both options of the leaf take a value, so opts and valued list the same names.
  EXPECT_NE(bash.find("'tool g l') subs='' opts='-a --algo -n' valued='-a --algo -n' ;;"),
            std::string::npos)
      << bash;
  // The keyword values of -a and its long form, and files for FILE, the first argument.
  EXPECT_NE(bash.find("'tool g l --algo') values=('gz' 'zstd') ;;"), std::string::npos) << bash;
  EXPECT_NE(bash.find("'tool g l 0') files=1 ;;"), std::string::npos) << bash;
  EXPECT_NE(bash.find("complete -F _tool tool\n"), std::string::npos);
  std::string zsh = zshCompletion(*root);
  EXPECT_EQ(zsh.rfind("#compdef tool\n", 0), 0u);
  // Each alias gets its own entry with the description of the command.
  EXPECT_NE(zsh.find("'grp:A group'"), std::string::npos) << zsh;
}

}  // namespace
}  // namespace zoze::cli
