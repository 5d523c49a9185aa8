#include "app/run.hpp"

int main(int argc, char** argv) { return kelvane::app::run(argc, argv); }
