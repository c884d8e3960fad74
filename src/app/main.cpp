#include "app/CommandLine.h"

#include <iostream>

int main(int argc, char** argv) {
    return kv::RunCommandLine(argc, argv, std::cout, std::cerr);
}
