#pragma once

namespace tess::host {

// The program entry: reads the command line once and runs the chosen role —
// the daemon words when the first argument is `daemon`, else a shell instance
// (`--link L --id ID [--orv PROGRAM] [--perch DIR]`). Returns the exit code:
// 2 for a refused command line, 1 when the instance cannot bind; a running
// instance never returns.
int run(int argc, char** argv);

}  // namespace tess::host
