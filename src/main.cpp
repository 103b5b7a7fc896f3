/*
 * Entry point: passes the arguments to app::run and returns its status.
 */
#include "app/application.h"

int main(int argc, char** argv) { return quorvel::app::run(argc, argv); }
