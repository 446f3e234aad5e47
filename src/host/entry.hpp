#pragma once

namespace tess::host {

// The program entry: parses the command line once and runs the chosen role.
// Returns the process exit code.
int run(int argc, char** argv);

}  // namespace tess::host
