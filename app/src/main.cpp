#include "app/run.h"

// Command-line arguments are not read: everything comes from the settings
// file and the environment.
int main() { quorvel::app::run(); }
