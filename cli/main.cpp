// slowlens-cli: the store's operations without a display (see app.h).
#include <unistd.h>

#include <iostream>

#include "cli/app.h"

int main(int argc, char** argv) {
    cli::Streams io{std::cout, std::cerr, isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1};
    return cli::run(std::vector<std::string>(argv + 1, argv + argc), io);
}
