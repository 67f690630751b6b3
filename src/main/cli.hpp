#pragma once

namespace cli {

// Parses the process arguments, runs one road, prints its text or error and
// returns the exit status.
int run_main(int argc, char** argv);

}  // namespace cli
