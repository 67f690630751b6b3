#include "main/cli.hpp"

namespace cli {
int run_main(int, char**) { return 2; }
}  // namespace cli
