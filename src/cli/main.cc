#include "cli/startup.h"

int main(int argc, char** argv) { return memopack::RunMain(argc, argv); }
