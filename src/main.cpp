#include "run.h"

int main(int argc, char** argv) {
    plenvak::run(argc, argv);
}
