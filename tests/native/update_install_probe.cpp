// Installs one update archive and exits: the updater tests kill it with
// SIGKILL at chosen moments to show that `current` always names a whole version.
#include <exception>
#include <iostream>

#include "updater/update_install.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: update_install_probe ROOT ARCHIVE VERSION\n";
        return 2;
    }
    try {
        hl::updater::install_archive(argv[1], argv[2], argv[3]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    return 0;
}
