// Writes the API document, as the server serves it, to a file.
//   apidoc_dump OUTPUT.json

#include <fstream>
#include <iostream>

#include "interfaces/http/openapi/document.hpp"
#include "interfaces/http/openapi/writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: apidoc_dump OUTPUT.json\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << radu::http::openapi::write(radu::http::openapi::ApiDoc::openapi());
  return out ? 0 : 1;
}
