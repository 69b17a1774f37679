#include <iostream>
#include <string>

#include "mediahost/cli.h"
#include "mediahost/output.h"

int main(int argc, char** argv) {
  // Before any library is loaded: what a library prints goes to standard
  // error on lines of its own, never between the bytes of a row.
  mediahost::SeparatedOutput output;
  std::string error;
  if (!output.start(&error)) {
    std::cerr << "mediahost: " << error << '\n';
    return 1;
  }
  if (argc == 2 && std::string(argv[1]) == "serve")
    return mediahost::serveCli(std::cin, output.out(), output.err(), [&output] { output.passOn(); });
  return mediahost::runCli(argc, argv, output.out(), output.err());
}
