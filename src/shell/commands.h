#pragma once
// The builders of every leaf command; each declares its spec, options, arguments and action.
//
// Adding a command takes three places:
//  1. Declare its builder here, `void cmdName(cli::Command& cmd);`, under its group.
//  2. Define the builder in the subsystem's `*cli.cpp` (src/<subsystem>/): the spec string, the
//     options in help order, then the arguments, each bound to a cell, then the action, which does
//     only the check its command needs and calls the worker in the subsystem's worker file.
//  3. Register it under its aliases in src/shell/commandtree.cpp: in `buildRoot` for a top-level
//     command, or in the group's `setup...` function.
// The manual page and the shell completions are generated from the tree at build time, so they
// need no edit; the end-to-end tests for the command go in tests/test_<command>.py.

#include "cli/cli.h"

namespace zoze {

// compress
void cmdCompress(cli::Command& cmd);
void cmdDeCompress(cli::Command& cmd);
// auth
void cmdTOTP(cli::Command& cmd);
void cmdHOTP(cli::Command& cmd);
// minify
void cmdMinify(cli::Command& cmd);
// hardware
void cmdHardware(cli::Command& cmd);
// web
void cmdWebHeaders(cli::Command& cmd);
void cmdWebProto(cli::Command& cmd);
void cmdWebSize(cli::Command& cmd);
void cmdWebTags(cli::Command& cmd);
// network
void cmdNetCheck(cli::Command& cmd);
void cmdNetLeases(cli::Command& cmd);
void cmdNetDownLoader(cli::Command& cmd);
void cmdNetWOL(cli::Command& cmd);
void cmdNetNTP(cli::Command& cmd);
// file
void cmdIDFile(cli::Command& cmd);
void cmdHeader(cli::Command& cmd);
// hash
void cmdHash(cli::Command& cmd);
// versions, profile, install
void cmdVersions(cli::Command& cmd);
void cmdProfile(cli::Command& cmd);
void cmdInstall(cli::Command& cmd);
// git
void cmdGitClone(cli::Command& cmd);
void cmdGitHead(cli::Command& cmd);
void cmdGitLog(cli::Command& cmd);

}  // namespace zoze
