/*
 * Program entry point; all start-up happens inside app::run, which never returns.
 */
#include "app/run.hpp"

int main() { app::run(); }
