#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "host/services.hpp"

namespace tess::host {

// The program entry: builds the process's services over the real machine (its
// environment, clocks, child processes, Secret Service keyring and libcurl)
// once, then runs `run` below with the arguments after the program name.
int run(int argc, char** argv);

// Runs the role the command line chooses: the daemon words when the first
// argument is `daemon`, else a shell instance (`--link L --id ID [--orv
// PROGRAM] [--perch DIR]`). Returns the exit code: 2 for a refused command
// line, 1 when the instance cannot bind; a running instance never returns.
int run(const std::vector<std::string>& args, const Services& services, std::ostream& out, std::ostream& err);

}  // namespace tess::host
