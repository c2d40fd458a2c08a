/*
 * Checks the spec matcher and the help layout against exact expected results. The table tests
 * build a new Fixture for each row, because matchWords stores values in the command's cells and an
 * earlier row's options would otherwise still be set. Values are read back through the pointers
 * that make() collects while declaring. The help tests fill a Command directly and compare the
 * whole text, so a change in spacing alone makes them fail.
 */
#include "cli/cli.h"

#include <gtest/gtest.h>

#include <map>

namespace zoze::cli {
namespace {

// A command with the usual kinds of options and arguments; the test names which it declares.
struct Fixture {
  // Owns the cells that the maps below point into, so those pointers are good only while the
  // fixture lives. The maps are keyed by the names given to make(), without dashes.
  Command cmd;
  std::map<std::string, bool*> bools;
  std::map<std::string, std::string*> strings;
  std::map<std::string, long*> ints;
  std::map<std::string, std::string*> args;
};

// Declares the named options and arguments under `spec`. Integers start at 7 and texts empty;
// argDefaults pairs with argNames by position and may be shorter, the rest defaulting to empty.
std::unique_ptr<Fixture> make(const std::string& spec, std::vector<std::string> boolNames,
                              std::vector<std::string> stringNames,
                              std::vector<std::string> intNames, std::vector<std::string> argNames,
                              std::vector<std::string> argDefaults = {}) {
  auto f = std::make_unique<Fixture>();
  f->cmd.aliases = {"test"};
  f->cmd.spec = spec;
  for (auto& n : boolNames) f->bools[n] = &f->cmd.boolOpt(n, false, "");
  for (auto& n : stringNames) f->strings[n] = &f->cmd.stringOpt(n, "", "");
  for (auto& n : intNames) f->ints[n] = &f->cmd.intOpt(n, 7, "");
  for (size_t i = 0; i < argNames.size(); ++i) {
    f->args[argNames[i]] =
        &f->cmd.stringArg(argNames[i], i < argDefaults.size() ? argDefaults[i] : "", "");
  }
  return f;
}

TEST(matchWords, RepeatedRepeatsMatchInLinearTime) {
  // "FILE......" is "FILE...": nested repeats would try every split of the words between them.
  auto f = make("FILE...... [-a]", {"a"}, {}, {}, {"FILE"});
  // The undeclared "-b" makes the match fail only after the forty words, which is where trying
  // every split would take exponential time: the test would then hang rather than report a
  // mismatch.
  std::vector<std::string> words(40, "x");
  words.push_back("-b");
  EXPECT_EQ(matchWords(f->cmd, words), "incorrect usage");
  // Changing only the last word shows that "-b" alone caused the failure.
  words.back() = "-a";
  EXPECT_EQ(matchWords(f->cmd, words), "");
}

// In "-tamd5" the Bool t takes no value, so reading goes on to a, which takes the rest, "md5".
// After "--" a word such as "-x" is a file, and a lone "-" is a file even without it. A second
// "-t" is refused because the spec names it once.
TEST(matchWords, HashSpecAcceptsOptionsInAnyOrderBeforeTheFile) {
  const struct {
    std::vector<std::string> words;
    std::string failure;
    bool t, s;
    std::string a, file;
  } cases[] = {
      {{"x"}, "", false, false, "", "x"},
      {{"-t", "x"}, "", true, false, "", "x"},
      {{"-s", "-t", "x"}, "", true, true, "", "x"},
      {{"-ts", "x"}, "", true, true, "", "x"},
      {{"-a", "md5", "x"}, "", false, false, "md5", "x"},
      {{"-a=md5", "-t", "x"}, "", true, false, "md5", "x"},
      {{"-amd5", "x"}, "", false, false, "md5", "x"},
      {{"-tamd5", "x"}, "", true, false, "md5", "x"},
      {{"-t=false", "x"}, "", false, false, "", "x"},
      {{"-t=True", "x"}, "", true, false, "", "x"},
      {{"--", "-x"}, "", false, false, "", "-x"},
      {{"-t", "--", "-"}, "", true, false, "", "-"},
      {{"-"}, "", false, false, "", "-"},
      {{"h\xc3\xa9 llo"}, "", false, false, "", "h\xc3\xa9 llo"},
      {{}, "incorrect usage", false, false, "", ""},
      {{"x", "-t"}, "incorrect usage", false, false, "", ""},
      {{"-z", "x"}, "incorrect usage", false, false, "", ""},
      {{"-t", "-t", "x"}, "incorrect usage", false, false, "", ""},
      {{"x", "y"}, "incorrect usage", false, false, "", ""},
      {{"-a"}, "incorrect usage", false, false, "", ""},
      {{"-t=maybe", "x"},
       "strconv.ParseBool: parsing \"maybe\": invalid syntax",
       false,
       false,
       "",
       ""},
  };
  for (const auto& c : cases) {
    auto f = make("[-t] [-a] [-s] FILE", {"t", "s"}, {"a"}, {}, {"FILE"});
    std::string words;
    for (auto& w : c.words) words += w + " ";
    EXPECT_EQ(matchWords(f->cmd, c.words), c.failure) << words;
    // Rows that fail hold filler in the value columns, so their cells are not compared.
    if (!c.failure.empty()) continue;
    EXPECT_EQ(*f->bools["t"], c.t) << words;
    EXPECT_EQ(*f->bools["s"], c.s) << words;
    EXPECT_EQ(*f->strings["a"], c.a) << words;
    EXPECT_EQ(*f->args["FILE"], c.file) << words;
  }
}

TEST(matchWords, RepeatedOptionInSpecMayBeGivenTwice) {
  // "[-v]" stands twice, so two are accepted and a third is not; "-iv -v" uses up both. Options
  // come before the arguments, which is why "src -v" fails.
  const char* spec = "[-a] [-l] [-v] [-i] [-o] [-v] [SRC] [NEW]";
  const struct {
    std::vector<std::string> words;
    bool ok;
  } cases[] = {
      {{}, true},
      {{"-v", "-v", "a"}, true},
      {{"-iv", "-v"}, true},
      {{"-v", "-v", "-v", "a"}, false},
      {{"-a", "zstd", "-l", "3", "-v", "-o", "src", "new"}, true},
      {{"src", "new", "extra"}, false},
      {{"src", "-v"}, false},
  };
  for (const auto& c : cases) {
    auto f = make(spec, {"v", "i", "o"}, {"a"}, {"l"}, {"SRC", "NEW"});
    EXPECT_EQ(matchWords(f->cmd, c.words).empty(), c.ok) << c.words.size();
  }
  auto f = make(spec, {"v", "i", "o"}, {"a"}, {"l"}, {"SRC", "NEW"});
  // ASSERT stops the test here on a failed match, since the cells read below would then say
  // nothing about parsing.
  ASSERT_EQ(matchWords(f->cmd, std::vector<std::string>{"-l", "9", "-azstd", "in"}), "");
  EXPECT_EQ(*f->ints["l"], 9);
  EXPECT_EQ(*f->strings["a"], "zstd");
  EXPECT_EQ(*f->args["SRC"], "in");
  EXPECT_EQ(*f->args["NEW"], "");
}

// Bundling does not get round the exclusion: "-em" is refused just like "-e -m".
TEST(matchWords, AlternativesExcludeEachOther) {
  for (auto [words, ok] : std::vector<std::pair<std::vector<std::string>, bool>>{
           {{"f"}, true}, {{"-b", "f"}, true}, {{"-e", "-m", "f"}, false}, {{"-em", "f"}, false}}) {
    auto f = make("[-e | -m | -t | -b] FILE", {"e", "m", "t", "b"}, {}, {}, {"FILE"});
    EXPECT_EQ(matchWords(f->cmd, words).empty(), ok) << words.size();
  }
}

// The prefix sets the base: "0x10" gives 16 and "010" gives 8, as octal. After "-f" the word "-5"
// is taken as its value, not as an option. Text that is no number and a number too large for the
// type give different errors.
TEST(matchWords, IntOptionsConvertOrReportTheConversionError) {
  const struct {
    std::vector<std::string> words;
    std::string failure;
    // Expected value of "-f", compared only in rows without a failure; the first row expects the
    // default from make().
    long from;
  } cases[] = {
      {{"x"}, "", 7},
      {{"-f", "12", "x"}, "", 12},
      {{"-f=0x10", "x"}, "", 16},
      {{"-f", "-5", "x"}, "", -5},
      {{"-f010", "x"}, "", 8},
      {{"-f", "abc", "x"}, "strconv.ParseInt: parsing \"abc\": invalid syntax", 0},
      {{"-f", "99999999999999999999", "x"},
       "strconv.ParseInt: parsing \"99999999999999999999\": value out of range",
       0},
  };
  for (const auto& c : cases) {
    auto f = make("[-f] [-b] FILE", {}, {}, {"f", "b"}, {"FILE"});
    EXPECT_EQ(matchWords(f->cmd, c.words), c.failure);
    if (c.failure.empty()) {
      EXPECT_EQ(*f->ints["f"], c.from);
    }
  }
}

// Words fill the arguments from left to right: "go" and "linux" go to TOOL and OS, and ARCH, left
// without a word, keeps "current".
TEST(matchWords, OptionalArgumentsKeepTheirDefaults) {
  auto f = make("[-d] [-u] TOOL [OS] [ARCH]", {"d", "u"}, {}, {}, {"TOOL", "OS", "ARCH"},
                {"", "current", "current"});
  ASSERT_EQ(matchWords(f->cmd, std::vector<std::string>{"-u", "go", "linux"}), "");
  EXPECT_EQ(*f->args["TOOL"], "go");
  EXPECT_EQ(*f->args["OS"], "linux");
  EXPECT_EQ(*f->args["ARCH"], "current");
  EXPECT_TRUE(*f->bools["u"]);
}

TEST(matchWords, EmptyAndGeneratedSpecs) {
  // With nothing declared, the empty spec stays empty and accepts no words at all.
  auto none = make("", {}, {}, {}, {});
  EXPECT_EQ(matchWords(none->cmd, std::vector<std::string>{}), "");
  EXPECT_EQ(matchWords(none->cmd, std::vector<std::string>{"x"}), "incorrect usage");

  // The same empty spec with declarations is generated instead, with a blank after the last name.
  // The options may come in either order, but both arguments are required, so one word fails.
  auto generated = make("", {"q", "r"}, {}, {}, {"A", "B"});
  EXPECT_EQ(effectiveSpec(generated->cmd), "[OPTIONS] A B ");
  EXPECT_EQ(matchWords(generated->cmd, std::vector<std::string>{"-r", "-q", "1", "2"}), "");
  EXPECT_EQ(matchWords(generated->cmd, std::vector<std::string>{"1"}), "incorrect usage");
}

TEST(matchWords, LongOptionsAndRepeats) {
  auto f = make("[--all] FILE...", {"all"}, {}, {}, {"FILE"});
  EXPECT_EQ(matchWords(f->cmd, std::vector<std::string>{"--all", "a", "b", "c"}), "");
  EXPECT_TRUE(*f->bools["all"]);
  // FILE has a single cell, so after three matches only the last word is left in it.
  EXPECT_EQ(*f->args["FILE"], "c");
  // A repeat needs at least one word, so the option alone is not enough.
  EXPECT_EQ(matchWords(f->cmd, std::vector<std::string>{"--all"}), "incorrect usage");
}

// Descriptions start at column 16, and headings and separator lines are padded to that width as
// well. An option with only a long name is indented to line up with the long names of the others.
// The second line of a description moves to the same column and loses its own leading blanks. The
// false and empty defaults are not shown.
TEST(helpText, LaysOutSectionsInOneColumnBlock) {
  Command cmd;
  cmd.aliases = {"d", "decompress"};
  cmd.description = "Decompress";
  cmd.spec = "[-i] [-a] SRC [NEW]";
  cmd.stringArg("SRC", "", "Original File");
  cmd.stringArg("NEW", "here", "Compressed File");
  cmd.boolOpt("i", false, "Use stdin");
  cmd.boolOpt("all", true, "Everything");
  cmd.boolOpt("q quiet", false, "Line one\n  line two");
  cmd.stringOpt("a", "", "Compression Algorithm");
  std::vector<std::string> path{"zoze", "c", "d"};
  EXPECT_EQ(helpText(cmd, path, HelpForm::Short),
            "\nUsage: zoze c d [-i] [-a] SRC [NEW]\n\n"
            "Decompress\n"
            "                \n"
            "Arguments:      \n"
            "  SRC           Original File\n"
            "  NEW           Compressed File (default \"here\")\n"
            "                \n"
            "Options:        \n"
            "  -i            Use stdin\n"
            "      --all     Everything (default true)\n"
            "  -q, --quiet   Line one\n"
            "                line two\n"
            "  -a            Compression Algorithm\n");
}

TEST(helpText, GroupListsCommandsAndPointsToTheirHelp) {
  Command group;
  group.aliases = {"a", "auth"};
  group.description = "Authentication";
  // Null setups do no harm here, as helpText lists the children by aliases and description without
  // selecting them. The blank at the end of "TOTP " is kept in the output.
  group.command("t totp", "TOTP ", nullptr);
  group.command("h htop", "HOTP", nullptr);
  std::vector<std::string> path{"zoze", "a"};
  EXPECT_EQ(helpText(group, path, HelpForm::Long),
            "\nUsage: zoze a COMMAND [arg...]\n\n"
            "Authentication\n"
            "               \n"
            "Commands:      \n"
            "  t, totp      TOTP \n"
            "  h, htop      HOTP\n"
            "               \n"
            "Run 'zoze a COMMAND --help' for more information on a command.\n");
}

}  // namespace
}  // namespace zoze::cli
