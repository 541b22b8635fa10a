// What the libFuzzer entries share: the loaders read files, so each input is written to a file
// of its own process in /dev/shm first; warnings go to a sink that is emptied per input, so that
// logging costs no terminal output and no memory.
#pragma once

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Tarvex::Fuzz
{
  /// `data` written to /dev/shm/fuzz_<name>_<pid>.<extension>; returns the path.
  inline const std::string& writeInput(const std::uint8_t* data, std::size_t size, const char* name, const char* extension)
  {
    static std::string path;
    path = "/dev/shm/fuzz_" + std::string(name) + "_" + std::to_string(::getpid()) + "." + std::string(extension);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
  }

  /// Standard error (where warnings go) into a sink emptied on every call.
  inline void silenceWarnings()
  {
    static std::stringstream sink;
    static bool done = false;
    if (!done) std::cerr.rdbuf(sink.rdbuf());
    done = true;
    sink.str(std::string());
  }
}
