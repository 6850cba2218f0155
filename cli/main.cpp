#include <iostream>

#include "cli/Zvtool.h"

int main(int argc, char** argv) {
    return zv::RunZvtool(argc, argv, std::cout, std::cerr);
}
